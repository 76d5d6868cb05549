/*
 * Checks the player settings object from its built-in values, through the component text it is
 * written as, to what a second object reads back from player.ini. A test typically puts a file
 * into the data folder, by hand or with Save, calls Read on a new object and compares the fields.
 * The result of Read also governs Save: after a failed Read the file on disk is left alone. The
 * last tests cover the global settings objects, which exist between InitSettingsObjects and
 * DoneSettingsObjects, and the lock that Save shares with the broadcast code.
 */
#include "foundation/com_playerini.h"

#include "foundation/com_stream.h"
#include "foundation/com_systemini.h"
#include "foundation/sv_paths.h"
#include "settings_test_helpers.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

using PlayerIniTest = SettingsFolderTest;

TEST_F(PlayerIniTest, Defaults)
{
    // Read is not called, so the values below come from construction alone.
    TPlayerIni ini;
    ExpectProperties(&ini,
                     {
                         // broadcast part
                         {"bEnableBroadcast", false},
                         {"sStreamTitle", "Selvantro Stream"},
                         {"sStreamGenre", "Other"},
                         {"ReconnectImmediatelyFirstTime", true},
                         {"InternalServerBufferSizeMs", 2000},
                         {"EncLame", "--cbr --flush -h"},
                         {"EncAacp", "--he"},
                         // player settings
                         {"NetBuffer", 5000},
                         {"NetReadTimeout", 10000},
                         {"StreamRestartAttempts", 2},
                         {"StreamRestartTimeoutMS", 2500},
                         {"DisableTitleSync", false},
                         {"Preload", true},
                         {"PreloadTime", 5000},
                         {"MusicAttForVT", -4},
                         {"MusicAttForVTFade", 600},
                         {"VTMargin", 0},
                         {"VTBedLevel", -10},
                         {"Threshold", 0.0177827941},
                         {"ThresholdEnd", 0.0070794578438},
                         {"ReplayGainType", 1},
                         {"ReplayGainPreampRG", 6},
                         {"ReplayGainPreampNoRG", 0},
                         {"VOExFileTypes", true},
                         {"PrescanMP3", false},
                         {"CountStartTimeFor", 450},
                         {"ArtworkSize", 350},
                         {"SmoothSeek", true},
                         {"StrStreamHideURL", "Network Stream"},
                         // player.ini's own keys
                         {"PauseFadeOut", 150},
                         {"MicPrebuffer", 0.09},
                         {"AskOnExit", true},
                         {"ResampleQuality", 1},
                         {"VoiceTracksFolder", "\\VoiceTracks\\"},
                         {"TimeZoneS", "0"},
                         {"StoreScheduledTracks", true},
                         {"EventDirFromFilename", true},
                         {"ReportAPITimeout", 30},
                         {"SearchDelay", 300},
                         {"RelayMaxWaitSong", 180000},
                         {"RelayTitleFormat", "%relaytitle"},
                         {"RelayPlaylistFadeout", 1000},
                         {"RelayPlaylistFadeIn", 1000},
                         {"RelayFadeIn", 400},
                         {"RelaySilenceThreshold", -65.0},
                         {"RelaySilenceDuration", 5000},
                         {"DragNDropSort", true},
                         {"TrackListSelectTimeout", 3000},
                         {"GetFileDeleteToRecycleBin", true},
                         {"OpenPlaylistChangeTabFilename", true},
                         {"DoNotRepeatArtistTime", 0},
                         {"SwDoNotRepeatTrack", true},
                         {"SwDoNotRepeatTrackTime", 360},
                         {"BroadcastTitleUpdatePeriod", 30},
                         {"BroadcastTitleFormat", "%artist - %title"},
                         {"MakeReport", true},
                         {"sReportFolder", "\\Report\\"},
                         {"bEnableExport", true},
                         {"iExportFormat", 2},
                         {"XMLExportFileName", "\\nowplaying.txt"},
                         {"ArtworkExportFileName", "\\artwork.png"},
                         {"StoreTrackInfoInReport", true},
                         {"bShowVideoWindow", true},
                         {"iFTPPort", 21},
                         {"bFTPPasv", true},
                         {"SASampleRate", 22050},
                         {"SAEncoderCmdLine", "lame -r -s %SR -b 64 -a -m m - ::s"},
                         {"SAPath", Data + "Stream Archive/%y%m%d_%t"},
                         {"SASplitOn", true},
                         {"SASplitInterval", 60},
                         {"HTTPRequestUserAgent", "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; Trident/5.0)"},
                         {"GenerationTimeout", 1800},
                         {"LPFCutOffFreq", 15000},
                         {"HPFCutOffFreq", 0},
                         {"NowPlayingVis", int(visSpectrum)},
                         {"DTMFPeriod", 5},
                         {"DTMFPeriodAfter", 5},
                         {"DTMFThreshold", 0.05},
                         {"DTMFDelay", 0.0},
                         {"RemoteEnable", false},
                         {"RemotePort", 9000},
                         {"RemotePassword", ""},
                         {"EmailPort", 25},
                         {"EmailSubject", "Notification"},
                         {"StrTimeAnnouncement", "(Time Announcement)"},
                         {"StrPlaylist", "(Playlist)"},
                         {"StrTrackList", "(TrackList)"},
                         {"StrNowPlayingEmpty", ""},
                         {"StrTeaser", "(Teaser)"},
                         {"VOFadeIn", 400},
                         {"VOMix", 500},
                         {"VOFadeOut", 300},
                         {"VOExcludeShort", 50000},
                         {"VOExcludeLong", 1200000},
                         {"SweeperDelta", 30000},
                         {"TeaserLog", false},
                         {"WeatherDataSource", 1},
                         {"WeatherValidPeriod", 12},
                     });
    EXPECT_EQ(ini.NowPlayingVis, visSpectrum);
    // The UID is drawn at random during construction, so just its range, 0 to 99999, can be
    // checked.
    EXPECT_GE(ini.UID, 0);
    EXPECT_LT(ini.UID, 100000);
    EXPECT_EQ(ini.HTTPReq->Count(), 0);
    EXPECT_EQ(ini.MicDSPList->Count(), 0);
    ASSERT_EQ(ini.DSPList->Count(), 2);
    // The effect list is not empty at the start: it holds two built-in effects, both switched off.
    // Their order matters, since the round-trip test below takes item 0 without looking at its
    // kind.
    const struct
    {
        const char* Name;
        TIntDSPKind Kind;
    } dsp[] = {{"Equalizer", dspEqualizer}, {"Compressor", dspCompressor}};
    for (int i = 0; i < 2; ++i) {
        const TDSPItemC* item = ini.DSPList->GetItem(i);
        EXPECT_EQ(item->DispName, dsp[i].Name);
        EXPECT_EQ(item->T, dspIntegrated);
        EXPECT_EQ(item->IntDSPKind, dsp[i].Kind);
        EXPECT_EQ(item->State, psOff);
    }
}

