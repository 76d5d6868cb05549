// The library builder: the command's option and source parser, whole builds over a
// generated folder tree on SQLite and on the MariaDB test server in every storage kind
// of the extra information, the analysis of one track and its skip rules, and the
// close while builds run.
#include <gtest/gtest.h>

#include "audio/audio_trackscanner.h"
#include "audio/thrd_baseupdate.h"
#include "foundation/com_playerini.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/sv_processflags.h"
#include "foundation/sv_report.h"
#include "foundation/sv_utils.h"
#include "library/db_sqlite.h"
#include "library/sv_bpm.h"
#include "library/sv_normalize.h"
#include "library/tagedit.h"
#include "library/tagger.h"
#include "platform/db/mariadb_test_server.h"
#include "platform/sound/sound.h"
#include "support/test_child.h"
#include "support/test_report.h"
#include "support/test_tags.h"
#include "support/test_util.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <thread>

#include <sched.h>

namespace {

// A file of an aevalsrc expression (channels separated by "|"), in the codec its extension implies.
QString Make(const QString& AFn, const QString& AExpr, double ASeconds)
{
    QDir().mkpath(QFileInfo(AFn).path());
    QStringList codec{"-c:a", "pcm_f32le"};
    if (AFn.endsWith(".mp3"))
        codec = {"-c:a", "libmp3lame", "-b:a", "128k"};
    else if (AFn.endsWith(".ogg"))
        codec = {"-c:a", "libvorbis"};
    else if (AFn.endsWith(".flac"))
        codec = {"-c:a", "flac"};
    QString error;
    EXPECT_TRUE(TestUtil::Ffmpeg(
        QStringList{"-f", "lavfi", "-i", QString("aevalsrc=exprs='%1':s=44100:d=%2").arg(AExpr).arg(ASeconds)} + codec +
            QStringList{AFn},
        &error))
        << error.toStdString();
    return AFn;
}

const QString KTone = "0.25*sin(2*PI*440*t)|0.25*sin(2*PI*440*t)";

QStringList LibraryFiles(int32_t AId)
{
    QList<TLibraryTrack> rows;
    EXPECT_TRUE(dmSQLite()->LibrarySelect(AId, rows));
    QStringList out;
    for (const auto& r : rows)
        out << r.FN;
    std::sort(out.begin(), out.end());
    return out;
}

// Whether the main log has a line of a build's end after entry AFrom: its completion
// or its failure.
bool BuildEnded(qsizetype AFrom)
{
    const auto& list = MainLog()->List();
    return std::any_of(list.begin() + AFrom, list.end(), [](const TMainLogEntry& e) {
        return e.Event.startsWith("makelibrary \"") && (e.Event.endsWith("complete.") || e.Event.contains("failed"));
    });
}

// Starts a build and runs the event loop until it has ended and logged its completion;
// the main log's lines of the build.
QStringList Build(const QString& AText)
{
    const qsizetype before = MainLog()->List().size();
    StartMakeLibrary(AText);
    EXPECT_TRUE(TestUtil::PumpUntil([&] { return LibraryUpdatesRunning() == 0 && BuildEnded(before); }, 60000));
    QStringList lines;
    for (qsizetype i = before; i < MainLog()->List().size(); ++i)
        lines << MainLog()->List()[i].Event;
    return lines;
}

} // namespace

