// The playlist model: item ids and clones, structural operations with their change
// notices, undo depth and memory, sorting, scheduled blocks and their expiry,
// queue-mode removal, and the track-information hand-over.
#include "playout/audio_playback_playlist.h"
#include "playout/audio_playback_queue.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>

#include <random>
#include <stdexcept>

namespace {

// A controller as a playlist sees it, with a real queue.
class TFakePlayback : public IPlaylistPlayback
{
public:
    TPlaylist* CurrentPlaylist() const override { return Current; }
    TPlaylistItem* NextTrack() const override { return Next; }
    // Handed out by reference, so the playlist can correct the index of the started track when
    // items before it are removed.
    TPlaybackStartedTrack& LastStarted() override { return Started; }
    bool RepeatListOn() const override { return RepeatList; }
    TPlaybackQueue* PlaybackQueue() const override { return &Queue; }
    TTrackListBase* TrackList() const override { return nullptr; }
    void PlaylistChanged(TPlaylist* APlaylist) override { Changes << APlaylist; }
    void NextTrackInfoUpdated() override { ++NextInfoUpdates; }

    TPlaylist* Current = nullptr;
    TPlaylistItem* Next = nullptr;
    TPlaybackStartedTrack Started;
    bool RepeatList = false;
    // Mutable because PlaybackQueue() is const but hands out a pointer through which the queue can
    // be changed.
    mutable TPlaybackQueue Queue;
    // Keeps each notice in order, so a test sees both how often the controller was told and for
    // which list.
    QList<TPlaylist*> Changes;
    int NextInfoUpdates = 0;
};

// A playlist of items named by the letters of names, attached to a fake controller.
struct TFixture
{
    // Declared before the list and so destroyed after it: the list holds a pointer to the
    // controller for as long as it lives.
    TFakePlayback Playback;
    TPlaylist List;
    int Notices = 0;

    // The items go in before the controller and the callback are attached, so a test starts with
    // no notices counted and no changes recorded.
    explicit TFixture(const QString& names = QString())
    {
        for (QChar c : names)
            Add(QString(c));
        List.SetPlayback(&Playback);
        List.OnPlaylistChange = [this] { ++Notices; };
    }
    // The pointer returned is only a view: the list owns the item, and the pointer ends with it.
    TPlaylistItem* Add(const QString& fn)
    {
        auto item = std::make_unique<TPlaylistItem>();
        item->FN = fn;
        item->T.Filename = fn;
        return List.AddItem(std::move(item));
    }
    // Joins the names in list order. With one letter per item the string shows both content and
    // order at a glance.
    QString Names() const
    {
        QString s;
        for (int i = 0; i < List.Count(); ++i)
            s += List[i]->FN;
        return s;
    }
};

using TestUtil::Pump;

} // namespace

TEST(PlaylistItem, IdsAreUniqueAndClonesStartAfresh)
{
    TPlaylistItem a;
    a.FN = QStringLiteral("/m/a.mp3");
    a.T.Title = QStringLiteral("A");
    a.Played = true;
    a.Scheduled = true;
    a.EventId = 7;
    a.Expires = 46000.5;
    a.FadeInFixed = 100;
    a.CueIn = 1500;
    a.Level = -3;
    a.Kind = ikComment;
    a.NextTrackT = std::make_unique<TPlaylistEntry>();

    const auto clone = a.Clone();
    // Ids are given out in rising order, so a clone is always told from its source by a higher
    // one.
    EXPECT_GT(clone->ItemId, a.ItemId);
    EXPECT_EQ(clone->FN, a.FN);
    EXPECT_EQ(clone->T, a.T);
    EXPECT_TRUE(clone->Scheduled);
    EXPECT_EQ(clone->CueIn, 1500);
    EXPECT_EQ(clone->Level, -3);
    EXPECT_EQ(clone->Kind, ikComment);
    // State that belongs to one use of an item is not copied: played, event, expiry, fixed fades
    // and the entry of the next track return to their defaults, where -1 means no fixed fade.
    EXPECT_FALSE(clone->Played);
    EXPECT_EQ(clone->EventId, 0);
    EXPECT_EQ(clone->Expires, 0);
    EXPECT_EQ(clone->FadeInFixed, -1);
    EXPECT_FALSE(clone->NextTrackT);

    // Ids stay unique through every way items are made, undo restores included.
    TFixture f("abcdef");
    f.List.AddUndo();
    // Undoing a whole copy builds new items, which therefore need ids of their own.
    f.List.Undo();
    QSet<int32_t> ids{a.ItemId, clone->ItemId};
    for (int i = 0; i < f.List.Count(); ++i)
        ids.insert(f.List[i]->ItemId);
    // The original, its clone and the six items in the list make eight different ids.
    EXPECT_EQ(ids.size(), 8);
    EXPECT_EQ(f.List.GetItemById(f.List[3]->ItemId), f.List[3]);
    EXPECT_EQ(f.List.GetItemById(a.ItemId), nullptr);
}

TEST(PlaylistItem, PositionsAndDuration)
{
    TPlaylistItem item;
    // -1 marks a length not yet known.
    EXPECT_EQ(item.T.Duration, -1);
    item.T.Duration = 200000;
    EXPECT_EQ(item.GetDuration(), 200000) << "a length known before the information: no cue points";
    item.T.CueIn = 1000;
    item.T.CueOut = 190000;
    // The cue points bound what is played: 190000 - 1000 = 189000.
    EXPECT_EQ(item.GetDuration(), 189000);
    item.CueIn = 0; // an override of 0 counts
    item.CueOut = 100000;
    // Both overrides replace the tag's points: 100000 - 0. Were 0 taken as unset, the tag's 1000
    // would be subtracted.
    EXPECT_EQ(item.GetDuration(), 100000);
    item.FN = QStringLiteral("pause #15");
    // The name of a pause carries its length in seconds, 15 x 1000, and wins over the cue points
    // still set above.
    EXPECT_EQ(item.GetDuration(), 15000);
    item.FN = QStringLiteral("http://radio.example/live 2");
    // The number after a stream's address is in minutes: 2 x 60 x 1000.
    EXPECT_EQ(item.GetDuration(), 120000);

    EXPECT_EQ(item.GetFilename(), item.FN);
    // While this entry exists its file name stands in for the item's own, and freeing it brings
    // the item's name back.
    item.NextTrackT = std::make_unique<TPlaylistEntry>();
    item.NextTrackT->Filename = QStringLiteral("/m/next.mp3");
    EXPECT_EQ(item.GetFilename(), "/m/next.mp3");
    item.FreeNextTrackT();
    EXPECT_EQ(item.GetFilename(), item.FN);
}

