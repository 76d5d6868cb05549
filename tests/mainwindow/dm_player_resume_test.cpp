// Start-up playback (autoexec.ini) and the resume point, over a stand-in main player
// and once over a real controller on a pulled mixer.

#include "mainwindow/dm_player_resume.h"

#include "foundation/com_collections.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_processflags.h"
#include "foundation/sv_report.h"
#include "library/tagedit.h"
#include "library/tagger.h"
#include "platform/sound/sound.h"
#include "playout/audio_playback_controller.h"
#include "playout/audio_playback_playlist.h"
#include "playout/fr_playlisttree.h"
#include "support/test_item.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <cmath>

using namespace TestUtil;

namespace {

// Checks start-up playback and the resume point through the IResumeTarget interface. One fixture
// answers it with a player that only notes the calls it gets, so a test writes an ini file, runs
// the code and compares the notes and the main log. The other fixture is itself the target and
// passes the calls on to a real controller, whose sound is then measured. Both keep their files in
// a temporary data folder, while the system ini, the main log and the resume flag are shared by
// the whole process, so set-up and tear-down must put them back for the next test.
class TStandInPlayer : public IResumeTarget
{
public:
    TPlaylist* CurrentPlaylist() override { return Frame.Playlist(); }
    void DoPlay() override { Calls << "DoPlay"; }
    void Play() override
    {
        // The index of the current track goes into the note, so a test sees which track had been
        // selected before playback began. -1 stands for no current track.
        TPlaylistItem* cur = Frame.Playlist()->CurrentTrack();
        Calls << QStringLiteral("Play %1").arg(cur ? Frame.Playlist()->IndexOf(cur) : -1);
    }
    // A seek is noted but leaves Pos alone, so PlaybackPos() returns just what the test has put
    // there.
    void SetPlaybackPos(int64_t AMs) override { Calls << QStringLiteral("Seek %1").arg(AMs); }
    int64_t PlaybackPos() override { return Pos; }
    // Tab 1 ends up in the file name of the saved playlist, which the writer test looks for as
    // Studio_1.m3u.
    int CurrentPlaylistTabIndex() override { return 1; }
    TPlaylistFrameBase* CurrentPlaylistFrame() override
    {
        ++FrameAsked;
        return &Frame;
    }

    TPlaylistTreeFr Frame;
    QStringList Calls;
    int64_t Pos = 0;
    int FrameAsked = 0;
};

// Fixture with ten playlist items and an empty data folder. The tests change its ini object
// through System after it has been installed.
class ResumeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Tmp.isValid());
        Data = Tmp.path() + "/data/";
        // The folder must exist before the writer test, since the playlist is saved beside the
        // profile.
        QDir().mkpath(Data + "Profile");
        SetDataFolder(Data);
        InitSmallIniPaths();
        System = new TSystemIni;
        SetSystemIni(System);
        SetCurrentProfileFileName(Data + "Profile/Studio.prf");
        // ResumePlaylistFromLastPoint() raises this process-wide flag. Left up by an earlier test,
        // it would make the writer test find a file where it expects none.
        SetResumePointInUse(false);
        CreateMainLog();
        // The number in each name equals the item's index, so "/music/7.mp3" lies at index 7 and
        // the expected calls can be read from the name alone.
        for (int i = 0; i < 10; ++i)
            Add(QStringLiteral("/music/%1.mp3").arg(i));
    }
    void TearDown() override
    {
        SetResumePointInUse(false);
        FreeMainLog();
        SetSystemIni(nullptr);
    }
    void Add(const QString& AFN)
    {
        auto item = std::make_unique<TPlaylistItem>();
        item->FN = AFN;
        Player.Frame.Playlist()->AddItem(std::move(item));
    }
    // Writes the file as plain UTF-8 without a byte order mark, unlike the writer under test,
    // whose output starts with FF FE. The reader is thus also tried on a file in another encoding.
    void WriteResume(const QString& AName, int APos, int AIdx)
    {
        WriteFile(GetResumePlaybackIniFileName(),
                  QStringLiteral("[LastFile]\r\nLastFileName=%1\r\nLastFilePos=%2\r\nLastFileIdx=%3\r\n")
                      .arg(AName)
                      .arg(APos)
                      .arg(AIdx)
                      .toUtf8());
    }
    // Returns only the events from LogFrom on. A test that sets LogFrom to the present size of the
    // log sees just the lines its next step adds.
    QStringList Log() const
    {
        QStringList lines;
        for (qsizetype i = LogFrom; i < MainLog()->List().size(); ++i)
            lines << MainLog()->List()[i].Event;
        return lines;
    }

    QTemporaryDir Tmp;
    QString Data;
    TSystemIni* System = nullptr;
    TStandInPlayer Player;
    qsizetype LogFrom = 0;
};

} // namespace

