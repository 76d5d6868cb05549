#pragma once

// The library search pane: finds tracks in one library, in all libraries or in a
// folder on disk, and adds them to the current playlist. Main thread only.
//
// Nothing slow runs on the main thread: the selections and the library list run on
// SearchDbWorker, a folder is listed by TSearchLoadFolderThrd into the pane's temporary
// table, and each row's tags and length are read by SearchRowLoader when the row is
// first shown (until then it shows its file name). Every answer carries the number of
// the request it answers; an answer to an older one is dropped.
//
// Boundaries (library/sv_panelinks.h): the player control through PlayerLink (the
// current playlist and its frame's InsertAfterSelected / InsertAtPos), pre-listen and the
// track tool through LibraryPaneServices. The work-zone tab restores the pane through
// FieldIdx, SortColumn, SearchSortDir, LibraryId, Folder and the result tree's columns.
#include "foundation/basetype.h"
#include "library/fr_search_model.h"

#include <QList>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <memory>
#include <optional>

class QAction;
class QFileSystemWatcher;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class QTreeView;
class TFolderListing;
class TLibraryPlayerLink;
class TSearchLoadFolderThrd;
class TTagsList;
class TLifetimeGuard;
struct TSearchTempTable;

class TSearchFr : public QWidget, public IPrelistenTrackEnum
{
    Q_OBJECT
public:
    explicit TSearchFr(QWidget* AParent = nullptr);
    ~TSearchFr() override;

    void Init(bool ANoTr);
    void UpdateColors();
    static void SetItemHeight(int AHeight);

    // --- Properties the tab record restores ---------------------------------------------
    int32_t LibraryId() const;
    void SetLibraryId(int32_t AValue); // an id not in the library list: no library
    int32_t FieldIdx() const { return FCurField; }
    void SetFieldIdx(int32_t AValue); // out of range: no field
    int SortColumn() const;
    void SetSortColumn(int AValue); // out of range: no sort
    int32_t SearchSortDir() const { return FSearchSortDir; }
    void SetSearchSortDir(int32_t AValue);
    QString Folder() const { return FFolder; }
    void SetFolder(const QString& AValue);

    // The player control; not owned.
    TLibraryPlayerLink* PlayerLink() const { return FLink; }
    void SetPlayerLink(TLibraryPlayerLink* ALink) { FLink = ALink; }

    // --- Pre-listen -----------------------------------------------------------------------
    int32_t PrelistenGetInitialIndex() override;
    QString PrelistenGetNextTrack(int32_t ACurIndex) override;

    // --- Commands (menus, keys, mouse) -------------------------------------------------------
    void SetSearchText(const QString& AText); // as typed
    void ChooseField(int32_t AField);         // the field menu
    void ChooseAllLibraries();                // source menu "(All)"
    void ChooseLibrary(int32_t AId);          // source menu, a library
    void ChooseFolder(const QString& AFolder);
    void HeaderClicked(int ACol);
    void StopClick();
    void ClearTags();
    void AddSelected(bool AtEnd); // Insert / numeric-pad plus; numeric-pad minus
    void AddFirstSelected();      // double-click
    void PrelistenSelected();
    void CuebenchSelected();
    void ShowColumns(); // "Columns..."
    void RunSearch();   // what the search timer does when it fires

    // --- For the tests and the work-zone tab -------------------------------------------------
    QLineEdit* SearchEdit() const { return edFindText; }
    QPushButton* FieldButton() const { return btField; }
    QPushButton* SourceButton() const { return btSource; }
    TTagsList* TagsList() const { return TagsList1; }
    QTreeView* Tree() const { return FLV; }
    TSearchResultModel* Model() const { return FModel; }
    QLabel* StatusLabel() const { return lbStatus; }
    QMenu* SourceMenu(); // rebuilt from the library list
    QTimer* SearchTimer() const { return tmrSearch; }
    int32_t TotalTracks() const { return FTotalTracks; }
    QString SearchQuery() const { return FSearchQuery; }
    QString TempTableName() const;
    int32_t TempConnectId() const { return FTempConnectId; }
    bool Listing() const; // a listing thread runs
    int32_t ListingFound() const;
    const QList<TLibraryListItem>& LibraryList() const { return FLibraryList; }
    bool Searching() const { return FPendingSearch != 0; } // a selection is under way
    static const QList<TSearchFr*>& Panes();
    static QString DisplayText(int AIdx);

protected:
    bool eventFilter(QObject* AObj, QEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;

private:
    void Translate();
    void ScheduleSearch();
    void UpdateSourceCaption();
    void UpdateFieldCaption();
    void LoadLibraryList();
    void LibraryListLoaded(const QList<TLibraryListItem>& AList);
    void SelectLibrary(int32_t AId);
    void StartListing();
    void StopListing();
    void FolderLoaded(int32_t AGen);
    void FolderChanged();
    void ListingTick();
    void SearchDone(int32_t ANumber, const QList<TLibraryTrack>& AList, int32_t AConnectId);
    void NeedRow(int32_t AGen, int ARow, int64_t ATrackId, const QString& AFN);
    void TakeLoadedRows();
    bool CanAdd() const;
    QStringList SelectedFiles() const;
    QList<int> SelectedRows() const;
    void ShowStatus(const QString& AText);

    QLineEdit* edFindText;
    QPushButton* btStop;
    QPushButton* btField;
    QPushButton* btSource;
    QMenu* pmField;
    QMenu* pmSource;
    QLabel* lbTags;
    TTagsList* TagsList1;
    QTreeView* FLV;
    TSearchResultModel* FModel;
    QLabel* lbStatus;
    QTimer* tmrSearch;
    QTimer* tmrFolderLoad;
    QFileSystemWatcher* FWatcher = nullptr;
    QStringList FFieldCaptions;
    QList<QAction*> FTreeActions; // the result tree's context menu

    int32_t FTempConnectId = -1;
    int32_t FSearchSortDir = 1;
    int FSortColumn = -1;
    QString FFolder;
    QList<TLibraryListItem> FLibraryList;
    TLibraryListItem FCurLibrary{-1, QString()};
    std::optional<int32_t> FWantedLibraryId; // restored before the library list arrived
    int32_t FTotalTracks = 0;
    QString FSearchQuery;
    int32_t FCurField = -1;
    TSearchLoadFolderThrd* FFolderLoad = nullptr;
    std::shared_ptr<TFolderListing> FListing; // the current listing, running or done
    std::shared_ptr<TSearchTempTable> FTable;
    bool FInitialized = false;
    int32_t FSearchNumber = 0;
    int32_t FPendingSearch = 0; // the number of the selection under way, 0 none
    int32_t FListNumber = 0;    // the library list request under way, 0 none
    bool FListLoaded = false;
    std::shared_ptr<std::atomic<int32_t>> FRowGen; // the loader skips rows of older results
    // Rows the loader has read and the main thread has not taken yet: one queued call
    // takes all that have gathered, so a page of rows costs one repaint, not one each.
    struct TLoadedRows;
    std::shared_ptr<TLoadedRows> FLoaded;
    TLibraryPlayerLink* FLink = nullptr;
    std::unique_ptr<TLifetimeGuard> FLifetime;
};
