// The General page of the settings dialog.
#include "settings_dialogs/fr_settings_general.h"
#include "settings_dialogs/sd_widgets.h"

#include "settings_dialogs/frm_advancedsettings.h"

#include "settings_dialogs/frm_settings.h"
#include "settings_dialogs/frm_mysql.h"
#include "settings_dialogs/frm_startupoptions.h"
#include "settings_dialogs/sd_autoexec.h"
#include "settings_dialogs/sd_autostart.h"

#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_systemini.h"
#include "foundation/file_utils.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_processflags.h"

#include <QCheckBox>
#include <algorithm>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using sd::Button;
using sd::Check;
using sd::Combo;
using sd::Label;

// Builds the settings page for start-up, sorting, storage and window choices, and moves their
// values between the controls and several stores. Most controls are tied to a settings object
// through FBinder in the constructor, while the autostart entry, the autoexec flags and the
// storage choice are moved by hand in LoadPage and StorePage. LoadPage has to run after
// construction to show the stored values. StorePage works in a set order, because later steps use
// what earlier ones wrote. StorageItem gives the combo index for a stored storage kind, and
// StorePage turns the index back.
int StorageItem(int AStored)
{
    // The reverse of the items table in StorePage: aiMySQL gives 2 here, and item 2 is stored as
    // aiMySQL again. A value without a case of its own is shown as the first item.
    switch (AStored) {
    case TSystemIni::aiSQLite:
        return 1;
    case TSystemIni::aiMySQL:
        return 2;
    default:
        return 0; // aiNotSet and aiAPE
    }
}

} // namespace

