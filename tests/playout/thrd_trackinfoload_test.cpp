// The track-info loader on real playlists and real audio files: it reads in the
// background, delivers on the main thread, skips what it cannot read, drops a
// result whose item went away, and gives a repeating track-list item the next
// track's record.
#include "playout/thrd_trackinfoload.h"

#include "foundation/com_systemini.h"
#include "foundation/qv_utils.h"
#include "foundation/sv_utils_items.h"
#include "library/db_sqlite.h"
#include "library/tag_fixtures.h"
#include "library/tagedit.h"
#include "library/tagger.h"
#include "platform/sys/sys_thread.h"
#include "playout/audio_playback_queue.h"
#include "support/test_tags.h"
#include "support/test_util.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

class TInfoLoadPlayback : public IPlaylistPlayback
{
public:
    TPlaylist* CurrentPlaylist() const override { return nullptr; }
    TPlaylistItem* NextTrack() const override { return Next; }
    TPlaybackStartedTrack& LastStarted() override { return Started; }
    bool RepeatListOn() const override { return false; }
    TPlaybackQueue* PlaybackQueue() const override { return &Queue; }
    TTrackListBase* TrackList() const override { return Tracks; }
    void PlaylistChanged(TPlaylist*) override {}
    void NextTrackInfoUpdated() override {}

    TPlaylistItem* Next = nullptr;
    TTrackListBase* Tracks = nullptr;
    TPlaybackStartedTrack Started;
    mutable TPlaybackQueue Queue;
};

class TFixedTrackList : public TTrackListBase
{
public:
    QString GetNextTrack(const QString&, bool Del, bool NoMsg) override
    {
        EXPECT_FALSE(Del);
        EXPECT_TRUE(NoMsg);
        return Track;
    }
    QString PeekNextTrack(const QString&) override { return Track; }
    bool TrackSelected(const QString&) override { return true; }
    void GetNextTrackThrd(HWND, const QString&, bool, bool) override {}

    QString Track;
};

// No track rows; it notes the threads that read tags, and can hold a read of one
// file until released.
class TGateDb : public ITrackInfoDatabase
{
public:
    int64_t GetTrackId(const QString& AFN, bool) override
    {
        if (TThread::IsMainThread())
            ++MainThreadReads;
        std::unique_lock lock(FLock);
        if (AFN == HoldFile && !FHeld) {
            FHeld = true;
            FChanged.notify_all();
            FChanged.wait(lock, [this] { return FReleased; });
        }
        return -1;
    }
    bool GetTrackParams(int64_t, TPlaylistEntry&, bool& AValid) override { return AValid = false; }
    bool SetTrackParams(int64_t, const TPlaylistEntry&) override { return false; }
    bool DelTrackParams(const QString&) override { return false; }
    int CacheGet(const QString&, int64_t, TPlaylistEntry&) override { return 0; }
    void CacheSet(const QString&, int64_t, const TPlaylistEntry&, int) override {}

    bool Held()
    {
        std::lock_guard lock(FLock);
        return FHeld;
    }
    void Release()
    {
        std::lock_guard lock(FLock);
        FReleased = true;
        FChanged.notify_all();
    }

    QString HoldFile;
    std::atomic<int> MainThreadReads{0};

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FHeld = false;
    bool FReleased = false;
};

class TrackInfoLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        SetSystemIni(new TSystemIni);
        TestUtil::StartApeTagging(Dir.path());
        SetTrackInfoDatabase(Db);
        RegisterTrackInfoLoader();
        List.SetPlayback(&Playback);
        List.OnTrackInfoUpdated = [this](uint32_t AIndex) {
            Updated << int(AIndex);
            OffMainThread |= !TThread::IsMainThread();
        };
        List.OnTracksInfoLoaded = [this](TPlaylist*) {
            ++Loaded;
            OffMainThread |= !TThread::IsMainThread();
        };
    }
    void TearDown() override
    {
        Db->Release();
        List.StopInfoLoad();
        TestUtil::Pump(50); // a stopped loader may still wait for the main thread
        SetPlaylistInfoLoaderFactory({});
        FinalizeTagEdit();
        SetTrackInfoDatabase(nullptr);
        FreeDmSQLite();
        FreeTagLoader();
        SetSystemIni(nullptr);
    }

    QString Tone(const QString& Name, const QString& Title)
    {
        const QString file = Dir.filePath(Name);
        tagtest::MakeTone(file, {"title=" + Title});
        return file;
    }
    TPlaylistItem* Add(const QString& FN, TPlaylistItemKind Kind = ikTrack)
    {
        auto item = std::make_unique<TPlaylistItem>();
        item->FN = FN;
        item->T.Filename = FN;
        item->Kind = Kind;
        return List.AddItem(std::move(item));
    }
    bool WaitLoaded(int Count = 1)
    {
        return TestUtil::PumpUntil([&] { return Loaded >= Count; }, 20000);
    }

    QTemporaryDir Dir;
    std::shared_ptr<TGateDb> Db = std::make_shared<TGateDb>();
    TInfoLoadPlayback Playback;
    TPlaylist List;
    QList<int> Updated;
    int Loaded = 0;
    bool OffMainThread = false;
};

} // namespace

