// The silence detector, video and controls pages.
#include "settings_dialogs/fr_settings_silence_video_controls.h"

#include "settings_dialogs/frm_hotkey.h"

#include "settings_dialogs/frm_settings.h"
#include "settings_dialogs/sd_pagewidgets.h"

#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/qv_translate.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>

using namespace SettingsUi;

// Splits the seconds into whole minutes and a two-digit rest: 125 gives 2 and 05, 59 gives 0 and
// 59. The unit words are message texts, passed as UTF-8 because %s in asprintf expects UTF-8
// bytes.
QString SilenceIntervalText(int ASeconds)
{
    return QString::asprintf("%d %s %.2d %s", ASeconds / 60, qUtf8Printable(MsgStr(53)), ASeconds % 60,
                             qUtf8Printable(MsgStr(66)));
}

// ---- Silence detector --------------------------------------------------------------------

std::function<QString(QWidget*)>& TSilenceFr::PlaylistFileDialog()
{
    // The function object is a static returned by reference, so assigning to the result replaces
    // the dialog for later calls of BrowseClick too.
    static std::function<QString(QWidget*)> f = [](QWidget* AParent) {
        QFileDialog d(AParent, QString(), QString(), QStringLiteral("M3U Playlist (*.m3u *.m3u8)"));
        d.setDefaultSuffix(QStringLiteral("m3u"));
        // AnyFile also accepts the name of a file that does not exist yet; a name typed without an
        // extension gets "m3u".
        d.setFileMode(QFileDialog::AnyFile);
        return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().first() : QString();
    };
    return f;
}

// Builds the controls, connects them, then binds those with a plain one-to-one profile field. The
// slider and the radio buttons are left out of the binder, so LoadPage and StorePage move their
// values by hand. The controls show no profile values until LoadPage runs.
TSilenceFr::TSilenceFr(TfrmSettings*, QWidget* AParent) : QFrame(AParent)
{
    setObjectName(QStringLiteral("SilenceFr"));
    QFormLayout* form = TopForm(this);
    chOn = Check(this, "chSilenceOn", QStringLiteral("Enable silence detector"));
    form->addRow(chOn);
    tbTime = Named(new QSlider(Qt::Horizontal, this), "tbTime");
    // Seconds: from one second to ten minutes.
    tbTime->setRange(1, 600);
    tbTime->setMinimumWidth(240);
    // The label gets its first text here because valueChanged is connected further down; 1 is
    // where setRange has already put the slider.
    lbTime = Label(this, "lbTime", SilenceIntervalText(1));
    lbTime->setMinimumWidth(80);
    Row(form, Label(this, "lbInterval", QStringLiteral("Silence interval:")), {tbTime, lbTime});
    edThreshold = Named(new QDoubleSpinBox(this), "edSilenceThreshold");
    edThreshold->setRange(-90, 100);
    edThreshold->setDecimals(1);
    edThreshold->setSingleStep(0.1);
    edThreshold->setSuffix(QStringLiteral(" dB"));
    Row(form, Label(this, "lbSilenceThreshold", QStringLiteral("Silence Threshold:")), {edThreshold});
    auto* actions = Named(new QGroupBox(QStringLiteral("Action on silence"), this), "gbSilenceAction");
    auto* al = new QVBoxLayout(actions);
    static const char* const names[3] = {"rbNextTrack", "rbRestartPlaylist", "rbLoadAux"};
    static const char* const texts[3] = {"Go to the next track", "Restart the playlist", "Load the auxiliary playlist"};
    // The button order carries meaning: button i stands for QAction i + 1, and LoadPage and
    // StorePage both count on it.
    for (int i = 0; i < 3; ++i) {
        rbActions[i] = Named(new QRadioButton(QString::fromLatin1(texts[i]), actions), names[i]);
        al->addWidget(rbActions[i]);
    }
    form->addRow(actions);
    edList = Named(new QLineEdit(this), "edAuxList");
    edList->setMinimumWidth(300);
    btnList = Named(new QPushButton(QStringLiteral("..."), this), "btnAuxList");
    btnList->setMaximumWidth(40);
    Row(form, Label(this, "lbAuxList", QStringLiteral("Auxiliary playlist:")), {edList, btnList});
    chLoadAuxWhenEmpty = Check(this, "chLoadAuxWhenEmpty", QStringLiteral("Always load auxiliary playlist if main playlist is empty"));
    form->addRow(chLoadAuxWhenEmpty);
    chShuffleAux = Check(this, "chShuffleAux", QStringLiteral("Shuffle the auxiliary playlist before inserting"));
    form->addRow(chShuffleAux);

    connect(tbTime, &QSlider::valueChanged, this, [this](int v) { lbTime->setText(SilenceIntervalText(v)); });
    connect(btnList, &QPushButton::clicked, this, [this] { BrowseClick(); });

    // Without a main profile nothing is bound here, and the page still opens with its controls.
    if (TProfileStd* prof = MainProfile()) {
        FBinder.Bind(chOn, prof, "QOn", TBindKind::Check);
        FBinder.Bind(edThreshold, prof, "QThreshold", TBindKind::DbLinear);
        FBinder.Bind(edList, prof, "QList", TBindKind::Text);
        FBinder.Bind(chLoadAuxWhenEmpty, prof, "QLoadAuxWhenEmpty", TBindKind::Check);
        FBinder.Bind(chShuffleAux, prof, "QShuffleAux", TBindKind::Check);
    }
}

