/*
 * Carries the program from entry to exit code. ProgramMain fixes the order: folders, instance
 * lock, shared-memory marker, settings, hooks and sound devices, then the windows and the event
 * loop. The lock and the marker live in file-level descriptors, where -1 means not held, so their
 * release functions do nothing when there is nothing to release. The sound-device checks edit the
 * first output and input entries of the system settings and therefore need InitModules to have
 * run. After the loop the windows go first and the settings objects last, and a requested restart
 * follows once the lock and the marker are gone.
 */
#include "mainwindow/sv_init.h"
#include "mainwindow/plmain_restart.h"

#include "controls/dm_common.h"
#include "foundation/ansi_codepage.h"
#include "foundation/com_collections.h"
#include "foundation/com_playerini.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/file_utils.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/random.h"
#include "foundation/sv_infostore.h"
#include "foundation/sv_mainmessages.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_report.h"
#include "foundation/uac.h"
#include "library/tagedit.h"
#include "library/tagger.h"
#include "library/taggerexternal.h"
#include "mainwindow/dm_player.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_core.h"
#include "mainwindow/plmain_bind.h"
#include "mainwindow/plmain_hooks.h"
#include "platform/ipc/ipc.h"
#include "platform/sound/sound.h"
#include "platform/sys/sys_crash.h"
#include "platform/sys/sys_msgbox.h"
#include "platform/sys/sys_signals.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace {
// The open descriptor is what holds the lock, so it is kept here for the whole run and closed only
// by ReleaseInstanceLock.
int GLockFd = -1;
int GMarkerFd = -1;
void* GMarkerView = nullptr;
// True only while this process holds the lock on the marker; FreeInstanceMarker removes the shared
// name only then.
bool GMarkerOwned = false;
constexpr size_t kMarkerSize = 2049;
} // namespace

// --- Single instance ------------------------------------------------------------------

QString OwnProgramFile()
{
    // The kernel's link names the running file whatever argv[0] or the working directory say.
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

HWND FindPreviousInstanceWindow(const QString& AOwnProgramFile)
{
    // Resolves symbolic links, so a program started through a link still compares equal by its
    // real file.
    const QString own = QFileInfo(AOwnProgramFile).canonicalFilePath();
    for (const TIpcWindowInfo& w : EnumIpcWindows()) {
        if (w.ClassName != QLatin1String(MainWindowClassName) || w.ProcessId == getpid())
            continue;
        const QString file = IpcProcessFileName(w.ProcessId);
        // A path that cannot be resolved gives an empty own; the test for an empty name keeps two
        // unknown files from counting as the same program.
        if (!file.isEmpty() && file == own)
            return w.Handle;
    }
    return 0;
}

TInstanceCheck CheckPreviousInstance(const QString& ADataFolder, const QString& AOwnProgramFile)
{
    // A flock belongs to one opening of the file, so a lock still held from an earlier call would
    // refuse the new one and this process would take itself for another instance.
    ReleaseInstanceLock();
    // The names are appended directly, so ADataFolder must end with a separator.
    const QByteArray path = QFile::encodeName(ADataFolder + QStringLiteral("~tmp"));
    // Never deleted: a file that another process holds locked can be deleted on Linux, and
    // a second instance would then lock a fresh file.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        ShowMessageBox(QStringLiteral("Unable to create the temp file."), QStringLiteral("Selvantro"),
                       MB_OK | MB_ICONERROR);
        return icLockFailed;
    }
    // LOCK_NB makes a taken lock fail at once with EWOULDBLOCK instead of waiting; any other error
    // means that locking itself failed.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close, which may overwrite errno.
        const int err = errno;
        ::close(fd);
        if (err != EWOULDBLOCK) {
            ShowMessageBox(QStringLiteral("Unable to create the temp file."), QStringLiteral("Selvantro"),
                           MB_OK | MB_ICONERROR);
            return icLockFailed;
        }
        // The holder of the lock may have no window to be found. If "_tmp_restart" exists the box
        // is left out, and this process ends without a message.
        if (const HWND wnd = FindPreviousInstanceWindow(AOwnProgramFile))
            IpcPostMessage(wnd, WM_SV_ACTIVATE, 0, 0);
        else if (!QFileInfo::exists(ADataFolder + QStringLiteral("_tmp_restart")))
            ShowMessageBox(QStringLiteral("Unable to activate the previous instance. If the problem continues, "
                                          "please reboot your PC."),
                           QStringLiteral("Selvantro"), MB_OK | MB_ICONWARNING);
        return icOtherRunning;
    }
    // Emptied only once the lock is won, so a second instance never alters the holder's file. The
    // lock matters and not the content, hence the ignored result.
    [[maybe_unused]] const int r = ::ftruncate(fd, 0);
    GLockFd = fd;
    // Removed only by the winner of the lock; from then on a second instance that finds no window
    // shows its warning again.
    QFile::remove(ADataFolder + QStringLiteral("_tmp_restart"));
    return icFirst;
}

