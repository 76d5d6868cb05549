#pragma once

// The mix and fade marks of one item, computed from the item, its file-type rule, its
// scan and the profile. Pure functions: the controller gathers their inputs and sets
// the results on the engines.

#include "audio/audio_trackscanner.h"

#include <QString>

#include <cstdint>

class TPlaylistItem;
class TPlFileType;
class TProfileSettings;

// What the scan of one track found; ReplayGain in dB.
class TTrackData
{
public:
    TTrackData()
    {
        ScanData.PrescannedLength = -1;
        ScanData.DetectedMixPoint = -1;
    }
    TTrackScanData ScanData;
    bool Scanned = false;
    double ReplayGain = 0;
};

// The time marks of one item, in ms; "before the end" values count back from Len.
struct TMixFadeMarks
{
    int32_t FadeIn = 0;
    int32_t Mix = 0;
    int32_t FadeOut = 0;
    int32_t FadeOutDuration = 0;
    int32_t CueIn = 0;
    int32_t CueOut = 0;
    int32_t Len = 0;
    bool StartFadeOutOnMix = false;
    bool VTAdjusted = false;

    bool operator==(const TMixFadeMarks&) const = default;
};

inline int32_t SecToMs(double ASeconds)
{
    return int32_t(ASeconds * 1000);
}

// The marks of AItem under ARule. The item's own points beat its tag's, which beat the
// rule's and the scan's. AEngineLen: the playing engine's length, which is the length of
// special items and videos (0 without an engine).
TMixFadeMarks ComputeMixFade(const TPlaylistItem& AItem, const TPlFileType& ARule, const TTrackData& AData,
                             const TProfileSettings& AProfile, int32_t AEngineLen);

// The voice track itself, when the item after it has an intro: it mixes AMargin before
// that intro ends, and fades out quickly.
void MixOutOfVoiceTrack(TMixFadeMarks& AMarks, int32_t ANextIntro, int32_t ANextStart, int32_t AMargin);

// The item before a voice track, so that the voice track ends AMargin before the intro
// of the song after it ends (ASongIntro, ASongStart), unless the item's outro (AOutro,
// -1 none) or its own mix says otherwise. A voice track shorter than that intro cannot
// cover it: the mix stays, and the result is how long the song must wait after the
// voice track starts (0: no wait).
int32_t MixIntoVoiceTrack(TMixFadeMarks& AMarks, int32_t AOutro, int64_t AVoiceTrackLen, int32_t ASongIntro,
                          int32_t ASongStart, int32_t AMargin);

// The voice track's own start: a short fade-in, no mix; with a delayed song after it,
// the mix waits for the voice track's end.
void VoiceTrackStartMarks(TMixFadeMarks& AMarks, bool ASongDelayed);

// The next item's rule forbids mixing into it: the mix moves AOverrideMix seconds
// before the playing engine's cue-out (a fade-out on the mix moves along).
void MixBeforeUnmixedItem(TMixFadeMarks& AMarks, int32_t AEngineLen, int32_t AEngineCueOut, double AOverrideMix);

// The threshold the scan detects the mix point of AFile with, -1 for no detection:
// the rule's, else the default rule's, when mixing with detection is on; never for
// special items, nor when the item has a mix point (AItemMixPoint != -1).
double MixDetectThreshold(const QString& AFile, int32_t AItemMixPoint, const TPlFileType& ARule, int ARuleIndex,
                          const TPlFileType& ADefaultRule);