// A cancelled dialog returns an empty string, which leaves the path already typed in place. A
// chosen path goes to the edit field and reaches the profile through the binder in StorePage.
void TSilenceFr::BrowseClick()
{
    const QString f = PlaylistFileDialog()(this);
    if (!f.isEmpty())
        edList->setText(f);
}

void TSilenceFr::LoadPage()
{
    if (TProfileStd* prof = MainProfile()) {
        tbTime->setValue(prof->QInterval);
        // The label is set directly as well, since valueChanged stays silent when the slider
        // already stood at the loaded value. Reading the slider back shows the clamped value: a
        // stored 900 appears as 600 seconds.
        lbTime->setText(SilenceIntervalText(tbTime->value()));
        // Actions 2 and 3 select buttons 1 and 2; 1 and any value outside the range select button
        // 0, so a stored 0 or 7 shows as "Go to the next track".
        const int a = prof->QAction == 2 || prof->QAction == 3 ? prof->QAction - 1 : 0;
        rbActions[a]->setChecked(true);
    }
    FBinder.Load();
}

// Writes the two hand-handled values, then the bound ones. A stored interval of 900 is compared as
// 600, so it stays 900 while the slider rests at 600; moving the slider to 300 stores 300.
void TSilenceFr::StorePage()
{
    TProfileStd* prof = MainProfile();
    if (!prof)
        return;
    // The interval is written only when moved: the bar cannot show a stored value outside 1..600.
    if (tbTime->value() != std::clamp(prof->QInterval, tbTime->minimum(), tbTime->maximum()))
        prof->QInterval = tbTime->value();
    // Unlike the interval, the action is written without comparing. An out-of-range value that
    // LoadPage showed as the first button is therefore stored as 1.
    for (int i = 0; i < 3; ++i)
        if (rbActions[i]->isChecked())
            prof->QAction = i + 1;
    FBinder.Store();
}

// ---- Video -------------------------------------------------------------------------------

std::function<QList<TVideoFr::TMonitor>()>& TVideoFr::MonitorLister()
{
    // The default lister asks Qt for the screens on each call, so a later FillMonitors sees a
    // changed set. The list position is what iVideoMonitorNum refers to, so a replacement must
    // keep a meaningful order.
    static std::function<QList<TMonitor>()> f = [] {
        QList<TMonitor> r;
        for (const QScreen* s : QGuiApplication::screens())
            r << TMonitor{s->size(), s->devicePixelRatio()};
        return r;
    };
    return f;
}