void ReleaseInstanceLock()
{
    if (GLockFd >= 0) {
        ::close(GLockFd);
        GLockFd = -1;
    }
}

bool InstanceLockHeld()
{
    return GLockFd >= 0;
}

// --- Start-up delay ------------------------------------------------------------------

int64_t StartupDelaySeconds(const QStringList& AArgs)
{
    for (const QString& a : AArgs) {
        if (!a.startsWith(QLatin1String("--delay=")))
            continue;
        bool ok = false;
        // The prefix is 8 characters long: "--delay=15" leaves "15" and gives 15, while
        // "--delay=1x" fails to convert and gives 0.
        const qint64 n = a.mid(8).toLongLong(&ok);
        // The first match decides even when it is unusable: "--delay=x" followed by "--delay=5"
        // gives 0.
        return ok && n > 0 ? n : 0;
    }
    return 0;
}

void ApplyStartupDelay(const QStringList& AArgs)
{
    const int64_t n = StartupDelaySeconds(AArgs);
    if (n <= 0)
        return;
    LogStartup(QStringLiteral("Startup Delay %1 sec").arg(n));
    // Blocks the main thread. ProgramMain already holds the instance lock here, so another start
    // during the wait is turned away.
    std::this_thread::sleep_for(std::chrono::milliseconds(n * 1000));
}

// --- Sound devices -------------------------------------------------------------------

void PickDefaultWasapiOutput(TOutputDevice& AEntry)
{
    AEntry.Method = 1;
    TSndDevice info;
    // Device numbers are tried upwards from 0 until the library reports no such device; the first
    // enabled default output wins.
    for (int i = 0; SndGetDeviceInfo(SndDeviceNumber(1, i), &info); ++i) {
        if (info.Enabled && info.IsDefault && !info.IsInput) {
            AEntry.DeviceID = info.Id;
            AEntry.DeviceName2 = info.Name;
            break;
        }
    }
    // Judged by the entry's own index and not by whether the loop found a match; -1 falls back to
    // Method 0 with ":default".
    if (AEntry.DeviceIdx() == -1) {
        AEntry.Method = 0;
        AEntry.DeviceID = QStringLiteral(":default");
    }
}

void PickDefaultWasapiInput(TInputDevice& AEntry)
{
    TSndDevice info;
    for (int i = 0; SndRecordGetDeviceInfo(SndDeviceNumber(1, i), &info); ++i) {
        // Loopback devices are passed over because they record what an output plays. The loop goes
        // on after a match, so the last one counts; without a match the entry keeps its DeviceID
        // and name.
        if (info.IsInput && info.Enabled && info.IsDefault && !info.IsLoopback) {
            AEntry.DeviceID = info.Id;
            AEntry.DeviceName2 = info.Name;
        }
    }
}

void InitDefaultInputDevice()
{
    TSystemIni* sys = SystemIni();
    if (!sys || !sys->GetInputs() || sys->GetInputs()->Count() == 0)
        return;
    TInputDevice* in = sys->GetInputs()->GetItem(0);
    // Only an entry with Method -2 gets a device picked. Setting Method to 1 ends that state, so a
    // later call leaves the entry alone.
    if (in->Method == -2) {
        in->Method = 1;
        PickDefaultWasapiInput(*in);
    }
}

