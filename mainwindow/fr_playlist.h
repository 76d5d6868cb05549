#pragma once

// The playlist view TPlaylistFr: one playlist shown as a multi-column virtual list
// (a row is the item at that playlist index; texts, colours and images are computed
// only for the rows painted), its search bar, selection reporting, header sort, row
// commands, clipboard, drag and drop, saving and printing. Every playlist tab and
// auxiliary player holds one. Main thread only.

#include "controls/qvvirtualtrees.h"
#include "foundation/basetype.h"
#include "mainwindow/fr_playlist_cells.h"
#include "mainwindow/fr_playlist_dups.h"
#include "playout/audio_playback_playlist.h"
#include "playout/sv_mainplayer_frames.h"

#include <QAbstractTableModel>
#include <QItemSelection>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QTimer;
class QToolButton;
class TPlaylistFr;

// Drag sources other than lists: a cart button's entry text.
inline constexpr const char* KCartEntryMime = "application/x-selvantro-cart-entry";
// The log list's model gives an entry's file name under this role.
inline constexpr int KLogFileNameRole = Qt::UserRole + 1;

// The model behind the view: rows are the playlist's items, kept in step by its row
// notices (a change without them is caught up at the next rebuild, by a reset); every
// cell is computed when asked.
class TPlaylistViewModel : public QAbstractTableModel
{
public:
    TPlaylistViewModel(TPlaylistFr* AFrame, QObject* AParent);
    int rowCount(const QModelIndex& AParent = {}) const override;
    int columnCount(const QModelIndex& AParent = {}) const override;
    QVariant data(const QModelIndex& AIndex, int ARole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override;
    Qt::ItemFlags flags(const QModelIndex& AIndex) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }

    void SetCaption(int AColumn, const QString& ACaption);
    // Same count: the rows are repainted (their texts are computed when painted); otherwise a reset.
    // A count other than at the rebuild before clears the selection, as a reset does.
    void Rebuild(int32_t ACount, bool AForce);
    void RowsChanged(int32_t AFirst, int32_t ALast); // both included
    // The playlist's row notices; ignored while out of step.
    void RowsInserted(int32_t APos, int32_t ACount);
    void RowsRemoved(int32_t APos, int32_t ACount);

private:
    TPlaylistFr* FFrame;
    int32_t FCount = 0;
    int32_t FRebuiltCount = 0;
    QString FCaptions[PlaylistColumnCount];
};

// The tree of the view; draws the duplicate and missing-file frames over each row.
class TPlaylistTreeView : public TVirtualTreePlaylist
{
public:
    explicit TPlaylistTreeView(TPlaylistFr* AFrame, QWidget* AParent);
    int HotRow() const { return FHotRow; }
    // The rows' selection model; the header gets one of its own that stays empty. Qt's header
    // asks its selection model whether each column it paints is wholly selected, a walk over
    // every selected row (tens of milliseconds a paint with 100,000 rows selected); its
    // sections are not highlighted, so it needs no selection.
    void setSelectionModel(QItemSelectionModel* ASelectionModel) override;

protected:
    void drawRow(QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void leaveEvent(QEvent* AEvent) override;
    void startDrag(Qt::DropActions) override {}

private:
    TPlaylistFr* FFrame;
    int FHotRow = -1;
    QItemSelectionModel* FHeaderSelection = nullptr; // the header's, a child of it
};

// Paints one cell: background by item kind and play state, fonts, images, stars, tags.
class TPlaylistItemDelegate : public QStyledItemDelegate
{
public:
    TPlaylistItemDelegate(TPlaylistFr* AFrame, QObject* AParent) : QStyledItemDelegate(AParent), FFrame(AFrame) {}
    void paint(QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override;
    QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override;

private:
    TPlaylistFr* FFrame;
};

// Five stars of our own drawn for a rating of 0..10 (half a star a point); a cell
// narrower than the stars shows the number. Shared with the tests.
void PaintRatingStars(QPainter& APainter, const QRect& ARect, int ARating, const QFont& AFont,
                      const QColor& AColor);
int RatingStarsWidth(const QFont& AFont);

// The two sets of nine row images, in the order of the view's image indexes.
enum TPlaylistImage : int {
    piTrack,
    piTrackPlayed,
    piScheduled,
    piScheduledPlayed,
    piPrelisten,
    piDelete,
    piPlay,
    piAddStop,
    piComment
};
const QPixmap& PlaylistImage(int ASet, int AIndex);

// Folder search with its progress window, installed by the window that owns it.
// Without one, a folder is walked by the playlist's own reader.
using TFolderSearchFn = std::function<QStringList(const QString& AFolder, const QString& ATitle)>;
void SetPlaylistFolderSearch(TFolderSearchFn AFn);

// Commands of other windows the view offers; greyed out until installed.
struct TPlaylistViewTools
{
    std::function<void(TPlaylistFr*)> Cuebench;
    std::function<void(TPlaylistFr*, int AEditorKind)> SegueEditor; // 2 or 3 tracks
    std::function<void(TPlaylistFr*)> ConvertFile;
    std::function<bool(TPlaylistFr*)> ColumnEditor; // true: the choice was accepted
};
TPlaylistViewTools& PlaylistViewTools();

class TPlaylistFr : public QWidget, public TPlaylistFrameBase, public IPrelistenTrackEnum
{
public:
    explicit TPlaylistFr(QWidget* AParent = nullptr);
    ~TPlaylistFr() override;

