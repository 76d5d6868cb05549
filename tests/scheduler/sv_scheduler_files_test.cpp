// The event list and its files: .sdl round trips and defaults, ids, the
// advertisement import, the name=value form, and the getrandomplaylist and getfile lists.
#include "scheduler/sv_scheduler_getfile.h"
#include "scheduler/sv_scheduler_views.h"
#include "scheduler_test_support.h"

#include "audio/sv_autointro.h"
#include "foundation/inifiles.h"
#include "foundation/qv_utils.h"
#include "foundation/random.h"
#include "playout/sv_playedhistory.h"
#include "scheduler/sv_scheduler_handlers.h"
#include "support/test_util.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <functional>

using TestUtil::ReadFile;
using TestUtil::WriteFile;

namespace {

// A pane that shows a fixed selection, for saving the selected events.
class TSelectionPane : public TSchedulerPane
{
public:
    void ClearTree() override { ++Cleared; }
    void RebuildTree() override { ++Rebuilt; }
    void RepaintTree() override {}
    QList<TSchedule*> SelectedNodes() override { return Selection; }
    bool FilterBarVisible() override { return FilterShown; }
    bool DayFilterChecked(int ADay) override { return DaysTicked.contains(ADay); }
    bool EnabledFilterChecked() override { return EnabledOnly; }
    void ShowSchedulerOn(int) override {}
    void ShowManual(bool) override {}
    void ShowManualVisible(bool) override {}
    void ShowSkipNextRun(bool) override {}
    void EnableSwitches(bool) override {}

    QList<TSchedule*> Selection;
    bool FilterShown = false;
    // Day numbers count from Sunday as 0, like the positions in an event's Days text, so {1} ticks
    // Monday.
    QList<int> DaysTicked;
    bool EnabledOnly = false;
    int Cleared = 0;
    int Rebuilt = 0;
};

} // namespace

TEST_F(SchedulerTest, SavedEventsLoadBackWithTheirMultiLineActions)
{
    TSchedule* e = AddEvent("/music/a.mp3\r\nsetvol 50\r\n/music/b.mp3");
    e->TaskName = "Morning";
    e->Time = At(2026, 3, 1, 23, 0, 0);
    e->bRepeat = true;
    e->nRepeatPer = 30;
    e->Days.SetText("0100000");
    e->FontColor = clWindowText;
    e->BackColor = 0x00112233;
    e->DelTaskTime = At(2026, 4, 2, 5, 6, 7);
    // Kept to show that loading restores the id and does not make a new one when nothing in the
    // list clashes with it.
    const QString id = e->Id;
    AddEvent("stop");

    const QString file = Data + "events.sdl";
    ASSERT_TRUE(SaveEvents(file));
    EXPECT_EQ(CurrentScheduleFile(), file);
    const QByteArray bytes = ReadFile(file);
    // The file starts with the UTF-8 byte order mark, directly followed by the first section.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF[event0]"));
    // Line breaks would end the value in an ini file, so the actions are joined by tabs on saving.
    // SplitActionLines below gives the same three actions again.
    EXPECT_TRUE(bytes.contains("FileName=/music/a.mp3\tsetvol 50\t/music/b.mp3\r\n"));
    // Colours are written as signed 32-bit numbers: 0xFF000008 becomes -16777208.
    EXPECT_TRUE(bytes.contains("FontColor=-16777208\r\n"));
    EXPECT_TRUE(bytes.contains("[event1]"));

    // With the list empty, what is checked below can only have come from the file.
    ClearEvents(false);
    LoadEvents(file, false);
    ASSERT_EQ(SchedulerEvents().Count(), 2);
    const TSchedule* r = SchedulerEvents()[0];
    EXPECT_EQ(SplitActionLines(r->FileName), QStringList({"/music/a.mp3", "setvol 50", "/music/b.mp3"}));
    EXPECT_EQ(r->TaskName, "Morning");
    EXPECT_EQ(r->Time, At(2026, 3, 1, 23, 0, 0));
    EXPECT_EQ(r->DelTaskTime, At(2026, 4, 2, 5, 6, 7));
    EXPECT_TRUE(r->bRepeat);
    EXPECT_EQ(r->nRepeatPer, 30);
    EXPECT_EQ(r->Days.Text(), "0100000");
    EXPECT_EQ(r->BackColor, 0x00112233u);
    EXPECT_EQ(r->FontColor, clWindowText);
    EXPECT_EQ(r->Id, id);
    // A loaded event has no countdown yet, whatever its stored time is.
    EXPECT_EQ(r->IntTimeToStart, NoTimeToStart);
    EXPECT_EQ(r->ItemImageIndex, 6); // multi-line with repeat, set by the refresh after loading
    EXPECT_EQ(SchedulerEvents()[1]->ItemImageIndex, 2);
}

