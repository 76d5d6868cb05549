#include "support/test_util.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <algorithm>
#include <mutex>
#include <random>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TestUtil {

int Scaled(int ATimeMs)
{
    static const int scale = std::clamp(qEnvironmentVariableIntValue("SELVANTRO_TEST_TIME_SCALE"), 1, 20);
    return ATimeMs * scale;
}

QString GuardPeriods()
{
    return QStringLiteral("100,%1,%2,%3").arg(Scaled(400)).arg(Scaled(30000)).arg(Scaled(300));
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(Scaled(timeoutMs));
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(Scaled(timeoutMs));
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void SaveGrab(QWidget* AWidget, const QString& AName)
{
    const QString dir = qEnvironmentVariable("SELVANTRO_BIN_DIR") + QStringLiteral("/../screens/");
    QDir().mkpath(dir);
    EXPECT_TRUE(AWidget->grab().save(dir + AName + QStringLiteral(".png"))) << AName.toStdString();
}

void SaveScreen(QWidget* AWidget, const QString& AName)
{
    AWidget->show();
    QApplication::processEvents();
    SaveGrab(AWidget, AName);
}

QString TabOrder(QWidget* AWindow)
{
    QStringList names;
    for (QWidget* w = AWindow->nextInFocusChain(); w && w != AWindow; w = w->nextInFocusChain()) {
        const QString parent = w->parentWidget() ? w->parentWidget()->objectName() : QString();
        if (!(w->focusPolicy() & Qt::TabFocus) || w->objectName().startsWith(QLatin1String("qt_")) ||
            parent.startsWith(QLatin1String("qt_")))
            continue;
        names << (w->objectName().isEmpty() ? parent + QLatin1Char('/') : w->objectName());
    }
    return names.join(QLatin1Char(' '));
}

void Pump(int ms)
{
    // What is queued now is served even when a busy machine has spent the time before the
    // first round.
    QCoreApplication::processEvents();
    PumpUntil([] { return false; }, ms);
}

void WriteFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    ASSERT_EQ(f.write(data), data.size()) << qPrintable(path);
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A port below the range the system hands out to outgoing connections: a port of that range,
// free when looked at, can be any client's local port by the time a server binds it (the
// suite runs many clients at once). Random per process, so parallel tests seldom meet.
int FreePort()
{
    int low = 32768;
    if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(f, "%d", &low) != 1)
            low = 32768;
        std::fclose(f);
    }
    static std::mutex lock;
    static std::mt19937 random(unsigned(::getpid()) * 2654435761u ^
                               unsigned(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0; low > 12000 && attempt < 200; ++attempt) {
        int port;
        {
            std::lock_guard g(lock);
            port = 10000 + int(random() % unsigned(low - 10000));
        }
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            break;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        const bool free = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        if (free)
            return port;
    }
    int port = 0;
    const int fd = ListenLoopback(&port, 1);
    if (fd >= 0)
        close(fd);
    return port;
}

TClosedPort::TClosedPort()
{
    FFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (FFd >= 0 && bind(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(FFd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        FPort = ntohs(a.sin_port);
}

TClosedPort::~TClosedPort()
{
    if (FFd >= 0)
        close(FFd);
}

int FreePortPair()
{
    for (int attempt = 0; attempt < 64; ++attempt) {
        int port = 0;
        const int first = ListenLoopback(&port, 1);
        if (first < 0)
            return 0;
        const int second = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port + 1));
        const bool free = second >= 0 && port < 65535 && bind(second, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        if (second >= 0)
            close(second);
        close(first);
        if (free)
            return port;
    }
    return 0;
}

int ListenLoopback(int* port, int backlog, int rcvBuf)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    if (rcvBuf > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvBuf, sizeof rcvBuf);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(fd, backlog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

int ConnectLoopback(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

QByteArray NoSoundSystemIni(const QByteArray& AExtra)
{
    return "object TSystemIni\r\n" + AExtra +
           "  OutputDevice = <\r\n"
           "    item\r\n"
           "      Method = 0\r\n"
           "      DeviceID = ':decode'\r\n"
           "    end\r\n"
           "    item\r\n"
           "      Method = -1\r\n"
           "    end>\r\n"
           "end\r\n";
}

bool MakeProgramFolder(const QString& AProg, const QStringList& APrograms)
{
    const auto place = [](const QString& ASrc, const QString& ADst) {
        QDir().mkpath(QFileInfo(ADst).absolutePath());
        return ::link(QFile::encodeName(ASrc).constData(), QFile::encodeName(ADst).constData()) == 0 ||
               QFile::copy(ASrc, ADst);
    };
    QDir().mkpath(AProg + "Profile");
    QDir().mkpath(AProg + "Presets/Schedule");
    const QString bin = qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/";
    for (const QString& f : APrograms)
        if (!place(bin + f, AProg + f)) {
            ADD_FAILURE() << "cannot place " << f.toStdString() << " in " << AProg.toStdString();
            return false;
        }
    const QString res = qEnvironmentVariable("SELVANTRO_SOURCE_DIR") + "/resources";
    QDirIterator it(res, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString src = it.next();
        place(src, AProg + QDir(res).relativeFilePath(src));
    }
    return true;
}

namespace {

// Whether every input of the arguments is generated ("-f lavfi" before each "-i").
bool OnlyGeneratedInputs(const QStringList& AArgs)
{
    bool any = false;
    for (qsizetype i = 0; i < AArgs.size(); ++i)
        if (AArgs[i] == QLatin1String("-i")) {
            if (i < 2 || AArgs[i - 2] != QLatin1String("-f") || AArgs[i - 1] != QLatin1String("lavfi"))
                return false;
            any = true;
        }
    return any;
}

bool RunFfmpeg(const QStringList& AArgs, QString* AError)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + AArgs);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (AError)
            *AError = "ffmpeg " + AArgs.join(u' ') + ": " + QString::fromLocal8Bit(p.readAll());
        return false;
    }
    return true;
}

} // namespace

bool Ffmpeg(const QStringList& AArgs, QString* AError)
{
    const QString out = AArgs.value(AArgs.size() - 1);
    if (!OnlyGeneratedInputs(AArgs) || out.isEmpty() || out == QLatin1String("-") || out.startsWith(u'-') ||
        out.contains(u':'))
        return RunFfmpeg(AArgs, AError);
    // Keyed by the arguments before the output and the output's format (its suffix).
    const QString suffix = QFileInfo(out).suffix();
    const QByteArray key =
        QCryptographicHash::hash((AArgs.mid(0, AArgs.size() - 1).join(QChar(0)) + QChar(0) + suffix).toUtf8(),
                                 QCryptographicHash::Sha1)
            .toHex();
    const QString dir = qEnvironmentVariable("SELVANTRO_BIN_DIR") + QStringLiteral("/../test-media/");
    const QString cached = dir + QString::fromLatin1(key) + u'.' + suffix;
    QFile::remove(out);
    if (QFile::copy(cached, out))
        return true;
    if (!RunFfmpeg(AArgs, AError))
        return false;
    // Stored under a name of its own, then renamed: tests running side by side may
    // make the same file at once.
    QDir().mkpath(dir);
    const QString part = cached + QStringLiteral(".%1.part").arg(getpid());
    if (QFile::copy(out, part) &&
        std::rename(QFile::encodeName(part).constData(), QFile::encodeName(cached).constData()) != 0)
        QFile::remove(part);
    return true;
}

QStringList ThreadNames()
{
    QStringList names;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    return names;
}

} // namespace TestUtil
