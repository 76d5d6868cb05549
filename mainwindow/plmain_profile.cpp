// Profiles of the main window: save and load sequences, menus, automatic saves.
#include "mainwindow/plmain_profile.h"

#include "audio/sv_autoamp.h"
#include "audio/sv_autointro.h"
#include "foundation/com_broadcast.h"
#include "foundation/com_collections.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_filesaver.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_processflags.h"
#include "foundation/sv_report.h"
#include "foundation/sv_savestatus.h"
#include "foundation/sv_services.h"
#include "foundation/sv_utils.h"
#include "foundation/uac.h"
#include "platform/wnd/wnd.h"
#include "playout/audio_playback_playlist.h"
#include "playout/sv_mainplayer_frames.h"
#include "playout/sv_utils_m3u_save.h"
#include "scheduler/fr_scheduler_state.h"

#include "foundation/sv_utils_m3u.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int ProfileSaveDelayMs = 2000;
constexpr int WatchdogSaveIntervalMs = 600000;
// Lower limits that LoadProfile puts on the stored sizes: a saved width of 200 comes back as 246,
// a height of 400 stays 400.
constexpr int MinLeftPanelWidth = 246;
constexpr int MinControlPanelHeight = 305;
// A maximised window is stored with these normal bounds.
constexpr int MaximizedFormWidth = 799;
constexpr int MaximizedFormHeight = 573;

// A dot starts an extension only when it comes after the last separator of either kind.
// "Profile/Main.prf" with "_0.m3u" gives "Profile/Main_0.m3u", while "a.b/Main" keeps its folder
// name and just gets the extension appended.
QString ChangeExt(const QString& AFN, const QString& AExt)
{
    const int slash = std::max(AFN.lastIndexOf(QLatin1Char('/')), AFN.lastIndexOf(QLatin1Char('\\')));
    const int dot = AFN.lastIndexOf(QLatin1Char('.'));
    return (dot > slash ? AFN.left(dot) : AFN) + AExt;
}

// "Presets/Schedule/" + the profile's file name without its last four characters + ".sdl".
QString EventFileOf(const QString& AFN)
{
    // "Main.prf" has 8 characters, so 4 are kept and the file is "Main.sdl". The lower bound of 0
    // matters for names under four characters: with a negative length left() would return the
    // whole name.
    const QString name = QFileInfo(AFN).fileName();
    return GetDataFolder() + QStringLiteral("Presets/Schedule/") + name.left(std::max<int>(0, name.size() - 4)) +
           QStringLiteral(".sdl");
}

// Playlist files without a byte-order mark are read as UTF-8 while it lives.
struct TPlaylistUTF8Scope
{
    TPlaylistUTF8Scope() { SetPlaylistLoadUTF8(); }
    // The reset sits in the destructor so that an exception leaving the block ends the UTF-8 mode
    // too.
    ~TPlaylistUTF8Scope() { ResetPlaylistLoadUTF8(); }
};

} // namespace

QString ProfilePlaylistFileName(const QString& AProfileFile, int AIndex)
{
    // The profile's extension is replaced, so tab 2 of "Main.prf" is kept in "Main_2.m3u".
    // SaveProfile and LoadProfile both take their names from here, which keeps them in agreement.
    return ChangeExt(AProfileFile, QStringLiteral("_%1.m3u").arg(AIndex));
}

QString CleanProfileName(const QString& AName)
{
    QString name = RemoveInvalidFileNameChars(AName);
    // Control characters, codes 0 to 31 with tab and line break among them, go as well. The result
    // can be empty, which SaveProfileClick checks.
    name.removeIf([](QChar c) { return c.unicode() < 0x20; });
    return name;
}

// The timers have no parent, so the destructor has to delete them. Neither runs yet:
// MarkProfileChanged starts the saver, SetWatchdogTimerEnabled the watchdog, which then repeats.
TProfileController::TProfileController(IProfileWindow* AWindow)
    : FWindow(AWindow), FSaver(new QTimer), FWatchdog(new QTimer)
{
    FSaver->setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the save comes 2000 ms after the first change.
    FSaver->setTimerType(Qt::PreciseTimer);
    FSaver->setInterval(ProfileSaveDelayMs);
    QObject::connect(FSaver, &QTimer::timeout, [this] { ProfileSaverTimer(); });
    FWatchdog->setInterval(WatchdogSaveIntervalMs);
    QObject::connect(FWatchdog, &QTimer::timeout, [this] { WatchdogTimerTimer(); });
}

