// A new operator's first station: a fresh copy of the build, started as the README says on a
// machine without a sound card, a folder of music added, played, changed, closed and started
// again. The journeys of this suite follow each other on one station.
#include "journey_suite.h"

#include "support/test_icecast.h"
#include "support/test_print.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTime>
#include <QUrl>

using namespace Journey;

namespace {

// The fixture for one station that lives through the tests in the order they stand. Each test
// starts from what the one before left: the folder test fills the ten rows, the restart test cuts
// them to nine and closes the program, the save-error test starts from those nine and closes it
// again, and the broadcast test writes a new player.ini while nothing runs. BoxesSeen is shared
// the same way: the code here only adds to it, so a box noted in one test also fails the later
// checks that it is empty.
class FirstStation : public TStationSuite<10, 40>
{
protected:
    // Closes the program as an operator does: File, Exit, and Yes to the question.
    static bool Close(const TElement& AMain)
    {
        // Notes boxes that are already up before the menu is touched, so that one left over from
        // the test's own steps is counted too.
        NoteBoxes();
        if (!MenuClick(AMain, QStringLiteral("File"), QStringLiteral("Exit")))
            return false;
        // The question has its own wait of 10 s; without it there is nothing to answer and the
        // callers' ASSERT ends the test.
        const TElement ask = Desk().WaitWindow(KApp, QStringLiteral("Close Selvantro"), 10000);
        if (!ask)
            return false;
        ask.Find(QStringLiteral("push button"), QStringLiteral("Yes")).Click();
        // Any box the close raised after that is one too many.
        Desk().WaitUntil(
            [] {
                // The note is taken inside the condition, at each look, because a box that comes
                // and goes between the click and the exit would be missed by a single look
                // afterwards.
                NoteBoxes();
                return !Station->Running();
            },
            30000);
        // True means only that the question was answered. The result of the wait is not used, so
        // callers follow with WaitExit and check the exit code themselves.
        return true;
    }
    // The names of boxes (dialogs other than the main window) up now.
    static void NoteBoxes()
    {
        // The question whose name starts with "Close Selvantro" is left out, as Close itself
        // brings it up. An entry joins the box's name with the text of a label in it, so that a
        // failed check prints what the box said.
        for (const TElement& w : Desk().Windows(KApp))
            if ((w.Role() == QLatin1String("dialog") || w.Role() == QLatin1String("alert")) &&
                !w.Name().startsWith(QStringLiteral("Close Selvantro")) && !BoxesSeen.contains(w.Name()))
                BoxesSeen << w.Name() + QStringLiteral(": ") + w.Find(QStringLiteral("label"), QString()).Name();
    }

    static QStringList BoxesSeen;
};

QStringList FirstStation::BoxesSeen;

} // namespace

TEST_F(FirstStation, FirstStartAsksAboutTheSoundAndLaysOutTheDataFolder)
{
    ASSERT_TRUE(Station->Start());
    // The question about the sound comes before this test asks for the main window. If it does not
    // come within 60 s, the program's own output goes into the failure message.
    const TElement box = Desk().WaitWindow(KApp, QStringLiteral("No sound card.*"), 60000);
    ASSERT_TRUE(box) << Station->Output().toStdString();
    Station->Capture(QStringLiteral("first-start-no-sound"), box);
    EXPECT_TRUE(box.Find(QStringLiteral("label"), QStringLiteral(".*\"No sound\" device.*")))
        << "the question is shown";
    // This answer carries into the later tests: the settings test expects the main output to be on
    // the device accepted here.
    box.Find(QStringLiteral("push button"), QStringLiteral("Yes")).Click();

    const TElement main = Station->MainWindow();
    ASSERT_TRUE(main);
    EXPECT_TRUE(
        Desk().WaitUntil([&] { return bool(main.Find(QStringLiteral("page tab"), QStringLiteral("Playlist 1"))); }));
    Station->Capture(QStringLiteral("first-start-main"), main);
    // The names are joined straight onto Folder(), which therefore has to end with a separator;
    // the other tests build their paths in the same way.
    for (const char* folder : {"Profile", "Playlist", "Presets/Schedule", "Log", "Database", "VoiceTracks"})
        EXPECT_TRUE(QFileInfo(Station->Folder() + QLatin1String(folder)).isDir()) << folder;
}

