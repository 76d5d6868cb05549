#pragma once

// The playback engine of video items: the sound plays through the engine base
// like a file's (mixes, fades, meters, automatic gain), and the picture follows it
// in the video window. Pauses take effect at once, without a fade. A 50 ms check
// ends the item once its position reaches the video's length; it acts only once
// the engine has been played, so an engine created ahead of its start (preload)
// is not ended before it plays. Main thread.

#include "audio/audio_playback_engines.h"

#include <QTimer>

#include <memory>

class TVideoSurface;

class TPlaybackEngineVideo final : public TPlaybackEngineBass
{
public:
    TPlaybackEngineVideo(const QString& AFN, TSndHandle AMixer);
    ~TPlaybackEngineVideo() override;
    static const TPlaybackEngineClassInfo ClassInfo;

    TPlayerKind GetKind() const override { return pkVideo; }
    void Play() override;
    void Pause(int32_t AFadeLen) override;
    void Unpause(int32_t AFadeLen) override;
    int64_t GetPlaybackPos() override;
    void SetPlaybackPos(int64_t AValue) override;
    int32_t GetPlaybackLen() override;
    void FreeStream() override;
    bool CreateStream() override;
    int GetLastErrorCode() override;

    // The 50 ms end check (its timer's tick).
    void CheckEnd();
    int VideoChan() const { return FVideoChan; }

    // Where the engines draw: the video window unless a test sets another surface (null: the window again).
    static void SetSurface(TVideoSurface* ASurface);

private:
    int FVideoChan = 0;
    bool FPlayed = false;
    QTimer FTimer;
};
