#pragma once

// The file-explorer pane: a folder combo above a list of one folder's sub-folders,
// playable files, playlists (*.m3u, *.m3u8) and line-input files (*.in), the parent
// folder first. Files go to the current playlist by double-click, Insert or the menu.
// Main thread only.
//
// The list is a TFolderListModel, which lists folders on a worker and hands the rows
// over in slices (library/fr_fileexplorer_model.h). Symbolic links show as what they point to; Windows shortcuts (*.lnk) mean nothing here and
// are not listed. "The computer's drives" of an invalid folder is the root "/".
//
// Boundaries (library/sv_panelinks.h): the player control through PlayerLink (the
// current playlist and InsertAfterSelected), pre-listen and the track tool through
// LibraryPaneServices. The work-zone tab restores the pane through Folder.
#include <QStringList>
#include <QWidget>

class QComboBox;
class QListView;
class QMenu;
class TLibraryPlayerLink;
class TQVPanel;
class TFolderListModel;

class TFileExplorerFr : public QWidget
{
    Q_OBJECT
public:
    explicit TFileExplorerFr(QWidget* AParent = nullptr);
    ~TFileExplorerFr() override;

    void Init();
    void UpdateColors();

    QString Folder() const;
    void SetFolder(const QString& AValue); // missing or empty: the root "/"

    TLibraryPlayerLink* PlayerLink() const { return FLink; }
    void SetPlayerLink(TLibraryPlayerLink* ALink) { FLink = ALink; }

    // --- Commands ---------------------------------------------------------------------
    QString SelectedFile() const; // empty when nothing or a folder is selected
    void AddToPlaylist();
    void DoubleClick();
    void Refresh();
    void Prelisten();
    void Cuebench();

    // The list's name filters: the playable extensions, then the playlists and line inputs.
    static QStringList NameFilters();

    QComboBox* FolderCombo() const { return JamShellCombo1; }
    QListView* List() const { return JamShellList1; }
    TFolderListModel* Model() const { return FModel; }
    QMenu* Menu() const { return PopupMenu1; }
    // Selects the entry named AName in the folder shown; false when it is not listed (yet).
    bool SelectEntry(const QString& AName);

protected:
    bool eventFilter(QObject* AObj, QEvent* AEvent) override;

private:
    void MakeModel();
    void ShowFolder(const QString& APath);
    void FillCombo(const QString& APath);

    QComboBox* JamShellCombo1;
    TQVPanel* QVPanel1;
    QListView* JamShellList1;
    TFolderListModel* FModel = nullptr;
    QMenu* PopupMenu1;
    QString FFolder;
    QString FKeepEntry; // selected before a change on disk relisted the folder; selected again when it arrives
    TLibraryPlayerLink* FLink = nullptr;
};
