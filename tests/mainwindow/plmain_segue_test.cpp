// The segue editor hand-over (arguments, result records, who may answer) and the
// Cuebench launcher, with a stand-in program in a program folder of the test's own.

#include "mainwindow/plmain_segue.h"

#include "audio/audio_playback.h"
#include "foundation/com_collections.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/uac.h"
#include "mainwin_fixture.h"
#include "mainwindow/plmain_profilewindow.h"
#include "mainwindow/fr_playlist.h"
#include "mainwindow/thrd_CuebenchLauncher.h"
#include "platform/ipc/ipc.h"
#include "platform/sound/sound.h"
#include "platform/sys/sys_msgbox.h"
#include "playout/audio_playback_controller.h"
#include "support/test_item.h"
#include "support/test_util.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unistd.h>

namespace {

using TestUtil::PumpUntil;

// Runs the hand-over on a playlist view alone, without the main window. What the code looks up
// globally (program and data folder, main profile, message box hook) is pointed at this fixture's
// own objects in SetUp.
class SegueEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Tmp.isValid());
        Prog = Tmp.path() + "/prog/";
        QDir().mkpath(Prog);
        SetProgramFolder(Prog);
        SetDataFolder(Tmp.path() + "/");
        SetMainProfile(&Profile);
        // Rule 1 (the default) fades in over 1.5 s; rule 2 ("JINGLE" in the title) mixes at 2.25 s.
        TFileTypesArray* rules = Profile.GetFileTypes();
        rules->Clear();
        // Three rules, 0 to 2. Rule 0 is left as created; the tests rely on 1 and 2.
        for (int i = 0; i < 3; ++i)
            rules->Add();
        rules->GetItem(1)->IsFadeIn = true;
        rules->GetItem(1)->FadeIn = 1.5f;
        rules->GetItem(1)->Mix = 9.f; // not used: IsMix is off
        rules->GetItem(2)->Id = "JINGLE";
        rules->GetItem(2)->FadeIn = 0.4f;
        rules->GetItem(2)->Mix = 2.25f;
        rules->GetItem(2)->FadeOut = 1.f;
        Mixer = SndMixerCreate(44100, 2, SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_MIXER_NONSTOP);
        P = std::make_unique<TPlayback>(Mixer, nullptr, [] { return 46000.5; });
        Fr = std::make_unique<TPlaylistFr>();
        Fr->Init(P.get());
        // The text of each reported message box lands in Boxes, where the tests for failed starts
        // look for it.
        SetMessageBoxLogHook([this](const QString& AText, const QString&, int) { Boxes << AText; });
    }
    void TearDown() override
    {
        // The environment belongs to the whole test process and is inherited by each tool it
        // starts, so a value left here would steer the tool of a later test.
        for (const char* v : {"FAKE_TOOL_LOG", "FAKE_TOOL_RECORD", "FAKE_TOOL_EXIT", "FAKE_TOOL_WAIT_MS"})
            qunsetenv(v);
        // The hook captures this fixture and must go before the fixture does.
        SetMessageBoxLogHook({});
        // Taken down in reverse order of creation: the view was given P, and P was built on Mixer.
        Fr.reset();
        P.reset();
        SndChannelFree(Mixer);
        SetMainProfile(nullptr);
    }
    TPlaylist& Pl() { return *Fr->Playlist(); }
    // The title decides which file type rule applies, so it can be given apart from the name;
    // without one the name serves as title. The playlist takes over the item, and the returned
    // pointer is only borrowed.
    TPlaylistItem* Add(const QString& AName, const QString& ATitle = QString())
    {
        auto item = BareItem("/music/" + AName, 60000);
        item->TrackTitle = ATitle.isEmpty() ? AName : ATitle;
        return Pl().AddItem(std::move(item));
    }
    // The stand-in program placed in the program folder under AName.
    void PlaceTool(const QString& AName)
    {
        const QString src = qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/fake_segue_tool";
        // A hard link saves the copy; it fails when the two folders are on different file systems,
        // and then the file is copied.
        ASSERT_TRUE(::link(QFile::encodeName(src).constData(), QFile::encodeName(Prog + AName).constData()) == 0 ||
                    QFile::copy(src, Prog + AName));
    }
    // Builds a record in which each field and slot has its own number, so a value that lands in
    // the wrong place shows up. Slot 1, for example, gets cue-in 250, fade-in 1001, fade-out 2001,
    // cue-out 50001, mix 3001 and level -2.5. Its cue-in is a parameter because one test needs a 0
    // there. Callers pass two or three names, as a record has three slots.
    static TSegueResult Record(std::initializer_list<QString> ANames, int32_t ACueIn1 = 250)
    {
        TSegueResult r;
        r.Count = int32_t(ANames.size());
        int k = 0;
        for (const QString& n : ANames) {
            r.FileName[k] = n;
            r.CueIn[k] = k == 1 ? ACueIn1 : 100 + k;
            r.FadeIn[k] = 1000 + k;
            r.FadeOut[k] = 2000 + k;
            r.CueOut[k] = 50000 + k;
            r.Mix[k] = 3000 + k;
            r.Level[k] = -1.5f - k;
            ++k;
        }
        return r;
    }

    QTemporaryDir Tmp;
    QString Prog;
    TProfileStd Profile;
    uint32_t Mixer = 0;
    std::unique_ptr<TPlayback> P;
    std::unique_ptr<TPlaylistFr> Fr;
    QStringList Boxes;
};

} // namespace

