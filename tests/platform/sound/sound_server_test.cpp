// The encoded-data sink registry and the built-in stream server: real HTTP listeners on
// loopback, fed through an encoder handle the test opens itself.
#include "platform/sound/snd_encsink.h"
#include "platform/sound/snd_server.h"
#include "platform/sound/sound.h"
#include "support/test_streamlistener.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>

namespace {

using TestUtil::SplitIcy;

// Encoder handles of these tests, never reused, far from the library's own.
TSndHandle NewEncoder()
{
    static std::atomic<TSndHandle> next{0x7E000000};
    // The atomic increment gives concurrent callers different handles. The handle is opened before
    // it is returned because both attaching a sink and starting a server fail on an encoder that
    // is not open.
    const TSndHandle h = next++;
    SndEncodeSinksOpen(h);
    return h;
}

// Closes the test's encoder, and with it its server, at the end of a scope.
struct TEncoder
{
    TSndHandle H = NewEncoder();
    // Several tests close H themselves to end the streams and check what follows. The second close
    // made here is then a no-op, which the registry test below checks.
    ~TEncoder() { SndEncodeSinksClose(H); }
    void Deliver(const QByteArray& data) const
    {
        SndEncodeSinksDeliver(H, reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()));
    }
};

// What the client procedure saw, and what it answers.
struct TProcState
{
    // Guards the fields marked L, which the server's thread touches inside Proc while the test
    // thread reads them. Tests fill in Accept, Head and Gate before Start, so no call can be
    // running yet.
    std::mutex L;
    std::condition_variable C;
    QList<QPair<bool, QByteArray>> Events; // L; (connect, client)
    bool Accept = true;                    // L
    QByteArray Head;                       // L; written into the buffer when not empty
    std::mutex* Gate = nullptr;            // taken during every call when set
    // Raised before the gate is taken, so a test can tell that a call has begun and is blocked.
    // Events cannot show that, because it is filled only after the gate.
    std::atomic<int> Entered{0};           // calls begun

    int Count(bool connect)
    {
        std::lock_guard g(L);
        int n = 0;
        for (const auto& e : Events)
            n += e.first == connect;
        return n;
    }
    bool WaitCount(bool connect, int n)
    {
        std::unique_lock g(L);
        // The wait gives up L while it sleeps, so Proc can record its event. Events are never
        // removed, so a count once reached stays reached. After ten seconds the result is whatever
        // the predicate says then, false if events are still lacking.
        return C.wait_for(g, std::chrono::seconds(10), [&] {
            int k = 0;
            for (const auto& e : Events)
                k += e.first == connect;
            return k >= n;
        });
    }
};

// The server calls its procedure after its encoder closed, on its own thread, which runs to the
// end of the process: the states are never freed, so no static destructor runs under it.
TProcState& NewState()
{
    // A list keeps its elements in place as it grows, so references handed out earlier stay valid
    // while later tests add states. Both pointers are function statics, which C++ initialises once
    // even with several threads.
    static auto* const states = new std::list<TProcState>;
    static auto* const lock = new std::mutex;
    std::lock_guard g(*lock);
    return states->emplace_back();
}

// Runs on the server's thread for a connect and for a leave alike. It records the event,
// optionally supplies a response head, and answers with Accept.
bool Proc(TSndHandle, bool connect, const char* client, char* headers, void* user)
{
    auto* s = static_cast<TProcState*>(user);
    ++s->Entered;
    std::unique_lock<std::mutex> gate;
    // The gate comes before L. A test that holds the gate can therefore still use Count and
    // WaitCount, which need L, while this call is stuck.
    if (s->Gate)
        gate = std::unique_lock(*s->Gate);
    std::lock_guard g(s->L);
    s->Events.append({connect, QByteArray(client)});
    // With an empty Head the buffer stays untouched, which the tests use to see the server's
    // default head. qstrncpy writes at most SND_SERVER_HEAD_MAX bytes including the terminator, so
    // a longer head would be cut rather than overrun the buffer.
    if (headers && !s->Head.isEmpty())
        qstrncpy(headers, s->Head.constData(), SND_SERVER_HEAD_MAX);
    s->C.notify_all();
    return s->Accept;
}

