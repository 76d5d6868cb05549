/*
 * Describes the playout settings as Qt properties laid over public fields, so that they can be
 * stored and loaded by name through the meta-object system. Values arrive in three layers: the
 * field initialisers, the defaults tables applied by the constructors from base to derived, and
 * then what Read finds in the file. Most fields are plain data that can be read directly; a
 * timeout and a display mode go through accessors, and the sub-objects are reached by pointers
 * fixed at construction. Free functions at the end install, look up and free the one shared
 * instance.
 */
#pragma once

// player.ini: the user's playout settings. TBroadcastSettings (outputs) comes
// first, then the playout basics of TPlayerSettings, then TPlayerIni's own keys.

#include "foundation/basetype.h"
#include "foundation/com_broadcast.h"
#include "foundation/com_collections.h"
#include "foundation/com_dspitems.h"

// A new setting needs a property and a field, and an entry in ClassDefaults() too if it must not
// start as zero, off or empty. The table names keys by string, so a misspelt name there is not
// caught by the compiler.
class TPlayerSettings : public TBroadcastSettings
{
    Q_OBJECT
    Q_PROPERTY(int NetBuffer MEMBER NetBuffer)
    Q_PROPERTY(int NetReadTimeout MEMBER NetReadTimeout)
    Q_PROPERTY(int StreamRestartAttempts MEMBER StreamRestartAttempts)
    Q_PROPERTY(int StreamRestartTimeoutMS MEMBER StreamRestartTimeoutMS)
    Q_PROPERTY(bool DisableTitleSync MEMBER DisableTitleSync)
    Q_PROPERTY(bool Preload MEMBER Preload)
    Q_PROPERTY(int PreloadTime MEMBER PreloadTime)
    Q_PROPERTY(bool PreloadNetworkOnly MEMBER PreloadNetworkOnly)
    Q_PROPERTY(int MusicAttForVT MEMBER MusicAttForVT)
    Q_PROPERTY(int MusicAttForVTFade MEMBER MusicAttForVTFade)
    Q_PROPERTY(int VTMargin MEMBER VTMargin)
    Q_PROPERTY(QString VTBed MEMBER VTBed)
    Q_PROPERTY(int VTBedLevel MEMBER VTBedLevel)
    Q_PROPERTY(double Threshold MEMBER Threshold)
    Q_PROPERTY(double ThresholdEnd MEMBER ThresholdEnd)
    Q_PROPERTY(int ReplayGainType MEMBER ReplayGainType)
    Q_PROPERTY(int ReplayGainPreampRG MEMBER ReplayGainPreampRG)
    Q_PROPERTY(int ReplayGainPreampNoRG MEMBER ReplayGainPreampNoRG)
    Q_PROPERTY(bool VOExFileTypes MEMBER VOExFileTypes)
    Q_PROPERTY(bool PrescanMP3 MEMBER PrescanMP3)
    Q_PROPERTY(int CountStartTimeFor MEMBER CountStartTimeFor)
    Q_PROPERTY(bool ArtworkExport MEMBER ArtworkExport)
    Q_PROPERTY(int ArtworkSize MEMBER ArtworkSize)
    Q_PROPERTY(bool SmoothSeek MEMBER SmoothSeek)
    Q_PROPERTY(QString StrStreamHideURL MEMBER StrStreamHideURL)
    SV_PROPERTY_DEFAULTS
public:
    explicit TPlayerSettings(QObject* parent = nullptr);

