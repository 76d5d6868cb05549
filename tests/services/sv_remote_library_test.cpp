// The remote library export on both back ends of the track database, and the tag actions on
// MP3, FLAC and Ogg files made by ffmpeg.
#include "sv_remote_test_fixture.h"

#include "audio/funcs_bass.h"
#include "library/db_sqlite.h"
#include "library/db_sqlite_tracks.h"
#include "library/tagedit.h"
#include "platform/db/mariadb_test_server.h"
#include "support/test_tags.h"
#include "support/test_util.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/stat.h>

namespace {

// Percent-encodes a query value as UTF-8, so that a space, "&" or "=" inside it can't end the
// parameter early: "Rock & Roll" is sent as "Rock%20%26%20Roll".
std::string Enc(const QString& AText)
{
    return QUrl::toPercentEncoding(AText).toStdString();
}

// Runs each test once per back end. SetUp picks the connection from the test parameter, and both
// kinds go through the same TdmSQLite object, which the test body fetches again with dmSQLite().
// Tracks and libraries are stored directly through that object, then read back over HTTP.
class RemoteLibrary : public TRemoteServerTest, public ::testing::WithParamInterface<TDbDriver>
{
protected:
    void SetUp() override
    {
        TRemoteServerTest::SetUp();
        ASSERT_TRUE(Dir.isValid());
        TdmSQLite* db = CreateDmSQLite();
        // The overloads of Connect differ by arguments: address, user, password and database name
        // for the server, a single file path for SQLite.
        if (GetParam() == TDbDriver::MySql) {
            Port = mariadb_test::SharedPort();
            // Port 0 means that no server runs. The skip leaves SetUp at once, so the test body
            // doesn't run, but TearDown still does and finds DbName empty.
            if (!Port)
                GTEST_SKIP() << "the MariaDB test server is not running (ctest starts it)";
            DbName = mariadb_test::UniqueDatabaseName();
            db->Connect(QStringLiteral("127.0.0.1:%1").arg(Port), mariadb_test::User, mariadb_test::Password, DbName);
        } else {
            db->Connect(Dir.filePath("tracks.db"));
        }
        // A fatal check: with no working connection the HTTP server isn't started and googletest
        // doesn't enter the test body.
        ASSERT_TRUE(db->PingResult());
        Start();
    }
    void TearDown() override
    {
        // The database object goes first, so that it no longer exists when its database is dropped
        // below.
        FreeDmSQLite();
        // DbName is filled only on the MySQL path, after the port check. With SQLite, or after a
        // skip, there is nothing to drop, and tracks.db disappears with Dir.
        if (!DbName.isEmpty())
            mariadb_test::DropDatabase(Port, DbName);
        TRemoteServerTest::TearDown();
    }
    // QTemporaryDir deletes its directory in its destructor, which runs after TearDown, so the
    // SQLite file is still there while the database object is being freed.
    QTemporaryDir Dir;
    int Port = 0;
    QString DbName;
};

// The document starts with the three bytes of the UTF-8 byte order mark and ends its lines with CR
// LF. The mark is part of the body, so Content-Length has to count it. A std::string lets the
// tests append to it and take its size.
const std::string LibraryHead = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<TracksList>\r\n"
                                "<Version version=\"1\"/>\r\n";

} // namespace

