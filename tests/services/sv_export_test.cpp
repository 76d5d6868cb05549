// The now-playing export against real outputs: the file in the data folder, an FTP
// server (pyftpdlib) in passive and active mode, and the recording HTTP/HTTPS receiver.
#include "services_fixture.h"

#include "foundation/ansi_codepage.h"
#include "foundation/basetype.h"
#include "foundation/file_utils.h"
#include "foundation/sv_trackxml.h"
#include "foundation/sv_utils_titles.h"
#include "services/sv_export.h"
#include "support/test_receivers.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QXmlStreamReader>

#include <thread>

namespace {

// The broadcast side: a cast title and a listener total.
struct TCastTitle : TBroadcastServices
{
    // The en dash tells the forms apart: the XML document keeps it, the plain text forms turn it
    // into a hyphen.
    QString Title = QString::fromUtf8("Ann – Song");
    int32_t GetTotalListeners() override { return 3; }
    void StartBroadcastOutput(int32_t) override {}
    QString GetBroadcastTitle() override { return Title; }
};

// One flat colour, so a test can recognise a picture by a single pixel. With PNG the colour
// survives exactly; JPEG is good enough where only size or presence counts.
QByteArray Picture(int AW, int AH, const char* AFormat = "JPEG", QRgb AColor = qRgb(200, 30, 30))
{
    QImage img(AW, AH, QImage::Format_RGB32);
    img.fill(AColor);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, AFormat);
    return out;
}

// STARTED carries the clock: the same fixed text for comparisons.
QString FixStarted(QString AText)
{
    // The pattern stops at the next quote and replace() changes every match, so the current, next
    // and previous elements are all covered in one call.
    return AText.replace(QRegularExpression("STARTED=\"[^\"]*\""), "STARTED=\"T\"");
}

// The file name is built from the title, so special characters in a title turn up in FILENAME as
// well.
TPlaylistEntry Track(const QString& AArtist, const QString& ATitle, int64_t ADuration = 185000)
{
    TPlaylistEntry t;
    t.Artist = AArtist;
    t.Title = ATitle;
    t.Filename = "/music/" + ATitle + ".mp3";
    t.Duration = ADuration;
    return t;
}

class ExportTest : public ServicesTest
{
protected:
    void SetUp() override
    {
        ServicesTest::SetUp();
        // Cast is a member of the fixture, so TearDown has to uninstall it before the fixture is
        // destroyed.
        InstallServices<TBroadcastServices>(&Cast);
        Ini()->bEnableExport = true;
        // A leading backslash means the data folder, so this is the file that NowPlaying() names.
        Ini()->XMLExportFileName = "\\nowplaying.txt";
        Ini()->ArtworkExportFileName = "\\artwork.png";
        Ini()->ArtworkExport = false;
        Ini()->ArtworkSize = 64;
        Ini()->bFTPOn = false;
        Ini()->bHTTPOn = false;
        Ini()->IncludeNextTrack = true;
        Ini()->HTTPRequestUserAgent = "ExportAgent/1";
        // Artwork and hooks are held outside the fixture; clearing them here keeps an earlier
        // test's picture or delays out of this one.
        SetExportArtwork(nullptr);
        SetExportTestHooks({});
    }
    void TearDown() override
    {
        // An EXPECT and not an ASSERT: after a timeout the rest of the teardown still has to run,
        // or the service pointer would outlive Cast.
        EXPECT_TRUE(WaitExportIdle(30000));
        // The export is shut down while the settings, the log and the cast title are still
        // installed; the base class removes its part last.
        ShutdownExport(2000);
        SetExportTestHooks({});
        InstallServices<TBroadcastServices>(nullptr);
        ServicesTest::TearDown();
    }
    void Export(const TPlaylistEntry& ACurrent, const TPlaylistEntry* ANext = nullptr,
                const TPlaylistEntry* APrevious = nullptr, bool AStopped = false)
    {
        ExportNowPlaying(ACurrent, ANext, APrevious, AStopped);
        // Exports finish in the background, so files and requests may be checked only after this
        // wait. A failed ASSERT here leaves just this helper; the calling test goes on.
        ASSERT_TRUE(WaitExportIdle(30000));
        TestUtil::Pump(5); // queued log lines
    }
    QString NowPlaying() const { return Data + "nowplaying.txt"; }
    TCastTitle Cast;
};