    // The zero here and in the fields below is seen only while the object is being built:
    // NetBuffer, for one, goes from 0 to 5000 when the constructor body applies the table. Fields
    // without an entry, such as VTMargin, have no default but their initialiser.
    int NetBuffer = 0;
    int NetReadTimeout = 0;
    int StreamRestartAttempts = 0;
    int StreamRestartTimeoutMS = 0;
    bool DisableTitleSync = false;
    bool Preload = false;
    int PreloadTime = 0;
    bool PreloadNetworkOnly = false;
    int MusicAttForVT = 0;
    int MusicAttForVTFade = 0;
    int VTMargin = 0;
    QString VTBed;
    int VTBedLevel = 0;
    // To set a level given in dB, convert it first: -40 dB is 10^(-40 / 20) = 0.01.
    double Threshold = 0;    // linear amplitude
    double ThresholdEnd = 0; // linear amplitude
    // Starts as 1, so track gain is selected unless the file says otherwise.
    int ReplayGainType = 0;  // 0 off, 1 track, 2 album
    int ReplayGainPreampRG = 0;
    // Starts at 0, as the defaults table has no entry for it, while ReplayGainPreampRG starts at
    // 6.
    int ReplayGainPreampNoRG = 0;
    bool VOExFileTypes = false;
    bool PrescanMP3 = false;
    int CountStartTimeFor = 0;
    bool ArtworkExport = false;
    int ArtworkSize = 0;
    bool SmoothSeek = false;
    QString StrStreamHideURL;
};

