// The tag manager over real files made by ffmpeg and the real tag library: tags and
// extra information in APE tags, in extra-information streams (extended attributes)
// and in a track database, the flags of the two entry points, failures and their
// message boxes, and folder covers.
#include "library/tagedit.h"

#include "foundation/com_systemini.h"
#include "foundation/sv_report.h"
#include "library/apetag.h"
#include "library/db_sqlite.h"
#include "library/id3v1.h"
#include "library/tagger.h"
#include "platform/sys/sys_msgbox.h"
#include "platform/wnd/wnd.h"
#include "support/test_entry.h"
#include "support/test_report.h"
#include "support/test_util.h"
#include "tag_fixtures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>
#include <sys/xattr.h>
#include <thread>

using namespace tagtest;
using TestUtil::FullEntry;

namespace {

// The extra-information fields of a record, the part the database rows hold.
void CopyExtraInfo(const TPlaylistEntry& From, TPlaylistEntry& To)
{
    // Filename, TrackId, Title, Artist and the ReplayGain texts are left out on purpose. Both the
    // memory database and ExpectExtraInfo go through this list, so an extra-information field
    // missing here would be neither handed back by GetTrackParams nor compared by the tests.
    To.BPM = From.BPM;
    To.Rating = From.Rating;
    To.Gender = From.Gender;
    To.Language = From.Language;
    To.DateLastPlayed = From.DateLastPlayed;
    To.LastPlayedHistory = From.LastPlayedHistory;
    To.DateAdded = From.DateAdded;
    To.PlayCount = From.PlayCount;
    To.Intro = From.Intro;
    To.Outro = From.Outro;
    To.CueIn = From.CueIn;
    To.CueOut = From.CueOut;
    To.FadeIn = From.FadeIn;
    To.FadeOut = From.FadeOut;
    To.MixPoint = From.MixPoint;
    To.HookIn = From.HookIn;
    To.HookOut = From.HookOut;
    To.VoiceIns = From.VoiceIns;
    To.VoiceInsParams = From.VoiceInsParams;
    To.Level = From.Level;
    To.Identifier = From.Identifier;
    To.DisableSong = From.DisableSong;
    To.StartDate = From.StartDate;
    To.EndDate = From.EndDate;
    To.TagsList = From.TagsList;
    To.SVField = From.SVField;
}

// Track rows and tag cache kept in memory, with the contract of the database's
// operations, standing in until those operations exist in the track database.
class TMemoryTrackDb : public ITrackInfoDatabase
{
public:
    int64_t GetTrackId(const QString& AFN, bool ACreateIfNotExists) override
    {
        // The manager may call in from a thread other than the test's, so each operation takes the
        // lock. The tests read the public maps without it, which holds only while no other thread
        // is inside the manager.
        std::lock_guard lock(FLock);
        if (Ids.contains(AFN))
            return Ids[AFN];
        if (!ACreateIfNotExists)
            return -1;
        // Ids are not removed from the map, so its size plus one is unused: the first file gets 1,
        // the second 2. Zero stays free, which lets a test read Ids.value(file) as "no such file"
        // when it is 0.
        const int64_t id = Ids.size() + 1;
        Ids[AFN] = id;
        return id;
    }
    bool GetTrackParams(int64_t ATrackId, TPlaylistEntry& T, bool& AValid) override
    {
        std::lock_guard lock(FLock);
        ++ParamReads;
        // A missing or dropped row is still a successful call: AValid turns false, T keeps what it
        // held and the result is true.
        AValid = Valid.contains(ATrackId);
        if (AValid)
            CopyExtraInfo(Rows[ATrackId], T);
        return true;
    }
    bool SetTrackParams(int64_t ATrackId, const TPlaylistEntry& T) override
    {
        std::lock_guard lock(FLock);
        // An id that GetTrackId has not handed out is refused in the same way as a simulated write
        // failure, and the stored row stays as it was.
        if (FailWrites || !Ids.values().contains(ATrackId))
            return false;
        // The whole record is stored, tag fields included, but GetTrackParams copies out the extra
        // information alone, so a title seen by a test cannot have come from here.
        Rows[ATrackId] = T;
        Valid.insert(ATrackId);
        return true;
    }
    bool DelTrackParams(const QString& AFN) override
    {
        std::lock_guard lock(FLock);
        // Just the validity mark goes; the id and the row remain, so the file keeps its id when it
        // is written again. Deleting an unknown file counts as success.
        if (Ids.contains(AFN))
            Valid.remove(Ids[AFN]);
        return true;
    }
    int CacheGet(const QString&, int64_t ATrackId, TPlaylistEntry& T) override
    {
        std::lock_guard lock(FLock);
        // Misses are counted too, so an unchanged counter proves that the cache was not even
        // asked.
        ++CacheGets;
        if (!Cache.contains(ATrackId))
            return 0;
        // Title and Artist are the tag fields this cache serves; the other fields of T stay as the
        // caller left them. The return value names the item found, and 0 means a miss.
        T.Title = Cache[ATrackId].Title;
        T.Artist = Cache[ATrackId].Artist;
        return CacheTag;
    }
    void CacheSet(const QString&, int64_t ATrackId, const TPlaylistEntry& T, int AItem) override
    {
        std::lock_guard lock(FLock);
        if (AItem == CacheTag)
            Cache[ATrackId] = T;
    }

