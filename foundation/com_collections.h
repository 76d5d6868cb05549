#pragma once

// The small records that the settings files hold in lists: file-type rules, HTTP
// requests, output and input devices by role, integer and text lists, list-view
// columns and work-zone tabs; the font sub-object of the settings classes; the
// automatic-gain record of the profile.

#include "foundation/basetype.h"
#include "foundation/com_classes.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

class QFont;
class QTreeView;

// ---------------------------------------------------------------------------
// Fonts

// The font of a settings class: the keys the window library's font object streams.
// Height is in pixels at the owner's SavedDPI (negative: character height).
class TFont : public TPersistent
{
    Q_OBJECT
public:
    enum TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
    Q_DECLARE_FLAGS(TFontStyles, TFontStyle)
    Q_FLAG(TFontStyles)

private:
    Q_PROPERTY(int Charset MEMBER Charset)
    Q_PROPERTY(TColor Color MEMBER Color)
    Q_PROPERTY(int Height MEMBER Height)
    Q_PROPERTY(QString Name MEMBER Name)
    Q_PROPERTY(TFont::TFontStyles Style MEMBER Style)
    SV_PROPERTY_DEFAULTS
public:
    Q_INVOKABLE explicit TFont(QObject* parent = nullptr);

    int Charset = 0;
    TColor Color = 0;
    int Height = 0;
    QString Name;
    TFontStyles Style;

    bool operator==(const TFont& other) const
    {
        return Charset == other.Charset && Color == other.Color && Height == other.Height && Name == other.Name &&
               Style == other.Style;
    }
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TFont::TFontStyles)

inline constexpr TFont::TFontStyle fsBold = TFont::fsBold;
inline constexpr TFont::TFontStyle fsItalic = TFont::fsItalic;
inline constexpr TFont::TFontStyle fsUnderline = TFont::fsUnderline;
inline constexpr TFont::TFontStyle fsStrikeOut = TFont::fsStrikeOut;

// The font as the widgets take it: face, pixel size (the height's magnitude) and
// styles; the colour goes to the palette, not the font.
QFont TFontToQFont(const TFont& font);

// Pixel density that font heights and pixel measures of the settings are scaled
// to. Qt scales logical pixels for high-density screens itself, so this stays 96
// unless the program (or a test) sets another value.
int GetSettingsPPI();
void SetSettingsPPI(int ppi);

// MulDiv: value * numerator / denominator, rounded half away from zero; -1 for a
// zero denominator, as the platform call answers.
int MulDiv(int value, int numerator, int denominator);

// Rescales the fonts' heights from fromPPI to toPPI (nothing when they are equal).
void ScaleFontHeights(std::initializer_list<TFont*> fonts, int fromPPI, int toPPI);

// ---------------------------------------------------------------------------
// File-type rules

