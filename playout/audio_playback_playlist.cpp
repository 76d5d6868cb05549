/*
 * Holds the ordered items of one playlist and carries each structural edit through the same path.
 * An edit stops the information loader, rearranges the owned items, writes the step to the newest
 * undo journal if there is one, and ends in Changed. Changed stamps the list and, unless an update
 * or shutdown holds it back, tells the listeners and the playback controller, then arms two
 * timers: a delayed information load and the slices that freeze undo records. The stamp also dates
 * cached answers about scheduled items. The current item is a plain pointer with a remembered
 * index that is checked before use. All live playlists share one registry, one loader factory and
 * one shutdown flag.
 */
#include "playout/audio_playback_playlist.h"

#include "foundation/com_classes.h"
#include "foundation/com_profile.h"
#include "foundation/qv_utils.h"
#include "foundation/sv_services.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "foundation/sv_utils_titles.h"
#include "platform/wnd/wnd.h"
#include "playout/audio_playback_load.h"
#include "playout/audio_playback_queue.h"
#include "playout/audio_playback_undo.h"

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <unordered_map>

namespace {

// Atomic because items are also built on the worker thread of a file load. Clones draw a number
// too, so two items never share an id unless the 32-bit counter wraps.
std::atomic<int32_t> GItemIdCounter{0};
std::atomic<bool> GPlaybackShutdown{false};

// A function-local static is built on first use, so a playlist created during static
// initialisation elsewhere still finds the list ready.
QList<TPlaylist*>& Registry()
{
    static QList<TPlaylist*> registry;
    return registry;
}

TPlaylistInfoLoaderFactory& LoaderFactory()
{
    static TPlaylistInfoLoaderFactory factory;
    return factory;
}

} // namespace

// --- TPlaylistItem ------------------------------------------------------------------

TPlaylistItem::TPlaylistItem() : ItemId(GItemIdCounter.fetch_add(1))
{
    // -1 stands for a length not yet known. With no points set, the end is then -1 and the start
    // 0, so GetDuration gives -1 for an ordinary track.
    T.Duration = -1;
    // No points until the track's information says so: an item that plays before its
    // information loads (or whose tags cannot be read) ends at its length, not at 0.
    T.UnsetPoints();
}

TPlaylistItem::~TPlaylistItem() = default;

std::unique_ptr<TPlaylistItem> TPlaylistItem::Clone() const
{
    auto clone = std::make_unique<TPlaylistItem>();
    clone->T = T;
    CopyCloneFields(*this, *clone);
    // Clone and original hold equal fields, so both may point at the same frozen record. The
    // reference is weak and does not keep that record alive.
    clone->FUndoRecord = FUndoRecord;
    return clone;
}

int32_t TPlaylistItem::GetTrackStartPos() const
{
    if (CueIn >= 0)
        return CueIn;
    return T.CueIn >= 0 ? T.CueIn : 0;
}

int32_t TPlaylistItem::GetTrackEndPos() const
{
    // A cue-out of 0 is none, as the engines play it (records stored before points were
    // kept unset hold 0): the track then ends at its length.
    if (CueOut > 0)
        return CueOut;
    return T.CueOut > 0 ? T.CueOut : int32_t(T.Duration);
}

int64_t TPlaylistItem::GetDuration() const
{
    // Widened to 64 bits before subtracting. A cue-in of 2000 and a cue-out of 182000 give 180000.
    return DurationOf(FN, int64_t(GetTrackEndPos()) - GetTrackStartPos());
}

int64_t TPlaylistItem::DurationOf(const QString& AFN, int64_t ASpanMs)
{
    if (IsURL(AFN) || IsPauseItem(AFN))
        return GetItemDurationMs(AFN);
    return ASpanMs;
}

QString TPlaylistItem::GetFilename() const
{
    // For a repeating track-list item, the file to play changes while FN stays the entry's own
    // text.
    return NextTrackT ? NextTrackT->Filename : FN;
}

int TPlaylistItem::GetFileTypeIndex() const
{
    // The leading :: picks the global function; without it the name would resolve to this method.
    return ::GetFileTypeIndex(T.Filename, TrackTitle, T.Identifier, 1);
}

