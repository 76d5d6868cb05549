// Writing playlist files: the state file's direct writer against the component writer,
// background saves from a copy of the playlist, and the order of the writes of one file.
#include "foundation/sv_filesaver.h"

#include "foundation/com_stream.h"
#include "foundation/file_utils.h"
#include "foundation/sv_utils_m3u.h"
#include "playout/audio_playback_playlist.h"
#include "playout/sv_utils_m3u_save.h"
#include "playout/sv_utils_playliststate.h"

#include "support/test_item.h"
#include "support/test_report.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>

namespace {

// The state file as the component writer streams it, from the same values.
QByteArray ComponentStateBytes(const std::vector<TPlaylistStateValues>& AItems)
{
    // Assigning through the base type fills in the values alone and leaves the rest of the new
    // collection item as Add made it.
    TPlaylistState state;
    for (const TPlaylistStateValues& v : AItems)
        static_cast<TPlaylistStateValues&>(*state.C->Add()) = v;
    return ComponentToBinary(&state);
}

// A file that can't be opened reads as an empty array, the same as an empty file.
QByteArray ReadAll(const QString& APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Keeps a saver's thread busy until Open.
class TGate
{
public:
    // The job holds a pointer to the gate, so the gate must outlive the run. It reports its entry
    // first, then waits; the wait gives up the lock, which lets Open take it.
    TPlaylistFileSaver::TJob Job()
    {
        return [this] {
            std::unique_lock lock(FLock);
            FEntered = true;
            FChanged.notify_all();
            FChanged.wait(lock, [this] { return FOpen; });
        };
    }
    // Once this returns, the saver's thread is inside the job. The flag is tested under the lock,
    // so an entry made before the call isn't missed.
    void WaitEntered()
    {
        std::unique_lock lock(FLock);
        FChanged.wait(lock, [this] { return FEntered; });
    }
    // The gate never closes again: a second Open changes nothing, and a job that enters later goes
    // straight through.
    void Open()
    {
        std::lock_guard lock(FLock);
        FOpen = true;
        FChanged.notify_all();
    }

private:
    // Guards both flags, which the test's thread and the saver's thread share.
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FEntered = false;
    bool FOpen = false;
};

class PlaylistSave : public ::testing::Test
{
protected:
    QString Path(const QString& AName) const { return Dir.path() + u'/' + AName; }
    QTemporaryDir Dir;
};

} // namespace

TEST(PlaylistStateWriter, GivesTheComponentWritersBytes)
{
    TPlaylistStateValues all;
    all.Played = true;
    all.Scheduled = true;
    // The integers cross the signed width edges within one entry: 127 fits in 8 bits and 128 does
    // not, 32767 fits in 16 bits and 32768 does not.
    all.CueIn = 0;
    all.FadeIn = 127;
    all.FadeOut = 128;
    all.CueOut = 32767;
    all.Mix = 32768;
    all.Level = 1.5;
    // Puts one number in all five integer fields, so each edge is tried on every one of them.
    const auto ints = [](int AValue) {
        TPlaylistStateValues v;
        v.CueIn = v.FadeIn = v.FadeOut = v.CueOut = v.Mix = AValue;
        return v;
    };
    const auto level = [](double AValue) {
        TPlaylistStateValues v;
        v.Level = AValue;
        return v;
    };
    TPlaylistStateValues played;
    played.Played = true;
    TPlaylistStateValues scheduled;
    scheduled.Scheduled = true;

    // The integer rows take both sides of each edge: -128 and 127 fit in 8 bits, -129 and 128 need
    // 16, -32769 and 32768 need 32. Among the levels, -0.0 equals 0 in a comparison but differs in
    // its sign bit, and 1e-310 is a subnormal double.
    const std::pair<const char*, std::vector<TPlaylistStateValues>> cases[] = {
        {"no entries", {}},
        {"one untouched entry", {TPlaylistStateValues{}}},
        {"every field", {all}},
        {"played and scheduled alone", {played, scheduled}},
        {"8-bit edges", {ints(-128), ints(127), ints(-2), ints(0)}},
        {"16-bit edges", {ints(-129), ints(128), ints(-32768), ints(32767)}},
        {"32-bit edges", {ints(-32769), ints(32768), ints(INT_MIN), ints(INT_MAX)}},
        {"levels", {level(-0.0), level(1e-310), level(-3.25), level(1e300), level(0.0177827941)}},
        {"a long list", std::vector<TPlaylistStateValues>(3000, all)},
    };
    // Comparing hex text rather than raw arrays makes a failure show which bytes differ; the name
    // tells which row it was.
    for (const auto& [name, items] : cases)
        EXPECT_EQ(PlaylistStateBytes(items, QStringLiteral("x.state")).toHex(' '),
                  ComponentStateBytes(items).toHex(' '))
            << name;
}

TEST(PlaylistStateWriter, NonFiniteLevelsAreWrittenAsTheDefaultAndLoggedAsTheComponentWriterDoes)
{
    TReportLog log;
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        SCOPED_TRACE(bad);
        TPlaylistStateValues v;
        v.Level = bad;
        // A second field with an ordinary value shows that the bad level doesn't disturb what is
        // written beside it.
        v.Mix = 5;
        const std::vector<TPlaylistStateValues> items{v};
        QTemporaryDir dir;
        const QString fn = dir.path() + "/list.m3u8.state";
        const QByteArray direct = PlaylistStateBytes(items, fn);
        // The log is checked after each writer in turn, so that a line from one can't stand in for
        // a line from the other.
        log.ExpectOneLineNaming(fn, "TPlaylistStateItem.Level");
        // The same entry again, built as components and written under the same name, so that both
        // log lines must name the same file.
        TPlaylistState state;
        TPlaylistStateItem* s = state.C->Add();
        s->Level = bad;
        s->Mix = 5;
        SaveComponentToBinaryFile(&state, fn);
        EXPECT_EQ(direct, ReadAll(fn));
        log.ExpectOneLineNaming(fn, "TPlaylistStateItem.Level");
    }
}

