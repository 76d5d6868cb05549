#pragma once

// The track-list engine: the next file of a track-list entry, chosen against the
// validity dates and the repeat protection over the played-tracks history, on a
// selection thread ("SelectTL") or directly. One engine serves the whole process.
//
// A call on the main thread never blocks it beyond its 750 ms budget: the work runs
// on a helper thread, and when it is late the call gives up with an empty result
// while the helper leaves its choice held in the list for the next call.

#include "playout/tracklistbase.h"

#include <condition_variable>

struct TPlaylistEntry;

class TTrackList : public TTrackListCommon
{
public:
    static constexpr int MainThreadBudgetMs = 750;

    TTrackList() = default;
    ~TTrackList() override;

    // The next file of track list FN, empty when FN is no track-list text or nothing
    // can be chosen. Del consumes it; otherwise it stays first and held.
    QString GetNextTrack(const QString& FN, bool Del, bool NoMsg) override;
    // GetNextTrack(FN, false, false), or FN itself when that gives nothing.
    QString PeekNextTrack(const QString& FN) override;
    // Starts a selection thread for AFN unless one runs for it already; it posts
    // WM_SV_NEXTTRACKRESOLVED to AWndHandle when it has chosen. Returns at once.
    void GetNextTrackThrd(HWND AWndHandle, const QString& AFN, bool ARemoveFromList, bool ANoErrMsg) override;
    // Drops a series' held file, so the next call gives the following one. Nothing
    // happens while a selection holds or waits for the list.
    void AdvanceSeries(const QString& FN);
    // Forgets the list (it is loaded afresh on next use), unless a selection holds it.
    void PurgeTrackList(const QString& FN) override;

    // The budget of selections off the main thread: the player setting
    // TrackListSelectTimeout (default 3000 ms without player settings).
    static int SelectTimeoutMs();

private:
    struct TMainRequest;
    // One selection inside FN's section. ASearchDeadline: TickCount64 value at
    // which the search gives up; -1 for the selection-thread budget from the
    // search's start. AMain: the waiting main-thread call this runs for.
    QString Select(const QString& FN, bool Del, bool NoMsg, int64_t ASearchDeadline, TMainRequest* AMain);
    void Refresh(const QString& FN, bool NoMsg);
    // Index of the first file of W that passes the rules; -1 when none did, or when
    // time ran out (ATimedOut).
    int Search(const QStringList& W, bool AIgnoreRepeat, int64_t ADeadline, bool& ATimedOut);

    std::condition_variable FMainDone; // with CS
};

// The selection thread: chooses on behalf of a playback controller and tells its window.
class TTrackListSelectThrd;

// The track-list texts that have a selection thread running (case-insensitive).
class TSelectThrdList
{
public:
    static void Add(const QString& FN);
    static bool InList(const QString& FN);
    static void Remove(const QString& FN);
    // Add unless present, as one step; false when it was present.
    static bool AddIfAbsent(const QString& FN);
};

// The process-wide engine: created on first use, freed by FreeTrackListEngine.
TTrackList* TrackListEngine();
void FreeTrackListEngine();

// For a track-list text the consumed next file (which may be empty); any other text unchanged.
QString ResolveTrackListEntry(const QString& AText);

// The rule check: the track is valid (not disabled, today within its yearly window)
// and, unless AIgnoreRepeat, neither its artist, its file nor its artist and album
// played within the repeat-protection windows of the player settings.
bool TrackListRulesPass(const TPlaylistEntry& AEntry, bool AIgnoreRepeat);

// Forgets the tag fields that selections keep of the files they judged (by file and its
// stamp); for measurements of a first selection.
void ClearTrackListTagCache();

// The scheduler's "series advance <track list>" command (the whole command text):
// advances that series on the process-wide engine; other series commands do nothing.
void TrackListSeriesCommand(const QString& ACmd);