// The last row starts nothing; the second-to-last names two files; three rows describe all
// three items, -1 fields of a rule above 1 taking that rule's values, and rule 1 the defaults.
TEST_F(SegueEditor, ArgumentsDescribeUpToThreeItems)
{
    Add("a.mp3");
    TPlaylistItem* b = Add("b.mp3", "JINGLE b");
    Add("c.mp3");
    // Rule 2 would give a fade-out of 1 s, that is 1000; the item's 700 must win.
    b->FadeOut = 700; // its own value stays
    b->CueIn = 120;
    // Row 2 is the last one and has no follower to blend into, so there is no command line at all.
    EXPECT_TRUE(SegueEditorArguments(Pl(), 2, 2, 77, Profile.GetFileTypes()).isEmpty());
    const QStringList head = {Prog + "blendpad", "-fn0=/music/b.mp3", "-fn1=/music/c.mp3"};
    // Rule 1 in milliseconds: its 1.5 s fade-in becomes 1500. The mix is 0 despite the 9 s in the
    // rule, because IsMix is off.
    const QStringList defaults = {"-deffi=1500", "-defmx=0", "-deffo=0", "-handle=77"};
    // Item 0 here is b, under rule 2: 0.4 s gives 400 and 2.25 s gives 2250, while 700 and 120 are
    // its own. Its cue-out was not set and no rule supplies one, so it stays -1. Item 1 is c under
    // rule 1 and is sent as -1 throughout, leaving the editor to use the defaults.
    const QStringList items = {"-fi0=400", "-mx0=2250", "-fo0=700", "-ci0=120", "-co0=-1",
                               "-fi1=-1",  "-mx1=-1",   "-fo1=-1",  "-ci1=-1",  "-co1=-1"};
    EXPECT_EQ(SegueEditorArguments(Pl(), 1, 2, 77, Profile.GetFileTypes()), head + defaults + items);
    const QStringList three = SegueEditorArguments(Pl(), 0, 3, 77, Profile.GetFileTypes());
    EXPECT_EQ(three.mid(0, 4),
              QStringList({Prog + "blendpad", "-fn0=/music/a.mp3", "-fn1=/music/b.mp3", "-fn2=/music/c.mp3"}));
    // The program and three names, four shared arguments, then five values for each of three
    // items: 23 in all.
    EXPECT_EQ(three.size(), 4 + 4 + 15);
    // The first item's values start at index 8, after those two groups of four.
    EXPECT_EQ(three.mid(8, 5), QStringList({"-fi0=-1", "-mx0=-1", "-fo0=-1", "-ci0=-1", "-co0=-1"}));
    // "Segue Editor" on the first of three rows still describes the third item.
    EXPECT_EQ(SegueEditorArguments(Pl(), 0, 2, 77, Profile.GetFileTypes()).filter("-fi2=").size(), 1);
}