// Covers three cases in turn: a name that doesn't exist, a library with no tracks, and one with a
// single track whose texts need escaping.
TEST_P(RemoteLibrary, ExportsALibraryByName)
{
    TdmSQLite* db = dmSQLite();
    int32_t empty = -1, rock = -1;
    ASSERT_TRUE(db->LibraryCreate("Empty", empty));
    ASSERT_TRUE(db->LibraryCreate("Rock & Roll", rock));
    TdmSQLiteTracks tracks(*db);
    const int64_t id = tracks.GetTrackId("/m/a.mp3", true);
    TPlaylistEntry t;
    // The ampersand shows whether attribute values are escaped: it has to come back as "120 &amp;
    // up".
    t.BPM = "120 & up";
    t.Rating = 4;
    t.CueIn = 1500;
    ASSERT_TRUE(tracks.SetTrackParams(id, t));
    ASSERT_TRUE(db->LibraryAddTrack(rock, id, "/m/a.mp3"));

    // An unknown name gets the general HTML page, while an existing but empty library gets an XML
    // document with no Track lines, so a client can tell the two apart.
    TRemoteExchange x = Get("/?pass=top+secret&action=library&filename=Nobody");
    EXPECT_EQ(x.Body, "<HTML><BODY><B>200 OK</B></BODY></HTML>");
    x = Get("/?pass=top+secret&action=library&filename=Empty");
    EXPECT_EQ(x.Field("Content-Type"), "text/xml; charset=UTF-8");
    EXPECT_EQ(x.Field("Content-Length"), std::to_string(x.Body.size()));
    EXPECT_EQ(x.Body, LibraryHead + "</TracksList>\r\n");
    x = Get("/?pass=top+secret&action=library&filename=" + Enc("Rock & Roll"));
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
    // check is fatal because substr below would throw on a body shorter than the head.
    ASSERT_EQ(x.Body.rfind(LibraryHead, 0), 0u) << x.Body;
    const std::string line = x.Body.substr(LibraryHead.size());
    // The track was stored with no title, artist or other texts. These attributes are still
    // expected, as empty strings, in this fixed order.
    EXPECT_EQ(line.rfind("<Track title=\"\" artist=\"\" album=\"\" year=\"\" comment=\"\" genre=\"\" "
                         "filename=\"/m/a.mp3\" duration=\"0\" ",
                         0),
              0u)
        << line;
    // The spaces at both ends pin whole attributes and their neighbours: Rating has to follow BPM
    // directly.
    EXPECT_NE(line.find(" BPM=\"120 &amp; up\" Rating=\"4\" "), std::string::npos) << line;
    EXPECT_NE(line.find(" CueIn=\"1500\" "), std::string::npos) << line;
    // SVField5 closes the Track line, and the end tag follows immediately, so this also shows that
    // no second track was exported.
    EXPECT_NE(line.find("SVField5=\"\" />\r\n</TracksList>\r\n"), std::string::npos) << line;
    EXPECT_EQ(x.Field("Content-Length"), std::to_string(x.Body.size()));
    // The spool file is gone once sent.
    EXPECT_TRUE(QDir(QDir::tempPath()).entryList({"selvantro-library-*"}).isEmpty());
}

// The last argument builds the suffix of each test's name from its parameter, so a failure shows
// which back end it came from.
INSTANTIATE_TEST_SUITE_P(Backends, RemoteLibrary, ::testing::Values(TDbDriver::SQLite, TDbDriver::MySql),
                         mariadb_test::DbDriverName);

// --- Tags --------------------------------------------------------------------------------

namespace {

// Gives every test three freshly made one-second tones that carry an artist, a title and the
// comment "first". Tests change them through the HTTP actions and check the result either by
// another request or by reading the file directly.
class RemoteTags : public TRemoteServerTest
{
protected:
    void SetUp() override
    {
        TRemoteServerTest::SetUp();
        ASSERT_TRUE(Tmp.isValid());
        // The trailing slash lets tests append a bare file name. It also makes the startsWith(Dir)
        // path check match only what is inside this directory, not a neighbour whose name merely
        // begins the same way.
        Dir = Tmp.path() + QLatin1Char('/');
        TestUtil::StartApeTagging(Tmp.path());
        for (const char* ext : {"mp3", "flac", "ogg"}) {
            const QString file = Dir + "tone." + ext;
            ASSERT_TRUE(MakeTone(file)) << ext;
            TPlaylistEntry t;
            // The entry is read before it is written back, so the artist and title set by ffmpeg
            // are kept and only the comment changes.
            ReadTrackInfo(file, t, tfWithAddInfo);
            t.Comment = "first";
            ASSERT_TRUE(WriteTrackInfo(file, t, tfWithAddInfo)) << ext;
        }
        Start();
    }
    void TearDown() override
    {
        // The path check is replaced by an empty one because the lambda that one test installs
        // refers to this fixture, which is destroyed after TearDown.
        SetRemotePathCheck({});
        // The default locale belongs to the whole process, so a German one left here would carry
        // over into later tests.
        QLocale::setDefault(QLocale::c());
        FreeTagLoader();
        FinalizeTagEdit();
        TRemoteServerTest::TearDown();
    }
    // Makes a one-second 440 Hz sine with ffmpeg, which picks the format from the file extension.
    // The "&" in the title is there for the escaping checks.
    static bool MakeTone(const QString& AFile)
    {
        QStringList args{"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-metadata", "artist=Tone Artist",
                         "-metadata", "title=Tone & Title"};
        // TLEN claims 600000 ms, ten minutes, for one second of audio. A reader that trusts the
        // tag instead of measuring the audio is caught by the duration check.
        if (AFile.endsWith(".mp3"))
            args << "-metadata" << "TLEN=600000" << "-id3v2_version" << "3";
        return TestUtil::Ffmpeg(args << AFile);
    }
    // Returns the body alone; tests that need the status or a header call Get themselves.
    std::string Do(const std::string& AQuery) { return Get("/?pass=top+secret&" + AQuery).Body; }
    std::string ReadTag(const QString& AFile) { return Do("action=readtag&fn=" + Enc(AFile)); }
    // The XML is percent-encoded too, otherwise an "&" in it, as in "&x;", would start a new query
    // parameter.
    std::string WriteTag(const QString& AFile, const QString& AData)
    {
        return Do("action=writetag&fn=" + Enc(AFile) + "&data=" + Enc(AData));
    }
    static std::string Attr(const std::string& ADoc, const std::string& AName)
    {
        const size_t at = ADoc.find(" " + AName + "=\"");
        if (at == std::string::npos)
            return "<none>";
        // The 3 covers the space, the "=" and the opening quote: for " Level=\"0.0\"" the value
        // starts 5 + 3 = 8 characters after the match.
        const size_t from = at + AName.size() + 3;
        return ADoc.substr(from, ADoc.find('"', from) - from);
    }
    // A digest of the whole content, used to show that a file was not altered; an empty array
    // stands for a file that could not be opened.
    static QByteArray Sum(const QString& AFile)
    {
        QFile f(AFile);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QCryptographicHash h(QCryptographicHash::Sha256);
        h.addData(&f);
        return h.result();
    }
    QTemporaryDir Tmp;
    QString Dir;
};

} // namespace

