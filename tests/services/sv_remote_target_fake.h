/*
 * Lets remote handlers run against plain, inspectable state instead of a real window. The
 * constructor builds a mixer and a controller, hands the controller the settings, file types and
 * playlist held as members, and then installs the object as the IRemoteTarget service. Tests fill
 * the playlist, set the public fields and read them back after a call. Keep one object alive at a
 * time, because destroying any of them clears the service.
 */
#pragma once

// A main window for the remote handlers: a real playback controller on a decoding mixer (no
// device), the shuffle and microphone buttons as plain states, and a recorded compressor.
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_systemini.h"
#include "foundation/sv_services.h"
#include "platform/sound/sound.h"
#include "playout/audio_playback_controller.h"
#include "playout/audio_playback_playlist.h"
#include "playout/sv_playedhistory.h"
#include "support/test_item.h"

#include <gtest/gtest.h>

class TFakeRemoteTarget : public IRemoteTarget
{
public:
    TFakeRemoteTarget()
    {
        Mixer = SndMixerCreate(44100, 2, SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_MIXER_NONSTOP);
        // The clock gives the same instant on every call, so results that depend on the time are
        // repeatable.
        P = std::make_unique<TPlayback>(Mixer, nullptr, [] { return TDateTime(46000.5); });
        P->SetPlayerSettings(&PS);
        P->SetProfileSettings(&Prof);
        Rules.Add(); // 0: unused
        Rules.Add(); // 1: the default rule
        P->SetFileTypes(&Rules);
        P->SetCurrentPlaylist(&Playlist);
        InstallServices<IRemoteTarget>(this);
    }
    ~TFakeRemoteTarget() override
    {
        // The service goes first, so nobody can look up a dying object; the controller goes before
        // the mixer it was built on.
        InstallServices<IRemoteTarget>(nullptr);
        P.reset();
        SndChannelFree(Mixer);
    }

    // Items titled "Title <n>" by "Artist <n>", n from 1.
    void Fill(int ACount, int64_t ADuration = 4000)
    {
        for (int i = 1; i <= ACount; ++i) {
            auto item = BareItem(QStringLiteral("/music/t%1.wav").arg(i), ADuration);
            item->T.Title = QStringLiteral("Title %1").arg(i);
            item->T.Artist = QStringLiteral("Artist %1").arg(i);
            Playlist.AddItem(std::move(item));
        }
    }

    TPlayback* MainController() override { return P.get(); }
    TPlaybackControl* PlayerControl() override { return nullptr; }
    QString LastPlayedTitle() override { return LastTitle; }
    QList<TRemoteOverlayInfo> Overlays() override { return OverlayList; }
    QString GetPlaylistItemTitle(const TPlaylistItem* AItem, const TPlaylist*) override
    {
        return AItem->T.Artist + QStringLiteral(" - ") + AItem->T.Title;
    }
    void ToggleShuffle() override
    {
        // Shuffle and list repeat take turns: from both off, the first call gives shuffle on and
        // repeat off, the second shuffle off and repeat on.
        const bool old = Shuffle;
        Shuffle = !old;
        RepeatList = old;
        P->Options()->SetShuffle(Shuffle);
        P->Options()->SetRepeatList(RepeatList);
    }
    void SetMicOn(bool AOn) override
    {
        // With MicVisible false there is no second flip, so SetMicOn(true) leaves MicButton false.
        MicButton = !AOn; // then the click flips it, when a button is visible
        if (MicVisible)
            MicButton = !MicButton;
    }
    bool MicOn() override { return MicButton; }
    bool GetCompressor(TRemoteCompressor& A) override
    {
        if (!HasCompressor)
            return false;
        A = Compressor;
        return true;
    }
    bool SetCompressor(const TRemoteCompressor& A) override
    {
        if (!HasCompressor)
            return false;
        Compressor = A;
        // Counts accepted writes only; a call without a compressor returns earlier.
        ++CompressorWrites;
        return true;
    }

    uint32_t Mixer = 0;
    TPlayerSettings PS;
    TProfileSettings Prof;
    TFileTypesArray Rules;
    TPlaylist Playlist;
    std::unique_ptr<TPlayback> P;
    QString LastTitle = QStringLiteral("Last & bar");
    QList<TRemoteOverlayInfo> OverlayList;
    bool Shuffle = false, RepeatList = false;
    bool MicButton = false, MicVisible = true;
    bool HasCompressor = true;
    TRemoteCompressor Compressor;
    int CompressorWrites = 0;
};

// The history is not a member of the fake, so a new TFakeRemoteTarget does not empty it.
inline void ClearPlayedHistory()
{
    TPlayedHistoryWrite w;
    w.List().clear();
}