TEST(MakeLibraryParser, OptionTable)
{
    struct
    {
        const char* Text;
        TMakeLibraryParams Want;
        const char* Rest;
    } cases[] = {
        {"<normalize:-23;skip|silence:skip|mixpoint:-14;skip|bpm;skip> Rock|/m",
         {true, true, -23, true, true, true, true, -14, true, true, true},
         "Rock|/m"},
        {"<bpm:skip>Rock", {true, false, 0, false, false, false, false, 0, false, true, false}, "Rock"},
        {"<>Rock", {true}, "Rock"},
        {"  <> ", {true}, ""},
        {"<normalize:|mixpoint:>Rock", {true}, "Rock"},
        {"<NORMALIZE:x|MixPoint:loud;SKIP>Rock", {true, true, -9, false, false, false, true, -14, true}, "Rock"},
        {"<normalize:-23.5>R", {true, true, -23.5}, "R"},
        {"<silence|bpm:>R", {true, false, 0, false, true, false, false, 0, false, true, false}, "R"},
        {"<normalize:-20|unknown:1|silence>R", {true, true, -20, false, true}, "R"},
        // No ">": only the "<" goes.
        {"<normalize:-23 Rock|/m", {}, "normalize:-23 Rock|/m"},
        {"<", {}, "<"},
        {"Rock|/m", {}, "Rock|/m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        QString text = c.Text;
        TMakeLibraryParams p;
        p.Bpm = true; // every field is reset
        ParseMakeLibraryOptions(text, p);
        EXPECT_EQ(p, c.Want);
        EXPECT_EQ(text, c.Rest);
    }
}

TEST(MakeLibraryParser, NumbersInEitherDecimalForm)
{
    const QLocale saved;
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany)}) {
        QLocale::setDefault(locale);
        SCOPED_TRACE(locale.name().toStdString());
        QString text = "<normalize:-23.5|mixpoint:-7.25> R";
        TMakeLibraryParams p;
        ParseMakeLibraryOptions(text, p);
        EXPECT_EQ(p.NormalizeTarget, -23.5);
        EXPECT_EQ(p.MixpointThreshold, -7.25);
        text = "<normalize:-23,5|mixpoint:-7,25> R";
        ParseMakeLibraryOptions(text, p);
        if (locale.decimalPoint() == ",") {
            EXPECT_EQ(p.NormalizeTarget, -23.5);
            EXPECT_EQ(p.MixpointThreshold, -7.25);
        } else { // never read as -235
            EXPECT_EQ(p.NormalizeTarget, -9);
            EXPECT_EQ(p.MixpointThreshold, -14);
        }
    }
    QLocale::setDefault(saved);
}

TEST(MakeLibraryParser, NamesAndSources)
{
    struct
    {
        const char* Text;
        const char* Name;
        QStringList Sources;
    } cases[] = {
        {" Rock | /music/a | \"/music/b c\" ", "Rock", {"/music/a", "/music/b c"}},
        {"\" Rock \"|' /x '", "Rock", {"/x"}},
        // Only "|" separates; quotes are not special inside.
        {"\"Ro|ck\"", "\"Ro", {"ck\""}},
        {"|/m", "", {"/m"}},
        {"", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        QString name = "x";
        QStringList sources{"old"};
        ParseMakeLibrarySources(c.Text, name, sources);
        EXPECT_EQ(name, c.Name);
        EXPECT_EQ(sources, c.Sources);
    }
    EXPECT_EQ(GetMakeLibraryName("makelibrary <normalize:-9|bpm> \"Rock Hits\"|/m"), "Rock Hits");
    EXPECT_EQ(GetMakeLibraryName("makelibrary Jazz"), "Jazz");
}

// --- Whole builds -------------------------------------------------------------------

enum TStorageCase { scAPE, scSQLite, scMariaDb };

class MakeLibraryBuild : public ::testing::TestWithParam<TStorageCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        SetDataFolder(Dir.filePath("data"));
        QDir().mkpath(Dir.filePath("data"));
        SetSystemIni(new TSystemIni);
        SetPlayerIni(new TPlayerIni);
        BuildPlayableExtensionList(false);
        TTagLibLoader::SetLibraryPath({});
        StartTagLoader();
        CreateMainLog();
        TDatabaseParams params;
        params.DBPath = Dir.filePath("tracks.db");
        params.UsrDir = Dir.filePath("data") + "/";
        TAddInfoStorageType kind = GetParam() == scAPE ? aiAPE : aiSQLite;
        if (GetParam() == scMariaDb) {
            Port = mariadb_test::SharedPort();
            if (!Port)
                GTEST_SKIP() << "the MariaDB test server is not running (ctest starts it)";
            DbName = mariadb_test::UniqueDatabaseName();
            params.Host = QString("127.0.0.1:%1").arg(Port);
            params.User = mariadb_test::User;
            params.Pass = mariadb_test::Password;
            params.Database = DbName;
            kind = aiMySQL;
        }
        InitAdditionalInfoStorage(kind, params);
        ASSERT_TRUE(dmSQLite()->PingResult());
        dmSQLite()->OnError = [this](QObject*, const QString& AText) {
            std::lock_guard lock(DbErrorsLock);
            DbErrors << AText;
        };
    }
    void TearDown() override
    {
        SetMakeLibraryPathCheck({});
        FinalizeTagEdit();
        SetTrackInfoDatabase(nullptr);
        FreeDmSQLite();
        FreeTagLoader();
        FreeMainLog();
        SetPlayerIni(nullptr);
        SetSystemIni(nullptr);
        if (!DbName.isEmpty())
            mariadb_test::DropDatabase(Port, DbName);
    }
    QString P(const QString& ARel) const { return Dir.filePath(ARel); }
    QStringList Errors()
    {
        std::lock_guard lock(DbErrorsLock);
        return DbErrors;
    }

    QTemporaryDir Dir;
    TReportLog Log;
    std::mutex DbErrorsLock;
    QStringList DbErrors;
    int Port = 0;
    QString DbName;
};

