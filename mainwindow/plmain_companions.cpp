// The companion programs beside the main window: their launchers and tool buttons, the
// tracks they hand over (WM_SV_INSERTTRACKS), the reload after Cuebench's edits, and the
// ten jingle slots' buttons and menu items (CheckJingles).
#include "mainwindow/plmain_toolbar.h"
#include "mainwindow/plmain_companions.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_timers.h"
#include "mainwindow/plmain_appearance.h"
#include "mainwindow/plmain_viewmenus.h"
#include "mainwindow/plmain_menus.h"

#include "audio/audio_playback.h"
#include "audio/funcs_bass.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_report.h"
#include "foundation/sv_utils.h"
#include "foundation/uac.h"
#include "library/tagedit.h"
#include "playout/audio_playback_controller.h"
#include "playout/audio_playback_playlist.h"
#include "playout/sv_mainplayer.h"
#include "playout/sv_mainplayer_frames.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

#include <thread>

// --- Jingle durations ---------------------------------------------------------------------

TJingleDurations::TJingleDurations()
{
    // One thread, so durations are measured one file at a time, however many slots ask at once.
    FPool.setMaxThreadCount(1);
}

TJingleDurations::~TJingleDurations()
{
    // The order matters: first the token is revoked so that queued results no longer reach this
    // object, then jobs not yet started are dropped, then the running one is waited for, as it
    // holds this pointer.
    FGuard.Revoke();
    FPool.clear();
    FPool.waitForDone();
}

QString TJingleDurations::Key(const QString& AFile)
{
    const QFileInfo fi(AFile);
    // Time and size are part of the key, so a file replaced under the same name is measured again.
    // For example, a.mp3 with time 5000 and 1200 bytes gives "a.mp3|5000|1200".
    return AFile + u'|' + QString::number(fi.lastModified().toMSecsSinceEpoch()) + u'|' + QString::number(fi.size());
}

// Returns the cached length in milliseconds, or -1 when it is not known yet; in that case ADone is
// called on the main thread once it is. A cached answer does not call ADone.
int64_t TJingleDurations::Get(const QString& AFile, const std::function<void()>& ADone)
{
    const QString key = Key(AFile);
    if (auto it = FCache.constFind(key); it != FCache.constEnd())
        return it.value();
    auto waiting = FPending.find(key);
    if (waiting != FPending.end()) {
        // The file is already being measured: the callback joins the waiting list and no second
        // job is started.
        waiting->append(ADone);
        return -1;
    }
    FPending.insert(key, {ADone});
    const TLifetimeToken token(FGuard);
    FPool.start([this, token, key, AFile] {
        const int64_t ms = GetTrackDuration(AFile);
        QueueToMainThread(token, [this, key, ms] {
            // Stored before the callbacks run, because ApplyJingleHint calls Get again and must
            // find the value instead of starting another measurement. take() removes the list
            // first, so a callback may add new entries to FPending.
            FCache.insert(key, ms);
            for (const std::function<void()>& done : FPending.take(key))
                done();
        });
    });
    return -1;
}

// --- Launchers ----------------------------------------------------------------------------

namespace {

// Indexed by TCompanion, like the permissions in LaunchCompanion; the tool bar makes its buttons
// in this order too.
const char* const kCompanionNames[4] = {"Brellwick", "Glimmerd", "Tarnquill", "Osmerand"};

} // namespace

TMainToolBar::TMainToolBar(TForm1& AForm) : F(AForm) {}

TMainToolBar::~TMainToolBar() = default;

QStringList TMainToolBar::CompanionArguments(TCompanion AProgram, const QString& AProgramFolder, HWND AHandle,
                                       const QString& AProfile)
{
    // Joined without a separator, so the folder must already end with one.
    const QString program = AProgramFolder + QString::fromLatin1(kCompanionNames[AProgram]);
    const QString handle = QString::number(qulonglong(AHandle));
    // The first entry is the program's path, which LaunchCompanion checks before starting it. Each
    // program has its own switch for the window handle, passed as a decimal number: handle 4660
    // gives Brellwick "-plwnd=4660".
    switch (AProgram) {
    case cpBrellwick:
        return {program, QStringLiteral("-plwnd=") + handle};
    case cpGlimmerd:
        return {program, QStringLiteral("-playerwnd=") + handle, QStringLiteral("-profile=") + AProfile};
    case cpTarnquill:
        return {program, QStringLiteral("-profile=") + AProfile, QStringLiteral("--handle=") + handle};
    case cpOsmerand:
        return {program, QStringLiteral("-player=") + handle};
    }
    return {};
}