TEST_F(SchedulerTest, MissingKeysTakeTheFileDefaults)
{
    const QString file = Data + "sparse.sdl";
    // Section names are free, here "anything" and "second" instead of the event0 and event1 that
    // saving writes. Each key given is odd in some way: a short day list, an impossible date, a
    // number that is not one and a time without seconds.
    WriteFile(file, "[anything]\r\nFileName=x.mp3\r\nDays=10\r\nDateTime=2026-02-30 10:00:00\r\n"
                    "[second]\r\nMuteLev=abc\r\nDelTaskTime=2026-05-06 07:08\r\n");
    LoadEvents(file, false);
    ASSERT_EQ(SchedulerEvents().Count(), 2);
    const TSchedule* e = SchedulerEvents()[0];
    EXPECT_TRUE(e->EnabledEvent);
    EXPECT_TRUE(e->DelPrev);  // unlike a new event
    EXPECT_FALSE(e->Enqueue); // unlike a new event
    EXPECT_TRUE(e->UseDaysOfWeek);
    EXPECT_TRUE(e->FillersRecurse);
    EXPECT_EQ(e->MuteLev, 50);
    EXPECT_EQ(e->nRepeatPer, 10);
    EXPECT_EQ(e->nRepeat, 1);
    EXPECT_EQ(e->FillerMaxAmount, 120);
    EXPECT_EQ(e->Hours, QString(24, '0'));
    EXPECT_EQ(e->Minutes, "0");
    EXPECT_EQ(e->Seconds, "0");
    EXPECT_EQ(e->Weeks.Text(), "00000");
    EXPECT_EQ(e->Time, 0.0); // 30 February is no date in either form
    // "10": Sunday on, Monday off, Tuesday a zero character, the rest as before.
    EXPECT_EQ(e->Days[0], '1');
    EXPECT_EQ(e->Days[1], '0');
    EXPECT_EQ(e->Days[2], '\0');
    EXPECT_EQ(e->Days[3], '1');
    EXPECT_EQ(e->Days[6], '1');
    // A section without an ID key gets a fresh id of the usual length.
    EXPECT_EQ(e->Id.size(), 20);
    // A value that cannot be read as a number falls back to the same 50 as a missing key.
    EXPECT_EQ(SchedulerEvents()[1]->MuteLev, 50);
    // The missing seconds count as zero, so the short form is a valid time.
    EXPECT_EQ(SchedulerEvents()[1]->DelTaskTime, At(2026, 5, 6, 7, 8));

    // Saving stops at the zero character, as the flags were always written.
    ASSERT_TRUE(SaveEvents(file));
    EXPECT_TRUE(ReadFile(file).contains("Days=10\r\n"));
}

TEST_F(SchedulerTest, IdsStayUniqueOnLoadAndAdd)
{
    const QString file = Data + "dup.sdl";
    // The event read first keeps the shared id and the later one is given another, so the order in
    // the file decides.
    WriteFile(file, "[a]\r\nID=AAAAAAAAAAAAAAAAAAAA\r\n[b]\r\nID=AAAAAAAAAAAAAAAAAAAA\r\n");
    LoadEvents(file, false);
    ASSERT_EQ(SchedulerEvents().Count(), 2);
    EXPECT_EQ(SchedulerEvents()[0]->Id, "AAAAAAAAAAAAAAAAAAAA");
    const QString second = SchedulerEvents()[1]->Id;
    EXPECT_NE(second, "AAAAAAAAAAAAAAAAAAAA");
    EXPECT_EQ(second.size(), 20);
    for (const QChar c : second)
        EXPECT_TRUE(c >= 'A' && c <= 'Z');

    // An added copy of an event gets a fresh id; the original keeps its own.
    TSchedule* clone = AddEvent("x");
    // Forces a clash that AddEvent itself would not produce. PutBack is given index 2, so the
    // clone there has to change and the earlier holder of the id has to stay as it is.
    clone->Id = second;
    SchedulerEvents().PutBack(2);
    EXPECT_NE(clone->Id, second);
    EXPECT_EQ(clone->Id.size(), 20);
    EXPECT_EQ(SchedulerEvents()[1]->Id, second);
    // True means that no event in the list has this id; the four letters cannot clash, since the
    // ids here are 20 long.
    EXPECT_TRUE(TSchedulerHelperClass::CheckUniqueId("ZZZZ"));
    EXPECT_FALSE(TSchedulerHelperClass::CheckUniqueId(second));
}