    // --- TPlaylistFrameBase ----------------------------------------------------------
    TPlaylist* Playlist() const override { return FPlaylist.get(); }
    int32_t FocusedNode() const override;
    int32_t SelectedCount() const override;
    // Selected rows in playlist order, walked through the selection's ranges.
    void ForEachSelected(const std::function<bool(int32_t ANode)>& AProc) const override;
    QList<int32_t> SelectedRows() const; // in ascending order
    void ClearSelection() override;
    void SelectNode(int32_t ANode) override;
    void FocusNode(int32_t ANode) override;
    void ScrollIntoView(int32_t ANode, bool ACenter) override;
    void SetCurrentTrack() override;
    void ClickPrelisten() override;
    void ClickCuebench() override;
    bool LoadFromPlaylist(const QString& AFN, int AFlags, bool AReport, bool AShuffle, bool ADirectInput) override;
    void Init(TPlayback* AController) override;
    bool SavePlaylistFile(const QString& AFN, int AFlags) override;
    // ANSI ".m3u" files are written at once (the fallback to UTF-8 needs the text first).
    void SavePlaylistFileInBackground(const QString& AFN, int AFlags) override;
    void SaveColumns(TMyColumns* ACols) const override;
    void RestoreColumns(TMyColumns* ACols) override;
    int32_t ColumnCount() const override { return PlaylistColumnCount; }
    void SetColumnVisible(int32_t AColumn, bool AVisible) override;

    // --- IPrelistenTrackEnum ------------------------------------------------------------
    QString PrelistenGetNextTrack(int32_t AIndex) override;
    int32_t PrelistenGetInitialIndex() override;

    // --- Controls -------------------------------------------------------------------------
    TPlaylistTreeView* Tree() const { return FLV; }
    TPlaylistViewModel* Model() const { return FModel; }
    QWidget* SearchPane() const { return pnSearch; }
    QLineEdit* SearchEdit() const { return edSearch; }
    QLabel* SearchLabel() const { return lbPlaylistSearch; }
    QMenu* PopupMenu() const { return PlaylistMenu; }
    QTimer* SelChangeTimer() const { return tmrSelChange; }
    QTimer* StartTimeTimer() const { return tmrStartTime; }

    // --- Properties --------------------------------------------------------------------
    bool AllowLayoutModify() const { return FAllowLayoutModify; }
    void SetAllowLayoutModify(bool AValue);
    bool AllowDragTracks() const { return FAllowDragTracks; }
    void SetAllowDragTracks(bool AValue);
    bool PauseSelChange() const { return FPauseSelChange; }
    void SetPauseSelChange(bool AValue) { FPauseSelChange = AValue; }
    bool ShowNonExistent() const { return FShowNonExistent; }
    void SetShowNonExistent(bool AValue);
    bool ShowDuplicates() const { return FShowDuplicates; }
    void SetShowDuplicates(bool AValue);
    int SearchPos() const { return FSearchPos; }
    int IconSet() const { return FIconSet; }
    bool CurrentStyleSystem() const { return FCurrentStyleSystem; }

