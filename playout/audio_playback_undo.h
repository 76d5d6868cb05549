#pragma once

// The playlist's undo steps, inside the playout folder: the frozen copy of an item's fields
// that undo copies share, and the journal of row changes that a row step undoes.
#include "foundation/tdatetime.h"
#include "playout/audio_playback_playlist.h"
#include "playout/sv_frozenentry.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

// The fields a clone carries, frozen for the undo lists. Unchanged items share
// their record between the undo copies, so a copy costs a pointer per item plus a
// record only for each item that changed since the copy before.
struct TPlaylistUndoRecord
{
    explicit TPlaylistUndoRecord(const TPlaylistItem& AItem);
    ~TPlaylistUndoRecord();
    TPlaylistUndoRecord(const TPlaylistUndoRecord&) = delete;
    TPlaylistUndoRecord& operator=(const TPlaylistUndoRecord&) = delete;

    bool SameAs(const TPlaylistItem& AItem) const;
    void ApplyTo(TPlaylistItem& AItem) const;

    TFrozenEntry T;
    QString FN;
    bool InfoLoaded;
    QString TrackTitle;
    TDateTime LastPlayed;
    bool Scheduled;
    QString BroadcastTitle;
    int32_t CueIn, CueOut, FadeIn, FadeOut, Mix;
    double Level;
    TPlaylistItemKind Kind;
};

// The structural changes made since a row step was taken, oldest first; an undo runs
// them backwards.
struct TPlaylistRowUndo
{
    enum TKind { rkInsert, rkRemove, rkMove, rkExchange, rkRelocate, rkOrder };
    struct TOp
    {
        TKind Kind;
        int32_t A = 0; // insert, remove: the position; move: from; exchange: one; relocate: the delta
        int32_t B = 0; // insert: the count; move: to; exchange: the other
        std::vector<std::unique_ptr<TPlaylistItem>> Items; // remove: the items taken out
        QList<int32_t> Indexes;                            // relocate: ascending, no repeats
        std::vector<size_t> Order;                         // order: position i got the item that was at Order[i]
    };
    std::vector<TOp> Ops;
};

// Copies the fields that Clone carries, but for the track record.
template <class TFrom, class TTo> void CopyCloneFields(const TFrom& AFrom, TTo& ATo)
{
    ATo.FN = AFrom.FN;
    ATo.InfoLoaded = AFrom.InfoLoaded;
    ATo.TrackTitle = AFrom.TrackTitle;
    ATo.LastPlayed = AFrom.LastPlayed;
    ATo.Scheduled = AFrom.Scheduled;
    ATo.BroadcastTitle = AFrom.BroadcastTitle;
    ATo.CueIn = AFrom.CueIn;
    ATo.CueOut = AFrom.CueOut;
    ATo.FadeIn = AFrom.FadeIn;
    ATo.FadeOut = AFrom.FadeOut;
    ATo.Mix = AFrom.Mix;
    ATo.Level = AFrom.Level;
    ATo.Kind = AFrom.Kind;
}

// Moves the items at the ascending, unique AIndexes by ADelta (all stay in the list).
void RelocateItems(std::vector<std::unique_ptr<TPlaylistItem>>& AItems, const QList<int32_t>& AIndexes, int32_t ADelta);