TEST_F(TrackInfoLoaderTest, ReadsPlayableFilesInTheBackground)
{
    const QString alpha = Tone("alpha.mp3", "Alpha");
    TPlaylistEntry extra;
    extra.DateLastPlayed = "2024-05-06 07:08:09";
    extra.CueIn = 250;
    ASSERT_EQ(WriteTrackInfo(alpha, extra, 2), TTagEditResult(trAdd));
    Db->MainThreadReads = 0;
    Add(alpha);
    Add("http://127.0.0.1:9/stream");
    Add(FormatCommentItem("break"), ikComment);
    Add(Tone("beta.wav", "Beta"));
    List.LoadTrackInfo();
    ASSERT_TRUE(WaitLoaded());

    EXPECT_EQ(Updated, (QList<int>{0, 3}));
    EXPECT_EQ(Loaded, 1);
    EXPECT_FALSE(OffMainThread);
    EXPECT_EQ(Db->MainThreadReads, 0) << "tags are read on the loader's thread";
    EXPECT_EQ(List.InfoLoadState(), lsLoaded);

    const TPlaylistItem* a = List[0];
    EXPECT_TRUE(a->InfoLoaded);
    EXPECT_EQ(a->T.Title, "Alpha");
    EXPECT_EQ(a->T.CueIn, 250);
    EXPECT_NEAR(double(a->T.Duration), 1000.0, 50.0);
    TDateTime played = 0;
    ASSERT_TRUE(TryParseIsoDateTime("2024-05-06 07:08:09", played));
    EXPECT_EQ(a->LastPlayed, played);
    EXPECT_FALSE(List[1]->InfoLoaded);
    EXPECT_FALSE(List[2]->InfoLoaded);
    EXPECT_EQ(List[3]->T.Title, "Beta");
    EXPECT_NEAR(double(List[3]->T.Duration), 1000.0, 50.0);
    EXPECT_EQ(List[3]->LastPlayed, 0.0);
    // Without stored information the track has no cue-out: it ends at its length.
    EXPECT_EQ(List[3]->T.CueOut, -1);
    EXPECT_EQ(List[3]->T.Outro, -1);
    EXPECT_EQ(List[3]->GetDuration(), List[3]->T.Duration);
    EXPECT_EQ(a->GetDuration(), a->T.Duration - 250) << "a stored cue-in counts, a stored cue-out of 0 does not";
}

TEST_F(TrackInfoLoaderTest, ResultOfADeletedItemIsDropped)
{
    const QString zero = Tone("zero.mp3", "Zero");
    Db->HoldFile = zero;
    Add(zero);
    Add(Tone("one.mp3", "One"));
    List.LoadTrackInfo();
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return Db->Held(); }, 20000));

    List.DelTrack(0); // stops the loader that reads it; a new one follows the change
    TestUtil::Pump(300);
    Db->Release();
    ASSERT_TRUE(WaitLoaded());
    ASSERT_EQ(List.Count(), 1);
    EXPECT_EQ(List[0]->T.Title, "One");
    EXPECT_EQ(Updated, QList<int>{0});
    TestUtil::Pump(100);
    EXPECT_EQ(List[0]->T.Title, "One") << "the late result went nowhere";
}