TEST_F(SchedulerTest, LoadingAMissingFileKeepsEverything)
{
    // The load is asked to replace the list, so an event that survives shows that nothing is
    // cleared before the file is known to exist.
    AddEvent("keep.mp3");
    SetCurrentScheduleFile("/old.sdl");
    LoadEvents(Data + "nothere.sdl", false);
    EXPECT_EQ(SchedulerEvents().Count(), 1);
    EXPECT_EQ(CurrentScheduleFile(), "/old.sdl");

    // Appending keeps the current file too.
    WriteFile(Data + "more.sdl", "[e]\r\nFileName=more.mp3\r\n");
    LoadEvents(Data + "more.sdl", true);
    EXPECT_EQ(SchedulerEvents().Count(), 2);
    EXPECT_EQ(CurrentScheduleFile(), "/old.sdl");
}

TEST_F(SchedulerTest, AFileThatCannotBeReadKeepsTheList)
{
    AddEvent("keep.mp3");
    SetCurrentScheduleFile("/old.sdl");
    // A folder passes a plain test for existence but cannot be read as a file, so the list may be
    // given up only after the reading has worked.
    ASSERT_TRUE(QDir().mkpath(Data + "folder.sdl"));
    LoadEvents(Data + "folder.sdl", false);
    EXPECT_EQ(SchedulerEvents().Count(), 1);
    EXPECT_EQ(CurrentScheduleFile(), "/old.sdl");
}

TEST_F(SchedulerTest, ASaveThatFailsKeepsTheOldFileAndSaysSo)
{
    AddEvent("a.mp3");
    // A folder in the file's place cannot be replaced.
    ASSERT_TRUE(QDir().mkpath(Data + "blocked.sdl"));
    EXPECT_FALSE(SaveEvents(Data + "blocked.sdl"));
    // The failed save must leave what stood at the path as it was.
    EXPECT_TRUE(QFileInfo(Data + "blocked.sdl").isDir());
    // A missing folder: the error box, no file.
    EXPECT_FALSE(SaveEvents(Data + "no/such/dir/x.sdl"));
    EXPECT_FALSE(QFile::exists(Data + "no/such/dir/x.sdl"));
}

TEST_F(SchedulerTest, SavingTheSelectionNumbersGroupNodesToo)
{
    TSelectionPane pane;
    RegisterSchedulerPane(&pane);
    // Saving only the selection asks the active pane for it, so the pane has to be both registered
    // and active.
    SchedulerState().SetActiveFrame(&pane);
    AddEvent("first.mp3");
    TSchedule* a = AddEvent("a.mp3");
    TSchedule* b = AddEvent("b.mp3");
    // The group node is null and writes no section, but it still takes number 0. The events at
    // positions 1 and 2 therefore become event1 and event2, and first.mp3, which is not selected,
    // does not appear.
    pane.Selection = {nullptr, a, b}; // a group node and its two events
    const QString file = Data + "sel.sdl";
    SetCurrentScheduleFile("/current.sdl");
    ASSERT_TRUE(SaveEvents(file, soSelectedOnly | soDoNotChangeCurrentFile));
    EXPECT_EQ(CurrentScheduleFile(), "/current.sdl");
    TMemIniFile ini(file);
    EXPECT_EQ(ini.ReadSections(), QStringList({"event1", "event2"}));
    EXPECT_EQ(ini.ReadString("event1", "FileName", ""), "a.mp3");
    // The pane is a local of this test, so it has to leave the scheduler's register before it is
    // destroyed.
    UnregisterSchedulerPane(&pane);
}

