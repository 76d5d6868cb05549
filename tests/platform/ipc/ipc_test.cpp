// Window messages between processes: a peer program (ipc_peer.cc) serves a registered
// window, and the tests find it, post and send to it, and feed its
// socket records of the wrong size and connections of another user.
#include "ipc_peer.h"
#include "platform/ipc/ipc.h"
#include "platform/ipc/ipc_socket.h"
#include "support/test_util.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace ipcpeer;
using TestUtil::PumpUntil;

// The wire record, as the layer writes it.
struct TRawFrame
{
    // The defaults describe a sent message, the kind that gets an answer; the tests overwrite
    // single fields to spoil one property at a time.
    uint32_t Magic = 0x31495653;
    uint32_t Kind = 2;
    uint64_t Target = 0;
    uint32_t Msg = 0;
    uint32_t CbData = 0;
    uint64_t WParam = 0;
    int64_t LParam = 0;
    uint64_t DwData = 0;
};
// The struct goes to the socket as raw memory, so padding or a resized field would shift what the
// peer reads. Four 32-bit and four 64-bit fields give 16 + 32 = 48 bytes.
static_assert(sizeof(TRawFrame) == 48);

// Writes Bytes to the process socket of Pid, closes the sending side and returns what comes back.
QByteArray RawExchange(pid_t Pid, const QByteArray& Bytes)
{
    int err = 0;
    const int fd = ipc::ConnectTo(ipc::Folder() + QStringLiteral("/p%1.sock").arg(Pid), 2000, Pid, err);
    // A failed connect returns text instead of an empty array, so a test that expects no answer
    // cannot take it for a dropped record.
    if (fd < 0)
        return "connect failed";
    const int64_t deadline = ipc::NowMs() + 3000;
    // The result is ignored because the peer may hang up on a bad record before all of it is
    // written. The half-close that follows marks the end of the bytes, so a short record is seen
    // as cut off, while the reply can still be read.
    ipc::WriteAll(fd, Bytes.constData(), Bytes.size(), deadline);
    ::shutdown(fd, SHUT_WR);
    QByteArray reply;
    ipc::ReadToEnd(fd, reply, 1024, deadline);
    ::close(fd);
    return reply;
}

// One peer process serves the whole suite, so its state carries over from test to test: counters
// such as MsgCopyCount are compared before and after, never with a fixed number.
class IpcCrossProcess : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Peer = new QProcess;
        Peer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Peer->start(PeerProgram(), {});
        // A failure here leaves PeerWnd at 0, which SetUp then reports for the test.
        ASSERT_TRUE(Peer->waitForStarted(5000));
        const pid_t pid = static_cast<pid_t>(Peer->processId());
        // Until the window is there or the peer has ended; the bound only turns a hang into a failure.
        PumpUntil(
            [pid] {
                // The class alone is not enough, as another run's peer may have registered the
                // same one; the process id picks ours.
                for (const TIpcWindowInfo& w : EnumIpcWindows())
                    if (w.ProcessId == pid && w.ClassName == PeerClass)
                        PeerWnd = w.Handle;
                return PeerWnd != 0 || Peer->state() == QProcess::NotRunning;
            },
            120000);
    }
    static void TearDownTestSuite()
    {
        IpcPostMessage(PeerWnd, MsgQuit);
        // The posted quit lets the peer end by itself. One that stays longer than 5 s is killed,
        // and the QProcess destructor waits until the process is gone.
        if (!Peer->waitForFinished(5000))
            Peer->kill();
        delete Peer;
        Peer = nullptr;
    }
    void SetUp() override { ASSERT_NE(PeerWnd, 0u) << "the peer process registered no window"; }

    // Without the environment variable this gives "/ipc_peer", and the start in SetUpTestSuite
    // fails.
    static QString PeerProgram() { return qEnvironmentVariable("SELVANTRO_BIN_DIR") + QStringLiteral("/ipc_peer"); }
    static inline QProcess* Peer = nullptr;
    static inline HWND PeerWnd = 0;
};

} // namespace