TEST_F(FirstStation, AFolderOfTracksShowsItsLengthsStartTimesAndTotals)
{
    const TElement main = Main();
    ASSERT_TRUE(main);
    ASSERT_TRUE(MenuClick(main, QStringLiteral("Playlist"), QStringLiteral("Add folder.*")))
        << main.Dump(3).toStdString();
    const TElement dialog = Desk().WaitWindow(KApp, QStringLiteral("Find Directory"), 10000);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(dialog.Find(QStringLiteral("text"), QStringLiteral("Directory:")).SetText(Music));
    dialog.Find(QStringLiteral("push button"), QStringLiteral("Choose")).Click();

    const TElement view = PlaylistView(main);
    ASSERT_TRUE(view) << main.Dump(8).toStdString();
    // Cells are read by the index found for a heading, so the test does not depend on the order of
    // the columns.
    const int duration = Column(view, "Duration"), start = Column(view, "Start time"),
              title = Column(view, "Track Title");
    QList<QStringList> rows;
    // Rows can appear before their lengths are known, so the wait is for the tenth row's length
    // and not just for ten rows. The size is tested first because last() must not be called on an
    // empty list, and rows keeps the snapshot of the last look for the checks below.
    EXPECT_TRUE(Desk().WaitUntil(
        [&] {
            rows = view.TableRows();
            return rows.size() == 10 && rows.last().value(duration) == QLatin1String("00:40");
        },
        30000));
    Station->Capture(QStringLiteral("folder-added"), main);
    // The wait above is only an EXPECT, so this ASSERT stops the test when the rows are not all
    // there.
    ASSERT_EQ(rows.size(), 10);
    for (const QStringList& r : rows)
        EXPECT_EQ(r.value(duration), QStringLiteral("00:40")) << r.value(title).toStdString();
    // Ten tracks of 40 s, each mixed into the next a few seconds before its end.
    const int total = ClockSeconds(
        main.Find(QStringLiteral("label"), QStringLiteral("Tracks: 10 .*")).Name().section(u'[', 1).chopped(1));
    // The lower bound lets nine tracks lose up to 10 s each to the mix and counts the last in
    // full: 9 * 30 + 40 = 310 s.
    EXPECT_GT(total, 9 * 30 + 40);
    // The upper bound is ten full tracks with no mix at all: 10 * 40 = 400 s.
    EXPECT_LE(total, 400);

    main.Find(QStringLiteral("filler"), QStringLiteral("Play button")).Click();
    // The start times are filled in once playing begins; the wait is on the last row, whose time
    // rests on the tracks before it.
    EXPECT_TRUE(Desk().WaitUntil(
        [&] {
            rows = view.TableRows();
            return rows.size() == 10 && !rows.last().value(start).isEmpty();
        },
        30000));
    Station->Capture(QStringLiteral("playing"), main);
    // Planned start times follow each other by the length of a track less its mix.
    for (int i = 1; i < rows.size(); ++i) {
        const QTime before = QTime::fromString(rows[i - 1].value(start), QStringLiteral("HH:mm:ss"));
        const QTime after = QTime::fromString(rows[i].value(start), QStringLiteral("HH:mm:ss"));
        // Checked before the subtraction, since secsTo gives 0 for an invalid time and the failure
        // would then read as a wrong step.
        ASSERT_TRUE(before.isValid() && after.isValid()) << rows[i].value(start).toStdString();
        // For example, 12:00:00 followed by 12:00:36 is a step of 36 s: a track of 40 s less a mix
        // of 4 s.
        const int step = before.secsTo(after);
        EXPECT_TRUE(step >= 30 && step <= 40) << "row " << i + 1 << ": " << step << " s after the one before";
    }
    // The time is the last word of the label, so section with -1 takes what follows the last
    // space: "05:40" becomes 340 s.
    const int left = ClockSeconds(
        main.Find(QStringLiteral("label"), QStringLiteral("Playing time left: .*")).Name().section(u' ', -1));
    // The first track has only just begun, so the time left is still over 300 s, yet never more
    // than the total read before playing.
    EXPECT_GT(left, 300);
    EXPECT_LE(left, total);
    // The first title has to be in the log before the next track is asked for; otherwise the
    // second title would not show that the button made the change.
    EXPECT_TRUE(Desk().WaitUntil(
        [&] { return Station->ProgramLog().join(u'\n').contains(QStringLiteral("\"Artist 1 - Title 1\"")); }));

    main.Find(QStringLiteral("filler"), QStringLiteral("Next track button")).Click();
    EXPECT_TRUE(Desk().WaitUntil(
        [&] { return Station->ProgramLog().join(u'\n').contains(QStringLiteral("\"Artist 2 - Title 2\"")); }));
    main.Find(QStringLiteral("filler"), QStringLiteral("Stop button")).Click();
    EXPECT_TRUE(
        Desk().WaitUntil([&] { return Station->ProgramLog().last().contains(QStringLiteral(";playback;Stop")); }));
    Station->Capture(QStringLiteral("stopped"), main);
}