TEST_F(ExportTest, DocumentByteExact)
{
    // Format 0 is the XML document; 1 is ANSI text and 2 is UTF-8 text with a byte order mark.
    Ini()->iExportFormat = 0;
    TPlaylistEntry cur = Track("Ann", "Song", 3725900);
    cur.Intro = 12500;
    TPlaylistEntry next = Track("", "Next\tOne", 65000);
    // The neighbours take CASTTITLE from their Identifier, while the current track takes it from
    // the broadcast service. LISTENERS likewise appears on the current track alone.
    next.Identifier = "Next – cast";
    TPlaylistEntry prev = Track("Old", "Prev", 0);
    prev.Identifier = "Prev cast";
    Export(cur, &next, &prev);
    const QByteArray bytes = TestUtil::ReadFile(NowPlaying());
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QString version = QCoreApplication::applicationFilePath().isEmpty()
                                ? QString()
                                : GetFileVersionStr(QCoreApplication::applicationFilePath());
    // The document carries the version of the running program, here the test executable, so that
    // file needs a four-part version of its own. Without this check an empty version on both sides
    // would compare equal.
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+\\.\\d+$").match(version).hasMatch()) << version.toStdString();
    const QString expected =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
        "<PLAYER name=\"Selvantro\" version=\"" + version + "\">\r\n"
        "<TRACK ARTIST=\"Ann\" TITLE=\"Song\" ALBUM=\"\" YEAR=\"\" GENRE=\"\" COMMENT=\"\" FILENAME=\"/music/Song.mp3\" "
        "DURATION=\"1:02:05\"  STARTED=\"T\" PLAYCOUNT=\"0\" LASTPLAYED=\"\" INTRO=\"12.50\" OUTRO=\"0.00\" LANGUAGE=\"\" "
        "F1=\"\" F2=\"\" F3=\"\" F4=\"\" F5=\"\" CASTTITLE=\"Ann \u2013 Song\" LISTENERS=\"3\" />\r\n"
        "<NEXTTRACK><TRACK ARTIST=\"\" TITLE=\"Next&#09;One\" ALBUM=\"\" YEAR=\"\" GENRE=\"\" COMMENT=\"\" "
        "FILENAME=\"/music/Next&#09;One.mp3\" DURATION=\"01:05\"  STARTED=\"T\" PLAYCOUNT=\"0\" LASTPLAYED=\"\" "
        "INTRO=\"0.00\" OUTRO=\"0.00\" LANGUAGE=\"\" F1=\"\" F2=\"\" F3=\"\" F4=\"\" F5=\"\" "
        "CASTTITLE=\"Next \u2013 cast\" /></NEXTTRACK>\r\n"
        "<PREVTRACK><TRACK ARTIST=\"Old\" TITLE=\"Prev\" ALBUM=\"\" YEAR=\"\" GENRE=\"\" COMMENT=\"\" "
        "FILENAME=\"/music/Prev.mp3\" DURATION=\"\u2013\u2013:\u2013\u2013\"  STARTED=\"T\" PLAYCOUNT=\"0\" "
        "LASTPLAYED=\"\" INTRO=\"0.00\" OUTRO=\"0.00\" LANGUAGE=\"\" F1=\"\" F2=\"\" F3=\"\" F4=\"\" F5=\"\" "
        "CASTTITLE=\"Prev cast\" /></PREVTRACK>\r\n"
        "</PLAYER>";
    // mid(3) skips the three bytes of the byte order mark, which were checked above.
    EXPECT_EQ(FixStarted(QString::fromUtf8(bytes.mid(3))).toStdString(), expected.toStdString());

    // Without IncludeNextTrack: no NEXTTRACK.
    Ini()->IncludeNextTrack = false;
    Export(cur, &next, nullptr);
    const QString doc = QString::fromUtf8(TestUtil::ReadFile(NowPlaying()).mid(3));
    EXPECT_FALSE(doc.contains("NEXTTRACK"));
    // The three breaks follow the XML declaration, the PLAYER tag and the current track. There is
    // none after the closing tag, so a neighbour element or a trailing line end would change the
    // count.
    EXPECT_EQ(doc.count("\r\n"), 3);
}

