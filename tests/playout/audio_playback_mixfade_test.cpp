/*
 * Checks the arithmetic that turns an item, a rule, scan data and profile settings into the marks
 * at which a track starts, fades and hands over to the next. ComputeMixFade is run over tables of
 * cases first; the later tests take such marks and adjust them for voice tracks and for a next
 * item that is not mixed, and the last one picks the threshold for mix point detection. Rules and
 * scans speak in seconds, marks in milliseconds. Cue points are positions from the start of the
 * track, while Mix and FadeOut are distances back from its end.
 */
#include "playout/audio_playback_mixfade.h"
#include "support/test_item.h"

#include "foundation/com_collections.h"
#include "foundation/com_profile.h"
#include "playout/audio_playback_playlist.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// TMixFadeMarks, outside the unnamed one below. Without it a failed comparison could not show the
// marks by name.
void PrintTo(const TMixFadeMarks& m, std::ostream* os)
{
    *os << "{FadeIn " << m.FadeIn << ", Mix " << m.Mix << ", FadeOut " << m.FadeOut << ", FadeOutDuration "
        << m.FadeOutDuration << ", CueIn " << m.CueIn << ", CueOut " << m.CueOut << ", Len " << m.Len
        << ", StartFadeOutOnMix " << m.StartFadeOutOnMix << ", VTAdjusted " << m.VTAdjusted << "}";
}

namespace {

std::unique_ptr<TPlaylistItem> Item(const QString& fn, int64_t durationMs)
{
    return BareItem(fn, durationMs);
}

// A 200 s track whose scan found 1.5 s of silence at the end.
TTrackData Scanned200()
{
    // The silence is a length, not a position: 200 - 1.5 s puts the cue-out at 198500 ms. The
    // silence at the start keeps its default here, and a test that needs one sets it afterwards.
    TTrackData d;
    d.Scanned = true;
    d.ScanData.length_sec = 200;
    d.ScanData.end_sec = 1.5;
    return d;
}

} // namespace

TEST(MixFade, RuleMixFadeAndShortTracks)
{
    struct Case
    {
        const char* name;
        // In milliseconds, while ShortTrackDuration is in seconds: 59000 falls below the limit of
        // 60 and 60000 does not.
        int64_t duration;
        bool fadeOnMix;
        // -1 leaves the mix to the rule; 0 is a value of its own and switches the mix off.
        int32_t itemMix;
        bool shortProtect;
        int32_t cueOut, mix, fadeOut, fadeOutDuration;
    };
    // The rule's seconds count back from the cue-out and the 1500 ms of silence is added: mix 1500
    // + 3000 = 4500, fade-out 1500 + 5000 = 6500. A fade-out tied to the mix moves to 4500 but
    // keeps its length of 5000. For the short jingle both points drop to 0, and the expected
    // duration is 0 - 1500 = -1500.
    const Case cases[] = {
        {"rule mix and fade", 200000, false, -1, false, 198500, 4500, 6500, 5000},
        {"fade-out starts at mix", 200000, true, -1, false, 198500, 4500, 4500, 5000},
        {"item mix 0 beats the rule", 200000, false, 0, false, 198500, 0, 6500, 5000},
        {"59 s jingle is not mixed", 59000, false, -1, true, 198500, 0, 0, -1500},
        {"60 s track is mixed", 60000, false, -1, true, 198500, 4500, 6500, 5000},
    };
    TPlFileType rule;
    rule.IsMix = true;
    rule.Mix = 3;
    rule.IsFadeOut = true;
    rule.FadeOut = 5;
    TProfileSettings prof;
    prof.ShortTrackDuration = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rule and profile are shared by the cases, so the fields that vary are set anew in each
        // round.
        rule.StartFadeoutOnMix = c.fadeOnMix;
        prof.DoNotCrossfadeShortTracks = c.shortProtect;
        auto item = Item("/music/a.wav", c.duration);
        item->Mix = c.itemMix;
        const TMixFadeMarks m = ComputeMixFade(*item, rule, Scanned200(), prof, 0);
        // The length comes from the scan, not from the item: it is 200000 even where the item
        // claims 59000.
        EXPECT_EQ(m.Len, 200000);
        EXPECT_EQ(m.CueOut, c.cueOut);
        EXPECT_EQ(m.Mix, c.mix);
        EXPECT_EQ(m.FadeOut, c.fadeOut);
        EXPECT_EQ(m.FadeOutDuration, c.fadeOutDuration);
    }
}

