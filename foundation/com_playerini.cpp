/*
 * Fills the playout settings with defaults, loads and saves them as player.ini, and owns the one
 * object the whole process shares. Start-up installs that object, reads the file into it and gives
 * the path helpers lambdas that look the settings up again at each call, so no helper keeps a
 * pointer to them. A failed load is remembered and turns both kinds of save into no-ops, so a file
 * that could not be read is not overwritten with defaults. Each save takes the text under the
 * broadcast lock and writes it after the lock is released.
 */
#include "foundation/com_playerini.h"

#include "foundation/com_settings.h"
#include "foundation/com_stream.h"
#include "foundation/com_systemini.h"
#include "foundation/file_utils.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/random.h"
#include "foundation/sv_filesaver.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_savestatus.h"

#include <chrono>
#include <memory>
#include <utility>

namespace {

std::unique_ptr<TPlayerIni>& GlobalPlayerIni()
{
    static std::unique_ptr<TPlayerIni> ini;
    return ini;
}

} // namespace

// ---------------------------------------------------------------------------
// TPlayerSettings

const TPropDefaults& TPlayerSettings::ClassDefaults()
{
    // Passing the base class's table chains the two sets of defaults. The thresholds are
    // amplitudes worked out as 10^(dB/20): -35 / 20 = -1.75, and 10^-1.75 = 0.01778.
    static const TPropDefaults d({{"NetBuffer", 5000},
                                  {"NetReadTimeout", 10000},
                                  {"StreamRestartAttempts", 2},
                                  {"StreamRestartTimeoutMS", 2500},
                                  {"Preload", true},
                                  {"PreloadTime", 5000},
                                  {"MusicAttForVT", -4},
                                  {"MusicAttForVTFade", 600},
                                  {"VTBedLevel", -10},
                                  {"Threshold", 0.0177827941},       // -35 dB
                                  {"ThresholdEnd", 0.0070794578438}, // -43 dB
                                  {"ReplayGainType", 1},
                                  {"ReplayGainPreampRG", 6},
                                  {"VOExFileTypes", true},
                                  {"CountStartTimeFor", 450},
                                  {"ArtworkSize", 350, pfDeclared},
                                  {"SmoothSeek", true},
                                  {"StrStreamHideURL", QStringLiteral("Network Stream")}},
                                 &TBroadcastSettings::ClassDefaults());
    return d;
}

TPlayerSettings::TPlayerSettings(QObject* parent) : TBroadcastSettings(parent)
{
    ClassDefaults().Apply(this);
}

// ---------------------------------------------------------------------------
// TPlayerIni