void CheckSoundDevices()
{
    TSystemIni* sys = SystemIni();
    if (!sys || !sys->GetOutputDevice() || sys->GetOutputDevice()->Count() == 0)
        return;
    TOutputDevice* main = sys->GetOutputDevice()->GetItem(0);
    // Replaces ":auto" with the id of a real device, or with the fallback of
    // PickDefaultWasapiOutput.
    if (main->Method == 1 && main->DeviceID == QLatin1String(":auto"))
        PickDefaultWasapiOutput(*main);
    TSndDevice info;
    // Looks at the entry as the pick above left it, since that can turn Method 1 into 0. The
    // question comes only if device 1 is chosen and cannot be described; any answer but Yes leaves
    // the entry unchanged.
    if (main->Method == 0 && main->DeviceIdx() == 1 && !SndGetDeviceInfo(SndDeviceNumber(0, 1), &info)) {
        if (MyMessageBox(QStringLiteral("There is no sound card detected. Would you like to use the \"No sound\" "
                                        "device?"),
                         QStringLiteral("No sound card"), MB_YESNO | MB_ICONQUESTION | MB_TASKMODAL) == IDYES)
            main->DeviceID = QStringLiteral(":decode");
    }
    InitDefaultInputDevice();
}

// --- Instance marker -------------------------------------------------------------------

QString InstanceMarkerName()
{
    // Tests name a marker of their own, so that a program they run beside keeps its own.
    if (qEnvironmentVariableIsSet("SELVANTRO_TEST_INSTANCE_MARKER"))
        return QLatin1Char('/') + qEnvironmentVariable("SELVANTRO_TEST_INSTANCE_MARKER");
    // The user id keeps the markers of different users apart: user 1000 gets
    // "/selvantro_instance_1000". A shared memory name begins with a slash.
    return QStringLiteral("/selvantro_instance_%1").arg(getuid());
}

void CreateInstanceMarker()
{
    const QByteArray name = InstanceMarkerName().toLatin1();
    // Without O_EXCL an existing marker is opened and not refused; mode 0600 keeps it to the same
    // user.
    const int fd = ::shm_open(name.constData(), O_RDWR | O_CREAT, 0600);
    if (fd < 0)
        return; // ignored: the program runs without the marker
    // Its owner holds a lock on it, which the kernel drops when the owner ends however it
    // ends: a marker nobody holds was left by a killed run, and this run takes it over.
    GMarkerOwned = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    // Only the owner sets the size; another instance maps the object as it finds it. If sizing
    // fails, view keeps MAP_FAILED and takes the same way out as a failed mapping.
    void* view = MAP_FAILED;
    if (!GMarkerOwned || ::ftruncate(fd, kMarkerSize) == 0)
        view = ::mmap(nullptr, kMarkerSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        GMarkerOwned = false;
        ::close(fd);
        return;
    }
    GMarkerFd = fd;
    GMarkerView = view;
}

// Each step tests its own state, so this does nothing after a failed CreateInstanceMarker or on a
// second call.
void FreeInstanceMarker()
{
    if (GMarkerView)
        ::munmap(GMarkerView, kMarkerSize);
    // The name goes with its owner, before its lock does; another instance (of another data
    // folder) leaves it alone.
    if (GMarkerFd >= 0 && GMarkerOwned)
        ::shm_unlink(InstanceMarkerName().toLatin1().constData());
    if (GMarkerFd >= 0)
        ::close(GMarkerFd);
    GMarkerOwned = false;
    GMarkerView = nullptr;
    GMarkerFd = -1;
}

// --- Start-up --------------------------------------------------------------------------

void InitModules()
{
    // The settings module, then the settings objects (which the path helpers read from now
    // on) and the rest of it.
    InitSettingsObjects();
    // Fetched after InitSettingsObjects and used below without a null test, so that call has to
    // come first.
    TSystemIni* sys = SystemIni();
    InitSettingsModuleRest();
    LoadMessages();
    // The network user agent goes to the sound library as ANSI text.
    SndSetConfigStr(sndConfigNetAgent, AnsiDecode(AnsiEncode(sys->StreamUserAgent)));
    InitUserModule();
    // The main window module.
    Randomize(unsigned(QDateTime::currentMSecsSinceEpoch()));
}

TInstanceCheck StartupInit(const QStringList& AArgs)
{
    // Installed first so that the steps after it are covered too.
    InstallCrashHandler(GetDataFolder());
    InstallTagLibExternal();
    StartTagLoader();
    ApplyStartupDelay(AArgs);
    SetLangFileNameOnly(QStringLiteral("lang.ini"));
    QFile::remove(GetDataFolder() + QStringLiteral("selvantro_guard_c"));
    // ProgramMain has settled the instance check before this call, so the answer is fixed.
    return icFirst;
}