    QMap<QString, int64_t> Ids;
    QMap<int64_t, TPlaylistEntry> Rows;
    // Ids whose row may answer a read. A row can exist in Rows without being listed here, after
    // DelTrackParams.
    QSet<int64_t> Valid;
    QMap<int64_t, TPlaylistEntry> Cache;
    int ParamReads = 0;
    int CacheGets = 0;
    // Makes SetTrackParams fail before it touches the row, so an older copy stays valid until
    // someone deletes it. That is the state ApeCopyInTheDatabase needs.
    bool FailWrites = false;

private:
    std::mutex FLock;
};

// Finds out by setting a real attribute on a throwaway file, since support depends on the file
// system that holds the temporary folder. The attribute disappears with the file.
bool UserXattrsWork(const QString& Folder)
{
    const QString probe = Folder + "/xattr-probe";
    WriteAll(probe, "x");
    const QByteArray name = QFile::encodeName(probe);
    const bool ok = ::setxattr(name.constData(), "user.probe", "1", 1, 0) == 0;
    QFile::remove(probe);
    return ok;
}

// The bytes of a RIFF file's "data" chunk; empty when there is none.
QByteArray WavDataChunk(const QByteArray& File)
{
    // The first chunk follows the 12-byte header: "RIFF", a four-byte size and "WAVE".
    qsizetype pos = 12;
    while (pos + 8 <= File.size()) {
        const QByteArray id = File.mid(pos, 4);
        // The size is little-endian: bytes 10 27 00 00 in hex give 0x2710, or 10000. The top byte
        // is widened to uint32_t before its shift because uint8_t is promoted to a signed int,
        // where a byte of 0x80 or more shifted by 24 would not fit.
        const uint32_t size = uint8_t(File[pos + 4]) | uint8_t(File[pos + 5]) << 8 | uint8_t(File[pos + 6]) << 16 |
                              uint32_t(uint8_t(File[pos + 7])) << 24;
        if (id == "data")
            return File.mid(pos + 8, size);
        // RIFF pads odd chunks to an even length without counting the pad byte in the size: a
        // chunk of 5 bytes moves the position by 8 + 5 + 1 = 14. Without the last term the next id
        // would be read one byte early.
        pos += 8 + size + (size & 1);
    }
    return {};
}

// Gives each test a fresh folder, settings object and tag library. Storage is deliberately not set
// up here, because two tests check what happens without it; the others call InitStorage first and
// may then swap the track database or the editor parameters, which are process-wide.
class TagManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        SetSystemIni(new TSystemIni);
        TTagLibLoader::SetLibraryPath({});
        StartTagLoader();
        // The hook captures this fixture, so TearDown has to remove it before the object dies.
        // Each box is kept as "Caption: Text", the form the tests compare with.
        SetMessageBoxLogHook(
            [this](const QString& Text, const QString& Caption, int) { Boxes << Caption + ": " + Text; });
        HasXattrs = UserXattrsWork(Dir.path());
    }
    void TearDown() override
    {
        // Takes the layers down from the top: the tag manager first, then the database it was
        // given, the SQLite module and the tag library, with the settings object last because
        // SetUp installed it first. It also runs for tests that never called InitStorage.
        FinalizeTagEdit();
        SetTrackInfoDatabase(nullptr);
        FreeDmSQLite();
        FreeTagLoader();
        SetMessageBoxLogHook({});
        SetSystemIni(nullptr);
    }

    // With aiSQLite this installs a real track database, so UseMemoryDb or
    // SetTrackInfoDatabase(nullptr) must come after it, or their choice would be replaced.
    void InitStorage(TAddInfoStorageType Kind, bool ApeForFlac = false)
    {
        TDatabaseParams params;
        params.DBPath = Path("tracks.db");
        params.UsrDir = Dir.path() + "/";
        InitAdditionalInfoStorage(Kind, params);
        // The arguments are the picture used when no cover is found, whether FLAC files keep extra
        // information in their own APE tag, and whether covers are looked up in the track's
        // folder.
        SetTagEditorParams(TTagEditorParams::Create({}, ApeForFlac, false));
    }
    std::shared_ptr<TMemoryTrackDb> UseMemoryDb()
    {
        // Ownership is shared: the manager keeps one reference and the test the other, so the test
        // can inspect the maps and change them between calls.
        auto db = std::make_shared<TMemoryTrackDb>();
        SetTrackInfoDatabase(db);
        return db;
    }
    QString Path(const QString& Name) const { return Dir.filePath(Name); }
    QString Tone(const QString& Name, const QStringList& Metadata = {})
    {
        const QString file = Path(Name);
        MakeTone(file, Metadata);
        return file;
    }
    void SkipWithoutXattrs()
    {
        if (!HasXattrs)
            GTEST_SKIP() << "the temporary folder's file system keeps no user extended attributes";
    }

    QTemporaryDir Dir;
    // Filled by the hook from SetUp. A box raised on another thread arrives here only when the
    // main thread serves its events.
    QStringList Boxes;
    bool HasXattrs = false;
};

void ExpectExtraInfo(const TPlaylistEntry& Got, const TPlaylistEntry& Want)
{
    // Copying both sides into default records makes the tag fields, file name and track id equal,
    // so the comparison of whole records judges the extra information alone.
    TPlaylistEntry got, want;
    CopyExtraInfo(Got, got);
    CopyExtraInfo(Want, want);
    EXPECT_EQ(got, want);
}

} // namespace

