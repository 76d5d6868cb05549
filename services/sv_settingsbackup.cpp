// The settings backup and restore: workers, progress window, boxes and the restart.
#include "services/sv_settingsbackup.h"

#include "broadcast/sv_stats.h"
#include "foundation/sv_paths.h"
#include "foundation/com_settings.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_report.h"
#include "foundation/sv_services.h"
#include "platform/sys/sys_process.h"
#include "platform/wnd/wnd.h"
#include "services/sv_backuparchive.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <atomic>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

// Writes the settings into an archive and puts them back from one, with one such job at a time,
// guarded by GRunning. The archive work runs on a worker thread that posts its progress to a small
// window; results, message boxes and the exchange of the files belong to the main thread. A
// restore unpacks into a staging folder first, swaps the files in only after the user has closed
// the box, and then ends the process through the watchdog, so that the old state held in memory is
// not saved over them.
std::atomic<bool> GRunning{false};
TRestartHooks GRestartHooks;
// Null outside tests; RestoreSettingsBackup then uses the default limits.
std::unique_ptr<TRestoreLimits> GTestLimits;

const QString KCaption = QStringLiteral("Settings backup/restore");

void StopStats()
{
    if (Tdm_stats* s = dm_stats())
        s->Stop();
}

void StartStats()
{
    if (Tdm_stats* s = dm_stats())
        s->Start();
}

void BackupLog(const QString& AText, TReportType AType)
{
    // Without a program log the text goes to Qt's message output, so it is not lost.
    if (MainLog())
        LogEvent(AText, AType);
    else
        qInfo("%s", qPrintable(AText));
}

// Runs AWork on a worker thread and, on the main thread, ADone with its result. AWait:
// the caller's own event loop runs until ADone has run (the main thread keeps serving
// timers, pings and the scheduler meanwhile).
template <class R>
void RunOnWorker(const char* AName, std::function<R()> AWork, std::function<void(R)> ADone, bool AWait)
{
    // Both are shared because the queued call can outlive this function when AWait is false. The
    // loop pointer stays null while nobody waits, and the queued call then has nothing to quit.
    auto loop = std::make_shared<QEventLoop*>(nullptr);
    auto finished = std::make_shared<bool>(false);
    // Not joined: the work holds only values, and its end reaches the main thread queued.
    std::thread([AName, AWork = std::move(AWork), ADone, loop, finished]() mutable {
        pthread_setname_np(pthread_self(), AName);
        R result = AWork();
        QueueToMainThread([ADone, result, loop, finished] {
            // The result is handed over before the flag is set and the loop ended, so a waiting
            // caller finds it in place.
            ADone(result);
            *finished = true;
            if (*loop)
                (*loop)->quit();
        });
    }).detach();
    // With AWait, ADone has run by the time the function returns, so it may refer to the caller's
    // local variables. Without AWait it must not.
    if (AWait && !*finished) {
        QEventLoop l;
        *loop = &l;
        l.exec();
        *loop = nullptr;
    }
}

bool CanReplace(const QString& AFile)
{
    // exists() follows links, so a dangling link needs the second test to count as something
    // present.
    const QFileInfo fi(AFile);
    if (!fi.exists() && !fi.isSymLink())
        return true;
    // Replacing a file needs write access to its folder, not to the file, so the folder is what
    // gets checked.
    return !fi.isDir() && ::access(QFile::encodeName(fi.absolutePath()).constData(), W_OK) == 0;
}

} // namespace

// --- Progress window -------------------------------------------------------------------