TEST_F(IpcCrossProcess, FindsThePeerByClassIgnoringCase)
{
    EXPECT_EQ(IpcWindowProcessId(PeerWnd), static_cast<pid_t>(Peer->processId()));
    // The expected path has its symbolic links resolved, so a build directory reached through a
    // link still compares equal.
    EXPECT_EQ(IpcProcessFileName(IpcWindowProcessId(PeerWnd)), QFileInfo(PeerProgram()).canonicalFilePath());
    // Other runs of this test may have peers of their own: any of them will do.
    const HWND found = FindWindow(PeerClass.toUpper());
    ASSERT_NE(found, 0u);
    LRESULT r = 0;
    ASSERT_NE(SendMessageTimeout(found, MsgAdd, 1, 2, SMTO_BLOCK, 1000, &r), 0);
    EXPECT_EQ(r, 3);
    EXPECT_EQ(FindWindow(QStringLiteral("NoSuchClass")), 0u);
    EXPECT_TRUE(IpcIsWindow(PeerWnd));
}

TEST_F(IpcCrossProcess, SendReturnsTheHandlersAnswer)
{
    LRESULT r = 0;
    ASSERT_NE(SendMessageTimeout(PeerWnd, MsgAdd, 40, 2, SMTO_BLOCK, 1000, &r), 0);
    EXPECT_EQ(r, 42);
    // 5 + -10 = -5 shows that a negative lParam and a negative answer both keep their sign on the
    // way through the 64-bit fields.
    ASSERT_NE(SendMessageTimeout(PeerWnd, MsgAdd, 5, -10, SMTO_BLOCK, 1000, &r), 0);
    EXPECT_EQ(r, -5);
}

TEST_F(IpcCrossProcess, PostReachesThePeerAndItsAnswerComesBack)
{
    // Zero means that nothing has come yet, so the value posted below must not be zero.
    LPARAM got = 0;
    pid_t sender = 0;
    TIpcWindow mine([&](UINT msg, WPARAM, LPARAM l, bool&) -> LRESULT {
        if (msg == MsgEchoBack) {
            got = l;
            // This has to be asked inside the handler: once it has returned, the call answers this
            // process's own id.
            sender = IpcSenderProcessId();
        }
        return 0;
    });
    ASSERT_NE(mine.GlobalHandle(), 0u);
    // The peer needs the global handle to post back, since that one names the process as well as
    // the window.
    ASSERT_TRUE(IpcPostMessage(PeerWnd, MsgEcho, mine.GlobalHandle(), 0x1234567));
    EXPECT_TRUE(PumpUntil([&] { return got != 0; }));
    EXPECT_EQ(got, 0x1234567);
    EXPECT_EQ(sender, static_cast<pid_t>(Peer->processId()));
}

// Handlers learn which process sent what they handle: the peer for a cross-process
// message, this process for its own, and outside a handler this process again.
TEST_F(IpcCrossProcess, HandlersSeeTheSendingProcess)
{
    LRESULT r = 0;
    ASSERT_NE(SendMessageTimeout(PeerWnd, MsgSender, 0, 0, SMTO_BLOCK, 1000, &r), 0);
    // The peer answers with the sender's id as its handler sees it, so the expected value is this
    // process and not the peer.
    EXPECT_EQ(r, ::getpid());
    pid_t local = 0;
    TIpcWindow mine([&](UINT msg, WPARAM, LPARAM, bool&) -> LRESULT {
        if (msg == MsgSender)
            local = IpcSenderProcessId();
        return 0;
    });
    ::SendMessage(mine.Handle(), MsgSender);
    EXPECT_EQ(local, ::getpid());
    EXPECT_EQ(IpcSenderProcessId(), ::getpid());
}