class TPlFileType : public TCollectionItem
{
    Q_OBJECT
    Q_PROPERTY(QString Name MEMBER Name)
    Q_PROPERTY(QString Id MEMBER Id)
    Q_PROPERTY(TColor Color MEMBER Color)
    Q_PROPERTY(TColor BackColor MEMBER BackColor)
    Q_PROPERTY(int Amp MEMBER Amp)
    Q_PROPERTY(float Mix MEMBER Mix)
    Q_PROPERTY(float FadeOut MEMBER FadeOut)
    Q_PROPERTY(float FadeIn MEMBER FadeIn)
    Q_PROPERTY(bool IsMix MEMBER IsMix)
    Q_PROPERTY(bool IsFadeOut MEMBER IsFadeOut)
    Q_PROPERTY(bool IsFadeIn MEMBER IsFadeIn)
    Q_PROPERTY(bool DoNotSendTitle MEMBER DoNotSendTitle)
    Q_PROPERTY(bool IncludeInReport MEMBER IncludeInReport)
    Q_PROPERTY(bool MixPointDetect MEMBER MixPointDetect)
    Q_PROPERTY(double MixPointThreshold MEMBER MixPointThreshold)
    Q_PROPERTY(bool StartFadeoutOnMix MEMBER StartFadeoutOnMix)
    Q_PROPERTY(bool DoNotMix MEMBER DoNotMix)
    Q_PROPERTY(float OverrideMix MEMBER OverrideMix)
    Q_PROPERTY(bool CustomTitleFormat MEMBER CustomTitleFormat)
    Q_PROPERTY(QString CustomTitleFormatStr MEMBER CustomTitleFormatStr)
    Q_PROPERTY(bool VoiceTrack MEMBER VoiceTrack)
    Q_PROPERTY(bool UseBed MEMBER UseBed)
    Q_PROPERTY(QString BedFilename MEMBER BedFilename)
    Q_PROPERTY(int BedLevel MEMBER BedLevel)
    Q_PROPERTY(bool SkipAfterScheduled MEMBER SkipAfterScheduled)
    Q_PROPERTY(bool SkipAfterFileTypes MEMBER SkipAfterFileTypes)
    Q_PROPERTY(QStringList SkipFTList MEMBER SkipFTList)
    Q_PROPERTY(bool SkipBeforeFileTypes MEMBER SkipBeforeFileTypes)
    Q_PROPERTY(QStringList SkipBeforeFTList MEMBER SkipBeforeFTList)
    Q_PROPERTY(int IdentSearch MEMBER IdentSearch)
    Q_PROPERTY(QString FileTypeFolders MEMBER FileTypeFolders)
    SV_PROPERTY_DEFAULTS
public:
    Q_INVOKABLE explicit TPlFileType(TCollection* collection = nullptr);

    // Copies the mixing, reporting and skipping rules; keeps this rule's name, id,
    // colours, mix-point threshold and "skip before" rules.
    void Assign(const TPersistent* source) override;

    QString Name;
    QString Id;
    TColor Color = clNone;
    TColor BackColor = clNone;
    int Amp = 0;
    float Mix = 0;
    float FadeOut = 0;
    float FadeIn = 0;
    bool IsMix = false;
    bool IsFadeOut = false;
    bool IsFadeIn = false;
    bool DoNotSendTitle = false;
    bool IncludeInReport = true;
    bool MixPointDetect = false;
    double MixPointThreshold = 0;
    bool StartFadeoutOnMix = false;
    bool DoNotMix = false;
    float OverrideMix = 0;
    bool CustomTitleFormat = false;
    QString CustomTitleFormatStr;
    bool VoiceTrack = false;
    bool UseBed = false;
    QString BedFilename;
    int BedLevel = 0;
    bool SkipAfterScheduled = false;
    bool SkipAfterFileTypes = false;
    QStringList SkipFTList; // file-type names, compared ignoring case
    bool SkipBeforeFileTypes = false;
    QStringList SkipBeforeFTList; // file-type names, compared ignoring case
    int IdentSearch = 0;
    QString FileTypeFolders;
};
using TFileTypesArray = TCollectionOf<TPlFileType>;

// The file types of a new profile; from fromRow on (0..9) only: rows 4 to 9 are the
// built-in types that a profile can add again.
void AddDefaultFileTypeRows(TFileTypesArray* list, int fromRow = 0);

// ---------------------------------------------------------------------------
// HTTP requests

class THTTPRequest : public TCollectionItem
{
    Q_OBJECT
    Q_PROPERTY(bool Enabled MEMBER Enabled)
    Q_PROPERTY(QString URL MEMBER URL)
    Q_PROPERTY(int HttpEncoding MEMBER HttpEncoding)
    Q_PROPERTY(QString RequestType MEMBER RequestType)
    Q_PROPERTY(bool NotifyPlayback MEMBER NotifyPlayback)
    Q_PROPERTY(bool NotifyServer MEMBER NotifyServer)
    Q_PROPERTY(bool NotifySilence MEMBER NotifySilence)
    Q_PROPERTY(bool NotifyErrors MEMBER NotifyErrors)
    SV_PROPERTY_DEFAULTS
public:
    Q_INVOKABLE explicit THTTPRequest(TCollection* collection = nullptr);