TEST_F(TrackInfoLoaderTest, RepeatingTrackListItemGetsTheNextTrackRecord)
{
    TFixedTrackList tracks;
    tracks.Track = Tone("next.mp3", "Next One");
    Playback.Tracks = &tracks;
    TPlaylistItem* item = Add(FormatTrackListItem(Dir.path(), 0));
    ASSERT_TRUE(IsTrackListItem(item->FN));
    Playback.Next = item;
    List.SetCurrentTrack(item);
    List.LoadTrackInfo();
    ASSERT_TRUE(WaitLoaded());

    EXPECT_TRUE(item->InfoLoaded);
    ASSERT_TRUE(item->NextTrackT);
    EXPECT_EQ(item->NextTrackT->Filename, tracks.Track);
    EXPECT_EQ(item->NextTrackT->Title, "Next One");
    EXPECT_TRUE(item->T.Title.isEmpty()) << "the item's own record stays";
}

// An empty file and a missing one count as tried: marked loaded, delivered once, and
// the pass ends; nothing starts the reads over.
TEST_F(TrackInfoLoaderTest, UnreadableFilesEndThePassOnce)
{
    const QString empty = Dir.filePath("empty.mp3");
    QFile f(empty);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    Add(empty);
    Add(Dir.filePath("missing.mp3"));
    Add(Tone("gamma.mp3", "Gamma"));
    List.LoadTrackInfo();
    ASSERT_TRUE(WaitLoaded());
    TestUtil::Pump(400); // past the playlist's 100 ms restart delay

    EXPECT_EQ(Updated, (QList<int>{0, 1, 2}));
    EXPECT_EQ(Loaded, 1);
    EXPECT_EQ(List.InfoLoadState(), lsLoaded);
    EXPECT_FALSE(List.InfoLoadPending());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(List[i]->InfoLoaded) << i;
    EXPECT_EQ(List[0]->T.Duration, 0);
    EXPECT_EQ(List[1]->T.Duration, 0);
    EXPECT_EQ(List[2]->T.Title, "Gamma");
}

// Items are read in batches and their results handed over together. An item edited
// while its batch is read (its file tagged anew, marked for reading, the list asked to
// read again) ends with the edited record, not the one read before the edit; the batch's
// other items are read and delivered all the same.
TEST_F(TrackInfoLoaderTest, AnItemEditedDuringItsBatchKeepsTheEdit)
{
    const QString zero = Tone("zero.mp3", "Zero");
    Add(zero);
    Add(Tone("one.mp3", "One"));
    const QString two = Tone("two.mp3", "Two");
    Add(two);
    Db->HoldFile = two; // zero and one are read by now, in the same batch
    List.LoadTrackInfo();
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return Db->Held(); }, 20000));
    EXPECT_TRUE(Updated.isEmpty()) << "a batch is handed over when all of it is read";

    tagtest::MakeTone(zero, {"title=Zero edited"});
    List[0]->InfoLoaded = false;
    List.LoadTrackInfo();
    Db->Release(); // the batch is handed over well within the 100 ms before a new loader starts
    ASSERT_TRUE(WaitLoaded());

    EXPECT_EQ(List[0]->T.Title, "Zero edited");
    EXPECT_EQ(List[1]->T.Title, "One");
    EXPECT_EQ(List[2]->T.Title, "Two");
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(List[i]->InfoLoaded) << i;
}

// A long list is read in several batches, each item once and in list order, with one
// row notice per batch part instead of one per item.
TEST_F(TrackInfoLoaderTest, ALongListIsReadInOrderWithARowNoticePerBatch)
{
    const QString tone = Tone("tone.mp3", "Tone");
    const int n = int(TTrackInfoLoader::BatchItems) * 3 + 5;
    for (int i = 0; i < n; ++i)
        Add(i % 10 == 3 ? QStringLiteral("http://127.0.0.1:9/stream") : tone);
    QList<QPair<int, int>> spans;
    List.OnTrackInfoRowsUpdated = [&](int32_t AFirst, int32_t ALast) { spans.append({AFirst, ALast}); };
    List.LoadTrackInfo();
    ASSERT_TRUE(WaitLoaded());

    QList<int> expected;
    for (int i = 0; i < n; ++i)
        if (i % 10 != 3)
            expected << i;
    EXPECT_EQ(Updated, expected);
    ASSERT_GE(spans.size(), 3);
    EXPECT_LT(spans.size(), expected.size() / 4);
    EXPECT_EQ(spans.first().first, 0);
    EXPECT_EQ(spans.last().second, n - 1);
    for (qsizetype i = 1; i < spans.size(); ++i)
        EXPECT_GT(spans[i].first, spans[i - 1].second) << "spans follow each other";
    EXPECT_EQ(List[n - 1]->T.Title, "Tone");
}