// Creates the controls as children of the page, lays them out, connects them and binds them last.
// The click handlers use FDialog, so the dialog has to outlive the page.
TGeneralSettingsFr::TGeneralSettingsFr(TfrmSettings* ADialog, QWidget* AParent) : QFrame(AParent), FDialog(ADialog)
{
    setObjectName(QStringLiteral("GeneralSettingsFr"));
    chAutostart = Check(this, "chAutostart", QStringLiteral("Start Selvantro when I log in"));
    btnStartupOptions = Button(this, "btnStartupOptions", QStringLiteral("Startup options..."));
    chStartPlaylist = Check(this, "chStartPlaylist", QStringLiteral("Start playlist on startup"));
    chResumePlayback = Check(this, "chResumePlayback", QStringLiteral("Resume playback on startup"));
    chTaskbarBtn = Check(this, "chTaskbarBtn", QStringLiteral("Place button on the taskbar"));
    chAllowSort = Check(this, "chAllowSort", QStringLiteral("Sort playlist by column click"));
    chWatchdog = Check(this, "chWatchdog", QStringLiteral("Restart the program if it crashes or hangs"));
    chAskOnExit = Check(this, "chAskOnExit", QStringLiteral("Ask on close"));
    chAllowScheduleSort = Check(this, "chAllowScheduleSort", QStringLiteral("Sort scheduled events list by column click"));
    edVoiceTracksFolder = new QLineEdit(this);
    edVoiceTracksFolder->setObjectName(QStringLiteral("edVoiceTracksFolder"));
    btnVoiceTracksFolder = Button(this, "btnVoiceTracksFolder", QStringLiteral("..."));
    btnVoiceTracksFolder->setMaximumWidth(40);
    chRememberPlaylistFilenames = Check(this, "chRememberPlaylistFilenames", QStringLiteral("Remember playlist file names"));
    chStoreScheduledTracks =
        Check(this, "chStoreScheduledTracks", QStringLiteral("Do not remove scheduled tracks from the playlist on exit"));
    // The order of these items is fixed by three other places: StorageItem, the items table in
    // StorePage and the index 2 tested in UpdateMySqlButton. Change them together.
    cbAddInfoStorage = Combo(this, "cbAddInfoStorage",
                             {QStringLiteral("File tag (APEv2)"), QStringLiteral("Database (SQLite)"), QStringLiteral("Database (MySQL)")});
    btnMySqlSettings = Button(this, "btnMySqlSettings", QStringLiteral("Settings"));
    chAutoRemoveStop = Check(this, "chAutoRemoveStop", QStringLiteral("Remove stop commands after execution"));
    btnAdvanced = Button(this, "btnAdvanced", QStringLiteral("Advanced configuration..."));
    cbVolumeType = Combo(this, "cbVolumeType", {QStringLiteral("Linear"), QStringLiteral("Logarithmic")});
    cbClose = Combo(this, "cbClose", {QStringLiteral("Minimize"), QStringLiteral("Close the program")});
    cbPriority = Combo(this, "cbPriority", {QStringLiteral("Idle"), QStringLiteral("Normal"), QStringLiteral("High")});

    const int gap = 6, wide = 24;
    auto* lay = new QVBoxLayout(this);
    auto* start = new QHBoxLayout;
    start->setSpacing(wide);
    start->addWidget(chAutostart);
    start->addWidget(btnStartupOptions);
    start->addStretch();
    lay->addLayout(start);
    for (QCheckBox* c : {chStartPlaylist, chResumePlayback, chTaskbarBtn, chAllowSort, chWatchdog, chAskOnExit,
                         chAllowScheduleSort, chRememberPlaylistFilenames, chStoreScheduledTracks, chAutoRemoveStop})
        lay->addWidget(c);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(gap);
    int r = 0;
    auto* vt = new QHBoxLayout;
    vt->setSpacing(gap);
    vt->addWidget(edVoiceTracksFolder, 1);
    vt->addWidget(btnVoiceTracksFolder);
    // The label uses r and the field beside it uses r++, so both land in the same row. The folder
    // takes row 0, the storage choice row 1, and the loop below rows 2 to 4.
    grid->addWidget(Label(this, "lbVoiceTracksFolder", QStringLiteral("Voice track folder:")), r, 0);
    grid->addLayout(vt, r++, 1);
    auto* ai = new QHBoxLayout;
    ai->setSpacing(gap);
    ai->addWidget(cbAddInfoStorage);
    ai->addWidget(btnMySqlSettings);
    ai->addStretch();
    grid->addWidget(Label(this, "lbAddInfoStorage", QStringLiteral("Additional track information storage location:")), r, 0);
    grid->addLayout(ai, r++, 1);
    // Runs parallel to names: entry i of both arrays makes one row, so a new combo needs an entry
    // in each and a higher loop limit.
    const std::pair<const char*, QComboBox*> combos[] = {
        {"Volume control type:", cbVolumeType}, {"Close button function:", cbClose}, {"Priority:", cbPriority}};
    const char* names[] = {"lbVolumeType", "lbClose", "lbPriority"};
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(Label(this, names[i], QString::fromLatin1(combos[i].first)), r, 0);
        auto* h = new QHBoxLayout;
        h->addWidget(combos[i].second);
        h->addStretch();
        grid->addLayout(h, r++, 1);
    }
    lay->addLayout(grid);
    auto* adv = new QHBoxLayout;
    adv->addWidget(btnAdvanced);
    adv->addStretch();
    lay->addLayout(adv);
    lay->addStretch();

    // Only one of the start choices with the mouse.
    connect(chStartPlaylist, &QCheckBox::clicked, this, [this](bool AOn) {
        // Only ticking clears the other box. Unticking leaves it alone, so both may be off.
        if (AOn)
            chResumePlayback->setChecked(false);
    });
    // setChecked does not emit clicked, so the two handlers cannot call each other. It also means
    // that LoadPage can leave both boxes ticked; StorePage settles that case.
    connect(chResumePlayback, &QCheckBox::clicked, this, [this](bool AOn) {
        if (AOn)
            chStartPlaylist->setChecked(false);
    });
    // Connected to clicked, not toggled, so ticking the box from code with setChecked does not ask
    // for a restart.
    connect(chWatchdog, &QCheckBox::clicked, this, [this] { FDialog->NeedRestart = true; });
    connect(cbAddInfoStorage, &QComboBox::currentIndexChanged, this, [this] {
        FDialog->NeedRestart = true;
        UpdateMySqlButton();
    });
    // The window lives on the stack and is gone when the handler ends, so ExecDialog must not
    // return before the window is closed.
    connect(btnMySqlSettings, &QPushButton::clicked, this, [this] {
        TMySqlSettingsFrm f(this);
        SettingsDialogHooks().ExecDialog(&f);
    });
    connect(btnAdvanced, &QPushButton::clicked, this, [this] { ShowAdvancedSettings(FDialog); });
    // This window comes from the dialog and is not a local one, because StorePage still needs it
    // later to write its values.
    connect(btnStartupOptions, &QPushButton::clicked, this, [this] { SettingsDialogHooks().ExecDialog(FDialog->StartupOptions()); });
    // folder goes in as the starting point and comes back as the choice. The edit changes only
    // when the picker reports success, and the setting itself waits for StorePage.
    connect(btnVoiceTracksFolder, &QPushButton::clicked, this, [this] {
        QString folder = GetVoiceTracksFolder();
        if (BrowseForFolder(folder, this))
            edVoiceTracksFolder->setText(folder);
    });

    // Each of the three settings objects may be null; its controls are then left unbound and the
    // rest of the page still works. The autostart, start playlist, resume and storage controls are
    // not bound at all, as LoadPage and StorePage handle them directly.
    if (TSystemIni* sys = SystemIni()) {
        FBinder.Bind(chWatchdog, sys, "IsWatchdog", TBindKind::Check);
        FBinder.Bind(cbVolumeType, sys, "Lg", TBindKind::ItemIndex);
        FBinder.Bind(cbPriority, sys, "Priority", TBindKind::ItemIndex);
    }
    if (TPlayerIni* ps = PlayerIni()) {
        FBinder.Bind(chAskOnExit, ps, "AskOnExit", TBindKind::Check);
        FBinder.Bind(edVoiceTracksFolder, ps, "VoiceTracksFolder", TBindKind::DataPath);
        FBinder.Bind(chStoreScheduledTracks, ps, "StoreScheduledTracks", TBindKind::Check);
    }
    if (TProfileStd* prof = MainProfile()) {
        FBinder.Bind(chTaskbarBtn, prof, "Taskbar_btn", TBindKind::Check);
        FBinder.Bind(chAllowSort, prof, "AllowSort", TBindKind::Check);
        FBinder.Bind(chAllowScheduleSort, prof, "AllowScheduleSort", TBindKind::Check);
        FBinder.Bind(chRememberPlaylistFilenames, prof, "RememberPlaylistFilenames", TBindKind::Check);
        FBinder.Bind(chAutoRemoveStop, prof, "AutoRemoveStop", TBindKind::Check);
        FBinder.Bind(cbClose, prof, "CloseBtn", TBindKind::ItemIndex);
    }
}