TEST_F(ExportTest, TextFormsAndStopped)
{
    TPlaylistEntry cur = Track("Ann", "Song");
    TPlaylistEntry next = Track("Bo", QString::fromUtf8("Zwei – drei"));
    // The table replaces "A" by "4", which turns "Ann" into "4nn" and shows that the conversion
    // reaches the exported text.
    TestUtil::WriteFile(Data + "textconversion.txt", "[Convert]\nA=4\n");
    // The byte order mark and the text are separate literals because a hex escape takes in every
    // hex digit that follows: written together, the "4" would become part of \xBF.
    const struct
    {
        int format;
        bool includeNext;
        QByteArray bytes;
    } cases[] = {
        {2, true, "\xEF\xBB\xBF" "4nn - Song\r\nBo - Zwei - drei"},
        {2, false, "\xEF\xBB\xBF" "4nn - Song"},
        {1, false, "4nn - Song"},
    };
    for (const auto& c : cases) {
        Ini()->iExportFormat = c.format;
        Ini()->IncludeNextTrack = c.includeNext;
        Export(cur, &next);
        EXPECT_EQ(TestUtil::ReadFile(NowPlaying()), c.bytes) << c.format << c.includeNext;
    }
    // ANSI bytes for format 1.
    QFile::remove(Data + "textconversion.txt");
    // The loop leaves the format at 1, so this goes out without a byte order mark and the é is the
    // single byte E9.
    Cast.Title = QString::fromUtf8("Café");
    Export(cur);
    EXPECT_EQ(TestUtil::ReadFile(NowPlaying()), QByteArray("Caf\xE9"));
    // Stopped: the empty text.
    Ini()->iExportFormat = 2;
    Ini()->StrNowPlayingEmpty = "Off air";
    // This entry point is not covered by the Export helper, so the test waits for the write
    // itself.
    ExportNowPlayingStopped();
    ASSERT_TRUE(WaitExportIdle(30000));
    EXPECT_EQ(TestUtil::ReadFile(NowPlaying()), "\xEF\xBB\xBF" "Off air");
}

TEST_F(ExportTest, FileNames)
{
    const QString abs = Tmp.path() + "/sub/abs.txt";
    QDir().mkpath(Tmp.path() + "/sub");
    // Backslashes become slashes, a trailing one is dropped, and a bare name lands in the data
    // folder. Drive letters, URLs and network shares are refused, and each refusal has to come
    // with an error text.
    const struct
    {
        QString setting;
        QString file; // empty: refused
    } cases[] = {
        {"\\nowplaying.txt", Data + "nowplaying.txt"},
        {"np.txt", Data + "np.txt"},
        {"\\sub\\x.txt\\", Data + "sub/x.txt"},
        {abs, abs},
        {"C:\\np.txt", ""},
        {"ftp://host/np.txt", ""},
        {"\\\\server\\share\\np.txt", ""},
    };
    for (const auto& c : cases) {
        QString file, error;
        EXPECT_EQ(ResolveExportFileName(c.setting, file, error), !c.file.isEmpty()) << c.setting.toStdString();
        if (!c.file.isEmpty())
            EXPECT_EQ(file, c.file);
        else
            EXPECT_FALSE(error.isEmpty());
    }
    // The same refusal through a whole export: the reason ends up in the log, once for the one
    // export.
    Ini()->XMLExportFileName = "C:\\np.txt";
    Export(Track("A", "B"));
    EXPECT_EQ(LogLinesWith("NowPlaying can not be updated: the file name has a drive letter").size(), 1);
}

