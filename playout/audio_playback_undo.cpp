// The playlist's undo: whole copies shared item by item, row steps, and their records
// primed in slices while the event loop turns.

#include "playout/audio_playback_undo.h"

#include "foundation/qv_utils.h"
#include "foundation/sv_utils.h"

#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

std::atomic<int64_t> GUndoRecordCount{0};

} // namespace

// Moves the items at the ascending, unique AIndexes by ADelta (all stay in the list).
void RelocateItems(std::vector<std::unique_ptr<TPlaylistItem>>& AItems, const QList<int32_t>& AIndexes, int32_t ADelta)
{
    std::vector<std::unique_ptr<TPlaylistItem>> taken(AIndexes.size());
    for (qsizetype i = AIndexes.size() - 1; i >= 0; --i) {
        taken[i] = std::move(AItems[AIndexes[i]]);
        AItems.erase(AItems.begin() + AIndexes[i]);
    }
    for (qsizetype i = 0; i < AIndexes.size(); ++i)
        AItems.insert(AItems.begin() + AIndexes[i] + ADelta, std::move(taken[i]));
}

TPlaylist::TUndoStep::TUndoStep() = default;
TPlaylist::TUndoStep::TUndoStep(TUndoStep&&) noexcept = default;
TPlaylist::TUndoStep& TPlaylist::TUndoStep::operator=(TUndoStep&&) noexcept = default;
TPlaylist::TUndoStep::~TUndoStep() = default;

TPlaylistUndoRecord::TPlaylistUndoRecord(const TPlaylistItem& AItem) : T(AItem.T)
{
    CopyCloneFields(AItem, *this);
    ++GUndoRecordCount;
}

TPlaylistUndoRecord::~TPlaylistUndoRecord()
{
    --GUndoRecordCount;
}

bool TPlaylistUndoRecord::SameAs(const TPlaylistItem& AItem) const
{
    return T.Equals(AItem.T) && FN == AItem.FN && InfoLoaded == AItem.InfoLoaded && TrackTitle == AItem.TrackTitle &&
           LastPlayed == AItem.LastPlayed && Scheduled == AItem.Scheduled && BroadcastTitle == AItem.BroadcastTitle &&
           CueIn == AItem.CueIn && CueOut == AItem.CueOut && FadeIn == AItem.FadeIn && FadeOut == AItem.FadeOut &&
           Mix == AItem.Mix && Level == AItem.Level && Kind == AItem.Kind;
}

void TPlaylistUndoRecord::ApplyTo(TPlaylistItem& AItem) const
{
    T.ApplyTo(AItem.T);
    CopyCloneFields(*this, AItem);
}

int64_t PlaylistUndoRecordCount()
{
    return GUndoRecordCount.load();
}

namespace {

// Runs AWork(slice, slices) for slices 0 .. ASlices - 1: slice 0 on the calling thread,
// the others on threads of their own, all joined before the return.
template <class TWork> void RunInSlices(size_t ASlices, const TWork& AWork)
{
    const size_t slices = std::max<size_t>(1, ASlices);
    std::vector<std::thread> threads;
    threads.reserve(slices - 1);
    for (size_t s = 1; s < slices; ++s)
        threads.emplace_back([&AWork, s, slices] { AWork(s, slices); });
    AWork(size_t(0), slices);
    for (std::thread& t : threads)
        t.join();
}

// Work worth a few threads: 16384 items checked, or about a quarter as many records made.
constexpr size_t KUndoWorkForThreads = 16384;
size_t UndoSlices(size_t AWork)
{
    return AWork < KUndoWorkForThreads ? 1 : 4;
}

// Lets records go; a long list's on a thread of its own, as freeing them would hold the
// main thread for tens of milliseconds. Records never change and their counts are atomic,
// so whichever thread drops the last hold frees one.
void LetGo(std::vector<std::shared_ptr<const TPlaylistUndoRecord>>& ARecords)
{
    if (ARecords.size() >= KUndoWorkForThreads)
        std::thread([records = std::move(ARecords)]() mutable { records.clear(); }).detach();
    ARecords.clear();
}

// The part [ASlice / ASlices, (ASlice + 1) / ASlices) of ASize.
size_t SliceStart(size_t ASize, size_t ASlice, size_t ASlices)
{
    return ASize * ASlice / ASlices;
}

} // namespace