// The folder test comes first, since it needs neither a profile nor an item. The rule test answers
// false when the profile, the main window or the item is absent.
bool IsVoiceTrack(const QString& fileName, const TPlaylistItem* item)
{
    if (IsInVoiceTracksFolder(fileName))
        return true;

    const TProfileStd* profile = MainProfile();
    const TFileTypesArray* rules = profile ? profile->FileTypes : nullptr;
    TMainWindowServices* mainWindow = MainWindowServices();
    if (!rules || !mainWindow || !mainWindow->MainWindowHandle())
        return false;
    bool anyVoiceRule = false;
    // Rules 0 and 1 are passed over here and in the final test alike. The scan spares classifying
    // the item when no rule is marked as voice.
    for (int i = 2; i < rules->Count() && !anyVoiceRule; ++i)
        anyVoiceRule = rules->GetItem(i)->VoiceTrack;
    if (!anyVoiceRule || !item)
        return false;
    const int index = item->GetFileTypeIndex();
    return index >= 2 && index < rules->Count() && rules->GetItem(index)->VoiceTrack;
}

// --- TPlaybackStartedTrack -------------------------------------------------------------

void TPlaybackStartedTrack::Update(TPlaylist* APlaylist, TPlaylistItem* AItem, int32_t AIndex)
{
    // Index and FileType survive this, so a caller that wants new ones sets them separately. AItem
    // must not be this record's own Item, which is freed here before the clone is taken.
    Reset();
    OriginalItem = AItem;
    OriginalIndex = AIndex;
    // The clone stays readable after the playlist deletes the original. OriginalItem may outlive
    // its target, so RemovePlayedTrack only compares it and never follows it.
    Item = AItem ? AItem->Clone() : nullptr;
    Playlist = APlaylist;
}

void TPlaybackStartedTrack::Reset()
{
    Item.reset();
    OriginalItem = nullptr;
    Playlist = nullptr;
}

void TPlaybackStartedTrack::Assign(const TPlaybackStartedTrack& ASource)
{
    // Assigning to itself would replace Item by a clone with a new ItemId and leave pointers to
    // the old one dangling.
    if (&ASource == this)
        return;
    OriginalItem = ASource.OriginalItem;
    OriginalIndex = ASource.OriginalIndex;
    Item = ASource.Item ? ASource.Item->Clone() : nullptr;
    Index = ASource.Index;
    Playlist = ASource.Playlist;
    FileType = ASource.FileType;
}

// --- Process-wide state ------------------------------------------------------------------

void SetPlaylistInfoLoaderFactory(TPlaylistInfoLoaderFactory AFactory)
{
    LoaderFactory() = std::move(AFactory);
}

const QList<TPlaylist*>& PlaylistRegistry()
{
    return Registry();
}

bool IsPlaylistRegistered(const TPlaylist* APlaylist)
{
    // The pointer is only compared, never followed, so it is fine to ask about a playlist that has
    // already been deleted.
    return APlaylist && Registry().contains(const_cast<TPlaylist*>(APlaylist));
}

void SetPlaybackShutdown(bool AValue)
{
    // The flag goes up before anything is stopped, so no notice or new load gets through
    // meanwhile. The loads are joined only after every playlist has cancelled its own. Clearing
    // the flag restarts nothing.
    GPlaybackShutdown = AValue;
    if (!AValue)
        return;
    for (TPlaylist* playlist : Registry()) {
        playlist->StopInfoLoad();
        playlist->CancelFileLoad();
    }
    JoinEndedPlaylistLoads(true);
}

bool IsPlaybackShutdown()
{
    return GPlaybackShutdown.load();
}

// --- TPlaylist -------------------------------------------------------------------------

TPlaylist::TPlaylist() : FInfoLoadTimer(std::make_unique<QTimer>()), FUndoPrimeTimer(std::make_unique<QTimer>())
{
    // Starting a running single-shot timer begins its wait again, so a burst of edits leads to one
    // load, 100 ms after the last of them.
    FInfoLoadTimer->setInterval(100);
    FInfoLoadTimer->setSingleShot(true);
    QObject::connect(FInfoLoadTimer.get(), &QTimer::timeout, [this] { InfoLoadTimerTick(); });
    // An interval of 0 fires once the event loop has handled what is waiting. Each slice gets 4 ms
    // and the timer is started again until the whole list has been looked at, which keeps the
    // interface responsive.
    FUndoPrimeTimer->setInterval(0);
    FUndoPrimeTimer->setSingleShot(true);
    QObject::connect(FUndoPrimeTimer.get(), &QTimer::timeout, [this] {
        if (!IsPlaybackShutdown() && !PrimeUndoRecords(4))
            FUndoPrimeTimer->start();
    });
    Registry().append(this);
}