TEST_F(FirstStation, TheSettingsShowUnusedOutputsAsUnusedAndOkSavesQuietly)
{
    const TElement main = Main();
    ASSERT_TRUE(main);
    // Boxes are noted before the settings open and again once they are gone, not in between, so
    // that the settings dialog cannot be noted as a box itself.
    NoteBoxes();
    ASSERT_TRUE(MenuClick(main, QStringLiteral("Settings"), QStringLiteral("Settings.*")))
        << main.Dump(3).toStdString();
    const TElement dialog = Desk().WaitWindow(KApp, QStringLiteral("Settings.*"), 20000);
    ASSERT_TRUE(dialog) << Desk().Application(KApp).Dump(2).toStdString();
    // Paths show as the system writes them: the voice-track folder of the data folder in full.
    const TElement vtLabel = dialog.Find(QStringLiteral("label"), QStringLiteral("Voice track folder:"));
    ASSERT_TRUE(vtLabel) << dialog.Dump(12).toStdString();
    QString vtFolder;
    // The field is found by its place: the text whose middle is at the same height as that of the
    // label. If none lines up, vtFolder stays empty and the comparison below fails.
    for (const TElement& t : dialog.FindAll(QStringLiteral("text"), QString()))
        if (t.Rect().center().y() == vtLabel.Rect().center().y())
            vtFolder = t.Text();
    EXPECT_EQ(vtFolder, Station->Folder() + QStringLiteral("VoiceTracks/"));
    Station->Capture(QStringLiteral("settings-general"), dialog);

    dialog.Find(QStringLiteral("table cell"), QStringLiteral("Playback")).Click();
    // The output devices: the main one on the "No sound" device, the others not used.
    TElement main0;
    EXPECT_TRUE(Desk().WaitUntil([&] {
        return bool(main0 = dialog.Find(QStringLiteral("label"), QStringLiteral("\\[Default\\] .*")));
    })) << dialog.Dump(12).toStdString();
    Station->Capture(QStringLiteral("settings-devices"), dialog);
    const QList<TElement> unused = dialog.FindAll(QStringLiteral("label"), QStringLiteral("No device"));
    // At least four, not exactly four, so that a further unused output does not fail the test.
    EXPECT_GE(unused.size(), 4);
    EXPECT_FALSE(dialog.Find(QStringLiteral("label"), QStringLiteral(".*Error!.*"))) << dialog.Dump(12).toStdString();

    // The length of the log before OK is the mark from which mid() below takes the new lines, so
    // errors logged earlier do not count against the save.
    const qsizetype logged = Station->ProgramLog().size();
    dialog.Find(QStringLiteral("push button"), QStringLiteral("OK")).Click();
    EXPECT_TRUE(Desk().WaitUntil([&] { return !dialog.Showing(); }, 10000));
    // The condition is false on purpose: the wait runs its full 2 s and looks for boxes all the
    // while, since one raised by the save may come after the dialog has gone.
    Desk().WaitUntil(
        [] {
            NoteBoxes();
            return false;
        },
        2000);
    EXPECT_TRUE(BoxesSeen.isEmpty()) << BoxesSeen.join(u'\n').toStdString();
    const QStringList after = Station->ProgramLog().mid(logged);
    for (const QString& line : after)
        EXPECT_FALSE(line.contains(QStringLiteral(";error;"))) << line.toStdString();
}