// Real files need a storage kind and make both entry points throw, while speech items and command
// files are answered before that check. The command file does not even exist on disk.
TEST_F(TagManagerTest, WithoutStorageOnlyGeneratedItemsAreAnswered)
{
    const QString file = Tone("tone.mp3");
    TPlaylistEntry e;
    try {
        ReadTrackInfo(file, e, 1);
        ADD_FAILURE() << "no exception";
    } catch (const ETagEditError& error) {
        EXPECT_STREQ(error.what(), "AdditionalInfoStorage is not set.");
    }
    EXPECT_THROW(WriteTrackInfo(file, e, 1), ETagEditError);

    for (const QString& item : {QStringLiteral("tts=+0;hello"), Path("run.command")}) {
        e.Title = "stale";
        // The result is empty, with neither trTag nor trAdd, yet the record has been reset and
        // carries the item as its file name.
        EXPECT_EQ(ReadTrackInfo(item, e, 1), TTagEditResult());
        EXPECT_EQ(e.Filename, item);
        EXPECT_TRUE(e.Title.isEmpty());
        e.Title = "kept";
        // 5 is 1 + 4, and 4 suppresses the reset, so the title that flag 1 alone would clear
        // survives.
        ReadTrackInfo(item, e, 5);
        EXPECT_EQ(e.Title, "kept");
    }
}

TEST_F(TagManagerTest, PlaceOfTheExtraInformation)
{
    InitStorage(aiAPE);
    const struct
    {
        const char* Name;
        bool ApeForFlac;
        bool Stream;
    } cases[] = {{"a.wav", false, true},  {"a.WAVE", false, true}, {"a.dff", true, true},
                 {"a.dsf", false, true},  {"a.flac", false, true}, {"a.FLAC", true, false},
                 {"a.mp3", false, false}, {"a.ogg", false, false}, {"dir.wav/a", false, false}};
    // The extension counts whatever its case, and it must be that of the file: "dir.wav/a" has a
    // dot only in its folder and gets no stream. ApeForFlac moves FLAC alone into the file;
    // "a.dff" keeps its stream with the option on.
    for (const auto& c : cases) {
        SetTagEditorParams(TTagEditorParams::Create({}, c.ApeForFlac, false));
        const QString name = QString::fromLatin1(c.Name);
        EXPECT_EQ(GetAddInfoPlace(name), c.Stream ? name + ":selvantroinfo" : name) << c.Name;
    }
}

// Reading with 0 takes the tag, 2 the extra information and 1 both; adding 4 keeps the record's
// old fields. Writing with 1 stores both and 2 just the extra information. The result holds trTag
// and trAdd for the halves that succeeded.
TEST_F(TagManagerTest, TagAndExtraInformationRoundTripInApeTags)
{
    InitStorage(aiAPE);
    SetTrackInfoDatabase(nullptr); // the file alone holds the information here
    const TPlaylistEntry sample = FullEntry();
    for (const char* ext : {"mp3", "flac", "wav"}) {
        SCOPED_TRACE(ext);
        const QString file = Tone(QStringLiteral("round.%1").arg(ext));
        // InitStorage left ApeForFlac off, so mp3 uses its own APE tag while flac and wav use the
        // stream.
        const bool stream = GetAddInfoPlace(file) != file;
        if (stream && !HasXattrs) {
            EXPECT_EQ(WriteTrackInfo(file, sample, 1), TTagEditResult(trTag)) << "no stream: the write must fail";
            continue;
        }
        EXPECT_EQ(WriteTrackInfo(file, sample, 1), trTag | trAdd);

        TPlaylistEntry e;
        // The sample's Priority is not checked, so this 7 serves as a marker: it must be gone
        // after a read with flag 1 and still be there after one with flag 5.
        e.Priority = 7;
        EXPECT_EQ(ReadTrackInfo(file, e, 1), trTag | trAdd);
        EXPECT_EQ(e.Filename, file);
        EXPECT_EQ(e.Title, sample.Title);
        EXPECT_EQ(e.Artist, sample.Artist);
        EXPECT_EQ(e.Album, sample.Album);
        EXPECT_EQ(e.Year, sample.Year);
        EXPECT_EQ(e.Comment, sample.Comment);
        EXPECT_EQ(e.Priority, 0) << "the record is reset first";
        EXPECT_EQ(e.TrackId, -1) << "no track database answers";
        ExpectExtraInfo(e, sample);

        // Where it went: the stream, or the file's own APE tag.
        TAPETag inFile, inStream;
        // ReadFromFile succeeds when there is no tag to find, even for a stream that was not
        // created, so Exists() is what tells the two places apart.
        ASSERT_TRUE(inFile.ReadFromFile(file));
        ASSERT_TRUE(inStream.ReadFromFile(file + ":selvantroinfo"));
        EXPECT_EQ(inFile.Exists(), !stream);
        EXPECT_EQ(inStream.Exists(), stream);
        const TAPETag& place = stream ? inStream : inFile;
        EXPECT_EQ(place.SeekField("PlaybackLevel"), "-3.25");
        EXPECT_EQ(place.SeekField("DisableSong"), "1");
        // The keys count from 1 and the array from 0, so SVField5 holds SVField[4].
        EXPECT_EQ(place.SeekField("SVField5"), sample.SVField[4].toUtf8());

        TPlaylistEntry tagOnly;
        EXPECT_EQ(ReadTrackInfo(file, tagOnly, 0), TTagEditResult(trTag));
        EXPECT_EQ(tagOnly.CueIn, -1) << "a read of the tag alone supplies no point";
        TPlaylistEntry addOnly;
        EXPECT_EQ(ReadTrackInfo(file, addOnly, 2), TTagEditResult(trAdd));
        EXPECT_TRUE(addOnly.Title.isEmpty());
        EXPECT_EQ(addOnly.CueIn, sample.CueIn);
        TPlaylistEntry kept;
        kept.Priority = 7;
        EXPECT_EQ(ReadTrackInfo(file, kept, 5), trTag | trAdd);
        EXPECT_EQ(kept.Priority, 7) << "flag 4 keeps the record's fields";
        EXPECT_EQ(kept.Title, sample.Title);

        // The record's own file name as the name to read, as the loaders pass it.
        TPlaylistEntry self;
        self.Filename = file;
        // The name passed in is a field of the very record that the read resets, so the reset must
        // not lose it before the file is opened.
        EXPECT_EQ(ReadTrackInfo(self.Filename, self, 1), trTag | trAdd);
        EXPECT_EQ(self.Title, sample.Title);
        // Cleared so that the title checked next can come only from the read by id, which takes
        // the file name from the record.
        self.Title.clear();
        EXPECT_EQ(ReadTrackInfoById(self, 1, nullptr, -1), trTag | trAdd);
        EXPECT_EQ(self.Title, sample.Title);
        EXPECT_EQ(self.Filename, file);
    }
}