TEST_F(SchedulerTest, AdvertisementImportReplacesItsOwnEventsOnly)
{
    AddEvent("mine.mp3");
    // The task name is what marks an event as imported earlier; the import removes this one and
    // leaves the two others.
    AddEvent("old ad.mp3")->TaskName = "[Osmerander]";
    AddEvent("adsupdate");
    Clock = At(2026, 6, 1, 12, 0, 0);
    const QString file = Data + "ads.sdl";
    WriteFile(file, "[e0]\r\nFileName=new ad.mp3\r\nTaskName=[Osmerander]\r\n[e1]\r\nFileName=  ADSUPDATE  \r\n");
    ImportOsmerandEvents(file);

    QStringList names;
    for (int i = 0; i < SchedulerEvents().Count(); ++i)
        names << SchedulerEvents()[i]->FileName;
    // Kept events stay in front in their old order and the imported ones follow. The spaces around
    // ADSUPDATE are gone, its capitals are not.
    EXPECT_EQ(names, QStringList({"mine.mp3", "adsupdate", "new ad.mp3", "ADSUPDATE"}));
    // Positions 1 and 3 hold the update command, one from before and one from the file, recognised
    // in either letter case. Both count as already started at the clock's time with no countdown,
    // while the new advertisement between them does not.
    for (int i : {1, 3}) {
        const TSchedule* e = SchedulerEvents()[i];
        EXPECT_TRUE(e->StartFlag);
        EXPECT_EQ(e->StartTime, Clock);
        EXPECT_EQ(e->IntTimeToStart, NoTimeToStart);
    }
    EXPECT_FALSE(SchedulerEvents()[2]->StartFlag);
    EXPECT_EQ(SchedulerEvents()[2]->ItemImageIndex, 85);
    EXPECT_TRUE(Log().contains("Osmerander: events successfully updated"));
    EXPECT_FALSE(QFile::exists(GetProfileEventFileName()));
}

TEST_F(SchedulerTest, NameValueFormRoundTrips)
{
    TSchedule e;
    e.FileName = "news.mp3";
    e.TaskName = "News";
    e.MuteLev = 70;
    e.Time = At(2026, 1, 2, 3, 4, 5);
    e.Days.SetText("0111110");
    e.BackColor = clWindow;
    e.IntTimeToStart = 0.5;
    const QStringList list = ScheduleToStrings(e);
    // 51 lines at positions 0 to 50, ending with the id, then four for days, weeks and the two
    // times: 51 + 4 = 55. Several checks go by position, so a field added or moved changes these
    // numbers.
    ASSERT_EQ(list.size(), 55);
    EXPECT_EQ(list.first(), "EnabledEvent=True");
    EXPECT_EQ(list[5], "FileName=news.mp3");
    // The same signed form as in the event files: 0xFF000005 becomes -16777211.
    EXPECT_TRUE(list.contains("BackColor=-16777211"));
    EXPECT_EQ(list[50], "Id=" + e.Id);
    // A time that was never set is day zero of TDateTime and is written out as 1899-12-30, not
    // left empty.
    EXPECT_EQ(list.mid(51), QStringList({"Days=0111110", "Weeks=00000", "Time=2026-01-02 03:04:05",
                                         "DelTaskTime=1899-12-30 00:00:00"}));

    // Has an id of its own until the list overwrites it, so the equal ids at the end prove that
    // the Id line was applied.
    TSchedule copy;
    ScheduleFromStrings(copy, list);
    EXPECT_EQ(copy.FileName, "news.mp3");
    EXPECT_EQ(copy.MuteLev, 70);
    EXPECT_EQ(copy.Time, e.Time);
    EXPECT_EQ(copy.Days.Text(), "0111110");
    EXPECT_EQ(copy.BackColor, clWindow);
    EXPECT_DOUBLE_EQ(copy.IntTimeToStart, 0.5);
    EXPECT_EQ(copy.Id, e.Id);
}

TEST_F(SchedulerTest, NameValueFormReadsOnlyWhatItIsGiven)
{
    TSchedule e;
    e.Days.SetText("0111110");
    e.MuteLev = 33;
    // Exactly "True" is true; names compare without case; absent flags stay.
    ScheduleFromStrings(e, {"enabledevent=true", "UseDate=True", "taskname=Hello"});
    // A new event is enabled, so the false here shows that the line was applied and that
    // lower-case "true" was taken as false. An ignored line would have left the flag on.
    EXPECT_FALSE(e.EnabledEvent);
    EXPECT_TRUE(e.UseDate);
    EXPECT_EQ(e.TaskName, "Hello");
    EXPECT_EQ(e.MuteLev, 33);
    EXPECT_EQ(e.Days.Text(), "0111110");

    const struct
    {
        QStringList Lines;
        const char* Message;
    } errors[] = {{{"Time=tomorrow"}, "Deserialize failed (date time error)"},
                  {{"MuteLev=loud"}, "'loud' is not a valid integer value"},
                  {{"IntTimeToStart=soon"}, "'soon' is not a valid floating point value"}};
    for (const auto& c : errors) {
        SCOPED_TRACE(c.Message);
        try {
            ScheduleFromStrings(e, c.Lines);
            // Reached only when nothing was thrown; without it a silently accepted value would let
            // the case pass.
            ADD_FAILURE() << "no error";
        } catch (const EScheduleDeserializeError& err) {
            EXPECT_EQ(err.Message(), c.Message);
        }
    }
}

