#pragma once

// What the foundation, audio, playout and library code uses of the settings dialogs.
// The dialogs install their implementation at start-up; until then, and in tests
// that install none, SettingsDialogsServices() is null and callers must check.

class TDSPManagerFr;

class TSettingsDialogsServices
{
public:
    virtual ~TSettingsDialogsServices() = default;

    // The microphone DSP chain frame held by the microphone DSP window (created at start-up).
    virtual TDSPManagerFr* MicDSPFrame() = 0;
    // Shows the microphone DSP window modally; closing it re-attaches the main chain.
    virtual void ShowMicDSPDialog() = 0;
};

// The installed settings dialogs, or null.
TSettingsDialogsServices* SettingsDialogsServices();
void SetSettingsDialogsServices(TSettingsDialogsServices* AServices);