TEST_F(TagManagerTest, WavAudioBytesSurviveWrites)
{
    SkipWithoutXattrs();
    InitStorage(aiAPE);
    const QString file = Tone("audio.wav");
    const QByteArray before = ReadAll(file);
    const QByteArray data = WavDataChunk(before);
    // One second of 16-bit stereo at 44100 Hz is 44100 × 2 × 2 = 176400 bytes. The check also
    // rules out an empty result, with which the comparison of audio data below would prove
    // nothing.
    ASSERT_GT(data.size(), 100000);

    EXPECT_EQ(WriteTrackInfo(file, FullEntry(), 2), TTagEditResult(trAdd));
    EXPECT_EQ(ReadAll(file), before) << "extra information only: the file is not touched";
    EXPECT_EQ(WriteTrackInfo(file, FullEntry(), 8), TTagEditResult(trAdd));
    EXPECT_EQ(ReadAll(file), before);

    EXPECT_EQ(WriteTrackInfo(file, FullEntry(), 1), trTag | trAdd);
    // The file as a whole may change here because the tag is stored in it, so just the data chunk
    // is compared.
    EXPECT_EQ(WavDataChunk(ReadAll(file)), data) << "the tag write keeps the audio data";
    TAPETag own;
    ASSERT_TRUE(own.ReadFromFile(file));
    EXPECT_FALSE(own.Exists()) << "no APE tag inside a wave file";
}

TEST_F(TagManagerTest, MissingAndInvalidItemsReadAsTheirDefaults)
{
    InitStorage(aiAPE);
    SetTrackInfoDatabase(nullptr); // the file alone holds the information here
    const QString file = Tone("defaults.mp3");
    TPlaylistEntry e;
    EXPECT_EQ(ReadTrackInfo(file, e, 2), TTagEditResult(trAdd));
    // Points that are not set read as -1 rather than 0, which keeps position 0 distinct from "no
    // point".
    for (int32_t point :
         {e.Intro, e.Outro, e.CueIn, e.CueOut, e.FadeIn, e.FadeOut, e.MixPoint, e.HookIn, e.HookOut, e.VoiceIns})
        EXPECT_EQ(point, -1);
    EXPECT_EQ(e.Rating, 0);
    EXPECT_EQ(e.Level, 0.0);

    const struct
    {
        const char* Key;
        const char* Value;
        std::function<bool(const TPlaylistEntry&)> Check;
    } cases[] = {
        {"DisableSong", "true", [](const TPlaylistEntry& t) { return !t.DisableSong; }},
        {"DisableSong", "1", [](const TPlaylistEntry& t) { return t.DisableSong; }},
        {"Rating", "five", [](const TPlaylistEntry& t) { return t.Rating == 0; }},
        {"cuein", "2500", [](const TPlaylistEntry& t) { return t.CueIn == 2500; }},
        {"FadeOut", "soon", [](const TPlaylistEntry& t) { return t.FadeOut == -1; }},
        {"PlaybackLevel", "-1.5", [](const TPlaylistEntry& t) { return t.Level == -1.5; }},
        {"REPLAYGAIN_TRACK_GAIN", "-6.1 dB", [](const TPlaylistEntry& t) { return t.ReplayGain_T == "-6.1 dB"; }},
    };
    // Keys match whatever their case ("cuein"), only "1" switches DisableSong on, and text that is
    // no number falls back to the item's default: 0 for Rating, -1 for FadeOut.
    for (const auto& c : cases) {
        TAPETag tag;
        tag.EditField(QByteArray(c.Key), QByteArray(c.Value));
        // The previous case's tag goes first, so the file holds the one key under test.
        ASSERT_TRUE(TAPETag().RemoveTagFromFile(file));
        ASSERT_TRUE(tag.WriteToFile(file));
        TPlaylistEntry t;
        // Flag 1 rather than 2, because the ReplayGain case is not among the extra-information
        // fields.
        ReadTrackInfo(file, t, 1);
        EXPECT_TRUE(c.Check(t)) << c.Key << "=" << c.Value;
    }
}