TEST_P(MakeLibraryBuild, WalksFoldersAndPlaylists)
{
    // root/a.mp3, root/sub/b.flac, root/sub/loop -> root, root/notes.txt; other/c.ogg only
    // through the playlist, which names a.mp3 again; refused/d.wav is never read.
    Make(P("root/a.mp3"), KTone, 3);
    Make(P("root/sub/b.flac"), KTone, 3);
    Make(P("other/c.ogg"), KTone, 3);
    Make(P("refused/d.wav"), KTone, 1);
    TestUtil::WriteFile(P("root/notes.txt"), "not audio");
    ASSERT_TRUE(QFile::link(P("root"), P("root/sub/loop")));
    TestUtil::WriteFile(P("list.m3u"), QString("#EXTM3U\n%1\n%2\n").arg(P("other/c.ogg"), P("root/a.mp3")).toUtf8());
    // a.mp3 already carries a date.
    TPlaylistEntry pre;
    pre.DateAdded = "2020-01-02 03:04:05";
    WriteTrackInfo(P("root/a.mp3"), pre, tfAddInfoOnly);
    SetMakeLibraryPathCheck([](const QString& APath) { return !APath.contains("/refused"); });

    Build(QString("<normalize:-23> Rock|%1|%2|%3|%4")
              .arg(P("root"), P("list.m3u"), P("missing.m3u"), P("refused")));
    const int32_t id = dmSQLite()->LibraryGetIdByName("Rock");
    ASSERT_GE(id, 0);
    EXPECT_EQ(LibraryFiles(id), (QStringList{P("other/c.ogg"), P("root/a.mp3"), P("root/sub/b.flac")}));
    EXPECT_TRUE(Log.Lines.contains(
        QString("makelibrary: unable to read playlist (file not found) playlist: \"%1\"").arg(P("missing.m3u"))))
        << Log.Lines.join('\n').toStdString();
    EXPECT_TRUE(Log.Lines.contains("makelibrary: path not allowed: " + P("refused")));
    EXPECT_TRUE(std::any_of(MainLog()->List().begin(), MainLog()->List().end(),
                            [](const TMainLogEntry& e) { return e.Event == "makelibrary \"Rock\" complete."; }));
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();

    // The extra information, read back in this storage kind: a measured level, and the
    // date stamped only where there was none.
    for (const char* f : {"root/a.mp3", "root/sub/b.flac", "other/c.ogg"}) {
        SCOPED_TRACE(f);
        TPlaylistEntry e;
        ReadTrackInfo(P(f), e, tfWithAddInfo);
        // The tone measures -12.7 LUFS (-13.2 as MP3), so the level is -10 to -11 dB.
        EXPECT_NEAR(e.Level, -10.5, 1);
        if (QString(f) == "root/a.mp3")
            EXPECT_EQ(e.DateAdded, "2020-01-02 03:04:05");
        else
            EXPECT_TRUE(QDateTime::fromString(e.DateAdded, "yyyy-MM-dd HH:mm:ss").isValid()) << e.DateAdded.toStdString();
    }

    // A second run clears the library first: a row of an earlier walk is gone.
    ASSERT_TRUE(dmSQLite()->LibraryAddTrack(id, 999999, "/gone.mp3"));
    Build(QString("Rock|%1").arg(P("root/sub")));
    // Entered from below, the link leads up once: the walk sees a.mp3 through it.
    EXPECT_EQ(LibraryFiles(id), (QStringList{P("root/sub/b.flac"), P("root/sub/loop/a.mp3")}));
}

