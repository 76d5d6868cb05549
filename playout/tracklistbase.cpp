/*
 * Keeps the remaining files of each track list in memory, reads them from a folder or playlist,
 * and carries them across restarts in a cache file. LoadTrackList and GetTrackListSourceHash both
 * go through LoadSourceFiles, so files and hash come from the same kind of listing, which a
 * process-wide cache reuses while the source's stamp stands. Selections of one list are serialised
 * by entering its section, with or without a time limit, and leaving it afterwards. DoSaveState
 * copies the lists under CS and writes the file later, while LoadState replaces them all.
 * Background work goes through StartJob, whose count the destructor waits on.
 */
#include "playout/tracklistbase.h"

#include "foundation/com_settings.h"
#include "foundation/com_stream.h"
#include "foundation/file_utils.h"
#include "foundation/qv_utils.h"
#include "foundation/sv_report.h"
#include "foundation/sv_utils.h"
#include "platform/sys/sys_thread.h"
#include "foundation/sv_utils_items.h"
#include "foundation/sv_utils_m3u.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>

#include <sys/stat.h>

namespace {

// A job of the engine on a thread of its own, freed when it ends.
class TTrackListJob : public TThread
{
public:
    TTrackListJob(const QString& AName, std::function<void()> AJob) : TThread(AName), FJob(std::move(AJob))
    {
        // The thread object deletes itself when Execute returns, so nobody may keep or use the
        // pointer once the thread has been started.
        FreeOnTerminate = true;
    }

protected:
    void Execute() override { FJob(); }

private:
    std::function<void()> FJob;
};


// Lines as a string list's text gives them: breaks at CR LF, CR or LF, and a
// break at the very end starts no further line.
QStringList TextToLines(const QString& AText)
{
    // For example "a", CR LF, LF, "b", CR gives the three lines "a", "" and "b": the pair counts
    // as one break, the lone LF yields an empty line, and start equals n after the last CR.
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = AText.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = AText[i];
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(AText.mid(start, i - start));
        if (c == u'\r' && i + 1 < n && AText[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(AText.mid(start));
    return lines;
}

// Entries written by the Windows program may name the source with "\".
QString LocateSource(const QString& ASource)
{
    // The name as written is tried first, so an existing file whose name really contains a
    // backslash wins. When neither spelling exists the text comes back unchanged.
    if (ASource.isEmpty() || QFileInfo::exists(ASource) || !ASource.contains(u'\\'))
        return ASource;
    QString alt = ASource;
    alt.replace(u'\\', u'/');
    return QFileInfo::exists(alt) ? alt : ASource;
}

} // namespace

// --- Cache records ----------------------------------------------------------------

TTrackListState::TTrackListState(QObject* parent) : TComponent(parent), C(new TTrackListStateItemC(this)) {}

QString TrackListCachePath()
{
    return GetDataFolder() + QStringLiteral("Temp/TrackList_v2.cache");
}

// --- TTrackListCommon -------------------------------------------------------------

TTrackListCommon::TTrackListCommon() = default;

TTrackListCommon::~TTrackListCommon()
{
    // Jobs capture this engine, so they must be over before the maps go. Members of a derived
    // class are already destroyed at this point; a derived class whose jobs use its own members
    // has to wait in its own destructor.
    WaitForJobs();
    {
        std::lock_guard lock(CS);
        TLS.clear();
    }
    std::lock_guard lock(TLCSLock);
    TLCS.clear();
}

QString TTrackListCommon::GetNextTrack(const QString&, bool, bool)
{
    throw ENotImplemented("GetNextTrack");
}

QString TTrackListCommon::PeekNextTrack(const QString&)
{
    throw ENotImplemented("PeekNextTrack");
}

void TTrackListCommon::GetNextTrackThrd(HWND, const QString&, bool, bool)
{
    throw ENotImplemented("GetNextTrackThrd");
}

bool TTrackListCommon::TrackSelected(const QString& FN)
{
    std::lock_guard lock(CS);
    // A lookup with find, not the index operator, so that asking about an unknown list does not
    // create an empty one.
    const auto it = TLS.find(FN);
    return it != TLS.end() && it->second->TrackSelected;
}

void TTrackListCommon::EnterCS()
{
    CS.lock();
}

void TTrackListCommon::LeaveCS()
{
    CS.unlock();
}

void TTrackListCommon::EnterTLCS(const QString& FN)
{
    TTLCriticalSection* section;
    {
        std::lock_guard lock(TLCSLock);
        auto& slot = TLCS[FN];
        if (!slot)
            slot = std::make_unique<TTLCriticalSection>();
        section = slot.get();
        // Counted before the wait begins and still under TLCSLock, so InsideTLCS sees a waiter as
        // well as a holder.
        ++section->Users;
    }
    // Locked after TLCSLock is released. The holder needs TLCSLock in LeaveTLCS, so waiting here
    // with it held would deadlock. The pointer stays good meanwhile because the map owns sections
    // through unique_ptr, and adding others does not move them.
    section->Lock.lock();
}

bool TTrackListCommon::TryEnterTLCS(const QString& FN, int ATimeoutMs)
{
    TTLCriticalSection* section;
    {
        std::lock_guard lock(TLCSLock);
        auto& slot = TLCS[FN];
        if (!slot)
            slot = std::make_unique<TTLCriticalSection>();
        section = slot.get();
        ++section->Users;
    }
    // A negative timeout counts as 0, a single try. On a timeout the count taken above is given
    // back, or InsideTLCS would report the list as busy for good.
    if (section->Lock.try_lock_for(std::chrono::milliseconds(std::max(ATimeoutMs, 0))))
        return true;
    std::lock_guard lock(TLCSLock);
    --section->Users;
    return false;
}

void TTrackListCommon::LeaveTLCS(const QString& FN)
{
    // Must run on the thread that entered, as a mutex may be unlocked only by its owner. The
    // unlock and the count change happen under TLCSLock together, so InsideTLCS never sees one
    // without the other.
    std::lock_guard lock(TLCSLock);
    const auto it = TLCS.find(FN);
    if (it == TLCS.end())
        return;
    it->second->Lock.unlock();
    --it->second->Users;
}

bool TTrackListCommon::InsideTLCS(const QString& FN)
{
    // Only tries the lock, so the caller never waits here. A busy dictionary is answered with
    // true, the cautious reply, because the real state cannot be read.
    std::unique_lock lock(TLCSLock, std::try_to_lock);
    if (!lock.owns_lock())
        return true;
    const auto it = TLCS.find(FN);
    return it != TLCS.end() && it->second->Locked();
}

bool FileStampOf(const QString& APath, TFileStamp& AStamp, bool ARegular)
{
    struct stat st;
    if (::stat(QFile::encodeName(APath).constData(), &st) != 0 || (ARegular && !S_ISREG(st.st_mode)))
        return false;
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005. The change time
    // catches an edit after which the modification time was set back. AStamp is left alone when
    // the function returns false.
    AStamp = {int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
              int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec, int64_t(st.st_size), int64_t(st.st_ino),
              int64_t(st.st_dev)};
    return true;
}

int64_t WallClockNs()
{
    // The system clock is needed, not a steady one, because the result is compared with file
    // times.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

namespace {

// The last listing of each folder source (without subfolders) and playlist source, reused while
// the source's stamp is unchanged. An entry added, removed or renamed, or a playlist written, sets
// the modification time; one younger than two seconds at the listing may hide a change made in
// the same tick of the file system's clock, so such a listing is not kept.
struct TListingCache
{
    struct TEntry
    {
        TFileStamp Stamp;
        QStringList Files;
        int64_t Hash = 0; // HashListing(Files)
    };
    std::mutex Lock;
    std::map<QString, TEntry> Entries; // guarded by Lock; by source path and kind
    static constexpr int MaxEntries = 64;
};

TListingCache& ListingCache()
{
    // A static shared by all engines of the process; C++ makes its first construction safe between
    // threads, and Lock guards the entries afterwards.
    static TListingCache cache;
    return cache;
}

QStringList ListSource(const QString& ASource, bool AFolder, bool ASubfolders)
{
    QStringList files;
    if (AFolder) {
        files = ListFiles(ASource, ASubfolders,
                          [](const QFileInfo& AEntry) { return IsPlayableSearchRec(AEntry.fileName()); });
        // Names equal in natural order still need one fixed order, or the hash would wander.
        std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
            const int c = CompareTextLogical(a, b);
            return c != 0 ? c < 0 : a < b;
        });
    } else {
        // A playlist keeps its own order and its repeated entries, since both are part of what is
        // to be played; only folder listings are sorted.
        TPlaylistEntryArr entries;
        LoadM3UFile(ASource, entries);
        files.reserve(entries.size());
        for (const TPlaylistEntry& entry : entries)
            files.append(entry.Filename);
    }
    return files;
}

} // namespace

QStringList TTrackListCommon::LoadSourceFiles(const QString& FN)
{
    return LoadSourceFiles(FN, nullptr);
}

QStringList TTrackListCommon::LoadSourceFiles(const QString& FN, int64_t* AHash)
{
    // Set first, so that the early returns below, for an empty text or a source that is neither
    // folder nor playlist, still hand back a defined value: the hash of an empty listing.
    if (AHash)
        *AHash = HashListing({});
    if (FN.isEmpty())
        return {};
    const int flags = GetTrackListFlags(FN);
    QString source = LocateSource(GetTrackListSource(FN));
    const bool folder = !source.isEmpty() && QFileInfo(source).isDir();
    if (folder) {
        // Trailing separators go, so "/music/" and "/music" share one cache key; the length test
        // keeps the root "/" whole.
        while (source.size() > 1 && (source.endsWith(u'/') || source.endsWith(u'\\')))
            source.chop(1);
    } else if (!IsM3UPlaylist(source)) {
        return {};
    }
    const bool subfolders = folder && (flags & tlfSubfolders);
    // A subfolder's changes do not show in its parent's stamp: such a walk is done each time.
    TFileStamp stamp;
    // The stamp is taken before the listing. If the source changes while it is read, the stored
    // stamp is already out of date and the next call lists again.
    const bool stamped = !subfolders && FileStampOf(source, stamp);
    // The playable types are part of a folder's listing: a change of them lists it again.
    const QString key = folder ? QStringLiteral("d:") + PlayableExtensions().join(u'|') + u':' + source
                               : QStringLiteral("f:") + source;
    TListingCache& cache = ListingCache();
    if (stamped) {
        std::lock_guard lock(cache.Lock);
        const auto it = cache.Entries.find(key);
        if (it != cache.Entries.end() && it->second.Stamp == stamp) {
            if (AHash)
                *AHash = it->second.Hash;
            return it->second.Files;
        }
    }
    const int64_t listedAtNs = WallClockNs();
    // Read without the cache lock, so a slow disk does not hold up other lists. Two threads may
    // list the same source at once; the later one simply overwrites the entry.
    QStringList files = ListSource(source, folder, subfolders);
    // With the listing begun at 10 s the limit is 8 s: a source modified at 7 s is kept, one
    // modified at 8.5 s is not and will be read again.
    const bool keep = stamped && stamp.MtimeNs < listedAtNs - StampRacyNs;
    // The hash goes with a kept listing, so that a selection on an unchanged source takes both.
    const int64_t hash = AHash || keep ? HashListing(files) : 0;
    if (AHash)
        *AHash = hash;
    if (keep) {
        std::lock_guard lock(cache.Lock);
        // Room is made only when a new key would exceed the limit. The entry dropped is the first
        // in key order, not the oldest; losing it costs one more listing.
        if (cache.Entries.size() >= size_t(TListingCache::MaxEntries) && !cache.Entries.contains(key))
            cache.Entries.erase(cache.Entries.begin());
        cache.Entries[key] = {stamp, files, hash};
    }
    return files;
}

void TTrackListCommon::LoadTrackList(const QString& FN, QStringList& SL)
{
    if (FN.isEmpty())
        return;
    const QString source = LocateSource(GetTrackListSource(FN));
    // A folder's files are added to what SL already holds, while a playlist's replace it. The
    // shuffle works on this copy, so the cached listing keeps its order.
    if (!source.isEmpty() && QFileInfo(source).isDir())
        SL.append(LoadSourceFiles(FN));
    else if (IsM3UPlaylist(source))
        SL = LoadSourceFiles(FN);
    if (GetTrackListFlags(FN) & tlfRandom)
        ShuffleStrings(SL);
}

int64_t TTrackListCommon::HashListing(const QStringList& AFiles)
{
    // A real digest of the listing: a sum of characters would miss a rename that
    // only reorders letters.
    QCryptographicHash hash(QCryptographicHash::Sha1);
    static const char16_t crlf[2] = {u'\r', u'\n'};
    // The break after each line is hashed too, which keeps "ab", "c" apart from "a", "bc". Each
    // UTF-16 unit counts as two bytes.
    for (const QString& line : AFiles) {
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(line.utf16()), line.size() * 2));
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(crlf), sizeof(crlf)));
    }
    const QByteArray digest = hash.result();
    uint32_t low = 0;
    // The first four digest bytes, lowest first: 01 02 00 00 gives 0x0201, or 513. The result is
    // never negative and fits the cache record's 32-bit Hash.
    for (int i = 0; i < 4; ++i)
        low |= uint32_t(uint8_t(digest[i])) << (8 * i);
    return int64_t(low);
}