void OpenTrackInfoStore()
{
    const TInfoStoreSetup s = SetupAdditionalInfoStorage();
    TDatabaseParams p;
    p.Host = s.Host;
    p.User = s.User;
    p.Pass = s.Pass;
    p.Database = s.Database;
    p.DBPath = s.DBPath;
    p.UsrDir = s.UsrDir;
    try {
        InitAdditionalInfoStorage(TAddInfoStorageType(s.Storage), p);
    } catch (const std::exception& e) {
        // A database that cannot be opened is reported and start-up goes on.
        ReportError(QStringLiteral("Track database: ") + QString::fromLocal8Bit(e.what()));
    }
}

int ProgramMain(int argc, char** argv)
{
    // Read before any other step, because it is the cut-off for removing stale temporaries below.
    const QDateTime started = QDateTime::currentDateTime();
    HoldQuitSignals();
    // Qt needs this attribute set before the application object is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); // the web panes' engine asks for it
    TSelvantroApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Selvantro"));
    QApplication::setApplicationDisplayName(QStringLiteral("Selvantro"));
    QApplication::setOrganizationName(QStringLiteral("Selvantro"));
    // Closing or hiding the last window does not end the event loop; it runs until something quits
    // it explicitly.
    QApplication::setQuitOnLastWindowClosed(false);
    QStringList args = QApplication::arguments();
    // Drops the program's own name, so the form and the delay see only real arguments.
    args.removeFirst();

    // Must precede the lock, which is made in the data folder.
    InitSettingsModuleFolders();
    // The lock comes first: a second instance, or one that cannot lock, touches nothing.
    const TInstanceCheck check = CheckPreviousInstance(GetDataFolder(), OwnProgramFile());
    if (check == icOtherRunning)
        return 0;
    if (check == icLockFailed)
        return ExitLockFileFailed;
    CreateInstanceMarker();
    // What saves cut short by a kill of an earlier run left; this run's saves are younger.
    RemoveStaleSaveTemporaries(GetDataFolder(), started);
    InitModules();
    // Has to come before the CallHook lines below, which run what is bound here.
    BindCoreHooks();

    LogStartup(QStringLiteral("Starting up"));
    StartupInit(args);
    CheckSoundDevices();

    int code = 0;
    {
        auto form = std::make_unique<TForm1>(args);
        form->CreatePlayerModule();
        auto common = std::make_unique<TdmCommon>();
        CallHook(CoreHooks().CreateNotesWindow, form.get());
        CallHook(CoreHooks().CreateVideoWindow, form.get());
        CallHook(CoreHooks().CreateMicDSPWindow, form.get());
        CallHook(CoreHooks().CreateZoneWindow, form.get());
        CallHook(CoreHooks().CreateStatsModule);
        OpenTrackInfoStore();
        // The handler looks the form up on each call instead of capturing it, so it copes with a
        // signal that comes before the player module exists or after the form is gone. DeinitDone
        // keeps it from closing a form that has already shut down.
        InstallQuitSignals([] {
            if (TForm1* f = MainForm(); f && !f->Closing().DeinitDone())
                if (TdmPlayer* m = f->PlayerModule())
                    m->CloseMainFormWithoutAsking();
        });
        // The desktop session's end stands for WM_QUERYENDSESSION, as the signals do.
        QObject::connect(&app, &QGuiApplication::commitDataRequest, form.get(), [] {
            if (TForm1* f = MainForm(); f && !f->Closing().DeinitDone() && f->PlayerModule())
                f->PlayerModule()->CloseMainFormWithoutAsking();
        });
        form->show();
        code = QApplication::exec();
        // Given up before the windows are freed, so a new instance can get the lock while this one
        // is still tearing down.
        ReleaseInstanceLock();
        // Freed by hand because the end of the scope would destroy common before form, the reverse
        // of their declaration.
        form.reset();
        common.reset();
    }
    // Module finalisation in reverse; the settings objects go without saving.
    FreeInstanceMarker();
    FinalizeUserModule();
    FreeTagLoader();
    FinalizeTagEdit();
    SetPlayerIni(nullptr);
    SetSystemIni(nullptr);
    // Comes last, when the lock and the marker are released, so the new process does not meet this
    // one's lock.
    StartRestartIfRequested();
    return code;
}