void TPlaylist::AddUndo()
{
    // A long list is walked in slices on a few threads: each item, each slot of the
    // copy and each slot of the copy that goes belongs to one slice, and the caller's
    // thread waits, so nothing else touches them meanwhile.
    const size_t n = FItems.size();
    TUndoCopy copy(n);

    // An item whose record still holds its fields shares it; the others are listed.
    std::vector<std::vector<size_t>> stale(4);
    RunInSlices(UndoSlices(n), [&](size_t ASlice, size_t ASlices) {
        const size_t to = SliceStart(n, ASlice + 1, ASlices);
        for (size_t i = SliceStart(n, ASlice, ASlices); i < to; ++i) {
            TPlaylistItem* item = FItems[i].get();
            std::shared_ptr<const TPlaylistUndoRecord> record = item->FUndoRecord.lock();
            if (record && record->SameAs(*item))
                copy[i] = std::move(record);
            else
                stale[ASlice].push_back(i);
        }
    });
    std::vector<size_t> fresh;
    for (const std::vector<size_t>& part : stale)
        fresh.insert(fresh.end(), part.begin(), part.end());

    // The memory of the new records comes from this thread: threads growing heaps of
    // their own contend for the process's memory map, and a first copy of a long list
    // then takes longer on four threads than on one.
    std::vector<void*> memory(fresh.size(), nullptr);
    try {
        for (void*& m : memory)
            m = ::operator new(sizeof(TPlaylistUndoRecord));
    } catch (...) {
        for (void* m : memory)
            ::operator delete(m); // unsized: clang declares the sized form only with -fsized-deallocation
        throw;
    }
    TUndoCopy dropped;
    if (FUndoList.size() >= size_t(MaxPlaylistUndo)) {
        dropped = std::move(FUndoList.back().Copy);
        FUndoList.pop_back();
    }
    // The records are filled, and the copy that goes is let go, in slices.
    RunInSlices(UndoSlices(fresh.size() * 4 + dropped.size() / 16), [&](size_t ASlice, size_t ASlices) {
        for (size_t k = SliceStart(fresh.size(), ASlice, ASlices); k < SliceStart(fresh.size(), ASlice + 1, ASlices);
             ++k) {
            TPlaylistItem* item = FItems[fresh[k]].get();
            // A separate allocation, so the item's weak reference keeps only the
            // control block alive once the undo lists let the record go.
            std::shared_ptr<const TPlaylistUndoRecord> record(new (memory[k]) TPlaylistUndoRecord(*item));
            item->FUndoRecord = record;
            copy[fresh[k]] = std::move(record);
        }
        for (size_t k = SliceStart(dropped.size(), ASlice, ASlices);
             k < SliceStart(dropped.size(), ASlice + 1, ASlices); ++k)
            dropped[k].reset();
    });
    TUndoStep step;
    step.Copy = std::move(copy);
    PushUndo(std::move(step));
    LetGo(FPrimed); // the copy holds those still current
}

void TPlaylist::AddRowUndo()
{
    TUndoStep step;
    step.Rows = std::make_unique<TPlaylistRowUndo>();
    PushUndo(std::move(step));
}

void TPlaylist::PushUndo(TUndoStep AStep)
{
    FUndoList.push_front(std::move(AStep));
    while (FUndoList.size() > size_t(MaxPlaylistUndo))
        FUndoList.pop_back();
}

void TPlaylist::UndoRows(TPlaylistRowUndo& AJournal)
{
    // Backwards, each change at the places it was made: the list before each was the list after it undone.
    size_t from = SIZE_MAX;
    FUndoingRows = true;
    const auto journaling = qScopeGuard([this] { FUndoingRows = false; });
    for (auto op = AJournal.Ops.rbegin(); op != AJournal.Ops.rend(); ++op) {
        from = std::min(from, size_t(std::max(0, op->A)));
        switch (op->Kind) {
        case TPlaylistRowUndo::rkInsert:
            if (op->A < 0 || op->B < 0 || op->A + op->B > Count())
                throw EListError(op->A);
            RemoveRows(op->A, op->B); // the items go
            break;
        case TPlaylistRowUndo::rkRemove: {
            if (op->A < 0 || op->A > Count())
                throw EListError(op->A);
            const int32_t n = int32_t(op->Items.size());
            FItems.insert(FItems.begin() + op->A, std::make_move_iterator(op->Items.begin()),
                          std::make_move_iterator(op->Items.end()));
            op->Items.clear();
            RowsInserted(op->A, n);
            break;
        }
        case TPlaylistRowUndo::rkMove: {
            CheckIndex(op->A);
            CheckIndex(op->B);
            auto item = std::move(FItems[op->B]);
            FItems.erase(FItems.begin() + op->B);
            FItems.insert(FItems.begin() + op->A, std::move(item));
            from = std::min(from, size_t(op->B));
            break;
        }
        case TPlaylistRowUndo::rkExchange:
            CheckIndex(op->A);
            CheckIndex(op->B);
            std::swap(FItems[op->A], FItems[op->B]);
            from = std::min(from, size_t(op->B));
            break;
        case TPlaylistRowUndo::rkRelocate: {
            QList<int32_t> moved = op->Indexes;
            for (int32_t& i : moved) {
                i += op->A;
                CheckIndex(i);
            }
            RelocateItems(FItems, moved, -op->A);
            from = std::min(from, size_t(std::max(0, std::min(moved.first(), op->Indexes.first()))));
            break;
        }
        case TPlaylistRowUndo::rkOrder: {
            const size_t n = op->Order.size();
            if (n != FItems.size())
                throw EListError(int32_t(n));
            std::vector<std::unique_ptr<TPlaylistItem>> before(n);
            for (size_t i = 0; i < n; ++i)
                before[op->Order[i]] = std::move(FItems[i]);
            FItems.swap(before);
            from = 0;
            break;
        }
        }
    }
    Changed(from == SIZE_MAX ? 0 : from);
}

