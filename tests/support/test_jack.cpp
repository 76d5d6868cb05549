#include "support/test_jack.h"

#include "platform/sys/sys_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace TestUtil {

namespace {
// A server that died without unregistering stays in JACK's shared registry, and a
// full registry refuses every new server ("Too many servers already active").
// With no server running at all it holds nothing worth keeping; nor does the metadata
// database that a client killed inside libjack leaves locked.
void ClearStaleJackRegistry()
{
    if (AnyProcessNamed({QStringLiteral("jackd")}))
        return;
    ClearStaleJackDatabase();
    QDir shm(QStringLiteral("/dev/shm"));
    for (const QString& name : shm.entryList({"jack-shm-registry", "jack-*-*"}, QDir::Files | QDir::System))
        shm.remove(name);
}
} // namespace

TTestJackServer::TTestJackServer(const QString& namePrefix, const QStringList& extraArgs)
{
    FLockFd = ::open("/tmp/selvantro-test-jackd.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    if (FLockFd >= 0)
        while (::flock(FLockFd, LOCK_EX) != 0 && errno == EINTR) {
        }
    const QString program = QStandardPaths::findExecutable(QStringLiteral("jackd"));
    if (program.isEmpty())
        return;
    ClearStaleJackRegistry();
    static int serial = 0;
    FName = QStringLiteral("%1-%2-%3").arg(namePrefix).arg(QCoreApplication::applicationPid()).arg(++serial);
    FProcess.setProcessChannelMode(QProcess::MergedChannels);
    FProcess.start(program, QStringList{"--no-realtime", "-n", FName, "-d", "dummy", "-r", "48000", "-p", "256"} +
                                extraArgs);
    if (!FProcess.waitForStarted())
        return;
    // On a busy machine the server takes a while: a client must not look for it sooner.
    QProcess wait;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("JACK_NO_START_SERVER"), QStringLiteral("1"));
    wait.setProcessEnvironment(env);
    wait.setProcessChannelMode(QProcess::MergedChannels);
    const QString waiter = QStandardPaths::findExecutable(QStringLiteral("jack_wait"));
    if (waiter.isEmpty()) {
        FStarted = true; // nothing to wait with: the clients' own waits must do
        return;
    }
    wait.start(waiter, {"-s", FName, "-w", "-t", "30"});
    FStarted = wait.waitForFinished(35000) && wait.exitCode() == 0 && FProcess.state() == QProcess::Running;
}

TTestJackServer::~TTestJackServer()
{
    if (FProcess.state() != QProcess::NotRunning) {
        FProcess.terminate();
        if (!FProcess.waitForFinished(5000))
            FProcess.kill();
        FProcess.waitForFinished(5000);
    }
    // Clients abandoned with their server leave their semaphores behind.
    if (!FName.isEmpty()) {
        QDir shm(QStringLiteral("/dev/shm"));
        for (const QString& name : shm.entryList({"jack_sem.*_" + FName + "_*"}, QDir::Files | QDir::System))
            shm.remove(name);
    }
    if (FLockFd >= 0)
        ::close(FLockFd); // releases the lock
}

void TTestJackServer::AddToEnvironment(QProcessEnvironment& env) const
{
    env.insert(QStringLiteral("JACK_DEFAULT_SERVER"), FName);
    env.insert(QStringLiteral("SELVANTRO_SND_JACKD_PID"), QString::number(FProcess.processId()));
}

QString TTestJackServer::Output()
{
    return QString::fromLocal8Bit(FProcess.readAll());
}

} // namespace TestUtil