// Port "0" lets the system pick a free port, so tests do not collide on a fixed one. The result is
// the port actually in use, or 0 on failure with the cause in SndErrorGetCode.
int Start(const TEncoder& enc, TProcState& st, uint32_t buffer = 65536, uint32_t burst = 65536,
          uint32_t flags = SND_SERVER_META, const QString& port = "0")
{
    return SndServerInit(enc.H, port, buffer, burst, flags, Proc, &st);
}

// Bytes that show their own position: a listener's share is easy to place.
QByteArray Pattern(int from, int n)
{
    QByteArray b(n, Qt::Uninitialized);
    // The values run 0, 7, 14 ... 245, 1 and repeat only after 251 bytes, as 7 and 251 share no
    // factor. A shift by a power of two, such as 8192 (160 modulo 251), therefore shows as a
    // mismatch. Position comes from `from`, so Pattern(0, 1000) followed by Pattern(1000, 99000)
    // equals Pattern(0, 100000).
    for (int i = 0; i < n; ++i)
        b[i] = char((from + i) * 7 % 251);
    return b;
}

bool BodyAtLeast(const TTestStreamListener& l, qsizetype n)
{
    // The count starts after the blank line that ends the head and includes any metadata blocks,
    // so callers expecting metadata must add those bytes to n. Until the blank line has arrived
    // the condition is false, even for n = 0.
    return const_cast<TTestStreamListener&>(l).WaitFor([&](const QByteArray& r, bool) {
        const qsizetype end = r.indexOf("\r\n\r\n");
        return end >= 0 && r.size() - end - 4 >= n;
    });
}