TEST_F(RemoteTags, ReadTagGivesEveryFieldAndTheMeasuredDuration)
{
    for (const char* ext : {"mp3", "flac", "ogg"}) {
        const QString file = Dir + "tone." + ext;
        const TRemoteExchange x = Get("/?pass=top+secret&action=readtag&fn=" + Enc(file));
        // Without this header a browser would not let a script from another origin read the reply.
        EXPECT_EQ(x.Field("Access-Control-Allow-Origin"), "*");
        const std::string& doc = x.Body;
        // The encoding is written in lower case here but in upper case in the library export, so
        // the two heads can't share one constant.
        ASSERT_EQ(doc.rfind("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<TagInfo>\r\n<File FN=\"", 0), 0u)
            << doc;
        EXPECT_EQ(Attr(doc, "FN"), file.toStdString());
        EXPECT_EQ(Attr(doc, "Artist"), "Tone Artist") << ext;
        EXPECT_EQ(Attr(doc, "Title"), "Tone &amp; Title") << ext;
        EXPECT_EQ(Attr(doc, "Comment"), "first") << ext;
        // In milliseconds, so 940 to 1060 passes; a codec that works in whole frames need not give
        // exactly 1000.
        EXPECT_NEAR(std::stoi(Attr(doc, "Duration")), 1000, 60) << ext; // the audio's, not TLEN's
        EXPECT_EQ(Attr(doc, "Level"), "0.0");
        EXPECT_NE(doc.find(" PlayedHistory=\"\" />\r\n</TagInfo>\r\n"), std::string::npos) << doc;
        // The attributes in their order.
        const char* order[] = {"FN", "Duration", "Artist", "Title", "Album", "Year", "Genre", "Comment", "BPM",
                               "Rating", "Playcount", "LastPlayed", "UserField1", "UserField5", "TypeIdentifier",
                               "TagsList", "Intro", "Outro", "FadeIn", "FadeOut", "Mix", "Level", "Start", "End",
                               "PlayedHistory"};
        size_t last = 0;
        for (const char* name : order) {
            // A missing name gives npos, the largest size_t. It passes its own check, but then the
            // next name can't be greater and fails. PlayedHistory has no successor and is covered
            // by the check above the list.
            const size_t at = doc.find(std::string(" ") + name + "=\"");
            EXPECT_GT(at, last) << name;
            last = at;
        }
    }
}

