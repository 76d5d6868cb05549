#include "support/test_jack.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace TestUtil {

TTestJackServer::TTestJackServer(const QString& namePrefix, const QStringList& extraArgs)
{
    FLockFd = ::open("/tmp/selvantro-test-jackd.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    if (FLockFd >= 0)
        while (::flock(FLockFd, LOCK_EX) != 0 && errno == EINTR) {
        }
    const QString program = QStandardPaths::findExecutable(QStringLiteral("jackd"));
    if (program.isEmpty())
        return;
    static int serial = 0;
    FName = QStringLiteral("%1-%2-%3").arg(namePrefix).arg(QCoreApplication::applicationPid()).arg(++serial);
    FProcess.setProcessChannelMode(QProcess::MergedChannels);
    FProcess.start(program, QStringList{"--no-realtime", "-n", FName, "-d", "dummy", "-r", "48000", "-p", "256"} +
                                extraArgs);
    FStarted = FProcess.waitForStarted();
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
