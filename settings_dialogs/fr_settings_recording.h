#pragma once

// The Recording page: the microphone and the two line inputs with their device dialogs,
// the music ducking of the MIC button, the microphone gain, local echo, push-to-talk, the
// microphone DSP and sidechain windows, and the input buffers. Main thread.
#include "settings_dialogs/sd_binding.h"
#include "settings_dialogs/sd_pages.h"

#include <QFrame>
#include <QStringList>
#include <functional>

class QCheckBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class TLBar;
class TfrmSettings;

// A desktop sound-settings program: its name on the PATH and its arguments.
struct TSoundSettingsProgram
{
    QString Program;
    QStringList Args;
};
// The programs "Sound properties" tries, first found first.
const QList<TSoundSettingsProgram>& SoundSettingsPrograms();

class TRecordingFr : public QFrame, public ISettingsPage
{
public:
    TRecordingFr(TfrmSettings* ADialog, QWidget* AParent);
    QWidget* Widget() override { return this; }
    void LoadPage() override;
    void StorePage() override;
    QString HelpTopic(int) const override { return QStringLiteral("microphone___line-in.htm"); }

    // The labels of inputs 0-2 from their device entries; "No device" for an unused one.
    void UpdateInputDeviceLabels();
    // "Change..." of input AEntry: the input device dialog on that entry.
    void ChangeInput(int AEntry);
    // Starts the first sound-settings program found on the PATH; false (and a box) when none is.
    bool OpenSoundProperties();
    // Flips the main window's MIC button through its handler; the button follows it.
    void PreviewClick();
    void SidechainClick();

    QPushButton* btnSoundProperties;
    QPushButton* btnAdvanced;
    QGroupBox* pnAdvanced;
    QDoubleSpinBox* edMicPrebuf;
    QDoubleSpinBox* edWasapiBuf;
    QSpinBox* edAsioBuf; // the JACK server owns the period: hidden, neither loaded nor stored
    QCheckBox* chMuteMonitor;
    QLabel* InputLabels[3];
    QPushButton* InputButtons[3];
    TLBar* tbMusicVol;
    QDoubleSpinBox* edFadeOut;
    QDoubleSpinBox* edFadeIn;
    TLBar* tbMicAmp;
    QPushButton* btnPreview;
    QCheckBox* chLocalMute;
    QCheckBox* chPushToTalk;
    QPushButton* btnDSP;
    QCheckBox* chSidechain;
    QPushButton* btnSidechain;

private:
    void ApplyMicAmp();
    TfrmSettings* FDialog;
    TSettingsBinder FBinder;
    QString FNames[3]; // the last device names shown (a JACK device that fails keeps its name)
    double FPrebufLoaded = 0;
    bool FLoading = false;
};

ISettingsPage* CreateRecordingPage(TfrmSettings* ADialog, QWidget* AParent);