int64_t TTrackListCommon::GetTrackListSourceHash(const QString& FN)
{
    int64_t hash = 0;
    LoadSourceFiles(FN, &hash);
    return hash;
}

void TTrackListCommon::InvalidateAll()
{
    // Only the flag is cleared; the files stay in SL in their order.
    std::lock_guard lock(CS);
    for (auto& entry : TLS)
        entry.second->TrackSelected = false;
}

bool TTrackListCommon::GetListState(const QString& FN, TTrackListItem& AState)
{
    std::lock_guard lock(CS);
    const auto it = TLS.find(FN);
    if (it == TLS.end())
        return false;
    // Copied under CS, so the caller can read its copy without a lock. It does not follow later
    // changes.
    AState = *it->second;
    return true;
}

int TTrackListCommon::ListCount()
{
    std::lock_guard lock(CS);
    return int(TLS.size());
}

// --- Jobs -----------------------------------------------------------------------

void TTrackListCommon::JobStarted()
{
    std::lock_guard lock(FJobLock);
    ++FJobs;
}

void TTrackListCommon::JobEnded()
{
    std::lock_guard lock(FJobLock);
    --FJobs;
    // Notified with the lock still held: a waiting destructor cannot return from its wait, and
    // destroy the condition variable, until this thread has let go of the lock.
    FJobsDone.notify_all();
}