TEST_F(IpcCrossProcess, CopyDataPayloadsArriveWhole)
{
    QByteArray big(1 << 20, '\0');
    // The pattern repeats only after 256 bytes, so lost, swapped or shifted pieces show up in the
    // checksum unless they line up with that period.
    for (int i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    // An empty payload, one with zeros inside and one of 1 MiB. The explicit length 6 is needed
    // because the literal would otherwise end at its first zero.
    const QByteArray cases[] = {QByteArray(), QByteArray("a\0b\0\0c", 6), big};
    for (const QByteArray& data : cases) {
        // The tag 0x80D0 is also the seed of the expected checksum, so a dwData that arrives
        // changed gives a wrong answer even when the bytes are right.
        COPYDATASTRUCT cds{0x80D0, static_cast<DWORD>(data.size()), const_cast<char*>(data.constData())};
        LRESULT r = 0;
        ASSERT_NE(SendMessageTimeout(PeerWnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_BLOCK, 5000, &r), 0)
            << data.size();
        EXPECT_EQ(r, Fnv(data.constData(), data.size(), 0x80D0)) << data.size();
    }
    // A post returns before the receiver has read the data behind the pointer, so WM_COPYDATA can
    // only be sent; the post must fail with its own error code.
    COPYDATASTRUCT cds{1, 0, nullptr};
    EXPECT_FALSE(IpcPostMessage(PeerWnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)));
    EXPECT_EQ(IpcGetLastError(), ERROR_MESSAGE_SYNC_ONLY);
}

TEST_F(IpcCrossProcess, SendTimesOutAndThePeerStaysUsable)
{
    QElapsedTimer clock;
    clock.start();
    // Starts at -1 so that the 0 expected below proves that a timed-out call writes the result.
    LRESULT r = -1;
    EXPECT_EQ(SendMessageTimeout(PeerWnd, MsgSlow, 0, 0, SMTO_BLOCK, 200, &r), 0);
    EXPECT_EQ(IpcGetLastError(), ERROR_TIMEOUT);
    EXPECT_EQ(r, 0);
    EXPECT_LT(clock.elapsed(), 2200); // the time-out, not the answer's 2.5 s
    // Other requests are served while the slow handler still runs on the peer's thread
    // queue: the ping waits for it and then gets its own answer.
    ASSERT_NE(SendMessageTimeout(PeerWnd, MsgAdd, 1, 1, SMTO_BLOCK, 10000, &r), 0);
    // 1 + 1 = 2 and not 7: the late answer of the abandoned slow call must not be taken for the
    // answer to this one.
    EXPECT_EQ(r, 2);
}