void TMainToolBar::LaunchCompanion(TCompanion AProgram)
{
    // -1 means that the program needs no permission.
    static const int perms[4] = {ucPlGen, ucLibrary, -1, ucAds};
    if (perms[AProgram] >= 0 && !UAC::HasPerm(TUACPerm(perms[AProgram]), true))
        return;
    // Built here on the main thread, so the detached thread works only on its own copies.
    const QStringList args =
        CompanionArguments(AProgram, GetProgramFolder(), F.GlobalMessageWindow(), GetCurrentProfileFileName());
    const QString name = QString::fromLatin1(kCompanionNames[AProgram]);
    // The playlist generator and the music library hand their tracks over in Temp.
    QDir().mkpath(GetDataFolder() + QStringLiteral("Temp"));
    // The process is made off the main thread (not joined: it holds only values); a failure
    // comes back as a box and a log line.
    std::thread([args, name] {
        auto report = [name](const QString& AText) {
            // The report is made on the worker thread, but the log line and the box have to run on
            // the main thread.
            QueueToMainThread([name, AText] {
                LogEvent(AText, rtError);
                MyMessageBox(AText, name, MB_OK | MB_ICONERROR);
            });
        };
        const QFileInfo fi(args.first());
        // Tested first so that a missing program gets a clear message instead of a system error
        // text.
        if (!fi.isFile() || !fi.isExecutable()) {
            report(QStringLiteral("%1 is not installed (%2).").arg(name, args.first()));
            return;
        }
        TProcessHandle pid = 0;
        // 0 means started. The handle is closed at once because nothing here waits for the
        // companion to end.
        if (const int err = SpawnProcess(args, pid); err != 0)
            report(SystemErrorText(err));
        else
            CloseProcessHandle(pid);
    }).detach();
}

// --- Tracks handed over ----------------------------------------------------------------------

void TMainToolBar::WMInsertTracks(WPARAM wParam, LPARAM lParam)
{
    if (!UAC::HasPerm(ucEditPlaylist, true) || !F.FCore->PlayerControl() || F.FCore->PlayerControl()->PlaylistIdx() == -1)
        return;
    TPlaylistFrameBase* frame = F.FCore->PlayerControl()->PlaylistFr();
    if (!frame)
        return;
    // 0 names the file PGTemp.m3u8 and 1 MLTemp.m3u8; another number is refused before the
    // playlist is touched.
    if (wParam != 0 && wParam != 1) {
        LogEvent(QStringLiteral("Tracks handed over with an unknown file number %1: ignored").arg(qulonglong(wParam)),
                 rtError);
        return;
    }
    const QString file = GetDataFolder() + QStringLiteral("Temp/") +
                         (wParam == 0 ? QStringLiteral("PGTemp.m3u8") : QStringLiteral("MLTemp.m3u8"));
    TPlaylist* pl = frame->Playlist();
    TPlaylistAddParams params;
    params.UserDir = GetDataFolder();
    // lParam chooses the place: 2 after the current track, 3 after the first selected one, 4
    // replaces the whole list. Other values, and 2 or 3 without such a track, leave Position at
    // its default.
    switch (lParam) {
    case 2:
        if (TPlaylistItem* cur = pl->CurrentTrack())
            params.Position = pl->IndexOf(cur) + 1;
        break;
    case 3: {
        int32_t first = -1;
        frame->ForEachSelected([&](int32_t ANode) {
            if (const TPlaylistItem* item = frame->NodeItem(ANode)) {
                const int32_t i = pl->IndexOf(item);
                // Keeps the lowest playlist index, whatever order the nodes are visited in: 7, 3,
                // 5 gives first = 3, and the tracks go in at position 4.
                if (i >= 0 && (first < 0 || i < first))
                    first = i;
            }
            return true;
        });
        if (first >= 0)
            params.Position = first + 1;
        break;
    }
    case 4: {
        // The list is emptied only for a hand-over that can be read (an empty one too).
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) {
            LogEvent(QStringLiteral("Hand-over file missing or unreadable, playlist kept: ") + file, rtError, file);
            return;
        }
        pl->ClearPlaylist();
        break;
    }
    default:
        break;
    }
    const int32_t n = pl->InsertTracks(file, params);
    if (lParam == 3 && params.Position >= 0) {
        // Selects the last inserted track, so the next hand-over of this kind lands behind this
        // group. Four tracks put in at position 4 take 4 to 7, and 4 + 4 - 1 = 7 is selected.
        const int32_t last = params.Position + n - 1;
        if (n > 0 && last < pl->Count()) {
            const int32_t node = frame->FindNodeByIndex(last);
            if (node >= 0) {
                frame->ClearSelection();
                frame->SelectNode(node);
                frame->FocusNode(node);
            }
        }
    }
}