// A level that is no finite number would turn every sample of the track into NaN:
// it reads as 0, the rest of the information is read, and the log names the file
// and the item.
TEST_F(TagManagerTest, NonFiniteLevelsAreRefusedAndLogged)
{
    InitStorage(aiAPE);
    SetTrackInfoDatabase(nullptr); // the file alone holds the information here
    const QString file = Tone("level.mp3");
    TReportLog log;
    // The last text looks like an ordinary number but is beyond the range of a double, so it
    // becomes infinity on conversion.
    for (const char* text : {"nan", "inf", "-INF", "1e999"}) {
        SCOPED_TRACE(text);
        TAPETag tag;
        tag.EditField(QByteArray("PlaybackLevel"), QByteArray(text));
        // A good item next to the bad one shows that refusing the level does not end the reading
        // of the tag.
        tag.EditField(QByteArray("CueIn"), QByteArray("2500"));
        ASSERT_TRUE(TAPETag().RemoveTagFromFile(file));
        ASSERT_TRUE(tag.WriteToFile(file));
        TPlaylistEntry e;
        EXPECT_EQ(ReadTrackInfo(file, e, 2), TTagEditResult(trAdd));
        EXPECT_EQ(e.Level, 0.0);
        EXPECT_EQ(e.CueIn, 2500);
        ASSERT_EQ(log.Lines.size(), 1);
        EXPECT_TRUE(log.Lines[0].contains(file) && log.Lines[0].contains("PlaybackLevel") &&
                    log.Lines[0].contains(text))
            << log.Lines[0].toStdString();
        // Each round expects exactly one line, so the line of this round must not remain for the
        // next.
        log.Lines.clear();
    }
}

TEST_F(TagManagerTest, DeletingRemovesEveryKeyAndLeavesTheTag)
{
    InitStorage(aiAPE);
    const QString file = Tone("delete.mp3");
    ASSERT_EQ(WriteTrackInfo(file, FullEntry(), 1), trTag | trAdd);
    TAPETag old;
    ASSERT_TRUE(old.ReadFromFile(file));
    // Two keys are planted by hand: TrackLen must go with the others, while Foreign must stay.
    // Deletion therefore works key by key and cannot simply drop the whole APE tag.
    old.EditField(QByteArray("TrackLen"), QByteArray("1234"));
    old.EditField(QByteArray("Foreign"), QByteArray("stays"));
    ASSERT_TRUE(old.WriteToFile(file));

    EXPECT_EQ(WriteTrackInfo(file, TPlaylistEntry(), 8), TTagEditResult(trAdd));
    TAPETag tag;
    ASSERT_TRUE(tag.ReadFromFile(file));
    for (const char* key :
         {"BPM", "CueIn", "PlaybackLevel", "DisableSong", "TagsList", "SVField1", "SVField5", "TrackLen"})
        EXPECT_TRUE(tag.SeekField(key).isEmpty()) << key;
    EXPECT_EQ(tag.SeekField("Foreign"), "stays");
    TPlaylistEntry e;
    // Extra information counts as read even though the deletion left none; trAdd does not mean
    // that something was found.
    EXPECT_EQ(ReadTrackInfo(file, e, 1), trTag | trAdd);
    EXPECT_EQ(e.Title, FullEntry().Title) << "flag 8 writes no tag";
    EXPECT_EQ(e.CueIn, -1);

    // With 1 set as well, the extra information is written rather than deleted,
    // and still no tag.
    TPlaylistEntry other = FullEntry();
    other.Title = "Not Written";
    // 9 is 8 + 1: the 8 holds back the tag, so "Not Written" does not reach the file, and the 1
    // turns the deletion into a write.
    EXPECT_EQ(WriteTrackInfo(file, other, 9), TTagEditResult(trAdd));
    ReadTrackInfo(file, e, 1);
    EXPECT_EQ(e.CueIn, FullEntry().CueIn);
    EXPECT_EQ(e.Title, FullEntry().Title);
}

TEST_F(TagManagerTest, FlacInformationMovesFromTheFileToItsStream)
{
    SkipWithoutXattrs();
    InitStorage(aiAPE, false);
    SetTrackInfoDatabase(nullptr); // the file alone holds the information here
    const QString file = Tone("move.flac");
    TAPETag own;
    // Puts the information where it would lie if FLAC files used their own tag, so the next read
    // finds it in the file and none in the stream.
    own.EditField(QString("CueIn"), int32_t(1234));
    own.EditField(QByteArray("TagsList"), QByteArray("moved"));
    ASSERT_TRUE(own.WriteToFile(file));

    TPlaylistEntry e;
    // This read changes the disk: it writes the stream and then removes the file's own tag, and
    // still returns the values it moved.
    EXPECT_EQ(ReadTrackInfo(file, e, 2), TTagEditResult(trAdd));
    EXPECT_EQ(e.CueIn, 1234);
    EXPECT_EQ(e.TagsList, "moved");
    TAPETag after, stream;
    ASSERT_TRUE(after.ReadFromFile(file));
    EXPECT_FALSE(after.Exists()) << "the file's own tag is gone";
    ASSERT_TRUE(stream.ReadFromFile(file + ":selvantroinfo"));
    EXPECT_EQ(stream.SeekField("CueIn"), "1234");

    // Later reads use the stream; a new tag in the file is not moved again.
    own.EditField(QString("CueIn"), int32_t(1));
    // Now the file says 1 and the stream 1234, so the value read tells which place answered.
    ASSERT_TRUE(own.WriteToFile(file));
    ReadTrackInfo(file, e, 2);
    EXPECT_EQ(e.CueIn, 1234);

    // With ApeForFlac the file's own tag serves and the stream is ignored.
    SetTagEditorParams(TTagEditorParams::Create({}, true, false));
    ReadTrackInfo(file, e, 2);
    EXPECT_EQ(e.CueIn, 1);
}