// Property names are what the stored file is keyed by, so renaming one cuts it off from values
// already saved.
class TPlayerIni : public TPlayerSettings
{
    Q_OBJECT
public:
    // Streamed names of TNPVisMode (basetype.h), value for value.
    enum TNPVisModeNames { visNone, visWave, visSpectrum };
    // Q_ENUM accepts only an enum declared inside the class, so the global type is mirrored here.
    // The enumerators have to be kept in step with it, because the accessors convert by number.
    Q_ENUM(TNPVisModeNames)

private:
    // A MEMBER property writes its field directly, with no range check, so code that uses these
    // values has to cope with whatever the file holds. Only TrackListSelectTimeout and
    // NowPlayingVis pass through a setter. HTTPReq, DSPList and MicDSPList have no setter because
    // they are sub-objects whose pointers never change.
    Q_PROPERTY(int PauseFadeOut MEMBER PauseFadeOut)
    Q_PROPERTY(double MicPrebuffer MEMBER MicPrebuffer)
    Q_PROPERTY(bool AskOnExit MEMBER AskOnExit)
    Q_PROPERTY(int ResampleQuality MEMBER ResampleQuality)
    Q_PROPERTY(QString VoiceTracksFolder MEMBER VoiceTracksFolder)
    Q_PROPERTY(QString TimeZoneS MEMBER TimeZoneS)
    Q_PROPERTY(bool StoreScheduledTracks MEMBER StoreScheduledTracks)
    Q_PROPERTY(bool StartMinimized MEMBER StartMinimized)
    Q_PROPERTY(int StartupDelay MEMBER StartupDelay)
    Q_PROPERTY(bool EventDirFromFilename MEMBER EventDirFromFilename)
    Q_PROPERTY(bool DoNotActionWhenStoppedLegacy MEMBER DoNotActionWhenStoppedLegacy)
    Q_PROPERTY(QString UserTrayText MEMBER UserTrayText)
    Q_PROPERTY(bool DeleteEventShowName MEMBER DeleteEventShowName)
    Q_PROPERTY(int ReportAPITimeout MEMBER ReportAPITimeout)
    Q_PROPERTY(int SearchDelay MEMBER SearchDelay)
    Q_PROPERTY(bool RelayWaitSongToFinish MEMBER RelayWaitSongToFinish)
    Q_PROPERTY(int RelayMaxWaitSong MEMBER RelayMaxWaitSong)
    Q_PROPERTY(QString RelayTitleFormat MEMBER RelayTitleFormat)
    Q_PROPERTY(int RelayPlaylistFadeout MEMBER RelayPlaylistFadeout)
    Q_PROPERTY(int RelayPlaylistFadeIn MEMBER RelayPlaylistFadeIn)
    Q_PROPERTY(bool RelayNextSongOnEnd MEMBER RelayNextSongOnEnd)
    Q_PROPERTY(int RelayFadeIn MEMBER RelayFadeIn)
    Q_PROPERTY(double RelaySilenceThreshold MEMBER RelaySilenceThreshold)
    Q_PROPERTY(int RelaySilenceDuration MEMBER RelaySilenceDuration)
    Q_PROPERTY(bool DragNDropSort MEMBER DragNDropSort)
    Q_PROPERTY(int TrackListSelectTimeout READ TrackListSelectTimeout WRITE SetTrackListSelectTimeout)
    Q_PROPERTY(bool GetFileDeleteToRecycleBin MEMBER GetFileDeleteToRecycleBin)
    Q_PROPERTY(bool MutePlaybackOnPrelisten MEMBER MutePlaybackOnPrelisten)
    Q_PROPERTY(bool OpenPlaylistChangeTabFilename MEMBER OpenPlaylistChangeTabFilename)
    Q_PROPERTY(bool DoNotSendEmptyTitleWhenStopped MEMBER DoNotSendEmptyTitleWhenStopped)
    Q_PROPERTY(bool SmoothLevelGraph MEMBER SmoothLevelGraph)
    Q_PROPERTY(bool ConfirmPlaylistDeleteAll MEMBER ConfirmPlaylistDeleteAll)
    Q_PROPERTY(bool DoNotRepeatArtist MEMBER DoNotRepeatArtist)
    Q_PROPERTY(int DoNotRepeatArtistTime MEMBER DoNotRepeatArtistTime)
    Q_PROPERTY(bool DoNotRepeatTrack MEMBER DoNotRepeatTrack)
    Q_PROPERTY(int DoNotRepeatTrackTime MEMBER DoNotRepeatTrackTime)
    Q_PROPERTY(bool DoNotRepeatAlbum MEMBER DoNotRepeatAlbum)
    Q_PROPERTY(int DoNotRepeatAlbumTime MEMBER DoNotRepeatAlbumTime)
    Q_PROPERTY(bool SwDoNotRepeatArtist MEMBER SwDoNotRepeatArtist)
    Q_PROPERTY(int SwDoNotRepeatArtistTime MEMBER SwDoNotRepeatArtistTime)
    Q_PROPERTY(bool SwDoNotRepeatTrack MEMBER SwDoNotRepeatTrack)
    Q_PROPERTY(int SwDoNotRepeatTrackTime MEMBER SwDoNotRepeatTrackTime)
    Q_PROPERTY(int BroadcastSource MEMBER BroadcastSource)
    Q_PROPERTY(bool ShowOnAir MEMBER ShowOnAir)
    Q_PROPERTY(bool StartPlaybackOnConnect MEMBER StartPlaybackOnConnect)
    Q_PROPERTY(int BroadcastTitleUpdateType MEMBER BroadcastTitleUpdateType)
    Q_PROPERTY(int BroadcastTitleUpdatePeriod MEMBER BroadcastTitleUpdatePeriod)
    Q_PROPERTY(QString BroadcastTitleFormat MEMBER BroadcastTitleFormat)
    Q_PROPERTY(bool MakeReport MEMBER MakeReport)
    Q_PROPERTY(QString sReportFolder MEMBER sReportFolder)
    Q_PROPERTY(bool bEnableExport MEMBER bEnableExport)
    Q_PROPERTY(int iExportFormat MEMBER iExportFormat)
    Q_PROPERTY(QString XMLExportFileName MEMBER XMLExportFileName)
    Q_PROPERTY(QString ArtworkExportFileName MEMBER ArtworkExportFileName)
    Q_PROPERTY(bool IncludeNextTrack MEMBER IncludeNextTrack)
    Q_PROPERTY(bool ShowTrackNumberInReport MEMBER ShowTrackNumberInReport)
    Q_PROPERTY(bool StoreTrackInfoInReport MEMBER StoreTrackInfoInReport)
    Q_PROPERTY(bool bShowVideoWindow MEMBER bShowVideoWindow)
    Q_PROPERTY(bool bVideoGoFullscreen MEMBER bVideoGoFullscreen)
    Q_PROPERTY(int iVideoMonitorNum MEMBER iVideoMonitorNum)
    Q_PROPERTY(bool bVideoWindowAlwaysTop MEMBER bVideoWindowAlwaysTop)
    Q_PROPERTY(bool HideVideoWindowOnAudioTrack MEMBER HideVideoWindowOnAudioTrack)
    Q_PROPERTY(int UID MEMBER UID)
    Q_PROPERTY(bool bFTPOn MEMBER bFTPOn)
    Q_PROPERTY(QString sFTPServer MEMBER sFTPServer)
    Q_PROPERTY(QString sFTPUser MEMBER sFTPUser)
    Q_PROPERTY(QString sFTPPassword MEMBER sFTPPassword)
    Q_PROPERTY(int iFTPPort MEMBER iFTPPort)
    Q_PROPERTY(bool bFTPPasv MEMBER bFTPPasv)
    Q_PROPERTY(QString sFTPDir MEMBER sFTPDir)
    Q_PROPERTY(bool StreamArchiveOn MEMBER StreamArchiveOn)
    Q_PROPERTY(bool StreamArchiveMicOnly MEMBER StreamArchiveMicOnly)
    Q_PROPERTY(int SASampleRate MEMBER SASampleRate)
    Q_PROPERTY(QString SAEncoderCmdLine MEMBER SAEncoderCmdLine)
    Q_PROPERTY(QString SAPath MEMBER SAPath)
    Q_PROPERTY(bool SASplitOn MEMBER SASplitOn)
    Q_PROPERTY(int SASplitInterval MEMBER SASplitInterval)
    Q_PROPERTY(int SASource MEMBER SASource)
    Q_PROPERTY(THTTPRequests* HTTPReq READ GetHTTPReq)
    Q_PROPERTY(QString HTTPRequestUserAgent MEMBER HTTPRequestUserAgent)
    Q_PROPERTY(bool HTTPReqForRelay MEMBER HTTPReqForRelay)
    Q_PROPERTY(bool bHTTPOn MEMBER bHTTPOn)
    Q_PROPERTY(QString sHTTPURL MEMBER sHTTPURL)
    Q_PROPERTY(int HttpEncoding MEMBER HttpEncoding)
    Q_PROPERTY(int GenerationTimeout MEMBER GenerationTimeout)
    Q_PROPERTY(int ProfileAutosave MEMBER ProfileAutosave)
    Q_PROPERTY(bool UseLPF MEMBER UseLPF)
    Q_PROPERTY(int LPFCutOffFreq MEMBER LPFCutOffFreq)
    Q_PROPERTY(bool UseHPF MEMBER UseHPF)
    Q_PROPERTY(int HPFCutOffFreq MEMBER HPFCutOffFreq)
    Q_PROPERTY(TNPVisModeNames NowPlayingVis READ GetNowPlayingVis WRITE SetNowPlayingVis)
    Q_PROPERTY(int DTMFSource MEMBER DTMFSource)
    Q_PROPERTY(QString DTMFUrl MEMBER DTMFUrl)
    Q_PROPERTY(int DTMFPeriod MEMBER DTMFPeriod)
    Q_PROPERTY(int DTMFPeriodAfter MEMBER DTMFPeriodAfter)
    Q_PROPERTY(double DTMFThreshold MEMBER DTMFThreshold)
    Q_PROPERTY(double DTMFDelay MEMBER DTMFDelay)
    Q_PROPERTY(int DTMFChannelMode MEMBER DTMFChannelMode)
    Q_PROPERTY(TDSPItemsC* DSPList READ GetDSPList)
    Q_PROPERTY(TDSPItemsC* MicDSPList READ GetMicDSPList)
    Q_PROPERTY(bool RemoteEnable MEMBER RemoteEnable)
    Q_PROPERTY(int RemotePort MEMBER RemotePort)
    Q_PROPERTY(QString RemotePassword MEMBER RemotePassword)
    Q_PROPERTY(QString EmailHost MEMBER EmailHost)
    Q_PROPERTY(QString EmailUser MEMBER EmailUser)
    Q_PROPERTY(QString EmailPassword MEMBER EmailPassword)
    Q_PROPERTY(int EmailPort MEMBER EmailPort)
    Q_PROPERTY(bool EmailUseTLS MEMBER EmailUseTLS)
    Q_PROPERTY(QString EmailSubject MEMBER EmailSubject)
    Q_PROPERTY(QString EmailFrom MEMBER EmailFrom)
    Q_PROPERTY(QString StrTimeAnnouncement MEMBER StrTimeAnnouncement)
    Q_PROPERTY(QString StrPlaylist MEMBER StrPlaylist)
    Q_PROPERTY(QString StrTrackList MEMBER StrTrackList)
    Q_PROPERTY(QString StrNowPlayingEmpty MEMBER StrNowPlayingEmpty)
    Q_PROPERTY(QString StrTeaser MEMBER StrTeaser)
    Q_PROPERTY(int VOFadeIn MEMBER VOFadeIn)
    Q_PROPERTY(int VOMix MEMBER VOMix)
    Q_PROPERTY(int VOFadeOut MEMBER VOFadeOut)
    Q_PROPERTY(int VOExcludeShort MEMBER VOExcludeShort)
    Q_PROPERTY(int VOExcludeLong MEMBER VOExcludeLong)
    Q_PROPERTY(int SweeperDelta MEMBER SweeperDelta)
    Q_PROPERTY(bool TeaserLog MEMBER TeaserLog)
    Q_PROPERTY(int WeatherDataSource MEMBER WeatherDataSource)
    Q_PROPERTY(QString OpenWeatherMapApiKey MEMBER OpenWeatherMapApiKey)
    Q_PROPERTY(QString AccuWeatherApiKey MEMBER AccuWeatherApiKey)
    Q_PROPERTY(int WeatherValidPeriod MEMBER WeatherValidPeriod)
    Q_PROPERTY(QString RemoteAllowedFolders MEMBER RemoteAllowedFolders)
    SV_PROPERTY_DEFAULTS
public:
    // Seeds the program's random generator from the clock and draws a new UID.
    explicit TPlayerIni(QObject* parent = nullptr);