void TTrackListCommon::StartJob(const QString& AName, std::function<void()> AJob)
{
    // Counted before the thread exists, so a WaitForJobs that starts right after cannot miss it.
    JobStarted();
    auto* thread = new TTrackListJob(AName, [this, job = std::move(AJob)] {
        try {
            job();
        } catch (const std::exception& e) {
            ReportErrorSafe(QString::fromUtf8(e.what()));
        } catch (...) {
            ReportErrorSafe(QStringLiteral("TrackList: unknown error"));
        }
        // Reached however the job ended, since both handlers above swallow the exception. It must
        // stay the last use of the engine, which may be destroyed as soon as the count is zero.
        JobEnded();
    });
    thread->Start();
}

void TTrackListCommon::WaitForJobs()
{
    std::unique_lock lock(FJobLock);
    // Waits without a limit. A job must not call this, as it would wait for itself.
    FJobsDone.wait(lock, [this] { return FJobs == 0; });
}

// --- Cache ----------------------------------------------------------------------

void TTrackListCommon::SaveState(bool AThrd)
{
    // The direct save runs on the caller's thread, does not look at FThreadCnt and lets errors
    // reach the caller; FSaveLock keeps it from writing at the same time as a background save.
    if (!AThrd) {
        DoSaveState();
        return;
    }
    // One background save at a time; a request while one runs is dropped.
    int expected = 0;
    if (!FThreadCnt.compare_exchange_strong(expected, 1))
        return;
    StartJob(QString(), [this] {
        try {
            DoSaveState();
        } catch (...) {
            // The count goes back before the error travels on to StartJob's handler, or every
            // later background save would be dropped.
            FThreadCnt.fetch_sub(1);
            throw;
        }
        FThreadCnt.fetch_sub(1);
    });
}