    bool Enabled = true;
    QString URL;
    int HttpEncoding = 0;
    QString RequestType;
    bool NotifyPlayback = true;
    bool NotifyServer = false;
    bool NotifySilence = false;
    bool NotifyErrors = false;
};
using THTTPRequests = TCollectionOf<THTTPRequest>;

// ---------------------------------------------------------------------------
// Sound devices by role

// One device of the sound library's lists, as DeviceIdx looks at it.
struct TDeviceListEntry
{
    int Number = -1; // the sound library's device number
    QString Id;
    QString Name;
    bool Enabled = true;
    bool IsInput = false;
    bool IsLoopback = false;
};
// Lists the devices of one method (0 DirectSound, 1 WASAPI, 2 ASIO), outputs or
// recording devices. The default asks the sound library; the audio engine or a
// test may install another.
using TDeviceLister = QList<TDeviceListEntry> (*)(int method, bool recording);
void SetDeviceLister(TDeviceLister lister); // nullptr: the default
// The devices of one method through the installed lister.
QList<TDeviceListEntry> ListSoundDevices(int method, bool recording);
// The lookup of DeviceIdx: the first device with the id (ignoring case) whose name
// matches too (ignoring case), else the last one with the id; -1 when none.
int FindDeviceNumber(const QList<TDeviceListEntry>& devices, const QString& deviceId, const QString& deviceName);

class TOutputDevice : public TCollectionItem
{
    Q_OBJECT
public:
    enum TOutputDevType { odMixer, odRegular, odNotUsed };
    Q_ENUM(TOutputDevType)

private:
    Q_PROPERTY(int Method MEMBER Method)
    Q_PROPERTY(int SampleFreq MEMBER SampleFreq)
    Q_PROPERTY(uint Speakers MEMBER Speakers)
    Q_PROPERTY(int BufSize MEMBER BufSize)
    Q_PROPERTY(int Chan1 MEMBER Chan1)
    Q_PROPERTY(int Chan2 MEMBER Chan2)
    Q_PROPERTY(QString DeviceName2 MEMBER DeviceName2)
    Q_PROPERTY(QString DeviceID MEMBER DeviceID)
    Q_PROPERTY(QString Chan1Name MEMBER Chan1Name)
    Q_PROPERTY(QString Chan2Name MEMBER Chan2Name)
    Q_PROPERTY(TOutputDevType DevType MEMBER DevType)
    Q_PROPERTY(bool EventDriven MEMBER EventDriven)
    Q_PROPERTY(bool Exclusive MEMBER Exclusive)
    SV_PROPERTY_DEFAULTS
public:
    Q_INVOKABLE explicit TOutputDevice(TCollection* collection = nullptr);

    // The sound library's device number of this role; -1 when the device is missing.
    int DeviceIdx() const;

    int Method = 0; // 0 DirectSound, 1 WASAPI, 2 ASIO, -1 none
    int SampleFreq = 0;
    uint32_t Speakers = 0;
    int BufSize = 0;
    int Chan1 = 0;
    int Chan2 = 0;
    QString DeviceName2;
    QString DeviceID; // or ":default", ":decode", ":auto"
    QString Chan1Name;
    QString Chan2Name;
    TOutputDevType DevType = odMixer;
    bool EventDriven = false;
    bool Exclusive = false;

    // Run time, not stored.
    QString DeviceName;
    int PrvMethod = -1;
    int PrvDeviceIdx = -1;
    int PrvChan1 = -1;
    int PrvChan2 = -1;
};
using TOutputDevType = TOutputDevice::TOutputDevType;
inline constexpr TOutputDevType odMixer = TOutputDevice::odMixer;
inline constexpr TOutputDevType odRegular = TOutputDevice::odRegular;
inline constexpr TOutputDevType odNotUsed = TOutputDevice::odNotUsed;
using TOutputDevicesList = TCollectionOf<TOutputDevice>;

