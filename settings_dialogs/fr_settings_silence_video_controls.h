#pragma once

// Three small pages: the silence detector, video playback and the main window's
// playback controls. Main thread.
#include "settings_dialogs/sd_binding.h"
#include "settings_dialogs/sd_pages.h"

#include <QFrame>
#include <QList>
#include <QSize>
#include <functional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class TfrmSettings;

// The interval label: minutes and seconds with the message texts, "2 m 05 s".
QString SilenceIntervalText(int ASeconds);

class TSilenceFr : public QFrame, public ISettingsPage
{
public:
    TSilenceFr(TfrmSettings* ADialog, QWidget* AParent);
    QWidget* Widget() override { return this; }
    void LoadPage() override;
    void StorePage() override;
    QString HelpTopic(int) const override { return QStringLiteral("silence_detector.htm"); }
    void BrowseClick();

    QCheckBox* chOn;
    QSlider* tbTime;
    QLabel* lbTime;
    QDoubleSpinBox* edThreshold;
    QRadioButton* rbActions[3]; // next track, restart the playlist, load the auxiliary playlist
    QLineEdit* edList;
    QPushButton* btnList;
    QCheckBox* chLoadAuxWhenEmpty;
    QCheckBox* chShuffleAux;

    // The playlist file dialog; empty for none. Replaceable by tests.
    static std::function<QString(QWidget* AParent)>& PlaylistFileDialog();

private:
    TSettingsBinder FBinder;
};

class TVideoFr : public QFrame, public ISettingsPage
{
public:
    TVideoFr(TfrmSettings* ADialog, QWidget* AParent);
    QWidget* Widget() override { return this; }
    void LoadPage() override;
    void StorePage() override { FBinder.Store(); }
    QString HelpTopic(int) const override { return QStringLiteral("video.htm"); }
    void FillMonitors();

    // A screen as the system reports it: its size in logical pixels and its pixel ratio.
    struct TMonitor
    {
        QSize Size;
        qreal Ratio = 1;
    };
    // The screens in the system's order. Replaceable by tests.
    static std::function<QList<TMonitor>()>& MonitorLister();

    QCheckBox* chShowVideo;
    QCheckBox* chFullscreen;
    QComboBox* cbMonitor;
    QCheckBox* chAlwaysTop;
    QCheckBox* chHideOnAudio;
    QCheckBox* chEnableVideo;

private:
    TSettingsBinder FBinder;
};

class TControlsFr : public QFrame, public ISettingsPage
{
public:
    TControlsFr(TfrmSettings* ADialog, QWidget* AParent);
    QWidget* Widget() override { return this; }
    void LoadPage() override { FBinder.Load(); }
    void StorePage() override;
    QString HelpTopic(int) const override { return QStringLiteral("controls.htm"); }

    QCheckBox* chBreak;
    QCheckBox* chShuffle;
    QCheckBox* chVolume;
    QCheckBox* chRepeat;
    QCheckBox* chRepeatList;
    QCheckBox* chManual;
    QCheckBox* chPrelistenMute;
    QComboBox* cbPlayFunction;
    QComboBox* cbMouseDblFunction;
    QPushButton* btnHotKeys; // disabled until the hot keys window exists

private:
    TSettingsBinder FBinder;
};

ISettingsPage* CreateSilencePage(TfrmSettings* ADialog, QWidget* AParent);
ISettingsPage* CreateVideoPage(TfrmSettings* ADialog, QWidget* AParent);
ISettingsPage* CreateControlsPage(TfrmSettings* ADialog, QWidget* AParent);
// Loading stores a silence action of 0 as 1 and clamps the threshold; without the volume
// control the volume is stored full.
bool SilencePageNeeded();
bool ControlsPageNeeded();