// The timers go first, so no timeout can reach a controller that is being taken down. The global
// pointer is cleared only while it still points to this object's profile, which is freed after
// this body.
TProfileController::~TProfileController()
{
    delete FSaver;
    delete FWatchdog;
    if (MainProfile() == FProfile.get())
        SetMainProfile(nullptr);
}

// Copies the window's state into P and writes no file. Where the window reports no explorer or no
// search pane, P keeps the values it already holds for them.
void TProfileController::SaveWindowState(TProfileStd& P)
{
    const TProfileWindowState s = FWindow->WindowState();
    if (s.HasExplorer)
        P.ExplorerPath = s.ExplorerPath;
    FWindow->SaveFontsAndColumns(P);
    P.Gain = s.Gain;
    P.AdditionalFX = CurrentFXParams().ToText();
    P.btnShuffle = s.ModeEnabled[0];
    P.btnRepeat = s.ModeEnabled[1];
    P.btnBreak = s.ModeEnabled[2];
    P.btnRepeatList = s.ModeEnabled[3];
    P.ctrVolume = s.VolumeVisible;
    P.btShuffle = s.ModeDown[0];
    P.btRepeat = s.ModeDown[1];
    P.btBreak = s.ModeDown[2];
    P.btRepeatList = s.ModeDown[3];
    P.NotesReadTag = s.NotesSimpleMode;
    P.Volume = s.Volume;
    P.AutoSavePrf = s.AutoSaveChecked;
    // Full-screen bounds are not the window's normal ones, so P keeps the last bounds stored.
    if (!s.FullScreen) {
        P.FormLeft = s.Bounds.left();
        P.FormTop = s.Bounds.top();
        if (s.Maximized) {
            // The minus sign is the mark for a maximised window: LoadProfile takes the absolute
            // value, 799, as the normal width and maximises when the stored number is below zero.
            P.FormWidth = -MaximizedFormWidth;
            P.FormHeight = MaximizedFormHeight;
        } else {
            P.FormWidth = s.Bounds.width();
            P.FormHeight = s.Bounds.height();
        }
    }
    P.ClockFontColor = s.ClockFontColor;
    if (s.HasSearchPane) {
        P.LastSearchIndex = s.LastSearchIndex;
        P.LastSearchDirection = s.LastSearchDirection;
        P.LastSearchBaseId = s.LastSearchBaseId;
        P.SearchFolder = s.SearchFolder;
    }
    P.AutoCheckUpdates = s.AutoCheckUpdates;
    P.CenterList = s.CenterList;
    P.ShowCurrentTrackInTI = s.ShowCurrentTrackInTI;
    P.SelectionFollowsPlayback = s.SelectionFollowsPlayback;
    const TSchedulerState& sched = SchedulerState();
    // Three states go into two flags: checked sets only ScheduleState, grayed sets only
    // SchedulerSuspended, and off leaves both false. LoadProfile turns them back.
    P.ScheduleState = sched.SchedulerOn() == cbChecked;
    P.SchedulerSuspended = sched.SchedulerOn() == cbGrayed;
    P.SchedulerManual = sched.Manual();
}

namespace {

// The profile file as TProfile::Save writes it: formatted here, written, synced and
// backed up on the playlist saver's thread, in order with the other writes of the file.
void SaveProfileFileInBackground(TProfileStd& P, const QString& AFN)
{
    // SaveText runs now, on the calling thread, so later changes to P do not get into the queued
    // text.
    PostFileWrite(
        AFN, P.SaveText(AFN),
        [](const std::exception& e) {
            return QStringLiteral("Error saving profile: %1.").arg(QString::fromUtf8(e.what()));
        },
        true);
}

} // namespace

