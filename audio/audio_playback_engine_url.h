#pragma once

// The playback engine of URL items: a network stream played through an engine
// mixer of its own, checked every 300 ms; a lost stream reconnects (an item with a
// duration) or ends the item. Main thread.
#include "audio/audio_netstream.h"
#include "audio/audio_playback_engines.h"

#include <memory>

class QTimer;

class TPlaybackEngineURL final : public TPlaybackEngineBass, public INetStreamEngineInfo
{
public:
    TPlaybackEngineURL(const QString& AFN, TSndHandle AMixer);
    ~TPlaybackEngineURL() override;
    static const TPlaybackEngineClassInfo ClassInfo;

    bool CreateStream() override;
    TPlayerKind GetKind() const override { return pkNetworkStream; }
    void EndSyncProc() override;
    void MixSyncProc() override;
    // The stream reported ready: the check runs, and the silence played while connecting goes.
    void StartChecker();
    // The check timer's step (public for tests that drive it).
    void CheckTimerTick();
    bool CheckTimerActive() const;

    TNetworkStream* NetworkStream() const { return FNetworkStream.get(); }
    bool SilenceWhileLoading() const { return FSilenceWhileLoading; }
    void SetSilenceWhileLoading(bool AValue) { FSilenceWhileLoading = AValue; }
    // How often it connected (tests).
    int Connects() const { return FConnects; }

    bool HasNetStream() const override { return FNetworkStream != nullptr; }
    QString NetStatus() const override;
    QString NetSongTitle() const override;
    QString NetStreamName() const override;
    int32_t NetErrorCode() const override;
    void StartStreamChecker() override { StartChecker(); }

private:
    void Connect();

    std::unique_ptr<TNetworkStream> FNetworkStream;
    TSndHandle FSilenceChan = 0;
    std::unique_ptr<QTimer> FCheckTimer;
    bool FSilenceWhileLoading = false;
    int FConnects = 0;
};

// Makes URL items play through TPlaybackEngineURL (the stream manager's class for URLs).
void RegisterPlaybackEngineURL();