// Pins the order of the keys and the rule for leaving values out. A reordered property or a
// changed declared default alters the files on disk, so it has to show up here.
TEST_F(PlayerIniTest, KeyOrderAndTheOneDeclaredDefault)
{
    TPlayerIni ini;
    QByteArray text = ComponentToText(&ini);
    EXPECT_TRUE(text.startsWith("object TPlayerIni\r\n  bEnableBroadcast = False\r\n  BOutputs = <>\r\n"));
    // Broadcast keys, then the player settings, then player.ini's own keys.
    const int custom = text.indexOf("CustomEncoders = <>");
    // indexOf gives -1 for a key that is not found. As custom must be above 0 and netBuffer above
    // custom, those two checks also prove that both keys were written.
    const int netBuffer = text.indexOf("NetBuffer = 5000");
    const int smooth = text.indexOf("SmoothSeek = True");
    const int pause = text.indexOf("PauseFadeOut = 150");
    const int weather = text.indexOf("WeatherValidPeriod = 12");
    EXPECT_LT(0, custom);
    EXPECT_LT(custom, netBuffer);
    // The last of the player settings must come before the first of player.ini's own keys, so the
    // two groups do not mix.
    EXPECT_LT(smooth, pause);
    EXPECT_LT(pause, weather);
    EXPECT_TRUE(text.endsWith("  WeatherValidPeriod = 12\r\nend\r\n"));
    // ArtworkSize stands at 350, its declared default, and is therefore omitted; a reader gets the
    // 350 back from construction. Once it is set to 500 below, the key appears.
    EXPECT_FALSE(text.contains("ArtworkSize"));
    EXPECT_FALSE(text.contains("DTMFDelay"));           // a double of 0 is left out
    EXPECT_TRUE(text.contains("  UseHPF = False\r\n")); // ordinals without a declared default are written
    EXPECT_TRUE(text.contains("  NowPlayingVis = visSpectrum\r\n"));
    ini.ArtworkSize = 500;
    EXPECT_TRUE(ComponentToText(&ini).contains("  ArtworkSize = 500\r\n"));
    THTTPRequest* req = ini.HTTPReq->Add(); // Enabled: declared default true
    // The search runs over the whole text. It works because other keys such as bEnableBroadcast
    // and RemoteEnable do not contain the word "Enabled", so only the request item could supply
    // it.
    EXPECT_FALSE(ComponentToText(&ini).contains("Enabled"));
    req->Enabled = false;
    // Six spaces, not two: the key belongs to an item inside a collection, two levels deeper than
    // the component's own keys.
    EXPECT_TRUE(ComponentToText(&ini).contains("      Enabled = False\r\n"));
}