TEST_F(TagManagerTest, ApeCopyInTheDatabase)
{
    InitStorage(aiAPE);
    auto db = UseMemoryDb();
    const QString file = Tone("copy.mp3", {"title=Original"});
    ASSERT_EQ(WriteTrackInfo(file, FullEntry(), 2), TTagEditResult(trAdd));
    // A file without an id would give 0 here, which the next line refuses.
    const int64_t id = db->Ids.value(file);
    ASSERT_GT(id, 0);
    EXPECT_TRUE(db->Valid.contains(id)) << "the database holds a copy";

    // The copy answers; the APE tag is not read again.
    TAPETag tag;
    ASSERT_TRUE(tag.ReadFromFile(file));
    // Changes the APE tag behind the manager's back: reading 7 would mean the file was opened for
    // it, and the sample's CueIn means the database copy answered.
    tag.EditField(QString("CueIn"), int32_t(7));
    ASSERT_TRUE(tag.WriteToFile(file));
    TPlaylistEntry e;
    EXPECT_EQ(ReadTrackInfo(file, e, 1), trTag | trAdd);
    EXPECT_EQ(e.TrackId, id);
    EXPECT_EQ(e.CueIn, FullEntry().CueIn);

    // Deleting drops the copy as well, so the information does not come back.
    EXPECT_EQ(WriteTrackInfo(file, TPlaylistEntry(), 8), TTagEditResult(trAdd));
    ReadTrackInfo(file, e, 2);
    EXPECT_EQ(e.CueIn, -1);
    EXPECT_EQ(e.Rating, 0);

    // A copy that cannot be updated stops answering: the file's values are read.
    ASSERT_EQ(WriteTrackInfo(file, FullEntry(), 2), TTagEditResult(trAdd));
    // The APE tag will take 4321 while the database refuses it and still holds the older row.
    // Unless that row is invalidated, the next read would return the old CueIn.
    db->FailWrites = true;
    TPlaylistEntry changed = FullEntry();
    changed.CueIn = 4321;
    EXPECT_EQ(WriteTrackInfo(file, changed, 2), TTagEditResult(trAdd));
    db->FailWrites = false;
    ReadTrackInfo(file, e, 2);
    EXPECT_EQ(e.CueIn, 4321);
}

TEST_F(TagManagerTest, TagCacheServesReadsWithoutCover)
{
    InitStorage(aiAPE);
    auto db = UseMemoryDb();
    const QString file = Tone("cached.mp3", {"title=From File"});
    TPlaylistEntry e;
    // The first read finds nothing in the cache, opens the file and stores what it read, so the
    // second one can be served without the file.
    EXPECT_EQ(ReadTrackInfo(file, e, 0), TTagEditResult(trTag));
    const int64_t id = db->Ids.value(file);
    ASSERT_TRUE(db->Cache.contains(id));
    EXPECT_EQ(db->Cache[id].Title, "From File");

    // The cached title is made to differ from the file's, so each later read shows its source.
    db->Cache[id].Title = "From Cache";
    ReadTrackInfo(file, e, 0);
    EXPECT_EQ(e.Title, "From Cache");

    const int gets = db->CacheGets;
    QBuffer cover;
    // The cache holds no picture, so asking for one bypasses it; the unchanged counter confirms
    // that it was not consulted.
    ReadTrackInfo(file, e, 0, &cover);
    EXPECT_EQ(e.Title, "From File") << "a read with a cover opens the file";
    EXPECT_EQ(db->CacheGets, gets);

    ReadTrackInfo(file, e, 2);
    EXPECT_EQ(db->CacheGets, gets) << "extra information only: no tag, no cache";
}

TEST_F(TagManagerTest, DatabaseStorageLeavesTheFileAlone)
{
    InitStorage(aiSQLite);
    auto db = UseMemoryDb();
    const QString file = Tone("db.mp3");
    const QByteArray before = ReadAll(file);
    EXPECT_EQ(WriteTrackInfo(file, FullEntry(), 2), TTagEditResult(trAdd));
    EXPECT_EQ(ReadAll(file), before);
    TPlaylistEntry e;
    EXPECT_EQ(ReadTrackInfo(file, e, 2), TTagEditResult(trAdd));
    ExpectExtraInfo(e, FullEntry());

    EXPECT_EQ(WriteTrackInfo(file, TPlaylistEntry(), 8), TTagEditResult(trAdd));
    // With this storage the deletion drops the row's validity, and the id itself stays.
    EXPECT_FALSE(db->Valid.contains(db->Ids.value(file)));
    ReadTrackInfo(file, e, 2);
    for (int32_t point :
         {e.Intro, e.Outro, e.CueIn, e.CueOut, e.FadeIn, e.FadeOut, e.MixPoint, e.HookIn, e.HookOut, e.VoiceIns})
        EXPECT_EQ(point, -1) << "a point no stored information supplies is not set";

    SetTrackInfoDatabase(nullptr);
    EXPECT_EQ(WriteTrackInfo(file, FullEntry(), 2), TTagEditResult()) << "no database, nothing stored";
}