TBackupProgressFrm::TBackupProgressFrm(bool ANormalProgress, QWidget* AParent)
    : QDialog(AParent), FNormalProgress(ANormalProgress)
{
    setObjectName(QStringLiteral("TBackupProgressFrm"));
    setWindowTitle(QStringLiteral("Settings backup and restore"));
    // There is no close button, and closeEvent and reject refuse as well: only message 0 takes the
    // window away.
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    lblWait = new QLabel(QStringLiteral("Please wait..."), this);
    lblWait->setObjectName(QStringLiteral("lblWait"));
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    // A range of 0 to 0 makes Qt show a bar that runs without a percentage.
    ProgressBar->setRange(0, ANormalProgress ? 100 : 0);
    ProgressBar->setTextVisible(false);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->hide();
    layout->addWidget(lblWait);
    layout->addWidget(ProgressBar);
    layout->addWidget(btnCancel, 0, Qt::AlignRight);
    setMinimumWidth(ScaleForPPI(360));
    // Gives the dialog a message handle, so that a worker can post progress without touching a
    // widget from its own thread. Other messages are marked as not handled.
    FWnd = std::make_unique<TMessageWindow>([this](UINT Msg, WPARAM wParam, LPARAM lParam, bool& handled) -> LRESULT {
        if (Msg == WM_SV_BACKUPPROGRESS)
            OnAPP(wParam, lParam);
        else
            handled = false;
        return 0;
    });
    if (TMainWindowServices* m = MainWindowServices())
        m->InitForm(this);
}

TBackupProgressFrm::~TBackupProgressFrm() = default;

HWND TBackupProgressFrm::Handle() const
{
    return FWnd->Handle();
}

void TBackupProgressFrm::OnAPP(WPARAM wParam, LPARAM lParam)
{
    switch (wParam) {
    case 2:
        // Limited to 0 to 100: a value of 130 shows as 100.
        ProgressBar->setValue(int(qBound<LPARAM>(LPARAM(0), lParam, LPARAM(100))));
        break;
    case 1:
        FNormalProgress = true;
        ProgressBar->setRange(0, 100);
        ProgressBar->setValue(100);
        break;
    case 0:
        // Has to be set before close(), because closeEvent refuses until it is.
        FMayClose = true;
        close();
        // Closing only hides the window here, since ShowBackupProgress turns WA_DeleteOnClose off.
        // The object is therefore freed by this call, once control is back in the event loop.
        deleteLater();
        break;
    default:
        break;
    }
}

void TBackupProgressFrm::closeEvent(QCloseEvent* AEvent)
{
    if (FMayClose)
        AEvent->accept();
    else
        AEvent->ignore();
}

// Escape reaches a dialog through reject(), so it needs the same guard as closeEvent.
void TBackupProgressFrm::reject()
{
    if (FMayClose)
        QDialog::reject();
}

HWND ShowBackupProgress(bool ANormalProgress)
{
    auto* frm = new TBackupProgressFrm(ANormalProgress);
    frm->setAttribute(Qt::WA_DeleteOnClose, false);
    frm->show();
    return frm->Handle();
}

// --- Backup ----------------------------------------------------------------------------

void ReportBackupError(const QString& AText, bool ASilent)
{
    QString text = QStringLiteral("Backup error: ") + AText;
    if (ASilent) {
        // The pair goes first, so that CR LF becomes one space and not two. The log gets the
        // report as a single line.
        text.replace(QLatin1String("\r\n"), QLatin1String(" "));
        text.replace(QLatin1Char('\r'), QLatin1Char(' '));
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        try {
            ReportError(text);
        } catch (...) {
            qWarning("%s", qPrintable(text)); // no program log yet
        }
    } else {
        MyMessageBox(text, QStringLiteral("Backup"), MB_OK | MB_ICONERROR);
    }
}

bool SettingsBackupRunning()
{
    return GRunning.load();
}