TEST_P(MakeLibraryBuild, WithoutANameTheBuildSaysItFailedAndSendsNoSql)
{
    Make(P("root/a.wav"), KTone, 1);
    EXPECT_EQ(Build(QString("|%1").arg(P("root"))).join('\n').toStdString(),
              "makelibrary \"\" failed: the library could not be created.");
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
}

// The connection of the program's module, as the server numbers it.
int64_t ModuleConnectionId()
{
    int64_t id = -1;
    EXPECT_TRUE(dmSQLite()->ExecGuarded(
        [&](TDbConnection& c) { id = DbAsInt64(c.OpenSQL("SELECT CONNECTION_ID()").Value(0, 0), -1); }));
    return id;
}

TEST_P(MakeLibraryBuild, StudiosTakeTurnsAndALostConnectionIsTakenUpAgain)
{
    if (GetParam() != scMariaDb)
        GTEST_SKIP() << "studios share a MariaDB server";
    for (int i = 0; i < 6; ++i)
        Make(P(QString("root/t%1.wav").arg(i)), KTone, 0.2);
    int32_t id = -1;
    ASSERT_TRUE(dmSQLite()->LibraryCreate("Shared", id));
    ASSERT_TRUE(dmSQLite()->LibraryAddTrack(id, 999999, "/gone.mp3"));

    // Another studio builds the library: this one waits for it, its rows untouched.
    TdmSQLite other;
    other.Connect(QString("127.0.0.1:%1").arg(Port), mariadb_test::User, mariadb_test::Password, DbName);
    ASSERT_TRUE(other.PingResult());
    QString why;
    auto othersBuild = other.LockLibraryBuild(id, {}, why);
    ASSERT_TRUE(othersBuild) << why.toStdString();
    const qsizetype before = MainLog()->List().size();
    StartMakeLibrary(QString("Shared|%1").arg(P("root")));
    EXPECT_FALSE(TestUtil::PumpUntil([&] { return BuildEnded(before); }, 1000));
    EXPECT_EQ(LibraryFiles(id), QStringList{"/gone.mp3"});

    // Once the other's build has ended, this one runs; its connection is cut first
    // (as by a server restart): it connects again and goes on.
    ASSERT_TRUE(other.ExecGuarded([&](TDbConnection& c) {
        c.ExecSQL(QString("KILL CONNECTION %1").arg(ModuleConnectionId()));
    }));
    othersBuild.reset();
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return LibraryUpdatesRunning() == 0 && BuildEnded(before); }, 60000));
    EXPECT_EQ(MainLog()->List().back().Event, "makelibrary \"Shared\" complete.");
    EXPECT_EQ(LibraryFiles(id).size(), 6);
    // Every row whole: its tag row is there.
    ASSERT_TRUE(dmSQLite()->ExecGuarded([&](TDbConnection& c) {
        const TDbResult r = c.OpenSQL(
            QString("SELECT count(*) FROM library_%1 L JOIN taginfo I ON I.track_id = L.track_id").arg(id));
        EXPECT_EQ(DbAsInt64(r.Value(0, 0)), 6);
    }));
}