    // "<data folder>player.ini".
    static QString FileName();
    // Loads into the existing object, so pointers to it and to its collections stay good. The
    // outcome of the latest call decides whether saving is allowed.
    void Read();
    // Only after a load without error; under the broadcast lock. Written with mode
    // 0600: the file holds server, FTP, e-mail and remote-control passwords.
    void Save();
    // Save on the file saver's thread: the text is taken now, under the broadcast lock;
    // a failure is noted, never boxed.
    void SaveInBackground();
    // Lets a caller tell that settings changed in memory will not reach the disk, since Save
    // itself returns without a word in that case.
    bool ReadSuccessful() const { return FReadSuccessful; }

    int TrackListSelectTimeout() const { return FTrackListSelectTimeout; }
    void SetTrackListSelectTimeout(int value); // negative: 750; above 30000: 30000

    // Here and in the next two getters the pointer is the same for the life of the object. The
    // const does not extend to what it points to, so a caller can change the contents through it.
    THTTPRequests* GetHTTPReq() const { return HTTPReq; }
    TDSPItemsC* GetDSPList() const { return DSPList; }
    TDSPItemsC* GetMicDSPList() const { return MicDSPList; }
    // A plain cast by number: visSpectrum is 2 here and must be 2 in TNPVisMode as well. No value
    // is checked, in either direction.
    TNPVisModeNames GetNowPlayingVis() const { return TNPVisModeNames(NowPlayingVis); }
    void SetNowPlayingVis(TNPVisModeNames value) { NowPlayingVis = ::TNPVisMode(value); }

