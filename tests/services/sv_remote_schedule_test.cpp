// The remote scheduler actions over a real event list, its profile event file and a registered pane.
#include "sv_remote_target_fake.h"
#include "sv_remote_test_fixture.h"

#include "foundation/com_settings.h"
#include "foundation/qv_utils.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_report.h"
#include "scheduler/fr_scheduler_state.h"
#include "scheduler/sv_scheduler.h"
#include "scheduler/sv_scheduler_links.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

namespace {

// Starts an event as the interpreter does: the skip-next-run option marks it.
class TScheduleTarget : public TFakeRemoteTarget
{
public:
    // Notes the index of each event run. The mark is set when the option is on but is not cleared
    // when it is off, so a test that finds it cleared knows the remote action did that.
    void RunNowEvent(int32_t AIdx) override
    {
        Runs << AIdx;
        if (SchedulerState().SkipNextRun())
            SchedulerEvents()[AIdx]->SkipNextRun = true;
    }
    void SaveProfileKeepingScheduleFile() override
    {
        ++Saves;
        // The option keeps the current schedule file name as it was, although the events are
        // written to the profile's own file.
        SaveEvents(GetProfileEventFileName(), soDoNotChangeCurrentFile);
    }
    QList<int32_t> Runs;
    int Saves = 0;
};

// Stands in for a scheduler window and counts how often the tree is rebuilt, which is how tests
// see that a change refreshed the panes. It is registered for exactly as long as it exists, so the
// scheduler keeps no pointer to a destroyed pane.
class TRecordingPane : public TSchedulerPane
{
public:
    TRecordingPane() { RegisterSchedulerPane(this); }
    ~TRecordingPane() override { UnregisterSchedulerPane(this); }
    void ClearTree() override {}
    void RebuildTree() override { ++Rebuilds; }
    void RepaintTree() override {}
    QList<TSchedule*> SelectedNodes() override { return {}; }
    bool FilterBarVisible() override { return false; }
    bool DayFilterChecked(int) override { return true; }
    bool EnabledFilterChecked() override { return false; }
    void ShowSchedulerOn(int) override {}
    void ShowManual(bool) override {}
    void ShowManualVisible(bool) override {}
    void ShowSkipNextRun(bool) override {}
    void EnableSwitches(bool) override {}
    int Rebuilds = 0;
};

// Runs the schedule actions over HTTP against the global event list, which set-up fills with News
// at index 0 and Ads at index 1. Do() sends a request and returns the reply's body; tests then
// look at the list itself, at Target's counts of runs and saves, at the pane's rebuilds and at the
// event file on disk. The list, the scheduler state, the log and the path check are all global, so
// tear-down has to reset them.
class RemoteSchedule : public TRemoteServerTest
{
protected:
    void SetUp() override
    {
        TRemoteServerTest::SetUp();
        // A fatal failure in SetUp skips the test body, so no test runs without its own folder.
        ASSERT_TRUE(Tmp.isValid());
        Data = Tmp.path() + QLatin1Char('/');
        SetDataFolder(Data);
        QDir().mkpath(Data + QStringLiteral("Presets/Schedule"));
        SetCurrentProfileFileName(Data + QStringLiteral("Default.ini"));
        CreateMainLog();
        // The current schedule file differs from the profile's event file, so a save that went to
        // the wrong one, or switched between them, would show.
        SetCurrentScheduleFile(Data + QStringLiteral("Presets/Schedule/Other.sdl"));
        for (const char* name : {"News", "Ads"}) {
            auto e = std::make_unique<TSchedule>();
            e->TaskName = QLatin1String(name);
            e->FileName = QStringLiteral("/music/%1.m3u8").arg(QLatin1String(name));
            e->Hours = QStringLiteral("000000000000111111111111");
            e->Days = TAnsiChars<7>::FromText("0111110");
            // Nineteen fixed letters and the name's first letter make 20: the News id ends in SN
            // and the Ads id in SA.
            e->Id = QStringLiteral("ABCDEFGHIJKLMNOPQRS") + QLatin1Char(name[0]);
            SchedulerEvents().Add(std::move(e));
        }
        // The server starts last, when the folders, the log and the events it works on are in
        // place.
        Start();
    }
    void TearDown() override
    {
        // One test installs a check that refers to its own local variables. Those are gone by now,
        // so the check is removed before anything else can call it.
        SetRemotePathCheck({});
        DoneSchedulerModule();
        ResetSchedulerState();
        FreeMainLog();
        TRemoteServerTest::TearDown();
    }
    std::string Do(const std::string& AQuery) { return Get("/?pass=top+secret&action=schedule&" + AQuery).Body; }
    // An event is XML inside a query string, so its ampersands, equals signs, quotes and spaces
    // must be encoded or they would break up the query.
    static std::string Enc(const QString& AText) { return QUrl::toPercentEncoding(AText).toStdString(); }
    std::string List() { return Do("type=list"); }
    QString ProfileFile() { return Data + QStringLiteral("Presets/Schedule/Default.sdl"); }
    QByteArray ProfileBytes()
    {
        QFile f(ProfileFile());
        // A file that can't be opened gives empty bytes, so a test for missing text should also
        // look for text that must be there.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir Tmp;
    QString Data;
    TScheduleTarget Target;
    // Registered when the fixture is constructed, before SetUp, and unregistered after TearDown,
    // so it sees each refresh a test causes.
    TRecordingPane Pane;
};

} // namespace

TEST_F(RemoteSchedule, ListWritesEveryEventInOrderEscaped)
{
    SchedulerEvents()[0]->TaskName = QStringLiteral("News & \"weather\"");
    // The type is in capitals on purpose: request types match in either case, while the values of
    // set in the state action do not.
    const TRemoteExchange x = Get("/?pass=top+secret&action=schedule&type=LIST");
    EXPECT_EQ(x.Field("Content-Type"), "text/xml; charset=UTF-8");
    EXPECT_EQ(x.Field("Access-Control-Allow-Origin"), "*");
    // Finding the text backwards from position 0 can succeed at the very start and nowhere else,
    // so this tests how the body begins.
    ASSERT_EQ(x.Body.rfind("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Events>\r\n<item ", 0), 0u) << x.Body;
    const QString body = QString::fromUtf8(x.Body);
    EXPECT_TRUE(body.endsWith(QStringLiteral("/>\r\n</Events>\r\n")));
    EXPECT_EQ(body.count(QStringLiteral("<item ")), 2);
    EXPECT_TRUE(body.contains(QStringLiteral("TaskName=\"News &amp; &quot;weather&quot;\" ")));
    // The News id sorts after the Ads id, so this order is that of the list and not of the ids.
    EXPECT_LT(body.indexOf(QStringLiteral("ABCDEFGHIJKLMNOPQRSN")), body.indexOf(QStringLiteral("ABCDEFGHIJKLMNOPQRSA")));
    // The line's pairs are those of ScheduleToStrings, in its order.
    QStringList pairs;
    for (const QString& p : ScheduleToStrings(*SchedulerEvents()[1])) {
        // Splitting at the first equals sign keeps a value whole when it contains one itself.
        const auto eq = p.indexOf('=');
        pairs << p.left(eq) + "=\"" + XmlEscape(p.mid(eq + 1)) + "\" ";
    }
    EXPECT_TRUE(body.contains(QStringLiteral("<item ") + pairs.join(QString()) + QStringLiteral("/>")));
    // Listing changes nothing: no refresh, no save.
    EXPECT_EQ(Pane.Rebuilds, 0);
    EXPECT_EQ(Target.Saves, 0);
    // Only "list" is read-only.
    EXPECT_EQ(Get("/?pass=top+secret&action=schedule&type=state").Field("Access-Control-Allow-Origin"), "<none>");
}

TEST_F(RemoteSchedule, AddStoresUnderANewIdAndSavesTheProfileEvents)
{
    // The event brings an Id of its own, which must not be used: the stored event gets a new one
    // of 20 capital letters.
    const QString event = QStringLiteral("<item TaskName=\"Jingle\" Id=\"MINE\" FileName=\"/music/j.mp3\" "
                                         "Hours=\"111111111111111111111111\"/>");
    EXPECT_EQ(Do("type=add&event=" + Enc(event)), "OK");
    // Stops the test if nothing was added, because the next line reads index 2.
    ASSERT_EQ(SchedulerEvents().Count(), 3);
    const TSchedule* added = SchedulerEvents()[2];
    EXPECT_EQ(added->TaskName, "Jingle");
    EXPECT_NE(added->Id, "MINE");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Z]{20}$")).match(added->Id).hasMatch()) << added->Id.toStdString();
    // The client isn't told the new id in the reply, which is just "OK"; it finds it by listing
    // the events.
    EXPECT_NE(List().find("Id=\"" + added->Id.toStdString() + "\""), std::string::npos);
    EXPECT_EQ(Pane.Rebuilds, 1);
    EXPECT_EQ(Target.Saves, 1);
    // Saved to the profile's event file; the current schedule file is left alone.
    EXPECT_TRUE(ProfileBytes().contains("Jingle"));
    EXPECT_EQ(CurrentScheduleFile(), Data + QStringLiteral("Presets/Schedule/Other.sdl"));
}