    // --- View -----------------------------------------------------------------------------
    void TranslateColumns();
    void UpdateCustomColumnCaptions();
    void UpdateProfileSettings() override;
    void SetRowHeight(int32_t AHeight) override;
    void RepaintView() override;
    void RebuildNodes(bool AForce);
    void UpdateStartTimes();
    void UpdateDuplicateDisplay();
    void SelectionChanged();
    void SelectIndex(int32_t AIndex, bool AFocus);
    void SelectAll();
    void ShowSearchPane() override;
    void HideSearchPane();
    void ShowColumnEditor();
    // 0 a new search, 1 upwards, 2 downwards.
    void SearchPlaylist(int AMode);
    // A header click on AColumn (AButton: Qt's button); sorts only with AllowSort.
    void HeaderClick(int AColumn, Qt::MouseButton AButton);
    // Sorts by the clicked column. A long list's text sort finds the order on a worker
    // and puts it in once it is back; until then the list is unchanged.
    void DoSortPlaylist();
    bool SortPending() const { return FSortQueued || FSortRunning; }
    int SortColumn() const { return FSortColumn; }
    int SortDirection() const { return FSortDirection; }
    void SetDefaultRowHeight(int AHeight);
    int DefaultRowHeight() const { return FRowHeight; }
    TPlaylistCellContext CellContext() const;
    QColor FrameColor() const;
    QColor HoverColor() const { return FHoverColor; }
    QColor SelectionColor() const { return FSelectionColor; }

    // --- Edit operations (the Edit actions of the main window run them on the focused frame)
    void Cut();
    void EditCopy();
    void Paste();
    void DeleteSelected();
    void DeleteSelectedAndFiles();
    void DeleteAll();
    void CropSelected();
    void Undo();
    int32_t FirstSelected() const;

    // --- Insertion --------------------------------------------------------------------------
    using TPlaylistFrameBase::InsertAfterSelected;
    using TPlaylistFrameBase::InsertAtPos;
    void InsertAfterSelected(const QStringList& AFiles, const QString& ABroadcastTitle);
    void InsertAfterSelected(const QString& AFN, const QString& ABroadcastTitle);
    void InsertAtPosPoint(const QStringList& AList, const QPoint& APos);
    void InsertAtPosIndex(const QStringList& AList, int32_t APos);
    void InsertFolderCallback(const QStringList& AList);

    // --- Row commands -------------------------------------------------------------------------
    void PlaylistMenuPopup();  // the menu's state rules
    void ToolsMenuPopup();     // the "Tools" submenu's state and file types
    void SetRatingSelected(int ARating);
    void SetFileTypeSelected(int ATag);
    void RenameFile();
    void ExpandPlaylist();
    void AddStopCommand();
    void RemoveCustomCrossfade();
    void AddToQueue();
    void RemoveFromQueue();
    void OpenFileLocation();
    void CalculateStartTime();
    void StartTimeTick();
    // Drag of the selected block: delta from the row ASource to ATarget.
    bool DragRelocate(int32_t ASource, int32_t ATarget);
    // The entries a drop from another control gives; the source decides.
    QStringList DropFiles(const QMimeData* AMime, QObject* ASource) const;
    // Shell drops: playable files, folders and playlists in drop order.
    static QStringList AcceptedShellFiles(const QList<QUrl>& AUrls);
    // A drop at APoint (viewport coordinates) from ASource; false when refused.
    bool HandleDrop(const QMimeData* AMime, QObject* ASource, const QPoint& APoint);

    // --- Saving and printing ---------------------------------------------------------------
    // The M3U text (AFN empty) or the file; see SavePlaylistFile for the answer.
    void PrintPlaylist();
    // The page PrintPlaylist writes (tests): the template text filled with the playlist.
    QString BuildPrintPage(const QString& ATemplate) const;

    // Action of the popup menu by its object name ("miCut", "miRating7", ...).
    QAction* MenuAction(const QString& AName) const;