// The first line that is a known word decides, in upper or lower case, and later ones are ignored:
// row one holds both words and only resumes, row two holds them the other way round and only
// starts.
TEST_F(ResumeTest, AutoexecLines)
{
    const struct
    {
        // Raw bytes, because the encoding is part of the test. The UTF-16 row needs its explicit
        // length: "startplaylist" has 13 letters, so 26 bytes, and without the length the text
        // would end at the first zero byte.
        QByteArray File;
        const char* Expect; // "resume", "start" or ""
    } cases[] = {
        {"# comment\r\nResumePlaylist\r\nstartplaylist\r\n", "resume"},
        {"STARTPLAYLIST\nresumeplaylist\n", "start"},
        {"startplaylist \r\n", ""},  // a trailing blank is not the word
        {" resumeplaylist\r\n", ""}, // nor a leading one
        {"\xEF\xBB\xBFresumeplaylist", "resume"},
        {QByteArray("\xFF\xFE", 2) + QByteArray("s\0t\0a\0r\0t\0p\0l\0a\0y\0l\0i\0s\0t\0", 26), "start"},
        {"nothing here\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File.toStdString());
        WriteFile(Data + "autoexec.ini", c.File);
        Player.Calls.clear();
        // Track 5 is made current first, so that index 0 after a "start" row proves that the list
        // was really set back to its beginning.
        Player.Frame.Playlist()->SetCurrentTrack(Player.Frame.Playlist()->GetPlaylistItem(5));
        int resumed = 0;
        // The resume action is handed in as a callback and only counted here; what it does in
        // earnest is the subject of the next test.
        RunAutoexec(Player, [&] { ++resumed; });
        const QString expect = QString::fromLatin1(c.Expect);
        EXPECT_EQ(resumed, expect == "resume" ? 1 : 0);
        EXPECT_EQ(Player.Calls, expect == "start" ? QStringList{"DoPlay"} : QStringList{});
        if (expect == "start") {
            EXPECT_EQ(Player.Frame.Playlist()->CurrentTrackIndex(), 0);
        }
    }
    // Without the file the callback must not run either.
    QFile::remove(Data + "autoexec.ini");
    int resumed = 0;
    RunAutoexec(Player, [&] { ++resumed; });
    EXPECT_EQ(resumed, 0);
}

// The stored name decides and the index is only a hint: an index that points to another file, or
// past the end such as 99, still leads to the track of that name. Names are compared with their
// case, so "/MUSIC/7.mp3" fails even with the right index.
TEST_F(ResumeTest, ResumeFindsItsTrack)
{
    // Calls holds the expected notes joined by a bar, and a null Error means that nothing may be
    // logged. When the track is not found, the first one plays without a seek, since the stored
    // position belongs to another file.
    const struct
    {
        const char* Name;
        int Idx;
        const char* Calls;
        const char* Error;
    } cases[] = {
        {"/music/4.mp3", 4, "Play 4|Seek 61234", nullptr},
        // The file moved from index 4 to 7: found by its name.
        {"/music/7.mp3", 4, "Play 7|Seek 61234", nullptr},
        {"/music/7.mp3", 99, "Play 7|Seek 61234", nullptr},
        {"/music/gone.mp3", 4, "Play 0",
         "Resume playback: unable to resume from the last playback point. Starting the first track."},
        {"/MUSIC/7.mp3", 7, "Play 0",
         "Resume playback: unable to resume from the last playback point. Starting the first track."},
        {"", 4, "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Moves the start of the log window, so that each row is compared with its own lines only.
        LogFrom = MainLog()->List().size();
        Player.Calls.clear();
        WriteResume(QString::fromUtf8(c.Name), 61234, c.Idx);
        ResumePlaylistFromLastPoint(Player);
        // The flag goes up in every row, even in the one with the empty name, where nothing is
        // played.
        EXPECT_TRUE(ResumePointInUse());
        EXPECT_EQ(Player.Calls.join('|'), QString::fromUtf8(c.Calls));
        EXPECT_EQ(Log(), c.Error ? QStringList{QString::fromUtf8(c.Error)} : QStringList{});
    }
    // A missing file resumes nothing; an empty playlist logs its own error and starts nothing.
    QFile::remove(GetResumePlaybackIniFileName());
    Player.Calls.clear();
    ResumePlaylistFromLastPoint(Player);
    EXPECT_TRUE(Player.Calls.isEmpty());
    Player.Frame.Playlist()->ClearPlaylist();
    WriteResume("/music/4.mp3", 100, 4);
    LogFrom = MainLog()->List().size();
    ResumePlaylistFromLastPoint(Player);
    EXPECT_TRUE(Player.Calls.isEmpty());
    EXPECT_EQ(Log(), QStringList{"Resume playback failed: the playlist is empty"});
}

// Follows the writer through its conditions: nothing without the watchdog or a resume, then the
// files, then the saving of the playlist only when needed, and last the stop.
TEST_F(ResumeTest, ResumePointFileAndWhenItIsWritten)
{
    TResumePointWriter writer(&Player);
    const QString file = GetResumePlaybackIniFileName();
    // With the watchdog off and no resume at start-up nothing is written.
    Player.Frame.Playlist()->SetCurrentTrack(Player.Frame.Playlist()->GetPlaylistItem(3));
    // Each request is followed by Flush() before the test looks at the disk; a look without it
    // could come before the file has been written.
    writer.SetPlaylistResumePoint(false);
    writer.Flush();
    EXPECT_FALSE(QFileInfo::exists(file));

    // The watchdog setting alone is enough to switch writing on, as the resume flag is still down
    // here.
    System->IsWatchdog = true;
    Player.Pos = 12345;
    writer.SetPlaylistResumePoint(false);
    writer.Flush();
    const QByteArray bytes = ReadFile(file);
    // FF FE is the UTF-16 little-endian byte order mark. It is checked here and then cut off with
    // mid(2), so that the comparison sees only the text.
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    QStringDecoder utf16(QStringDecoder::Utf16LE);
    const QString text = utf16.decode(bytes.mid(2));
    EXPECT_EQ(text.toStdString(),
              "[LastFile]\r\nLastFileName=/music/3.mp3\r\nLastFilePos=12345\r\nLastFileIdx=3\r\n\r\n");
    // The backup must hold the same bytes as the file itself, not those of an earlier state.
    EXPECT_EQ(ReadFile(file + ".bak"), bytes);
    // The current playlist lies beside the profile, as the profile's tab 1.
    const QString list = Data + "Profile/Studio_1.m3u";
    ASSERT_TRUE(QFileInfo::exists(list));
    EXPECT_TRUE(QFileInfo::exists(list + ".state"));

    // Unchanged, the playlist is not written again; a change is.
    QFile::remove(list);
    writer.SetPlaylistResumePoint(false);
    writer.Flush();
    EXPECT_FALSE(QFileInfo::exists(list));
    // The items are still the same here. The reset makes the writer forget that it has saved them,
    // so the next request writes the list again.
    writer.ResumePlaylistSavedReset();
    writer.SetPlaylistResumePoint(false);
    writer.Flush();
    EXPECT_TRUE(QFileInfo::exists(list));

    // A stop writes an empty name, and a crash after it resumes nothing.
    writer.SetPlaylistResumePoint(true);
    writer.Flush();
    EXPECT_TRUE(QString(utf16.decode(ReadFile(file).mid(2))).contains(QStringLiteral("LastFileName=\r\n")));
    Player.Calls.clear();
    ResumePlaylistFromLastPoint(Player);
    EXPECT_TRUE(Player.Calls.isEmpty());
}

// --- One real resume: a controller on a mixer pulled block by block -----------------------

namespace {

// Frames taken from the mixer in one pull. The mixer has one channel of 4-byte floats, so a block
// is 4096 bytes.
constexpr int kBlock = 1024;

// The fixture implements the target itself, so the test can pass *this and the resume code drives
// the real controller.
class RealResumeTest : public ::testing::Test, public IResumeTarget
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        SetDataFolder(Dir.path() + "/");
        InitSmallIniPaths();
        TDatabaseParams params;
        params.DBPath = Dir.filePath("tracks.db");
        params.UsrDir = Dir.path() + "/";
        InitAdditionalInfoStorage(aiAPE, params);
        SetSystemIni(new TSystemIni);
        TTagLibLoader::SetLibraryPath({});
        StartTagLoader();
        Rules.Add();
        Rules.Add();
        // A decoding mixer gives out sound only when asked for data, which lets the test take
        // exactly the first block after the resume.
        Mixer = SndMixerCreate(kRate, 1, SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_MIXER_NONSTOP);
        ASSERT_NE(Mixer, 0u);
        // The clock callback returns a constant, so the controller's time of day does not depend
        // on when the test runs.
        P = std::make_unique<TPlayback>(Mixer, nullptr, [] { return TDateTime(46000.5); });
        P->SetPlayerSettings(&PS);
        P->SetProfileSettings(&Prof);
        P->SetFileTypes(&Rules);
        P->SetCurrentPlaylist(&List);
    }
    void TearDown() override
    {
        // The controller goes first: it was given the mixer and the address of List, and List is
        // declared after P, so it would otherwise be destroyed before the controller.
        P.reset();
        SndChannelFree(Mixer);
        FreeTagLoader();
        SetSystemIni(nullptr);
        FinalizeTagEdit();
        SetResumePointInUse(false);
    }

    TPlaylist* CurrentPlaylist() override { return &List; }
    void DoPlay() override {}
    void Play() override { P->Play(0, false); }
    void SetPlaybackPos(int64_t AMs) override { P->SetPlaybackPos(AMs); }
    int64_t PlaybackPos() override { return P->PlaybackPos(); }
    // No resume point is written in this test, so the tab and the frame need no real answer.
    int CurrentPlaylistTabIndex() override { return -1; }
    TPlaylistFrameBase* CurrentPlaylistFrame() override { return nullptr; }

    QTemporaryDir Dir;
    TFileTypesArray Rules;
    TPlayerSettings PS;
    TProfileSettings Prof;
    uint32_t Mixer = 0;
    std::unique_ptr<TPlayback> P;
    TPlaylist List;
};

} // namespace