// Sources of late calls go first: the file load, then the timers. FDestroying is set before the
// loader is stopped, so information that still arrives is ignored. The items are freed after that,
// and the playlist stays registered until the end.
TPlaylist::~TPlaylist()
{
    FFileLoad.reset();
    FInfoLoadTimer->stop();
    FUndoPrimeTimer.reset();
    FDestroying = true;
    StopInfoLoad();
    FInfoLoadTimer.reset();
    FCurrentTrack = nullptr;
    FItems.clear();
    FUndoList.clear();
    Registry().removeOne(this);
}

void TPlaylist::CheckIndex(int32_t AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        throw EListError(AIndex);
}

// Clears the pointer without raising OnCurrentTrackChanged.
void TPlaylist::ForgetIfCurrent(const TPlaylistItem* AItem)
{
    if (AItem && AItem == FCurrentTrack)
        FCurrentTrack = nullptr;
}

void TPlaylist::Changed(size_t AFrom)
{
    // Keeps the lowest index of all changes held back by an update: changes at 12 and then 3 leave
    // 3.
    FChangedFrom = std::min(FChangedFrom, AFrom);
    // Strictly increasing, so two changes within one millisecond never share a stamp
    // and a cached schedule answer is never taken for a list it was not computed on.
    FLastChanged = std::max(TickCount64(), FLastChanged + 1);
    // The stamp and the lowest index are already stored, so cached answers expire even inside an
    // update, and the later notice still covers this change.
    if (FUpdateCount > 0 || IsPlaybackShutdown())
        return;
    if (OnPlaylistChange)
        OnPlaylistChange();
    if (FPlayback) {
        FPlayback->PlaylistChanged(this);
        if (TPlaybackQueue* queue = FPlayback->PlaybackQueue())
            queue->Cleanup();
    }
    if (FInfoLoadTimer)
        FInfoLoadTimer->start();
    // SIZE_MAX means no change named a place, so every item is looked at again from the top.
    ArmUndoPrime(FChangedFrom == SIZE_MAX ? 0 : FChangedFrom);
    FChangedFrom = SIZE_MAX;
}

// Updates nest and only the outermost call announces; ANotChanged counts on that call alone. A
// call without a matching BeginUpdate is ignored.
void TPlaylist::EndUpdate(bool ANotChanged)
{
    if (FUpdateCount <= 0)
        return;
    --FUpdateCount;
    if (FUpdateCount == 0 && !ANotChanged)
        Changed(SIZE_MAX); // from where the changes of the update began (from the top when none said)
}

TPlaylistItem* TPlaylist::AddItem(std::unique_ptr<TPlaylistItem> AItem)
{
    return InsertItem(std::move(AItem), Count());
}

TPlaylistItem* TPlaylist::InsertItem(std::unique_ptr<TPlaylistItem> AItem, int32_t APosition)
{
    if (!AItem)
        return nullptr;
    // Count() itself is allowed and appends. Throwing before the loader is stopped leaves the
    // playlist as it was, and the rejected item is freed with the parameter.
    if (APosition < 0 || APosition > Count())
        throw EListError(APosition);
    // The loader reports items by index, so it is ended before the rows shift. Changed arms a new
    // load afterwards.
    StopInfoLoad();
    TPlaylistItem* item = AItem.get();
    FItems.insert(FItems.begin() + APosition, std::move(AItem));
    RowsInserted(APosition, 1);
    Changed(size_t(APosition));
    return item;
}

TPlaylistItem* TPlaylist::AddTrack(const QString& APath, TPlaylistAddParams& AParams)
{
    StopInfoLoad();
    auto item = std::make_unique<TPlaylistItem>();
    item->FN = APath;
    item->T.Filename = APath;
    // Only the path is known so far, so this title is provisional; InfoLoadTrackUpdated formats it
    // again once the information is in.
    item->TrackTitle = FormatTrackTitle(item->T);
    item->Scheduled = AParams.Scheduled;
    item->BroadcastTitle = AParams.BroadcastTitle;
    item->EventId = AParams.EventId;
    item->DTMFExit = AParams.DTMFExit;
    item->Expires = AParams.Expires;
    item->ExpireAction = AParams.ExpireAction;
    if (IsCommentItem(APath))
        item->Kind = ikComment;
    // Out-of-range positions append here, whereas InsertItem throws for them.
    const int32_t position = AParams.Position < 0 || AParams.Position >= Count() ? Count() : AParams.Position;
    TPlaylistItem* added = item.get();
    FItems.insert(FItems.begin() + position, std::move(item));
    RowsInserted(position, 1);
    Changed(size_t(position));
    return added;
}

