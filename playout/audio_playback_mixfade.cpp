/*
 * Works out, in milliseconds, when an item fades and when the next one starts over it, from the
 * values passed in and with no state kept between calls. CueIn and CueOut are positions from the
 * start of the file, while Mix and FadeOut count back from its end. MixDetectThreshold comes
 * first, as it decides whether the scan looks for the mix point that ComputeMixFade reads.
 * ComputeMixFade then builds the marks in layers, later ones replacing earlier ones. The remaining
 * functions adjust finished marks for voice tracks and for items that must not be mixed into.
 */
#include "playout/audio_playback_mixfade.h"

#include "foundation/com_collections.h"
#include "foundation/com_profile.h"
#include "foundation/sv_commands.h"
#include "foundation/sv_utils.h"
#include "playout/audio_playback_playlist.h"
#include "foundation/sv_utils_items.h"

#include <algorithm>

TMixFadeMarks ComputeMixFade(const TPlaylistItem& AItem, const TPlFileType& ARule, const TTrackData& AData,
                             const TProfileSettings& AProfile, int32_t AEngineLen)
{
    const TPlFileType* r = &ARule;
    const QString& fn = AItem.FN;
    const TPlaylistEntry& t = AItem.T;
    TMixFadeMarks m;
    if (IsSpecialItem(fn) || IsVideoFile(fn))
        m.CueOut = m.Len = AEngineLen;
    const TTrackScanData& sd = AData.ScanData;
    if (AData.Scanned)
        m.Len = SecToMs(sd.length_sec);

    m.CueIn = sd.start_sec < 0 ? 0 : SecToMs(sd.start_sec);
    if (t.CueIn >= 0)
        m.CueIn = t.CueIn;
    if (AItem.CueIn >= 0)
        m.CueIn = AItem.CueIn;
    // A cue-out of 0 is "none", as the engines read it (a reset record holds 0).
    m.CueOut = sd.end_sec < 0 ? m.Len : m.Len - SecToMs(sd.end_sec);
    if (t.CueOut > 0)
        m.CueOut = t.CueOut;
    if (AItem.CueOut > 0)
        m.CueOut = AItem.CueOut;

    // Rules count from the cue-out but marks from the file's end, so the tail is added. With Len
    // 200000, CueOut 197000 and a 5 s mix, the tail is 3000 and Mix 8000: the next item starts at
    // 192000.
    const int32_t tail = m.Len - m.CueOut;
    m.FadeIn = r->IsFadeIn ? SecToMs(r->FadeIn) : 0;
    m.Mix = r->IsMix ? tail + SecToMs(r->Mix) : -1;
    m.FadeOut = r->IsFadeOut ? tail + SecToMs(r->FadeOut) : -1;
    // A detected point can only move the mix earlier, and only when the rule mixes at all.
    if (sd.DetectedMixPoint != -1 && m.Mix != -1)
        m.Mix = std::max<int32_t>(m.Mix, int32_t(sd.DetectedMixPoint));
    if (m.Mix == -1)
        m.Mix = 0;
    int32_t w = 0;
    // The fade starts at the mix, but w keeps the rule's own fade start for the duration. With a
    // tail of 3000 and a 4 s fade, w is 7000 and the duration 4000, even if Mix is 8000.
    if (r->StartFadeoutOnMix && m.FadeOut != -1) {
        w = m.FadeOut;
        m.FadeOut = m.Mix;
        m.StartFadeOutOnMix = true;
    }
    // A track no longer than its rule's mix would have the next item start with it, and so on down a
    // run of such tracks: it is a short track whatever the profile says, played whole.
    const bool shorterThanMix = r->IsMix && m.Len > 0 && m.Mix >= m.Len - m.CueIn;
    if (((AProfile.DoNotCrossfadeShortTracks && t.Duration < int64_t(AProfile.ShortTrackDuration) * 1000) ||
         shorterThanMix) &&
        !IsTeaserItem(fn)) {
        m.Mix = 0;
        m.FadeOut = 0;
        m.FadeIn = 0;
    }
    if (IsDtmfItem(fn) || IsPauseItem(fn)) {
        m.FadeOut = 0;
        m.FadeIn = 0;
    }
    // Stored fade-in points are positions in the file, the mark is a length: a point of 3500 with
    // CueIn 500 gives 3000.
    if (t.FadeIn != -1)
        m.FadeIn = t.FadeIn - m.CueIn;
    if (t.FadeOut != -1) {
        m.FadeOut = t.FadeOut;
        m.StartFadeOutOnMix = false;
    }
    if (t.MixPoint != -1)
        m.Mix = t.MixPoint;
    if (AItem.FadeIn != -1)
        m.FadeIn = AItem.FadeIn - m.CueIn;
    if (AItem.FadeOut != -1) {
        m.FadeOut = AItem.FadeOut;
        m.StartFadeOutOnMix = false;
    }
    if (AItem.Mix != -1)
        m.Mix = AItem.Mix;
    if (AItem.FadeInFixed != -1)
        m.FadeIn = AItem.FadeInFixed;
    // This value is a length before the cue-out: 4000 with Len 200000 and CueOut 197000 gives
    // FadeOut 7000, and the last step turns that back into a duration of 4000.
    if (AItem.FadeOutFixed != -1) {
        m.FadeOut = m.Len + AItem.FadeOutFixed - m.CueOut;
        m.StartFadeOutOnMix = false;
    }
    if (IsCDTrack(fn) || IsVideoFile(fn) || IsCommandFile(fn))
        m.Mix = 0;
    // FadeOut still holds the rule's mix here, so it must follow a mix point that replaced it.
    if (m.StartFadeOutOnMix && (AItem.Mix != -1 || t.MixPoint != -1))
        m.FadeOut = m.Mix;
    // A fade-out never begins before the cue-in or before the fade-in has ended (it would take over from
    // the fade-in's first level, silence): on a track shorter than its fades it fades over what is left.
    if (m.Len > 0 && m.FadeOut > tail && m.FadeOut > m.Len - m.CueIn - std::max(0, m.FadeIn)) {
        // With Len and CueOut 10000, CueIn 0 and a 4000 fade-in, a FadeOut of 8000 becomes 6000. w
        // moves along, or a fade tied to the mix would keep its old duration.
        m.FadeOut = std::max(tail, m.Len - m.CueIn - std::max(0, m.FadeIn));
        if (m.StartFadeOutOnMix)
            w = m.FadeOut;
    }
    m.FadeOutDuration = m.StartFadeOutOnMix ? w - tail : m.FadeOut + m.CueOut - m.Len;
    return m;
}