const TPropDefaults& TPlayerIni::ClassDefaults()
{
    static const TPropDefaults d(
        {{"PauseFadeOut", 150},
         {"MicPrebuffer", 0.09},
         {"AskOnExit", true},
         {"ResampleQuality", 1},
         {"VoiceTracksFolder", QStringLiteral("\\VoiceTracks\\")},
         {"TimeZoneS", QStringLiteral("0")},
         {"StoreScheduledTracks", true},
         {"EventDirFromFilename", true},
         {"ReportAPITimeout", 30},
         {"SearchDelay", 300},
         {"RelayMaxWaitSong", 180000},
         {"RelayTitleFormat", QStringLiteral("%relaytitle")},
         {"RelayPlaylistFadeout", 1000},
         {"RelayPlaylistFadeIn", 1000},
         {"RelayFadeIn", 400},
         {"RelaySilenceThreshold", -65.0},
         {"RelaySilenceDuration", 5000},
         {"DragNDropSort", true},
         {"TrackListSelectTimeout", 3000},
         {"GetFileDeleteToRecycleBin", true},
         {"OpenPlaylistChangeTabFilename", true},
         {"SwDoNotRepeatTrack", true},
         {"SwDoNotRepeatTrackTime", 360},
         {"BroadcastTitleUpdatePeriod", 30},
         {"BroadcastTitleFormat", QStringLiteral("%artist - %title")},
         {"MakeReport", true},
         {"sReportFolder", QStringLiteral("\\Report\\")},
         {"bEnableExport", true},
         {"iExportFormat", 2},
         {"XMLExportFileName", QStringLiteral("\\nowplaying.txt")},
         {"ArtworkExportFileName", QStringLiteral("\\artwork.png")},
         {"StoreTrackInfoInReport", true},
         {"bShowVideoWindow", true},
         {"iFTPPort", 21},
         {"bFTPPasv", true},
         {"SASampleRate", 22050},
         {"SAEncoderCmdLine", QStringLiteral("lame -r -s %SR -b 64 -a -m m - ::s")},
         {"SASplitOn", true},
         {"SASplitInterval", 60},
         {"HTTPRequestUserAgent", QStringLiteral("Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; Trident/5.0)")},
         {"GenerationTimeout", 1800},
         {"LPFCutOffFreq", 15000},
         {"NowPlayingVis", QVariant::fromValue(TPlayerIni::visSpectrum)},
         {"DTMFPeriod", 5},
         {"DTMFPeriodAfter", 5},
         {"DTMFThreshold", 0.05},
         {"RemotePort", 9000},
         {"EmailPort", 25},
         {"EmailSubject", QStringLiteral("Notification")},
         {"StrTimeAnnouncement", QStringLiteral("(Time Announcement)")},
         {"StrPlaylist", QStringLiteral("(Playlist)")},
         {"StrTrackList", QStringLiteral("(TrackList)")},
         {"StrTeaser", QStringLiteral("(Teaser)")},
         {"VOFadeIn", 400},
         {"VOMix", 500},
         {"VOFadeOut", 300},
         {"VOExcludeShort", 50000},
         {"VOExcludeLong", 1200000},
         {"SweeperDelta", 30000},
         {"WeatherDataSource", 1},
         {"WeatherValidPeriod", 12}},
        &TPlayerSettings::ClassDefaults());
    return d;
}

TPlayerIni::TPlayerIni(QObject* parent)
    : TPlayerSettings(parent), HTTPReq(new THTTPRequests(this)), DSPList(new TDSPItemsC(this)),
      MicDSPList(new TDSPItemsC(this))
{
    // Has to wait for the constructor body: the zero initialisers of this class's members run
    // after the base constructor and would wipe out values set there.
    ClassDefaults().Apply(this);
    // Set in code because the data folder is known only at run time. Nothing is put between the
    // two parts, so the folder must end with its separator.
    SAPath = GetDataFolder() + QStringLiteral("Stream Archive/%y%m%d_%t");
    // Nanoseconds, so that two objects made within one millisecond still differ.
    const auto now = std::chrono::system_clock::now().time_since_epoch().count();
    Randomize(unsigned(now ^ (now >> 32)));
    UID = Random(100000);
    // A new item is a plug-in by default, hence the explicit T. State is left at psOff, so both
    // processors start switched off, in the order equalizer, compressor; MicDSPList starts empty.
    TDSPItemC* eq = DSPList->Add();
    eq->T = dspIntegrated;
    eq->DispName = QStringLiteral("Equalizer");
    eq->IntDSPKind = dspEqualizer;
    TDSPItemC* comp = DSPList->Add();
    comp->T = dspIntegrated;
    comp->DispName = QStringLiteral("Compressor");
    comp->IntDSPKind = dspCompressor;
}

QString TPlayerIni::FileName()
{
    return GetDataFolder() + QStringLiteral("player.ini");
}

void TPlayerIni::Read()
{
    FReadSuccessful = LoadSettingsFile(this, FileName()) != slFailed;
}

void TPlayerIni::Save()
{
    if (!FReadSuccessful)
        return;
    // The disk and a possible error box come after the snapshot, so broadcasting threads never wait on them.
    const QByteArray text = SnapshotText();
    try {
        // The newest write of the file: a queued background one is dropped, one under way waited for.
        PlaylistFileSaver().WriteNow(FileName(), [&] { WriteFileAtomic(FileName(), text, true); });
    } catch (const std::exception& e) {
        ReportSaveError(FileName(),
                        QStringLiteral("Error saving file (player.ini): %1.").arg(QString::fromUtf8(e.what())));
        // Leaving here keeps a failed write from being noted as saved and from reaching the
        // backup.
        return;
    }
    NoteSaved(FileName());
    BackupFile(FileName());
}