    int PauseFadeOut = 0;
    double MicPrebuffer = 0;
    bool AskOnExit = false;
    int ResampleQuality = 0;
    // The default begins and ends with a backslash and names no drive, so it has to be resolved
    // before it is used as a path.
    QString VoiceTracksFolder; // through ResolveDataPath
    QString TimeZoneS;
    bool StoreScheduledTracks = false;
    bool StartMinimized = false;
    int StartupDelay = 0;
    bool EventDirFromFilename = false;
    bool DoNotActionWhenStoppedLegacy = false;
    QString UserTrayText;
    bool DeleteEventShowName = false;
    int ReportAPITimeout = 0;
    int SearchDelay = 0;
    bool RelayWaitSongToFinish = false;
    int RelayMaxWaitSong = 0;
    QString RelayTitleFormat;
    int RelayPlaylistFadeout = 0;
    int RelayPlaylistFadeIn = 0;
    bool RelayNextSongOnEnd = false;
    int RelayFadeIn = 0;
    // On another scale than Threshold: the default is -65.0, and a linear amplitude is never
    // negative.
    double RelaySilenceThreshold = 0;
    int RelaySilenceDuration = 0;
    bool DragNDropSort = false;
    bool GetFileDeleteToRecycleBin = false;
    bool MutePlaybackOnPrelisten = false;
    bool OpenPlaylistChangeTabFilename = false;
    bool DoNotSendEmptyTitleWhenStopped = false;
    bool SmoothLevelGraph = false;
    bool ConfirmPlaylistDeleteAll = false;
    // Each of these switches has its own time field, and a time can be set while its switch is
    // off. In this group and the Sw group below only SwDoNotRepeatTrack starts on, with a time of
    // 360.
    bool DoNotRepeatArtist = false;
    int DoNotRepeatArtistTime = 0;
    bool DoNotRepeatTrack = false;
    int DoNotRepeatTrackTime = 0;
    bool DoNotRepeatAlbum = false;
    int DoNotRepeatAlbumTime = 0;
    bool SwDoNotRepeatArtist = false;
    int SwDoNotRepeatArtistTime = 0;
    bool SwDoNotRepeatTrack = false;
    int SwDoNotRepeatTrackTime = 0;
    int BroadcastSource = 0;
    bool ShowOnAir = false;
    bool StartPlaybackOnConnect = false;
    int BroadcastTitleUpdateType = 0;
    int BroadcastTitleUpdatePeriod = 0;
    QString BroadcastTitleFormat;
    bool MakeReport = false;
    QString sReportFolder; // through ResolveDataPath
    bool bEnableExport = false;
    // Starts as 2, which fits the .txt name in XMLExportFileName. Nothing here changes the name's
    // ending when the format is changed, so both have to be set for a matching pair.
    int iExportFormat = 0;         // 0 XML, 1 TXT, 2 TXT UTF-8
    QString XMLExportFileName;     // through ResolveDataPath
    QString ArtworkExportFileName; // through ResolveDataPath
    bool IncludeNextTrack = false;
    bool ShowTrackNumberInReport = false;
    bool StoreTrackInfoInReport = false;
    bool bShowVideoWindow = false;
    bool bVideoGoFullscreen = false;
    int iVideoMonitorNum = 0;
    bool bVideoWindowAlwaysTop = false;
    bool HideVideoWindowOnAudioTrack = false;
    // Drawn at random, so two installations can still get the same number. Being a stored key, it
    // keeps its value once saved and read back.
    int UID = 0;
    bool bFTPOn = false;
    QString sFTPServer;
    QString sFTPUser;
    QString sFTPPassword;
    int iFTPPort = 0;
    bool bFTPPasv = false;
    QString sFTPDir;
    bool StreamArchiveOn = false;
    bool StreamArchiveMicOnly = false;
    int SASampleRate = 0;
    // The default runs LAME with -r, which means raw PCM without a header, so the rate cannot be
    // learned from the data and has to be passed with -s, filled in through %SR.
    QString SAEncoderCmdLine;
    // A pattern and not a finished path: %y, %m, %d and %t stay in the stored value.
    QString SAPath;
    bool SASplitOn = false;
    int SASplitInterval = 0;
    int SASource = 0;
    THTTPRequests* const HTTPReq;
    QString HTTPRequestUserAgent;
    bool HTTPReqForRelay = false;
    bool bHTTPOn = false;
    QString sHTTPURL;
    int HttpEncoding = 0;
    int GenerationTimeout = 0;
    int ProfileAutosave = 0;
    bool UseLPF = false;
    int LPFCutOffFreq = 0;
    bool UseHPF = false;
    // Starts at 0, where LPFCutOffFreq starts at 15000, so turning UseHPF on calls for a value
    // here too.
    int HPFCutOffFreq = 0;
    ::TNPVisMode NowPlayingVis = ::visSpectrum;
    int DTMFSource = 0;
    QString DTMFUrl;
    int DTMFPeriod = 0;
    int DTMFPeriodAfter = 0;
    double DTMFThreshold = 0;
    double DTMFDelay = 0;
    int DTMFChannelMode = 0;
    TDSPItemsC* const DSPList;
    TDSPItemsC* const MicDSPList;
    bool RemoteEnable = false;
    int RemotePort = 0;
    QString RemotePassword;
    QString EmailHost;
    QString EmailUser;
    QString EmailPassword;
    // 25 by default, the standard SMTP port. Turning EmailUseTLS on leaves this number as it is,
    // so a server with another port for TLS needs both set.
    int EmailPort = 0;
    bool EmailUseTLS = false;
    QString EmailSubject;
    QString EmailFrom;
    // Kept as settings, these texts can be reworded without a rebuild. Of the five only
    // StrNowPlayingEmpty has no default text.
    QString StrTimeAnnouncement;
    QString StrPlaylist;
    QString StrTrackList;
    QString StrNowPlayingEmpty;
    QString StrTeaser;
    int VOFadeIn = 0;
    int VOMix = 0;
    int VOFadeOut = 0;
    int VOExcludeShort = 0;
    int VOExcludeLong = 0;
    int SweeperDelta = 0;
    bool TeaserLog = false;
    int WeatherDataSource = 0;
    QString OpenWeatherMapApiKey;
    QString AccuWeatherApiKey;
    int WeatherValidPeriod = 0;
    // Folders beyond the station's own that remote requests may name, separated by ";".
    QString RemoteAllowedFolders;

private:
    // The file's text, taken under the broadcast lock (the outputs change on broadcasting threads).
    QByteArray SnapshotText();
    // Written through SetTrackListSelectTimeout, so it stays within 0 to 30000; the defaults table
    // gives 3000.
    int FTrackListSelectTimeout = 0;
    // False to begin with, so an object that has never been read cannot replace the file with its
    // defaults.
    bool FReadSuccessful = false;
};

// The process-wide player settings; null before the settings module's start-up.
TPlayerIni* PlayerIni();
// Null is a valid argument and leaves the process without settings, so the result of PlayerIni()
// has to be tested wherever it can be called after that.
void SetPlayerIni(TPlayerIni* ini); // takes ownership; the old object is freed. Any thread; exchanged under the broadcast lock

// Steps 5 and 6 of the settings module's start-up: create and read the global
// TPlayerIni, then the global TSystemIni. DoneSettingsObjects frees them unsaved.
void InitSettingsObjects();
// Threads that use the settings should have finished first: afterwards PlayerIni() returns null
// and pointers fetched earlier are invalid. Changes worth keeping have to be saved before the
// call.
void DoneSettingsObjects();