bool TProfileController::SaveProfile(QString AFN, TScheduleSaveOptions AScheduleOptions, bool ASkipMenuUpdate,
                                     bool ABackgroundPlaylists)
{
    // The test ignores case: "Main.PRF" stays as it is, "Main" becomes "Main.prf" and "Main.v2"
    // becomes "Main.v2.prf".
    if (QFileInfo(AFN).suffix().toLower() != QLatin1String("prf"))
        AFN += QStringLiteral(".prf");
    // The name becomes the current one before anything is written, so a failed save does not take
    // it back.
    SetCurrentProfileFileName(AFN);
    FWindow->UpdateStatusBar();
    // A save may come before any load; it then starts from a fresh profile object, which also
    // becomes the global one.
    if (!FProfile) {
        FProfile = std::make_unique<TProfileStd>();
        SetMainProfile(FProfile.get());
    }
    TProfileStd& P = *FProfile;

    // Every step that fills P has to come before the write further down, since the file's text is
    // made from P at that point.
    SaveWindowState(P);
    if (ABackgroundPlaylists)
        SaveEventsInBackground(EventFileOf(AFN), AScheduleOptions);
    else
        SaveEvents(EventFileOf(AFN), AScheduleOptions);
    // Asked for again, because SaveWindowState keeps its own copy of the state to itself.
    const TProfileWindowState s = FWindow->WindowState();
    if (s.HasSchedulerPane) {
        P.ShowSchedulerGroups = s.ShowSchedulerGroups;
        P.ScheduleShowFilters = s.ScheduleShowFilters;
        P.ScheduleSortColumn = s.ScheduleSortColumn;
        P.ScheduleSortDirection = s.ScheduleSortDirection;
        P.ScheduleMinGroups = s.ScheduleMinGroups;
    }
    P.Sz_Width = s.LeftPanelWidth;
    P.Sz_Height = s.ControlPanelHeight;
    P.Sz_HeightM = s.ControlPanelHeightMax;
    P.WorkZone2Size = s.Zone2Width;
    P.WorkZone3Size = s.Zone3Height;
    FWindow->SaveZoneWindowPosition();

    const int tabs = FWindow->PlaylistTabCount();
    // The tab's index goes into the file name, and tabs without a playlist frame use up their
    // number: playlists in tabs 0 and 2 give "_0.m3u" and "_2.m3u". The UTF-8 flag matches
    // TPlaylistUTF8Scope, under which LoadProfile reads the files back.
    for (int i = 0; i < tabs; ++i)
        if (TPlaylistFrameBase* frame = FWindow->PlaylistTabFrame(i)) {
            if (ABackgroundPlaylists)
                frame->SavePlaylistFileInBackground(ProfilePlaylistFileName(AFN, i), spSaveState | spForceUTF8);
            else
                frame->SavePlaylistFile(ProfilePlaylistFileName(AFN, i), spSaveState | spForceUTF8);
        }

    FWindow->SaveZones(P);
    bool saved = true;
    // A profile whose read failed is not queued even for a background save. It takes the direct
    // way, so the caller gets the result of Save itself.
    if (ABackgroundPlaylists && !P.ReadFailed()) {
        SaveProfileFileInBackground(P, AFN);
    } else {
        // A timer's write of the file still queued is dropped, one under way waited for:
        // this newer text is the last one written.
        PlaylistFileSaver().WriteNow(AFN, [] {});
        saved = P.Save(AFN);
    }
    // Arms the log line of SaveProfileAutomatic again; a queued write counts as saved here.
    if (saved)
        FSkipLogged = false;
    if (!ASkipMenuUpdate)
        UpdateProfileMenus();
    SaveLastProfileName(ABackgroundPlaylists);
    return saved;
}