TEST_F(RemoteSchedule, UpdateChangesOnlyTheNamedFieldsAndKeepsTheIdAsWritten)
{
    // Without the icon index, which the panes' refresh sets.
    const auto fields = [] {
        return ScheduleToStrings(*SchedulerEvents()[1]).filter(QRegularExpression("^(?!ItemImageIndex=)"));
    };
    const QStringList before = fields();
    // The id is given in small letters. It still finds the event, and the event then carries the
    // id as the request wrote it, which is why the expected fields change in Id as well as in
    // TaskName.
    EXPECT_EQ(Do("type=update&id=abcdefghijklmnopqrsa&event=" + Enc("<item TaskName=\"Spots\"/>")), "OK");
    const QStringList after = fields();
    // The expected fields start as a copy of the old ones, so a change to any field the request
    // didn't name fails the comparison.
    QStringList expected = before;
    for (QString& p : expected) {
        if (p.startsWith("TaskName="))
            p = "TaskName=Spots";
        if (p.startsWith("Id="))
            p = "Id=abcdefghijklmnopqrsa";
    }
    EXPECT_EQ(after, expected);
    EXPECT_EQ(Pane.Rebuilds, 1);
    EXPECT_TRUE(ProfileBytes().contains("Spots"));
}

TEST_F(RemoteSchedule, RefusedChangesLeaveTheListAlone)
{
    // Most refusals come with status 200 and a code in the body; the bad date is the one row with
    // 400. An unknown id gives E102 for an update but E101 for a delete or a run.
    struct TRow
    {
        std::string Query;
        int Status;
        std::string Reply;
    } rows[] = {
        {"type=update&id=NOSUCHEVENT&event=" + Enc("<item TaskName=\"x\"/>"), 200, "E102: incorrect parameter"},
        {"type=update&id=ABCDEFGHIJKLMNOPQRSA&event=" + Enc("<item TaskName=\"x\""), 200, "E102: incorrect parameter"},
        {"type=add&event=" + Enc("<other TaskName=\"x\"/>"), 200, "E102: incorrect parameter"},
        {"type=add&event=", 200, "E102: incorrect parameter"},
        {"type=add&event=" + Enc("<!DOCTYPE d [<!ENTITY e \"boom\">]><item TaskName=\"&e;\"/>"), 200,
         "E102: incorrect parameter"},
        {"type=update&id=ABCDEFGHIJKLMNOPQRSA&event=" + Enc("<item TaskName=\"x\" Time=\"2026-13-45 99:00:00\"/>"),
         400, "Deserialize failed (date time error)"},
        {"type=delete&id=" + Enc("   "), 200, "E101: event does not exist"},
        {"type=delete&id=NOSUCHEVENT", 200, "E101: event does not exist"},
        {"type=run&id=", 200, "E101: event does not exist"},
        {"type=frobnicate", 200, "E100: incorrect request type"},
        {"", 200, "E100: incorrect request type"},
    };
    const std::string before = List();
    for (const auto& row : rows) {
        const TRemoteExchange x = Get("/?pass=top+secret&action=schedule&" + row.Query);
        EXPECT_EQ(x.Status, row.Status) << row.Query;
        EXPECT_EQ(x.Body, row.Reply) << row.Query;
    }
    // The row with the bad date also has a valid TaskName ahead of it. The unchanged list shows
    // that an update failing halfway applies none of its fields.
    EXPECT_EQ(List(), before);
    EXPECT_EQ(Pane.Rebuilds, 0);
    EXPECT_EQ(Target.Saves, 0);
    EXPECT_TRUE(Target.Runs.isEmpty());
}

