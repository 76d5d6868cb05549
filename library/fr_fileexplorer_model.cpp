/*
 * Lists a folder on a pool thread and feeds the sorted rows to the view in slices. SetFolder
 * empties the rows and starts a listing; a change on disk starts one too, but leaves the old rows
 * until the new ones are ready. The worker and the model share a TExplorerListing, through which
 * the model calls a listing off, and a generation number drops slices already queued from an older
 * one.
 */
#include "library/fr_fileexplorer_model.h"

#include "foundation/qv_utils.h"

#include <QDir>
#include <QDirIterator>
#include <QFileIconProvider>
#include <QFileSystemWatcher>
#include <QRegularExpression>
#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <mutex>

// What a listing's worker shares with its model: the model is posted to only while it lives.
struct TExplorerListing
{
    std::mutex Lock;
    TFolderListModel* Model = nullptr; // guarded by Lock; cleared when the model goes or lists anew
    // Atomic because ListFolder polls it between entries without taking Lock.
    std::atomic<bool> Cancel{false};
};

TFolderListModel::TFolderListModel(QObject* AParent) : QAbstractListModel(AParent), FWatcher(new QFileSystemWatcher(this))
{
    const QFileIconProvider icons;
    FFolderIcon = icons.icon(QFileIconProvider::Folder);
    FFileIcon = icons.icon(QFileIconProvider::File);
    FChanged.setSingleShot(true);
    // Each change restarts the timer, so listing waits for 200 ms of quiet: changes at 0, 150 and
    // 300 ms give one listing at 500 ms.
    FChanged.setInterval(200);
    connect(&FChanged, &QTimer::timeout, this, [this] { StartListing(true); });
    connect(FWatcher, &QFileSystemWatcher::directoryChanged, this, [this] { FChanged.start(); });
}

TFolderListModel::~TFolderListModel()
{
    // Under the lock the worker has either posted its result already, and Qt discards events for a
    // destroyed receiver, or it finds Model null and posts nothing.
    if (FListing) {
        std::lock_guard lock(FListing->Lock);
        FListing->Model = nullptr;
        FListing->Cancel = true;
    }
}

void TFolderListModel::SetFolder(const QString& APath, const QStringList& ANameFilters)
{
    // A change still waiting belongs to the folder being left; the new one is listed below anyway.
    FChanged.stop();
    // The rows go before FFolder changes, so FilePath cannot join an old name to the new folder.
    beginResetModel();
    FRows.clear();
    endResetModel();
    FFolder = QDir::cleanPath(APath);
    FFilters = ANameFilters;
    // Qt prints a warning when removePaths gets an empty list.
    if (!FWatcher->directories().isEmpty())
        FWatcher->removePaths(FWatcher->directories());
    FWatcher->addPath(FFolder);
    StartListing(false);
}

// Calls off the listing under way and starts another. AReplace tells TakeSlice to clear the rows
// shown when the first slice arrives; SetFolder has cleared them already and passes false.
void TFolderListModel::StartListing(bool AReplace)
{
    if (FListing) {
        std::lock_guard lock(FListing->Lock);
        FListing->Model = nullptr;
        FListing->Cancel = true;
    }
    FListing = std::make_shared<TExplorerListing>();
    FListing->Model = this;
    FLoading = true;
    const uint64_t generation = ++FGeneration;
    // The pool hands the job over under Qt's own lock, which ThreadSanitizer does not see in
    // an uninstrumented Qt: the job is published under a lock of ours as well.
    static std::mutex handOver;
    // The job captures copies of the folder and filters, so the worker reads no member of the
    // model.
    std::function<void()> job = [listing = FListing, folder = FFolder, filters = FFilters, generation, AReplace] {
        { std::lock_guard published(handOver); }
        auto list = std::make_shared<std::vector<TEntry>>(ListFolder(folder, filters, listing->Cancel));
        // Held through the post, so the model cannot be destroyed between the test and
        // invokeMethod. A cancelled listing comes back empty and is stopped here too.
        std::lock_guard lock(listing->Lock);
        if (TFolderListModel* model = listing->Model; model && !listing->Cancel)
            QMetaObject::invokeMethod(
                model, [model, generation, AReplace, list] { model->TakeSlice(generation, AReplace, list, 0); },
                Qt::QueuedConnection);
    };
    { std::lock_guard published(handOver); }
    QThreadPool::globalInstance()->start(std::move(job));
}