class TInputDevice : public TCollectionItem
{
    Q_OBJECT
    Q_PROPERTY(int Method MEMBER Method)
    Q_PROPERTY(int Chan1 MEMBER Chan1)
    Q_PROPERTY(int Chan2 MEMBER Chan2)
    Q_PROPERTY(QString DeviceID MEMBER DeviceID)
    Q_PROPERTY(QString DeviceName2 MEMBER DeviceName2)
    Q_PROPERTY(QString Chan1Name MEMBER Chan1Name)
    Q_PROPERTY(QString Chan2Name MEMBER Chan2Name)
    Q_PROPERTY(int MixerSrc MEMBER MixerSrc)
    Q_PROPERTY(bool Stereo MEMBER Stereo)
    Q_PROPERTY(bool EventDriven MEMBER EventDriven)
    Q_PROPERTY(bool KeepAlive MEMBER KeepAlive)
    SV_PROPERTY_DEFAULTS
public:
    Q_INVOKABLE explicit TInputDevice(TCollection* collection = nullptr);

    // The sound library's recording device number; -1, -2 or -3 when missing (by method).
    int DeviceIdx() const;

    int Method = 0; // 0 DirectSound, 1 WASAPI, 2 ASIO, 3 DirectSound; -1 none; -2 not chosen yet
    int Chan1 = 0;
    int Chan2 = 0;
    QString DeviceID;
    QString DeviceName2;
    QString Chan1Name;
    QString Chan2Name;
    int MixerSrc = 0;
    bool Stereo = false;
    bool EventDriven = false;
    bool KeepAlive = false;
};
using TInputDevicesList = TCollectionOf<TInputDevice>;

// ---------------------------------------------------------------------------
// Plain lists

class TIntegerItem : public TCollectionItem
{
    Q_OBJECT
    Q_PROPERTY(int Value MEMBER Value)
public:
    Q_INVOKABLE explicit TIntegerItem(TCollection* collection = nullptr) : TCollectionItem(collection) {}
    int Value = 0;
};
using TIntegerArr = TCollectionOf<TIntegerItem>;

class TStringItem : public TCollectionItem
{
    Q_OBJECT
    Q_PROPERTY(QString Value MEMBER Value)
public:
    Q_INVOKABLE explicit TStringItem(TCollection* collection = nullptr) : TCollectionItem(collection) {}
    QString Value;
};
using TStringArr = TCollectionOf<TStringItem>;

// ---------------------------------------------------------------------------
// List-view columns

class TMyColumn : public TCollectionItem
{
    Q_OBJECT
    Q_PROPERTY(int Width MEMBER Width)
    Q_PROPERTY(int Pos MEMBER Pos)
    Q_PROPERTY(bool Visible MEMBER Visible)
    SV_PROPERTY_DEFAULTS
public:
    Q_INVOKABLE explicit TMyColumn(TCollection* collection = nullptr);
    int Width = 0;
    int Pos = 0;
    bool Visible = false;
};

class TMyColumns : public TCollectionOf<TMyColumn>
{
public:
    using TCollectionOf<TMyColumn>::TCollectionOf;
    TIntArr GetWidthArray() const;
    TIntArr GetOrderArray() const;
};

// Column layouts of tree views: save every column's width, visual position and
// visibility; restore them only when the list fits the view (as many items as
// columns, positions a permutation of 0..count-1), then make the first visible
// column the one that carries the tree.
void SaveTreeColumns(QTreeView* view, TMyColumns* columns);
void RestoreTreeColumns(QTreeView* view, TMyColumns* columns);
void UpdateMainColumn(QTreeView* view);

// ---------------------------------------------------------------------------
// Work-zone tabs