// Tracks no longer than their rule's mix or fades: the next item never starts with such a track,
// and a fade-out fits between the end of the fade-in and the end of the track.
TEST(MixFade, TrackShorterThanItsMixOrFade)
{
    struct Case
    {
        const char* Name;
        // In seconds, as rules and scans hold them; a fade of 0 also switches that fade off in the
        // rule.
        double Seconds, StartSilence, FadeIn, Mix, FadeOut;
        int32_t ItemMix;
        TMixFadeMarks Want;
    };
    // In the third case a cue-in at 2000 leaves 1000 ms to hear, no more than the mix of 1 s, so
    // the mix is dropped. In the fifth a fade-in of 1000 leaves 1500 - 1000 = 500 for the
    // fade-out. An item's own mix is kept even when it equals the whole length.
    const Case cases[] = {
        {"shorter than its mix: played whole", 1.5, 0, 0, 3, 3, -1, {.CueOut = 1500, .Len = 1500}},
        {"as long as its mix: played whole", 1.5, 0, 0, 1.5, 0, -1, {.CueOut = 1500, .Len = 1500}},
        {"the mix counts from the cue-in", 3, 2, 0, 1, 0, -1,
         {.CueIn = 2000, .CueOut = 3000, .Len = 3000}},
        {"a fade longer than the track fades from its first sample", 1.5, 0, 0, 1, 3, -1,
         {.Mix = 1000, .FadeOut = 1500, .FadeOutDuration = 1500, .CueOut = 1500, .Len = 1500}},
        {"a fade-out waits for the fade-in", 1.5, 0, 1, 1, 3, -1,
         {.FadeIn = 1000, .Mix = 1000, .FadeOut = 500, .FadeOutDuration = 500, .CueOut = 1500, .Len = 1500}},
        {"an item's own mix at its start stays", 1.5, 0, 0, 3, 0, 1500,
         {.Mix = 1500, .CueOut = 1500, .Len = 1500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TTrackData data;
        data.Scanned = true;
        data.ScanData.length_sec = c.Seconds;
        data.ScanData.start_sec = c.StartSilence;
        TPlFileType rule;
        rule.IsFadeIn = c.FadeIn > 0;
        rule.FadeIn = float(c.FadeIn);
        rule.IsMix = true;
        rule.Mix = float(c.Mix);
        rule.IsFadeOut = c.FadeOut > 0;
        rule.FadeOut = float(c.FadeOut);
        // The item is given the scanned length, so the two sources of a length cannot disagree
        // here.
        auto item = Item("/music/a.wav", SecToMs(c.Seconds));
        item->Mix = c.ItemMix;
        // The whole set of marks is compared, so a mark that a case does not name must still have
        // its default.
        EXPECT_EQ(ComputeMixFade(*item, rule, data, TProfileSettings(), 0), c.Want);
    }
}

// Which source of a point wins, and the kinds of item with marks of their own. Rule: fade in
// 1 s, mix 3 s, fade out 5 s; scan: 200 s, 2 s of silence at the start, 1.5 s at the end.
TEST(MixFade, PointSourcesAndItemKinds)
{
    struct Case
    {
        const char* Name;
        // Changes the item, scan data, rule and profile that the loop below has prepared, just
        // before the marks are computed.
        std::function<void(TPlaylistItem&, TTrackData&, TPlFileType&, TProfileSettings&)> Set;
        // The length in milliseconds reported by the engine; it shows in the marks only in the
        // cases that wipe the scan data.
        int32_t EngineLen;
        TMixFadeMarks Want;
    };
    // Silence of 2 s gives the cue-in, 200000 - 1500 the cue-out, and the mix and fade-out are 3 s
    // and 5 s before that cue-out.
    const TMixFadeMarks base{.FadeIn = 1000,
                             .Mix = 4500,
                             .FadeOut = 6500,
                             .FadeOutDuration = 5000,
                             .CueIn = 2000,
                             .CueOut = 198500,
                             .Len = 200000};
    // Applies a change to a copy of the base marks, so a case states only what differs and the
    // rest is checked to be unaffected.
    auto with = [&](auto change) {
        TMixFadeMarks m = base;
        change(m);
        return m;
    };
    using I = TPlaylistItem;
    using D = TTrackData;
    using R = TPlFileType;
    using P = TProfileSettings;
    const Case cases[] = {
        {"rule and scan", [](I&, D&, R&, P&) {}, 0, base},
        {"the tag's cue-in beats the scan", [](I& i, D&, R&, P&) { i.T.CueIn = 3000; }, 0,
         with([](auto& m) { m.CueIn = 3000; })},
        {"the item's cue-in beats the tag",
         [](I& i, D&, R&, P&) {
             i.T.CueIn = 3000;
             i.CueIn = 4000;
         },
         0, with([](auto& m) { m.CueIn = 4000; })},
        {"the tag's cue-out moves the rule's points", [](I& i, D&, R&, P&) { i.T.CueOut = 190000; }, 0,
         with([](auto& m) {
             // The earlier cue-out leaves 10000 ms behind it, so the mix becomes 10000 + 3000 and
             // the fade-out 10000 + 5000. The length of the fade stays 5000.
             m.CueOut = 190000;
             m.Mix = 13000;
             m.FadeOut = 15000;
         })},
        {"a fade-in point counts from the cue-in", [](I& i, D&, R&, P&) { i.T.FadeIn = 5000; }, 0,
         with([](auto& m) { m.FadeIn = 3000; })},
        {"a fixed fade-in beats the point",
         [](I& i, D&, R&, P&) {
             // The point is a position in the track: 5000 less the cue-in at 2000 would give a
             // fade of 3000, as in the case above. The fixed value is already a length and is
             // taken as it is.
             i.T.FadeIn = 5000;
             i.FadeInFixed = 700;
         },
         0, with([](auto& m) { m.FadeIn = 700; })},
        {"a fixed fade-out counts from the cue-out", [](I& i, D&, R&, P&) { i.FadeOutFixed = 2000; }, 0,
         with([](auto& m) {
             // The fixed 2000 replaces the rule's 5000, and the 1500 ms after the cue-out is added
             // for the point: 3500.
             m.FadeOut = 3500;
             m.FadeOutDuration = 2000;
         })},
        {"a detected mix point later than the rule's wins",
         [](I&, D& d, R&, P&) { d.ScanData.DetectedMixPoint = 8000; }, 0, with([](auto& m) { m.Mix = 8000; })},
        {"a detected mix point earlier than the rule's loses",
         [](I&, D& d, R&, P&) { d.ScanData.DetectedMixPoint = 2000; }, 0, base},
        {"a fade-out on the mix follows the item's mix",
         [](I& i, D&, R& r, P&) {
             r.StartFadeoutOnMix = true;
             i.Mix = 9000;
         },
         0, with([](auto& m) {
             // The item's own mix is taken without adding the silence, and the fade-out follows
             // it.
             m.Mix = m.FadeOut = 9000;
             m.StartFadeOutOnMix = true;
         })},
        {"a short teaser is still mixed",
         [](I& i, D&, R&, P& p) {
             // At 10 s against a limit of 60 s a plain track would lose its mix; the teaser form
             // of the name exempts the item, so the base marks are expected.
             i.FN = "teaser=/music/a.wav";
             i.T.Duration = 10000;
             p.DoNotCrossfadeShortTracks = true;
             p.ShortTrackDuration = 60;
         },
         0, base},
        {"a DTMF item takes the engine's length and has no fades",
         [](I& i, D& d, R&, P&) {
             i.FN = "dtmf=123";
             // Emptying the scan data leaves no length of its own, so 30000 has to come from the
             // engine. The silence goes with it, and the mix is just the rule's 3000.
             d = TTrackData();
         },
         30000,
         {.FadeIn = 0, .Mix = 3000, .FadeOut = 0, .FadeOutDuration = 0, .CueIn = 0, .CueOut = 30000, .Len = 30000}},
        {"a video takes the engine's length and is never mixed",
         [](I& i, D& d, R&, P&) {
             i.FN = "/video/clip.mkv";
             // Here the fades of the rule survive and only the mix is dropped, the other way round
             // from the DTMF item.
             d = TTrackData();
         },
         60000,
         {.FadeIn = 1000,
          .Mix = 0,
          .FadeOut = 5000,
          .FadeOutDuration = 5000,
          .CueIn = 0,
          .CueOut = 60000,
          .Len = 60000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto item = Item("/music/a.wav", 200000);
        TTrackData data = Scanned200();
        data.ScanData.start_sec = 2;
        TPlFileType rule;
        rule.IsFadeIn = rule.IsMix = rule.IsFadeOut = true;
        rule.FadeIn = 1;
        rule.Mix = 3;
        rule.FadeOut = 5;
        TProfileSettings prof;
        c.Set(*item, data, rule, prof);
        EXPECT_EQ(ComputeMixFade(*item, rule, data, prof, c.EngineLen), c.Want);
    }
}

// Around a voice track: the voice track ends AMargin before the following song's intro does.
TEST(MixFade, VoiceTrackMixes)
{
    TMixFadeMarks out{.Mix = 4000, .FadeOut = 6000};
    // The new mix is 12000 - 1000 - 500 = 10500, and the fade-out is cut to a short 150 ms at the
    // very end.
    MixOutOfVoiceTrack(out, 12000, 1000, 500);
    EXPECT_EQ(out, (TMixFadeMarks{.Mix = 10500, .FadeOut = 150, .FadeOutDuration = 150, .VTAdjusted = true}));
    out = {.Mix = 4000};
    MixOutOfVoiceTrack(out, -1, 0, 500);
    EXPECT_EQ(out.Mix, 4000) << "without an intro the mix stays";
    // 300 - 500 would be negative, so the mix stops at 0.
    MixOutOfVoiceTrack(out, 300, 0, 500);
    EXPECT_EQ(out.Mix, 0) << "an intro shorter than the margin";

    // The item before the voice track: 200 s, cue-out 198 s, its own mix 5 s before the end.
    // The song's intro is 12 s, so the voice track must end 11.5 s into the song.
    struct Case
    {
        const char* Name;
        int32_t OwnMix, Outro;
        int64_t VoiceTrackLen;
        int32_t Mix, Delay;
    };
    // A voice track of 20000 must run 20000 - 11500 = 8500 before the song starts; with the 2000
    // between cue-out and end the planned mix is 10500. The outro, where there is one, limits that
    // to 8000 in the second case. A voice track of 8000 is 3500 too short, which comes back as the
    // delay while the item keeps its own mix.
    const Case cases[] = {
        {"an outro after the planned mix: the planned mix", 5000, 15000, 20000, 10500, 0},
        {"an outro before the planned mix: the outro", 5000, 8000, 20000, 8000, 0},
        {"no outro: the item's own mix", 5000, -1, 20000, 5000, 0},
        {"an own mix between planned mix and outro stays", 12000, 15000, 20000, 12000, 0},
        {"a voice track shorter than the intro delays the song", 5000, 15000, 8000, 5000, 3500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TMixFadeMarks m{.Mix = c.OwnMix, .CueOut = 198000, .Len = 200000};
        EXPECT_EQ(MixIntoVoiceTrack(m, c.Outro, c.VoiceTrackLen, 12000, 0, 500), c.Delay);
        EXPECT_EQ(m.Mix, c.Mix);
        EXPECT_TRUE(m.VTAdjusted);
    }

    TMixFadeMarks vt{.FadeIn = 2000, .Mix = 3000, .FadeOut = 4000, .Len = 8000};
    VoiceTrackStartMarks(vt, false);
    EXPECT_EQ(vt, (TMixFadeMarks{.FadeIn = 150, .Mix = 0, .FadeOut = 0, .Len = 8000}));
    // Runs on the marks the first call left, so only the mix is expected to change, from 0 to the
    // full length of 8000.
    VoiceTrackStartMarks(vt, true);
    EXPECT_EQ(vt.Mix, 8000) << "a delayed song waits for the voice track's end";
}

TEST(MixFade, UnmixedNextItemMovesTheMixToItsOverride)
{
    TMixFadeMarks m{.Mix = 4500, .FadeOut = 6500, .FadeOutDuration = 5000, .CueOut = 198500, .Len = 200000};
    // The override of 0.5 s counts back from the cue-out: 200000 - 198500 + 500 = 2000.
    MixBeforeUnmixedItem(m, 200000, 198500, 0.5);
    EXPECT_EQ(m.Mix, 2000);
    EXPECT_EQ(m.FadeOut, 6500) << "a fade-out of its own stays";
    m.StartFadeOutOnMix = true;
    // Repeating the call gives the same mix, and now the fade-out goes with it and is shortened to
    // the 500 ms left before the cue-out.
    MixBeforeUnmixedItem(m, 200000, 198500, 0.5);
    EXPECT_EQ(m.FadeOut, 2000);
    EXPECT_EQ(m.FadeOutDuration, 500);
}

TEST(MixFade, DetectionThreshold)
{
    // The two rules have different thresholds, 0.2 and 0.3, so the result tells which one was
    // used; -1 stands for no detection.
    TPlFileType def, set;
    def.IsMix = def.MixPointDetect = true;
    def.MixPointThreshold = 0.2;
    struct Case
    {
        const char* Name;
        QString File;
        // In milliseconds, with -1 for an item that has no mix point.
        int32_t ItemMixPoint;
        bool SetMix, SetDetect;
        double Want;
    };
    const Case cases[] = {
        {"the set rule's own detection", "/music/a.wav", -1, true, true, 0.3},
        {"a set rule without mixing: the default rule's", "/music/a.wav", -1, false, false, 0.2},
        {"a set rule mixing without detection: none", "/music/a.wav", -1, true, false, -1},
        {"the item has a mix point: none", "/music/a.wav", 4000, true, true, -1},
        {"a stream: none", "http://radio.invalid/live", -1, true, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        set.IsMix = c.SetMix;
        set.MixPointDetect = c.SetDetect;
        set.MixPointThreshold = 0.3;
        EXPECT_EQ(MixDetectThreshold(c.File, c.ItemMixPoint, set, 2, def), c.Want);
    }
    // Mixing stays on in the default rule; with detection alone switched off there is no threshold
    // left to fall back on.
    def.MixPointDetect = false;
    EXPECT_EQ(MixDetectThreshold("/music/a.wav", -1, def, 1, def), -1) << "the default rule without detection";
}