TEST_F(FirstStation, AChangedPlaylistComesBackAfterARestart)
{
    TElement main = Main();
    ASSERT_TRUE(main);
    TElement view = PlaylistView(main);
    // The ten rows are those added by the folder test; this test adds none.
    ASSERT_EQ(view.TableRows().size(), 10);
    // The last row goes: a click on it, then Delete.
    view.Find(QStringLiteral("table cell"), QStringLiteral("Artist 10 - Title 10")).Click();
    Desk().Key(QStringLiteral("Delete"));
    ASSERT_TRUE(Desk().WaitUntil([&] { return view.TableRows().size() == 9; }, 10000));

    QElapsedTimer closing;
    // The clock starts before File, Exit, so it covers the question, the saving and the end of the
    // process.
    closing.start();
    ASSERT_TRUE(Close(main));
    EXPECT_EQ(Station->WaitExit(30000), 0) << Station->Output().toStdString();
    // The limit lies below the 25 s a box waits, so a box that nobody answered cannot pass as a
    // merely slow close.
    EXPECT_LT(closing.elapsed(), 20000) << "nothing held the close (a box waits 25 s)";
    EXPECT_TRUE(BoxesSeen.isEmpty()) << BoxesSeen.join(u'\n').toStdString();
    // Looked for only after the process has ended, when all its writing is done.
    for (const char* file :
         {"Profile/Default.prf", "Profile/Default_0.m3u", "Presets/Schedule/Default.sdl", "system.ini", "player.ini"})
        EXPECT_TRUE(QFileInfo(Station->Folder() + QLatin1String(file)).isFile()) << file;
    const QString saved =
        QString::fromUtf8(TestUtil::ReadFile(Station->Folder() + QStringLiteral("Profile/Default_0.m3u")));
    // In an m3u playlist an #EXTINF line holds a track's length in seconds, so nine of them with
    // 40 mean that the deleted row was not saved and the others kept their lengths.
    EXPECT_EQ(saved.count(QStringLiteral("#EXTINF:40,")), 9) << saved.toStdString();

    main = Main();
    ASSERT_TRUE(main);
    // The view found earlier belonged to the process that has ended, so the view and its column
    // are looked up again in the new window.
    view = PlaylistView(main);
    const int duration = Column(view, "Duration");
    QList<QStringList> rows;
    EXPECT_TRUE(Desk().WaitUntil(
        [&] {
            rows = view.TableRows();
            return rows.size() == 9 && rows.last().value(duration) == QLatin1String("00:40");
        },
        30000))
        << rows.size();
    Station->Capture(QStringLiteral("restarted"), main);
    EXPECT_FALSE(Station->ProgramLog().join(u'\n').contains(QStringLiteral("Unable to open profile")));
    // Closed a second time without a change, so that a restored playlist is also shown to save and
    // close without a box.
    ASSERT_TRUE(Close(main));
    EXPECT_EQ(Station->WaitExit(30000), 0) << Station->Output().toStdString();
    EXPECT_TRUE(BoxesSeen.isEmpty()) << BoxesSeen.join(u'\n').toStdString();
}