TEST_P(MakeLibraryBuild, WithoutTheDatabaseTheBuildSaysSo)
{
    if (GetParam() != scMariaDb)
        GTEST_SKIP() << "the SQLite file is always there";
    Make(P("root/a.wav"), KTone, 0.2);
    // A server that is not there: nothing listens on the port.
    TestUtil::TClosedPort closed;
    dmSQLite()->Connect(QString("127.0.0.1:%1").arg(closed.Port()), mariadb_test::User, mariadb_test::Password, DbName);
    ASSERT_FALSE(dmSQLite()->PingResult());
    EXPECT_EQ(Build(QString("Rock|%1").arg(P("root"))).join('\n').toStdString(),
              "makelibrary \"Rock\" failed: the track database is unavailable.");
}

INSTANTIATE_TEST_SUITE_P(Storage, MakeLibraryBuild, ::testing::Values(scAPE, scSQLite, scMariaDb),
                         [](const ::testing::TestParamInfo<TStorageCase>& AInfo) -> std::string {
                             return AInfo.param == scAPE ? "APE" : AInfo.param == scSQLite ? "SQLite" : "MariaDb";
                         });

// --- The analysis of one track ---------------------------------------------------------

TEST(MakeLibraryAnalysis, MeasuresAndSkipRules)
{
    QTemporaryDir dir;
    SetPlayerIni(new TPlayerIni);
    PlayerIni()->Threshold = 0.01;
    PlayerIni()->ThresholdEnd = 0.01;
    // 1.5 s silence, 6 s tone, then a 3 s linear fade to nothing, 2 s silence: 12.5 s.
    const QString fn = Make(dir.filePath("shape.wav"),
                            "if(lt(t\\,1.5)\\,0\\,if(lt(t\\,7.5)\\,0.5\\,if(lt(t\\,10.5)\\,0.5*(10.5-t)/3\\,0)))"
                            "*sin(2*PI*1000*t)",
                            12.5);
    const auto never = [] { return false; };
    TMakeLibraryParams all;
    QString opts = "<silence|mixpoint:-14>";
    ParseMakeLibraryOptions(opts, all);

    TPlaylistEntry t;
    t.Filename = fn;
    t.MixPoint = -1;
    ASSERT_TRUE(TBaseUpdateThrd::AnalyseTrack(t, all, never));
    // The scanner keeps 25 ms before the first sound.
    EXPECT_NEAR(t.CueIn, 1475, 5);
    // The fade falls below 0.01 at 10.44 s.
    EXPECT_NEAR(t.CueOut, 10440, 5);
    // -14 dB (0.2) is passed at 9.3 s, 3.2 s before the end.
    EXPECT_NEAR(t.MixPoint, 3200, 5);

    // Skip rules: a level of 0 is measured, 2.5 left; CueIn 0 with CueOut -1 is scanned,
    // CueIn 5 is not; a mix point of 0 is kept, -1 measured; BPM "skip" only re-measures.
    TMakeLibraryParams skip;
    opts = "<normalize:-23;skip|silence:skip|mixpoint:-14;skip|bpm;skip>";
    ParseMakeLibraryOptions(opts, skip);
    struct
    {
        double Level;
        int32_t CueIn, CueOut, MixPoint;
        bool WantLevel, WantSilence, WantMix;
    } cases[] = {
        {0, 0, -1, 0, true, true, false},
        {2.5, 5, 0, -1, false, false, true},
        {2.5, 0, 7, 0, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Level);
        TPlaylistEntry e;
        e.Filename = fn;
        e.Level = c.Level;
        e.CueIn = c.CueIn;
        e.CueOut = c.CueOut;
        e.MixPoint = c.MixPoint;
        const bool changed = TBaseUpdateThrd::AnalyseTrack(e, skip, never);
        EXPECT_EQ(changed, c.WantLevel || c.WantSilence || c.WantMix);
        EXPECT_EQ(e.Level != c.Level, c.WantLevel);
        EXPECT_EQ(e.CueIn != c.CueIn, c.WantSilence);
        EXPECT_EQ(e.MixPoint != c.MixPoint, c.WantMix);
        EXPECT_TRUE(e.BPM.isEmpty()); // no BPM to re-measure
    }

    // A silent file: the level stays and nothing counts as a change.
    const QString silent = Make(dir.filePath("silent.wav"), "0", 2);
    TMakeLibraryParams norm;
    opts = "<normalize:-23>";
    ParseMakeLibraryOptions(opts, norm);
    TPlaylistEntry s;
    s.Filename = silent;
    s.Level = 1.5;
    EXPECT_FALSE(TBaseUpdateThrd::AnalyseTrack(s, norm, never));
    EXPECT_EQ(s.Level, 1.5);

    // A stop during the measurement: the value is dropped.
    t.Level = 0;
    EXPECT_FALSE(TBaseUpdateThrd::AnalyseTrack(t, norm, [] { return true; }));
    EXPECT_EQ(t.Level, 0);
    SetPlayerIni(nullptr);
}