bool TProfileController::SaveProfileAutomatic(TScheduleSaveOptions AScheduleOptions, bool ABackgroundPlaylists)
{
    // Nobody asked for this save: a failure is logged and shown in the status bar, not boxed.
    const TBackgroundSaves background;
    // The return comes before SaveProfile, so the playlist and schedule files of such a profile
    // are left alone too, not just the profile file.
    if (FProfile && FProfile->ReadFailed()) {
        if (!FSkipLogged)
            LogEvent(QStringLiteral("Profile not saved automatically: its file could not be read (%1)")
                         .arg(GetCurrentProfileFileName()),
                     rtError);
        // Without this flag the repeating timer would log the same line each time. A successful
        // SaveProfile or a LoadProfile clears it.
        FSkipLogged = true;
        return false;
    }
    return SaveProfile(GetCurrentProfileFileName(), AScheduleOptions, true, ABackgroundPlaylists);
}

// The order matters: the file is read, the tabs are built, the window takes its values from the
// kept copy, that copy becomes the global profile, then the layout is applied and the playlists
// are loaded. The playlists come late because their tabs must exist by then.
void TProfileController::LoadProfile(const QString& AFN)
{
    // A timer's save may still be writing the playlist files this load reads.
    PlaylistFileSaver().Flush();
    FWindow->ResetPlaylists();
    // Event handlers run by the steps below write into the working copy, which is
    // dropped at the end; the kept copy holds the file's values.
    auto working = std::make_unique<TProfileStd>();
    auto kept = std::make_unique<TProfileStd>();
    // The global pointer moves to the working copy before the old profile is freed, so it does not
    // point to a deleted object in between.
    SetMainProfile(working.get());
    FProfile.reset();
    for (TProfileStd* p : {working.get(), kept.get()}) {
        if (!AFN.isEmpty()) {
            p->Read(AFN);
        } else {
            p->ApplyStyle(QStringLiteral("Flat"));
            p->CurrentStyleName = QStringLiteral("Flat");
        }
    }
    const TProfileStd& K = *kept;

    // The tabs are built from MainProfile()->PlaylistTabs, so the working copy must already be
    // both read and global.
    FWindow->RebuildPlaylistTabs();
    FWindow->BuildZoneTabs();
    const int saved[3] = {K.Zone2TabIndex, K.Zone3TabIndex, K.ZoneDTabIndex};
    for (int z = 0; z < 3; ++z) {
        // Entries 0, 1 and 2 stand for zones 2, 3 and 4. A saved index outside the existing tabs
        // falls back to the first one: index 5 with three tabs selects 0, and so does -1.
        const int zone = z + 2;
        FWindow->SelectZoneTab(zone, saved[z] >= 0 && saved[z] < FWindow->ZoneTabCount(zone) ? saved[z] : 0);
    }

    // A file that does not exist does not become the current profile, though the rest of the load
    // still runs.
    if (!AFN.isEmpty() && QFileInfo(AFN).isFile()) {
        SetCurrentProfileFileName(AFN);
        FWindow->UpdateStatusBar();
    }

    SchedulerState().SetSkipNextRun(K.SkipNextRunChecked);
    FWindow->ApplyNotes(K, ChangeExt(AFN, QStringLiteral(".notespos")));
    FWindow->SetGain(K.Gain);
    CurrentFXParams().FromText(K.AdditionalFX);

    TProfileMenuChecks checks;
    checks.AutoCheckUpdates = K.AutoCheckUpdates;
    checks.CenterList = K.CenterList;
    checks.ShowCurrentTrackInTI = K.ShowCurrentTrackInTI;
    checks.SelectionFollowsPlayback = K.SelectionFollowsPlayback;
    checks.NotesSimpleMode = K.NotesReadTag;
    checks.OneTrackOnly = K.Break1;
    checks.DisableRptOnNext = K.DisableRptOnNext;
    checks.LeftTabIdx = K.LeftTabIdx;
    FWindow->ApplyMenuChecks(checks);
    FWindow->ApplySchedulerPane(K.ScheduleMinGroups, K.ShowSchedulerGroups, K.ScheduleShowFilters);
    FWindow->SetLevelMeter(K.LevelMeterMax == 3, K.LevelMeterRMS);
    FWindow->SetAutoSaveChecked(K.AutoSavePrf);
    // Without a visible slider the volume stays at the top.
    FWindow->SetVolume(K.ctrVolume ? K.Volume : 999);
    if (!K.ShowInformation)
        FWindow->SetInformationVisible(false);

    // Suspended wins over on: with both flags set the state is grayed.
    TCheckBoxState on = K.ScheduleState ? cbChecked : cbUnchecked;
    if (K.SchedulerSuspended)
        on = cbGrayed;
    SchedulerState().SetSchedulerOn(on);
    SchedulerState().SetManual(K.SchedulerManual);

    if (!AFN.isEmpty())
        LoadEvents(EventFileOf(AFN), false);

    // Moving the pointer does not move the object, so K stays valid. The global pointer is
    // switched before the working copy is deleted, and from here on event handlers write into the
    // profile that is kept.
    FProfile = std::move(kept);
    SetMainProfile(FProfile.get());
    working.reset();
    TProfileStd& P = *FProfile;

    // The states are copied first, because handlers run by the buttons may write into the global
    // profile, which P now is.
    const bool down[4] = {P.btShuffle, P.btRepeat, P.btBreak, P.btRepeatList};
    FWindow->ApplyModeButtons(down);
    FWindow->SetSyncManualWithBreakChecked(P.SyncManualWithBreak);
    // Replaces the SchedulerManual value set above: with the sync on, manual mode follows the
    // break button, which must already be in its loaded state.
    if (P.SyncManualWithBreak)
        SchedulerState().SetManual(FWindow->BreakButtonDown());

    FWindow->ApplyLayout(P);
    // The normal bounds go in before Maximize, so the window has a size to return to. A FormWidth
    // of -799 is used as 799 here and leads to Maximize below.
    if (!FWindow->IsMaximized())
        FWindow->SetNormalBounds(QRect(P.FormLeft, P.FormTop, std::abs(P.FormWidth), P.FormHeight));
    if (P.FormWidth < 0)
        FWindow->Maximize();

    // The limits are written back into P, so the profile holds the raised sizes and not only the
    // window.
    P.Sz_Width = std::max(P.Sz_Width, MinLeftPanelWidth);
    P.Sz_Height = std::max(P.Sz_Height, MinControlPanelHeight);
    FWindow->SetPanelSizes(P.Sz_Width, P.Sz_Height, P.Sz_HeightM);
    FWindow->RestoreWindowPosition();
    // A stored number outside -2 to 0 leaves the view as it is.
    if (P.NowPlayingViewStyle >= -2 && P.NowPlayingViewStyle <= 0)
        FWindow->SetNowPlayingView(P.NowPlayingViewStyle);

    // Posted, not sent: the load goes on without waiting for the message to be handled.
    PostMessage(FWindow->MainWindowHandle(), WM_SV_STARTUPSTAGE4);

    LogStartup(QStringLiteral("Loading playlists"));
    {
        TPlaylistUTF8Scope utf8;
        // The count comes from the profile's tab list, and i runs over tabs of every type, so that
        // it matches the numbers in the file names.
        const int tabs = P.PlaylistTabs->Count();
        for (int i = 0; i < tabs; ++i) {
            // A skipped tab still uses up its number: with the types 0, 1, 0 the files "_0.m3u"
            // and "_2.m3u" are read.
            if (P.PlaylistTabs->GetItem(i)->TabType != 0)
                continue;
            LogStartup(QStringLiteral("Loading playlist %1").arg(i));
            const QString file = ProfilePlaylistFileName(AFN, i);
            // A missing file is passed over without an error. The test of AFN is needed because an
            // empty name would give "_0.m3u", which could match a file in the working directory.
            if (!AFN.isEmpty() && QFileInfo(file).isFile()) {
                TPlaylistFrameBase* frame = FWindow->PlaylistTabFrame(i);
                bool ok = false;
                // One bad playlist must not stop the others: a standard exception, a missing frame
                // and a false result all end in the log line, and the loop goes on.
                try {
                    ok = frame && frame->LoadFromPlaylist(file, lfLoadScheduled | lfLoadPlayed, false, false, false);
                } catch (const std::exception&) {
                    ok = false;
                }
                if (!ok)
                    LogEvent(QStringLiteral("Failed loading profile playlist #%1").arg(i), rtError);
            }
            // From here the steps apply to a playlist tab whether or not its file was there.
            if (!P.RememberPlaylistFilenames)
                FWindow->ClearTabFileName(i);
            FWindow->SetTabStartTimer(i, P.ContinuousStartTime);
        }
    }
    LogStartup(QStringLiteral("Done loading playlists"));

    LogStartup(QStringLiteral("Loading notepad contents"));
    FWindow->LoadNotepads();
    LogStartup(QStringLiteral("Done loading notepad contents"));

    FWindow->AfterProfileLoaded(P);
    PrepareAutoJingles(); // the rules' jingles are ready for the first matching track
    SaveLastProfileName();
    // Handlers run by the steps above may have marked the profile as changed. Stopped this late,
    // the timer cannot save what has only just been loaded.
    FSaver->stop();
    FSkipLogged = false;
    FWindow->SyncPlaylistQueueMode();
}