bool Ipv6Loopback()
{
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    // A socket can be created even where ::1 is not configured, so the bind is the real test. The
    // port is left at zero, which asks for any free one and avoids a clash with a running server.
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// --- The sink registry ---------------------------------------------------------------------------

struct TRecordingSink : ISndEncodedSink
{
    QByteArray Data, Titles;
    int Closed = 0;
    std::function<void()> OnData;
    void EncodedData(const uint8_t* data, size_t bytes) override
    {
        Data.append(reinterpret_cast<const char*>(data), qsizetype(bytes));
        // Called after the append, so a callback that detaches the sink still leaves the current
        // bytes recorded. That is why "d" ends up in the data of the sink that detaches itself.
        if (OnData)
            OnData();
    }
    void EncoderTitle(const QByteArray& title) override { Titles += title + ";"; }
    void EncoderClosed() override { ++Closed; }
};

TEST(SndEncodeSinks, DeliverToTheAttachedSinksUntilTheEncoderCloses)
{
    // Lies below the range NewEncoder counts up from, so it cannot meet a handle opened by another
    // test. It is used raw because the test needs the state before the open.
    const TSndHandle h = 0x7D000001;
    auto a = std::make_shared<TRecordingSink>(), b = std::make_shared<TRecordingSink>();
    EXPECT_FALSE(SndEncodeAttachSink(h, a)) << "not open yet";
    SndEncodeSinksOpen(h);
    EXPECT_FALSE(SndEncodeAttachSink(h, nullptr));
    ASSERT_TRUE(SndEncodeAttachSink(h, a));
    ASSERT_TRUE(SndEncodeAttachSink(h, b));
    EXPECT_EQ(SndEncodeSinkCount(h), 2);
    SndEncodeSinksDeliver(h, reinterpret_cast<const uint8_t*>("abc"), 3);
    SndEncodeSinksDeliverTitle(h, "one");
    EXPECT_EQ(a->Data, "abc");
    EXPECT_EQ(b->Titles, "one;");

    // A sink may detach itself while it is being called; it hears no more after that.
    a->OnData = [&] { SndEncodeDetachSink(h, a.get()); };
    // This delivery triggers the detach from inside the callback, and sink b must still get its
    // byte in the same round. The next one, "e", reaches b alone.
    SndEncodeSinksDeliver(h, reinterpret_cast<const uint8_t*>("d"), 1);
    SndEncodeSinksDeliver(h, reinterpret_cast<const uint8_t*>("e"), 1);
    EXPECT_EQ(a->Data, "abcd");
    EXPECT_EQ(b->Data, "abcde");
    EXPECT_EQ(SndEncodeSinkCount(h), 1);

    SndEncodeSinksClose(h);
    EXPECT_EQ(a->Closed, 0) << "detached before";
    EXPECT_EQ(b->Closed, 1);
    EXPECT_EQ(SndEncodeSinkCount(h), 0);
    // Delivering to a closed encoder has no effect: b keeps "abcde".
    SndEncodeSinksDeliver(h, reinterpret_cast<const uint8_t*>("f"), 1);
    EXPECT_EQ(b->Data, "abcde");
    EXPECT_FALSE(SndEncodeAttachSink(h, b)) << "closed";
    SndEncodeSinksClose(h); // twice: nothing more
    EXPECT_EQ(b->Closed, 1);
}

// --- The server ----------------------------------------------------------------------------------

TEST(SndServer, StartFailsWithTheErrorOfTheCause)
{
    TEncoder enc, other;
    TProcState& st = NewState();
    struct
    {
        QString Port;
        uint32_t Buffer;
        // Each row has one thing wrong. 70000 is above the highest TCP port, 65535, while the last
        // row has a valid port and fails for its empty buffer.
        int Error;
    } cases[] = {{"abc", 65536, sndErrIllParam},
                 {"", 65536, sndErrIllParam},
                 {"70000", 65536, sndErrIllParam},
                 {"-1", 65536, sndErrIllParam},
                 {"0", 0, sndErrIllParam}};
    for (const auto& c : cases) {
        EXPECT_EQ(SndServerInit(enc.H, c.Port, c.Buffer, c.Buffer, 0, Proc, &st), 0) << qPrintable(c.Port);
        EXPECT_EQ(SndErrorGetCode(), c.Error) << qPrintable(c.Port);
    }
    EXPECT_EQ(SndServerInit(0x7D0000FF, "0", 65536, 65536, 0, Proc, &st), 0);
    EXPECT_EQ(SndErrorGetCode(), sndErrHandle) << "an encoder that is not open";

    // The same encoder that was refused five times now starts, so a failed start must leave no
    // server attached to it. The success also has to reset the error code to sndOk.
    const int port = Start(enc, st);
    ASSERT_GT(port, 0);
    EXPECT_EQ(SndErrorGetCode(), sndOk);
    EXPECT_EQ(Start(enc, st), 0);
    EXPECT_EQ(SndErrorGetCode(), sndErrAlready);
    // A different encoder is needed here: on the first one the call would stop at sndErrAlready
    // before the occupied port mattered. The first server must still be running for the port to be
    // taken.
    EXPECT_EQ(Start(other, st, 65536, 65536, 0, QString::number(port)), 0);
    EXPECT_EQ(SndErrorGetCode(), sndErrBusy);
}

TEST(SndServer, NewListenerGetsTheBurstThenEverythingThatFollows)
{
    TEncoder enc;
    TProcState& st = NewState();
    // The buffer is larger than everything delivered in this test, so no listener can fall behind
    // far enough to be dropped. The burst is much smaller, so the late listener's starting point
    // differs from the early one's.
    const int port = Start(enc, st, 262144, 16384, 0);
    ASSERT_GT(port, 0);

    enc.Deliver(Pattern(0, 1000));
    TTestStreamListener early(port);
    ASSERT_TRUE(BodyAtLeast(early, 1000)) << "less than a burst so far: all of it";
    EXPECT_EQ(early.Head(), "HTTP/1.0 200 OK\r\n\r\n") << "the procedure left the default head";
    EXPECT_EQ(st.Count(true), 1);
    {
        std::lock_guard g(st.L);
        EXPECT_TRUE(st.Events.value(0).second.startsWith("127.0.0.1:")) << st.Events.value(0).second.constData();
    }

    enc.Deliver(Pattern(1000, 99000));
    TTestStreamListener late(port);
    // Waiting for the burst before delivering more fixes where this listener joined: at byte
    // 100000 - 16384 = 83616. Without the wait it might join after the next 5000 bytes and start
    // 5000 later, and the comparison below would fail.
    ASSERT_TRUE(BodyAtLeast(late, 16384));
    enc.Deliver(Pattern(100000, 5000));
    ASSERT_TRUE(BodyAtLeast(late, 16384 + 5000));
    ASSERT_TRUE(BodyAtLeast(early, 105000));
    EXPECT_EQ(late.Body(), Pattern(100000 - 16384, 16384 + 5000));
    EXPECT_EQ(early.Body(), Pattern(0, 105000));

    enc.Deliver(Pattern(105000, 100)); // too little to send at once, and nothing follows
    ASSERT_TRUE(BodyAtLeast(early, 105100));
    ASSERT_TRUE(BodyAtLeast(late, 16384 + 5100));
    EXPECT_EQ(early.Body(), Pattern(0, 105100));
}

TEST(SndServer, MetaintIsAnnouncedExactlyToListenersThatGetMetadata)
{
    const QByteArray procHead = "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n";
    const QByteArray procHeadWithMetaint = "HTTP/1.0 200 OK\r\nicy-metaint: 16000\r\nContent-Type: audio/mpeg\r\n\r\n";
    const QByteArray plain = "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n";
    // A metaint line supplied by the procedure is taken out and the server's own is put at the end
    // of the head, so both procedure heads lead to this same result. For a listener that gets no
    // metadata the line is dropped altogether.
    const QByteArray withMeta = "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-metaint:8192\r\n\r\n";
    struct
    {
        const char* Name;
        QByteArray ProcHead;
        bool Asks;
        uint32_t Flags;
        QByteArray Head;
    } cases[] = {
        {"asks", procHead, true, SND_SERVER_META, withMeta},
        {"does not ask", procHead, false, SND_SERVER_META, plain},
        {"procedure's own metaint, asks", procHeadWithMetaint, true, SND_SERVER_META, withMeta},
        {"procedure's own metaint, does not ask", procHeadWithMetaint, false, SND_SERVER_META, plain},
        {"asks, server without metadata", procHead, true, 0, plain},
        {"bare LF lines", "HTTP/1.0 200 OK\nContent-Type: audio/mpeg\n\n", true, SND_SERVER_META, withMeta},
    };
    // Three full intervals and a remainder: 3 * 8192 + 100 = 24676 bytes. The remainder shows that
    // audio after the last block is sent without waiting for another full interval.
    const QByteArray data = Pattern(0, 3 * SND_SERVER_METAINT + 100);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TEncoder enc;
        TProcState& st = NewState();
        st.Head = c.ProcHead;
        const int port = Start(enc, st, 65536, 65536, c.Flags);
        ASSERT_GT(port, 0);
        TTestStreamListener::TOptions o;
        o.Meta = c.Asks;
        TTestStreamListener l(port, o);
        ASSERT_TRUE(st.WaitCount(true, 1));
        enc.Deliver(data);
        // With no title set, a block is a single zero length byte, so the body grows by 24676 /
        // 8192 = 3 bytes. Without metadata it is exactly the audio.
        const qsizetype blocks = c.Head == withMeta ? data.size() / SND_SERVER_METAINT : 0;
        ASSERT_TRUE(BodyAtLeast(l, data.size() + blocks));
        // Closing ends the connection, so the comparisons below see the whole body, including any
        // surplus bytes that the wait for a minimum length would let pass.
        SndEncodeSinksClose(enc.H);
        ASSERT_TRUE(l.WaitEnded());
        EXPECT_EQ(l.Head(), c.Head);
        if (c.Head == withMeta) {
            const auto split = SplitIcy(l.Body(), SND_SERVER_METAINT);
            EXPECT_EQ(split.Audio, data);
            EXPECT_EQ(split.BlockUnits, (QList<int>{0, 0, 0}));
        } else {
            EXPECT_EQ(l.Body(), data);
        }
    }
}