TEST_F(SegueEditor, OnlyWholeRecordsWithTwoOrThreeFilesAreTaken)
{
    const QByteArray good = EncodeSegueResult(Record({"/music/a.mp3", "/music/b.mp3"}));
    // The encoded length is fixed and does not grow with the names: the longest name below still
    // fits in 1884 bytes.
    ASSERT_EQ(good.size(), 1884);
    TSegueResult r;
    QString why;
    // The intact record must pass first; each case below then differs from it in one respect, so
    // the refusal can be put down to that.
    ASSERT_TRUE(ParseSegueResult(0x8087, good.constData(), 1884, r, why));
    EXPECT_EQ(r.Count, 2);
    EXPECT_EQ(r.FileName[1], "/music/b.mp3");
    EXPECT_EQ(r.Mix[1], 3001);
    EXPECT_FLOAT_EQ(r.Level[1], -2.5f);

    struct TCase
    {
        const char* Name;
        uintptr_t Tag;
        int Size;
        int32_t Count;
        float Level;
    };
    // The size is one byte short, the tag one too low, and the counts lie just outside the
    // accepted 2 to 3. The last case puts a NaN into slot 0, which the record does use.
    const TCase cases[] = {{"size 1883", 0x8087, 1883, 2, 0},
                           {"tag 0x8086", 0x8086, 1884, 2, 0},
                           {"count 4", 0x8087, 1884, 4, 0},
                           {"count 1", 0x8087, 1884, 1, 0},
                           {"NaN level", 0x8087, 1884, 2, std::numeric_limits<float>::quiet_NaN()}};
    for (const TCase& c : cases) {
        TSegueResult bad = Record({"/music/a.mp3", "/music/b.mp3"});
        bad.Count = c.Count;
        bad.Level[0] = c.Level;
        QByteArray bytes = EncodeSegueResult(bad);
        // The buffer is never made shorter than the encoded record or than the size announced to
        // the parser. For the 1883 case all 1884 bytes are there and only the announced size is
        // short.
        bytes.resize(std::max<qsizetype>(bytes.size(), c.Size));
        EXPECT_FALSE(ParseSegueResult(c.Tag, bytes.constData(), uint32_t(c.Size), r, why)) << c.Name;
        // A refusal has to come with a reason.
        EXPECT_FALSE(why.isEmpty()) << c.Name;
    }
    // A name of all 301 characters (no 0 after it) goes out and comes back whole.
    const QString longest(301, QLatin1Char('n'));
    // The slash replaces the first character, so the name is still 301 long.
    TSegueResult full = Record({"/" + longest.mid(1), "/music/b.mp3"});
    ASSERT_TRUE(ParseSegueResult(0x8087, EncodeSegueResult(full).constData(), 1884, r, why));
    EXPECT_EQ(r.FileName[0].size(), 301);
    // Comparing the encoded bytes covers all fields of the record at once, not just the name.
    EXPECT_EQ(EncodeSegueResult(r), EncodeSegueResult(full));
    // A level of a file the record does not use may be anything.
    TSegueResult two = Record({"/music/a.mp3", "/music/b.mp3"});
    // With a count of 2, slot 2 is unused, so its infinity does no harm, unlike the NaN in slot 0
    // above.
    two.Level[2] = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(ParseSegueResult(0x8087, EncodeSegueResult(two).constData(), 1884, r, why));
}