void TPlaylist::DelTrack(int32_t AIndex)
{
    CheckIndex(AIndex);
    StopInfoLoad();
    RemoveRows(AIndex, 1);
    Changed(size_t(AIndex));
}

void TPlaylist::RowsInserted(int32_t APos, int32_t ACount)
{
    if (ACount <= 0)
        return;
    if (TPlaylistRowUndo* journal = RowJournal()) {
        TPlaylistRowUndo::TOp* last = journal->Ops.empty() ? nullptr : &journal->Ops.back();
        // Two rows inserted at 5 and then one at 7 become a single entry of three rows at 5, as 5
        // + 2 = 7. An insert anywhere else starts a new entry.
        if (last && last->Kind == TPlaylistRowUndo::rkInsert && last->A + last->B == APos)
            last->B += ACount; // a run of inserts one after the other
        else
            journal->Ops.push_back({TPlaylistRowUndo::rkInsert, APos, ACount, {}, {}, {}});
    }
    // The current item's place moves with the rows (other changes leave it to be looked up).
    if (FCurrentTrackIdx >= APos)
        FCurrentTrackIdx += ACount;
    if (OnRowsInserted && !FDestroying && !IsPlaybackShutdown())
        OnRowsInserted(APos, ACount);
}

// The caller has checked the range. The current item is looked for first, because once the journal
// has taken the pointers the slots are empty. Without a journal, the erase frees the items.
void TPlaylist::RemoveRows(int32_t APos, int32_t ACount)
{
    const auto from = FItems.begin() + APos, to = from + ACount;
    for (auto i = from; i != to; ++i)
        ForgetIfCurrent(i->get());
    if (TPlaylistRowUndo* journal = RowJournal())
        journal->Ops.push_back({TPlaylistRowUndo::rkRemove,
                                APos,
                                ACount,
                                {std::make_move_iterator(from), std::make_move_iterator(to)},
                                {},
                                {}});
    FItems.erase(from, to);
    // Taking 2 rows out at 3 turns a current index of 7 into 5 and one of 4 into -1, and leaves 1
    // alone.
    if (FCurrentTrackIdx >= APos + ACount)
        FCurrentTrackIdx -= ACount;
    else if (FCurrentTrackIdx >= APos)
        FCurrentTrackIdx = -1;
    if (OnRowsRemoved && !FDestroying && !IsPlaybackShutdown())
        OnRowsRemoved(APos, ACount);
}

// Only the newest step takes entries. When that step is a whole copy its Rows is null and nothing
// is journaled, since the copy restores everything by itself.
TPlaylistRowUndo* TPlaylist::RowJournal() const
{
    return FUndoList.empty() || FUndoingRows ? nullptr : FUndoList.front().Rows.get();
}

// Returns the index the item had, or -1 when it is not in this list.
int32_t TPlaylist::Remove(TPlaylistItem* AItem)
{
    const int32_t index = IndexOf(AItem);
    if (index >= 0)
        DelTrack(index);
    return index;
}

void TPlaylist::Move(int32_t ACurIndex, int32_t ANewIndex)
{
    CheckIndex(ACurIndex);
    CheckIndex(ANewIndex);
    StopInfoLoad();
    if (ACurIndex != ANewIndex) {
        // ANewIndex is the item's place in the finished list: moving 0 to 2 in A B C D gives B C A
        // D. The remembered current index is not adjusted, as CurrentTrackIndex looks it up again
        // when it no longer fits.
        auto item = std::move(FItems[ACurIndex]);
        FItems.erase(FItems.begin() + ACurIndex);
        FItems.insert(FItems.begin() + ANewIndex, std::move(item));
        if (TPlaylistRowUndo* journal = RowJournal())
            journal->Ops.push_back({TPlaylistRowUndo::rkMove, ACurIndex, ANewIndex, {}, {}, {}});
    }
    Changed(size_t(std::min(ACurIndex, ANewIndex)));
}