// With ASilent the call returns at once, and true only means that the work has started; its
// outcome goes to the log. Otherwise it waits and returns whether the archive was written.
bool SettingsBackupCreate(const QString& AFile, bool ASilent)
{
    // exchange tests and claims in one step, so two callers cannot both find the flag free.
    if (GRunning.exchange(true)) {
        ReportBackupError(QStringLiteral("a backup or restore is already running"), ASilent);
        return false;
    }
    if (!CanReplace(AFile)) {
        // Released before the report, so a message box left open does not block the next backup.
        GRunning = false;
        ReportBackupError(QStringLiteral("unable to delete file"), ASilent);
        return false;
    }
    const HWND progress = ASilent ? HWND(0) : ShowBackupProgress(true);
    // The statistics stand still while their files are read; the done step starts them again,
    // whether the backup succeeded or not.
    StopStats();
    const QString data = GetDataFolder();
    // Made absolute before the worker starts, so a later change of the current folder has no
    // effect.
    const QString file = QFileInfo(AFile).absoluteFilePath();
    auto written = std::make_shared<bool>(false);
    RunOnWorker<TBackupWriteResult>(
        "SettingsBackup",
        [data, file, progress] {
            int last = -1;
            return WriteBackupArchive(data, file, [progress, &last](int AIndex, int ACount) {
                // Posted only when the whole percentage changes. Of 1000 files, indexes 0 to 4 all
                // round to 0 and cause one message; index 5 gives 1. Starting from -1 lets the
                // first 0 through.
                const int percent = ACount > 0 ? qRound(AIndex * 100.0 / ACount) : 0;
                if (progress && percent != last)
                    PostMessage(progress, WM_SV_BACKUPPROGRESS, 2, LPARAM(last = percent));
            });
        },
        [ASilent, progress, file, written](TBackupWriteResult r) {
            StartStats();
            // Free again before the boxes below appear.
            GRunning = false;
            *written = r.Written;
            if (progress)
                SendMessage(progress, WM_SV_BACKUPPROGRESS, 1, 0);
            // A fatal error hides the records of single files. Records alone are still reported as
            // an error, although the archive may have been written.
            if (!r.FatalError.isEmpty())
                ReportBackupError(r.FatalError, ASilent);
            else if (!r.Records.isEmpty())
                ReportBackupError(r.Records, ASilent);
            else if (!ASilent)
                MyMessageBox(QStringLiteral("Backup successfully created!"), KCaption, MB_OK | MB_ICONINFORMATION);
            // Files that failed are taken off: 120 files with 2 failures are logged as 118.
            if (ASilent && r.Written)
                BackupLog(QStringLiteral("Settings backup created: %1 (%2 files)").arg(file).arg(r.Files - r.Failed),
                          rtSystem);
            // Sent after the box is closed, so the full bar stays visible behind it.
            if (progress)
                SendMessage(progress, WM_SV_BACKUPPROGRESS, 0, 0);
        },
        !ASilent);
    return ASilent ? true : *written;
}

// --- Restore ---------------------------------------------------------------------------

QString RestoreStagingFolder()
{
    return GetDataFolder() + QStringLiteral("Temp/~restore");
}

void SetRestartHooks(const TRestartHooks& AHooks)
{
    GRestartHooks = AHooks;
}

void SetRestoreLimitsForTests(const TRestoreLimits* ALimits)
{
    GTestLimits = ALimits ? std::make_unique<TRestoreLimits>(*ALimits) : nullptr;
}

namespace {

// The staging folder and the replaced files go in a process of their own, which
// outlives this one.
void DeleteTreesInBackground(const QStringList& AFolders)
{
    TProcessHandle pid = 0;
    if (SpawnInSession(QStringList{QStringLiteral("/bin/rm"), QStringLiteral("-rf"), QStringLiteral("--")} + AFolders,
                       QString(), true, pid) == 0) {
        CloseProcessHandle(pid);
        return;
    }
    for (const QString& f : AFolders)
        QDir(f).removeRecursively();
}

// While it lives, the application delivers timers, queued calls and private messages
// only to message boxes: the running program's saves cannot write over restored files.
class TOnlyTheBox : public QObject
{
public:
    TOnlyTheBox() { qApp->installEventFilter(this); }
    ~TOnlyTheBox() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* AReceiver, QEvent* AEvent) override
    {
        const QEvent::Type t = AEvent->type();
        // Ordinary events such as painting, keys and the mouse pass. Timer and MetaCall are
        // singled out because their numbers lie below QEvent::User.
        if (t != QEvent::Timer && t != QEvent::MetaCall && t < QEvent::User)
            return false;
        const auto* w = qobject_cast<const QWidget*>(AReceiver);
        // Returning true drops the event. window() leads from a button or label to its box, so the
        // parts of the box keep working; a receiver that is not a widget gets nothing.
        return !(w && qobject_cast<const QMessageBox*>(w->window()));
    }
};