TEST_F(ExportTest, WritesStayInOrder)
{
    Ini()->iExportFormat = 0;
    Ini()->ArtworkExport = true;
    TExportTestHooks hooks;
    // Each write is slowed by 2 ms so that the exports below outrun the writer and work piles up
    // behind it.
    hooks.FileWriteDelayMs = 2;
    SetExportTestHooks(hooks);
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, broken{0}, pictures{0}, brokenPictures{0};
    // Reads both files while they are being replaced. A file that cannot be opened at that moment
    // is passed over, but one that opens must parse to its end: a half-written document gives an
    // XML error and a cut-off picture a null image.
    std::thread reader([&] {
        while (!stop) {
            QFile f(NowPlaying());
            if (f.open(QIODevice::ReadOnly)) {
                QXmlStreamReader x(f.readAll().mid(3));
                while (!x.atEnd())
                    x.readNext();
                ++reads;
                broken += x.hasError();
            }
            QFile p(Data + "artwork.png");
            if (p.open(QIODevice::ReadOnly)) {
                ++pictures;
                brokenPictures += QImage::fromData(p.readAll(), "PNG").isNull();
            }
        }
    });
    const int total = 300;
    for (int i = 0; i < total; ++i) {
        // The red value carries the track number modulo 256, so the picture on disk tells which
        // export it came from.
        const QByteArray pic = Picture(40, 30, "PNG", qRgb(i % 256, 0, 0));
        SetExportArtwork(&pic);
        ExportNowPlaying(Track("A", QString("Song %1").arg(i)), nullptr, nullptr, false);
    }
    ASSERT_TRUE(WaitExportIdle(30000));
    stop = true;
    reader.join();
    // Without at least one successful read the zero counts below would prove nothing.
    EXPECT_GT(reads, 0);
    EXPECT_EQ(broken, 0);
    EXPECT_EQ(brokenPictures, 0);
    EXPECT_TRUE(QString::fromUtf8(TestUtil::ReadFile(NowPlaying())).contains("TITLE=\"Song 299\""));
    const QImage last = QImage::fromData(TestUtil::ReadFile(Data + "artwork.png"), "PNG");
    ASSERT_FALSE(last.isNull());
    // The 40 by 30 source comes out as a square of ArtworkSize.
    EXPECT_EQ(last.size(), QSize(64, 64));
    // 299 % 256 is 43, so the centre pixel shows that the picture of the last export won, as the
    // title above does for the text.
    EXPECT_EQ(qRed(last.pixel(32, 32)), 299 % 256);
    // Writes may be merged when newer content is waiting, but there must not be more than one for
    // each export.
    EXPECT_LT(ExportFileWrites(), total + 1);
    std::printf("note: %d exports, %d file writes, %d reads of the file, %d of the picture\n", total,
                ExportFileWrites(), int(reads), int(pictures));

    // No artwork deletes the file, in order after the writes.
    SetExportArtwork(nullptr);
    // A deletion that overtook a waiting picture write would let the file come back, so it has to
    // take its place in the same order.
    Export(Track("A", "none"));
    EXPECT_FALSE(QFile::exists(Data + "artwork.png"));
}

TEST_F(ExportTest, ASlowWriteIsReportedOncePerEpisode)
{
    TExportTestHooks hooks;
    // The first write passes the 100 ms limit while the test pumps for 200 ms and is still running
    // when exports 2 to 4 arrive. All three find it unfinished, yet one line is expected.
    hooks.FileWriteDelayMs = TestUtil::Scaled(400); // outlasts the 200 ms below
    hooks.SlowWriteMs = 100;
    SetExportTestHooks(hooks);
    ExportNowPlaying(Track("A", "1"), nullptr, nullptr, false);
    TestUtil::Pump(200);
    for (int i = 2; i < 5; ++i)
        ExportNowPlaying(Track("A", QString::number(i)), nullptr, nullptr, false);
    ASSERT_TRUE(WaitExportIdle(30000));
    TestUtil::Pump(20);
    EXPECT_EQ(LogLinesWith("NowPlaying can not be updated: the previous write has not finished.").size(), 1);
    // The format is not set here, so the test relies on the settings' default being UTF-8 text
    // with a byte order mark. E2 80 93 is the en dash of the cast title in UTF-8, which the text
    // form writes as a hyphen.
    EXPECT_EQ(TestUtil::ReadFile(NowPlaying()), "\xEF\xBB\xBF" + Cast.Title.toUtf8().replace("\xE2\x80\x93", "-"));
}

