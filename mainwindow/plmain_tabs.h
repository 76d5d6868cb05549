#pragma once

// The main playlist area's tabs and the playlist commands of the main window: building
// the pages from the profile's tab records, the add and tab menus with their popup
// rules, rename, delete, moves, the current playlist's choice, and the File, Edit and
// Playlist commands on the shown playlist (new, open, save, recent files, moving
// tracks between tabs, shuffle, played state, marks, removal from disk, copy to a
// folder, print, the export for the playlist generator). Main thread only.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QMenu;
class QTabBar;
class TForm1;
class TPlaylist;
class TPlaylistFr;
class TPlaylistTab;
class TCartMachineFr;
class TWebPane;

class TPlaylistTabCommands : public QObject
{
public:
    explicit TPlaylistTabCommands(TForm1* AForm);

    // --- Pages ----------------------------------------------------------------------------
    void AddMainTabPage(int AIndex);
    void RebuildPlaylistTabs();
    // The page shown changed: current playlist when none, marks, move and copy submenus.
    void ShownPageChanged();
    QList<TPlaylist*> GetPlaylistList() const;
    void ActivatePlaylistTabByName(const QString& AName);
    void ShowPlaylistStats(const QString& AText);
    bool InWebBrowser() const;
    TPlaylistFr* ShownView() const;
    TPlaylistTab* ShownTab() const;
    TPlaylistFr* ViewOfTab(int AIndex) const;
    int PlaylistTabCount() const;

    // --- Tab commands (Index: the tab under the last right press) -----------------------
    QMenu* AddMenu() const { return pmAddPlaylist; }
    QMenu* TabMenu() const { return pmPlaylistControl; }
    QAction* TabMenuAction(const QString& AName) const;
    // An item of the window's File, Edit, Playlist or View menu that these commands added.
    QAction* MainMenuAction(const QString& AName) const;
    void AddTab(int ATabType);
    void TabMenuPopup(int AIndex);
    void RenameTab(int AIndex);
    void DeleteTab(int AIndex);
    void MoveTabLeft(int AIndex);
    void MoveTabRight(int AIndex);
    void SetActivePlaylist(int AIndex);
    void SetNonPlayable(int AIndex, bool AChecked);
    void SetQueueMode(int AIndex, bool AChecked);
    // Cart tabs: the panel read from or written to a cart file chosen in CartWallSaveDir
    // (the profile is not marked); the frame of a cart tab, null for other tabs.
    void LoadCartTab(int AIndex);
    void SaveCartTab(int AIndex);
    TCartMachineFr* CartFrameOfTab(int AIndex) const;
    // A web tab's browser in APage, opened at the record's address.
    TWebPane* MakeWebPane(QWidget* APage, TPlaylistTab* ARec);

    // --- Playlist commands on the shown tab -------------------------------------------------
    void NewPlaylist();
    void OpenPlaylist();
    bool SaveActivePlaylist();
    bool SaveActivePlaylistAs();
    void AddRecentPlaylist(const QString& AFileName);
    void UpdateRecentPlaylistsMenu();
    QMenu* RecentMenu() const { return FRecentMenu; }
    void OpenRecent(int ANumber); // 1..9
    void MoveSelectionToTab(int ATarget, bool ACopy);
    void MoveUnderPlayingTrack();
    void Randomize();
    void ResetPlayedState();
    void SetShowDuplicates(bool AOn);
    void SetShowNonexistent(bool AOn);
    void RemoveFromDisk();
    void CopyToFolder();
    void ExportPrint();
    void PlaylistColumns();
    // WM_SV_EXPORTPLAYLIST: the current playlist from the playing track on, for the generator.
    void ExportPlaylistForGenerator();
    QString PlaylistSaveDir() const { return FPlaylistSaveDir; }

    // --- Edit actions: the focused playlist view first, else the focused text box ------------
    enum TEditAction { eaUndo, eaCut, eaCopy, eaPaste, eaSelectAll, eaCrop, eaDelete, eaDeleteAll };
    void RunEditAction(TEditAction AAction);
    bool EditActionEnabled(TEditAction AAction) const;

    // --- Dialogs the commands use (tests answer them) -----------------------------------------
    // A message box: the answer (IDYES ...).
    std::function<int(const QString& AText, const QString& ACaption, uint32_t AFlags)> OnAsk;
    // A file to open (ASave false) or save in AFolder, AName proposed; empty: cancelled.
    std::function<QString(bool ASave, const QString& AFolder, const QString& AName)> OnChooseFile;
    // An input query: false when cancelled.
    std::function<bool(const QString& ACaption, QString& AText)> OnInput;
    // A folder; empty: none chosen.
    std::function<QString(const QString& AStart)> OnChooseFolder;
    // The file copy under the progress window (numbered: copies numbered in playlist order).
    std::function<void(const QString& ATitle, const QStringList& AFiles, const QString& AFolder, bool ANumbered)>
        OnCopyFiles;
    // Randomize's draw of 0 .. AUpper - 1.
    std::function<int(int AUpper)> OnRandom;

protected:
    // The strip: a dragged list opens the tab under the cursor; the hint only for a
    // caption that does not fit.
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    int Ask(const QString& AText, const QString& ACaption, uint32_t AFlags);
    QString ChooseCartFile(bool ASave);
    bool Input(const QString& ACaption, QString& AText);
    void MarkChanged();
    void Refresh();
    void BuildMenus();
    void BuildMainMenus();
    void RebuildMoveCopyMenus(TPlaylistFr* AView);
    void FixLastPlaylistTabIndex();
    TPlaylist* CurrentPlaylist() const;

    TForm1* FForm;
    // The main strip this object filters; kept apart from the window, whose own part is
    // already gone when the strip is destroyed with the window's base.
    QTabBar* FStrip = nullptr;
    QMenu* pmAddPlaylist = nullptr;
    QMenu* pmPlaylistControl = nullptr;
    QMenu* FRecentMenu = nullptr;
    QString FPlaylistSaveDir;
    QString FCopyFolder;
};

// The window's one set of tab commands, made and wired to the window's page container,
// strip and playback queue at the first call.
TPlaylistTabCommands* PlaylistTabCommands(TForm1* AForm);