// Asked before the files are swapped: if the restart cannot work, the restore stops while the old
// settings are still in place.
bool GuardUsable(QString& AError)
{
    const QFileInfo fi(GetGuardProgramFileName());
    if (fi.isFile() && fi.isExecutable())
        return true;
    AError = QStringLiteral("the watchdog program \"%1\" is missing or cannot be run").arg(fi.filePath());
    return false;
}

void FlushLog()
{
    if (TMainLog* log = MainLog())
        log->WaitReportWritten(2000);
    // _exit does not flush the C streams, so their buffers would be lost without this.
    std::fflush(stdout);
    std::fflush(stderr);
}

void EndProcess(int ACode)
{
    // A hook returns, unlike _exit, so the code after a call of EndProcess has to leave things in
    // order.
    if (GRestartHooks.Exit) {
        GRestartHooks.Exit(ACode);
        return;
    }
    FlushLog();
    ::_exit(ACode);
}

} // namespace

// Comes back only when the start failed, with the reason in AError, or when a test hook stands in
// for the end of the process. AError is left untouched on success.
void RestartThroughWatchdog(QString& AError)
{
    if (TMainWindowServices* m = MainWindowServices())
        m->TerminateWatchdog();
    QStringList args = GuardRestartArguments();
    if (!GRestartHooks.ProgramPath.isEmpty())
        args[3] = GRestartHooks.ProgramPath;
    int err = 0;
    if (GRestartHooks.Spawn) {
        err = GRestartHooks.Spawn(args);
    } else {
        TProcessHandle pid = 0;
        err = SpawnInSession(args, GetProgramFolder(), true, pid);
        if (err == 0)
            CloseProcessHandle(pid);
    }
    if (err != 0) {
        AError = SystemErrorText(err);
        return;
    }
    EndProcess(0);
}