TEST_F(IpcCrossProcess, UnknownWindowsAndGoneProcessesFail)
{
    // Keeps the process id in the upper 32 bits and swaps the window part for one the peer does
    // not have: 0x4D200001000 becomes 0x4D200FFFFFF. The HWND cast makes the mask 64 bits wide
    // before it is inverted; a 32-bit one would become 0 and wipe the process id.
    const HWND bogus = (PeerWnd & ~HWND(0xFFFFFFFF)) | 0xFFFFFF;
    LRESULT r = 0;
    EXPECT_EQ(SendMessageTimeout(bogus, MsgAdd, 1, 1, SMTO_BLOCK, 500, &r), 0);
    EXPECT_EQ(IpcGetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(IpcPostMessage(bogus, MsgAdd));
    EXPECT_FALSE(IpcIsWindow(bogus));

    QProcess gone;
    gone.start("true", {});
    ASSERT_TRUE(gone.waitForStarted(5000));
    // Read while the process is known to QProcess, as processId() answers 0 after the end.
    // waitForFinished also reaps the child, so that no zombie keeps the id in use.
    const auto gonePid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished(5000));
    const HWND dead = (static_cast<HWND>(gonePid) << 32) | 0x1000;
    EXPECT_EQ(SendMessageTimeout(dead, MsgAdd, 1, 1, SMTO_BLOCK, 500, &r), 0);
    EXPECT_EQ(IpcGetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(IpcCrossProcess, RecordsOfTheWrongSizeAreDropped)
{
    const pid_t pid = IpcWindowProcessId(PeerWnd);
    LRESULT before = 0;
    ASSERT_NE(SendMessageTimeout(PeerWnd, MsgCopyCount, 0, 0, SMTO_BLOCK, 1000, &before), 0);

    TRawFrame f;
    // The record names only the window part of the handle; the process is already chosen by the
    // socket's path.
    f.Target = PeerWnd & 0xFFFFFFFF;
    f.Msg = WM_COPYDATA;
    f.CbData = 100;
    // A copy of the struct's bytes, so it must be taken after the fields are set. The header
    // promises 100 bytes of payload, which the cases below break or keep.
    const QByteArray header(reinterpret_cast<const char*>(&f), sizeof(f));
    TRawFrame badMagic = f;
    badMagic.Magic = 0;
    TRawFrame postWithData = f;
    postWithData.Kind = 1;
    const struct
    {
        const char* What;
        QByteArray Bytes;
    } cases[] = {
        {"payload short", header + QByteArray(50, 'x')},
        {"payload long", header + QByteArray(101, 'x')},
        {"header cut", header.left(20)},
        {"wrong magic", QByteArray(reinterpret_cast<const char*>(&badMagic), sizeof(f)) + QByteArray(100, 'x')},
        {"data on a post", QByteArray(reinterpret_cast<const char*>(&postWithData), sizeof(f)) + QByteArray(100, 'x')},
    };
    // 50 or 101 bytes where 100 are promised, 20 of the 48 header bytes, a foreign magic and a
    // post that carries data: each must end with the connection closed and not one byte of answer.
    for (const auto& c : cases)
        EXPECT_EQ(RawExchange(pid, c.Bytes), QByteArray()) << c.What;

    // The well-formed record gets its answer, and only it reached the window.
    EXPECT_EQ(RawExchange(pid, header + QByteArray(100, 'x')).size(), 16);
    LRESULT after = 0;
    ASSERT_NE(SendMessageTimeout(PeerWnd, MsgCopyCount, 0, 0, SMTO_BLOCK, 1000, &after), 0);
    // Six records went out and only the last may count. Its answer was read before this question
    // was sent, so the handler has already run.
    EXPECT_EQ(after, before + 1);
}

TEST_F(IpcCrossProcess, PeersOfAnotherUserAreRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    // Open the folder and the socket for the moment, so that only the peer-credential
    // check stands between another user and the window.
    const QString folder = ipc::Folder();
    const pid_t pid = IpcWindowProcessId(PeerWnd);
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/p%1.sock").arg(pid));
    const QByteArray parentDir = QFile::encodeName(QFileInfo(folder).absolutePath());
    struct stat parentStat;
    ASSERT_EQ(::stat(parentDir.constData(), &parentStat), 0);
    // Adds search permission for everyone and keeps the other bits: 0700 becomes 0711, 0755 stays.
    // Every directory on the path needs it, and connecting also needs write permission on the
    // socket file, hence its 0666.
    ASSERT_EQ(::chmod(parentDir.constData(), (parentStat.st_mode & 07777) | 0711), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0711), 0);
    ASSERT_EQ(::chmod(path.constData(), 0666), 0);
    LRESULT before = 0;
    ASSERT_NE(SendMessageTimeout(PeerWnd, MsgCopyCount, 0, 0, SMTO_BLOCK, 1000, &before), 0);
    TRawFrame f;
    f.Target = PeerWnd & 0xFFFFFFFF;
    // CbData stays 0, so the record is complete without a payload and its form gives no reason to
    // drop it.
    f.Msg = WM_COPYDATA;

    const pid_t child = ::fork();
    // The group changes first, because after setuid the process has lost the right to do so. _exit
    // leaves out the exit handlers and buffered output copied from the parent.
    if (child == 0) {
        // Only system calls in the forked copy. Exit 0: connected and refused.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(10);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The copy leaves at least one byte of the zeroed field as terminator; a longer path is
        // cut, and the connect then fails with exit code 11.
        std::memcpy(addr.sun_path, path.constData(), std::min<size_t>(path.size(), sizeof(addr.sun_path) - 1));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
            ::_exit(11);
        [[maybe_unused]] ssize_t n = ::send(fd, &f, sizeof(f), MSG_NOSIGNAL); // the server may have hung up already
        ::shutdown(fd, SHUT_WR);
        char buf[64];
        n = ::read(fd, buf, sizeof(buf));
        ::_exit(n <= 0 ? 0 : 12); // closed or reset, never answered
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    ::chmod(path.constData(), 0600);
    ::chmod(parentDir.constData(), parentStat.st_mode & 07777);
    // The modes are restored before these checks, since a failing ASSERT leaves the test at once
    // and would leave the folder open.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no other user, 11: could not connect, 12: got an answer";
    LRESULT after = 0;
    ASSERT_NE(SendMessageTimeout(PeerWnd, MsgCopyCount, 0, 0, SMTO_BLOCK, 1000, &after), 0);
    EXPECT_EQ(after, before);
}

// The reverse of the test above: here the listener belongs to another user, and the connecting
// side has to notice and refuse.
TEST(IpcSockets, ListenerOfAnotherUserIsRefusedByTheClient)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    QTemporaryDir dir;
    // The child has given up root by the time it creates its socket here, so the directory must be
    // writable for everyone.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QString path = dir.path() + "/s";
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(10);
        const int fd = ipc::ListenAt(path);
        ::chmod(QFile::encodeName(path).constData(), 0666);
        const int c = ::accept(fd, nullptr, nullptr); // the client hangs up after its check
        ::_exit(c >= 0 ? 0 : 11);
    }
    int err = 0, fd = -1;
    // The child may not listen yet, so other errors are retried up to 200 times with 10 ms between
    // them. EACCES ends the loop as the awaited verdict; file modes do not stop root, so they are
    // not its cause.
    for (int i = 0; i < 200 && fd < 0 && err != EACCES; ++i) {
        fd = ipc::ConnectTo(path, 500, 0, err);
        if (fd < 0 && err != EACCES)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_LT(fd, 0);
    EXPECT_EQ(err, EACCES);
    // Matters only when the connect wrongly succeeded. The child may still be blocked in accept,
    // so it is killed and then reaped.
    ipc::CloseFd(fd);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST(IpcSockets, FolderIsPrivate)
{
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(ipc::Folder()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());

    QTemporaryDir dir;
    QString error;
    const QString loose = dir.path() + "/loose";
    ASSERT_TRUE(QDir().mkdir(loose));
    ASSERT_EQ(::chmod(QFile::encodeName(loose).constData(), 0755), 0);
    // A folder of our own that is too open is tightened from 0755 to 0700, not refused.
    EXPECT_TRUE(ipc::PrepareFolder(loose, error)) << qPrintable(error);
    ASSERT_EQ(::stat(QFile::encodeName(loose).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const QString link = dir.path() + "/link";
    // The link leads to the folder just accepted, so the refusal can only be due to the link
    // itself.
    ASSERT_TRUE(QFile::link(loose, link));
    EXPECT_FALSE(ipc::PrepareFolder(link, error));
    QFile plain(dir.path() + "/file");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    EXPECT_FALSE(ipc::PrepareFolder(plain.fileName(), error));
    // Only root can give a directory away; a condition instead of a skip keeps the checks above in
    // force for other users.
    if (::geteuid() == 0) {
        const QString foreign = dir.path() + "/foreign";
        ASSERT_TRUE(QDir().mkdir(foreign));
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        EXPECT_FALSE(ipc::PrepareFolder(foreign, error));
        EXPECT_TRUE(error.contains("another user")) << qPrintable(error);
    }
}

TEST(IpcSockets, WindowsOfThisProcessAndPipes)
{
    int hits = 0;
    // The process id keeps parallel runs apart, so that FindWindow must return exactly this
    // window.
    const QString cls = QStringLiteral("SvIpcOwn%1").arg(::getpid());
    TIpcWindow wnd([&](UINT msg, WPARAM w, LPARAM, bool&) -> LRESULT { return msg == MsgAdd ? ++hits + w : 0; }, cls);
    ASSERT_NE(wnd.GlobalHandle(), 0u);
    EXPECT_EQ(IpcWindowProcessId(wnd.GlobalHandle()), ::getpid());
    EXPECT_EQ(FindWindow(cls.toLower()), wnd.GlobalHandle());
    LRESULT r = 0;
    ASSERT_NE(SendMessageTimeout(wnd.GlobalHandle(), MsgAdd, 10, 0, SMTO_BLOCK, 100, &r), 0);
    // The first hit plus wParam, 1 + 10: the handler ran once, although the sending thread is also
    // the one that owns the window.
    EXPECT_EQ(r, 11);

    // Pipe names cannot leave the folder.
    for (const char* bad : {"", "../x", "a/b", ".hidden", "x y"})
        EXPECT_TRUE(IpcPipePath(QString::fromLatin1(bad)).isEmpty()) << bad;
    EXPECT_TRUE(IpcPipePath("selvantro_pipe_42").startsWith(ipc::Folder() + "/"));
    EXPECT_FALSE(IpcPipeWrite("selvantro_pipe_nobody_listens", "x", 200));
}