// Changes fields of many kinds, saves, loads them into a second object and compares. Collections,
// nested string lists, enumerations, doubles and non-ASCII text all pass through the file.
TEST_F(PlayerIniTest, RoundTripWithOutputsIsPrivate)
{
    TPlayerIni ini;
    ini.Read();
    // No player.ini has been written at this point, and a missing file still counts as a
    // successful read. The check is an ASSERT because Save does nothing useful after a failed
    // Read, which would make the rest of the test meaningless.
    ASSERT_TRUE(ini.ReadSuccessful());
    ini.bEnableBroadcast = true;
    TBroadcastOutput* o = ini.BOutputs->Add();
    o->bEnabled = true;
    o->sServer = "radio.example:8000/live";
    o->sPassword = "hackme";
    o->iFormat = 7;
    // The character E9 lies outside ASCII and shows that the text format keeps such characters.
    o->sDisplayName = QString("Caf") + QChar(0xE9);
    TCustomEncoder* enc = ini.CustomEncoders->Add();
    enc->Name = "Opus HQ";
    enc->CommandLine = "opusenc --bitrate {Bitrate} - -";
    THTTPRequest* req = ini.HTTPReq->Add();
    req->URL = "https://example.com/np?t=%title";
    req->Enabled = false;
    ini.DSPList->GetItem(0)->State = psActive;
    ini.DSPList->GetItem(0)->Params = QStringList{"1", "-2", "3"};
    ini.MicDSPList->Add()->PluginPath = "/usr/lib/lv2/x.lv2";
    ini.NowPlayingVis = visWave;
    ini.sFTPPassword = "ftp";
    ini.RemotePassword = "remote";
    ini.Threshold = 0.5;
    ini.UID = 4242;
    ini.Save();

    ASSERT_TRUE(QFileInfo::exists(Data + "player.ini.bak"));
    // The mask keeps the read bits of the group and of others; the result is 0 only if neither bit
    // is set. The backup is checked as well, since it is a second full copy of the settings.
    for (const char* name : {"player.ini", "player.ini.bak"}) // both hold the passwords
        EXPECT_EQ(QFileInfo(Data + name).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0) << name;

    TPlayerIni back;
    back.Read();
    EXPECT_TRUE(back.ReadSuccessful());
    // Comparing the full text covers all the written keys at once, including those that have no
    // check of their own below.
    EXPECT_EQ(ComponentToText(&back), ComponentToText(&ini));
    ASSERT_EQ(back.BOutputs->Count(), 1);
    // The test never sets EncoderID, yet the loaded output must carry the same one, so it has to
    // be stored with the output and not made anew on loading.
    EXPECT_EQ(back.BOutputs->GetItem(0)->EncoderID, o->EncoderID);
    EXPECT_EQ(back.BOutputs->GetItem(0)->sDisplayName, o->sDisplayName);
    EXPECT_EQ(back.UID, 4242);
    EXPECT_EQ(back.NowPlayingVis, visWave);
    EXPECT_EQ(back.DSPList->GetItem(0)->Params.size(), 3);
    EXPECT_FALSE(back.HTTPReq->GetItem(0)->Enabled);
}

TEST_F(PlayerIniTest, UidIsNewOnEveryStartUntilSaved)
{
    // The file is valid but has no UID key, so reading it leaves the random UID from construction
    // in place.
    WriteFile(Data + "player.ini", "object TPlayerIni\r\n  PauseFadeOut = 200\r\nend\r\n");
    std::set<int> uids;
    // Five objects are made because two random draws may coincide. With 100000 evenly spread
    // values, five equal ones have a chance of about 1 in 10^20.
    for (int i = 0; i < 5; ++i) {
        TPlayerIni ini;
        ini.Read();
        EXPECT_EQ(ini.PauseFadeOut, 200);
        uids.insert(ini.UID);
    }
    EXPECT_GT(uids.size(), 1u);

    // Save writes the random UID into the file, and from then on Read replaces the freshly drawn
    // one with it.
    TPlayerIni saved;
    saved.Read();
    saved.Save();
    TPlayerIni again;
    again.Read();
    EXPECT_EQ(again.UID, saved.UID);
}