// The files of a table of entries: the state file is the component writer's, the list
// reads back whole, and a background save writes the same bytes as a save at once.
TEST_F(PlaylistSave, FilesOfEveryKindOfEntryMatchTheComponentWriterAndReadBack)
{
    TPlaylist list;
    TPlaylistItem* full = AddTitledItem(list, Path("Artist - Title.mp3"), "Artist - Title", 185900);
    full->BroadcastTitle = "  On air  ";
    full->Played = true;
    full->Scheduled = true;
    full->CueIn = 1200;
    full->FadeIn = 300;
    full->FadeOut = 70000;
    full->CueOut = 180000;
    full->Mix = 2000;
    full->Level = 0.5;
    AddTitledItem(list, Path("Łódź – Ça va.mp3"), QStringLiteral("Łódź – Ça va"), 61000)->Played = true;
    TPlaylistItem* nullTitles = AddTitledItem(list, Path("null.mp3"));
    // A null and an empty QString compare equal, so only isNull tells these two entries apart. The
    // asserts make sure that the list really holds both kinds.
    ASSERT_TRUE(nullTitles->TrackTitle.isNull() && nullTitles->BroadcastTitle.isNull());
    TPlaylistItem* emptyTitles = AddTitledItem(list, Path("empty.mp3"), QStringLiteral(""));
    emptyTitles->BroadcastTitle = QStringLiteral("");
    ASSERT_FALSE(emptyTitles->TrackTitle.isNull());
    AddTitledItem(list, "Station ID at the top.comment", "Station ID at the top");
    AddTitledItem(list, "http://radio.example/live #60", "Radio")->Scheduled = true;
    AddTitledItem(list, "pause #30", "Pause")->Mix = -2;

    const TSavePlaylistFlags flags = spSaveState | spForceUTF8;
    const QString now = Path("now.m3u8");
    SavePlaylistM3U(list, now, flags);

    std::vector<TPlaylistStateValues> values;
    for (int32_t i = 0; i < list.Count(); ++i) {
        const TPlaylistItem& it = *list[i];
        // The braces fill the fields by position, so this order must follow the declaration of
        // TPlaylistStateValues. The last value is computed from the file name and isn't a field
        // read from the item.
        values.push_back({it.Played, it.Scheduled, it.CueIn, it.FadeIn, it.FadeOut, it.CueOut, it.Mix, it.Level,
                          PlaylistStateFileHash(it.FN)});
    }
    EXPECT_EQ(ReadAll(PlaylistStateFileName(now)).toHex(' '), ComponentStateBytes(values).toHex(' '));
    // The file is expected to be the UTF-8 byte order mark, EF BB BF, followed by the text that
    // the save returns, which has no mark of its own.
    EXPECT_EQ(ReadAll(now), QByteArray("\xEF\xBB\xBF") + SavePlaylistM3U(list, QString(), flags).toUtf8());

    TPlaylistEntryArr entries;
    ASSERT_EQ(LoadM3UFile(now, entries), 0);
    // The loop below indexes entries by the list's count, so a difference in size has to end the
    // test here.
    ASSERT_EQ(int32_t(entries.size()), list.Count());
    for (int32_t i = 0; i < list.Count(); ++i)
        EXPECT_EQ(entries[size_t(i)].Filename, list[i]->FN) << i;

    const QString later = Path("later.m3u8");
    SavePlaylistM3UInBackground(list, later, flags, {});
    // The write happens on the saver's thread; without the flush the files could be read before
    // they are complete.
    PlaylistFileSaver().Flush();
    EXPECT_EQ(ReadAll(later), ReadAll(now));
    EXPECT_EQ(ReadAll(PlaylistStateFileName(later)), ReadAll(PlaylistStateFileName(now)));
}