TEST_F(RemoteTags, WriteTagChangesOnlyTheAttributesSent)
{
    for (const char* ext : {"mp3", "flac", "ogg"}) {
        const QString file = Dir + "tone." + ext;
        // The three attributes cover a text, a point in time and a number; those not named here
        // have to keep their values.
        EXPECT_EQ(WriteTag(file, "<File Album=\"New Album\" Intro=\"1200\" Rating=\"3\"/>"), "OK") << ext;
        std::string doc = ReadTag(file);
        EXPECT_EQ(Attr(doc, "Album"), "New Album") << ext;
        EXPECT_EQ(Attr(doc, "Artist"), "Tone Artist") << ext;
        EXPECT_EQ(Attr(doc, "Comment"), "first") << ext;
        EXPECT_EQ(Attr(doc, "Intro"), "1200") << ext;
        EXPECT_EQ(Attr(doc, "Rating"), "3") << ext;
        // An empty attribute clears a text; "-1" clears a point; the rest stays.
        EXPECT_EQ(WriteTag(file, "<File Comment=\"\" Intro=\"-1\"/>"), "OK") << ext;
        doc = ReadTag(file);
        EXPECT_EQ(Attr(doc, "Comment"), "") << ext;
        EXPECT_EQ(Attr(doc, "Intro"), "-1") << ext;
        EXPECT_EQ(Attr(doc, "Album"), "New Album") << ext;
        EXPECT_EQ(Attr(doc, "Rating"), "3") << ext;
        // Only the first File element counts.
        EXPECT_EQ(WriteTag(file, "<File Year=\"1999\"/><File Year=\"2001\" Genre=\"Polka\"/>"), "OK");
        doc = ReadTag(file);
        // Taken from the first element; the second one's Year must not override it, nor may its
        // Genre be merged in.
        EXPECT_EQ(Attr(doc, "Year"), "1999") << ext;
        EXPECT_EQ(Attr(doc, "Genre"), "") << ext;
    }
}

TEST_F(RemoteTags, LevelUsesAPointInEveryLocale)
{
    // German uses a decimal comma, so number handling that follows the default locale would write
    // -3.5 as "-3,5".
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString file = Dir + "tone.mp3";
    // Both spellings are accepted on input and have to store the same number; the reply has to use
    // the point for either.
    for (const char* level : {"-3.5", "-3,5"}) {
        EXPECT_EQ(WriteTag(file, QStringLiteral("<File Level=\"%1\"/>").arg(level)), "OK");
        TPlaylistEntry t;
        ReadTrackInfo(file, t, tfWithAddInfo);
        // Reading the file directly separates what was stored from how the reply formats it.
        EXPECT_DOUBLE_EQ(t.Level, -3.5) << level;
        EXPECT_EQ(Attr(ReadTag(file), "Level"), "-3.5") << level;
    }
}

TEST_F(RemoteTags, RefusedWritesLeaveTheFileAsItWas)
{
    const QString file = Dir + "tone.flac";
    const QByteArray before = Sum(file);
    // The rows with a bad number also carry a valid Artist, so a write that applied attributes one
    // by one before reaching the bad value would change the checksum.
    struct TRow
    {
        const char* Data;
        const char* Reply;
    } rows[] = {
        {"<!DOCTYPE File [<!ENTITY x \"boom\">]><File Artist=\"&x;\"/>", "Error: incorrect XML"},
        {"<File Artist=\"x\"", "Error: incorrect XML"},
        {"<File Artist=\"&x;\"/>", "Error: incorrect XML"},
        {"<File Artist=\"x\" Rating=\"three\"/>", "Error: incorrect value for Rating"},
        {"<File Artist=\"x\" Level=\"loud\"/>", "Error: incorrect value for Level"},
        {"<File Artist=\"x\" Intro=\"1.5s\"/>", "Error: incorrect value for Intro"},
        {"<Other Artist=\"x\"/>", "OK"}, // no File element: nothing to write
    };
    for (const auto& row : rows) {
        EXPECT_EQ(WriteTag(file, row.Data), row.Reply) << row.Data;
        EXPECT_EQ(Sum(file), before) << row.Data;
    }
}