// Item 2 is the MySQL database, the only storage kind for which the button is enabled.
void TGeneralSettingsFr::UpdateMySqlButton()
{
    btnMySqlSettings->setEnabled(cbAddInfoStorage->currentIndex() == 2);
}

void TGeneralSettingsFr::LoadPage()
{
    // The box shows whether an autostart entry exists now, not a remembered setting.
    chAutostart->setChecked(AutostartEntryExists());
    const TAutoexecFlags ax = LoadAutoexecFlags(AutoexecFileName());
    chStartPlaylist->setChecked(ax.StartPlaylist);
    chResumePlayback->setChecked(ax.ResumePlaylist);
    // Without system settings FLoadedStorageItem keeps its value, which is 0 at first, so the
    // combo shows the first item.
    if (const TSystemIni* sys = SystemIni())
        FLoadedStorageItem = StorageItem(sys->GetAdditionalInfoStorage());
    cbAddInfoStorage->setCurrentIndex(FLoadedStorageItem);
    // The combo emits no signal when the index stays the same, so the button is brought up to date
    // here in any case.
    UpdateMySqlButton();
    FBinder.Load();
}

// Writes the page step by step, with a Trace call naming each finished step. A failure to save
// autoexec.ini or to set the autostart entry is shown to the user, and the remaining steps still
// run.
void TGeneralSettingsFr::StorePage()
{
    TSettingsDialogHooks& h = SettingsDialogHooks();
    TSystemIni* sys = SystemIni();
    TPlayerIni* ps = PlayerIni();
    TProfileStd* prof = MainProfile();
    // The storage choice (aiNotSet becomes aiAPE).
    static const TSystemIni::TAddInfoStorage items[3] = {TSystemIni::aiAPE, TSystemIni::aiSQLite, TSystemIni::aiMySQL};
    // An empty selection has index -1, which the clamp turns into 0, so aiAPE is stored and the
    // table is never read out of bounds.
    if (sys)
        sys->SetAdditionalInfoStorage(items[std::clamp(cbAddInfoStorage->currentIndex(), 0, 2)]);
    h.Trace(QStringLiteral("storage"));
    // autoexec.ini and the resume point.
    if (chStartPlaylist->isChecked() && chResumePlayback->isChecked())
        chStartPlaylist->setChecked(false);
    // At most one flag is true here: if both boxes were ticked, the lines above cleared the first,
    // and the pair saved is false, true.
    try {
        SaveAutoexec(AutoexecFileName(), {chStartPlaylist->isChecked(), chResumePlayback->isChecked()});
    } catch (const std::exception& e) {
        h.MessageBox(QStringLiteral("Unable to save autoexec.ini: ") + QString::fromUtf8(e.what()), QStringLiteral("Error"),
                     MB_OK | MB_ICONERROR);
    }
    h.Trace(QStringLiteral("autoexec"));
    // Follows the box even when saving autoexec.ini has just failed.
    SetResumePointInUse(chResumePlayback->isChecked());
    // The taskbar button.
    if (prof)
        h.SetTaskbarButton(FDialog->parentWidget(), chTaskbarBtn->isChecked());
    h.Trace(QStringLiteral("taskbar"));
    // The start-up options, then the autostart entry with the delay just written.
    if (FDialog->StartupOptionsFrm)
        FDialog->StartupOptionsFrm->UpdateSettings();
    h.Trace(QStringLiteral("startup options"));
    // UpdateSettings has to come first, or the entry would be made with the previous delay.
    // Without player settings the delay is 0. An empty result means success.
    const QString err = ApplyAutostart(chAutostart->isChecked(), ps ? ps->StartupDelay : 0);
    if (!err.isEmpty())
        h.MessageBox(QStringLiteral("Error setting autostart entry: %1.").arg(err), QStringLiteral("Error"), MB_OK | MB_ICONERROR);
    h.Trace(QStringLiteral("autostart"));
    // The rest.
    FBinder.Store();
    // Has to follow FBinder.Store, which moves the combo choices into the system settings. Done
    // earlier, these calls would apply the previous volume curve and priority.
    if (sys) {
        h.SetVolumeCurve(sys->Lg);
        h.SetProcessPriority(sys->Priority());
    }
    h.Trace(QStringLiteral("general"));
}

// The page becomes a Qt child of AParent, which deletes it; the caller must not delete the
// returned pointer while that parent owns it.
ISettingsPage* CreateGeneralSettingsPage(TfrmSettings* ADialog, QWidget* AParent)
{
    return new TGeneralSettingsFr(ADialog, AParent);
}
