#pragma once

// The DTMF, remote control, scheduler and relay pages of the settings dialog. Values are
// read at OK; only the DTMF delay acts at OK itself. Main thread.
#include "settings_dialogs/sd_binding.h"
#include "settings_dialogs/sd_pages.h"

#include <QFrame>
#include <functional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TLBar;
class TQVURLLabel;
class TfrmSettings;

// Ten characters drawn uniformly from A-Z, a-z and 0-9 by the system's secure generator.
QString GenerateRemotePassword();

// What sets the running DTMF delay line at OK (milliseconds); empty: SetDTMFDelay. Tests record it.
void SetDTMFDelaySetter(std::function<void(int32_t AMs)> ASetter);

// The services' pages for obtaining an API key.
inline constexpr const char* OpenWeatherMapKeyUrl = "https://home.openweathermap.org/api_keys";
inline constexpr const char* AccuWeatherKeyUrl = "https://developer.accuweather.com/user/me/apps";

class TDTMFSettingsFr : public QFrame, public ISettingsPage
{
public:
    TDTMFSettingsFr(TfrmSettings* ADialog, QWidget* AParent);

    QWidget* Widget() override { return this; }
    void LoadPage() override;
    void StorePage() override;
    QString HelpTopic(int) const override { return QStringLiteral("dtmf.htm"); }

    QRadioButton* rbDTMFSource[3]; // "Input 1 (LINE.IN)", "URL", "Input 2": values 0, 1, 2
    QLineEdit* edDTMFUrl;
    TLBar* tbDTMFThreshold;
    QSpinBox* edDTMFPeriod;
    QSpinBox* edDTMFPeriodAfter;
    QDoubleSpinBox* edDTMFDelay;
    QComboBox* cbDTMFChannelMode;

private:
    void SetSource(int AValue);
    TfrmSettings* FDialog;
    TSettingsBinder FBinder;
    double FShownDelay = 0;
};

class TRemoteSettingsFr : public QFrame, public ISettingsPage
{
public:
    static constexpr int MinPort = 1;
    static constexpr int MaxPort = 65535;

    TRemoteSettingsFr(TfrmSettings* ADialog, QWidget* AParent);

    QWidget* Widget() override { return this; }
    void LoadPage() override;
    void StorePage() override;
    QString HelpTopic(int) const override { return QStringLiteral("remote_control_api.htm"); }

    QCheckBox* chRemoteEnable;
    QSpinBox* edRemotePort;
    QLineEdit* edRemotePassword;
    QPushButton* btnGeneratePassword;
    QCheckBox* chShowPassword;

private:
    TSettingsBinder FBinder;
    int FLoadedPort = 0;
};

class TSchedulerSettingsFr : public QFrame, public ISettingsPage
{
public:
    TSchedulerSettingsFr(TfrmSettings* ADialog, QWidget* AParent);

    QWidget* Widget() override { return this; }
    void LoadPage() override;
    void StorePage() override;
    QString HelpTopic(int) const override { return QStringLiteral("schedule_settings.htm"); }

    // "Settings": shows or hides the six key controls, by the first key label's state.
    void ToggleKeyControls();
    QList<QWidget*> KeyControls() const;

    QSpinBox* edScheduleAnnounceTime;
    QSpinBox* edGenerationTimeout;
    QCheckBox* chDonotStartEventsWhenPaused;
    QCheckBox* chDoNotStartEventsWhenMicOn;
    QSpinBox* edSweeperDelta;
    QDoubleSpinBox* edScheduleFadeTime;
    QDoubleSpinBox* edOverlayFadeIn;
    QDoubleSpinBox* edOverlayFadeOut;
    QComboBox* cbWeatherDataSource;
    QPushButton* btnWeatherSettings;
    QLabel* lbOpenWeatherMapKey;
    QLineEdit* edOpenWeatherMapKey;
    TQVURLLabel* lnkOpenWeatherMapKey;
    QLabel* lbAccuWeatherKey;
    QLineEdit* edAccuWeatherKey;
    TQVURLLabel* lnkAccuWeatherKey;

private:
    TSettingsBinder FBinder;
};

class TRelaySettingsFr : public QFrame, public ISettingsPage
{
public:
    TRelaySettingsFr(TfrmSettings* ADialog, QWidget* AParent);

    QWidget* Widget() override { return this; }
    void LoadPage() override;
    void StorePage() override;
    QString HelpTopic(int) const override { return QStringLiteral("relay.htm"); }

    QCheckBox* chRelayWaitSongToFinish; // never shown
    QSpinBox* edRelayMaxWaitSong;       // never shown
    QLineEdit* edRelayTitleFormat;
    QDoubleSpinBox* edRelayPlaylistFadeout;
    QDoubleSpinBox* edRelayPlaylistFadeIn;
    QCheckBox* chRelayNextSongOnEnd;
    QDoubleSpinBox* edRelayFadeIn;
    QDoubleSpinBox* edRelaySilenceThreshold;
    QDoubleSpinBox* edRelaySilenceDuration;

private:
    TSettingsBinder FBinder;
    double FShownThreshold = 0;
};

ISettingsPage* CreateDTMFSettingsPage(TfrmSettings* ADialog, QWidget* AParent);
ISettingsPage* CreateRemoteSettingsPage(TfrmSettings* ADialog, QWidget* AParent);
ISettingsPage* CreateSchedulerSettingsPage(TfrmSettings* ADialog, QWidget* AParent);
ISettingsPage* CreateRelaySettingsPage(TfrmSettings* ADialog, QWidget* AParent);
// Loading clamps the DTMF threshold.
bool DTMFSettingsPageNeeded();