TEST_F(SchedulerTest, DisplayTextsAndIcons)
{
    TSchedule e;
    // CR LF and a lone LF both separate actions, and each becomes one " / ". A task name, when
    // present, is shown in place of the actions.
    e.FileName = "a.mp3\r\nb.mp3\nc";
    EXPECT_EQ(GetEventDisplayName(e), "a.mp3 / b.mp3 / c");
    e.TaskName = "Named";
    EXPECT_EQ(GetEventDisplayName(e), "Named");

    // Both kinds of slash are understood: the part after the last one comes first and the full
    // path follows in brackets.
    EXPECT_EQ(FormatEventFileForLog("/music/song.mp3"), "song.mp3 (/music/song.mp3)");
    EXPECT_EQ(FormatEventFileForLog("C:\\Music\\song.mp3"), "song.mp3 (C:\\Music\\song.mp3)");
    // These are not shortened: a stream address, a command, a speech text, a folder path with no
    // name at its end and a name containing a question mark.
    for (const char* kept : {"http://radio/stream", "setvol 50", "tts=+0;hello", "/music/", "what?.mp3"})
        EXPECT_EQ(FormatEventFileForLog(kept), kept) << kept;

    const struct
    {
        const char* File;
        bool Repeat;
        int Icon;
    } icons[] = {{"a\r\nb", false, 5},          {"a\r\nb", true, 6},   {"stop", false, 2},
                 {"setvol 5", true, 3},         {"/x.m3u8", false, 8}, {"/x.M3U", true, 9},
                 {"http://x/a.m3u", false, 11}, {"/x.mp3", false, 11}, {"/folder", true, 12}};
    // A repeating event gets the icon one above the plain one: 5 and 6 for several actions, 2 and
    // 3 for commands, 8 and 9 for playlists, 11 and 12 for the rest. The extension counts in
    // either case, but a web address ending in .m3u gets 11 and not the playlist's 8.
    for (const auto& c : icons) {
        AddEvent(c.File)->bRepeat = c.Repeat;
        UpdateEventIcons();
        // Events pile up from case to case, so the one just added is always the last.
        EXPECT_EQ(SchedulerEvents()[SchedulerEvents().Count() - 1]->ItemImageIndex, c.Icon) << c.File;
    }
}

TEST_F(SchedulerTest, DayFilterOfThePanes)
{
    TSelectionPane pane;
    TSchedule e;
    EXPECT_TRUE(EventPassesFrameFilter(&pane, e)); // no filter bar
    pane.FilterShown = true;
    pane.DaysTicked = {1};
    e.Days.SetText("1011111");
    EXPECT_FALSE(EventPassesFrameFilter(&pane, e)); // Monday off
    // The day flags stop counting, so the switched-off Monday no longer hides the event.
    e.UseDaysOfWeek = false;
    EXPECT_TRUE(EventPassesFrameFilter(&pane, e)); // every day
    // From here the weekday of the event's date decides: the 14th is the ticked Monday and passes,
    // the 15th is a Tuesday and does not.
    e.UseDate = true;
    e.Time = At(2026, 12, 14); // a Monday
    EXPECT_TRUE(EventPassesFrameFilter(&pane, e));
    e.Time = At(2026, 12, 15);
    EXPECT_FALSE(EventPassesFrameFilter(&pane, e));
    // Back to a date that passes, so the rejection below can only come from the filter for enabled
    // events.
    e.Time = At(2026, 12, 14);
    e.EnabledEvent = false;
    pane.EnabledOnly = true;
    EXPECT_FALSE(EventPassesFrameFilter(&pane, e));
}

TEST_F(SchedulerTest, DtmfDetectorFollowsTheEvents)
{
    TFakeDtmf dtmf;
    SetSchedulerDtmf(&dtmf);
    Player->DTMFSource = 2;
    TSchedule* e = AddEvent("a.mp3");
    UpdateDTMFChecker();
    EXPECT_FALSE(DTMFCheckerWanted());
    e->DTMFOn = true;
    UpdateDTMFChecker();
    UpdateDTMFChecker(); // a running detector is left alone
    // The source changes while the detector runs, and a running one is not restarted for it.
    // Turning the event off and on again makes the new source take effect.
    Player->DTMFSource = 1;
    Player->DTMFUrl = "http://x";
    e->DTMFOn = false;
    UpdateDTMFChecker();
    e->DTMFOn = true;
    UpdateDTMFChecker();
    EXPECT_TRUE(DTMFCheckerWanted());
    // One entry per update that acted: "stop" with no event asking for keys, "line1" for source 2
    // (the line number is one lower), nothing for the repeated update, "stop" when the event is
    // switched off and the address for source 1.
    EXPECT_EQ(dtmf.Calls, QStringList({"stop", "line1", "stop", "url http://x"}));
}