void MixOutOfVoiceTrack(TMixFadeMarks& AMarks, int32_t ANextIntro, int32_t ANextStart, int32_t AMargin)
{
    AMarks.VTAdjusted = true;
    // An intro of 12000, a start at 2000 and a margin of 500 give a mix of 9500. A negative intro
    // leaves the mix as it was.
    if (ANextIntro >= 0)
        AMarks.Mix = std::max(0, ANextIntro - ANextStart - AMargin);
    AMarks.FadeOut = 150;
    AMarks.FadeOutDuration = 150;
}

int32_t MixIntoVoiceTrack(TMixFadeMarks& AMarks, int32_t AOutro, int64_t AVoiceTrackLen, int32_t ASongIntro,
                          int32_t ASongStart, int32_t AMargin)
{
    TMixFadeMarks& m = AMarks;
    m.VTAdjusted = true;
    const int32_t old = m.Mix;
    const int32_t a = std::max(0, ASongIntro - ASongStart - AMargin);
    const int32_t outro = std::max(0, AOutro);
    const bool noOutro = AOutro == -1;
    const int64_t b = AVoiceTrackLen;
    // Places the voice track so that the song after it starts at this item's cue-out. With Len
    // 200000, CueOut 197000, b 10000 and a 6000, Mix is 7000: the voice track starts at 193000 and
    // the song 4000 later.
    m.Mix = int32_t(m.Len + b - m.CueOut - a);
    // A mix inside the outro stands, unless the old one was earlier and also fits. A mix that
    // would begin before the outro is cut back to it: 7000 with an outro of 5000 becomes 5000.
    // Without an outro the old mix is used.
    if (outro >= m.Mix) {
        if (m.Mix < old && (old < outro || noOutro))
            m.Mix = old;
    } else
        m.Mix = noOutro ? old : outro;
    // With b 4000 and a 6000 the old mix returns and the result is 2000, but VTAdjusted stays set.
    if (b < a) {
        m.Mix = old;
        return int32_t(a - b);
    }
    return 0;
}

void VoiceTrackStartMarks(TMixFadeMarks& AMarks, bool ASongDelayed)
{
    AMarks.FadeIn = 150;
    // Mix counts back from the end, so Len is the very start of the item.
    AMarks.Mix = ASongDelayed ? AMarks.Len : 0;
    AMarks.FadeOut = 0;
}

void MixBeforeUnmixedItem(TMixFadeMarks& AMarks, int32_t AEngineLen, int32_t AEngineCueOut, double AOverrideMix)
{
    // With length 200000, cue-out 197000 and an override of 2 s, Mix is 5000; a fade tied to it
    // then lasts 2000. An override of 0 puts the next item right at the cue-out.
    AMarks.Mix = AEngineLen + SecToMs(AOverrideMix) - AEngineCueOut;
    if (AMarks.StartFadeOutOnMix) {
        AMarks.FadeOut = AMarks.Mix;
        AMarks.FadeOutDuration = AMarks.FadeOut + AMarks.CueOut - AMarks.Len;
    }
}

double MixDetectThreshold(const QString& AFile, int32_t AItemMixPoint, const TPlFileType& ARule, int ARuleIndex,
                          const TPlFileType& ADefaultRule)
{
    if (IsTeaserItem(AFile) || IsLineInput(AFile) || IsM3UPlaylist(AFile) || IsURL(AFile) || IsVideoFile(AFile) ||
        IsPodcastItem(AFile) || IsPauseItem(AFile) || IsCDTrack(AFile) || IsDtmfItem(AFile) || IsTtsItem(AFile) ||
        IsTimeAnnouncementItem(AFile))
        return -1;
    double th = -1;
    if (ARule.IsMix && ARule.MixPointDetect)
        th = ARule.MixPointThreshold;
    else if (ADefaultRule.IsMix && ADefaultRule.MixPointDetect)
        th = ADefaultRule.MixPointThreshold;
    // A specific rule that mixes without detection cancels the default rule's threshold taken
    // above. A rule that does not mix at all keeps it.
    if (ARule.IsMix && !ARule.MixPointDetect && ARuleIndex != 1)
        th = -1;
    if (AItemMixPoint != -1)
        th = -1;
    return th;
}