void TPlaylist::Relocate(const QList<int32_t>& AIndexes, int32_t ADelta)
{
    if (AIndexes.isEmpty())
        return;
    // All indexes are checked before anything moves, so a refused call changes nothing. The sum is
    // taken in 64 bits so that a large delta cannot overflow.
    for (qsizetype i = 0; i < AIndexes.size(); ++i) {
        const int64_t target = int64_t(AIndexes[i]) + ADelta;
        if (AIndexes[i] < 0 || AIndexes[i] >= Count() || target < 0 || target >= Count())
            return;
        if (i > 0 && AIndexes[i] < AIndexes[i - 1])
            return;
    }
    // A repeated index names the same item once: taking it out twice would move a
    // neighbour that was never selected, or run past the end of the shortened list.
    QList<int32_t> indexes = AIndexes;
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());

    StopInfoLoad();
    RelocateItems(FItems, indexes, ADelta);
    // Lowest row affected: indexes 4 and 6 moved by -2 give 2, moved by +2 give 4. It must be
    // worked out before the list of indexes is moved into the journal.
    const int32_t from = std::min(indexes.first(), indexes.first() + ADelta);
    if (TPlaylistRowUndo* journal = RowJournal())
        journal->Ops.push_back({TPlaylistRowUndo::rkRelocate, ADelta, 0, {}, std::move(indexes), {}});
    Changed(size_t(from));
}

void TPlaylist::Exchange(int32_t AIndex1, int32_t AIndex2)
{
    CheckIndex(AIndex1);
    CheckIndex(AIndex2);
    StopInfoLoad();
    std::swap(FItems[AIndex1], FItems[AIndex2]);
    if (TPlaylistRowUndo* journal = RowJournal())
        journal->Ops.push_back({TPlaylistRowUndo::rkExchange, AIndex1, AIndex2, {}, {}, {}});
    Changed(size_t(std::min(AIndex1, AIndex2)));
}

void TPlaylist::ClearPlaylist()
{
    StopInfoLoad();
    FCurrentTrack = nullptr;
    // A row step keeps the items (no row notice: the view starts over).
    if (TPlaylistRowUndo* journal = RowJournal(); journal && !FItems.empty())
        journal->Ops.push_back({TPlaylistRowUndo::rkRemove, 0, Count(), std::move(FItems), {}, {}});
    // Frees the items when no journal took them, and otherwise brings the moved-from vector to a
    // definite empty state. The journal entry's Count() is still right, because a braced list is
    // evaluated left to right, before the move.
    FItems.clear();
    // A -1 stays as it is, so "nothing started" remains distinct from "the list was cleared".
    if (FPlayback && FPlayback->CurrentPlaylist() == this && FPlayback->LastStarted().Index != -1)
        FPlayback->LastStarted().Index = -2;
    Changed();
}

int32_t TPlaylist::IndexOf(const TPlaylistItem* AItem) const
{
    if (!AItem)
        return -1;
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == AItem)
            return int32_t(i);
    return -1;
}

TPlaylistItem* TPlaylist::GetPlaylistItem(int32_t AIndex) const
{
    CheckIndex(AIndex);
    return FItems[AIndex].get();
}

// An id follows its item through moves and sorts, where an index would not. The search is linear.
TPlaylistItem* TPlaylist::GetItemById(int32_t AItemId) const
{
    for (const auto& item : FItems)
        if (item->ItemId == AItemId)
            return item.get();
    return nullptr;
}

// --- Order ---------------------------------------------------------------------------