TEST_F(SchedulerTest, RandomPlaylistsDoNotRepeatBackToBack)
{
    const QString folder = Data + "lists";
    for (const char* n : {"a.m3u", "b.m3u8", "c.M3U", "note.txt"})
        WriteFile(folder + "/" + n, "#EXTM3U\r\n");
    TSchedule* e = AddEvent("getrandomplaylist " + folder);
    // A fixed seed makes the shuffling the same in each run.
    Randomize(7);
    const QString cmd = "getrandomplaylist " + folder;

    QStringList firstRound;
    // Three playlists make one round, and a round gives each of them once in shuffled order. The
    // second argument is the index of the event that remembers the last choice.
    for (int i = 0; i < 3; ++i)
        firstRound << QFileInfo(GetRandomPlaylist(cmd, 0)).fileName();
    QStringList sorted = firstRound;
    sorted.sort(Qt::CaseInsensitive);
    EXPECT_EQ(sorted, QStringList({"a.m3u", "b.m3u8", "c.M3U"}));
    EXPECT_EQ(e->LastRndPlaylist, firstRound.last());
    QString previous = firstRound.last();
    // Ten more rounds of three. Within a round nothing can repeat, so the critical places are the
    // borders, where a new round must not begin with the list that ended the one before.
    for (int i = 0; i < 30; ++i) {
        const QString next = QFileInfo(GetRandomPlaylist(cmd, 0)).fileName();
        EXPECT_NE(next, previous);
        previous = next;
    }
    // A new playlist in the folder reshuffles at once.
    WriteFile(folder + "/d.m3u", "#EXTM3U\r\n");
    QStringList seen;
    // There are four lists now, so four draws make a full round and must include the new one.
    for (int i = 0; i < 4; ++i)
        seen << QFileInfo(GetRandomPlaylist(cmd, 0)).fileName();
    EXPECT_TRUE(seen.contains("d.m3u"));

    // An index of -1 names no event, so there is nowhere to remember the choice, yet a playlist is
    // still returned.
    EXPECT_TRUE(GetRandomPlaylist(cmd, -1).startsWith(folder + "/"));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    EXPECT_EQ(GetRandomPlaylist(cmd, 0), "");
    // With nothing left to choose, the remembered name is cleared along with the empty answer.
    EXPECT_EQ(e->LastRndPlaylist, "");
}

TEST_F(SchedulerTest, GetfileFilesAreDeletedOnlyOncePlaced)
{
    const QString used = Data + "g/used.m3u8", chosen = Data + "g/chosen.mp3";
    WriteFile(used, "x");
    WriteFile(chosen, "x");
    // Files are deleted outright, so the test does not depend on a recycle bin being available.
    Player->GetFileDeleteToRecycleBin = false;
    AddGetfileChosen(used);
    AddGetfileChosen(chosen);
    // Only the part after the data folder changes, to "G/USED.M3U8". It must count as the entry
    // already listed; as an entry of its own it would still be in the list at the end.
    AddGetfileChosen(used.toUpper().replace(Data.toUpper(), Data)); // the same file in other case
    MarkGetfileFileUsed(used);
    // Marking a path that getfile never chose must neither add it nor fail.
    MarkGetfileFileUsed(Data + "g/unknown.mp3");
    DeleteMarkedGetfileFiles();
    EXPECT_FALSE(QFile::exists(used));
    EXPECT_TRUE(QFile::exists(chosen));
    // The used file leaves the list together with the disk, while the unmarked one stays in both
    // and can still be marked later.
    EXPECT_EQ(GetfileList(), QStringList({chosen}));
}

