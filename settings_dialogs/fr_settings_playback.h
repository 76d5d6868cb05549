/*
 * Implements three QFrame pages that are used through ISettingsPage and made by the Create
 * functions. Each constructor builds its controls and ties most of them to system, profile or
 * player settings through the page's own TSettingsBinder; LoadPage then fills the controls and
 * StorePage writes them back. What does not map one to one is handled beside the binder: the mixer
 * boxes and the cart start delay. LoadPage has to come before StorePage, which would otherwise
 * write unloaded boxes. Device changes skip this cycle and reach the settings when their dialog is
 * accepted.
 */
#pragma once

// The Playback page's three sub-pages: the output devices of the seven roles, the
// miscellaneous playback options and the fades. Main thread.
#include "settings_dialogs/sd_binding.h"
#include "settings_dialogs/sd_pages.h"

#include <QFrame>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class TLBar;
class TfrmSettings;

class TPlaybackDevicesFr : public QFrame, public ISettingsPage
{
public:
    TPlaybackDevicesFr(TfrmSettings* ADialog, QWidget* AParent);
    QWidget* Widget() override { return this; }
    void LoadPage() override;
    void StorePage() override;
    QString HelpTopic(int) const override { return QStringLiteral("playback.htm"); }

    // Names every role's device into its label ("No device", "Error!" ...).
    void UpdateOutputDeviceLabels();
    // The "Change..." flow of role ARole.
    void ChangeDevice(int ARole);
    // Writes the two mixer boxes to the types of roles 3 and 4; StorePage calls it before the
    // binder.
    void StoreMixerChoices();

    // Labels and Buttons share the role index of the output device list, 0 to 6.
    QLabel* Labels[7];
    QPushButton* Buttons[7];
    QCheckBox* chJinMixer;
    QCheckBox* chCartMixer;
    QCheckBox* chProduceSilence;

private:
    // Parent of the device dialog, and told which roles need a restart.
    TfrmSettings* FDialog;
    TSettingsBinder FBinder;
};

class TPlaybackMiscFr : public QFrame, public ISettingsPage
{
public:
    TPlaybackMiscFr(TfrmSettings* ADialog, QWidget* AParent);
    QWidget* Widget() override { return this; }
    void LoadPage() override { FBinder.Load(); }
    void StorePage() override { FBinder.Store(); }
    QString HelpTopic(int) const override { return QStringLiteral("playback.htm"); }

    QCheckBox* chCutSilence;
    QDoubleSpinBox* edThreshold;
    QDoubleSpinBox* edThresholdEnd;
    QSpinBox* edMuteLevel;
    QDoubleSpinBox* edMuteFade;
    QCheckBox* chLPF;
    QSpinBox* edLPF;
    QCheckBox* chHPF;
    QSpinBox* edHPF;
    QComboBox* cbReplayGain;
    TLBar* lbPreampRG;
    TLBar* lbPreampNoRG;
    QSpinBox* edNetBuffer;
    QSpinBox* edNetReadTimeout;
    QCheckBox* chSmoothSeek;
    QComboBox* cbResampleQuality;
    QSpinBox* edFlashFinishing;
    QSpinBox* edFlashExclude;
    QCheckBox* chSeparateDSP;

private:
    TSettingsBinder FBinder;
};

class TPlaybackFadingFr : public QFrame, public ISettingsPage
{
public:
    TPlaybackFadingFr(TfrmSettings* ADialog, QWidget* AParent);
    QWidget* Widget() override { return this; }
    void LoadPage() override;
    void StorePage() override;
    QString HelpTopic(int) const override { return QStringLiteral("playback.htm"); }

    QDoubleSpinBox* edStopFade;
    QDoubleSpinBox* edNextFade;
    QCheckBox* chNoFadeInManual;
    QCheckBox* chNoCrossfadeShort;
    QSpinBox* edShortTrack;
    QDoubleSpinBox* edCPPlaylistFadeOut;
    QDoubleSpinBox* edCPPlaylistFadeIn;
    TLBar* tbCPPlaylistVol;
    QCheckBox* chCPGapKiller;
    QDoubleSpinBox* edCPFadeIn;
    QDoubleSpinBox* edCPFadeOut;
    // Not bound; ticked stands for a cart delay above zero.
    QCheckBox* chCPDelayStart;
    QSpinBox* edMusicAttForVT;
    QDoubleSpinBox* edMusicAttForVTFade;
    QPlainTextEdit* mmVTBed;
    QPushButton* btnVTBed;
    QSpinBox* edVTBedLevel;
    QDoubleSpinBox* edVTMargin;

private:
    TSettingsBinder FBinder;
    // The state of chCPDelayStart as last loaded. StorePage compares against it to leave an
    // untouched delay alone.
    bool FDelayLoaded = false;
};

ISettingsPage* CreatePlaybackDevicesPage(TfrmSettings* ADialog, QWidget* AParent);
ISettingsPage* CreatePlaybackMiscPage(TfrmSettings* ADialog, QWidget* AParent);
ISettingsPage* CreatePlaybackFadingPage(TfrmSettings* ADialog, QWidget* AParent);
// Loading clamps the silence thresholds; the mixer boxes store roles 3 and 4 as used or not.
bool PlaybackDevicesPageNeeded();
bool PlaybackMiscPageNeeded();