void TPlaylist::SortList(int32_t ASortColumn, int32_t ASortDirection, const TPlaylistSortComparer& AComparer)
{
    // Tested before AddUndo, so a call without a comparer leaves no undo step behind.
    if (!AComparer)
        return;
    AddUndo();
    // A bottom-up merge sort of positions that only ever compares within its two
    // runs: a comparer that is not a strict weak order (a view column of mixed
    // content) may give an odd order but can never run past the list, and one that
    // raises leaves the list as it was.
    const size_t n = FItems.size();
    std::vector<size_t> order(n), buffer(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = i;
    // A direction of -1 reverses the order, and the 64-bit product cannot overflow. Equal items
    // are not "before" each other in either direction, so they keep their relative order.
    const auto before = [&](size_t l, size_t r) {
        return int64_t(AComparer(ASortColumn, FItems[l].get(), FItems[r].get())) * ASortDirection < 0;
    };
    // Runs double in length on each pass. For keys 3 1 2, width 1 gives positions 1 0 2, and width
    // 2 merges them into 1 2 0, which reads 1 2 3.
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            // Near the end the right run may be short or empty; with mid equal to hi, the left run
            // is simply copied.
            const size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                buffer[k++] = before(order[j], order[i]) ? order[j++] : order[i++];
            while (i < mid)
                buffer[k++] = order[i++];
            while (j < hi)
                buffer[k++] = order[j++];
        }
        order.swap(buffer);
    }
    std::vector<std::unique_ptr<TPlaylistItem>> sorted;
    // Reserved up front so that no allocation can fail while the items are split between two
    // vectors.
    sorted.reserve(n);
    for (size_t index : order)
        sorted.push_back(std::move(FItems[index]));
    FItems.swap(sorted);
    Changed();
}

void TPlaylist::ApplyOrder(const std::vector<size_t>& AOrder)
{
    const size_t n = FItems.size();
    if (AOrder.size() != n)
        return;
    // The right size, every index in range and none repeated together prove a permutation. For A B
    // C, the order 2 0 1 gives C A B.
    std::vector<bool> seen(n, false);
    for (size_t index : AOrder) {
        if (index >= n || seen[index])
            return;
        seen[index] = true;
    }
    // A row step: the same items only change places, so the undo puts them back
    // instead of copying every item's fields (tens of milliseconds on a long list).
    AddRowUndo();
    std::vector<std::unique_ptr<TPlaylistItem>> sorted;
    sorted.reserve(n);
    for (size_t index : AOrder)
        sorted.push_back(std::move(FItems[index]));
    FItems.swap(sorted);
    if (TPlaylistRowUndo* journal = RowJournal())
        journal->Ops.push_back({TPlaylistRowUndo::rkOrder, 0, 0, {}, {}, AOrder});
    Changed();
}

// --- Scheduled items -------------------------------------------------------------------

bool TPlaylist::CheckHasUnplayedScheduledTracks()
{
    // TS starts at -1 and the stamp at 0, so the first call always walks the list. After that, the
    // answer shows the marks as they stood at the first call since the last change.
    if (FScheduleCheck.TS == FLastChanged)
        return FScheduleCheck.HasScheduledTracks;
    bool scheduled = false, expiring = false;
    for (const auto& item : FItems) {
        scheduled = scheduled || (item->Scheduled && !item->Played);
        expiring = expiring || item->Expires != 0;
        if (scheduled && expiring)
            break;
    }
    FScheduleCheck.HasScheduledTracks = scheduled;
    FScheduleCheck.HasExpirationTracks = expiring;
    FScheduleCheck.TS = FLastChanged;
    return scheduled;
}

