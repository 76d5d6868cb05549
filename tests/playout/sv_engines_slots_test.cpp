// The player control's engine slots get the engines of generated entries at start-up.
#include "audio/sv_engines.h"
#include "playout/sv_mainplayer.h"

#include <gtest/gtest.h>

// The slots are reached through functions that return references, so InstallSpecialEngines fills
// shared state that a later test in the same process would still see.
TEST(SpecialEngines, InstallSetsEachSlot)
{
    InstallSpecialEngines();
    EXPECT_EQ(PlaybackEngineTTSClass(), &TPlaybackEngineTTS::ClassInfo);
    EXPECT_EQ(PlaybackEngineTeaserClass(), &TPlaybackEngineTeaser::ClassInfo);
    EXPECT_EQ(PlaybackEngineLineInClass(), &TPlaybackEngineLineIn::ClassInfo);
    EXPECT_EQ(PlaybackEngineTimeAnnClass(), &TPlaybackEngineTimeAnn::ClassInfo);
    TPlaybackControl control;
    for (auto [text, cls] : {std::pair{"TTS=+0;hello", &TPlaybackEngineTTS::ClassInfo},
                             {"saytime=/x", &TPlaybackEngineTimeAnn::ClassInfo},
                             {"/data/line2.in #5", &TPlaybackEngineLineIn::ClassInfo}}) {
        // Starting from null makes an entry that the control does not recognise fail the
        // comparison below.
        TPlaybackEngineClass chosen = nullptr;
        control.OnGetStreamType(text, chosen);
        EXPECT_EQ(chosen, cls) << text;
    }
    // Emptied again, so that tests which fill the slots with their own classes start from null.
    PlaybackEngineTTSClass() = PlaybackEngineTeaserClass() = PlaybackEngineLineInClass() =
        PlaybackEngineTimeAnnClass() = nullptr;
}