// The playlist changes while its background save is queued and while it is written:
// the files hold the playlist as it was when the save was asked for.
TEST_F(PlaylistSave, AnEditAfterABackgroundSaveLeavesTheListAsItWasOnDisk)
{
    TPlaylist list;
    for (int i = 0; i < 2000; ++i)
        AddTitledItem(list, Path(QStringLiteral("Artist %1 - Title.mp3").arg(i)), QStringLiteral("Title %1").arg(i),
                      1000 * i)
            ->Played = i % 3 == 0;
    const TSavePlaylistFlags flags = spSaveState | spForceUTF8;
    // The reference for the first round, written at once from the list before any edit.
    SavePlaylistM3U(list, Path("before.m3u8"), flags);

    for (bool queued : {true, false}) {
        SCOPED_TRACE(queued ? "queued behind another write" : "written at once");
        const QString fn = Path(queued ? "queued.m3u8" : "running.m3u8");
        TGate gate;
        if (queued) {
            // The job is posted under another file's name: it holds up the thread without
            // replacing, or being replaced by, the save under test.
            PlaylistFileSaver().Post(Path("other"), gate.Job());
            gate.WaitEntered();
        }
        SavePlaylistM3UInBackground(list, fn, flags, {});
        if (!queued)
            gate.Open();
        // The edits: items renamed, marked, removed and added.
        for (int32_t i = 0; i < list.Count(); i += 7) {
            // The strings are changed in place, and the loop takes every seventh item: 0, 7, up to
            // 1995, which is 286 of the 2000. A save that still read the live items would show
            // these edits.
            list[i]->FN += QStringLiteral(".moved");
            list[i]->TrackTitle.append(u'!');
            list[i]->Played = !list[i]->Played;
            list[i]->Level = 2;
        }
        AddTitledItem(list, Path("new.mp3"));
        // One item added and one removed keep the count at 2000 while every remaining item moves
        // up a place.
        list.DelTrack(0);
        gate.Open();
        PlaylistFileSaver().Flush();
        EXPECT_EQ(ReadAll(fn), ReadAll(Path("before.m3u8")));
        EXPECT_EQ(ReadAll(PlaylistStateFileName(fn)), ReadAll(PlaylistStateFileName(Path("before.m3u8"))));
        // The list now carries this round's edits, so the reference is written anew for the next
        // round. This comes after the comparisons, which still need the old one.
        SavePlaylistM3U(list, Path("before.m3u8"), flags);
    }
}

TEST_F(PlaylistSave, TwoBackgroundSavesBackToBackLeaveTheNewerListOnDisk)
{
    TPlaylist list;
    AddTitledItem(list, Path("a.mp3"))->Played = true;
    const QString fn = Path("list.m3u8");
    const TSavePlaylistFlags flags = spSaveState | spForceUTF8;
    TGate gate;
    PlaylistFileSaver().Post(Path("other"), gate.Job());
    gate.WaitEntered();
    // Both saves are queued while the gate is shut: the first with a.mp3 alone, the second with
    // b.mp3 as well. Were the first to run last, b.mp3 would be missing from the files.
    SavePlaylistM3UInBackground(list, fn, flags, {});
    AddTitledItem(list, Path("b.mp3"))->Scheduled = true;
    SavePlaylistM3UInBackground(list, fn, flags, {});
    gate.Open();
    PlaylistFileSaver().Flush();
    SavePlaylistM3U(list, Path("expected.m3u8"), flags);
    EXPECT_EQ(ReadAll(fn), ReadAll(Path("expected.m3u8")));
    EXPECT_EQ(ReadAll(PlaylistStateFileName(fn)), ReadAll(PlaylistStateFileName(Path("expected.m3u8"))));
}