TScheduleDelRes TPlaylist::ClearScheduledTracks(TPlaylistScheduledTrackType AType)
{
    // The Scheduled marks are set as items come in (by AddTrack, a state file or an undo),
    // each followed by a change notice: the answer holds until the next stamp. A run of entries
    // that play nothing calls this for each one, so a long list is not walked each time.
    if (FAnyScheduledTS != FLastChanged) {
        FAnyScheduled = std::any_of(FItems.begin(), FItems.end(), [](const auto& AItem) { return AItem->Scheduled; });
        FAnyScheduledTS = FLastChanged;
    }
    if (!FAnyScheduled)
        return {};
    TScheduleDelRes result;
    int32_t deleted = 0;
    // Groups the deletions into one change notice; the row notices still go out one by one.
    BeginUpdate();
    // The current item must be recognised before DelTrack, which clears FCurrentTrack. If
    // scheduled rows 2, 3 and 4 go and 4 is current, DeletedBeforePlaying is 2.
    const auto deleteOne = [&](int32_t index) {
        if (FItems[index].get() == FCurrentTrack) {
            result.DeletedBeforePlaying = deleted;
            result.PlayingDeleted = true;
        }
        // The last started index counts in the controller's current playlist only.
        if (FPlayback && FPlayback->CurrentPlaylist() == this) {
            TPlaybackStartedTrack& lastStarted = FPlayback->LastStarted();
            // Equality counts too: when the last started row 3 is itself deleted, the index
            // becomes 2, so the following row is still the next one. The markers -1 and -2 lie
            // below any row and stay.
            if (lastStarted.Index >= index)
                --lastStarted.Index;
        }
        DelTrack(index);
        ++deleted;
    };

    if (AType == stAll) {
        // The index stands still after a deletion, because the next item has slid into that row.
        for (int32_t i = 0; i < Count();)
            if (FItems[i]->Scheduled)
                deleteOne(i);
            else
                ++i;
    } else {
        // A scheduled block may go once every item of its event has played.
        std::unordered_map<int32_t, bool> finished;
        // One unfinished item settles its event: played, unplayed, played gives true, then false,
        // and the false sticks. Comments count as finished, and the current item as unfinished
        // even when it is marked Played.
        for (const auto& item : FItems) {
            if (!item->Scheduled)
                continue;
            const auto known = finished.find(item->EventId);
            if (known != finished.end() && !known->second)
                continue;
            const bool isCurrent = item.get() == FCurrentTrack;
            finished[item->EventId] = (item->Played || !item->Playable()) && !isCurrent;
        }
        for (int32_t i = 0; i < Count();) {
            const TPlaylistItem* item = FItems[i].get();
            const auto mark = finished.find(item->EventId);
            // Scheduled is tested again because an unscheduled item can carry the same EventId, 0
            // being the default.
            if (item->Scheduled && (item->Played || !item->Playable()) && mark != finished.end() && mark->second)
                deleteOne(i);
            else
                ++i;
        }
    }
    EndUpdate(deleted == 0);
    return result;
}

// -1 means from the current item. Only the unbroken run with the same expiry is cleared: for X X Y
// X from row 0, the first two lose theirs.
void TPlaylist::ResetSchedulerExpires(int32_t AStart)
{
    if (AStart == -1)
        AStart = CurrentTrackIndex();
    if (AStart == -1)
        return;
    CheckIndex(AStart);
    const TDateTime expires = FItems[AStart]->Expires;
    if (!(expires > 0))
        return;
    for (int32_t i = AStart; i < Count() && FItems[i]->Expires == expires; ++i)
        FItems[i]->Expires = 0;
}

bool TPlaylist::RemovePlayedTrack()
{
    if (!FQueueMode || !FPlayback || FPlayback->RepeatListOn())
        return false;
    const TPlaybackStartedTrack& lastStarted = FPlayback->LastStarted();
    int32_t index = lastStarted.OriginalIndex;
    // The remembered row is tried first and the list searched only if rows have shifted. An item
    // that was deleted or belongs to another playlist is not found, and nothing is removed.
    if (index < 0 || index >= Count() || FItems[index].get() != lastStarted.OriginalItem)
        index = IndexOf(lastStarted.OriginalItem);
    if (index < 0)
        return false;
    TPlaylistItem* item = FItems[index].get();
    // An item that is current, next or still queued is in use by the controller and must stay.
    if (!item->Played || item == FCurrentTrack || item == FPlayback->NextTrack())
        return false;
    if (TPlaybackQueue* queue = FPlayback->PlaybackQueue(); queue && queue->Queued(this, item))
        return false;
    DelTrack(index);
    return true;
}

// --- Track information -----------------------------------------------------------------

void TPlaylist::StopInfoLoad()
{
    if (FInfoLoadTimer)
        FInfoLoadTimer->stop();
    if (FInfoLoadThrd) {
        // The member is cleared before the call, so a nested StopInfoLoad finds no loader and
        // cannot release it twice. The loader frees itself.
        TPlaylistInfoLoader* loader = FInfoLoadThrd;
        FInfoLoadThrd = nullptr;
        loader->StopAndRelease();
    }
}

bool TPlaylist::InfoLoadPending() const
{
    return FInfoLoadTimer && FInfoLoadTimer->isActive();
}

// Only arms the timer; a loader already running goes on until the tick replaces it.
void TPlaylist::LoadTrackInfo()
{
    ++FInfoLoadRequests;
    if (FInfoLoadTimer && !IsPlaybackShutdown())
        FInfoLoadTimer->start();
}

