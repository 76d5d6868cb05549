#include "library/sv_search.h"

#include "foundation/qv_utils.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_utils.h"
#include "library/db_sqlite.h"
#include "library/db_sqlite_tracks.h"
#include "library/sv_panelinks.h"
#include "library/tagedit.h"

#include <QFile>

#include <algorithm>
#include <chrono>

#include <dirent.h>
#include <sys/stat.h>

namespace {

std::mutex GListingsLock;
std::condition_variable GListingsEnded;
int GListingsRunning = 0; // guarded by GListingsLock

void ShowTempTableError(TTempTableError AError)
{
    MyMessageBox(QStringLiteral("An error occurred while processing the file list from a folder (%1)").arg(int(AError)),
                 QStringLiteral("Error"), MB_ICONERROR);
}

} // namespace

bool EnterTempRows(TdmSQLite& ADb, TSearchTempTable& ATable, int32_t AGen,
                   const std::function<QList<TLibraryTrack>()>& ARows, const QList<TLibraryTrack>& ANew,
                   TTempTableError& AError)
{
    AError = tteNone;
    if (!ADb.LockCS())
        return false;
    struct TUnlock
    {
        TdmSQLite& Db;
        ~TUnlock() { Db.UnlockCS(); }
    } unlock{ADb};
    if (ATable.Gen.load() != AGen)
        return false;
    const int32_t connectId = ADb.ConnectId();
    if (ATable.FilledGen != AGen || ATable.FilledConnectId != connectId) {
        ATable.FilledGen = -1;
        if (!ADb.LibraryCreateTempTable(ATable.Name)) {
            AError = tteCreate;
            return false;
        }
        const QList<TLibraryTrack> rows = ARows();
        if (!rows.isEmpty() && !ADb.LibraryTempTableInsert(ATable.Name, rows)) {
            AError = tteInsert;
            return false;
        }
        ATable.FilledGen = AGen;
        ATable.FilledConnectId = connectId;
    }
    if (!ANew.isEmpty() && !ADb.LibraryTempTableInsert(ATable.Name, ANew)) {
        ATable.FilledGen = -1; // part of the batch may be in: refill next time
        AError = tteInsert;
        return false;
    }
    return true;
}

// --- TFolderListing ----------------------------------------------------------------

QList<TLibraryTrack> TFolderListing::Rows() const
{
    std::lock_guard lock(FLock);
    return FRows;
}

qsizetype TFolderListing::RowCount() const
{
    std::lock_guard lock(FLock);
    return FRows.size();
}

// --- TSearchLoadFolderThrd -----------------------------------------------------------

TSearchLoadFolderThrd::TSearchLoadFolderThrd(std::shared_ptr<TFolderListing> AListing,
                                             std::shared_ptr<TSearchTempTable> ATable, std::function<void()> ADone)
    : TThread(QStringLiteral("SearchLoadDirThrd")), FListing(std::move(AListing)), FTable(std::move(ATable)),
      FDone(std::move(ADone))
{
    std::lock_guard lock(GListingsLock);
    ++GListingsRunning;
}

TSearchLoadFolderThrd::~TSearchLoadFolderThrd()
{
    TerminateAndWait();
    std::lock_guard lock(GListingsLock);
    --GListingsRunning;
    GListingsEnded.notify_all();
}

void TSearchLoadFolderThrd::Execute()
{
    FLastFlush = TickCount64();
    Walk(FListing->Folder);
    if (Terminated())
        return;
    Flush(true);
    if (Terminated())
        return;
    FListing->FDone = true;
    if (FDone)
        FDone();
}