TEST_F(FirstStation, ACloseThatMeetsASaveErrorStillEnds)
{
    TElement main = Main();
    ASSERT_TRUE(main);
    const TElement view = PlaylistView(main);
    // The nine rows must be loaded before the folders are taken away, as the program reads them
    // from the profile saved there.
    ASSERT_TRUE(Desk().WaitUntil([&] { return view.TableRows().size() == 9; }, 30000));
    // The folders the profile and the schedule are saved in become files: no save can land,
    // whatever the user's rights.
    const QString folder = Station->Folder();
    for (const char* f : {"Profile", "Presets/Schedule"}) {
        // The real folder is moved aside first, since a file cannot be made under a name a folder
        // still holds. ".kept" is the name the end of the test looks for to put it back.
        ASSERT_TRUE(QDir().rename(folder + QLatin1String(f), folder + QLatin1String(f) + QStringLiteral(".kept")));
        TestUtil::WriteFile(folder + QLatin1String(f), "not a folder");
    }
    // Deleting a row gives the program a change to save, which sets off the automatic save that
    // has to fail.
    view.Find(QStringLiteral("table cell"), QStringLiteral("Artist 9 - Title 9")).Click();
    Desk().Key(QStringLiteral("Delete"));
    ASSERT_TRUE(Desk().WaitUntil([&] { return view.TableRows().size() == 8; }, 10000));
    // The automatic save fails in the background: in the log, with no box to answer.
    EXPECT_TRUE(Desk().WaitUntil(
        [&] { return Station->ProgramLog().join(u'\n').contains(QStringLiteral("Error saving playlist")); }, 20000));
    Station->Capture(QStringLiteral("save-failed"), main);
    EXPECT_TRUE(BoxesSeen.isEmpty()) << BoxesSeen.join(u'\n').toStdString();

    QElapsedTimer closing;
    closing.start();
    ASSERT_TRUE(Close(main));
    // The exit code is 0 even though the saves failed: the errors are reported, but they are not a
    // failed run.
    EXPECT_EQ(Station->WaitExit(30000), 0) << Station->Output().toStdString();
    EXPECT_LT(closing.elapsed(), 20000) << "nothing held the close (a box waits 25 s)";
    EXPECT_TRUE(BoxesSeen.isEmpty()) << BoxesSeen.join(u'\n').toStdString();
    const QString output = Station->Output();
    // The errors met while closing are looked for in the output of the process, unlike the
    // automatic save's error, which was read from the program log.
    EXPECT_TRUE(output.contains(QStringLiteral("Error saving profile"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("Unable to save scheduled events"))) << output.toStdString();
    for (const char* f : {"Profile", "Presets/Schedule"}) {
        QFile::remove(folder + QLatin1String(f));
        QDir().rename(folder + QLatin1String(f) + QStringLiteral(".kept"), folder + QLatin1String(f));
    }
}

TEST_F(FirstStation, TheBroadcastButtonAndTheOutputsListShowWhatTheStreamDoes)
{
    // Two outputs as the settings add them, unticked: one to a real icecast2, one to a port
    // that refuses. Broadcasting is off; the remote interface ticks the outputs later.
    TTestIcecast ice(Station->Home() + QStringLiteral("/ice"));
    ASSERT_TRUE(ice.StartServer());
    const TestUtil::TClosedPort closed;
    const QString refused = QStringLiteral("127.0.0.1:%1/studio.mp3").arg(closed.Port());
    const int remotePort = TestUtil::FreePort();
    QString outputs;
    // The order sets the numbers used below: the icecast output is id 0 and the first row of the
    // list, the refused one is id 1, the second row and "output 2" in the button's text.
    for (const QString& server : {QStringLiteral("127.0.0.1:%1/studio.mp3").arg(ice.Port()), refused})
        outputs += QStringLiteral("    item\r\n      bEnabled = False\r\n      sServer = '%1'\r\n"
                                  "      sPassword = 'srcpw'\r\n      iFormat = 0\r\n      iBitrate = 128\r\n"
                                  "      iSampleRate = 44100\r\n      iChannels = 2\r\n      ReconnectMS = 20000\r\n"
                                  "    end")
                       .arg(server);
    // Written while the program is down, as the test before closed it, and ahead of Main(), so
    // that the run under test starts with these settings.
    TestUtil::WriteFile(Station->Folder() + QStringLiteral("player.ini"),
                        QStringLiteral("object TPlayerIni\r\n  bEnableBroadcast = False\r\n  BOutputs = <\r\n%1>\r\n"
                                       "  RemoteEnable = True\r\n  RemotePort = %2\r\n"
                                       "  RemotePassword = 'journey'\r\nend\r\n")
                            .arg(outputs)
                            .arg(remotePort)
                            .toUtf8());
    const auto remote = [&](const QString& AQuery) {
        QProcess c;
        c.start(QStringLiteral("curl"),
                {"-s", "--max-time", "10", QStringLiteral("http://127.0.0.1:%1/?pass=journey&%2").arg(remotePort).arg(AQuery)});
        // Longer than curl's own limit of 10 s, so curl gives up by itself first. A failed call
        // returns an empty text, which does not equal the "OK" the callers expect.
        c.waitForFinished(15000);
        return QString::fromUtf8(c.readAllStandardOutput());
    };

    const TElement main = Main();
    ASSERT_TRUE(main);
    const TElement broadcast = main.Find(QString(), QStringLiteral("Broadcast"));
    ASSERT_TRUE(broadcast) << main.Dump(6).toStdString();
    const TElement archive = main.Find(QString(), QStringLiteral("Stream Archive"));
    ASSERT_TRUE(archive);
    EXPECT_TRUE(Desk().WaitUntil([&] { return broadcast.Description() == QLatin1String("off"); }))
        << broadcast.Description().toStdString();
    EXPECT_FALSE(broadcast.Checked());
    EXPECT_EQ(archive.Description(), QStringLiteral("off"));

    // Broadcast with no output ticked says so, in a box and in the log.
    broadcast.Click();
    const TElement box = Desk().WaitWindow(KApp, QStringLiteral("Broadcast"), 10000);
    ASSERT_TRUE(box) << Desk().Application(KApp).Dump(2).toStdString();
    EXPECT_TRUE(box.Find(QStringLiteral("label"), QStringLiteral(".*no output is ticked.*"))) << box.Dump(6).toStdString();
    Station->Capture(QStringLiteral("broadcast-no-output"), box);
    box.Find(QStringLiteral("push button"), QStringLiteral("OK")).Click();
    EXPECT_TRUE(Desk().WaitUntil([&] { return !box.Showing(); }, 10000));
    EXPECT_TRUE(Station->ProgramLog().join(u'\n').contains(QStringLiteral("no output is ticked")));
    // The button stays pressed although nothing is sent: Checked tells that broadcasting is
    // wanted, the description tells how it goes.
    EXPECT_TRUE(Desk().WaitUntil([&] { return broadcast.Checked(); }));
    EXPECT_EQ(broadcast.Description(), QStringLiteral("trouble: no output is ticked"));

    // Both ticked: the first goes on air, the second is refused and waits to retry; the outputs
    // list and the button say so.
    for (int id : {0, 1})
        EXPECT_EQ(remote(QStringLiteral("action=setencoder&id=%1&data=%2")
                             .arg(id)
                             .arg(QString::fromUtf8(QUrl::toPercentEncoding(QStringLiteral("<Encoder Enabled=\"True\"/>"))))),
                  QStringLiteral("OK"));
    EXPECT_TRUE(Desk().WaitUntil(
        [&] { return broadcast.Description().startsWith(QStringLiteral("trouble: output 2 retrying in ")); }, 30000))
        << broadcast.Description().toStdString();
    EXPECT_TRUE(broadcast.Checked());
    Station->Capture(QStringLiteral("broadcast-trouble"), main);
    ASSERT_TRUE(MenuClick(main, QStringLiteral("Tools"), QStringLiteral("Broadcasting statistics.*")));
    const TElement stats = Desk().WaitWindow(KApp, QStringLiteral("Broadcasting statistics"), 10000);
    ASSERT_TRUE(stats);
    const TElement list = stats.Find(QStringLiteral("tree"), QString());
    ASSERT_TRUE(list) << stats.Dump(6).toStdString();
    // The address is escaped because its dots would otherwise match any character. The group in
    // brackets catches the seconds left.
    const QRegularExpression retrying(QStringLiteral("retrying in ([0-9]+) s: connection refused by ") +
                                      QRegularExpression::escape(refused));
    QList<QStringList> rows;
    EXPECT_TRUE(Desk().WaitUntil(
        [&] {
            rows = list.TableRows();
            // Both states must hold in one snapshot: the first output on air while the second
            // waits. The row count is tested first, so rows[1] is not read from a shorter list.
            return rows.size() == 2 && rows[0].value(1) == QLatin1String("active") &&
                   retrying.match(rows[1].value(1)).hasMatch();
        },
        30000))
        << rows.value(0).join(u'|').toStdString() << "\n" << rows.value(1).join(u'|').toStdString();
    // Matched again on the snapshot the wait left in rows. Without a match the captured text is
    // empty, toInt gives 0 and the check for at least 1 fails.
    const int retryIn = retrying.match(rows.value(1).value(1)).captured(1).toInt();
    EXPECT_GE(retryIn, 1);
    // The bound comes from ReconnectMS = 20000 in the settings written above, which is 20 s.
    EXPECT_LE(retryIn, 20);
    Station->Capture(QStringLiteral("broadcast-outputs"), stats);
    EXPECT_TRUE(Station->ProgramLog().join(u'\n').contains(QStringLiteral("connection refused by ") + refused));

    // The refused output gone, the button shows broadcasting on.
    EXPECT_EQ(remote(QStringLiteral("action=deleteencoder&id=1")), QStringLiteral("OK"));
    EXPECT_TRUE(Desk().WaitUntil([&] { return broadcast.Description() == QLatin1String("on"); }, 10000))
        << broadcast.Description().toStdString();
    Station->Capture(QStringLiteral("broadcast-on"), main);
    // The last run is ended outright, without File, Exit and the question, as nothing it would
    // save is checked.
    Station->Kill();
}
