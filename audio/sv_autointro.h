#pragma once

// Auto-intro rules: for a track about to play, the first rule of the profile that
// the track meets decides, by a probability roll, whether a jingle plays over its
// start, which file it is and where on the track it sits.
//
// Jingle files are read ahead: a worker thread reads the track records of every
// rule's source, so choosing a jingle at a track start reads no tags on the main
// thread. A source not read yet gives no jingle that time (as a source that yields
// none in time would) and is read for the next start.
#include "foundation/basetype.h"
#include "foundation/com_profile.h"

#include <QString>
#include <QStringList>
#include <cstdint>

// What the rules read of the playback controller.
struct TAutoIntroPlayerInfo
{
    int32_t LastFileType = 0;                   // file-type rule index of the track the controller started last
    int32_t PrevFileType = 0;                   // of the track it started before that
    const TFileTypesArray* FileTypes = nullptr; // the rules those indices name; null: the main profile's
};

// Fills AParams for a track about to play (AT holds the engine's actual cue-in and fade-in).
// ARules null: the main profile's rules.
void GetAutoIntro(TAJParams& AParams, const TPlaylistEntry& AT, const TAutoIntroPlayerInfo& AInfo,
                  const TAutoJingles* ARules = nullptr);
bool MatchesAutoIntroRule(const TPlaylistEntry& AT, const TAutoJingle& ARule, const TAutoIntroPlayerInfo& AInfo);
bool IsNumberInRange(const QString& AValue, const QString& ARange);
bool IsTrackValidToday(const TPlaylistEntry& AT);
// The candidate files of a source: a folder's playable files, an M3U playlist's entries, or the source itself.
QStringList AutoJingleCandidates(const QString& ASource);
// Reads tags on the calling thread, for at most about 1000 ms: the first valid track of the
// shuffled candidates, or an empty record. Not for the main thread.
TPlaylistEntry GetAutoJingleTrack(const QString& ASource);

// Label tests of a track's TAB-joined labels (exact, case-sensitive names).
bool ContainsAllTags(const QStringList& AFilter, const QString& ATrackTags);
bool ContainsAnyTags(const QStringList& AFilter, const QString& ATrackTags);

// Reads ahead the sources of the rules (null: the main profile's), off the main thread.
void PrepareAutoJingles(const TAutoJingles* ARules = nullptr);
void PrepareAutoJingleSource(const QString& ASource);
// From what was read ahead: the first valid track of the shuffled records. False when the
// source has not been read yet.
bool PickAutoJingleTrack(const QString& ASource, TPlaylistEntry& AT);
// Waits until the reader has nothing left to do; false on time-out.
bool WaitForAutoJingles(int ATimeoutMs);
// Forgets everything read (the reader then reads each source afresh).
void ClearAutoJingles();

// The rules' dialogs (main thread, modal).
class QWidget;
void ShowAutoIntroDialog(QWidget* AOwner = nullptr);
// True after OK; AIndex -1 edits a new rule, appended to the rules on OK.
bool EditAutoIntroRule(QWidget* AOwner, int AIndex);
