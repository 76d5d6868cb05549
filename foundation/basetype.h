#pragma once

// Plain records, enumerations, event types and small abstract classes that every
// subsystem passes around. Records are value types: a copy never shares mutable
// state with its source. Nothing here is thread-safe by itself; a record handed to
// another thread is handed over as a copy.

#include "foundation/tdatetime.h"
#include "platform/wnd/wnd_types.h"

#include <QList>
#include <QString>
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

class QObject;
class TQVInput;

// Colours are 0x00BBGGRR; 0xFF0000nn names system colour nn; clNone is "no colour".
// Files of the Windows program store them as signed 32-bit numbers
// (clWindowText = -16777208): cast through int32_t when reading or writing those.
using TColor = uint32_t;
inline constexpr TColor clWindowText = 0xFF000008;
inline constexpr TColor clWindow = 0xFF000005;
inline constexpr TColor clNone = 0x1FFFFFFF;

// The track record. "Point" fields are positions in the track in ms from the start
// of the file; -1 means "not set" where the extra track information supplies the
// value, while a fresh or reset record holds 0 everywhere.
struct TPlaylistEntry
{
    QString Title;
    QString Artist;
    QString Album;
    QString Year;
    QString Comment;
    QString Genre;
    QString Filename;     // full path, or the text of a special playlist entry
    int64_t Duration = 0; // ms
    int64_t FileSize = 0; // bytes
    int32_t Bitrate = 0;
    QString BPM;
    int32_t Rating = 0;
    int32_t Gender = 0;
    QString DateAdded;
    QString DateLastPlayed;    // "yyyy-mm-dd hh:nn:ss"
    QString LastPlayedHistory; // one play time a line
    int32_t PlayCount = 0;
    int32_t Intro = 0;
    int32_t Outro = 0;
    int32_t CueIn = 0;
    int32_t CueOut = 0;
    int32_t FadeIn = 0;
    int32_t FadeOut = 0;
    int32_t MixPoint = 0;
    int32_t HookIn = 0;
    int32_t HookOut = 0;
    int32_t VoiceIns = 0;
    QString VoiceInsParams;
    double Level = 0; // dB
    bool DisableSong = false;
    QString Language;
    QString StartDate;
    QString EndDate;
    QString Identifier;
    QString ReplayGain_T;
    QString ReplayGain_A;
    std::array<QString, 5> SVField; // custom fields 1..5
    QString TagsList;
    bool SkipReport = false;
    int32_t Priority = 0;
    int64_t TrackId = 0; // -1 = no row in the track database

    // Back to the empty record: no field becomes -1.
    void Reset();
    // Every point "not set" (-1): what a track without stored information holds, so that
    // its end is its length and no cue, fade, mix or hook point is taken from a 0.
    void UnsetPoints();

    bool operator==(const TPlaylistEntry&) const = default;
};

using PPlaylistEntry = TPlaylistEntry*;
using TPlaylistEntryArr = QList<TPlaylistEntry>;
using TIntArr = QList<int32_t>;

// One track of a library query.
struct TLibraryTrack
{
    int64_t TrackId = 0;
    QString FN;
};

// One track library.
struct TLibraryListItem
{
    int32_t Id = 0;
    QString Name;
};

// Result of a text command.
struct TScheduleCmdRes
{
    int32_t Code = 0; // command id from the classifier, 0 = no command
    QString StrRes;
    QString ErrMsg; // empty on success
};

// The command interpreter as the scheduler and the playback controllers hold it: a command
// parsed where it entered (foundation/sv_commands.h). Idx is the scheduler event or
// playlist item the command runs for (-1 none).
struct TCommand;
using TExecCmdHandler = std::function<TScheduleCmdRes(const TCommand& Cmd, int32_t Idx)>;

// An automatic intro or jingle to place into a track.
struct TAJParams
{
    bool Enabled = false; // a rule matched and its probability passed
    QString FN;           // the jingle's file
    int64_t Pos = 0;      // ms into the track
    bool StartAt = false; // true: the jingle starts at Pos; false: it ends there
    TPlaylistEntry T;     // the jingle's track record

    // Enabled and T are kept: a rule match is decided separately from placement.
    void Init();
    void SetPos(int32_t Value);
};

// A voice insert.
struct TVIParams
{
    QString Path;
    int32_t Position = 0;
    int32_t Probability = 100; // percent

    void Init();
};

// Parameters of a teaser entry.
struct TTeaser
{
    QString S;            // text before the first hook
    QString T;            // text between hooks
    QString E;            // text after the last hook
    QString TrackSrcType; // "P" = the coming tracks of the playlist, else tracks from TrackSrc
    int32_t TrackAhead = 0; // how many coming tracks are looked at
    QString TrackSrc; // folder or playlist; a trailing "*" includes subfolders
    int32_t Cnt = 0;  // number of hooks
    bool Shuffle = false;
    bool ShuffleTransition = false;
    int32_t AutoHook = 0; // ms; above 0 makes hooks for tracks without hook points
    QString Upcoming;
};

// The sweepers chosen for a scheduler event.
struct TFillerData
{
    TPlaylistEntryArr D;
    TDateTime TS = 0;
    bool FillerInserted = false;
};

enum TOverlayStreamType : int { stJingle, stSchedule };
enum TNPVisMode : int { visNone, visWave, visSpectrum };
enum TAddInfoStorageType : int { aiNotSet, aiAPE, aiSQLite, aiMySQL };

// Error event of the track database and of the listener statistics store.
using TErrorNotificationEvent = std::function<void(QObject* Sender, const QString& AError)>;

// Lets the pre-listen window walk the tracks of the pane that opened it. The pane
// owns itself; the window only borrows it while it is open.
class IPrelistenTrackEnum
{
public:
    virtual ~IPrelistenTrackEnum() = default;
    virtual QString PrelistenGetNextTrack(int32_t AIndex) = 0; // empty when there is none
    virtual int32_t PrelistenGetInitialIndex() = 0;
};

class TInputManager
{
public:
    virtual ~TInputManager() = default;
    virtual TQVInput* GetLineInput(int32_t AInputIdx) = 0;
};

class TSilenceDetectorBase
{
public:
    virtual ~TSilenceDetectorBase() = default;
    virtual void Reset() = 0; // restart silence measuring
};

// A source of tracks for track-list playlist items.
class TTrackListBase
{
public:
    virtual ~TTrackListBase() = default;
    // The next track of the list FN; Del takes it off the list; NoMsg suppresses error boxes.
    virtual QString GetNextTrack(const QString& FN, bool Del, bool NoMsg) = 0;
    // What GetNextTrack would give, without taking it.
    virtual QString PeekNextTrack(const QString& FN) = 0;
    // Whether a track has already been chosen for FN.
    virtual bool TrackSelected(const QString& FN) = 0;
    // Chooses on a worker thread and reports the result to the window AWndHandle.
    virtual void GetNextTrackThrd(HWND AWndHandle, const QString& AFN, bool ARemoveFromList, bool ANoErrMsg) = 0;
    // Forgets the list FN, so that it is loaded afresh on next use.
    virtual void PurgeTrackList(const QString& FN) { (void)FN; }
};

// Raised by the audio engine with a sound-library error code.
class EAudioException : public std::exception
{
public:
    explicit EAudioException(int32_t AErrCode);
    const char* what() const noexcept override { return FWhat.c_str(); }
    const QString& Message() const { return FMessage; }

    int32_t ErrCode;

private:
    QString FMessage;
    std::string FWhat;
};