TEST_F(ExportTest, ArtworkWriteFailureIsReportedOncePerEpisode)
{
    Ini()->ArtworkExport = true;
    // The folder does not exist and the export is not expected to create it, so each write fails
    // until the test makes the folder.
    Ini()->ArtworkExportFileName = "\\missing-folder\\art.png";
    const QByteArray pic = Picture(20, 20);
    SetExportArtwork(&pic);
    for (int i = 0; i < 3; ++i) {
        ExportArtwork();
        ASSERT_TRUE(WaitExportIdle(30000));
    }
    TestUtil::Pump(20);
    // Three failures in a row make one episode and one line.
    EXPECT_EQ(LogLinesWith("Artwork can not be written: ").size(), 1);
    QDir().mkpath(Data + "missing-folder");
    // This success ends the episode. Without it the failure after the folder is removed again
    // would count as a repeat and stay out of the log.
    ExportArtwork();
    ASSERT_TRUE(WaitExportIdle(30000));
    EXPECT_TRUE(QFile::exists(Data + "missing-folder/art.png"));
    QDir(Data + "missing-folder").removeRecursively();
    ExportArtwork();
    ASSERT_TRUE(WaitExportIdle(30000));
    TestUtil::Pump(20);
    EXPECT_EQ(LogLinesWith("Artwork can not be written: ").size(), 2);
}

// One FTP server serves the whole suite; each test gets its port and login through the settings.
// Files uploaded by one test are therefore still there for the next.
class ExportFtpTest : public ExportTest
{
protected:
    static void SetUpTestSuite()
    {
        Ftp = new TFtpTestServer;
        ASSERT_TRUE(Ftp->Start("ftpuser", "ftp-Secret9"));
    }
    static void TearDownTestSuite()
    {
        delete Ftp;
        Ftp = nullptr;
    }
    void SetUp() override
    {
        ExportTest::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
        // pointer without a check of their own.
        ASSERT_NE(Ftp, nullptr);
        Ini()->bFTPOn = true;
        Ini()->sFTPServer = "127.0.0.1";
        Ini()->iFTPPort = Ftp->Port();
        Ini()->sFTPUser = "ftpuser";
        Ini()->sFTPPassword = "ftp-Secret9";
    }
    static inline TFtpTestServer* Ftp = nullptr;
};

TEST_F(ExportFtpTest, UploadsContentAndPictureInBothModes)
{
    for (const bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        // Each mode has a folder of its own, so a file left by the passive round cannot pass for
        // an upload of the active one.
        const QString dir = passive ? "pub" : "act";
        QDir().mkpath(Ftp->Home() + "/" + dir);
        Ini()->bFTPPasv = passive;
        Ini()->sFTPDir = dir;
        Ini()->iExportFormat = 1; // the file in ANSI, the upload in UTF-8
        Ini()->ArtworkExport = true;
        Cast.Title = QString::fromUtf8("Café – Bar");
        const QByteArray pic = Picture(300, 200);
        SetExportArtwork(&pic);
        Export(Track("A", "B"));
        EXPECT_EQ(TestUtil::ReadFile(NowPlaying()), QByteArray("Caf\xE9 - Bar"));
        // The same text leaves in two encodings: the local file holds é as E9, the upload as the
        // two UTF-8 bytes, without a byte order mark.
        EXPECT_EQ(TestUtil::ReadFile(Ftp->Home() + "/" + dir + "/nowplaying.txt"), QString::fromUtf8("Café - Bar").toUtf8());
        const QImage up = QImage::fromData(TestUtil::ReadFile(Ftp->Home() + "/" + dir + "/artwork.png"), "PNG");
        EXPECT_EQ(up.size(), QSize(64, 64));
        // The upload has to be the very bytes of the local file, not a second encoding of the
        // picture.
        EXPECT_EQ(TestUtil::ReadFile(Ftp->Home() + "/" + dir + "/artwork.png"), TestUtil::ReadFile(Data + "artwork.png"));

        // Without artwork: the exact name is deleted, another case kept.
        TestUtil::WriteFile(Ftp->Home() + "/" + dir + "/Artwork.png", "keep");
        SetExportArtwork(nullptr);
        Export(Track("A", "C"));
        EXPECT_FALSE(QFile::exists(Ftp->Home() + "/" + dir + "/artwork.png"));
        EXPECT_EQ(TestUtil::ReadFile(Ftp->Home() + "/" + dir + "/Artwork.png"), "keep");
        EXPECT_FALSE(QFile::exists(Data + "artwork.png"));
        EXPECT_TRUE(LogLinesWith("FTP error").isEmpty()) << LogLines().join('\n').toStdString();
    }
}

