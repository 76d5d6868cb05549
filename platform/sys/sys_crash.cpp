/*
 * Writes a bug report file when the process gets a fatal signal, then lets the signal end the
 * process. Everything that needs allocation or the C library's time zone code is done beforehand:
 * the folder, the style line and the UTC offset are kept in globals as plain bytes and atomics.
 * The handler only joins these, formats the time by arithmetic and writes through a file
 * descriptor. The style may be set before or after installation.
 */
#include "platform/sys/sys_crash.h"

#include <QFile>

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kMaxText = 1024;

// Two buffers per text, the published one named by an index: a writer fills the other
// and flips the index, so the handler always reads a whole text.
struct TSafeText
{
    char Buf[2][kMaxText] = {};
    std::atomic<int> Current{0};
    // Takes one writer at a time, since two would fill the same buffer. Text over 1023 bytes is
    // cut.
    void Set(const QByteArray& AText)
    {
        const int next = 1 - Current.load();
        const int n = std::min<int>(AText.size(), kMaxText - 1);
        std::memcpy(Buf[next], AText.constData(), size_t(n));
        Buf[next][n] = 0;
        Current.store(next);
    }
    const char* Get() const { return Buf[Current.load()]; }
};

TSafeText GFolder;
TSafeText GStyleLine;
std::atomic<long> GUtcOffset{0}; // seconds east of UTC, taken when the handler is installed
std::atomic<bool> GInHandler{false};

// Continues after a short write; at an error the rest of the text is dropped.
void Put(int AFd, const char* AText)
{
    size_t left = std::strlen(AText);
    while (left > 0) {
        const ssize_t n = ::write(AFd, AText, left);
        if (n <= 0)
            return;
        AText += n;
        left -= size_t(n);
    }
}

// Fills exactly ADigits places with leading zeros and adds no terminator, so 7 in two digits gives
// 07.
void PutNum(char* AOut, long AValue, int ADigits)
{
    for (int i = ADigits - 1; i >= 0; --i) {
        AOut[i] = char('0' + AValue % 10);
        AValue /= 10;
    }
}

// "yyyymmdd-hhnnss" of ASeconds since the epoch, without the C library's time zone code.
void FormatStamp(time_t ASeconds, char* AOut)
{
    long days = long(ASeconds / 86400);
    long rest = long(ASeconds % 86400);
    // Division truncates towards zero, so a time before 1970 leaves a negative rest: -1 becomes
    // day -1, second 86399.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Civil date from a day count (H. Hinnant's algorithm).
    const long z = days + 719468;
    // An era is 400 years or 146097 days, and years here start on 1 March, which puts the leap day
    // last. Day 0 gives z 719468, era 4, yoe 369, doy 306, mp 10, hence 1 January, and the year is
    // raised by one to 1970.
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    const long d = doy - (153 * mp + 2) / 5 + 1;
    const long m = mp < 10 ? mp + 3 : mp - 9;
    const long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    PutNum(AOut, y, 4);
    PutNum(AOut + 4, m, 2);
    PutNum(AOut + 6, d, 2);
    AOut[8] = '-';
    PutNum(AOut + 9, rest / 3600, 2);
    PutNum(AOut + 11, rest / 60 % 60, 2);
    PutNum(AOut + 13, rest % 60, 2);
    AOut[15] = 0;
}

const char* SignalName(int ASig)
{
    switch (ASig) {
    case SIGSEGV:
        return "SIGSEGV (access violation)";
    case SIGBUS:
        return "SIGBUS (bus error)";
    case SIGFPE:
        return "SIGFPE (arithmetic error)";
    case SIGILL:
        return "SIGILL (illegal instruction)";
    case SIGABRT:
        return "SIGABRT (abort)";
    default:
        return "signal";
    }
}

void CrashSignal(int ASig)
{
    // Only the first signal writes a report; a later one goes straight to the default action.
    if (!GInHandler.exchange(true)) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        char stamp[16];
        FormatStamp(now.tv_sec + GUtcOffset.load(), stamp);
        char path[kMaxText + 64];
        path[0] = 0;
        // The file name is joined on directly, so the folder must end with a slash. The 64 spare
        // bytes hold the 29 characters of the name and the terminator.
        std::strncat(path, GFolder.Get(), kMaxText);
        std::strcat(path, "bugreport_");
        std::strcat(path, stamp);
        std::strcat(path, ".txt");
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            Put(fd, "Selvantro bug report\n");
            Put(fd, "exception          : ");
            Put(fd, SignalName(ASig));
            Put(fd, "\n");
            Put(fd, GStyleLine.Get());
            Put(fd, "\n");
            Put(fd, "date/time          : ");
            Put(fd, stamp);
            Put(fd, "\n\nbacktrace:\n");
            void* frames[128];
            const int n = backtrace(frames, 128);
            // Writes straight to the descriptor, whereas backtrace_symbols would allocate its
            // result.
            backtrace_symbols_fd(frames, n, fd);
            ::close(fd);
        }
    }
    // The default action ends the process (and writes a core where that is enabled).
    struct sigaction dfl
    {
    };
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(ASig, &dfl, nullptr);
    // The signal is blocked while its own handler runs, so this one is delivered, with the default
    // action, once the handler returns.
    raise(ASig);
}

} // namespace

QString CrashStyleLine(const QString& AStyle)
{
    // The label is padded to 19 characters to line up with the other report lines.
    return QStringLiteral("%1: %2").arg(QStringLiteral("style name"), -19).arg(AStyle);
}

void SetCrashStyleName(const QString& AStyle)
{
    GStyleLine.Set(CrashStyleLine(AStyle).toLocal8Bit());
}

void InstallCrashHandler(const QString& AFolder)
{
    GFolder.Set(QFile::encodeName(AFolder));
    // Keeps a style set earlier; otherwise the report still gets its label, with an empty name.
    if (!GStyleLine.Get()[0])
        SetCrashStyleName(QString());
    time_t t = time(nullptr);
    tm local{};
    localtime_r(&t, &local);
    GUtcOffset.store(local.tm_gmtoff);
    // The first backtrace loads the unwinder; doing it here keeps the handler free of it.
    void* frames[4];
    backtrace(frames, 4);

    static char* altStack = nullptr;
    // Allocated once and kept for the life of the process, as the handler may need it at any time.
    // With a stack of its own, it can run even when the fault is an overflow of this thread's
    // normal stack.
    if (!altStack) {
        const size_t size = 64 * 1024;
        altStack = new char[size];
        stack_t ss{};
        ss.ss_sp = altStack;
        ss.ss_size = size;
        sigaltstack(&ss, nullptr);
    }
    struct sigaction sa
    {
    };
    sa.sa_handler = CrashSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESETHAND restores the default action on entry, so the same fault inside the handler ends
    // the process instead of starting it again.
    sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        sigaction(sig, &sa, nullptr);
}