TEST_F(SchedulerTest, EventSectionRoundTripAndAutoIntroCommand)
{
    AddEvent("a.mp3");
    TMemIniFile ini(Data + "default.sdl");
    // Writes into the ini object in memory, from which the event is read back directly; the
    // section may have any name.
    WriteEvent(ini, "DefaultEvent", *SchedulerEvents()[0]);
    TSchedule back;
    ReadEvent(ini, back, "DefaultEvent");
    EXPECT_EQ(back.FileName, "a.mp3");
    // A missing Enqueue key would read as false, so true shows that the key was really written.
    EXPECT_TRUE(back.Enqueue); // written by a new event, read back as written

    TAutoJingle* rule = Profile.AutoJingles->Add();
    rule->Name = " Morning ";
    rule->Enabled = false;
    rule->Path = Data + "intro/";
    QDir().mkpath(rule->Path);
    WriteFile(rule->Path + "j.wav", "x");
    // Names are compared trimmed and without regard to case, so "morning" finds " Morning ".
    // "news" matches no rule and does not stop the one after it.
    ProcessAutoIntroCommand("autointro enable news, morning");
    EXPECT_TRUE(rule->Enabled);
    // An enabled rule's jingles are read ahead for the next matching track.
    ASSERT_TRUE(WaitForAutoJingles(10000));
    TPlaylistEntry jingle;
    EXPECT_TRUE(PickAutoJingleTrack(rule->Path, jingle));
    ClearAutoJingles();
    // With no name after the verb no rule is meant, so the rule stays enabled; an empty name must
    // not stand for all of them.
    ProcessAutoIntroCommand("autointro disable ");
    EXPECT_TRUE(rule->Enabled);
    // Only enable and disable are verbs here; another one is answered with a line in the log.
    ProcessAutoIntroCommand("autointro toggle morning");
    EXPECT_TRUE(Log().contains("autintro: invalid command cyntax"));
}

// The sweeper checks look the history up in the repeat index; they answer exactly as
// the walk from the newest entry to the first one older than the protection time.
TEST_F(SchedulerTest, SweeperChecksAnswerAsTheWalkThroughTheHistory)
{
    // The plain reference that the index is measured against. The list runs from newest to oldest
    // by order of adding, and the walk ends at the first stamp before AOldest, even if later
    // entries would be inside the window again. A stamp that is no number is never less than
    // anything, so it does not end the walk and can itself match.
    const auto walk = [](TDateTime AOldest, const std::function<bool(const TPlayedTrack&)>& AMatch) {
        TPlayedHistoryRead history;
        for (const TPlayedTrack& played : history.List()) {
            if (played.TS < AOldest)
                break;
            if (AMatch(played))
                return true;
        }
        return false;
    };
    struct TEntry
    {
        const char* Artist;
        const char* File;
        double MinutesAgo; // NaN: a stamp that is no number
    };
    const double nan = std::nan("");
    // Histories, oldest first as they are added.
    const QList<QList<TEntry>> histories = {
        {},
        {{"Abba", "/m/a.mp3", 5}},
        {{"Abba", "/m/a.mp3", 90}, {"Abba", "/m/a.mp3", 30}, {"Queen", "/m/Q.mp3", 10}},         // ties
        {{"Queen", "/m/q.mp3", 10}, {"Abba", "/m/a.mp3", 90}, {"Blur", "/m/b.mp3", 5}},          // out of order
        {{" Señor ", "/m/Señor.MP3", 20}, {"ÄRZTE", "/m/ä.mp3", 40}, {"", "", 3}},               // non-ASCII, empty
        {{"Abba", "/m/a.mp3", nan}, {"Blur", "/m/b.mp3", 200}, {"Queen", "/m/q.mp3", nan}},      // no-number stamps
        {{"Queen", "/m/q.mp3", 60.001}, {"Blur", "/m/b.mp3", 59.999}, {"Abba", "/m/a.mp3", 60}}, // newest at the edge
    };
    // The spellings probe two different rules: artists are compared without accents, case or outer
    // spaces, so "senor" finds " Señor ", while for files only the case is ignored.
    const QStringList artists = {"Abba", "abba", "senor", "Señor", "ärzte", "Arzte", "Queen", "Blur", "Nobody"};
    const QStringList files = {"/m/a.mp3", "/m/A.MP3", "/m/señor.mp3", "/m/q.mp3", "/m/b.mp3", "", "/m/x.mp3"};
    // Taken once, so that stamps and window edges come from the same number. An entry 60 minutes
    // old and an edge of 60 minutes are then exactly equal.
    const TDateTime now = Now();
    Player->SwDoNotRepeatArtist = true;
    Player->SwDoNotRepeatTrack = true;
    for (qsizetype h = 0; h < histories.size(); ++h) {
        ClearPlayedHistory();
        for (const TEntry& e : histories[h]) {
            TPlayedTrack t;
            t.T.Artist = QString::fromUtf8(e.Artist);
            t.T.Filename = QString::fromUtf8(e.File);
            // Stamps are in days, and a day has 1440 minutes.
            t.TS = std::isnan(e.MinutesAgo) ? nan : now - e.MinutesAgo / 1440;
            AddPlayedTrack(t);
        }
        // This read stays open while the walk opens one of its own, so two reads must be possible
        // at once. It ends with the loop pass, before the next history is cleared and filled.
        const TPlayedHistoryRead history;
        const auto index = TPlayedRepeatIndex::Of(history);
        // 0 puts the edge at this very moment, so no dated entry lies inside, and 100000 minutes,
        // about 69 days, takes in all of them.
        for (int minutes : {0, 7, 60, 120, 100000}) {
            // The window's edge exactly on an entry's stamp, and the edge as the checks take it.
            const TDateTime oldest = h == 6 ? now - 60.0 / 1440 : now - minutes / 1440.0;
            for (const QString& artist : artists) {
                const QString key = artist.trimmed();
                EXPECT_EQ(
                    index->ArtistSince(key, oldest),
                    walk(oldest,
                         [&](const TPlayedTrack& p) { return CompareTextNoAccents(p.T.Artist.trimmed(), key) == 0; }))
                    << h << " " << minutes << " " << artist.toStdString();
            }
            for (const QString& file : files)
                EXPECT_EQ(index->FileSince(file, oldest),
                          walk(oldest, [&](const TPlayedTrack& p) { return p.T.Filename.toLower() == file.toLower(); }))
                    << h << " " << minutes << " " << file.toStdString();
            // The checks themselves, on windows whose edge is minutes away from every stamp.
            if (h == 6 || minutes == 0)
                continue;
            // The checks are given no time and so determine the window themselves, slightly later
            // than the value used here. With edges this far from the stamps that delay cannot
            // change an answer.
            Player->SwDoNotRepeatArtistTime = minutes;
            Player->SwDoNotRepeatTrackTime = minutes;
            TPlaylistEntry sweeper;
            for (const QString& artist : artists) {
                sweeper.Artist = artist;
                // The check says whether the sweeper may play, so it is the opposite of what the
                // index finds.
                EXPECT_EQ(SweeperArtistNotRepeated(sweeper), !index->ArtistSince(artist, oldest))
                    << h << " " << minutes;
            }
            for (const QString& file : files) {
                sweeper.Filename = file;
                EXPECT_EQ(SweeperTrackNotRepeated(sweeper), !index->FileSince(file, oldest)) << h << " " << minutes;
            }
        }
    }
    // The played history outlives the fixture, whose TearDown does not clear it, so the test
    // leaves it empty for the next one.
    ClearPlayedHistory();
}