TEST(Playlist, OperationsNotifyOnceAndReachTheController)
{
    // One operation per case, run on a fresh list ABCDE. The item put in by "InsertItem" has an
    // empty name, so the string of names does not change although the list does.
    const struct
    {
        const char* Name;
        std::function<void(TFixture&)> Op;
        const char* After;
    } cases[] = {
        {"AddItem", [](TFixture& f) { f.Add("F"); }, "ABCDEF"},
        {"InsertItem", [](TFixture& f) { f.List.InsertItem(std::make_unique<TPlaylistItem>(), 0); }, "ABCDE"},
        {"DelTrack", [](TFixture& f) { f.List.DelTrack(1); }, "ACDE"},
        {"Remove", [](TFixture& f) { EXPECT_EQ(f.List.Remove(f.List[4]), 4); }, "ABCD"},
        {"Move", [](TFixture& f) { f.List.Move(0, 3); }, "BCDAE"},
        {"Exchange", [](TFixture& f) { f.List.Exchange(0, 4); }, "EBCDA"},
        {"Relocate",
         [](TFixture& f) {
             // B and D each go up one place, past A and C.
             f.List.Relocate({1, 3}, -1);
         },
         "BADCE"},
        {"ClearPlaylist", [](TFixture& f) { f.List.ClearPlaylist(); }, ""},
        {"Undo", [](TFixture& f) { f.List.Undo(); }, "ABCDE"},
        {"AddTrack",
         [](TFixture& f) {
             TPlaylistAddParams p;
             p.Position = 2;
             f.List.AddTrack("X", p);
         },
         "ABXCDE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TFixture f("ABCDE");
        // Gives the "Undo" case a copy to go back to. It is taken before the stamp is read, so
        // only the operation can raise the stamp.
        f.List.AddUndo();
        const int64_t before = f.List.LastChanged();
        c.Op(f);
        EXPECT_EQ(f.Names(), QLatin1String(c.After));
        EXPECT_EQ(f.Notices, 1);
        EXPECT_EQ(f.Playback.Changes, QList<TPlaylist*>{&f.List});
        // The stamp must rise strictly even when two changes follow each other at once, because
        // cached answers are kept by it.
        EXPECT_GT(f.List.LastChanged(), before);
        // Each change also leaves a load of track information waiting, for the items it may have
        // brought in.
        EXPECT_TRUE(f.List.InfoLoadPending());
    }
}

TEST(Playlist, UpdateBracketsAndShutdownHoldNoticesBack)
{
    TFixture f("AB");
    f.List.BeginUpdate();
    // Brackets nest: closing the inner one must stay silent, and only the outermost sends the one
    // notice for both edits.
    f.List.BeginUpdate();
    f.Add("C");
    f.List.DelTrack(0);
    f.List.EndUpdate();
    EXPECT_EQ(f.Notices, 0);
    f.List.EndUpdate();
    EXPECT_EQ(f.Notices, 1);

    f.List.BeginUpdate();
    f.Add("D");
    // With true the bracket closes without a notice, but the edit made inside it stays.
    f.List.EndUpdate(true);
    EXPECT_EQ(f.Notices, 1);
    EXPECT_EQ(f.Names(), "BCD");

    // During shutdown a list can still be edited, but it sends no notice and leaves no load of
    // information waiting.
    SetPlaybackShutdown(true);
    f.Add("E");
    f.List.LoadTrackInfo();
    EXPECT_EQ(f.Notices, 1);
    EXPECT_FALSE(f.List.InfoLoadPending());
    // The flag is global, so leaving it raised would silence the tests that follow.
    SetPlaybackShutdown(false);
}

TEST(Playlist, RelocateEdgeCases)
{
    // A request is carried out whole or not at all: indexes must ascend and the moved items must
    // stay inside the list. Moving 0 and 1 down by one gives CAB, so both keep their order. A
    // delta of 0 is valid and sends its notice although nothing moves.
    const struct
    {
        QList<int32_t> Indexes;
        int32_t Delta;
        const char* After;
        int Notices;
    } cases[] = {
        {{1, 3}, -1, "BADCE", 1}, {{0, 1}, 1, "CABDE", 1},  {{3, 4}, 1, "ABCDE", 0}, // would leave the list
        {{0}, -1, "ABCDE", 0},    {{3, 1}, -1, "ABCDE", 0},                          // not ascending
        {{}, 1, "ABCDE", 0},      {{4, 4}, -1, "ABCED", 1}, // a repeated index moves its item once
        {{2, 2}, 0, "ABCDE", 1},
    };
    for (const auto& c : cases) {
        TFixture f("ABCDE");
        f.List.Relocate(c.Indexes, c.Delta);
        EXPECT_EQ(f.Names(), QLatin1String(c.After)) << c.After;
        EXPECT_EQ(f.Notices, c.Notices) << c.After;
    }
}

TEST(Playlist, IndexErrorsAndTheCurrentItem)
{
    TFixture f("ABC");
    EXPECT_THROW(f.List.GetPlaylistItem(3), std::out_of_range);
    EXPECT_THROW(f.List.DelTrack(-1), std::out_of_range);
    // A move needs an existing row as its target, 0 to 2 here. An insert may also name the place
    // after the last row, so it fails only from 4 on.
    EXPECT_THROW(f.List.Move(0, 3), std::out_of_range);
    EXPECT_THROW(f.List.Exchange(3, 0), std::out_of_range);
    EXPECT_THROW(f.List.InsertItem(std::make_unique<TPlaylistItem>(), 4), std::out_of_range);
    EXPECT_EQ(f.Names(), "ABC");
    EXPECT_EQ(f.Notices, 0);
    // A null item is answered with -1 instead of an exception.
    EXPECT_EQ(f.List.Remove(nullptr), -1);
    TPlaylistItem stranger;
    // The current item has to belong to the list, as the list could not follow one it does not
    // own.
    EXPECT_THROW(f.List.SetCurrentTrack(&stranger), std::invalid_argument);

    int currentEvents = 0;
    f.List.OnCurrentTrackChanged = [&](TPlaylist* p) {
        EXPECT_EQ(p, &f.List);
        ++currentEvents;
    };
    f.List.SetCurrentTrack(f.List[2]);
    EXPECT_EQ(currentEvents, 1);
    EXPECT_EQ(f.List.CurrentTrackIndex(), 2);
    // The current item is tied to the item and not to the row, so its index goes along from 2 to
    // 0.
    f.List.Move(2, 0);
    EXPECT_EQ(f.List.CurrentTrackIndex(), 0);
    f.List.DelTrack(0);
    EXPECT_EQ(f.List.CurrentTrack(), nullptr);
    EXPECT_EQ(f.List.CurrentTrackIndex(), -1);
    EXPECT_EQ(currentEvents, 1); // dropped without an event
}

// The current item's place is carried along by row edits instead of searched for:
// after each edit it must be where a search finds it.
TEST(Playlist, CurrentIndexFollowsRowEdits)
{
    TFixture f("ABCDEFGH");
    f.List.SetCurrentTrack(f.List[4]); // E
    // Inserts an item named "x" at the given row, so that E stays the only item of its name.
    const auto add = [&](int32_t APos) {
        auto item = std::make_unique<TPlaylistItem>();
        item->FN = QStringLiteral("x");
        f.List.InsertItem(std::move(item), APos);
    };
    // The edits run one after another on the same list, each starting from what the last one left.
    // E goes from row 4 to 5 and 6 with the two inserts before it, back to 5 and 4 with the delete
    // and the move, to 0 with the exchange and to 2 with the relocation.
    const std::vector<std::pair<const char*, std::function<void()>>> edits = {
        {"insert before", [&] { add(0); }},
        {"insert right before", [&] { add(f.List.CurrentTrackIndex()); }},
        {"insert after", [&] { add(f.List.CurrentTrackIndex() + 1); }},
        {"delete before", [&] { f.List.DelTrack(1); }},
        {"delete after", [&] { f.List.DelTrack(f.List.CurrentTrackIndex() + 1); }},
        {"move over it", [&] { f.List.Move(0, f.List.Count() - 1); }},
        {"exchange with it", [&] { f.List.Exchange(0, f.List.CurrentTrackIndex()); }},
        {"relocate it", [&] { f.List.Relocate({f.List.CurrentTrackIndex()}, 2); }},
        {"row undo of an insert before",
         [&] {
             // A row step gives the same items back, so the current one survives the undo; a whole
             // copy would replace it.
             f.List.AddRowUndo();
             add(0);
             f.List.Undo();
         }},
        {"row undo of a delete before",
         [&] {
             f.List.AddRowUndo();
             f.List.DelTrack(0);
             f.List.Undo();
         }},
        {"undo of a reorder",
         [&] {
             std::vector<size_t> reversed(size_t(f.List.Count()));
             for (size_t i = 0; i < reversed.size(); ++i)
                 reversed[i] = reversed.size() - 1 - i;
             // No step is taken by hand here, because a reorder records one of its own.
             f.List.ApplyOrder(reversed);
             f.List.Undo();
         }},
    };
    for (const auto& [name, edit] : edits) {
        edit();
        EXPECT_EQ(f.List.CurrentTrackIndex(), f.List.IndexOf(f.List.CurrentTrack())) << name;
        EXPECT_EQ(f.List.CurrentTrack()->FN, "E") << name;
    }
    // Once the current item is gone its remembered place must go too, and not pass to the row that
    // moves up.
    f.List.DelTrack(f.List.CurrentTrackIndex());
    EXPECT_EQ(f.List.CurrentTrackIndex(), -1);
}

// A reorder is one undo step that puts the same items back in their places: rows inserted
// and removed after it in the same step are undone with it, and fields changed since
// without a step of their own are kept.
TEST(PlaylistUndo, AReorderIsUndoneWithTheSameItems)
{
    TFixture f("ABCDE");
    std::vector<TPlaylistItem*> items;
    for (int i = 0; i < f.List.Count(); ++i)
        items.push_back(f.List[i]);
    // Each number names the old row that goes to this place: 3 is D, 0 is A, 4 is E, 1 is B and 2
    // is C.
    f.List.ApplyOrder({3, 0, 4, 1, 2});
    EXPECT_EQ(f.Names(), "DAEBC");
    EXPECT_EQ(f.List.UndoCount(), 1);
    f.List[1]->TrackTitle = QStringLiteral("read since"); // A, as arriving information would
    f.Add("X");
    // D is now out of the list, but the undo below must bring back the very same object, so the
    // step has to keep it alive.
    f.List.DelTrack(0); // D
    EXPECT_EQ(f.Names(), "AEBCX");
    f.List.Undo();
    ASSERT_EQ(f.Names(), "ABCDE");
    // Comparing pointers shows that no item was replaced by a clone.
    for (int i = 0; i < f.List.Count(); ++i)
        EXPECT_EQ(f.List[i], items[size_t(i)]) << i;
    EXPECT_EQ(f.List[0]->TrackTitle, "read since");
    EXPECT_FALSE(f.List.CanUndo());

    // Anything but a permutation changes nothing and takes no step.
    for (const std::vector<size_t>& bad : {std::vector<size_t>{0, 1, 2}, std::vector<size_t>{0, 0, 1, 2, 3}})
        f.List.ApplyOrder(bad);
    // The first bad order is too short, the second names row 0 twice and leaves out row 4.
    EXPECT_EQ(f.Names(), "ABCDE");
    EXPECT_FALSE(f.List.CanUndo());
}

TEST(Playlist, AddTrackTakesTheParameters)
{
    TFixture f("AB");
    TPlaylistAddParams p;
    p.Scheduled = true;
    p.EventId = 12;
    p.BroadcastTitle = QStringLiteral("News");
    p.DTMFExit = QStringLiteral("9");
    p.Expires = 46001.25;
    p.ExpireAction = 2;
    p.Position = 99; // beyond the end appends
    // The ending ".comment" alone decides the kind, and with it that the item cannot be played.
    TPlaylistItem* item = f.List.AddTrack("Morning news.comment", p);
    EXPECT_EQ(f.List.IndexOf(item), 2);
    EXPECT_EQ(item->FN, "Morning news.comment");
    EXPECT_EQ(item->T.Filename, item->FN);
    EXPECT_EQ(item->Kind, ikComment);
    EXPECT_FALSE(item->Playable());
    EXPECT_TRUE(item->Scheduled);
    EXPECT_EQ(item->EventId, 12);
    EXPECT_EQ(item->BroadcastTitle, "News");
    EXPECT_EQ(item->DTMFExit, "9");
    EXPECT_EQ(item->Expires, 46001.25);
    EXPECT_EQ(item->ExpireAction, 2);
    // The same parameters with an ordinary file name give a track, so the kind does not come from
    // them.
    EXPECT_EQ(f.List.AddTrack("/m/x.mp3", p)->Kind, ikTrack);
}

TEST(PlaylistUndo, KeepsFiveCopiesAndRestoresTheNewest)
{
    TFixture f("A");
    // Six copies are taken, of A up to ABCDEF. Only five are kept, so the oldest, of A alone, is
    // dropped.
    for (const char* n : {"B", "C", "D", "E", "F", "G"}) {
        f.List.AddUndo();
        f.Add(QLatin1String(n));
    }
    EXPECT_EQ(f.List.UndoCount(), MaxPlaylistUndo);
    f.List.SetCurrentTrack(f.List[0]);
    const int32_t oldId = f.List[0]->ItemId;

    f.List.Undo();
    EXPECT_EQ(f.Names(), "ABCDEF");
    EXPECT_EQ(f.List.CurrentTrack(), nullptr);
    // The restored items are new objects with new ids, which is also why the current item is lost.
    EXPECT_NE(f.List[0]->ItemId, oldId);
    // With the undo above these make five, and the last one stops at AB since the copy of A is
    // gone.
    for (const char* expected : {"ABCDE", "ABCD", "ABC", "AB"}) {
        f.List.Undo();
        EXPECT_EQ(f.Names(), QLatin1String(expected));
    }
    EXPECT_FALSE(f.List.CanUndo());
    const int notices = f.Notices;
    // An undo with no copy left must not send a notice either, as nothing was changed.
    f.List.Undo(); // nothing left: no change
    EXPECT_EQ(f.Names(), "AB");
    EXPECT_EQ(f.Notices, notices);
}

namespace {

// AN items "/m/<i>.mp3" titled "Title <i>".
void AddNumbered(TPlaylist& AList, int AN)
{
    for (int i = 0; i < AN; ++i) {
        auto item = std::make_unique<TPlaylistItem>();
        item->FN = QStringLiteral("/m/%1.mp3").arg(i);
        item->T.Title = QStringLiteral("Title %1").arg(i);
        AList.AddItem(std::move(item));
    }
}

} // namespace

// Undo copies share the records of unchanged items: on a large list, a copy after
// a small edit costs records only for what the edit touched.
TEST(PlaylistUndo, MemoryFollowsTheChangeOnALargeList)
{
    // The count covers the records of all lists in the process, so the test looks only at what is
    // added to it.
    const int64_t baseline = PlaylistUndoRecordCount();
    constexpr int n = 20000;
    {
        TPlaylist list;
        AddNumbered(list, n);
        list.AddUndo();
        // The first copy has nothing to share and makes one record per item.
        EXPECT_EQ(PlaylistUndoRecordCount() - baseline, n);

        for (int step = 0; step < 8; ++step) {
            // The field is written directly, with no notice to the list, so the next copy has to
            // find the change itself. Steps touch rows 0 to 7 and remove one row each at the end.
            list[step]->T.Title = QStringLiteral("edited");
            list.DelTrack(n - 1 - step);
            list.AddUndo();
        }
        // One record per edited item; copies beyond five let theirs go.
        EXPECT_LE(PlaylistUndoRecordCount() - baseline, n + MaxPlaylistUndo);
        EXPECT_EQ(list.UndoCount(), MaxPlaylistUndo);

        list.Undo();
        // The newest copy was taken after the eighth edit, so eight rows are missing and rows 0 to
        // 7 bear the edited title.
        EXPECT_EQ(list.Count(), n - 8);
        EXPECT_EQ(list[7]->T.Title, "edited");
        EXPECT_EQ(list[8]->T.Title, "Title 8");
        list.AddUndo(); // restored items reuse their records
        EXPECT_LE(PlaylistUndoRecordCount() - baseline, n + MaxPlaylistUndo);
    }
    // The records go with the list and its copies.
    EXPECT_EQ(PlaylistUndoRecordCount(), baseline);
}

// Records are made ahead of the first copy, in slices on the event loop, so the copy
// before an edit makes none; a record that went stale after priming is never reused.
TEST(PlaylistUndo, PrimedRecordsAreTakenOverOnlyWhileCurrent)
{
    const int64_t baseline = PlaylistUndoRecordCount();
    constexpr int n = 5000;
    {
        TPlaylist list;
        // The bracket sends one notice for all 5000 items instead of one for each.
        list.BeginUpdate();
        AddNumbered(list, n);
        list.EndUpdate();
        ASSERT_TRUE(list.UndoPrimePending());
        QElapsedTimer t;
        t.start();
        // The priming runs on the event loop, so it only advances while events are processed. The
        // limit of 10 s keeps a stalled sweep from hanging the test.
        while (list.UndoPrimePending() && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_FALSE(list.UndoPrimePending());
        // A full set of records exists before any copy has been asked for.
        EXPECT_EQ(PlaylistUndoRecordCount() - baseline, n);

        // Changed after priming, without a notice: the copy makes that one record afresh.
        list[10]->T.Title = QStringLiteral("edited");
        list.AddUndo();
        EXPECT_EQ(PlaylistUndoRecordCount() - baseline, n); // the primed stale record went with the hand-over
        // Written after the copy, so the undo has to go back to the title "edited" that the copy
        // saw, and not to the primed "Title 10".
        list[10]->T.Title = QStringLiteral("edited again");
        list.DelTrack(0);
        list.Undo();
        ASSERT_EQ(list.Count(), n);
        EXPECT_EQ(list[0]->FN, "/m/0.mp3");
        EXPECT_EQ(list[10]->T.Title, "edited");
        EXPECT_EQ(list[11]->T.Title, "Title 11");

        // A slice with no time left still moves on by one chunk, and the sweep ends.
        list[n - 1]->T.Title = QStringLiteral("last");
        // A direct write to a field tells the list nothing; this announces the change and starts a
        // new sweep.
        list.DoPlaylistUpdated();
        int slices = 0;
        // The call returns true once the sweep has reached the end. The limit on slices ends the
        // loop if a call with no time makes no headway.
        while (!list.PrimeUndoRecords(0) && slices < n)
            ++slices;
        // At least one call came back unfinished, so the work really was divided.
        EXPECT_GT(slices, 0);
        list.AddUndo();
        list.DelTrack(n - 1);
        list.Undo();
        EXPECT_EQ(list[n - 1]->T.Title, "last");
    }
    EXPECT_EQ(PlaylistUndoRecordCount(), baseline);
}

// Arriving track information makes the next slice look at that item alone; its record
// is then made afresh (one record), and a copy taken afterwards undoes to its new fields.
TEST(PlaylistUndo, InfoArrivalPrimesOnlyThatItem)
{
    const int64_t baseline = PlaylistUndoRecordCount();
    constexpr int n = 3000;
    {
        TPlaylist list;
        list.BeginUpdate();
        AddNumbered(list, n);
        list.EndUpdate();
        // Runs the sweep to its end by direct calls, with no need for the event loop.
        while (!list.PrimeUndoRecords(1000)) {
        }
        ASSERT_EQ(PlaylistUndoRecordCount() - baseline, n);
        // The rows are not in ascending order and lie far apart, so each one has to be remembered
        // by itself and not as a range.
        for (int32_t i : {n - 1, 7, 2000}) {
            list[i]->T.Title = QStringLiteral("read %1").arg(i);
            list.InfoLoadTrackUpdated(i);
        }
        ASSERT_TRUE(list.UndoPrimePending());
        // One slice is enough, since three rows are waiting and not the whole list.
        ASSERT_TRUE(list.PrimeUndoRecords(1000));
        EXPECT_EQ(PlaylistUndoRecordCount() - baseline, n + 3); // the stale ones stay held until a copy

        list.AddUndo();
        EXPECT_EQ(PlaylistUndoRecordCount() - baseline, n); // no record made by the copy, stale ones gone
        // These titles come after the copy and must be gone after the undo, which gives back the
        // titles that were read.
        for (int32_t i : {n - 1, 7, 2000})
            list[i]->T.Title = QStringLiteral("changed");
        list.Undo();
        for (int32_t i : {n - 1, 7, 2000})
            EXPECT_EQ(list[i]->T.Title, QStringLiteral("read %1").arg(i));
        EXPECT_EQ(list[8]->T.Title, "Title 8");
    }
    EXPECT_EQ(PlaylistUndoRecordCount(), baseline);
}

TEST(PlaylistSort, SortsBothWaysAndCanBeUndone)
{
    TFixture f("CAEBD");
    // The list does not interpret the column; it passes it through, and the comparer checks that
    // it arrives unchanged.
    const TPlaylistSortComparer byName = [](int32_t column, const TPlaylistItem* l, const TPlaylistItem* r) {
        EXPECT_EQ(column, 3);
        return l->FN.compare(r->FN);
    };
    f.List.SortList(3, 1, byName);
    EXPECT_EQ(f.Names(), "ABCDE");
    EXPECT_EQ(f.Notices, 1);
    // -1 turns the order round, and the sort is an undo step of its own, so the two undos below
    // pass through both earlier orders.
    f.List.SortList(3, -1, byName);
    EXPECT_EQ(f.Names(), "EDCBA");
    f.List.Undo();
    EXPECT_EQ(f.Names(), "ABCDE");
    f.List.Undo();
    EXPECT_EQ(f.Names(), "CAEBD");
    const TPlaylistSortComparer failing = [](int32_t, const TPlaylistItem*, const TPlaylistItem*) -> int32_t {
        throw std::runtime_error("no such column");
    };
    // The exception reaches the caller, and the list must keep its order instead of being left
    // half sorted.
    EXPECT_THROW(f.List.SortList(0, 1, failing), std::runtime_error);
    EXPECT_EQ(f.Names(), "CAEBD");

    // A comparer that contradicts itself reorders, but loses and duplicates nothing.
    TFixture big;
    for (int i = 0; i < 2000; ++i)
        big.Add(QString::number(i));
    // The fixed seed makes each run see the same sequence of answers.
    std::mt19937 rng(5);
    // The answers are -1, 0 or 1 at random. Such a comparer breaks the ordering std::sort demands,
    // where the behaviour would be undefined, so the sort has to hold out by itself.
    big.List.SortList(0, 1, [&](int32_t, const TPlaylistItem*, const TPlaylistItem*) { return int(rng() % 3) - 1; });
    QSet<QString> names;
    for (int i = 0; i < big.List.Count(); ++i)
        names.insert(big.List[i]->FN);
    EXPECT_EQ(names.size(), 2000);
}

// --- Scheduled blocks ---------------------------------------------------------------------

namespace {

// Items "<name><event><state>": state p played, u unplayed; event 0 is not scheduled.
void AddScheduled(TFixture& f, const QStringList& specs)
{
    for (const QString& s : specs) {
        // In "C1p" C is the name, 1 the event and p the state. The event is a single digit, and
        // any ending other than p leaves the item unplayed.
        TPlaylistItem* item = f.Add(s.left(1));
        item->EventId = s.mid(1, 1).toInt();
        item->Scheduled = item->EventId != 0;
        item->Played = s.endsWith(u'p');
    }
}

} // namespace

TEST(PlaylistSchedule, ClearingPlayedBlocksRemovesOnlyFinishedEvents)
{
    // An event goes only when each of its items has been played: B and C of event 1 do, while D
    // stays because E of event 2 is still to come. Items of one event need not be adjacent, as A
    // and C around B show, and played items without an event stay.
    const struct
    {
        QStringList Items;
        int Current; // -1 none
        const char* After;
    } cases[] = {
        {{"A0p", "B1p", "C1p", "D2p", "E2u", "F0u"}, -1, "ADEF"},
        {{"A1p", "B0u", "C1p"}, -1, "B"},
        {{"A1p", "B1p", "C2p"}, 1, "AB"}, // the current item keeps its block; a finished one after it goes
        {{"A1u", "B1p"}, -1, "AB"},
    };
    for (const auto& c : cases) {
        TFixture f;
        AddScheduled(f, c.Items);
        if (c.Current >= 0)
            f.List.SetCurrentTrack(f.List[c.Current]);
        f.List.ClearScheduledTracks(stPlayed);
        EXPECT_EQ(f.Names(), QLatin1String(c.After)) << c.Items.join(' ').toStdString();
    }
}

// Whether any item is scheduled is known per change: a block that came in since is cleared.
TEST(PlaylistSchedule, ClearingFindsABlockAddedAfterAnAnswerWithoutOne)
{
    TFixture f("AB");
    // Nothing is scheduled yet, and that answer may be remembered. The block added next must make
    // it invalid.
    f.List.ClearScheduledTracks(stPlayed);
    AddScheduled(f, {"C1p", "D0u"});
    f.List.ClearScheduledTracks(stPlayed);
    EXPECT_EQ(f.Names(), "ABD");
}

TEST(PlaylistSchedule, ClearingAllReportsThePlayingItem)
{
    TFixture f;
    // Rows 0, 2, 3 and 5 belong to events, so clearing all of them leaves B and E.
    AddScheduled(f, {"A1p", "B0p", "C1p", "D2u", "E0u", "F2u"});
    f.Playback.Current = &f.List;
    f.Playback.Started.Index = 4; // E
    f.List.SetCurrentTrack(f.List[3]);
    // Items added after the fixture was built each sent a notice; counting starts again so that
    // the clearing is seen alone.
    f.Notices = 0;
    const TScheduleDelRes res = f.List.ClearScheduledTracks(stAll);
    EXPECT_EQ(f.Names(), "BE");
    // This is about the list's current item D, not about the started track E, which stays.
    EXPECT_TRUE(res.PlayingDeleted);
    // A and C stood before D. The index of E below also drops by D itself: 4 - 3 = 1.
    EXPECT_EQ(res.DeletedBeforePlaying, 2);
    EXPECT_EQ(f.Playback.Started.Index, 1); // still E
    EXPECT_EQ(f.List.CurrentTrack(), nullptr);
    EXPECT_EQ(f.Notices, 1);

    const TScheduleDelRes none = f.List.ClearScheduledTracks(stAll);
    EXPECT_FALSE(none.PlayingDeleted);
    EXPECT_EQ(f.Notices, 1); // nothing deleted: no notice
}

TEST(PlaylistSchedule, CheckIsCachedPerChange)
{
    TFixture f("AB");
    EXPECT_FALSE(f.List.CheckHasUnplayedScheduledTracks());
    // Written directly to show that the answer is kept by the change stamp and not worked out
    // again for each call.
    f.List[0]->Scheduled = true; // no change step: the cached answer stands
    EXPECT_FALSE(f.List.CheckHasUnplayedScheduledTracks());

    // Changes in quick succession still get stamps of their own.
    TPlaylistAddParams p;
    p.Scheduled = true;
    p.Expires = 46000.5;
    f.List.AddTrack("C", p);
    EXPECT_TRUE(f.List.CheckHasUnplayedScheduledTracks());
    EXPECT_TRUE(f.List.ScheduleCheckData().HasExpirationTracks);
    f.List.DelTrack(2);
    // A goes as well because its flag, set directly above, is seen now that the list has changed.
    // Only B is left, with neither flag nor expiry.
    f.List.DelTrack(0);
    EXPECT_FALSE(f.List.CheckHasUnplayedScheduledTracks());
    EXPECT_FALSE(f.List.ScheduleCheckData().HasExpirationTracks);
}

TEST(PlaylistSchedule, StartingABlockClearsItsExpiry)
{
    TFixture f("ABCDE");
    // A block is known by its shared expiry time, so two different times make two blocks.
    const TDateTime block = 46000.5, other = 46000.75;
    f.List[1]->Expires = block;
    f.List[2]->Expires = block;
    f.List[3]->Expires = other;
    f.List[4]->Expires = block;

    f.List.ResetSchedulerExpires(-1); // no current item: nothing
    EXPECT_EQ(f.List[1]->Expires, block);
    f.List.ResetSchedulerExpires(0); // no expiry there: nothing
    EXPECT_EQ(f.List[1]->Expires, block);

    f.List.SetCurrentTrack(f.List[1]);
    // -1 means the current item, B. Its expiry and that of the following rows with the same time
    // are cleared, and the run ends at D, whose time differs.
    f.List.ResetSchedulerExpires(-1);
    EXPECT_EQ(f.List[1]->Expires, 0);
    EXPECT_EQ(f.List[2]->Expires, 0);
    EXPECT_EQ(f.List[3]->Expires, other);
    EXPECT_EQ(f.List[4]->Expires, block); // a later block of the same time is another block
}

TEST(Playlist, ClearingTheCurrentPlaylistRestartsAtTheTop)
{
    TFixture f("ABC");
    f.Playback.Started.Index = 1;
    f.List.ClearPlaylist();
    EXPECT_EQ(f.Playback.Started.Index, 1); // not the controller's current playlist

    TFixture g("ABC");
    // Only the list the controller is playing may touch the record of the started track, and this
    // assignment is the one difference that matters from the case above.
    g.Playback.Current = &g.List;
    g.Playback.Started.Index = 1;
    g.List.SetCurrentTrack(g.List[1]);
    g.List.ClearPlaylist();
    // The index is set to -2 so that playing begins again at the top of whatever is filled in
    // next.
    EXPECT_EQ(g.Playback.Started.Index, -2);
    EXPECT_EQ(g.List.CurrentTrack(), nullptr);
    EXPECT_EQ(g.List.Count(), 0);
}

TEST(Playlist, QueueModeRemovesTheLastPlayedItem)
{
    // Each setup takes away or changes one condition for the removal. "moved" shows that the item
    // itself is looked for, as it is no longer at the recorded row 1, and "gone" that a started
    // item which no longer exists removes nothing.
    const struct
    {
        const char* Name;
        std::function<void(TFixture&)> Setup;
        bool Removed;
    } cases[] = {
        {"played", [](TFixture&) {}, true},
        {"queue mode off", [](TFixture& f) { f.List.SetQueueMode(false); }, false},
        {"repeat list", [](TFixture& f) { f.Playback.RepeatList = true; }, false},
        {"not played", [](TFixture& f) { f.List[1]->Played = false; }, false},
        {"current", [](TFixture& f) { f.List.SetCurrentTrack(f.List[1]); }, false},
        {"next", [](TFixture& f) { f.Playback.Next = f.List[1]; }, false},
        {"queued", [](TFixture& f) { f.Playback.Queue.Add(&f.List, f.List[1]); }, false},
        {"moved", [](TFixture& f) { f.List.Move(1, 3); }, true},
        {"gone", [](TFixture& f) { f.Playback.Started.OriginalItem = nullptr; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TFixture f("ABCD");
        f.List.SetQueueMode(true);
        f.List[1]->Played = true;
        f.Playback.Started.Update(&f.List, f.List[1], 1);
        // Runs after the start has been recorded, so it can also spoil that record or move the
        // item away from it.
        c.Setup(f);
        EXPECT_EQ(f.List.RemovePlayedTrack(), c.Removed);
        EXPECT_EQ(f.List.Count(), c.Removed ? 3 : 4);
    }
}

// --- Track information --------------------------------------------------------------------

namespace {

struct TFakeLoader : TPlaylistInfoLoader
{
    // The counters belong to the test, because the loader deletes itself and could not be asked
    // afterwards.
    explicit TFakeLoader(int& started, int& stopped) : Started(started), Stopped(stopped) {}
    void Start() override { ++Started; }
    // The loader ends its own life here, so whoever calls this must not use the pointer again.
    void StopAndRelease() override
    {
        ++Stopped;
        delete this;
    }
    int& Started;
    int& Stopped;
};

} // namespace

TEST(PlaylistInfo, OneLoaderRunsAfterABurstOfChanges)
{
    int started = 0, stopped = 0;
    QList<TPlaylist*> loadedFor;
    // The factory is global and the lambda refers to local variables, so it has to be cleared
    // before the test returns.
    SetPlaylistInfoLoaderFactory([&](TPlaylist* p, TTrackListBase*) -> TPlaylistInfoLoader* {
        loadedFor << p;
        return new TFakeLoader(started, stopped);
    });
    {
        TFixture f("AB");
        QElapsedTimer burst;
        burst.start();
        for (int i = 0; i < 5; ++i)
            f.Add("X");
        Pump(40);
        if (burst.elapsed() < 90) { // well inside the 100 ms delay, unless the machine stalled us
            EXPECT_EQ(started, 0);
        }
        ASSERT_TRUE(TestUtil::PumpUntil([&] { return started > 0; }));
        // Waits well past the delay, so a second loader started by one of the other changes would
        // show up.
        Pump(250);
        EXPECT_EQ(started, 1);
        EXPECT_EQ(loadedFor, QList<TPlaylist*>{&f.List});
        EXPECT_EQ(f.List.InfoLoadState(), lsLoading);

        f.Add("Y"); // a change stops the running loader at once
        // The new change makes the results of the running loader out of date. A successor is only
        // due after the delay, so started stays at 1.
        EXPECT_EQ(stopped, 1);
    }
    EXPECT_EQ(stopped, 1); // the armed timer died with the playlist
    EXPECT_EQ(started, 1);
    SetPlaylistInfoLoaderFactory({});
}

TEST(PlaylistInfo, ResultsUpdateTitlesAndStates)
{
    TFixture f("AB");
    QList<uint32_t> updated;
    int loaded = 0;
    f.List.OnTrackInfoUpdated = [&](uint32_t i) { updated << i; };
    f.List.OnTracksInfoLoaded = [&](TPlaylist*) { ++loaded; };
    f.List[1]->T.Artist = QStringLiteral("Band");
    f.List[1]->T.Title = QStringLiteral("Song");
    // Makes row 1 the controller's next track, so information arriving for it has to be passed on
    // to the controller too.
    f.Playback.Next = f.List[1];

    f.List.InfoLoadTrackUpdated(1);
    // A loader may report a row that a deletion has removed meanwhile, so an index beyond the list
    // must be harmless.
    f.List.InfoLoadTrackUpdated(7); // not in the list: dropped
    EXPECT_EQ(updated, QList<uint32_t>{1});
    EXPECT_EQ(f.List.LastUpdatedTrackIdx(), 1);
    EXPECT_TRUE(f.List[1]->TrackTitle.contains("Song"));
    EXPECT_EQ(f.Playback.NextInfoUpdates, 1);

    // -1 is no row but the end of the load: it raises the loaded event and clears the last updated
    // index.
    f.List.InfoLoadTrackUpdated(-1);
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(f.List.InfoLoadState(), lsLoaded);
    EXPECT_EQ(f.List.LastUpdatedTrackIdx(), -1);
    f.List.SetInfoLoadStateNeedUpdate(); // only from lsDone
    EXPECT_EQ(f.List.InfoLoadState(), lsLoaded);
    f.List.SetInfoLoadStateDone(false);
    EXPECT_EQ(f.List.InfoLoadState(), lsDone);
    f.List.SetInfoLoadStateNeedUpdate();
    EXPECT_EQ(f.List.InfoLoadState(), lsNeedUpdate);
    // Without force, done does not override a pending need for an update, so a request that came
    // in meanwhile is not lost. With true it does.
    f.List.SetInfoLoadStateDone(false);
    EXPECT_EQ(f.List.InfoLoadState(), lsNeedUpdate);
    f.List.SetInfoLoadStateDone(true);
    EXPECT_EQ(f.List.InfoLoadState(), lsDone);

    // Results arriving during shutdown are dropped: the count of updates stays at 1.
    SetPlaybackShutdown(true);
    f.List.InfoLoadTrackUpdated(0);
    EXPECT_EQ(updated.size(), 1);
    SetPlaybackShutdown(false);
}

TEST(Playlist, RegistryFollowsLifetimes)
{
    auto a = std::make_unique<TPlaylist>();
    auto b = std::make_unique<TPlaylist>();
    EXPECT_TRUE(IsPlaylistRegistered(a.get()));
    EXPECT_TRUE(PlaylistRegistry().contains(b.get()));
    // Kept only as a value to look up. After the reset it points at nothing and must not be
    // followed.
    TPlaylist* gone = a.get();
    a.reset();
    EXPECT_FALSE(IsPlaylistRegistered(gone));
    EXPECT_TRUE(IsPlaylistRegistered(b.get()));
}

namespace {

// The fields a clone carries, for every item of a list.
struct TCloneFields
{
    TPlaylistEntry T;
    QString FN, TrackTitle, BroadcastTitle;
    bool InfoLoaded, Scheduled;
    TDateTime LastPlayed;
    int32_t CueIn, CueOut, FadeIn, FadeOut, Mix;
    double Level;
    TPlaylistItemKind Kind;
    // Compares all members in turn, so a field added to the struct is checked without further
    // work.
    bool operator==(const TCloneFields&) const = default;
};

// ASize items with their own titles, lengths and levels, every other one played.
void AddTitled(TFixture& AFixture, int ASize)
{
    for (int i = 0; i < ASize; ++i) {
        TPlaylistItem* item = AFixture.Add(QStringLiteral("/m/%1.mp3").arg(i));
        item->T.Title = QStringLiteral("Title %1").arg(i);
        item->T.Duration = 1000 * i;
        // Seven levels from 0 down to -3 and a length that grows with the row make an item put
        // back in the wrong row show up.
        item->Level = -0.5 * (i % 7);
        // Half of the items are played, so it can be seen whether an undo resets that state or
        // keeps it.
        item->Played = i % 2 == 0;
    }
}

std::vector<TCloneFields> CloneFields(const TPlaylist& AList)
{
    std::vector<TCloneFields> out;
    for (int32_t i = 0; i < AList.Count(); ++i) {
        const TPlaylistItem* it = AList[i];
        // The values are assigned by position and have to follow the order in which the struct
        // declares its members.
        out.push_back({it->T, it->FN, it->TrackTitle, it->BroadcastTitle, it->InfoLoaded, it->Scheduled,
                       it->LastPlayed, it->CueIn, it->CueOut, it->FadeIn, it->FadeOut, it->Mix, it->Level, it->Kind});
    }
    return out;
}

} // namespace

// Each step takes an undo copy and edits; undoing step after step gives back, item for
// item, the fields each list had when its copy was taken (fields changed after a copy
// included), on a short list and on one long enough to be copied in slices on threads.
TEST(PlaylistUndo, RestoresTheExactItemsAfterEachKindOfEdit)
{
    using TStep = std::function<void(TPlaylist&)>;
    // The steps go by the current length or use small rows, so the same ones fit both the list of
    // 6 and the one of 20000.
    const TStep del = [](TPlaylist& l) { l.DelTrack(l.Count() / 2); };
    const TStep ins = [](TPlaylist& l) {
        TPlaylistAddParams p;
        p.Position = 1;
        l.AddTrack(QStringLiteral("/m/inserted.mp3"), p);
    };
    const TStep move = [](TPlaylist& l) { l.Move(0, l.Count() - 1); };
    const TStep edit = [](TPlaylist& l) {
        // Fields are written without telling the list, so the next copy must notice rows 2 and 3
        // by itself.
        l[2]->T.Title = QStringLiteral("retitled");
        l[2]->CueIn = 1234;
        l[3]->InfoLoaded = true;
    };
    const struct
    {
        const char* Name;
        std::vector<TStep> Steps;
    } cases[] = {
        {"delete", {del}},
        {"insert", {ins}},
        {"move", {move}},
        {"delete, insert and move", {del, ins, move}},
        {"fields changed between copies", {del, edit, ins, edit, move}},
        {"more steps than copies", {ins, del, edit, move, ins, del, move}},
    };
    for (const int size : {6, 20000}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.Name << ", " << size << " items");
            TFixture f;
            AddTitled(f, size);
            std::vector<std::vector<TCloneFields>> before;
            for (const TStep& step : c.Steps) {
                f.List.AddUndo();
                // Taken by value right after the copy and before the edit, so it holds exactly
                // what undoing this step has to give back.
                before.push_back(CloneFields(f.List));
                step(f.List);
            }
            // Of seven steps only the newest five can be undone; the older snapshots are not
            // compared.
            const size_t undoable = std::min(before.size(), size_t(MaxPlaylistUndo));
            for (size_t k = 0; k < undoable; ++k) {
                f.List.Undo();
                // The newest snapshot comes first: k = 0 compares with the last one taken, k = 1
                // with the one before.
                ASSERT_TRUE(CloneFields(f.List) == before[before.size() - 1 - k]) << "undo " << k + 1;
                for (int32_t i = 0; i < f.List.Count(); ++i)
                    ASSERT_FALSE(f.List[i]->Played) << "restored items start afresh";
            }
            EXPECT_FALSE(f.List.CanUndo());
        }
    }
}

namespace {

// Collects the addresses, to tell whether an undo gives back the same objects or merely equal
// ones.
std::vector<const TPlaylistItem*> Items(const TPlaylist& AList)
{
    std::vector<const TPlaylistItem*> out;
    for (int32_t i = 0; i < AList.Count(); ++i)
        out.push_back(AList[i]);
    return out;
}

} // namespace

// Row steps record the change, not the list: undoing step after step gives back the very
// items in their places (untouched ones keep their state), the row notices say where rows
// came and went, and whole copies in between still give back their fields.
TEST(PlaylistUndo, RowStepsGiveBackTheVeryItemsInPlace)
{
    using TStep = std::function<void(TPlaylist&)>;
    const auto add = [](TPlaylist& l, int32_t APos) {
        TPlaylistAddParams p;
        p.Position = APos;
        l.AddTrack(QStringLiteral("/m/inserted.mp3"), p);
    };
    const TStep del = [](TPlaylist& l) { l.DelTrack(l.Count() / 2); };
    const TStep ins = [&](TPlaylist& l) { add(l, 1); };
    // The inserts at 2, 3 and 2 end up as one run of three rows although they were not made in
    // order, so the undo has to take out the right three.
    const TStep insRun = [&](TPlaylist& l) {
        add(l, 2);
        add(l, 3);
        add(l, 2);
    };
    // A row goes and another takes its place within one step, then the last row goes. Undoing must
    // keep these apart, although the count at row 3 has not changed.
    const TStep delIns = [&](TPlaylist& l) {
        l.DelTrack(3);
        add(l, 3);
        l.DelTrack(l.Count() - 1);
    };
    const TStep move = [](TPlaylist& l) { l.Move(0, l.Count() - 1); };
    const TStep swap = [](TPlaylist& l) { l.Exchange(1, l.Count() - 2); };
    // The repeated 2 counts once. With six items ABCDEF, A, C and D go down two places, which
    // gives BEAFCD.
    const TStep relocate = [](TPlaylist& l) { l.Relocate({0, 2, 2, 3}, 2); };
    const TStep clear = [](TPlaylist& l) { l.ClearPlaylist(); };
    const TStep edit = [](TPlaylist& l) {
        l[2]->T.Title = QStringLiteral("retitled");
        l[3]->CueIn = 1234;
    };
    const struct
    {
        const char* Name;
        std::vector<std::pair<bool, TStep>> Steps; // true: a row step, false: a whole copy
    } cases[] = {
        {"delete", {{true, del}}},
        {"insert, and a run of inserts", {{true, ins}, {true, insRun}}},
        {"delete and insert in one step", {{true, delIns}}},
        {"move, exchange, relocate", {{true, move}, {true, swap}, {true, relocate}}},
        {"clear", {{true, clear}}},
        {"whole copies between row steps", {{true, del}, {false, edit}, {true, relocate}, {false, move}, {true, ins}}},
        {"more steps than copies", {{true, ins}, {true, del}, {false, edit}, {true, move}, {true, ins}, {true, swap}}},
    };
    for (const int size : {6, 600}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.Name << ", " << size << " items");
            TFixture f;
            AddTitled(f, size);
            // The view's model counted as the notices say.
            int32_t rows = f.List.Count();
            bool inStep = true;
            // A notice has to come after the list has changed: the rows the view knew plus the new
            // ones must equal the list's count. The position may be equal to rows, which is an
            // append.
            f.List.OnRowsInserted = [&](int32_t APos, int32_t ACount) {
                inStep = inStep && APos >= 0 && APos <= rows && rows + ACount == f.List.Count();
                rows += ACount;
            };
            f.List.OnRowsRemoved = [&](int32_t APos, int32_t ACount) {
                // The removed range must lie wholly within the rows the view still knows, and the
                // list must already be shorter by that many.
                inStep = inStep && APos >= 0 && APos + ACount <= rows && rows - ACount == f.List.Count();
                rows -= ACount;
            };
            struct TBefore
            {
                bool Rows;
                std::vector<const TPlaylistItem*> Items;
                std::vector<TCloneFields> Fields;
                // Kept beside the clone fields, which leave this state out because a clone does
                // not carry it.
                std::vector<bool> Played;
            };
            std::vector<TBefore> before;
            for (const auto& [rowStep, step] : c.Steps) {
                // The kind of step decides what its undo restores: a row step the same items, a
                // whole copy new items with equal fields.
                rowStep ? f.List.AddRowUndo() : f.List.AddUndo();
                TBefore b{rowStep, Items(f.List), CloneFields(f.List), {}};
                for (const TPlaylistItem* item : b.Items)
                    b.Played.push_back(item->Played);
                before.push_back(std::move(b));
                step(f.List);
                rows = f.List.Count(); // a clear sends no row notice
            }
            const size_t undoable = std::min(before.size(), size_t(MaxPlaylistUndo));
            bool wholeUndone = false; // a whole copy gives back new items
            for (size_t k = 0; k < undoable; ++k) {
                const TBefore& b = before[before.size() - 1 - k];
                f.List.Undo();
                ASSERT_TRUE(CloneFields(f.List) == b.Fields) << "undo " << k + 1;
                // Once a whole copy has been undone, the older addresses belong to objects that
                // are no longer in the list, so from there on only the fields can be compared.
                if (b.Rows && !wholeUndone) {
                    ASSERT_TRUE(Items(f.List) == b.Items) << "undo " << k + 1 << ": the same items in place";
                    for (int32_t i = 0; i < f.List.Count(); ++i)
                        ASSERT_EQ(f.List[i]->Played, b.Played[size_t(i)]) << "untouched items keep their state";
                }
                wholeUndone = wholeUndone || !b.Rows;
                // Set afresh after each undo, so the next one is judged from the true count even
                // if this one replaced the list without row notices.
                rows = f.List.Count();
            }
            // One flag gathers the verdict of all row notices, from the edits and the undos alike,
            // so a single bad one fails the case.
            EXPECT_TRUE(inStep) << "the row notices matched the list";
            EXPECT_FALSE(f.List.CanUndo());
        }
    }
}
