#pragma once

// A main window that does nothing; a test overrides what it needs to see. TBase is the
// services class to stand in for: one that already opens outputs keeps its own.
#include "foundation/sv_services.h"

#include <type_traits>

template <class TBase> class TNoMainWindowOver : public TBase
{
public:
    HWND MainWindowHandle() override { return 0; }
    TScheduleCmdRes ExecCmd(const QString&, int32_t) override { return {}; }
    void InitForm(QWidget*) override {}
    void OpenRegularOutput(uint32_t& AMixer, HWND AOwner, int32_t AOutputIdx) override
    {
        if constexpr (!std::is_same_v<TBase, TMainWindowServices>)
            TBase::OpenRegularOutput(AMixer, AOwner, AOutputIdx);
    }
    void SetPlaylistResumePoint(bool) override {}
    void ResumePlaylistSavedReset() override {}
    void DoUpdateAutoAmp() override {}
    void OpenSettingsWindow(int32_t) override {}
    void SendTrackArtwork() override {}
    void AddTrackToPlayedHistory() override {}
    bool CurrentTrackSendsTitle() override { return true; }
    void PublishCurrentTrack() override {}
    void ApplySilenceDetectorSettings() override {}
    void ProcessDTMFExit(const QString&) override {}
    TButtonStyleLoader* ButtonStyleLoader() override { return nullptr; }
};

using TNoMainWindow = TNoMainWindowOver<TMainWindowServices>;