TEST_F(RealResumeTest, PlaysFromTheStoredPositionWithinOneBlock)
{
    // A rising ramp: the level of a block tells where in the file it was taken.
    const QString ramp = Dir.filePath("ramp.wav");
    QString error;
    // The expression t/10 over 10 s rises from 0 to 1, so the level times ten is the time in
    // seconds. Float samples keep the small steps exact enough to compare.
    ASSERT_TRUE(TestUtil::Ffmpeg(
        {"-f", "lavfi", "-i", QString("aevalsrc=exprs='t/10':s=%1:d=10").arg(kRate), "-c:a", "pcm_f32le", ramp},
        &error))
        << error.toStdString();
    // A plain seek: the smooth seek's cross-fade would blend in the start of the file.
    PS.SmoothSeek = false;
    // The test never creates this file. It only takes index 0, so that the resume has to choose
    // index 1.
    List.AddItem(BareItem(Dir.filePath("other.wav"), 0));
    List.AddItem(BareItem(ramp, 10000));
    WriteFile(GetResumePlaybackIniFileName(),
              "[LastFile]\r\nLastFileName=" + ramp.toUtf8() + "\r\nLastFilePos=4000\r\nLastFileIdx=1\r\n");

    ResumePlaylistFromLastPoint(*this);
    ASSERT_EQ(List.CurrentTrackIndex(), 1);
    std::vector<float> buf(kBlock);
    // The call returns the number of bytes, so a short block fails here before its samples are
    // compared.
    ASSERT_EQ(SndChannelGetData(Mixer, buf.data(), uint32_t(kBlock * 4) | SND_DATA_FLOAT), kBlock * 4);
    // At 4 s the ramp stands at 0.4; one block later it is 0.4 + 1024 / 44100 / 10.
    const double blockRise = double(kBlock) / kRate / 10;
    EXPECT_NEAR(buf.front(), 0.4, blockRise);
    EXPECT_NEAR(buf.back(), 0.4 + blockRise, blockRise);
}