TEST_F(SchedulerTest, SweepersAreNotRepeatedWithinTheProtectionTime)
{
    Player->SwDoNotRepeatArtist = true;
    Player->SwDoNotRepeatArtistTime = 60;
    Player->SwDoNotRepeatTrack = true;
    Player->SwDoNotRepeatTrackTime = 60;
    ClearPlayedHistory();
    TPlayedTrack old;
    old.T.Artist = "Old Artist";
    old.T.Filename = "/s/old.mp3";
    // Two hours as a fraction of a day, outside the 60 minutes of protection.
    old.TS = Now() - 2.0 / 24;
    AddPlayedTrack(old);
    TPlayedTrack recent;
    // The two escaped bytes are the UTF-8 form of ñ, and the spaces around the name are there to
    // be trimmed.
    recent.T.Artist = QString::fromUtf8(" Se\xc3\xb1or ");
    recent.T.Filename = "/s/Recent.mp3";
    // Ten minutes ago, well inside the protection time.
    recent.TS = Now() - 10.0 / 1440;
    AddPlayedTrack(recent);

    TPlaylistEntry sweeper;
    // Differs from the stored artist in accent, case and spaces, and the file name below only in
    // case; both must still count as repeats.
    sweeper.Artist = "senor";
    sweeper.Filename = "/s/recent.MP3";
    EXPECT_FALSE(SweeperArtistNotRepeated(sweeper));
    EXPECT_FALSE(SweeperTrackNotRepeated(sweeper));
    sweeper.Artist = "Old Artist"; // played before the protection time
    sweeper.Filename = "/s/old.mp3";
    EXPECT_TRUE(SweeperArtistNotRepeated(sweeper));
    EXPECT_TRUE(SweeperTrackNotRepeated(sweeper));
    ClearPlayedHistory();
}