void TFolderListModel::TakeSlice(uint64_t AGeneration, bool AReplace, std::shared_ptr<std::vector<TEntry>> AList,
                                 size_t AFrom)
{
    // Cancelling does not recall slices already in the event queue; if listing 4 starts while a
    // slice of 3 waits, that slice ends here.
    if (AGeneration != FGeneration)
        return; // a newer listing is under way
    if (AFrom == 0 && AReplace) {
        // A listing after a change: the old rows give way to the new ones.
        beginResetModel();
        FRows.clear();
        endResetModel();
    }
    // With 10,000 entries the calls take rows 0 to 3999, 4000 to 7999 and 8000 to 9999. An empty
    // list inserts nothing and still ends the loading state.
    const size_t to = std::min(AList->size(), AFrom + size_t(SliceRows));
    if (to > AFrom) {
        beginInsertRows({}, int(FRows.size()), int(FRows.size() + (to - AFrom)) - 1);
        // The names are moved out of the shared list, which works because the slices do not
        // overlap and each is taken once.
        FRows.insert(FRows.end(), std::make_move_iterator(AList->begin() + qsizetype(AFrom)),
                     std::make_move_iterator(AList->begin() + qsizetype(to)));
        endInsertRows();
    }
    if (to < AList->size()) {
        // The rest after the events waiting now: the main thread stays free between slices.
        QMetaObject::invokeMethod(
            this, [this, AGeneration, AList, to] { TakeSlice(AGeneration, false, AList, to); }, Qt::QueuedConnection);
        return;
    }
    FLoading = false;
}

std::vector<TFolderListModel::TEntry> TFolderListModel::ListFolder(const QString& APath,
                                                                   const QStringList& ANameFilters,
                                                                   const std::atomic<bool>& ACancel)
{
    // "*.ext" patterns by their extension; any other pattern as a wildcard, ignoring case.
    QSet<QString> extensions;
    QList<QRegularExpression> patterns;
    for (const QString& f : ANameFilters) {
        // The search for another star starts at 1 to pass over the leading one. "*.MP3" is stored
        // as "mp3", while "live*.mp3" becomes a regular expression.
        if (f.startsWith(QLatin1String("*.")) && f.indexOf(QLatin1Char('*'), 1) < 0 && !f.contains(QLatin1Char('?')) &&
            !f.contains(QLatin1Char('[')))
            extensions.insert(f.mid(2).toLower());
        else
            patterns.append(QRegularExpression(QRegularExpression::wildcardToRegularExpression(f),
                                               QRegularExpression::CaseInsensitiveOption));
    }
    const auto matches = [&](const QString& AName) {
        const qsizetype dot = AName.lastIndexOf(QLatin1Char('.'));
        // "Song.MP3" is looked up as "mp3"; a name without a dot can match only through the
        // patterns.
        if (dot >= 0 && extensions.contains(AName.mid(dot + 1).toLower()))
            return true;
        return std::any_of(patterns.begin(), patterns.end(),
                           [&](const QRegularExpression& p) { return p.match(AName).hasMatch(); });
    };
    std::vector<TEntry> dirs, files;
    // Links show as what they point to; a link to nothing is not listed.
    QDirIterator it(APath, QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
    while (it.hasNext()) {
        if (ACancel)
            return {};
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isDir())
            dirs.push_back({info.fileName(), true});
        else if (matches(info.fileName()))
            files.push_back({info.fileName(), false});
    }
    const auto byName = [](const TEntry& a, const TEntry& b) {
        const int c = CompareTextLogical(a.Name, b.Name);
        // Names that compare as equal in natural order fall back to plain string order, so
        // different names keep a fixed order from one listing to the next.
        return c != 0 ? c < 0 : a.Name < b.Name;
    };
    std::sort(dirs.begin(), dirs.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    std::vector<TEntry> rows;
    rows.reserve(dirs.size() + files.size() + 1);
    if (!QDir(APath).isRoot())
        rows.push_back({QStringLiteral(".."), true});
    rows.insert(rows.end(), std::make_move_iterator(dirs.begin()), std::make_move_iterator(dirs.end()));
    rows.insert(rows.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
    return rows;
}

bool TFolderListModel::IsDir(const QModelIndex& AIndex) const
{
    return AIndex.isValid() && size_t(AIndex.row()) < FRows.size() && FRows[size_t(AIndex.row())].Dir;
}

QString TFolderListModel::FilePath(const QModelIndex& AIndex) const
{
    if (!AIndex.isValid() || size_t(AIndex.row()) >= FRows.size())
        return {};
    // cleanPath resolves the parent row: "/music/rock" with ".." gives "/music".
    return QDir::cleanPath(FFolder + QLatin1Char('/') + FRows[size_t(AIndex.row())].Name);
}

int TFolderListModel::RowOf(const QString& AName) const
{
    for (size_t i = 0; i < FRows.size(); ++i)
        if (FRows[i].Name == AName)
            return int(i);
    return -1;
}

int TFolderListModel::rowCount(const QModelIndex& AParent) const
{
    // A list has no children, so a valid parent must report zero rows.
    return AParent.isValid() ? 0 : int(FRows.size());
}

QVariant TFolderListModel::data(const QModelIndex& AIndex, int ARole) const
{
    if (!AIndex.isValid() || size_t(AIndex.row()) >= FRows.size())
        return {};
    const TEntry& e = FRows[size_t(AIndex.row())];
    if (ARole == Qt::DisplayRole)
        return e.Name;
    if (ARole == Qt::DecorationRole)
        return e.Dir ? FFolderIcon : FFileIcon;
    return {};
}