TEST_F(ExportFtpTest, AWrongPasswordIsLoggedWithoutIt)
{
    Ini()->sFTPPassword = "wrong-Pass7";
    Export(Track("A", "B"));
    const QStringList errors = LogLinesWith("FTP error: ");
    // The failed login has to be reported exactly once, which also proves that there is a line in
    // which the password could have shown up.
    ASSERT_EQ(errors.size(), 1) << LogLines().join('\n').toStdString();
    for (const QString& line : LogLines())
        EXPECT_FALSE(line.contains("wrong-Pass7")) << line.toStdString();
}

class ExportHttpTest : public ExportTest
{
protected:
    static void SetUpTestSuite()
    {
        Http = new THttpReceiver;
        ASSERT_TRUE(Http->Start());
    }
    static void TearDownTestSuite()
    {
        delete Http;
        Http = nullptr;
    }
    void SetUp() override
    {
        ExportTest::SetUp();
        ASSERT_NE(Http, nullptr);
        // The receiver is shared by the suite, so requests and prepared answers of earlier tests
        // are dropped before anything is counted.
        Http->ClearRequests();
        Http->ClearAnswers();
        // Makes the receiver's own certificate acceptable for the HTTPS requests; the base
        // teardown clears the setting.
        NetSetCaFile(Http->CaFile());
        Ini()->bHTTPOn = true;
        Ini()->XMLExportFileName = ""; // the macros are built all the same
    }
    THTTPRequest* AddPlayback(const QString& AUrl, const QString& AType = "GET", int AEncoding = 0)
    {
        THTTPRequest* r = AddRequest(AUrl, AEncoding);
        // AddRequest subscribes to errors, so the flags are swapped to have the entry follow track
        // changes instead.
        r->NotifyErrors = false;
        r->NotifyPlayback = true;
        r->RequestType = AType;
        return r;
    }
    static QUrlQuery Query(const QByteArray& AQuery)
    {
        // QUrlQuery leaves "+" as it is, while the exporter writes blanks that way. A real plus is
        // expected percent-encoded, so the replacement does not touch it.
        return QUrlQuery(QString::fromLatin1(AQuery).replace('+', "%20"));
    }
    static inline THttpReceiver* Http = nullptr;
};

TEST_F(ExportHttpTest, GetAndPostWithMacros)
{
    Cast.Title = QString::fromUtf8("Zoë & Co");
    AddPlayback(Http->Url("/get?a=%artist&c=%casttitle&x=%xmldata"));
    // Encoding 1 sends ANSI: the ë becomes the one byte EB, where UTF-8 would give C3 AB.
    AddPlayback(Http->HttpsUrl("/ansi?a=%artist"), "GET", 1);
    AddPlayback(Http->Url("/post?c=%casttitle&n=2#frag"), "POST");
    AddPlayback("ops@example.org"); // e-mail entries are not for the export
    AddPlayback(Http->Url("/other"), "PUT");
    AddPlayback(Http->Url("/off"))->Enabled = false;
    AddPlayback(Http->Url("/nonotify"))->NotifyPlayback = false;
    Export(Track(QString::fromUtf8("Zoë"), "T"));
    const QList<THttpReceiver::TRequest> r = Http->Requests();
    // Of the seven entries the first three qualify. The others drop out by being a mail address,
    // by an unsupported method, by being disabled and by not asking for playback.
    ASSERT_EQ(r.size(), 3);
    EXPECT_EQ(r[0].Method, "GET");
    EXPECT_EQ(r[0].Headers.value("user-agent"), "ExportAgent/1");
    const QUrlQuery q = Query(r[0].Path.mid(r[0].Path.indexOf('?') + 1));
    EXPECT_EQ(q.queryItemValue("a", QUrl::FullyDecoded), QString::fromUtf8("Zoë"));
    EXPECT_EQ(q.queryItemValue("c", QUrl::FullyDecoded), QString::fromUtf8("Zoë & Co"));
    EXPECT_TRUE(q.queryItemValue("x", QUrl::FullyDecoded).startsWith("<?xml version=\"1.0\""));
    // The ampersand was escaped once for XML and then percent-encoded for the URL; decoding the
    // query undoes the second step and must leave &amp; in place.
    EXPECT_TRUE(q.queryItemValue("x", QUrl::FullyDecoded).contains("CASTTITLE=\"Zoë &amp; Co\""));
    EXPECT_TRUE(r[1].Tls);
    EXPECT_TRUE(r[1].Path.startsWith("/ansi?a=Zo%EB") || r[1].Path.startsWith("/ansi?a=Zo%eb"))
        << r[1].Path.toStdString();
    EXPECT_EQ(r[2].Method, "POST");
    EXPECT_EQ(r[2].Path, "/post");
    EXPECT_EQ(r[2].Headers.value("content-type"), "application/x-www-form-urlencoded");
    // For POST the query moves into the body and leaves the path bare. The fixed "n=2" goes along,
    // the fragment is dropped, and the title's "&" is encoded so that it cannot start a new field.
    EXPECT_EQ(r[2].Body, "c=Zo%c3%ab+%26+Co&n=2");
}