void TMainToolBar::UpdateTrackFromCuebench()
{
    // Without a handler the list is empty: no track is marked, but the playlists and the tag panel
    // are still refreshed below.
    const QStringList files = OnTakeCuebenchEditedFiles ? OnTakeCuebenchEditedFiles() : QStringList();
    TPlayback* ctrl = F.FCore->MainPlayback();
    for (TPlaylistFrameBase* frame : TPlaylistFrameBase::Frames()) {
        TPlaylist* pl = frame->Playlist();
        if (!pl)
            continue;
        for (int32_t i = 0; i < pl->Count(); ++i) {
            TPlaylistItem* item = pl->GetPlaylistItem(i);
            for (const QString& f : files) {
                if (item->GetFilename().compare(f, Qt::CaseInsensitive) != 0)
                    continue;
                // Cleared so that the LoadTrackInfo pass at the end takes this track as not
                // loaded.
                item->InfoLoaded = false;
                // The main playback's current track cannot wait for that pass: its tags are read
                // here, and the level, mix points and bar marks are brought up to date while it is
                // loaded. If the read does not report trAdd, the old values stay.
                if (ctrl && ctrl->MainStream() && ctrl->CurrentPlaylist() == pl && pl->CurrentTrack() == item) {
                    TPlaylistEntry rec;
                    if (ReadTrackInfo(item->GetFilename(), rec, 1).testFlag(trAdd)) {
                        ctrl->MainStream()->Preamp()->SetValue(TPreampValues::TagLevel, rec.Level);
                        item->T = rec;
                        ctrl->UpdateCurrentTrackMixFade();
                        F.UpdateNowPlayingBarMarks();
                    }
                }
            }
        }
    }
    // A second loop, so that each list is loaded once, after all its edited tracks have been
    // marked.
    for (TPlaylistFrameBase* frame : TPlaylistFrameBase::Frames())
        if (TPlaylist* pl = frame->Playlist())
            pl->LoadTrackInfo();
    if (F.pnFileInfo) {
        // The refresh is done directly below, so one still waiting on the timer is dropped.
        F.FTimers->tmrUpdateTagInfo->stop();
        F.RefreshTagInfo();
    }
}

// --- Jingle slots ---------------------------------------------------------------------------------

QString TMainToolBar::JingleDurationText(int64_t AMs)
{
    // Zero and negative lengths show dashes instead of a time.
    if (AMs <= 0)
        return QStringLiteral("\u2013\u2013:\u2013\u2013");
    // Part seconds are cut off, not rounded: 59999 ms gives "00:59". From an hour on the hours are
    // added: 3725000 ms is 3725 s and gives "1:02:05".
    const int64_t d = AMs / 1000;
    if (d >= 3600)
        return QString::asprintf("%d:%.2d:%.2d", int(d / 3600), int(d / 60 % 60), int(d % 60));
    return QString::asprintf("%.2d:%.2d", int(d / 60), int(d % 60));
}

bool TMainToolBar::JingleButtonShown(int ASlot) const
{
    return ASlot >= 0 && ASlot < 10 && FJingleActs[ASlot] && FJingleActs[ASlot]->isVisible();
}

int TMainToolBar::PendingJingleProbes() const
{
    // Before the tool bar is built there is no duration object, and the count is 0.
    return FJingleDurations ? FJingleDurations->Pending() : 0;
}

