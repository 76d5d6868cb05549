#pragma once

// A main window that does nothing; a test overrides what it needs to see.
#include "foundation/sv_services.h"

class TNoMainWindow : public TMainWindowServices
{
public:
    HWND MainWindowHandle() override { return 0; }
    TScheduleCmdRes ExecCmd(const TCommand&, int32_t) override { return {}; }
    void InitForm(QWidget*) override {}
    void SetPlaylistResumePoint(bool) override {}
    void ResumePlaylistSavedReset() override {}
    void DoUpdateAutoAmp() override {}
    void OpenSettingsWindow(int32_t) override {}
    void SendTrackArtwork() override {}
    void AddTrackToPlayedHistory() override {}
    void PublishCurrentTrack() override {}
    void ApplySilenceDetectorSettings() override {}
};