TEST_F(RemoteTags, PathsAreCheckedBeforeAnyFileIsTouched)
{
    // Opening a FIFO for reading blocks until a writer appears, so the server has to turn it down
    // by its kind despite the .mp3 name; otherwise the request would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Dir + "fifo.mp3").constData(), 0600), 0);
    TestUtil::WriteFile(Dir + "notes.txt", "text");
    // The link has a playable name but leads to a text file. A write through it would alter
    // notes.txt, which is why that file is among the guarded ones.
    ASSERT_TRUE(QFile::link(Dir + "notes.txt", Dir + "x.mp3"));
    QDir().mkdir(Dir + "folder.mp3");
    // A real, playable copy, so nothing but the path check can refuse it.
    QFile::copy(Dir + "tone.mp3", Dir + "secret.mp3");
    SetRemotePathCheck([&](const QString& APath) { return APath.startsWith(Dir) && !APath.contains("secret"); });
    const QStringList guarded{Dir + "notes.txt", Dir + "secret.mp3"};
    QList<QByteArray> sums;
    for (const QString& f : guarded)
        sums << Sum(f);
    // A forbidden path gives the same E006 reply for both actions, while an allowed path that
    // isn't a playable file gives a different text for reading and for writing.
    struct TRow
    {
        QString File;
        const char* Read;
        const char* Write;
    } rows[] = {
        {Dir + "folder.mp3", "E102: incorrect parameter", "Error: not a playable file"},
        {"/dev/zero", "E006: Path not allowed", "E006: Path not allowed"},
        {Dir + "fifo.mp3", "E102: incorrect parameter", "Error: not a playable file"},
        {Dir + "missing.mp3", "E102: incorrect parameter", "Error: not a playable file"},
        {Dir + "notes.txt", "E102: incorrect parameter", "Error: not a playable file"},
        {Dir + "x.mp3", "E102: incorrect parameter", "Error: not a playable file"},
        {Dir + "secret.mp3", "E006: Path not allowed", "E006: Path not allowed"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ReadTag(row.File), row.Read) << row.File.toStdString();
        EXPECT_EQ(WriteTag(row.File, "<File Artist=\"x\"/>"), row.Write) << row.File.toStdString();
    }
    for (int i = 0; i < guarded.size(); ++i)
        EXPECT_EQ(Sum(guarded[i]), sums[i]) << guarded[i].toStdString();
}

TEST_F(RemoteTags, ClearTagCacheShowsChangesMadeBehindIt)
{
    const QString file = Dir + "tone.ogg";
    // This first read puts the old title into the cache, which the later steps then have to get
    // past.
    EXPECT_EQ(Attr(ReadTag(file), "Title"), "Tone &amp; Title");
    // The file replaced behind the cache with one that has the same size and time.
    const QFileInfo info(file);
    // Taken before the file is replaced, to be put onto the new one.
    const QDateTime mtime = info.lastModified();
    QString error;
    // The audio is copied, not encoded again, and "Tixle" is as long as "Title", which keeps the
    // size the same. The title is set on the audio stream because that is where Ogg keeps its
    // tags.
    ASSERT_TRUE(
        TestUtil::Ffmpeg({"-i", file, "-c", "copy", "-metadata:s:a:0", "title=Tone & Tixle", Dir + "t2.ogg"}, &error))
        << error.toStdString();
    // QFile::rename refuses to overwrite an existing file, so the old one has to go first.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QFile::rename(Dir + "t2.ogg", file));
    QFile f(file);
    // setFileTime works only on an open file.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.setFileTime(mtime, QFileDevice::FileModificationTime);
    f.close();
    EXPECT_EQ(Do("action=cleartagcache"), "OK");
    EXPECT_EQ(Attr(ReadTag(file), "Title"), "Tone &amp; Tixle");
}

TEST_F(RemoteTags, WithTheDatabaseAwayNothingIsReportedDone)
{
    // The extra information in a MySQL database whose server is not there.
    TestUtil::TClosedPort closed;
    // The address points at a port on which nothing listens, so connecting fails.
    TDatabaseParams params;
    params.Host = QStringLiteral("127.0.0.1:%1").arg(closed.Port());
    params.User = mariadb_test::User;
    params.Pass = mariadb_test::Password;
    params.Database = QStringLiteral("tracks");
    params.UsrDir = Dir;
    InitAdditionalInfoStorage(aiMySQL, params);
    // Makes sure the database really is out of reach; otherwise the replies below would prove
    // nothing.
    ASSERT_FALSE(dmSQLite()->PingResult());
    const QString file = Dir + "tone.mp3";
    // The write succeeds in part: the tag in the file is changed, but the additional information
    // can't be stored, and the reply has to say so instead of "OK".
    EXPECT_EQ(WriteTag(file, "<File Rating=\"5\" Title=\"New\"/>"),
              "Error: the track database is unavailable; only the file's tag was written");
    // Not the empty page of a library that does not exist.
    const TRemoteExchange x = Get("/?pass=top+secret&action=library&filename=Rock");
    EXPECT_EQ(x.Status, 503);
    EXPECT_EQ(x.Body, "Error: the track database is unavailable");
    // Freed here because the TearDown of RemoteTags, unlike that of RemoteLibrary, doesn't do it.
    FreeDmSQLite();
}
