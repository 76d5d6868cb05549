#pragma once

// The General page of the settings dialog: start-up, autostart, autoexec.ini, the
// taskbar button, sorting, the watchdog, the voice-track folder, the track-information
// store, the volume curve, the close button and the priority. Main thread.
#include "settings_dialogs/sd_binding.h"
#include "settings_dialogs/sd_pages.h"

#include <QFrame>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class TfrmSettings;

class TGeneralSettingsFr : public QFrame, public ISettingsPage
{
public:
    TGeneralSettingsFr(TfrmSettings* ADialog, QWidget* AParent);

    QWidget* Widget() override { return this; }
    void LoadPage() override;
    void StorePage() override;
    QString HelpTopic(int) const override { return QStringLiteral("general.htm"); }

    QCheckBox* chAutostart;
    QPushButton* btnStartupOptions;
    QCheckBox* chStartPlaylist;
    QCheckBox* chResumePlayback;
    QCheckBox* chTaskbarBtn;
    QCheckBox* chAllowSort;
    QCheckBox* chWatchdog;
    QCheckBox* chAskOnExit;
    QCheckBox* chAllowScheduleSort;
    QLineEdit* edVoiceTracksFolder;
    QPushButton* btnVoiceTracksFolder;
    QCheckBox* chRememberPlaylistFilenames;
    QCheckBox* chStoreScheduledTracks;
    QComboBox* cbAddInfoStorage;
    QPushButton* btnMySqlSettings;
    QCheckBox* chAutoRemoveStop;
    QPushButton* btnAdvanced;
    QComboBox* cbVolumeType;
    QComboBox* cbClose;
    QComboBox* cbPriority;

private:
    void UpdateMySqlButton();
    TfrmSettings* FDialog;
    TSettingsBinder FBinder;
    int FLoadedStorageItem = 0;
};

ISettingsPage* CreateGeneralSettingsPage(TfrmSettings* ADialog, QWidget* AParent);