void TTrackListCommon::DoSaveState()
{
    TTrackListState state;
    {
        std::lock_guard lock(CS);
        for (const auto& [key, item] : TLS) {
            if (key.trimmed().isEmpty())
                continue;
            const qsizetype n = item->SL.size();
            // Empty and oversized lists are left out, so after a restart they are loaded from
            // their sources.
            if (n < 1 || n > MaxCachedTrackListLines)
                continue;
            try {
                TTrackListStateItem* record = state.C->Add();
                record->Src = key;
                record->Cnt = TrimLowChars(item->SL.join(QStringLiteral("\r\n")));
                record->Hash = uint32_t(item->SrcHash);
                record->D = item->LastAccess;
            } catch (const std::exception& e) {
                throw std::runtime_error(QStringLiteral("TL save error \"%1 (%2)\" (path=%3)")
                                             .arg(QString::fromUtf8(e.what()), QStringLiteral("Exception"), key)
                                             .toStdString());
            }
        }
    }
    // The file is written outside CS, so selections never wait for the disk.
    std::lock_guard lock(FSaveLock);
    const QString fileName = TrackListCachePath();
    QDir().mkpath(GetDataFolder() + QStringLiteral("Temp"));
    try {
        SaveComponentToTextFile(&state, fileName);
    } catch (const EStreamError&) {
        // A failed write ends quietly and skips BackupFile, so it does not replace the backup of
        // an earlier good file.
        return;
    }
    BackupFile(fileName);
}