void TSearchLoadFolderThrd::Walk(const QString& AFolder)
{
    // readdir rather than QDir: a stop is noticed while a big folder is still being
    // read, and no entry is looked at twice.
    // Full paths made while reading, in one go: the paths that the rows keep lie together
    // instead of among each file's short-lived allocations.
    struct TEntry
    {
        QString Path;
        bool Dir;
    };
    QList<TEntry> entries;
    const QByteArray path = QFile::encodeName(AFolder);
    DIR* d = opendir(path.constData());
    if (!d)
        return;
    const QString prefix = AFolder + u'/';
    int count = 0;
    while (dirent* e = readdir(d)) {
        if ((++count & 1023) == 0 && Terminated())
            break;
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        bool dir = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            // A link counts as what it points to, but a link to a folder is not followed:
            // one to a folder above would walk for ever.
            struct stat st
            {
            };
            const QByteArray full = path + '/' + n;
            if (lstat(full.constData(), &st) != 0 || S_ISLNK(st.st_mode)) {
                if (stat(full.constData(), &st) != 0 || S_ISDIR(st.st_mode))
                    continue;
            }
            dir = S_ISDIR(st.st_mode);
        }
        entries.append({prefix + QFile::decodeName(n), dir});
    }
    closedir(d);
    if (Terminated())
        return;
    // Listing order: by name, ignoring case, as the file system lists them on Windows.
    const qsizetype nameAt = prefix.size();
    std::sort(entries.begin(), entries.end(), [nameAt](const TEntry& A, const TEntry& B) {
        const QStringView a = QStringView(A.Path).sliced(nameAt), b = QStringView(B.Path).sliced(nameAt);
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    for (const TEntry& entry : entries) {
        if (Terminated())
            return;
        if (entry.Dir)
            Walk(entry.Path);
        else if (IsPlayableSearchRec(entry.Path)) // looks at the name part only
            AddFile(entry.Path);
    }
}

void TSearchLoadFolderThrd::AddFile(const QString& APath)
{
    TLibraryTrack track;
    track.FN = APath;
    if (TdmSQLite* db = dmSQLite())
        track.TrackId = TdmSQLiteTracks(*db).GetTrackId(APath, true);
    else
        track.TrackId = -1;
    try {
        TPlaylistEntry entry;
        TagManager()->ReadInfo(APath, entry, nullptr, tfWithAddInfo, track.TrackId);
    } catch (const std::exception&) {
        // No storage set up, or an unreadable file: the row stays, without cached tags.
    }
    if (TLibraryPaneServices* services = LibraryPaneServices())
        services->TrackDuration(APath);
    FListing->FFound.fetch_add(1);
    FPending.append(track);
    Flush(false);
}

void TSearchLoadFolderThrd::Flush(bool AForce)
{
    if (FPending.isEmpty())
        return;
    const int64_t now = TickCount64();
    if (!AForce && FPending.size() < BatchRows && now - FLastFlush < BatchMs)
        return;
    FLastFlush = now;
    TdmSQLite* db = dmSQLite();
    if (!db)
        return;
    // The rows so far are read under the module lock, which also orders this batch
    // with the searches that read them.
    if (!db->LockCS())
        return;
    TTempTableError error = tteNone;
    bool entered = false;
    {
        entered = EnterTempRows(
            *db, *FTable, FListing->Gen, [this] { return FListing->Rows(); }, FPending, error);
        if (entered) {
            std::lock_guard lock(FListing->FLock);
            FListing->FRows.append(FPending);
        }
    }
    db->UnlockCS();
    if (entered) {
        FPending.clear();
    } else if (error != tteNone && db->PingResult() && !FReported) {
        FReported = true;
        ShowTempTableError(error);
    }
    // Rows that could not be entered wait for the next batch; a stopped listing is
    // left by the walk.
}

int SearchListingsRunning()
{
    std::lock_guard lock(GListingsLock);
    return GListingsRunning;
}

bool WaitSearchListingsStopped(int ATimeoutMs)
{
    std::unique_lock lock(GListingsLock);
    return GListingsEnded.wait_for(lock, std::chrono::milliseconds(ATimeoutMs), [] { return GListingsRunning == 0; });
}

// --- TSerialWorker -------------------------------------------------------------------

TSerialWorker::TSerialWorker(const QString& AName) : FName(AName)
{
    FThread = std::thread([this] { Run(); });
}

TSerialWorker::~TSerialWorker()
{
    {
        std::lock_guard lock(FLock);
        FStop = true;
        FJobs.clear();
    }
    FWake.notify_all();
    if (FThread.joinable())
        FThread.join();
}

void TSerialWorker::Post(std::function<void()> AJob)
{
    {
        std::lock_guard lock(FLock);
        FJobs.push_back(std::move(AJob));
    }
    FWake.notify_one();
}

void TSerialWorker::PostFront(std::function<void()> AJob)
{
    {
        std::lock_guard lock(FLock);
        FJobs.push_front(std::move(AJob));
    }
    FWake.notify_one();
}

bool TSerialWorker::WaitIdle(int ATimeoutMs)
{
    std::unique_lock lock(FLock);
    return FIdle.wait_for(lock, std::chrono::milliseconds(ATimeoutMs), [this] { return FJobs.empty() && !FBusy; });
}

void TSerialWorker::Run()
{
    TThread::NameThreadForDebugging(FName);
    std::unique_lock lock(FLock);
    for (;;) {
        FWake.wait(lock, [this] { return FStop || !FJobs.empty(); });
        if (FStop)
            break;
        std::function<void()> job = std::move(FJobs.front());
        FJobs.pop_front();
        FBusy = true;
        lock.unlock();
        try {
            job();
        } catch (const std::exception& e) {
            qWarning("%s: %s", qPrintable(FName), e.what());
        } catch (...) {
            qWarning("%s: unknown exception", qPrintable(FName));
        }
        job = nullptr; // its captures go before the worker counts as idle
        lock.lock();
        FBusy = false;
        if (FJobs.empty())
            FIdle.notify_all();
    }
    FBusy = false;
    FIdle.notify_all();
}

TSerialWorker& SearchDbWorker()
{
    static TSerialWorker worker(QStringLiteral("SearchDbWorker"));
    return worker;
}

TSerialWorker& SearchRowLoader()
{
    static TSerialWorker worker(QStringLiteral("SearchRowLoader"));
    return worker;
}