// The stored number is limited when it is read back: 40000 comes down to 30000, and the limit
// itself passes unchanged. Zero is a value of its own and stays 0, whereas the negative -5 becomes
// 750 and not 0.
TEST_F(PlayerIniTest, TrackListSelectTimeoutIsClamped)
{
    const struct
    {
        const char* Stored;
        int Read;
    } cases[] = {{"-5", 750}, {"40000", 30000}, {"0", 0}, {"30000", 30000}, {"1234", 1234}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Stored);
        WriteFile(Data + "player.ini",
                  QByteArray("object TPlayerIni\r\n  TrackListSelectTimeout = ") + c.Stored + "\r\nend\r\n");
        TPlayerIni ini;
        ini.Read();
        EXPECT_EQ(ini.TrackListSelectTimeout(), c.Read);
    }
}

TEST_F(PlayerIniTest, DamagedFileKeepsDefaultsAndIsNeverSaved)
{
    // The second line is well formed and the third has a string that is never closed. The error
    // thus comes after a usable value, which shows whether reading is all or nothing.
    const QByteArray damaged = "object TPlayerIni\r\n  PauseFadeOut = 999\r\n  'broken\r\n";
    WriteFile(Data + "player.ini", damaged);
    TPlayerIni ini;
    ini.Read();
    EXPECT_FALSE(ini.ReadSuccessful());
    // 150 is the built-in value; the 999 that was parsed before the error must not get through.
    EXPECT_EQ(ini.PauseFadeOut, 150);
    // Save has to do nothing here. Writing would replace the damaged file with defaults and lose
    // whatever could still be recovered from it by hand.
    ini.Save();
    EXPECT_EQ(ReadFile(Data + "player.ini"), damaged);
}

TEST_F(PlayerIniTest, EmptyFileWithBackupLoadsTheBackup)
{
    // An empty main file is not taken as "no settings": the backup next to it is loaded instead,
    // and the read counts as successful.
    WriteFile(Data + "player.ini", "");
    WriteFile(Data + "player.ini.bak", "object TPlayerIni\r\n  SearchDelay = 77\r\nend\r\n");
    TPlayerIni ini;
    ini.Read();
    EXPECT_TRUE(ini.ReadSuccessful());
    EXPECT_EQ(ini.SearchDelay, 77);

    WriteFile(Data + "player.ini", "");
    // The backup must go first, or Read would load it again and succeed as above.
    QFile::remove(Data + "player.ini.bak");
    TPlayerIni empty;
    empty.Read(); // an empty file without a backup is a damaged file
    EXPECT_FALSE(empty.ReadSuccessful());
}

TEST_F(PlayerIniTest, GlobalObjectsFeedThePathHelpers)
{
    WriteFile(Data + "player.ini", "object TPlayerIni\r\n  sReportFolder = '\\Reports2\\'\r\n"
                                   "  TimeZoneS = '+5:30'\r\nend\r\n");
    // Creates both global objects and reads their files, so player.ini has to be written before
    // this call.
    InitSettingsObjects();
    ASSERT_NE(PlayerIni(), nullptr);
    ASSERT_NE(SystemIni(), nullptr);
    EXPECT_TRUE(PlayerIni()->ReadSuccessful());
    EXPECT_EQ(GetReportFolder(), Data + "Reports2");
    // The offset is kept apart from the setting and changes when this is called. It is a fraction
    // of a day: +5:30 is 5.5 hours, and 5.5 / 24 is about 0.229.
    UpdateTimeZoneOffset();
    EXPECT_NEAR(GetTimeZoneOffset(), 5.5 / 24, 1e-12);
    DoneSettingsObjects();
    EXPECT_EQ(PlayerIni(), nullptr);
    EXPECT_EQ(SystemIni(), nullptr);
    // With the player settings gone the update must cope with a null PlayerIni() and fall back to
    // an offset of 0.
    UpdateTimeZoneOffset();
    EXPECT_EQ(GetTimeZoneOffset(), 0.0);
}

// Another thread holds the broadcast lock while this one saves; Save may return only after that
// lock is free.
TEST_F(PlayerIniTest, SaveWaitsForTheBroadcastLock)
{
    TPlayerIni ini;
    ini.Read();
    // Both flags are atomic because two threads use them. "locked" says that the holder has the
    // lock, "released" that it is about to give it up.
    std::atomic<bool> locked{false}, released{false};
    std::thread holder([&] {
        TBroadcastLock lock;
        locked = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        // Set while the lock is still held, as the lock object is destroyed at the end of the
        // lambda. If Save really waited, it must therefore see true afterwards.
        released = true;
    });
    // Without this wait Save could take the lock before the other thread does, and the test would
    // fail by chance.
    while (!locked)
        std::this_thread::yield();
    ini.Save();
    // An EXPECT and not an ASSERT: returning before join would destroy a joinable thread, which
    // ends the process.
    EXPECT_TRUE(released.load());
    holder.join();
    EXPECT_TRUE(QFileInfo::exists(Data + "player.ini"));
}