// The file list and the captions are filled in step, so a menu item's index finds its file in the
// click handlers. "Main.prf" is shown as "Main"; the sorting ignores case.
void TProfileController::UpdateProfileMenus()
{
    FProfileFileList.clear();
    QDir dir(GetDataFolder() + QStringLiteral("Profile"));
    QStringList captions;
    const QStringList files =
        dir.entryList({QStringLiteral("*.prf")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString& f : files) {
        FProfileFileList << dir.filePath(f);
        captions << f.left(f.size() - 4);
    }
    FWindow->SetProfileMenus(captions);
}

// Changes at 0, 500 and 1900 ms give one save at 2000 ms. Restarting the timer on each change
// would let a steady stream of them put the save off without end.
void TProfileController::MarkProfileChanged()
{
    // A running timer keeps its time: the save follows the first change of a burst.
    if (!FSaver->isActive())
        FSaver->start();
}

bool TProfileController::ProfileChangedPending() const
{
    return FSaver->isActive();
}

void TProfileController::ProfileSaverTimer()
{
    // The single-shot timer is already idle after a timeout; the stop counts when the handler is
    // called directly with a save still pending.
    FSaver->stop();
    // The close sequence saves the profile itself; a save after it would store what its
    // later steps take down (the additional window, for one).
    if (FProfile && FProfile->AutoSavePrf && !ProgramClosing())
        SaveProfileAutomatic(soDoNotChangeCurrentFile, true);
}

// Unlike the auto-save, this one does not look at AutoSavePrf, so it also saves when the user has
// automatic saving off.
void TProfileController::WatchdogTimerTimer()
{
    if (ProgramClosing())
        return; // as above: the close sequence saves every file
    // The object inside SaveProfileAutomatic ends with that call; this one lasts through the two
    // settings files below.
    const TBackgroundSaves background;
    SaveProfileAutomatic({}, true);
    // Taken now, written on the saver's thread: the disk's syncs never hold this thread.
    if (SystemIni())
        SystemIni()->SaveInBackground();
    if (PlayerIni())
        PlayerIni()->SaveInBackground();
}

// Turning it on while it already runs starts the ten minutes again.
void TProfileController::SetWatchdogTimerEnabled(bool AOn)
{
    if (AOn)
        FWatchdog->start();
    else
        FWatchdog->stop();
}

bool TProfileController::WatchdogTimerEnabled() const
{
    return FWatchdog->isActive();
}

void TProfileController::LoadProfileClick(int AIndex)
{
    if (!UAC::HasPerm(ucProfile, true))
        return;
    if (AIndex < 0 || AIndex >= FProfileFileList.size())
        return;
    // LoadProfile gets a reference into the list, so nothing it runs may rebuild FProfileFileList.
    LoadProfile(FProfileFileList[AIndex]);
    FWindow->Repaint();
}

void TProfileController::DeleteProfileClick(int AIndex)
{
    if (AIndex < 0 || AIndex >= FProfileFileList.size())
        return;
    if (MyMessageBox(MsgStr(31), QStringLiteral("Delete profile"), MB_YESNO | MB_ICONWARNING) != IDYES)
        return;
    const QString file = FProfileFileList[AIndex];
    PlaylistFileSaver().Flush(); // a timer's write of the file lands before it goes, not after
    QFile::remove(file);
    // The backup copy goes with the profile file. The playlist and schedule files of the set are
    // not touched here.
    QFile::remove(file + QStringLiteral(".bak"));
    UpdateProfileMenus();
}

void TProfileController::SaveProfileClick()
{
    if (!UAC::HasPerm(ucProfile, true))
        return;
    // The current profile's title is the suggested name, and the dialog changes it in place.
    QString name = ExtractFileTitle(GetCurrentProfileFileName());
    if (!FWindow->InputProfileName(name))
        return;
    name = CleanProfileName(name);
    // A name made only of characters that CleanProfileName removes ends up here; without the test
    // the file would be called just ".prf".
    if (name.isEmpty()) {
        MyMessageBox(QStringLiteral("Profile name contains incorrect characters or empty."), QStringLiteral("Error"),
                     MB_OK | MB_ICONERROR);
        return;
    }
    const QString file = GetDataFolder() + QStringLiteral("Profile/") + name + QStringLiteral(".prf");
    SetCurrentProfileFileName(file);
    // The menus are rebuilt because the name may be new, and the files are written directly
    // instead of being queued.
    SaveProfile(file, {}, false);
}

bool TProfileController::BackupDatabase(const QString& AFile, const std::function<bool(const QString&)>& AProc)
{
    // The old backup stays until the new one is complete.
    const QString temp = AFile + QStringLiteral(".part");
    // A part file left over from an interrupted backup must not mix with the new one.
    QFile::remove(temp);
    // A missing AProc counts as a failed backup and leaves AFile as it was.
    bool ok = AProc && AProc(temp);
    // The part file lies beside AFile, so a rename is enough. On POSIX systems std::rename
    // replaces an existing file in one step, where QFile::rename would refuse.
    if (ok)
        ok = std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(AFile).constData()) == 0;
    if (!ok)
        QFile::remove(temp);
    if (ok)
        MyMessageBox(QStringLiteral("Backup created successfully."), QStringLiteral("Database backup"),
                     MB_OK | MB_ICONINFORMATION);
    else
        MyMessageBox(QStringLiteral("Unable to create backup."), QStringLiteral("Database backup"),
                     MB_OK | MB_ICONERROR);
    return ok;
}