void TPlaylist::ArmUndoPrime(size_t AFrom)
{
    if (!FUndoPrimeTimer || FDestroying || IsPlaybackShutdown())
        return;
    FPrimeCursor = std::min(FPrimeCursor, AFrom);
    if (!FUndoPrimeTimer->isActive())
        FUndoPrimeTimer->start();
}

void TPlaylist::ArmUndoPrimeItem(int32_t AIndex)
{
    if (!FUndoPrimeTimer || FDestroying || IsPlaybackShutdown())
        return;
    if (size_t(AIndex) < FPrimeCursor) {
        // Past a few per cent of the list the walk is the cheaper way.
        if (FPrimeItems.size() > FItems.size() / 16 + 64) {
            for (const auto& [index, item] : FPrimeItems)
                FPrimeCursor = std::min(FPrimeCursor, size_t(index));
            FPrimeItems.clear();
            FPrimeCursor = std::min(FPrimeCursor, size_t(AIndex));
        } else {
            FPrimeItems.emplace_back(AIndex, FItems[size_t(AIndex)].get());
        }
    }
    if (!FUndoPrimeTimer->isActive())
        FUndoPrimeTimer->start();
}

bool TPlaylist::UndoPrimePending() const
{
    return FUndoPrimeTimer && FUndoPrimeTimer->isActive();
}

bool TPlaylist::PrimeUndoRecords(int64_t ABudgetMs)
{
    // Records of items changed again since they were primed stay held until the next
    // copy; past twice the list they are let go (those still current are made again).
    if (FPrimed.size() > FItems.size() * 2 + 1024)
        LetGo(FPrimed);
    const int64_t until = TickCount64() + ABudgetMs;
    const auto prime = [this](TPlaylistItem* AItem) {
        std::shared_ptr<const TPlaylistUndoRecord> record = AItem->FUndoRecord.lock();
        if (record && record->SameAs(*AItem))
            return;
        record.reset(new TPlaylistUndoRecord(*AItem)); // apart from the control block, as in AddUndo
        AItem->FUndoRecord = record;
        FPrimed.push_back(std::move(record));
    };
    // The pointer is only compared: an item gone since was taken out by a change, and
    // the walk from that change's place covers whatever moved.
    for (const auto& [index, item] : FPrimeItems)
        if (size_t(index) < FPrimeCursor && size_t(index) < FItems.size() && FItems[size_t(index)].get() == item)
            prime(FItems[size_t(index)].get());
    FPrimeItems.clear();
    constexpr size_t KChunk = 512;
    while (FPrimeCursor < FItems.size()) {
        const size_t to = std::min(FItems.size(), FPrimeCursor + KChunk);
        for (; FPrimeCursor < to; ++FPrimeCursor)
            prime(FItems[FPrimeCursor].get());
        if (TickCount64() >= until)
            break;
    }
    return FPrimeCursor >= FItems.size();
}

void TPlaylist::Undo()
{
    if (FUndoList.empty())
        return;
    StopInfoLoad();
    TUndoStep step = std::move(FUndoList.front());
    FUndoList.pop_front();
    if (step.Rows) {
        UndoRows(*step.Rows);
        return;
    }
    FCurrentTrack = nullptr;
    FItems.clear();
    const TUndoCopy copy = std::move(step.Copy);
    FItems.reserve(copy.size());
    for (const auto& record : copy) {
        auto item = std::make_unique<TPlaylistItem>();
        record->ApplyTo(*item);
        item->FUndoRecord = record;
        FItems.push_back(std::move(item));
    }
    Changed();
}