TEST_F(SegueEditor, ResultsReachEveryNonOverlappingOccurrence)
{
    for (const char* n : {"a.mp3", "b.mp3", "x.mp3", "a.mp3", "b.mp3"})
        Add(n);
    // Names are compared without regard to case or surrounding blanks: " /MUSIC/A.mp3 " still
    // finds /music/a.mp3.
    ApplySegueResult(Pl(), P.get(), Record({" /MUSIC/A.mp3 ", "/music/b.MP3"}, 0));
    // The pair a, b stands at rows 0 and 3. The first row of each takes slot 0 (cue-in 100, mix
    // 3000), the row after it slot 1 (level -2.5).
    for (int i : {0, 3}) {
        EXPECT_EQ(Pl()[i]->CueIn, 100) << i;
        EXPECT_EQ(Pl()[i]->Mix, 3000) << i;
        EXPECT_DOUBLE_EQ(Pl()[i + 1]->Level, -2.5) << i;
        EXPECT_EQ(Pl()[i + 1]->CueIn, -1) << "a cue-in of 0 clears the item's own" << i;
        EXPECT_FALSE(Pl()[i + 1]->InfoLoaded);
    }
    // Row 2 holds x.mp3, which the record does not name, so it keeps its unset mix.
    EXPECT_EQ(Pl()[2]->Mix, -1);

    Pl().ClearPlaylist();
    for (const char* n : {"a.mp3", "b.mp3", "a.mp3", "b.mp3"})
        Add(n);
    // The three names match rows 0 to 2, and row 2 takes the third slot: cue-in 100 + 2 = 102. Row
    // 3 is left over and stays as it was, although its name is in the record.
    ApplySegueResult(Pl(), P.get(), Record({"/music/a.mp3", "/music/b.mp3", "/music/a.mp3"}));
    EXPECT_EQ(Pl()[2]->CueIn, 102);
    EXPECT_EQ(Pl()[3]->CueIn, -1) << "the blocks do not overlap: applied once, at 0";
    EXPECT_EQ(Pl()[3]->Mix, -1);
}

// Only the blendpad this view started may answer it; the same record from another process
// is ignored.
TEST_F(SegueEditor, TheStartedEditorAnswersAndNoOtherProcess)
{
    PlaceTool("blendpad");
    Add("a.mp3");
    Add("b.mp3");
    // The editor is started for the selected row, so the selection has to be made first.
    Fr->SelectNode(0);
    const QString record = Tmp.path() + "/record";
    // The record and the variables must be in place before the start, since the tool receives its
    // environment at that moment.
    TestUtil::WriteFile(record, EncodeSegueResult(Record({"/music/a.mp3", "/music/b.mp3"})));
    const QString log = Tmp.path() + "/args";
    qputenv("FAKE_TOOL_LOG", log.toUtf8());
    qputenv("FAKE_TOOL_RECORD", record.toUtf8());
    StartSegueEditor(Fr.get(), 2);
    // Waiting has to pump events: the tool's message is answered on this thread. The answer file
    // then holds what the tool got back, 1 for taken and 0 for ignored.
    ASSERT_TRUE(PumpUntil([&] { return QFile::exists(log + ".answer"); }));
    EXPECT_EQ(TestUtil::ReadFile(log + ".answer"), "1");
    // The tool logs its arguments one to a line, without the program name, so the file names come
    // first.
    const QStringList args = QString::fromUtf8(TestUtil::ReadFile(log)).split('\n');
    EXPECT_EQ(args.mid(0, 2), QStringList({"-fn0=/music/a.mp3", "-fn1=/music/b.mp3"}));
    EXPECT_TRUE(args.contains(QStringLiteral("-handle=%1").arg(SegueWindowOf(Fr.get(), false))));
    EXPECT_EQ(Pl()[0]->Mix, 3000);

    // The same program, not started by the view.
    Pl()[0]->Mix = -1;
    // With the first answer still there, the wait below would end at once and read the old 1.
    QFile::remove(log + ".answer");
    QProcess other;
    // The program, the record and the window handle are the same as before; only the process that
    // sends it is new, so that alone must cause the refusal.
    other.start(Prog + "blendpad", {QStringLiteral("-handle=%1").arg(SegueWindowOf(Fr.get(), false))});
    ASSERT_TRUE(PumpUntil([&] { return QFile::exists(log + ".answer"); }));
    other.waitForFinished(5000);
    EXPECT_EQ(TestUtil::ReadFile(log + ".answer"), "0");
    EXPECT_EQ(Pl()[0]->Mix, -1);
}