TEST_F(ExportHttpTest, ArtworkGoesByPostAndIsRefusedInALongGet)
{
    Ini()->ArtworkExport = true;
    Ini()->ArtworkSize = 256;
    // A noisy picture: its PNG is far beyond what a URL may hold.
    QImage noise(256, 256, QImage::Format_RGB32);
    // The formula gives the same noise in every run; neighbouring pixels differ so much that PNG
    // can hardly compress them.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            noise.setPixel(x, y, qRgb((x * 7919 + y * 104729) % 256, (x * y) % 256, (x + y * 31) % 256));
    QByteArray pic;
    QBuffer b(&pic);
    b.open(QIODevice::WriteOnly);
    noise.save(&b, "PNG");
    SetExportArtwork(&pic);
    AddPlayback(Http->Url("/get?art=%artwork"));
    AddPlayback(Http->Url("/post?t=%title&art=%artwork"), "POST");
    Export(Track("A", "B"));
    const QList<THttpReceiver::TRequest> r = Http->Requests();
    // The GET is refused before it is sent, and that must not keep the POST behind it from going
    // out.
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].Path, "/post");
    // The Query helper is not used here: it would turn any "+" into a blank, and "+" is a base64
    // character.
    const QUrlQuery q(QString::fromLatin1(r[0].Body));
    const QByteArray png = QByteArray::fromBase64(q.queryItemValue("art", QUrl::FullyDecoded).toLatin1());
    EXPECT_EQ(png, TestUtil::ReadFile(Data + "artwork.png"));
    EXPECT_EQ(QImage::fromData(png, "PNG").size(), QSize(256, 256));
    // The number in the log is the entry's place in the list, counted from 1.
    const QStringList errors = LogLinesWith("HTTP Request (#1) error: URL too long for GET (");
    ASSERT_EQ(errors.size(), 1) << LogLines().join('\n').toStdString();
    EXPECT_TRUE(errors[0].endsWith(" bytes); use POST for %artwork"));
}

TEST_F(ExportHttpTest, ATitleHoldingMacrosIsOnlyAValue)
{
    AddPlayback(Http->Url("/t?t=%title&c=%casttitle"));
    Export(Track("A", "%artwork&x=1%casttitle"));
    const QList<THttpReceiver::TRequest> r = Http->Requests();
    ASSERT_EQ(r.size(), 1);
    const QUrlQuery q = Query(r[0].Path.mid(r[0].Path.indexOf('?') + 1));
    // The title holds macro names and an "&". Had its text been expanded again or left unencoded,
    // there would be more than two items or other values.
    EXPECT_EQ(q.queryItems().size(), 2) << r[0].Path.toStdString();
    EXPECT_EQ(q.queryItemValue("t", QUrl::FullyDecoded), "%artwork&x=1%casttitle");
}

