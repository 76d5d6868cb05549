#pragma once

// The engines of the entries that are made at play time: spoken text, the teaser of
// coming tracks, a live line input and the time announcement. Each only creates its
// stream; the base plays it. Main thread, as every engine.
#include "audio/audio_playback_engines.h"
#include "foundation/tdatetime.h"

#include <memory>

struct TTtsJob;

class TPlaybackEngineTTS final : public TPlaybackEngineBass
{
public:
    TPlaybackEngineTTS(const QString& AFN, TSndHandle AMixer);
    ~TPlaybackEngineTTS() override;
    static const TPlaybackEngineClassInfo ClassInfo;
    // A push stream that the speech worker fills; no duration until the synthesis has ended.
    bool CreateStream() override;
    void FreeStream() override;
    int GetLastErrorCode() override;

private:
    LRESULT TtsMessage(UINT Msg, bool& handled);
    void SynthesisDone();

    std::unique_ptr<TMessageWindow> FTtsWnd;
    std::shared_ptr<TTtsJob> FJob;
};

class TPlaybackEngineTeaser final : public TPlaybackEngineBass
{
public:
    TPlaybackEngineTeaser(const QString& AFN, TSndHandle AMixer);
    ~TPlaybackEngineTeaser() override;
    static const TPlaybackEngineClassInfo ClassInfo;
    bool CreateStream() override;
    int GetLastErrorCode() override;

    // The coming files the teaser draws on: from ComingIndex of the host, up to and including ATrackAhead
    // items further, limited to the playlist; with ADefaultTypeOnly only items of file type 1. One a line.
    static QString UpcomingFiles(const TPlaybackHost* AHost, int32_t ATrackAhead, bool ADefaultTypeOnly);

private:
    LRESULT TimerMessage(UINT Msg, WPARAM wParam, bool& handled);
    void ReadyTick();
    void PlaybackTick();

    std::unique_ptr<TMessageWindow> FTimerWnd; // FReadyTimer (id 1, 150 ms) and FPlaybackTimer (id 2, 100 ms)
    int FErrCode = 0;
    bool FTeaserMixed = false, FTeaserFaded = false;
};

class TPlaybackEngineLineIn final : public TPlaybackEngineBass
{
public:
    using TPlaybackEngineBass::TPlaybackEngineBass;
    static const TPlaybackEngineClassInfo ClassInfo;
    TPlayerKind GetKind() const override { return pkLineInput; }
    bool CreateStream() override;
    int GetLastErrorCode() override;

private:
    bool FNoInput = false; // no input manager or no such input: the code is -1 whatever the library says
};

class TPlaybackEngineTimeAnn final : public TPlaybackEngineBass
{
public:
    using TPlaybackEngineBass::TPlaybackEngineBass;
    static const TPlaybackEngineClassInfo ClassInfo;
    bool CreateStream() override;
    int GetLastErrorCode() override { return FErrCode; }

private:
    int32_t FErrCode = 0;
};

// The hour file and (unless AMinute is 0) the minute file of a time announcement in AFolder, in the
// folder's sorted listing. A name (without extension) equal to the pattern wins over one that only holds
// its parts. Answers 0, 3002 (no hour file) or 3003 (no minute file, also when both are missing).
int FindTimeAnnouncementFiles(const QString& AFolder, int AHour, int AMinute, QString& AHourFile,
                              QString& AMinuteFile);
// The announcement of the "saytime=" entry at ATime: one 44.1 kHz stereo decoding push stream holding the
// files back to back, decoded on the No-sound device. 0 with AErr set when it cannot be made.
TSndHandle CreateTimeAnnouncementStream(const QString& AItemText, TDateTime ATime, int32_t& AErr);
// The log line naming the file (or folder) that error 3002 or 3003 of that entry at ATime misses; empty for
// any other code.
QString TimeAnnouncementMissingText(const QString& AItemText, TDateTime ATime, int32_t AErr);