QByteArray TPlayerIni::SnapshotText()
{
    // Held for the whole conversion, so the outputs cannot change half-way through. The returned
    // bytes no longer depend on the object, so callers go on without the lock.
    TBroadcastLock lock;
    return ComponentToText(this);
}

void TPlayerIni::SaveInBackground()
{
    if (!FReadSuccessful)
        return;
    // The snapshot is an argument, so it is complete before PostFileWrite starts, and changes made
    // later wait for the next save. The message lambda captures nothing and so can outlive this
    // object.
    PostFileWrite(
        FileName(), SnapshotText(),
        [](const std::exception& e) {
            return QStringLiteral("Error saving file (player.ini): %1.").arg(QString::fromUtf8(e.what()));
        },
        true, true);
}

void TPlayerIni::SetTrackListSelectTimeout(int value)
{
    // Too low does not mean the nearest limit: -1 becomes 750, while 0 is kept. Too high is cut,
    // so 45000 becomes 30000.
    if (value < 0)
        value = 750;
    else if (value > 30000)
        value = 30000;
    FTrackListSelectTimeout = value;
}

TPlayerIni* PlayerIni()
{
    // Takes no lock itself. A thread that may run while the object is being replaced must hold the
    // broadcast lock from this call until its last use of the pointer.
    return GlobalPlayerIni().get();
}

void SetPlayerIni(TPlayerIni* ini)
{
    // Threads that reach the broadcast outputs (the built-in server's client procedure, the
    // encoders' notifications) look the object up under the broadcast lock: it is exchanged
    // under that lock, and the old one freed after it, when no such thread can still find it.
    std::unique_ptr<TPlayerIni> old;
    {
        // The former object leaves through the exchange and dies with old at the end of the
        // function, so ini must not be the object already installed.
        TBroadcastLock lock;
        old = std::exchange(GlobalPlayerIni(), std::unique_ptr<TPlayerIni>(ini));
    }
}

void InitSettingsObjects()
{
    auto* player = new TPlayerIni;
    // Installed before it is read, so code reached during the load already finds it through
    // PlayerIni().
    SetPlayerIni(player);
    player->Read();
    auto* system = new TSystemIni;
    SetSystemIni(system);
    system->Read();

    // The path helpers read these settings from now on.
    TPathSettingsSource source;
    source.VoiceTracksFolder = [] { return PlayerIni() ? PlayerIni()->VoiceTracksFolder : QString(); };
    source.ReportFolder = [] { return PlayerIni() ? PlayerIni()->sReportFolder : QString(); };
    source.XMLExportFileName = [] { return PlayerIni() ? PlayerIni()->XMLExportFileName : QString(); };
    source.ArtworkExportFileName = [] { return PlayerIni() ? PlayerIni()->ArtworkExportFileName : QString(); };
    source.TimeZoneS = [] { return PlayerIni() ? PlayerIni()->TimeZoneS : QStringLiteral("0"); };
    source.LangDir = [] { return SystemIni() ? SystemIni()->LangDir() : QStringLiteral("En"); };
    // Empty parts are dropped: "A;;B;" gives A and B, and an empty setting gives an empty list.
    source.RemoteAllowedFolders = [] {
        return PlayerIni() ? PlayerIni()->RemoteAllowedFolders.split(';', Qt::SkipEmptyParts) : QStringList();
    };
    SetPathSettingsSource(source);
}

void DoneSettingsObjects()
{
    // The lambdas are taken away first, so path helpers stop asking for settings about to be
    // freed. The two objects then go in reverse order of creation.
    SetPathSettingsSource(TPathSettingsSource());
    SetSystemIni(nullptr);
    SetPlayerIni(nullptr);
}