TEST_F(RemoteSchedule, FileNamesGoThroughThePathCheck)
{
    QStringList checked;
    // Records each path it is asked about and accepts those under /music/.
    SetRemotePathCheck([&](const QString& APath) {
        checked << APath;
        return APath.startsWith("/music/");
    });
    const auto add = [&](const QString& AFile) {
        // The name is escaped twice, first for the XML attribute and then for the query string,
        // and the server undoes both.
        return Do("type=add&event=" + Enc("<item TaskName=\"t\" FileName=\"" + XmlEscape(AFile) + "\"/>"));
    };
    EXPECT_EQ(add("/etc/passwd"), "E006: Path not allowed");
    // The text as sent begins with /music/, which the check above would accept, so the parent step
    // must be dealt with before that comparison.
    EXPECT_EQ(add("/music/../etc/shadow"), "E006: Path not allowed");
    EXPECT_EQ(Do("type=update&id=ABCDEFGHIJKLMNOPQRSN&event=" + Enc("<item FileName=\"/root/x.m3u\"/>")),
              "E006: Path not allowed");
    EXPECT_EQ(SchedulerEvents().Count(), 2);
    EXPECT_EQ(SchedulerEvents()[0]->FileName, "/music/News.m3u8");
    // Forgets the refused paths, so the list below holds just those of the accepted events.
    checked.clear();
    // A playlist made later, commands and special entries are accepted; only the file is checked.
    EXPECT_EQ(add("/music/later.m3u8"), "OK");
    EXPECT_EQ(add("next"), "OK");
    EXPECT_EQ(add("stop\r\n/etc/passwd"), "OK");
    EXPECT_EQ(add("http://stream.example/live"), "OK");
    // Four events were added but one path was checked: the commands and the stream address never
    // reached the check.
    EXPECT_EQ(checked, QStringList{"/music/later.m3u8"});
    // The two events from set-up and the four accepted ones; the refused ones left nothing behind.
    EXPECT_EQ(SchedulerEvents().Count(), 6);
}