void TMainToolBar::ApplyJingleHint(int ASlot)
{
    const TProfileStd* prof = MainProfile();
    // A slot beyond the profile's list counts as empty, which clears its hints.
    const QString file = prof && ASlot < prof->GetJingles()->Count() ? prof->GetJingles()->GetItem(ASlot)->Value : QString();
    QString hint;
    if (!file.isEmpty()) {
        QString text = ExtractFileTitle(file);
        // While the length is being measured this is -1 and the hint shows the title alone; the
        // callback runs this method again to add the time. A missing file gives 0 and so the
        // dashes.
        const int64_t ms =
            QFileInfo::exists(file) ? FJingleDurations->Get(file, [this, ASlot] { ApplyJingleHint(ASlot); }) : 0;
        if (ms >= 0)
            text += QStringLiteral(" (") + JingleDurationText(ms) + u')';
        // Works on a copy, because replace() changes the string in place and the format must keep
        // its %s for the next slot.
        hint = QString(FJingleHintFormat).replace(QStringLiteral("%s"), text);
    }
    tbj[ASlot]->setToolTip(hint);
    F.FMenus->jin[ASlot]->setToolTip(hint);
    F.FMenus->jin[ASlot]->setStatusTip(hint);
}

void TMainToolBar::CheckJingles()
{
    // Called before the tool bar exists, it has nothing to update.
    if (!tbj[0])
        return;
    const TProfileStd* prof = MainProfile();
    bool any = false;
    for (int j = 0; j < 10; ++j) {
        const QString file = prof && j < prof->GetJingles()->Count() ? prof->GetJingles()->GetItem(j)->Value : QString();
        const bool ok = !file.isEmpty() && QFileInfo::exists(file);
        tbj[j]->setEnabled(ok);
        // A widget in a tool bar is shown and hidden through its action, not directly.
        FJingleActs[j]->setVisible(ok);
        any |= ok;
        ApplyJingleHint(j);
        // The slots are numbered 1 to 9 and then 0: the last one, j = 9, gives (9 + 1) % 10 = 0.
        F.FMenus->jin[j]->setText(QStringLiteral("%1 %2").arg((j + 1) % 10).arg(file));
        F.FMenus->jin[j]->setEnabled(ok);
    }
    // The separator shows only when at least one jingle button does.
    FJingleSep->setVisible(any);
    F.FAppearance->ApplyToolbarButtonWidth();
}

// --- The tool bar --------------------------------------------------------------------------------

void TMainToolBar::BuildCompanionToolBar()
{
    ToolBar1 = new QToolBar(QStringLiteral("Tool bar"), &F);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    F.addToolBar(Qt::TopToolBarArea, ToolBar1);
    auto button = [this](const QString& AName, const QString& AText, const QString& AHint) {
        auto* b = new QToolButton(ToolBar1);
        b->setObjectName(AName);
        b->setText(AText);
        b->setToolTip(AHint);
        b->setAutoRaise(true);
        return b;
    };
    tbInfo = button(QStringLiteral("tbInfo"), QStringLiteral("Info"), QStringLiteral("Track Information (Ctrl+I)"));
    QObject::connect(tbInfo, &QToolButton::clicked, &F, [this] { F.ViewMenus().ToggleTrackInformation(); });
    ToolBar1->addWidget(tbInfo);
    ToolBar1->addSeparator();
    for (int p = 0; p < 4; ++p) {
        const QString name = QString::fromLatin1(kCompanionNames[p]);
        tbCompanion[p] = button(QStringLiteral("tb") + name, name, name);
        // F is the context object, so the connection ends with the form; p is captured by value
        // because the loop variable is gone by the time of the click.
        QObject::connect(tbCompanion[p], &QToolButton::clicked, &F, [this, p] { LaunchCompanion(TCompanion(p)); });
        ToolBar1->addWidget(tbCompanion[p]);
    }
    FJingleSep = ToolBar1->addSeparator();
    FJinglePrefix = QStringLiteral("Jingle");
    FJingleHintFormat = FJinglePrefix + QStringLiteral(": %s");
    for (int j = 0; j < 10; ++j) {
        tbj[j] = button(QStringLiteral("tbj%1").arg(j + 1), QString::number((j + 1) % 10), FJinglePrefix);
        QObject::connect(tbj[j], &QToolButton::clicked, &F, [this, j] { F.PlayJingle(j); });
        // The returned action is kept because CheckJingles and JingleButtonShown work through it.
        // The buttons stay hidden until CheckJingles finds their files.
        FJingleActs[j] = ToolBar1->addWidget(tbj[j]);
        FJingleActs[j]->setVisible(false);
    }
    FJingleSep->setVisible(false);
    // CheckJingles tests only tbj[0] and then uses this object, so it must not run before this
    // line.
    FJingleDurations = std::make_unique<TJingleDurations>();
}