// No tool is placed, so the program folder is empty and the start has to fail. The message must
// carry the full path that was tried.
TEST_F(SegueEditor, AMissingEditorIsReported)
{
    Add("a.mp3");
    Add("b.mp3");
    Fr->SelectNode(0);
    StartSegueEditor(Fr.get(), 2);
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_TRUE(Boxes[0].startsWith("Unable to start Segue Editor. Error: ")) << Boxes[0].toStdString();
    EXPECT_TRUE(Boxes[0].contains(Prog + "blendpad"));
}

// Exit code 1 marks the file edited and tells the main window; 0 changes nothing.
TEST_F(SegueEditor, CuebenchExitCodeOneReportsTheEdit)
{
    PlaceTool("Cuebench");
    // Taking the list also empties it, so names left by an earlier test cannot reach the
    // comparison below.
    TakeCuebenchEditedFiles();
    int done = 0;
    TMessageWindow wnd([&](UINT AMsg, WPARAM, LPARAM, bool&) -> LRESULT {
        done += AMsg == WM_SV_CUEBENCHDONE;
        return 0;
    });
    const QString log = Tmp.path() + "/args";
    qputenv("FAKE_TOOL_LOG", log.toUtf8());
    // done is a running total over both rounds: 0 after exit code 0, then 1 after exit code 1.
    // That is why it can be compared with the code itself.
    for (int code : {0, 1}) {
        qputenv("FAKE_TOOL_EXIT", QByteArray::number(code));
        // Nothing here deletes the launcher; it goes away by itself after it has run, as the
        // QPointer in TheCloseDoesNotWaitForALauncher shows.
        auto* t = new TCuebenchLauncherThrd(Prog + "Cuebench", "/music/a b.mp3", "/p/x.prf", wnd.Handle(), 12345);
        bool finished = false;
        QObject main; // the report comes to the main thread, as the program's would
        QObject::connect(t, &QThread::finished, &main, [&] { finished = true; });
        t->start();
        ASSERT_TRUE(PumpUntil([&] { return finished; }));
        // The launcher's message may still be queued when finished arrives, so the queue is worked
        // off before counting.
        QCoreApplication::processEvents();
        EXPECT_EQ(done, code) << code;
        // A process that no launcher started must not pass for a launched tool; the test's own
        // process is such a one.
        EXPECT_FALSE(IsLaunchedCuebench(::getpid()));
        EXPECT_EQ(TakeCuebenchEditedFiles(), code ? QStringList{"/music/a b.mp3"} : QStringList{}) << code;
    }
    // The path contains a blank and must still arrive as one argument.
    EXPECT_EQ(QString::fromUtf8(TestUtil::ReadFile(log)).split('\n'),
              QStringList({"/music/a b.mp3", "--profile=/p/x.prf", "--handle=12345"}));
}

TEST_F(SegueEditor, CuebenchThatCannotStartShowsTheErrorCode)
{
    auto* t = new TCuebenchLauncherThrd(Prog + "Cuebench", "/music/a.mp3", "/p/x.prf", 0, 0);
    bool finished = false;
    QObject main; // the report comes to the main thread, as the program's would
    QObject::connect(t, &QThread::finished, &main, [&] { finished = true; });
    t->start();
    // Both conditions are awaited because the thread's end and the message box may come in either
    // order.
    ASSERT_TRUE(PumpUntil([&] { return finished && !Boxes.isEmpty(); }));
    // The system's error 2 is ENOENT, no such file: the tool was not placed in the folder.
    EXPECT_EQ(Boxes, QStringList{"Unable to start Cuebench. Error code: 2"});
}