void TPlaylist::InfoLoadTimerTick()
{
    FInfoLoadTimer->stop();
    if (IsPlaybackShutdown())
        return;
    // Ends the previous loader, so the playlist drives one at a time.
    StopInfoLoad();
    const TPlaylistInfoLoaderFactory& factory = LoaderFactory();
    if (!factory)
        return;
    // Set before Start, so a loader that reports the end of its pass at once does not have its
    // lsLoaded overwritten.
    FInfoLoadState = lsLoading;
    FInfoLoadThrd = factory(this, FPlayback ? FPlayback->TrackList() : nullptr);
    if (FInfoLoadThrd)
        FInfoLoadThrd->Start();
}

void TPlaylist::InfoLoadTrackUpdated(int32_t AIndex, bool ARowNotice)
{
    if (ApplicationClosing() || FDestroying || IsPlaybackShutdown())
        return;
    // -1 must be handled before the range check, which would otherwise discard it as a bad index.
    if (AIndex == -1) {
        FInfoLoadState = lsLoaded;
        FLastUpdatedTrackIdx = -1;
        if (OnTracksInfoLoaded)
            OnTracksInfoLoaded(this);
        return;
    }
    if (AIndex < 0 || AIndex >= Count())
        return;
    TPlaylistItem* item = FItems[AIndex].get();
    FLastUpdatedTrackIdx = AIndex;
    item->TrackTitle = FormatTrackTitle(item->T);
    ArmUndoPrimeItem(AIndex);
    if (OnTrackInfoUpdated)
        OnTrackInfoUpdated(uint32_t(AIndex));
    if (ARowNotice && OnTrackInfoRowsUpdated)
        OnTrackInfoRowsUpdated(AIndex, AIndex);
    // The next item's mix and fade points depend on the information that has just arrived.
    if (FPlayback && FPlayback->NextTrack() == item)
        FPlayback->NextTrackInfoUpdated();
}

void TPlaylist::InfoLoadRowsUpdated(int32_t AFirst, int32_t ALast)
{
    if (ApplicationClosing() || FDestroying || IsPlaybackShutdown())
        return;
    // Clamped to the rows that exist: 8 to 12 in a list of 10 becomes 8 to 9. An empty list makes
    // ALast -1 and sends nothing.
    AFirst = std::max(AFirst, 0);
    ALast = std::min(ALast, Count() - 1);
    if (AFirst <= ALast && OnTrackInfoRowsUpdated)
        OnTrackInfoRowsUpdated(AFirst, ALast);
}

void TPlaylist::SetInfoLoadStateDone(bool AAlways)
{
    if (AAlways || FInfoLoadState == lsLoaded)
        FInfoLoadState = lsDone;
}

// Only a finished state goes back; while a load is running or just completed, its state stands.
void TPlaylist::SetInfoLoadStateNeedUpdate()
{
    if (FInfoLoadState == lsDone)
        FInfoLoadState = lsNeedUpdate;
}

// --- Current item ------------------------------------------------------------------------

void TPlaylist::SetCurrentTrack(TPlaylistItem* AItem)
{
    // Playback moves on to the entry after the current one: looked at first.
    const int32_t hint = FCurrentTrack ? CurrentTrackIndex() + 1 : -1;
    // A null AItem never matches the hint, and IndexOf gives -1 for it, which clears the current
    // item.
    const int32_t index = hint >= 0 && hint < Count() && FItems[hint].get() == AItem ? hint : IndexOf(AItem);
    // Thrown before any field is set, so the previous current item stays in place.
    if (AItem && index < 0)
        throw std::invalid_argument("The current track must be an item of its playlist");
    FCurrentTrackIdx = AItem ? index : -1;
    FCurrentTrack = AItem;
    if (OnCurrentTrackChanged)
        OnCurrentTrackChanged(this);
}

int32_t TPlaylist::CurrentTrackIndex()
{
    if (!FCurrentTrack)
        return -1;
    // The remembered index is trusted only if its row still holds the current item, so reorders
    // need not maintain it and the usual call avoids a search.
    if (FCurrentTrackIdx < 0 || FCurrentTrackIdx >= Count() || FItems[FCurrentTrackIdx].get() != FCurrentTrack)
        FCurrentTrackIdx = IndexOf(FCurrentTrack);
    return FCurrentTrackIdx;
}

void TPlaylist::DoPlaylistUpdated(bool ATimesOnly)
{
    if (OnPlaylistUpdated)
        OnPlaylistUpdated();
    // Titles of any item may have changed, so the undo records are checked again from the top. The
    // change stamp does not move.
    if (!ATimesOnly)
        ArmUndoPrime();
}
