#pragma once

// What the player control needs of the main window's playlist tabs: the page
// container that holds the tabs and the playlist view frame shown in a tab. The
// main window's own widgets implement these; the control runs and tests without them.

#include "controls/qv_pagecontainer.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QObject;
class TMyColumns;
class TPlayback;
class TPlaylist;
class TPlaylistItem;

// How a stop moves the playlist view's selection; the command interpreter uses the same values.
enum TSelectionMove : int { msAlways, msWhenPlaying, msNone };

// A playlist view frame. It shows every item of its playlist, one row per item in
// playlist order, so a row is named by its playlist index (-1: no row).
// Frames register themselves while they live, so a playlist's frame can be found.
class TPlaylistFrameBase
{
public:
    TPlaylistFrameBase();
    virtual ~TPlaylistFrameBase();
    TPlaylistFrameBase(const TPlaylistFrameBase&) = delete;
    TPlaylistFrameBase& operator=(const TPlaylistFrameBase&) = delete;

    virtual TPlaylist* Playlist() const = 0;

    // --- Rows of the tree ---------------------------------------------------------
    virtual int32_t FocusedNode() const = 0;
    virtual int32_t SelectedCount() const = 0;
    // Calls AProc for each selected row in selection order until it answers false.
    virtual void ForEachSelected(const std::function<bool(int32_t ANode)>& AProc) const = 0;
    virtual void ClearSelection() = 0;
    virtual void SelectNode(int32_t ANode) = 0; // adds the row to the selection
    virtual void FocusNode(int32_t ANode) = 0;
    virtual void ScrollIntoView(int32_t ANode, bool ACenter) = 0;

    int32_t FirstNode() const;
    int32_t NextNode(int32_t ANode) const; // -1 after the last row
    int32_t FindNodeByPlaylistItem(const TPlaylistItem* AItem) const;
    int32_t FindNodeByIndex(int32_t AIndex) const;
    TPlaylistItem* NodeItem(int32_t ANode) const; // null for no row

    // --- Commands of the view --------------------------------------------------------
    // When the frame's playlist is the playing one: the first selected playable row
    // becomes the current track.
    virtual void SetCurrentTrack() = 0;
    virtual void ClickPrelisten() = 0; // the pre-listen menu item
    virtual void ClickCuebench() = 0;  // the menu item that opens the track in the track tool
    // Replaces the playlist with the tracks of a playlist file (or, with ADirectInput,
    // of the playlist text in AFN); AReport logs "Open playlist: ". Success.
    virtual bool LoadFromPlaylist(const QString& AFN, int AFlags, bool AReport, bool AShuffle, bool ADirectInput) = 0;

    // --- Binding and edits (auxiliary players, library panes) ---------------------------
    // Binds the frame to the controller that plays its playlist (null: none).
    virtual void Init(TPlayback* AController);
    TPlayback* Controller() const { return FController; }
    // The frame lives in an auxiliary player rather than a playlist tab.
    bool IsAux() const { return FIsAux; }
    void SetIsAux(bool AValue) { FIsAux = AValue; }
    // Inserts the files (tracks, folders, playlists) after the first selected row, or at
    // the end when no row is selected; the first inserted row becomes the selection.
    void InsertAfterSelected(const QStringList& AFiles);
    // Inserts the files at playlist index APos (-1 or beyond the end: appended); answers
    // the index after the last inserted entry.
    int32_t InsertAtPos(const QStringList& AFiles, int32_t APos);
    // Writes the playlist to AFN with the TSavePlaylistFlag values in AFlags; without a
    // file name answers the M3U text.
    QString SavePlaylist(const QString& AFN, int AFlags) const;
    // Writes the playlist file AFN (and with spSaveState its ".state"): true when both
    // were written. A failure is logged as an error and answers false.
    virtual bool SavePlaylistFile(const QString& AFN, int AFlags);
    // SavePlaylistFile with the files written on the playlist saver's thread from a copy
    // of the playlist taken now; returns at once. A failure is logged there as
    // SavePlaylistFile logs it. Writes of the same file keep their order.
    virtual void SavePlaylistFileInBackground(const QString& AFN, int AFlags);
    // Column layout of the view: each column's width, position and visibility. A frame
    // without columns keeps nothing.
    virtual void SaveColumns(TMyColumns*) const {}
    virtual void RestoreColumns(TMyColumns*) {}
    virtual int32_t ColumnCount() const { return 0; }
    virtual void SetColumnVisible(int32_t, bool) {}

    // --- Look of the view (the main window applies the profile to every view) --------
    // Applies the profile's colours, fonts and options again.
    virtual void UpdateProfileSettings() {}
    // Default row height in pixels; the rows are laid out again.
    virtual void SetRowHeight(int32_t AHeight) { (void)AHeight; }
    // Shows the search bar, emptied, with the keyboard focus in its edit.
    virtual void ShowSearchPane() {}
    // Repaints every row (texts and marks that depend on the player's state).
    virtual void RepaintView() {}

    // --- Events the player control binds ------------------------------------------------
    std::function<void(TPlaylistFrameBase*ASender)> OnTreeDblClick, OnSelectionChange, OnColumnsChange,
        OnPlayColumnClick;

    // The first live frame that shows APlaylist; raises "Playlist frame not found." when none does.
    static TPlaylistFrameBase* GetFrame(const TPlaylist* APlaylist);
    static bool IsRegistered(const TPlaylistFrameBase* AFrame);
    static const QList<TPlaylistFrameBase*>& Frames();

private:
    TPlayback* FController = nullptr;
    bool FIsAux = false;
};