TVideoFr::TVideoFr(TfrmSettings*, QWidget* AParent) : QFrame(AParent)
{
    setObjectName(QStringLiteral("VideoFr"));
    QFormLayout* form = TopForm(this);
    chShowVideo = Check(this, "chShowVideo", QStringLiteral("Display the video window when video playback begins"));
    form->addRow(chShowVideo);
    chFullscreen = Check(this, "chFullscreen", QStringLiteral("Show video in fullscreen on monitor:"));
    cbMonitor = Named(new QComboBox(this), "cbMonitor");
    cbMonitor->setMinimumWidth(200);
    Row(form, nullptr, {chFullscreen, cbMonitor});
    chAlwaysTop = Check(this, "chAlwaysTop", QStringLiteral("Video window always on top"));
    form->addRow(chAlwaysTop);
    chHideOnAudio = Check(this, "chHideOnAudio", QStringLiteral("Hide video window when audio track is played"));
    form->addRow(chHideOnAudio);
    chEnableVideo = Check(this, "chEnableVideo", QStringLiteral("Enable video playback support"));
    form->addRow(chEnableVideo);

    // The page draws on two stores: the playback window options live in the player settings, the
    // video support switch in the system settings. Each is tested on its own, so one missing store
    // does not unbind the other's controls.
    if (TPlayerIni* ps = PlayerIni()) {
        FBinder.Bind(chShowVideo, ps, "bShowVideoWindow", TBindKind::Check);
        FBinder.Bind(chFullscreen, ps, "bVideoGoFullscreen", TBindKind::Check);
        // Bound by position, which means the combo must hold its monitors before the binder loads.
        FBinder.Bind(cbMonitor, ps, "iVideoMonitorNum", TBindKind::ItemIndex);
        FBinder.Bind(chAlwaysTop, ps, "bVideoWindowAlwaysTop", TBindKind::Check);
        FBinder.Bind(chHideOnAudio, ps, "HideVideoWindowOnAudioTrack", TBindKind::Check);
    }
    if (TSystemIni* sys = SystemIni())
        FBinder.Bind(chEnableVideo, sys, "EnableVideo", TBindKind::Check);
}

void TVideoFr::FillMonitors()
{
    // Clearing first keeps a repeated LoadPage from listing the monitors twice.
    cbMonitor->clear();
    const QList<TMonitor> screens = MonitorLister()();
    for (int i = 0; i < screens.size(); ++i) {
        // The video window goes full screen in device pixels.
        const QSize px = screens[i].Size * screens[i].Ratio;
        // The size shown is the logical size times the pixel ratio: 1280x720 at ratio 1.5 reads
        // "Monitor 1 (1920x1080)". Numbering starts at 1 for the user, while the combo index
        // starts at 0.
        cbMonitor->addItem(QStringLiteral("Monitor %1 (%2x%3)").arg(i + 1).arg(px.width()).arg(px.height()));
    }
    // Gives the combo a defined selection before the binder applies the stored one; with no
    // screens it stays without a selection.
    cbMonitor->setCurrentIndex(0);
}

void TVideoFr::LoadPage()
{
    // The list has to be filled before the load, or the stored monitor number would have no entry
    // to select.
    FillMonitors();
    FBinder.Load(); // selects iVideoMonitorNum
}

// ---- Controls ----------------------------------------------------------------------------

