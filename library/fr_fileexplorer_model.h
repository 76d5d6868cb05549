#pragma once

// The file-explorer pane's list: one folder's entries, ".." first, then its folders, then
// the files whose names match the filters (case-insensitively), each part in natural
// order. A worker of the global thread pool lists and sorts the folder; the rows reach
// the main thread in slices, so a folder of any size never holds it for long. The folder
// is watched: a change lists it again and shows the new listing once it is whole.
// Main thread only, except the worker, which touches nothing but its own listing.
#include <QAbstractListModel>
#include <QIcon>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <memory>
#include <vector>

class QFileSystemWatcher;
struct TExplorerListing;

class TFolderListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    struct TEntry
    {
        QString Name;
        bool Dir = false;
    };
    // Rows handed to the main thread at once: each slice costs it well under 10 ms.
    static constexpr int SliceRows = 4000;

    explicit TFolderListModel(QObject* AParent = nullptr);
    ~TFolderListModel() override;

    // Lists APath (cleaned) afresh with the name filters ("*.ext" patterns); the rows of the
    // folder shown before go at once.
    void SetFolder(const QString& APath, const QStringList& ANameFilters);
    QString Folder() const { return FFolder; }
    QStringList NameFilters() const { return FFilters; }
    // True until the listing of the folder has been handed over whole.
    bool Loading() const { return FLoading; }

    bool IsDir(const QModelIndex& AIndex) const;
    QString FilePath(const QModelIndex& AIndex) const; // ".." gives the parent folder
    int RowOf(const QString& AName) const;             // -1 when not listed (yet)

    int rowCount(const QModelIndex& AParent = {}) const override;
    QVariant data(const QModelIndex& AIndex, int ARole) const override;

    // The listing as the worker makes it (any thread): sorted, ".." first unless APath is the root.
    static std::vector<TEntry> ListFolder(const QString& APath, const QStringList& ANameFilters,
                                          const std::atomic<bool>& ACancel);

private:
    void StartListing(bool AReplace);
    void TakeSlice(uint64_t AGeneration, bool AReplace, std::shared_ptr<std::vector<TEntry>> AList, size_t AFrom);

    QString FFolder;
    QStringList FFilters;
    std::vector<TEntry> FRows;
    bool FLoading = false;
    uint64_t FGeneration = 0;                   // of the listing under way; older slices are dropped
    std::shared_ptr<TExplorerListing> FListing;   // the listing under way
    QFileSystemWatcher* FWatcher;
    QTimer FChanged; // gathers a burst of changes into one listing
    QIcon FFolderIcon, FFileIcon;
};