void TTrackListCommon::LoadState()
{
    const QString fileName = TrackListCachePath();
    try {
        RestoreFileFromBackup(fileName, true);
    } catch (const std::exception&) {
        // A failed restore leaves the lists to be loaded from their sources.
    }
    TTrackListState state;
    const QFileInfo info(fileName);
    if (info.isFile() && info.size() <= MaxTrackListCacheSize) {
        QFile file(fileName);
        if (file.open(QIODevice::ReadOnly)) {
            try {
                TextToComponent(&state, file.readAll());
            } catch (const std::exception&) {
                state.C->Clear(); // damaged: the lists come from their sources
            }
        }
    }
    const TDateTime now = Now();
    std::lock_guard lock(CS);
    TLS.clear();
    for (int i = 0; i < state.C->Count(); ++i) {
        const TTrackListStateItem* record = state.C->GetItem(i);
        // Dates count in days, so a list last used 15 days ago is dropped and one used exactly 14
        // days ago stays.
        if (now - record->D > TrackListCacheDays)
            continue;
        auto item = std::make_unique<TTrackListItem>();
        item->SL = TextToLines(record->Cnt);
        // One blank line at either end is taken as a by-product of the stored text. A list of a
        // single line is kept as it is.
        if (item->SL.size() > 1 && item->SL.first().trimmed().isEmpty())
            item->SL.removeFirst();
        if (item->SL.size() > 1 && item->SL.last().trimmed().isEmpty())
            item->SL.removeLast();
        item->SrcHash = int64_t(record->Hash);
        item->LastAccess = record->D;
        // Keys ignore case, so of two records differing only in case the later one wins.
        // TrackSelected starts false: a held choice does not survive a restart.
        TLS[record->Src] = std::move(item);
    }
}