// All four measurements share one decoding stream: each gives what it gives on a stream of its own.
TEST(MakeLibraryAnalysis, SharedStreamGivesEachMeasurementsOwnResult)
{
    QTemporaryDir dir;
    SetPlayerIni(new TPlayerIni);
    PlayerIni()->Threshold = 0.01;
    PlayerIni()->ThresholdEnd = 0.02;
    // 1 s silence, clicks at 120 per minute to 245 s, a 3 s fade, 2 s silence: 250 s of MP3, so that the
    // tempo is taken from 0:30 to 4:00 of the loudness read.
    const QString fn = Make(dir.filePath("beat.mp3"),
                            "if(lt(t\\,1)\\,0\\,if(lt(t\\,245)\\,0.6\\,if(lt(t\\,248)\\,0.6*(248-t)/3\\,0)))"
                            "*sin(2*PI*800*t)*(0.2+0.8*lt(mod(t\\,0.5)\\,0.06))",
                            250);
    TMakeLibraryParams all;
    QString opts = "<normalize:-23|silence|mixpoint:-14|bpm>";
    ParseMakeLibraryOptions(opts, all);
    TPlaylistEntry t;
    t.Filename = fn;
    t.MixPoint = -1;
    ASSERT_TRUE(TBaseUpdateThrd::AnalyseTrack(t, all, [] { return false; }));

    double level = 0;
    ASSERT_TRUE(GetLoudnessGain(fn, level, nullptr, nullptr, -23));
    EXPECT_EQ(t.Level, level);
    TTrackScanner silence(0.01, 0.02, 0, 0, true, level);
    const TTrackScanData s = silence.Scan(fn, stSilence);
    EXPECT_EQ(t.CueIn, int32_t(s.start_sec * 1000));
    EXPECT_EQ(t.CueOut, int32_t((s.length_sec - s.end_sec) * 1000));
    EXPECT_NEAR(t.CueIn, 975, 30);
    TTrackScanner mix(0, 0, 0, std::pow(10.0, -14 / 20.0), true, level);
    EXPECT_EQ(t.MixPoint, mix.Scan(fn, stMix).DetectedMixPoint);
    int32_t bpm = 0;
    ASSERT_TRUE(GetTrackBpm(fn, bpm, nullptr, nullptr));
    EXPECT_EQ(t.BPM, QString::number(bpm));
    EXPECT_NEAR(t.BPM.toInt(), 120, 2);
    SetPlayerIni(nullptr);
}