TEST_F(RemoteSchedule, RunSetsSkipNextRunExactlyAsAsked)
{
    // The option starts switched on, so the second run, which doesn't ask for a skip, would
    // inherit it if the action didn't set it each time.
    SchedulerState().SetSkipNextRun(true);
    EXPECT_EQ(Do("type=run&id=ABCDEFGHIJKLMNOPQRSA&skipnext=1"), "OK");
    EXPECT_TRUE(SchedulerEvents()[1]->SkipNextRun);
    EXPECT_EQ(Do("type=run&id=abcdefghijklmnopqrsa"), "OK");
    // The target's RunNowEvent never clears the mark left by the first run, so the action itself
    // must have done it.
    EXPECT_FALSE(SchedulerEvents()[1]->SkipNextRun);
    // Both spellings of the id led to the event at index 1.
    EXPECT_EQ(Target.Runs, (QList<int32_t>{1, 1}));
    EXPECT_EQ(Target.Saves, 0);
}

TEST_F(RemoteSchedule, DeleteRemovesRefreshesAndSaves)
{
    EXPECT_EQ(Do("type=delete&id=ABCDEFGHIJKLMNOPQRSN"), "OK");
    ASSERT_EQ(SchedulerEvents().Count(), 1);
    EXPECT_EQ(SchedulerEvents()[0]->TaskName, "Ads");
    EXPECT_EQ(Pane.Rebuilds, 1);
    EXPECT_FALSE(ProfileBytes().contains("News"));
    // Shows that the file was really written: a missing file reads as empty and would pass the
    // check for News by itself.
    EXPECT_TRUE(ProfileBytes().contains("Ads"));
    EXPECT_TRUE(Log().join('\n').contains("Remote (API): schedule delete ABCDEFGHIJKLMNOPQRSN [127.0.0.1]"));
}

TEST_F(RemoteSchedule, StateComparesExactly)
{
    // "On" is not exactly "on", so it counts as off. The reply is the state after the request, not
    // an error.
    EXPECT_EQ(Do("type=state&set=On"), "off");
    EXPECT_EQ(SchedulerState().SchedulerOn(), cbUnchecked);
    EXPECT_EQ(Do("type=state&set=on"), "on");
    EXPECT_EQ(SchedulerState().SchedulerOn(), cbChecked);
    // Without set the request just reports the state and leaves it as it is.
    EXPECT_EQ(Do("type=state"), "on");
    EXPECT_EQ(Do("type=state&set=off"), "off");
}