TControlsFr::TControlsFr(TfrmSettings*, QWidget* AParent) : QFrame(AParent)
{
    setObjectName(QStringLiteral("ControlsFr"));
    QFormLayout* form = TopForm(this);
    auto* shown = Named(new QGroupBox(QStringLiteral("Show in the main window"), this), "gbControls");
    auto* grid = new QGridLayout(shown);
    chBreak = Check(shown, "chBtnBreak", QStringLiteral("\"stop after track\" button"));
    chShuffle = Check(shown, "chBtnShuffle", QStringLiteral("\"RND\" button"));
    chVolume = Check(shown, "chCtrVolume", QStringLiteral("Volume control"));
    chRepeat = Check(shown, "chBtnRepeat", QStringLiteral("\"repeat track\" button"));
    chRepeatList = Check(shown, "chBtnRepeatList", QStringLiteral("\"Repeat List\" button"));
    chManual = Check(shown, "chBtnManual", QStringLiteral("\"Manual\" scheduler option"));
    const QList<QCheckBox*> boxes{chBreak, chShuffle, chVolume, chRepeat, chRepeatList, chManual};
    // Two columns, filled row by row: box 3 lands in row 1, column 1.
    for (int i = 0; i < boxes.size(); ++i)
        grid->addWidget(boxes[i], i / 2, i % 2);
    form->addRow(shown);
    chPrelistenMute = Check(this, "chPrelistenMute", QStringLiteral("Prelisten: Mute playback "));
    form->addRow(chPrelistenMute);
    cbPlayFunction = Named(new QComboBox(this), "cbPlayFunction");
    // The item position is the stored PlayButtonFunction, 0 for "Unpause" and 1 for "Start the
    // track". Reordering the items would change the meaning of saved profiles.
    cbPlayFunction->addItems({QStringLiteral("Unpause"), QStringLiteral("Start the track")});
    Row(form, Label(this, "lbPlayFunction", QStringLiteral("Play button function when playlist is paused:")), {cbPlayFunction});
    cbMouseDblFunction = Named(new QComboBox(this), "cbMouseDblFunction");
    // Stored by position as well, 0 to 4, so a new choice belongs at the end.
    cbMouseDblFunction->addItems({QStringLiteral("Do nothing"), QStringLiteral("Play the track"), QStringLiteral("Prelisten the track"),
                                  QStringLiteral("Play in the playing playlist, else prelisten"), QStringLiteral("Open in Cuebench")});
    Row(form, Label(this, "lbMouseDblFunction", QStringLiteral("Mouse double-click function in the playlist:")), {cbMouseDblFunction});
    btnHotKeys = Named(new QPushButton(QStringLiteral("Hot Keys..."), this), "btnHotKeys");
    // The window edits the profile at once; it closes with the settings dialog.
    connect(btnHotKeys, &QPushButton::clicked, this, [this] { ShowHotKeysDialog(window()); });
    Row(form, nullptr, {btnHotKeys});

    if (TProfileStd* prof = MainProfile()) {
        FBinder.Bind(chBreak, prof, "btnBreak", TBindKind::Check);
        FBinder.Bind(chShuffle, prof, "btnShuffle", TBindKind::Check);
        FBinder.Bind(chVolume, prof, "ctrVolume", TBindKind::Check);
        FBinder.Bind(chRepeat, prof, "btnRepeat", TBindKind::Check);
        FBinder.Bind(chRepeatList, prof, "btnRepeatList", TBindKind::Check);
        FBinder.Bind(chManual, prof, "btnManual", TBindKind::Check);
        FBinder.Bind(chPrelistenMute, prof, "AllowPrelistenMutePlaylist", TBindKind::Check);
        FBinder.Bind(cbPlayFunction, prof, "PlayButtonFunction", TBindKind::ItemIndex);
        FBinder.Bind(cbMouseDblFunction, prof, "PlaylistDoubleClickFunction", TBindKind::ItemIndex);
    }
}

void TControlsFr::StorePage()
{
    // The binder writes the check boxes and combos first; the volume rule below then follows the
    // state of the box, whether or not it was changed in this session.
    FBinder.Store();
    TProfileStd* prof = MainProfile();
    if (prof && !chVolume->isChecked())
        prof->Volume = 1000; // without the control the main volume stays full
}

ISettingsPage* CreateSilencePage(TfrmSettings* ADialog, QWidget* AParent)
{
    // The new page is a child widget of AParent, so Qt deletes it together with that parent.
    return new TSilenceFr(ADialog, AParent);
}

ISettingsPage* CreateVideoPage(TfrmSettings* ADialog, QWidget* AParent)
{
    return new TVideoFr(ADialog, AParent);
}

ISettingsPage* CreateControlsPage(TfrmSettings* ADialog, QWidget* AParent)
{
    return new TControlsFr(ADialog, AParent);
}

bool SilencePageNeeded()
{
    const TProfileStd* prof = MainProfile();
    // True when a load and store of the page would alter the profile even with nothing touched:
    // StorePage rewrites an action outside 1 to 3, and NeedsLinearClamp reports on the threshold.
    return prof && (prof->QAction < 1 || prof->QAction > 3 || NeedsLinearClamp(prof->QThreshold));
}

bool ControlsPageNeeded()
{
    const TProfileStd* prof = MainProfile();
    // The same condition under which StorePage changes the volume: the control is hidden and the
    // volume is not yet 1000. A profile already at 1000 does not need the page.
    return prof && !prof->ctrVolume && prof->Volume != 1000;
}