TEST_F(TagManagerTest, RealSqliteDatabase)
{
    InitStorage(aiSQLite);
    ASSERT_NE(dmSQLite(), nullptr);
    EXPECT_TRUE(dmSQLite()->PingResult());
    ASSERT_NE(TrackInfoDatabase(), nullptr);
    const QString file = Tone("real.mp3");
    ASSERT_EQ(WriteTrackInfo(file, FullEntry(), 2), TTagEditResult(trAdd));
    TPlaylistEntry e;
    EXPECT_EQ(ReadTrackInfo(file, e, 2), TTagEditResult(trAdd));
    ExpectExtraInfo(e, FullEntry());
    // Here the id comes from the real database, so the test asks just for a positive one.
    EXPECT_GT(e.TrackId, 0);
}

TEST_F(TagManagerTest, FailuresAndTheirMessageBoxes)
{
    InitStorage(aiAPE);
    const QString text = Path("notes.txt");
    WriteAll(text, "hello");
    // 17 is 16 + 1, the writes in this test that end in a message box. The tag write is refused
    // for a text file, but the extra information is stored, hence trAdd together with one box.
    EXPECT_EQ(WriteTrackInfo(text, FullEntry(), 17), TTagEditResult(trAdd));
    EXPECT_EQ(Boxes, QStringList{"Error: Saving tags for this type of file is not supported."});

    Boxes.clear();
    const QString missing = Path("missing.mp3");
    EXPECT_EQ(WriteTrackInfo(missing, FullEntry(), 17), TTagEditResult());
    EXPECT_EQ(Boxes, QStringList{"Error: An error occured while saving tag information."});
    TPlaylistEntry e;
    // A leftover id must not survive a failed read: 55 becomes 0, while the file name is still
    // filled in.
    e.TrackId = 55;
    EXPECT_EQ(ReadTrackInfo(missing, e, 1), TTagEditResult());
    EXPECT_EQ(e.Filename, missing);
    EXPECT_EQ(e.TrackId, 0);

    // A write whose APE tag cannot grow is no extra-information write, even when
    // the database copy was taken.
    auto db = UseMemoryDb();
    const QString file = Tone("full.mp3");
    Boxes.clear();
    {
        // The limit equals the file's present size, so appending an APE tag fails at its first
        // byte. The file has to be made before this, and the block lifts the limit before anything
        // else is written.
        TFileSizeLimit limit(QFileInfo(file).size());
        EXPECT_EQ(WriteTrackInfo(file, FullEntry(), 2), TTagEditResult());
    }
    EXPECT_TRUE(db->Valid.contains(db->Ids.value(file)));

    // Off the main thread the box is queued to it.
    std::thread worker([&] { WriteTrackInfo(missing, FullEntry(), 17); });
    // The worker has finished, but the main thread has served no events yet, so the box must still
    // be waiting; PumpUntil then lets it through.
    worker.join();
    EXPECT_TRUE(Boxes.isEmpty());
    EXPECT_TRUE(TestUtil::PumpUntil([&] { return !Boxes.isEmpty(); }));
    EXPECT_EQ(Boxes, QStringList{"Error: An error occured while saving tag information."});
}

// No file system keeps an attribute beyond 64 KiB, so a stream write of a larger
// tag fails as it does on a file system without attributes.
TEST_F(TagManagerTest, FailedStreamWritesAreReportedAndLoseNothing)
{
    SkipWithoutXattrs();
    InitStorage(aiAPE, false);
    auto db = UseMemoryDb();
    // 70000 bytes is above the limit of 65536, so any tag holding this value is too large for the
    // stream.
    const QByteArray big(70000, 'x');

    const QString wav = Tone("big.wav");
    TPlaylistEntry large = FullEntry();
    large.TagsList = QString::fromLatin1(big);
    EXPECT_EQ(WriteTrackInfo(wav, large, 2), TTagEditResult()) << "the database copy alone is no success";

    const QString flac = Tone("big.flac");
    TAPETag own;
    own.EditField(QString("CueIn"), int32_t(1234));
    // A foreign key carries the bulk, so CueIn itself stays small and the move fails on the size
    // of the whole tag.
    own.EditField(QByteArray("Foreign"), big);
    ASSERT_TRUE(own.WriteToFile(flac));
    TPlaylistEntry e;
    // The failed move shows in the empty result, yet the record still gets the values read from
    // the file's own tag.
    EXPECT_EQ(ReadTrackInfo(flac, e, 2), TTagEditResult());
    EXPECT_EQ(e.CueIn, 1234);
    TAPETag after;
    ASSERT_TRUE(after.ReadFromFile(flac));
    EXPECT_EQ(after.SeekField("CueIn"), "1234") << "the file keeps its tag when the move fails";
    EXPECT_EQ(after.SeekField("Foreign"), big);
    // Emptied so that the 1234 below has to come from the second read.
    e = TPlaylistEntry();
    ReadTrackInfo(flac, e, 2);
    EXPECT_EQ(e.CueIn, 1234) << "what the failed move left behind does not hide the file's tag";
}

TEST_F(TagManagerTest, LineInputTitlesLiveInTheirId3v1Block)
{
    InitStorage(aiAPE);
    // The real file is empty and its name lacks the " #60" of the item. The manager has to strip
    // that suffix to find where the titles go.
    WriteAll(Path("line.in"), "");
    const QString item = Path("line.in") + " #60";
    TPlaylistEntry live;
    live.Title = "Morning Show";
    live.Artist = "Studio";
    // Flag 1 asks for both halves, but a line input stores its titles alone, so trAdd is absent.
    // Both texts fit the 30 bytes that ID3v1 gives a title or an artist.
    EXPECT_EQ(WriteTrackInfo(item, live, 1), TTagEditResult(trTag));
    TID3v1Record record{};
    EXPECT_TRUE(ReadID3v1Record(Path("line.in"), record));

    TPlaylistEntry e;
    EXPECT_EQ(ReadTrackInfo(item, e, 1), TTagEditResult(trTag));
    EXPECT_EQ(e.Title, "Morning Show");
    EXPECT_EQ(e.Artist, "Studio");
    EXPECT_EQ(e.Filename, item);

    TPlaylistEntry none;
    EXPECT_EQ(ReadTrackInfo(Path("line2.in"), none, 1), TTagEditResult()) << "line2.in does not exist";
}