// A launcher outlives the window it reports to: its post is dropped, nothing waits for it.
TEST_F(SegueEditor, ALauncherWhoseWindowIsGoneDropsItsReport)
{
    PlaceTool("Cuebench");
    TakeCuebenchEditedFiles();
    qputenv("FAKE_TOOL_EXIT", "1");
    // Keeps the tool open long enough for the window to be destroyed before there is a result to
    // report.
    qputenv("FAKE_TOOL_WAIT_MS", "300");
    auto wnd = std::make_unique<TMessageWindow>([](UINT, WPARAM, LPARAM, bool&) -> LRESULT { return 0; });
    auto* t = new TCuebenchLauncherThrd(Prog + "Cuebench", "/music/a.mp3", "/p/x.prf", wnd->Handle(), 1);
    bool finished = false;
    QObject main; // the report comes to the main thread, as the program's would
    QObject::connect(t, &QThread::finished, &main, [&] { finished = true; });
    t->start();
    wnd.reset();
    ASSERT_TRUE(PumpUntil([&] { return finished; }));
    // The edit is recorded apart from the message to the window, so it is kept even though the
    // post had nowhere to go.
    EXPECT_EQ(TakeCuebenchEditedFiles(), QStringList{"/music/a.mp3"});
}

// --- In the running main window ------------------------------------------------------------------

namespace {

class SegueOnAir : public MainWindowFixture
{
};

} // namespace

// A stand-in blendpad answers for the playing pair: the playing engine takes the new cue-out
// and the segue level at once.
TEST_F(SegueOnAir, TheEditorsAnswerChangesThePlayingTrack)
{
    SetPlaybackShutdown(false);
    Start();
    QStringList tones;
    // Two tones of 20 s, at 440 and 550 Hz. The length matters: the cue-outs sent later, 15000 and
    // 19000 ms, must lie inside the files.
    for (int i = 0; i < 2; ++i) {
        tones << Data + QStringLiteral("tone%1.wav").arg(i);
        QString error;
        ASSERT_TRUE(TestUtil::Ffmpeg(
            {"-f", "lavfi", "-i", QStringLiteral("sine=frequency=%1:sample_rate=44100:duration=20").arg(440 + 110 * i),
             tones.last()},
            &error))
            << error.toStdString();
    }
    auto* fr = dynamic_cast<TPlaylistFr*>(Form->ProfileWindow().PlaylistTabFrame(0));
    ASSERT_NE(fr, nullptr);
    TestUtil::WriteFile(Data + "two.m3u", (tones.join("\n") + "\n").toUtf8());
    TPlaylistAddParams params;
    fr->Playlist()->InsertTracks(Data + "two.m3u", params);
    Form->DoStartPlayback(0, 0);
    // There may be no main stream yet right after the start call, so it is tested before its state
    // is read.
    ASSERT_TRUE(
        PumpUntil([&] { return Controller()->MainStream() && Controller()->MainStream()->PlaybackState() == psPlay; }));

    const QString prog = Data + "prog/";
    QDir().mkpath(prog);
    const QString src = qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/fake_segue_tool";
    // Copied and not linked, because the permissions are set next and a hard link would pass that
    // change on to the original file.
    ASSERT_TRUE(QFile::copy(src, prog + "blendpad"));
    QFile(prog + "blendpad").setPermissions(QFile::ExeOwner | QFile::ReadOwner);
    SetProgramFolder(prog);
    TSegueResult r;
    r.Count = 2;
    r.FileName = {tones[0], tones[1], QString()};
    // Times are in milliseconds. Slot 0 is the playing track and slot 1 the one after it; the
    // third slot is not used with a count of 2.
    r.CueOut = {15000, 19000, 0};
    r.Mix = {14000, 0, 0};
    r.Level = {-3.0f, 0.0f, 0.0f};
    TestUtil::WriteFile(Data + "record", EncodeSegueResult(r));
    qputenv("FAKE_TOOL_LOG", (Data + "args").toUtf8());
    qputenv("FAKE_TOOL_RECORD", (Data + "record").toUtf8());
    // Cleared first so that row 0 is the only one selected.
    fr->ClearSelection();
    fr->SelectNode(0);
    StartSegueEditor(fr, 2);
    // The result is kept and asserted only after the clean-up, because a failing ASSERT leaves the
    // function at once and would skip restoring the variables and the program folder.
    const bool answered = PumpUntil([&] { return QFile::exists(Data + "args.answer"); });
    qunsetenv("FAKE_TOOL_LOG");
    qunsetenv("FAKE_TOOL_RECORD");
    SetProgramFolder(qEnvironmentVariable("SELVANTRO_BIN_DIR"));
    ASSERT_TRUE(answered);
    EXPECT_EQ(TestUtil::ReadFile(Data + "args.answer"), "1");
    TPlaybackEngine* e = Controller()->MainStream();
    ASSERT_NE(e, nullptr);
    // Read from the engine, not from the playlist item: the values have to reach the track while
    // it plays.
    EXPECT_EQ(e->GetTimeMark(tmCueOut), 15000);
    EXPECT_DOUBLE_EQ(e->Preamp()->GetValue(TPreampValues::SegueLevel), -3.0);
    // The second track is not playing, so its new cue-out is looked up in its playlist item.
    EXPECT_EQ((*fr->Playlist())[1]->CueOut, 19000);
}