TEST_F(ExportHttpTest, AFullQueueDropsTheOldestAndSaysSoOnce)
{
    AddPlayback(Http->Url("/q?t=%title"));
    Http->SetStalled(true);
    ExportNowPlaying(Track("A", "0"), nullptr, nullptr, false);
    // Track 0 has to be at the receiver, and so out of the queue, before the others are added;
    // otherwise the number of dropped entries would depend on timing.
    ASSERT_TRUE(Http->WaitForRequests(1));
    for (int i = 1; i < 15; ++i)
        ExportNowPlaying(Track("A", QString::number(i)), nullptr, nullptr, false);
    Http->SetStalled(false);
    ASSERT_TRUE(WaitExportIdle(30000));
    TestUtil::Pump(20);
    QList<QByteArray> paths;
    for (const auto& r : Http->Requests())
        paths << r.Path;
    // With 0 held at the receiver, tracks 1 to 14 compete for ten waiting places. The newest ten,
    // 5 to 14, stay and 1 to 4 go, which is the 4 in the log line.
    EXPECT_EQ(paths, (QList<QByteArray>{"/q?t=0", "/q?t=5", "/q?t=6", "/q?t=7", "/q?t=8", "/q?t=9", "/q?t=10",
                                        "/q?t=11", "/q?t=12", "/q?t=13", "/q?t=14"}));
    EXPECT_EQ(LogLinesWith("NowPlaying HTTP requests dropped: ").join('|'), "NowPlaying HTTP requests dropped: 4");
}

TEST_F(ExportHttpTest, RelayAndStationDirectory)
{
    TExportTestHooks hooks;
    // The receiver plays the directory host: host and port have to match the request's address for
    // the artist and title split to apply.
    hooks.StationDirectoryHost = "127.0.0.1:" + QString::number(Http->Port());
    hooks.RelayActive = 1;
    SetExportTestHooks(hooks);
    AddPlayback(Http->Url("/dir?a=%artist&t=%title"));
    Export(Track("", "Some Band - Their Song"));
    EXPECT_TRUE(Http->Requests().isEmpty()); // relay active, HTTPReqForRelay off
    Ini()->HTTPReqForRelay = true;
    Export(Track("", "Some Band - Their Song"));
    ASSERT_EQ(Http->Requests().size(), 1);
    // The track has no artist, so for this host the title is cut at " - " and the halves fill
    // %artist and %title.
    EXPECT_EQ(Http->Requests()[0].Path, "/dir?a=Some+Band&t=Their+Song");
    // Another host: no split.
    hooks.StationDirectoryHost = "elsewhere.example";
    SetExportTestHooks(hooks);
    Export(Track("", "Some Band - Their Song"));
    ASSERT_EQ(Http->Requests().size(), 2);
    EXPECT_EQ(Http->Requests()[1].Path, "/dir?a=&t=Some+Band+-+Their+Song");
}

TEST_F(ExportHttpTest, ErrorsAreLoggedCappedAndWithoutTheAddress)
{
    // The logged body is capped at 200 characters with its line break turned into a blank: "line1
    // line2 " takes 12, which leaves 188 of the 400 x.
    Http->Answer("/fail", 500, QByteArray("line1\nline2 ") + QByteArray(400, 'x'));
    AddPlayback(Http->Url("/fail?key=SECRETKEY123&t=%title"));
    AddPlayback(Http->Url("/ok?t=%title"));
    AddPlayback(Http->HttpsUrl("/tls"));
    Export(Track("A", "B"));
    ASSERT_EQ(Http->Requests().size(), 3);
    NetSetCaFile(Http->OtherCaFile()); // the third is refused before a request
    Export(Track("A", "B"));
    // Three requests from the first export plus two from the second, as the TLS one fails in the
    // handshake.
    EXPECT_EQ(Http->Requests().size(), 5);
    const QStringList errors = LogLinesWith("HTTP Request (#");
    // Entry 1 fails in both exports and entry 3 in the second; entry 2 goes through each time.
    ASSERT_EQ(errors.size(), 3) << errors.join('\n').toStdString();
    EXPECT_EQ(errors[0].toStdString(),
              ("HTTP Request (#1) error: HTTP/1.0 500 Internal Server Error \"line1 line2 " + QByteArray(188, 'x') + "\"")
                  .toStdString());
    EXPECT_EQ(errors[1], errors[0]); // every failure is logged
    EXPECT_TRUE(errors[2].startsWith("HTTP Request (#3) error: "));
    for (const QString& line : LogLines()) {
        EXPECT_FALSE(line.contains("SECRETKEY123")) << line.toStdString();
        // The trailing slash limits the check to addresses that go on into a path, the part that
        // would carry the query.
        EXPECT_FALSE(line.contains("127.0.0.1:" + QString::number(Http->Port()) + "/")) << line.toStdString();
    }
}

} // namespace
