#pragma once

// system.ini: the machine-bound settings (sound devices and mixer, plug-ins and the
// equaliser bands, microphone, language, track database, tags, watchdog, users).

#include "foundation/basetype.h"
#include "foundation/com_collections.h"

class TEQBandsBand : public TCollectionItem
{
    Q_OBJECT
    Q_PROPERTY(int CenterFreq MEMBER CenterFreq)
public:
    Q_INVOKABLE explicit TEQBandsBand(TCollection* collection = nullptr) : TCollectionItem(collection) {}
    int CenterFreq = 0; // Hz
};
using TEQBands = TCollectionOf<TEQBandsBand>;

// The plug-in and equaliser part, shared with the audio engine's own settings.
class TSystemIniBase : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(bool AllowWinampPlugins MEMBER AllowWinampPlugins)
    Q_PROPERTY(bool AllowVstPlugins MEMBER AllowVstPlugins)
    Q_PROPERTY(QStringList VSTFolder MEMBER VSTFolder)
    Q_PROPERTY(int BandsNum MEMBER BandsNum)
    Q_PROPERTY(TEQBands* EQBands READ GetEQBands)
    Q_PROPERTY(float Bandwidth MEMBER Bandwidth)
    Q_PROPERTY(int EQRange MEMBER EQRange)
    SV_PROPERTY_DEFAULTS
public:
    explicit TSystemIniBase(QObject* parent = nullptr);

    TEQBands* GetEQBands() const { return EQBands; }

    bool AllowWinampPlugins = false;
    bool AllowVstPlugins = false;
    QStringList VSTFolder; // folders searched for plug-ins
    int BandsNum = 0;
    TEQBands* const EQBands;
    float Bandwidth = 0; // octaves
    int EQRange = 0;     // dB, plus and minus
};

// The plug-in folder of a fresh system.ini.
QString DefaultPluginFolder();

class TSystemIni : public TSystemIniBase
{
    Q_OBJECT
public:
    // Streamed names of TAddInfoStorageType (basetype.h), value for value.
    enum TAddInfoStorage { aiNotSet, aiAPE, aiSQLite, aiMySQL };
    Q_ENUM(TAddInfoStorage)

private:
    Q_PROPERTY(int Priority READ Priority WRITE SetPriority)
    Q_PROPERTY(bool Lg MEMBER Lg)
    Q_PROPERTY(QString LangDir READ LangDir WRITE SetLangDir)
    Q_PROPERTY(TOutputDevicesList* OutputDevice READ GetOutputDevice)
    Q_PROPERTY(int MixerFreq MEMBER MixerFreq)
    Q_PROPERTY(bool ProduceSilence MEMBER ProduceSilence)
    Q_PROPERTY(bool DisableMFCodecs MEMBER DisableMFCodecs)
    Q_PROPERTY(int InputWasapiBufSize MEMBER InputWasapiBufSize)
    Q_PROPERTY(int InputAsioBufSize MEMBER InputAsioBufSize)
    Q_PROPERTY(TInputDevicesList* Inputs READ GetInputs)
    Q_PROPERTY(bool SeparateMicAndMusicDSP MEMBER SeparateMicAndMusicDSP)
    Q_PROPERTY(int MicMusicVol MEMBER MicMusicVol)
    Q_PROPERTY(int MicMusicFade MEMBER MicMusicFade)
    Q_PROPERTY(int MicMusicFadeOut MEMBER MicMusicFadeOut)
    Q_PROPERTY(int MicPreamp MEMBER MicPreamp)
    Q_PROPERTY(bool MicLocalMute MEMBER MicLocalMute)
    Q_PROPERTY(bool MicSidechain MEMBER MicSidechain)
    Q_PROPERTY(double MicSidechainThreshold MEMBER MicSidechainThreshold)
    Q_PROPERTY(int MicSidechainAttack MEMBER MicSidechainAttack)
    Q_PROPERTY(int MicSidechainRelease MEMBER MicSidechainRelease)
    Q_PROPERTY(int MicSidechainFadeIn MEMBER MicSidechainFadeIn)
    Q_PROPERTY(int MicSidechainFadeOut MEMBER MicSidechainFadeOut)
    Q_PROPERTY(bool RequireLogin MEMBER RequireLogin)
    Q_PROPERTY(bool DisableVisThread MEMBER DisableVisThread)
    Q_PROPERTY(bool FirstRun MEMBER FirstRun)
    Q_PROPERTY(QString InetStreamProxy MEMBER InetStreamProxy)
    Q_PROPERTY(QString BroadcastProxy MEMBER BroadcastProxy)
    Q_PROPERTY(QString Settings MEMBER Settings)
    Q_PROPERTY(bool ScreenReaderMode MEMBER ScreenReaderMode)
    Q_PROPERTY(bool ScreenReaderVSTTextUI MEMBER ScreenReaderVSTTextUI)
    Q_PROPERTY(bool DisableScreensaver MEMBER DisableScreensaver)
    Q_PROPERTY(QString StreamUserAgent MEMBER StreamUserAgent)
    Q_PROPERTY(TAddInfoStorage AdditionalInfoStorage READ GetAdditionalInfoStorage WRITE SetAdditionalInfoStorage)
    Q_PROPERTY(QString MySqlHost MEMBER MySqlHost)
    Q_PROPERTY(QString MySqlUser MEMBER MySqlUser)
    Q_PROPERTY(QString MySqlPass MEMBER MySqlPass)
    Q_PROPERTY(QString MySqlDatabase MEMBER MySqlDatabase)
    Q_PROPERTY(bool IsWatchdog MEMBER IsWatchdog)
    Q_PROPERTY(bool EnableVideo MEMBER EnableVideo)
    Q_PROPERTY(bool DisableTags MEMBER DisableTags)
    Q_PROPERTY(bool TagReadHelper MEMBER TagReadHelper)
    Q_PROPERTY(uint AnsiCodePage MEMBER AnsiCodePage)
    Q_PROPERTY(bool UseAPEv2TagForFlac MEMBER UseAPEv2TagForFlac)
    Q_PROPERTY(bool ReadCoverArtFromFolder MEMBER ReadCoverArtFromFolder)
    SV_PROPERTY_DEFAULTS
public:
    explicit TSystemIni(QObject* parent = nullptr);