// Has two halves. Up to the success box the running settings are untouched, and a failure cleans
// up and returns. After the swap there is no way back, and outside tests each path ends the
// process.
void RestoreSettingsBackup(const QString& AFile)
{
    const QString unable = QStringLiteral("Unable to restore from backup. Error: %1");
    if (GRunning.exchange(true)) {
        ReportBackupError(QStringLiteral("a backup or restore is already running"), false);
        return;
    }
    const QString file = QFileInfo(AFile).absoluteFilePath();
    const QString staging = RestoreStagingFolder();
    const QString trash = staging + QStringLiteral("-old");
    // What an interrupted restore left goes first.
    QDir(staging).removeRecursively();
    QDir(trash).removeRecursively();
    if (!QDir().mkpath(staging)) {
        GRunning = false;
        MyMessageBox(unable.arg(QStringLiteral("cannot create \"%1\"").arg(staging)), KCaption, MB_OK | MB_ICONERROR);
        return;
    }
    const HWND progress = ShowBackupProgress(true);
    const TRestoreLimits limits = GTestLimits ? *GTestLimits : TRestoreLimits();
    TRestoreExtractResult result;
    // ZIP and 7z (the extension picks the format; libarchive reads both alike).
    RunOnWorker<TRestoreExtractResult>(
        "SettingsRestore",
        [file, staging, trash, progress, limits, data = GetDataFolder()] {
            const bool is7z = QFileInfo(file).suffix().compare(QLatin1String("7z"), Qt::CaseInsensitive) == 0;
            TRestoreExtractResult r = ExtractBackupArchive(file, staging, is7z, limits, [progress](int APercent) {
                PostMessage(progress, WM_SV_BACKUPPROGRESS, 2, LPARAM(APercent));
            });
            // Also done on the worker, before the user is asked, which leaves only SwapStagedFiles
            // for the main thread.
            PrepareStagedSwap(staging, r, data, trash);
            return r;
        },
        [&result](TRestoreExtractResult r) { result = std::move(r); }, true);
    SendMessage(progress, WM_SV_BACKUPPROGRESS, 1, 0);

    QString guardError;
    // An archive that opens but yields no files counts as a failure, even without a fatal error.
    const bool nothing = !result.FatalError.isEmpty() || result.Files.isEmpty();
    if (nothing || !GuardUsable(guardError)) {
        // The first reason found wins: the fatal error, then the records of single files, then the
        // watchdog. The watchdog is not checked when there is nothing to restore.
        QString why = result.FatalError;
        if (why.isEmpty() && nothing)
            why = result.Records.isEmpty() ? QStringLiteral("the archive holds no files") : result.Records.trimmed();
        if (why.isEmpty())
            why = guardError;
        // simplified() folds line breaks into spaces for the log; the box keeps them.
        BackupLog(unable.arg(why).simplified(), rtError);
        MyMessageBox(unable.arg(why), KCaption, MB_OK | MB_ICONERROR);
        QDir(staging).removeRecursively();
        QDir(trash).removeRecursively(); // links only: the files themselves stay
        SendMessage(progress, WM_SV_BACKUPPROGRESS, 0, 0);
        GRunning = false;
        return;
    }
    // A partial restore goes on as well; the box lists the files that are left out.
    if (!result.Records.isEmpty())
        MyMessageBox(QStringLiteral("Some files can not be restored: ") + result.Records +
                         QStringLiteral("\r\n\r\nClick OK to restart Selvantro."),
                     QStringLiteral("Backup"), MB_OK | MB_ICONERROR);
    else
        MyMessageBox(QStringLiteral("Settings backup restored successfully! Click OK to restart Selvantro."), KCaption,
                     MB_OK | MB_ICONINFORMATION);

    // From here on no event is processed: nothing of the running program may write
    // its old state over the restored files before the process ends.
    StopStats();
    // Lines that come back from the swap are logged as errors but do not stop the restart, since
    // other files may already be in place.
    for (const QString& line : SwapStagedFiles(staging, result, GetDataFolder()))
        BackupLog(line, rtError);
    // Only after the swap, which takes its files from the staging folder.
    DeleteTreesInBackground({staging, trash});
    BackupLog(QStringLiteral("Settings restored from %1; restarting").arg(file), rtSystem);
    // Written out now, because a successful restart ends the process without coming back here.
    FlushLog();
    QString error;
    RestartThroughWatchdog(error);
    if (GRestartHooks.Exit && error.isEmpty()) { // tests: the process "ended"
        SendMessage(progress, WM_SV_BACKUPPROGRESS, 0, 0);
        GRunning = false;
        return;
    }
    {
        // The box runs the event loop: nothing but the box itself may run meanwhile.
        TOnlyTheBox quiet;
        MyMessageBox(QStringLiteral("The settings were restored, but Selvantro cannot restart itself (%1). "
                                    "Please start Selvantro again by hand.")
                         .arg(error),
                     KCaption, MB_OK | MB_ICONERROR);
    }
    // The close sequence would save the old state over the restored files.
    EndProcess(1);
    // Reached only with an Exit hook, which leaves the process running; the window and the flag
    // are then released as usual.
    SendMessage(progress, WM_SV_BACKUPPROGRESS, 0, 0);
    GRunning = false;
}