// The one read of a file gives what each measurement gives on a read of its own, in every codec;
// where the scanners' answers lie in samples the read did not keep (a slow rise, a long fade
// out), the file is scanned on its own.
TEST(MakeLibraryAnalysis, OneReadGivesWhatEachMeasurementGivesAlone)
{
    QTemporaryDir dir;
    SetPlayerIni(new TPlayerIni);
    // 1 s silence, clicks at 120 per minute to 66 s, a 3 s fade, 2 s silence.
    const QString clicks = "if(lt(t\\,1)\\,0\\,if(lt(t\\,66)\\,0.6\\,if(lt(t\\,69)\\,0.6*(69-t)/3\\,0)))"
                           "*sin(2*PI*800*t)*(0.2+0.8*lt(mod(t\\,0.5)\\,0.06))";
    // Rising to 0.5 over 30 s, held 10 s, falling to nothing over 60 s.
    const QString fades = "if(lt(t\\,30)\\,t/60\\,if(lt(t\\,40)\\,0.5\\,0.5*(100-t)/60))*sin(2*PI*440*t)";
    const struct
    {
        const char* Name;
        QString Expr;
        double Seconds;
        QString Options;
        double Threshold, ThresholdEnd;
    } cases[] = {
        {"clicks.flac", clicks + "|" + clicks, 71, "<normalize:-23|silence|mixpoint:-14|bpm>", 0.01, 0.02},
        {"clicks.ogg", clicks + "|0.5*" + clicks, 71, "<normalize:-23|silence|mixpoint:-14|bpm>", 0.01, 0.02},
        {"clicks.mp3", "0.5*" + clicks + "|" + clicks, 71, "<normalize:-23|silence|mixpoint:-14|bpm>", 0.01, 0.02},
        // The level stays 0 dB: the start passes 0.4 at 24 s, the mix point 0.43 (-7.4 dB) 51 s before the end.
        {"fades.wav", fades + "|" + fades, 100, "<silence|mixpoint:-7.4|bpm>", 0.4, 0.01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString fn = Make(dir.filePath(c.Name), c.Expr, c.Seconds);
        PlayerIni()->Threshold = c.Threshold;
        PlayerIni()->ThresholdEnd = c.ThresholdEnd;
        TMakeLibraryParams params;
        QString opts = c.Options;
        ParseMakeLibraryOptions(opts, params);
        TPlaylistEntry t;
        t.Filename = fn;
        t.MixPoint = -1;
        ASSERT_TRUE(TBaseUpdateThrd::AnalyseTrack(t, params, [] { return false; }));

        // Each on its own, on a float copy of the decoded samples: the decoder cannot seek to the last
        // page of an Ogg file, where the scanners' walks back begin.
        const QString copy = fn + ".wav";
        ASSERT_TRUE(TestUtil::Ffmpeg({"-i", fn, "-c:a", "pcm_f32le", copy}, nullptr));
        double level = 0;
        if (params.Normalize) {
            ASSERT_TRUE(GetLoudnessGain(copy, level, nullptr, nullptr, -23));
            EXPECT_EQ(t.Level, level);
        }
        const TTrackScanData s = TTrackScanner(c.Threshold, c.ThresholdEnd, 0, 0, true, level).Scan(copy, stSilence);
        EXPECT_EQ(t.CueIn, int32_t(s.start_sec * 1000));
        EXPECT_EQ(t.CueOut, int32_t((s.length_sec - s.end_sec) * 1000));
        const double mix = std::pow(10.0, params.MixpointThreshold / 20);
        EXPECT_EQ(t.MixPoint, TTrackScanner(0, 0, 0, mix, true, level).Scan(copy, stMix).DetectedMixPoint);
        int32_t bpm = 0;
        EXPECT_EQ(t.BPM, GetTrackBpm(copy, bpm, nullptr, nullptr) ? QString::number(bpm) : QString());
    }
    SetPlayerIni(nullptr);
}

// --- The close ---------------------------------------------------------------------------

TEST(MakeLibraryClose, WaitsForAWriteUnderWayBeyondItsLimit)
{
    if (!TestUtil::InTestChild()) {
        TestUtil::RunTestInChild();
        return;
    }
    CreateMainLog();
    ASSERT_TRUE(BeginLibraryWrite());
    SetProgramClosing();
    EXPECT_FALSE(BeginLibraryWrite()); // nothing new starts once closing
    std::atomic<bool> released{false};
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        released = true;
        EndLibraryWrite();
    });
    WaitForLibraryUpdates();
    EXPECT_TRUE(released.load());
    writer.join();
    ASSERT_FALSE(MainLog()->List().isEmpty());
    EXPECT_EQ(MainLog()->List().last().Event, "makelibrary: waiting for a tag write to finish before closing");
    FreeMainLog();
}