    // "<data folder>system.ini".
    static QString FileName();
    // Loads the file (see the settings store's load pattern); then pads the output
    // roles to 7 and sets the screen-reader marker when that mode is on.
    void Read();
    // Only after a load without error: writes the file (mode 0600: it holds the
    // database password and the user list) and backs it up.
    void Save();
    // Save on the file saver's thread (PostSettingsFile): the text is taken now; a
    // failure is noted, never boxed. Main thread.
    void SaveInBackground();
    bool ReadSuccessful() const { return FReadSuccessful; }

    int Priority() const { return FPriority < 3 ? FPriority : 2; } // 0 idle, 1 normal, 2 high
    void SetPriority(int value) { FPriority = value; }
    // "/" (not chosen yet) is looked up once in the program folder's setup.ini.
    QString LangDir() const;
    void SetLangDir(const QString& value) { FLangDir = value; }

    TOutputDevicesList* GetOutputDevice() const { return OutputDevice; }
    TInputDevicesList* GetInputs() const { return Inputs; }
    TAddInfoStorage GetAdditionalInfoStorage() const { return TAddInfoStorage(AdditionalInfoStorage); }
    void SetAdditionalInfoStorage(TAddInfoStorage value) { AdditionalInfoStorage = ::TAddInfoStorageType(value); }

    bool Lg = false;
    TOutputDevicesList* const OutputDevice;
    int MixerFreq = 0;
    bool ProduceSilence = false;
    bool DisableMFCodecs = false;
    int InputWasapiBufSize = 0;
    int InputAsioBufSize = 0;
    TInputDevicesList* const Inputs;
    bool SeparateMicAndMusicDSP = false;
    int MicMusicVol = 0;
    int MicMusicFade = 0;
    int MicMusicFadeOut = 0;
    int MicPreamp = 0;
    bool MicLocalMute = false;
    bool MicSidechain = false;
    double MicSidechainThreshold = 0;
    int MicSidechainAttack = 0;
    int MicSidechainRelease = 0;
    int MicSidechainFadeIn = 0;
    int MicSidechainFadeOut = 0;
    bool RequireLogin = false;
    bool DisableVisThread = false;
    bool FirstRun = false;
    QString InetStreamProxy;
    QString BroadcastProxy;
    QString Settings; // the user list, scrambled
    bool ScreenReaderMode = false;
    bool ScreenReaderVSTTextUI = false;
    bool DisableScreensaver = false;
    QString StreamUserAgent;
    ::TAddInfoStorageType AdditionalInfoStorage = ::aiSQLite;
    QString MySqlHost;
    QString MySqlUser;
    QString MySqlPass;
    QString MySqlDatabase;
    bool IsWatchdog = false;
    bool EnableVideo = false;
    bool DisableTags = false;
    bool TagReadHelper = false;
    uint32_t AnsiCodePage = 0; // 0 = the system's
    bool UseAPEv2TagForFlac = false;
    bool ReadCoverArtFromFolder = false;

private:
    int FPriority = 0;
    mutable QString FLangDir;
    bool FReadSuccessful = false;
};

// Whether the program runs on a system of the generation that the WASAPI defaults
// were made for (Windows Vista and later); every Linux system counts as one.
bool IsVistaOrLater();

// The application's screen-reader marker (the application object's tag), read by windows.
int ApplicationTag();
void SetApplicationTag(int tag);

// The process-wide system settings; null before the settings module's start-up.
TSystemIni* SystemIni();
void SetSystemIni(TSystemIni* ini); // takes ownership; the old object is freed

// Runs this process at the nice value of a priority item (0 idle: 19, 1 normal: 0, 2 high: -10),
// its session's scheduling group too where it leads one (SetProcessNice). True when set, or when
// the item is none of these (nothing is done); false, with errno set, when it could not be set.
bool RunAtPriority(int APriority);