// False means either that the user declined or that the restore failed; only the failure shows a
// message.
bool TProfileController::RestoreDatabase(const QString& AFile, const std::function<bool(const QString&)>& AProc)
{
    if (MyMessageBox(QStringLiteral("Are you sure you want to load this backup file? This will overwrite the current "
                                    "database contents."),
                     QStringLiteral("Database"), MB_YESNO | MB_ICONWARNING) != IDYES)
        return false;
    const bool ok = AProc && AProc(AFile);
    if (ok)
        MyMessageBox(QStringLiteral("Database successfull restored."), QStringLiteral("Database"),
                     MB_OK | MB_ICONINFORMATION);
    else
        MyMessageBox(QStringLiteral("An error occurred. Backup can not be restored."), QStringLiteral("Database"),
                     MB_OK | MB_ICONERROR);
    return ok;
}

void TProfileController::BackupSettings(const QString& AZipFile)
{
    PlaylistFileSaver().Flush(); // the backup holds the playlists as they are now
    FWindow->SetWindowEnabled(false);
    if (TUpdateServices* services = UpdateServices())
        services->CreateSettingsBackup(AZipFile, false);
    // Runs with or without an update service, so the window does not stay disabled.
    FWindow->SetWindowEnabled(true);
    // Only the folder is kept, so "/backup/set.zip" gives "/backup". With no profile loaded there
    // is nowhere to keep it.
    if (FProfile)
        FProfile->SettingsBackupPath = QFileInfo(AZipFile).absolutePath();
}

void TProfileController::RestoreSettings(const QString& AFile)
{
    PlaylistFileSaver().Flush(); // no pending write lands over a restored playlist
    if (TUpdateServices* services = UpdateServices())
        services->RestoreSettingsBackup(AFile);
    if (FProfile)
        FProfile->SettingsBackupPath = QFileInfo(AFile).absolutePath();
}