    // --- Class-level ----------------------------------------------------------------------------
    static TPlaylistFr* GetFrame(const TPlaylist* APlaylist);
    using TProcessFrameCallback = std::function<void(TPlaylistFr*)>;
    static void ProcessAllFrames(const TProcessFrameCallback& ACallback);
    static void SetItemHeight(int AHeight);
    static bool ActiveControlIsPlaylist();
    static TPlaylistFr* ActiveFrame();
    static void LoadTrackTagList();
    static bool PlaylistClipboardEmpty();
    static int PlaylistClipboardCount();
    static const TPlaylistItem* PlaylistClipboardItem(int AIndex);
    // Main-window hooks the view posts to: the tag-info refresh after a rename.
    static void SetMainWindowHandle(HWND AWnd);

    // Events of the frame beyond the base's.
    std::function<void(TPlaylistFr*)> OnContinuousStartTime;

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    friend class TPlaylistViewModel;
    void BuildControls();
    void BuildMenu();
    void BindPlaylistEvents();
    void PlaylistChanged();
    void TracksInfoLoaded();
    void OnIntDragAllow(bool& AAllow);
    void RatingWalk(const std::function<void(TPlaylistEntry&)>& ASet);
    bool NeedPerm(int APerm);
    void SelectRowAfterEdit(int32_t ARow);
    bool IsCurrentPlaylistPlaying() const;
    // The bound controller, or none once the program-wide playback shutdown has begun
    // (the close sequence frees the controller before the pages).
    TPlayback* LiveController() const;
    static bool IsLargePlaylistFile(const QString& APath);
    bool LoadLargePlaylist(const QString& APath, const TPlaylistAddParams& AParams);
    void CheckExistenceAsync();
    bool UseAsyncExistenceCheck() const;
    void RowsInserted(int32_t APos, int32_t ACount);
    void SortInPlace();
    // False for a column that is not a text column.
    bool StartSortJob(int AAttempt);
    // Puts the items in AOrder (see TPlaylist::ApplyOrder); the selection and the focus follow.
    void ApplySortOrder(const std::vector<size_t>& AOrder);
    // The rows of ASelection and AFocused as they were before the items were put in AOrder,
    // selected and focused where their items are now.
    void FollowItems(const std::vector<size_t>& AOrder, const QItemSelection& ASelection, int32_t AFocused);

    std::unique_ptr<TPlaylist> FPlaylist;
    TPlaylistTreeView* FLV = nullptr;
    TPlaylistViewModel* FModel = nullptr;
    QMenu* PlaylistMenu = nullptr;
    QMenu* FHeaderMenu = nullptr;
    QWidget* pnSearch = nullptr;
    QLineEdit* edSearch = nullptr;
    QToolButton* btSearchDown = nullptr;
    QToolButton* btSearchUp = nullptr;
    QToolButton* btStopSearch = nullptr;
    QLabel* lbPlaylistSearch = nullptr;
    QTimer* tmrSelChange = nullptr;
    QTimer* tmrStartTime = nullptr;
    TPlaylistDuplicateMarks FDuplicates;

    int FSearchPos = -1;
    int32_t FDirCallbackPos = -1;
    bool FShowNonExistent = false;
    bool FShowDuplicates = false;
    bool FAllowLayoutModify = true;
    bool FAllowDragTracks = true;
    bool FCurrentStyleSystem = true;
    bool FPauseSelChange = false;
    bool FSortQueued = false;
    bool FSortRunning = false; // a worker finds the order of a sort
    int FSortGeneration = 0;   // bumped by each sort; an older worker's answer is dropped
    int FExistenceGeneration = 0;
    // The last walk of UpdateStartTimes (stopped) left every item without a start time and
    // found no chosen one, and the playlist's start-time generation was this: while both
    // hold, rows that come in are looked at instead of the list.
    bool FStartTimesClean = false;
    int64_t FStartTimesGeneration = -1;
    int FSortColumn = -1;
    int FSortDirection = 1;
    int FRowHeight = 18;
    int FIconSet = 2;
    QColor FSelectionColor;
    QColor FHoverColor;
};