TEST(SndServer, TitleTooLongForABlockIsCutAtACharacterBoundary)
{
    const QByteArray euro = "\xE2\x82\xAC", eAcute = "\xC3\xA9";
    struct
    {
        const char* Name;
        QByteArray Title;
        int Units;
        QByteArray Sent;
    } cases[] = {
        {"short", "A", 1, "A"},
        {"fits exactly", QByteArray(4065, 'x'), 255, QByteArray(4065, 'x')},
        {"one byte over", QByteArray(4066, 'x'), 255, QByteArray(4065, 'x')},
        {"two-byte characters", eAcute.repeated(3000), 255, eAcute.repeated(2032)},
        {"three-byte characters", euro.repeated(1400), 255, euro.repeated(1355)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TEncoder enc;
        TProcState& st = NewState();
        const int port = Start(enc, st);
        ASSERT_GT(port, 0);
        TTestStreamListener::TOptions o;
        o.Meta = true;
        TTestStreamListener l(port, o);
        ASSERT_TRUE(st.WaitCount(true, 1));
        // The title is set once the listener is in and before any audio flows, so it belongs in
        // the first block and the second must be empty.
        SndEncodeSinksDeliverTitle(enc.H, c.Title);
        enc.Deliver(Pattern(0, 2 * SND_SERVER_METAINT));
        // Two audio intervals, the first block's length byte and its units, then the second
        // block's lone length byte. For 255 units that is 16384 + 1 + 4080 + 1 = 20466 bytes.
        ASSERT_TRUE(BodyAtLeast(l, 2 * SND_SERVER_METAINT + 1 + c.Units * 16 + 1));
        SndEncodeSinksClose(enc.H);
        ASSERT_TRUE(l.WaitEnded());
        const auto split = SplitIcy(l.Body(), SND_SERVER_METAINT);
        EXPECT_EQ(split.BlockUnits, (QList<int>{c.Units, 0})) << "the title once, then empty blocks";
        ASSERT_EQ(split.Blocks.size(), 1);
        EXPECT_EQ(TestUtil::IcyTitle(split.Blocks[0]), c.Sent);
    }
}

TEST(SndServer, ListenerThatStopsReadingIsDroppedWhileTheOthersKeepPace)
{
    TEncoder enc;
    TProcState& st = NewState();
    const int port = Start(enc, st, 65536, 65536, 0);
    ASSERT_GT(port, 0);
    TTestStreamListener reader(port);
    TTestStreamListener::TOptions o;
    o.Read = false;
    TTestStreamListener stalled(port, o);
    // Both listeners must be in before feeding starts; otherwise the reader could miss the first
    // bytes and its body would not begin at Pattern(0).
    ASSERT_TRUE(st.WaitCount(true, 2));

    // Fed in steps the reader takes whole, until the stalled one has lost a whole buffer: at
    // most the socket buffers of both ends (a few MB) plus the server's buffer.
    int delivered = 0;
    const int step = 16384;
    // The loop ends as soon as a leave is recorded. The 64 MB limit, 4096 steps, keeps the test
    // finite if the stalled listener is never dropped, and the assertion after it then reports
    // that.
    while (st.Count(false) == 0 && delivered < 64 * 1024 * 1024) {
        enc.Deliver(Pattern(delivered, step));
        delivered += step;
        // Waiting for the reader at every step keeps it from lagging, so it cannot be the one
        // dropped. It also shows that the stalled connection does not hold up the others.
        ASSERT_TRUE(BodyAtLeast(reader, delivered)) << "the reader was held back at " << delivered;
    }
    ASSERT_EQ(st.Count(false), 1) << "the stalled listener was not dropped";
    EXPECT_EQ(reader.Body(), Pattern(0, delivered));
    EXPECT_FALSE(reader.Ended());
    // Taken after the last Count, which locks the same non-recursive mutex and would deadlock
    // under this guard. The first event is the reader's connect, as it connected first, and the
    // last is the leave.
    std::lock_guard g(st.L);
    EXPECT_NE(st.Events.last().second, st.Events.first().second) << "the one that left is the stalled one";
}

TEST(SndServer, OnlyGetRequestsWithAHeadInTimeReachTheProcedure)
{
    TEncoder enc;
    TProcState& st = NewState();
    const int port = Start(enc, st);
    ASSERT_GT(port, 0);
    auto make = [&](const QByteArray& request, bool send = true) {
        TTestStreamListener::TOptions o;
        o.Request = request;
        o.Send = send;
        return std::make_unique<TTestStreamListener>(port, o);
    };
    // The silent and the unfinished head are held while others come and go.
    auto silent = make({}, false);
    // The head lacks its closing blank line, so the request never becomes complete.
    auto unfinished = make("GET / HTTP/1.0\r\nHost: x\r\n");
    struct
    {
        QByteArray Request;
        QByteArray Status;
    } refused[] = {
        {"POST / HTTP/1.0\r\nContent-Length: 0\r\n\r\n", "HTTP/1.0 405 Method Not Allowed\r\n"},
        {"HEAD / HTTP/1.0\r\n\r\n", "HTTP/1.0 405 Method Not Allowed\r\n"},
        {"GET / HTTP/1.0\r\nX-Big: " + QByteArray(9000, 'a') + "\r\n\r\n", "HTTP/1.0 400 Bad Request\r\n"},
        {"\x01\x02 nonsense\r\n\r\n", "HTTP/1.0 400 Bad Request\r\n"},
    };
    for (const auto& c : refused) {
        auto l = make(c.Request);
        // A refused request gets its status and is then disconnected, so the wait ends without the
        // test closing anything.
        ASSERT_TRUE(l->WaitEnded()) << c.Request.left(20).constData();
        EXPECT_TRUE(l->Received().startsWith(c.Status)) << l->Received().constData();
    }
    TTestStreamListener good(port);
    ASSERT_TRUE(st.WaitCount(true, 1));
    // Checked after the refusals and the good request have been served, which shows that a pending
    // head does not block other connections.
    EXPECT_FALSE(silent->Ended()) << "refused before its time";

    // Both connections now run into the server's time limit for a head. They are closed without
    // any reply, unlike the malformed requests above.
    ASSERT_TRUE(silent->WaitEnded());
    ASSERT_TRUE(unfinished->WaitEnded());
    EXPECT_TRUE(silent->Received().isEmpty());
    EXPECT_TRUE(unfinished->Received().isEmpty());
    EXPECT_EQ(st.Count(true), 1) << "only the good GET was offered to the procedure";
    EXPECT_EQ(st.Count(false), 0);
}

TEST(SndServer, RefusedListenerGetsTheProcedureHeadAndNeverLeaves)
{
    struct
    {
        QByteArray ProcHead;
        QByteArray Sent;
    } cases[] = {{"HTTP/1.0 403 Server Full\r\n\r\n", "HTTP/1.0 403 Server Full\r\n\r\n"},
                 {{}, "HTTP/1.0 403 Forbidden\r\n\r\n"}};
    for (const auto& c : cases) {
        TEncoder enc;
        TProcState& st = NewState();
        st.Accept = false;
        st.Head = c.ProcHead;
        const int port = Start(enc, st);
        ASSERT_GT(port, 0);
        // Audio is already buffered when the listener arrives. The exact comparison below
        // therefore also shows that a refused listener gets none of the burst, just the head.
        enc.Deliver(Pattern(0, 1000));
        TTestStreamListener l(port);
        ASSERT_TRUE(l.WaitEnded());
        EXPECT_EQ(l.Received(), c.Sent);
        SndEncodeSinksClose(enc.H);
        EXPECT_EQ(st.Count(true), 1);
        // A leave is reported only for listeners that were accepted, so a procedure that counts
        // its listeners stays balanced.
        EXPECT_EQ(st.Count(false), 0);
    }
}

TEST(SndServer, LocalServerListensOnLoopbackAddressesOnly)
{
    const bool v6 = Ipv6Loopback();
    struct
    {
        uint32_t Flags;
        bool OtherLoopbackAddress; // 127.0.0.2: answered only by a server on every interface
    } cases[] = {{SND_SERVER_LOCAL, false}, {0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Flags);
        TEncoder enc;
        TProcState& st = NewState();
        const int port = Start(enc, st, 65536, 65536, c.Flags);
        ASSERT_GT(port, 0);
        QList<QByteArray> hosts{"127.0.0.1"};
        if (v6)
            hosts << "::1";
        for (const QByteArray& host : hosts) {
            TTestStreamListener::TOptions o;
            o.Host = host;
            TTestStreamListener l(port, o);
            ASSERT_TRUE(l.Connected()) << host.constData();
            // The head is sent after the procedure has answered, so once it is here the connect
            // event is recorded and can be examined below.
            ASSERT_TRUE(l.WaitFor([](const QByteArray& r, bool) { return r.contains("\r\n\r\n"); }));
        }
        TTestStreamListener::TOptions o;
        o.Host = "127.0.0.2";
        TTestStreamListener other(port, o);
        EXPECT_EQ(other.Connected(), c.OtherLoopbackAddress);
        if (c.OtherLoopbackAddress) {
            ASSERT_TRUE(other.WaitFor([](const QByteArray& r, bool) { return r.contains("\r\n\r\n"); }));
            // The server listens on IPv6 for both families; an IPv4 peer still reads as one.
            std::lock_guard g(st.L);
            // An IPv4 peer on a dual-family socket has a mapped address of the form
            // ::ffff:127.0.0.1. The prefixes accepted here require it to be reported in plain IPv4
            // form, and IPv6 peers in brackets.
            for (const auto& e : st.Events)
                EXPECT_TRUE(e.second.startsWith("127.0.0.1:") || e.second.startsWith("[::1]:")) << e.second.constData();
        }
    }
}

TEST(SndServer, ClosingTheEncoderNeverWaitsForTheServerAndClosesEveryListener)
{
    TEncoder enc;
    TProcState& st = NewState();
    static std::mutex gate; // outlives the calls that take it
    st.Gate = &gate;
    const int port = Start(enc, st);
    ASSERT_GT(port, 0);
    // These two connect while the gate is still free, so their calls complete. They are the
    // established listeners that the close has to end.
    TTestStreamListener a(port), b(port);
    ASSERT_TRUE(st.WaitCount(true, 2));

    // The procedure is held, as by a lock the closing thread holds: the close must not wait.
    std::unique_lock held(gate);
    TTestStreamListener c(port);
    // Entered reaches 3 while the connect count stays at 2, because the third call is stuck at the
    // gate. From here the server's thread is certain to be blocked.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return st.Entered == 3; }));
    // If the close waited for the server's thread, this would deadlock: that thread needs the
    // gate, which is released only on the next line.
    SndEncodeSinksClose(enc.H);
    held.unlock();

    ASSERT_TRUE(a.WaitEnded());
    ASSERT_TRUE(b.WaitEnded());
    ASSERT_TRUE(c.WaitEnded());
    // The third listener's procedure call finishes only after the close, yet it was accepted, so
    // it must be reported as leaving too.
    ASSERT_TRUE(st.WaitCount(false, 3)) << "every accepted listener is told it left";
    // The listening socket is closed on the server's thread some time after SndEncodeSinksClose
    // returns, so the port is probed repeatedly with new connections until one is refused.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return !TTestStreamListener(port).Connected(); })) << "the port stays open";

    // A closed encoder takes no more sinks, so the restart on the same port needs a new one.
    TEncoder again;
    TProcState& st2 = NewState();
    EXPECT_EQ(Start(again, st2, 65536, 65536, 0, QString::number(port)), port) << "the port is free again";
}

} // namespace