TEST_F(TagManagerTest, FolderCovers)
{
    InitStorage(aiAPE);
    const QString nocover = Path("nocover.png");
    // Each picture file contains its own name, so the bytes returned as the cover say which file
    // was picked.
    WriteAll(nocover, "nocover.png");
    const QString tone = Tone("template.mp3");
    const struct
    {
        QStringList Files;
        bool FromFolder;
        const char* Expected; // the picture's name (its content), "" for none
    } cases[] = {
        {{"Folder.JPG", "albumartsmall.jpg"}, true, "albumartsmall.jpg"},
        {{"Folder.JPG", "albumartsmall.jpg", "Track.JPG"}, true, "Track.JPG"},
        {{"my cover.png", "Folder.jpg"}, true, "Folder.jpg"},
        {{"Cover.png", "my front.gif"}, true, "my front.gif"},
        {{"folder.jpg", "CASE4"}, true, "CASE4"}, // named after its folder
        {{"cover.bmp"}, true, "nocover.png"},
        {{"folder.jpg"}, false, "nocover.png"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The rows are numbered from 0, so the fifth one lies in "case4" and its picture CASE4
        // matches the folder's name. Moving rows in the table breaks that case.
        const QString folder = Path(QStringLiteral("case%1").arg(n++));
        QDir().mkpath(folder);
        // The track's base name is what lets "Track.JPG" win over the other pictures in the second
        // case.
        const QString track = folder + "/track.mp3";
        ASSERT_TRUE(QFile::copy(tone, track));
        for (const QString& name : c.Files)
            WriteAll(folder + "/" + name, name.toUtf8());
        SetTagEditorParams(TTagEditorParams::Create(nocover, false, c.FromFolder));
        QBuffer cover;
        TPlaylistEntry e;
        ReadTrackInfo(track, e, 0, &cover);
        EXPECT_EQ(cover.data(), QByteArray(c.Expected)) << c.Files.join(", ").toStdString();
    }

    SetTagEditorParams(TTagEditorParams::Create({}, false, false));
    QBuffer cover;
    TPlaylistEntry e;
    // case0 still has its pictures from the loop, so an empty cover shows that the folder was not
    // searched and no default picture stepped in.
    ReadTrackInfo(Path("case0/track.mp3"), e, 0, &cover);
    EXPECT_TRUE(cover.data().isEmpty());
}

TEST_F(TagManagerTest, MusepackAndMonkeysAudioTagsComeFromTheirApeTag)
{
    InitStorage(aiAPE);
    const QString file = Path("song.mpc");
    // The content is no real audio; the title, artist and cover can come from the APE tag alone.
    WriteAll(file, QByteArray(2000, '\x11'));
    TAPETag tag;
    tag.EditField(QByteArray("Title"), QByteArray("Mpc Title"));
    tag.EditField(QByteArray("ARTIST"), QByteArray("Mpc Artist"));
    tag.EditField(QByteArray("REPLAYGAIN_ALBUM_GAIN"), QByteArray("-2.00 dB"));
    // The length is given because the value contains a zero byte: 9 for "front.jpg", 1 for the
    // zero and 7 for "PICTURE" make 17. The cover is the part after the zero.
    tag.EditField(QByteArray("Cover Art (Front)"), QByteArray("front.jpg\0PICTURE", 17));
    ASSERT_TRUE(tag.WriteToFile(file));

    QBuffer cover;
    TPlaylistEntry e;
    EXPECT_EQ(ReadTrackInfo(file, e, 0, &cover), TTagEditResult(trTag));
    EXPECT_EQ(e.Title, "Mpc Title");
    EXPECT_EQ(e.Artist, "Mpc Artist");
    EXPECT_EQ(e.ReplayGain_A, "-2.00 dB");
    EXPECT_EQ(cover.data(), "PICTURE");

    const QString bare = Path("bare.ape");
    WriteAll(bare, QByteArray(2000, '\x11'));
    e.Title = "stale";
    EXPECT_EQ(ReadTrackInfo(bare, e, 0), TTagEditResult(trTag)) << "no APE tag: read, nothing found";
    EXPECT_TRUE(e.Title.isEmpty());
}

TEST_F(TagManagerTest, AudioInfoOnlyForExistingFilesOfKnownKinds)
{
    // The missing storage is reported before the file is looked at; once it is set, a missing file
    // just gives an empty text.
    EXPECT_THROW(GetTrackAudioInfo(Path("x.mp3")), ETagEditError);
    InitStorage(aiAPE);
    EXPECT_EQ(GetTrackAudioInfo(Tone("info.mp3")).left(6), "Stereo");
    EXPECT_TRUE(GetTrackAudioInfo(Path("missing.mp3")).isEmpty());
    // The file exists this time, so the empty answer comes from its kind.
    WriteAll(Path("a.txt"), "text");
    EXPECT_TRUE(GetTrackAudioInfo(Path("a.txt")).isEmpty());
}