// The close sequence does not wait for a track tool still open; the launcher's late report
// to the freed window is dropped.
TEST_F(SegueOnAir, TheCloseDoesNotWaitForALauncher)
{
    SetPlaybackShutdown(false);
    Start();
    const QString prog = Data + "prog/";
    QDir().mkpath(prog);
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/fake_segue_tool", prog + "Cuebench"));
    QFile(prog + "Cuebench").setPermissions(QFile::ExeOwner | QFile::ReadOwner);
    qputenv("FAKE_TOOL_LOG", (Data + "args").toUtf8());
    qputenv("FAKE_TOOL_EXIT", "1");
    // The tool stays open for two seconds, so the close below runs while the launcher is still
    // waiting for it.
    qputenv("FAKE_TOOL_WAIT_MS", "2000");
    // A QPointer turns null when the launcher is deleted, which lets the test look at it safely
    // after the window is gone.
    QPointer<TCuebenchLauncherThrd> t =
        new TCuebenchLauncherThrd(prog + "Cuebench", "/music/a.mp3", "/p/x.prf", Form->MessageWindow(), 1);
    t->start();
    // The pid file proves that the tool is running and has its environment, so the variables can
    // be removed before anything is asserted.
    const bool started = PumpUntil([&] { return QFile::exists(Data + "args.pid"); });
    for (const char* v : {"FAKE_TOOL_LOG", "FAKE_TOOL_EXIT", "FAKE_TOOL_WAIT_MS"})
        qunsetenv(v);
    ASSERT_TRUE(started);
    SetCloseReason(1);
    Form->Closing().FormClose();
    Form.reset();
    EXPECT_TRUE(t && t->isRunning()) << "the window closed while the tool was still open";
    const qint64 tool = TestUtil::ReadFile(Data + "args.pid").toLongLong();
    // The launcher registers the tool right after starting it.
    EXPECT_TRUE(PumpUntil([&] { return IsLaunchedCuebench(tool); })) << "its messages are taken while it runs";
    // Empties the list while the tool is still open; its own file is added only once it has ended
    // with exit code 1.
    TakeCuebenchEditedFiles();
    // Waits for the launcher to be deleted, not just finished, so that no thread outlives the
    // test.
    ASSERT_TRUE(PumpUntil([&] { return t.isNull(); }));
    EXPECT_EQ(TakeCuebenchEditedFiles(), QStringList{"/music/a.mp3"});
    // The tool's process id must be dropped when it ends, since the system may give the same
    // number to another process.
    EXPECT_FALSE(IsLaunchedCuebench(tool));
}
