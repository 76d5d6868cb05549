/*
 * Answers the playlist frame interface from plain public fields, so a test sets or reads Pl,
 * Focused, Selected and Widths directly. Calls with no field to change append their name, some
 * with an argument, to Calls in order of arrival, or do nothing at all. RestoreColumns does both:
 * it records the call and then may change Widths.
 */
#pragma once

// A playlist view frame for the main window's tests: a real playlist, a selection, a
// column layout of its own, and a record of the calls the window makes on every view.

#include "foundation/com_collections.h"
#include "playout/audio_playback_playlist.h"
#include "playout/sv_mainplayer_frames.h"

#include <QStringList>
#include <QWidget>

class TStandInFrame : public QWidget, public TPlaylistFrameBase
{
public:
    using QWidget::QWidget;
    // The body runs before the members are destroyed, so Pl is still whole when it lets go of its
    // playback.
    ~TStandInFrame() override { Pl.SetPlayback(nullptr); }

    TPlaylist* Playlist() const override { return const_cast<TPlaylist*>(&Pl); }
    int32_t FocusedNode() const override { return Focused; }
    int32_t SelectedCount() const override { return int32_t(Selected.size()); }
    // Walks Selected itself in the order of selection and ends at the first false, so AProc must
    // not change the selection.
    void ForEachSelected(const std::function<bool(int32_t)>& AProc) const override
    {
        for (int32_t n : Selected)
            if (!AProc(n))
                return;
    }
    void ClearSelection() override { Selected.clear(); }
    void SelectNode(int32_t ANode) override { Selected.append(ANode); }
    void FocusNode(int32_t ANode) override { Focused = ANode; }
    void ScrollIntoView(int32_t ANode, bool) override { Calls << QStringLiteral("ScrollIntoView %1").arg(ANode); }
    void SetCurrentTrack() override {}
    void ClickPrelisten() override {}
    void ClickCuebench() override {}
    bool LoadFromPlaylist(const QString& AFN, int, bool, bool AShuffle, bool) override
    {
        // Clearing comes first, so a failed load leaves none of the earlier tracks behind.
        Pl.ClearPlaylist();
        TPlaylistAddParams params;
        params.Shuffle = AShuffle;
        return Pl.InsertTracks(AFN, params) >= 0;
    }

    // Columns: Widths[i] is column i's width; a restore of another count is ignored.
    void SaveColumns(TMyColumns* ACols) const override
    {
        ACols->Clear();
        for (int i = 0; i < Widths.size(); ++i) {
            TMyColumn* c = ACols->Add();
            c->Width = Widths[i];
            c->Pos = i;
            c->Visible = true;
        }
    }
    void RestoreColumns(TMyColumns* ACols) override
    {
        // Recorded before the count check, so an ignored restore still shows in Calls.
        Calls << QStringLiteral("RestoreColumns");
        if (ACols->Count() != Widths.size())
            return;
        for (int i = 0; i < Widths.size(); ++i)
            Widths[i] = ACols->GetItem(i)->Width;
    }
    int32_t ColumnCount() const override { return int32_t(Widths.size()); }

    void UpdateProfileSettings() override { Calls << QStringLiteral("UpdateProfileSettings"); }
    void SetRowHeight(int32_t AHeight) override { Calls << QStringLiteral("SetRowHeight %1").arg(AHeight); }
    void ShowSearchPane() override { Calls << QStringLiteral("ShowSearchPane"); }
    void RepaintView() override { Calls << QStringLiteral("RepaintView"); }

    TPlaylist Pl;
    int32_t Focused = -1;
    QList<int32_t> Selected;
    QList<int> Widths{100, 200, 50};
    QStringList Calls;
};