class TPlaylistTab : public TCollectionItem
{
    Q_OBJECT
    Q_PROPERTY(QString Caption MEMBER Caption)
    Q_PROPERTY(int TabType MEMBER TabType)
    Q_PROPERTY(QString FileName MEMBER FileName)
    Q_PROPERTY(int SearchIdx MEMBER SearchIdx)
    Q_PROPERTY(int SearchSortDir MEMBER SearchSortDir)
    Q_PROPERTY(int LibraryId MEMBER LibraryId)
    Q_PROPERTY(TMyColumns* Cols READ GetCols)
    Q_PROPERTY(bool NonPlayable MEMBER NonPlayable)
    Q_PROPERTY(QString PlaylistContents MEMBER PlaylistContents)
    Q_PROPERTY(QString NotepadContents MEMBER NotepadContents)
    Q_PROPERTY(int AuxOutput MEMBER AuxOutput)
    Q_PROPERTY(bool AuxRepeat MEMBER AuxRepeat)
    Q_PROPERTY(bool AuxBreak MEMBER AuxBreak)
    Q_PROPERTY(int AuxVolume MEMBER AuxVolume)
    Q_PROPERTY(QString Folder MEMBER Folder)
    Q_PROPERTY(bool QueueMode MEMBER QueueMode)
    Q_PROPERTY(int StatPeriodIndex MEMBER StatPeriodIndex)
    Q_PROPERTY(int ScheduleSortColumn MEMBER ScheduleSortColumn)
    Q_PROPERTY(int ScheduleSortDirection MEMBER ScheduleSortDirection)
    Q_PROPERTY(bool ScheduleShowGroups MEMBER ScheduleShowGroups)
    Q_PROPERTY(bool ScheduleShowFilters MEMBER ScheduleShowFilters)
    Q_PROPERTY(QStringList ScheduleMinGroups MEMBER ScheduleMinGroups)
    SV_PROPERTY_DEFAULTS
public:
    Q_INVOKABLE explicit TPlaylistTab(TCollection* collection = nullptr);

    // Copies only the caption, the kind and the file name.
    void Assign(const TPersistent* source) override;

    TMyColumns* GetCols() const { return Cols; }

    QString Caption;
    int TabType = 0; // 0 playlist, 1 web, 2 cart wall, 3 search, 4 scheduler, 5 files, 6 aux player, 7 notes, 8 stats
    QString FileName;
    int SearchIdx = 0;
    int SearchSortDir = 0;
    int LibraryId = 0;
    TMyColumns* const Cols;
    bool NonPlayable = false;
    QString PlaylistContents;
    QString NotepadContents;
    int AuxOutput = 0; // 0 none, 1 main sound card, 2 AUX1, 3 AUX2
    bool AuxRepeat = false;
    bool AuxBreak = false;
    int AuxVolume = 0;
    QString Folder;
    bool QueueMode = false;
    int StatPeriodIndex = 0;
    int ScheduleSortColumn = 0;
    int ScheduleSortDirection = 0;
    bool ScheduleShowGroups = false;
    bool ScheduleShowFilters = false;
    QStringList ScheduleMinGroups; // compared ignoring case
};
using TPlaylistTabs = TCollectionOf<TPlaylistTab>;

// ---------------------------------------------------------------------------
// The automatic-gain record of the main player (68 bytes, stored in the profile)

struct TAutoAmpPreset
{
    float target_lev = 0;
    float quiet_lev = 0;
    float rate = 0;
    float delay = 0;
};
// Whether a preset read from outside (a preset file, the profile) is usable: every
// value finite and not negative, the delay (seconds) at most KMaxAutoAmpDelay.
constexpr float KMaxAutoAmpDelay = 60.0f;
bool AutoAmpPresetValid(const TAutoAmpPreset& APreset);

struct TFXParams
{
    static constexpr int Size = 68;

    bool AutoAmpOn = false;
    TAutoAmpPreset AutoAmpPreset;
    QByteArray AutoAmpPrs; // the preset's name, at most 50 one-byte characters

    // The preset values of a fresh record; AutoAmpOn and AutoAmpPrs stay.
    void Reset();

    // The packed layout: byte 0 AutoAmpOn, 1-16 the four singles, 17 the name's
    // length, 18-67 the name.
    QByteArray ToBytes() const;
    bool FromBytes(const QByteArray& bytes); // false (record unchanged) unless exactly 68 bytes with a valid preset

    // The profile's AdditionalFX text: each byte as one character of the ANSI code page.
    QString ToText() const;
    // Reads that text back; anything but 68 bytes Resets the record and gives false.
    bool FromText(const QString& text);
};