TEST_F(PlaylistSave, AFailedBackgroundWriteReachesItsErrorHandlerAndLeavesNoStateFile)
{
    TPlaylist list;
    AddTitledItem(list, Path("a.mp3"));
    std::promise<QString> failed;
    auto error = failed.get_future();
    // The folder "missing" is never created, so the list can't be opened for writing. The handler
    // uses locals by reference, so the flush must come before they go; a second call would throw,
    // since a promise takes one value.
    SavePlaylistM3UInBackground(list, Path("missing/list.m3u8"), spSaveState | spForceUTF8,
                                [&](const std::exception& e) {
                                    failed.set_value(dynamic_cast<const EStreamError*>(&e) ? "EStreamError" : "other");
                                });
    PlaylistFileSaver().Flush();
    // A wait of zero seconds requires the handler to have finished by the time Flush returns.
    ASSERT_EQ(error.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(error.get(), QStringLiteral("EStreamError"));
    EXPECT_FALSE(QFile::exists(Path("missing/list.m3u8.state")));
}

// The order rule on a saver of the test's own, with jobs that note when they run.
TEST(PlaylistFileSaver, TheNewestWriteOfAFileWins)
{
    std::mutex lock;
    QStringList ran; // guarded by lock
    const auto note = [&](const QString& AName) {
        // The name is copied because the job runs after the argument is gone; the lock and the
        // list outlive every saver here and are taken by reference.
        return [&, AName] {
            std::lock_guard l(lock);
            ran << AName;
        };
    };
    const auto Ran = [&] {
        std::lock_guard l(lock);
        return ran;
    };

    {
        // Two background writes of one file queued back to back: only the newer runs.
        TPlaylistFileSaver saver;
        TGate gate;
        saver.Post("busy", gate.Job());
        gate.WaitEntered();
        saver.Post("list", note("old"));
        saver.Post("other", note("other"));
        saver.Post("list", note("new"));
        gate.Open();
        saver.Flush();
        // "new" takes the place that "old" had in the queue, ahead of "other", rather than going
        // to the end. The gate's job notes nothing and so doesn't appear.
        EXPECT_EQ(Ran().join(u','), QStringLiteral("new,other"));
    }
    // The flush has returned and the block's saver is gone, so no job can be adding to the list
    // and the lock isn't needed.
    ran.clear();
    {
        // A write at once drops the queued background write of the same file.
        TPlaylistFileSaver saver;
        TGate gate;
        saver.Post("busy", gate.Job());
        gate.WaitEntered();
        saver.Post("list", note("background"));
        // The gate is still shut here, so this call must finish without waiting for the saver's
        // busy thread; otherwise the test would never reach Open.
        saver.WriteNow("list", note("now"));
        gate.Open();
        saver.Flush();
        EXPECT_EQ(Ran().join(u','), QStringLiteral("now"));
    }
    ran.clear();
    {
        // A write at once waits for the background write of its file under way, and a
        // background write posted meanwhile waits for it in turn.
        TPlaylistFileSaver saver;
        TGate gate;
        // The gate's job is called inside this one, so it is the write of "list" itself that stays
        // under way; the note follows only once the gate opens.
        saver.Post("list", [&] {
            gate.Job()();
            note("background")();
        });
        // Without this wait the background write might still be queued, and WriteNow would drop it
        // as in the block above.
        gate.WaitEntered();
        std::atomic<bool> nowDone{false};
        // WriteNow is expected to block, so it needs a thread of its own while this one opens the
        // gate.
        auto now = std::async(std::launch::async, [&] {
            saver.WriteNow("list", note("now"));
            nowDone = true;
        });
        EXPECT_EQ(now.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        EXPECT_FALSE(nowDone);
        gate.Open();
        now.get();
        saver.Flush();
        EXPECT_EQ(Ran().join(u','), QStringLiteral("background,now"));
    }
    ran.clear();
    {
        // An error of a write at once reaches its caller and releases the file.
        TPlaylistFileSaver saver;
        EXPECT_THROW(saver.WriteNow("list", [] { throw EWriteError(QStringLiteral("disk full")); }), EWriteError);
        // If the failed write still held the file, this job could not run and "after" would not be
        // noted.
        saver.Post("list", note("after"));
        saver.Flush();
        EXPECT_EQ(Ran().join(u','), QStringLiteral("after"));
    }
    ran.clear();
    {
        // What is still queued when the saver goes is written first.
        TGate gate;
        {
            // The gate is declared outside this scope because the saver's destructor may still be
            // running the gate's job; there is no Flush, so the destructor alone must see to
            // "queued".
            TPlaylistFileSaver saver;
            saver.Post("busy", gate.Job());
            gate.WaitEntered();
            saver.Post("list", note("queued"));
            gate.Open();
        }
        EXPECT_EQ(Ran().join(u','), QStringLiteral("queued"));
    }
}