TEST(MakeLibraryClose, NothingIsAddedOrStoredAfterTheFlag)
{
    if (!TestUtil::InTestChild()) {
        TestUtil::RunTestInChild();
        return;
    }
    QTemporaryDir dir;
    SetDataFolder(dir.filePath("data"));
    SetSystemIni(new TSystemIni);
    BuildPlayableExtensionList(false);
    TestUtil::StartApeTagging(dir.path(), dir.filePath("data"));
    CreateMainLog();
    // Long enough that the close lands in a measurement.
    Make(dir.filePath("m/t0.mp3"), KTone, 40);
    for (int i = 1; i < 8; ++i)
        ASSERT_TRUE(QFile::copy(dir.filePath("m/t0.mp3"), dir.filePath(QString("m/t%1.mp3").arg(i))));
    // The build analyses one file per core it may use: on two (this child's), the eight files take
    // four rounds, and the close lands between them on a machine of any size.
    cpu_set_t cores;
    ASSERT_EQ(sched_getaffinity(0, sizeof cores, &cores), 0);
    for (int c = 0, kept = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &cores) && ++kept > 2)
            CPU_CLR(c, &cores);
    ASSERT_EQ(sched_setaffinity(0, sizeof cores, &cores), 0);
    StartMakeLibrary(QString("<normalize:-23|bpm> Long|%1").arg(dir.filePath("m")));
    const int32_t id = dmSQLite()->LibraryGetIdByName("Long");
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return !LibraryFiles(id).isEmpty(); }, 60000));

    SetProgramClosing();
    // A row under way as the flag is set may still land; none begins after it, though files
    // read and analysed before it wait their turn.
    const qsizetype atFlag = LibraryFiles(id).size();
    WaitForLibraryUpdates();
    const QStringList added = LibraryFiles(id);
    EXPECT_LE(added.size(), atFlag + 1);
    QList<double> levels;
    for (int i = 0; i < 8; ++i) {
        TPlaylistEntry e;
        ReadTrackInfo(dir.filePath(QString("m/t%1.mp3").arg(i)), e, tfWithAddInfo);
        levels << e.Level;
    }
    // Let the builder run out (a measurement stops within one block).
    ASSERT_TRUE(TestUtil::WaitUntil([] { return LibraryUpdatesRunning() == 0; }, 30000));
    EXPECT_LT(added.size(), 8);
    EXPECT_EQ(LibraryFiles(id), added);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const QString fn = dir.filePath(QString("m/t%1.mp3").arg(i));
        TPlaylistEntry e;
        ReadTrackInfo(fn, e, tfWithAddInfo);
        EXPECT_EQ(e.Level, levels[i]);
        // Every file still decodes whole: a write never stopped half-way.
        const TSndHandle h = SndStreamCreateFile(fn, 0, 0, SND_STREAM_DECODE | SND_SAMPLE_FLOAT);
        ASSERT_NE(h, 0u);
        EXPECT_NEAR(SndChannelBytes2Seconds(h, SndChannelGetLength(h)), 40, 0.2);
        SndStreamFree(h);
    }
    FinalizeTagEdit();
    SetTrackInfoDatabase(nullptr);
    FreeDmSQLite();
    FreeTagLoader();
}
