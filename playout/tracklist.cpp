#include "playout/tracklist.h"

#include "foundation/com_playerini.h"
#include "foundation/qv_utils.h"
#include "foundation/sv_commands.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_report.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "library/tagedit.h"
#include "platform/sys/sys_thread.h"
#include "platform/wnd/wnd.h"
#include "playout/audio_playback_controller.h"
#include "playout/sv_playedhistory.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

// What a main-thread call and the helper that works for it share; guarded by CS.
struct TTrackList::TMainRequest
{
    bool Committed = false; // the helper has decided the list's new state for the caller
    bool Finished = false;  // the helper is done, the list's lock released
    bool Abandoned = false; // the caller gave up before the commit: nothing is consumed
    QString Result;
};

// The selection thread of the playback controllers.
class TTrackListSelectThrd : public TThread
{
public:
    TTrackListSelectThrd(TTrackList* AEngine, HWND AWnd, const QString& AFN, bool ADel, bool ANoMsg)
        : TThread(QStringLiteral("SelectTL")), FN(AFN), Del(ADel), NoMsg(ANoMsg), Wnd(AWnd), FEngine(AEngine)
    {
        FreeOnTerminate = true;
    }

    QString FN;
    bool Del;
    bool NoMsg;
    HWND Wnd;

protected:
    void Execute() override
    {
        bool ok = false;
        try {
            FEngine->GetNextTrack(FN, Del, NoMsg); // the list now holds the choice
            ok = true;
        } catch (const std::exception& e) {
            ReportErrorSafe(QString::fromUtf8(e.what()));
        }
        // Out of the registry first: the controller may ask again as soon as it hears.
        TSelectThrdList::Remove(FN);
        if (ok)
            PostMessage(Wnd, WM_SV_NEXTTRACKRESOLVED, 0, 0);
        FEngine->JobEnded(); // the engine may go from here on
    }

private:
    TTrackList* FEngine;
};

// --- TSelectThrdList -------------------------------------------------------------

namespace {

std::mutex GSelectLock;
QStringList GSelectList;

qsizetype SelectIndex(const QString& FN)
{
    for (qsizetype i = 0; i < GSelectList.size(); ++i)
        if (GSelectList[i].compare(FN, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

void TSelectThrdList::Add(const QString& FN)
{
    std::lock_guard lock(GSelectLock);
    GSelectList.append(FN);
}

bool TSelectThrdList::InList(const QString& FN)
{
    std::lock_guard lock(GSelectLock);
    return SelectIndex(FN) >= 0;
}

void TSelectThrdList::Remove(const QString& FN)
{
    std::lock_guard lock(GSelectLock);
    const qsizetype i = SelectIndex(FN);
    if (i >= 0)
        GSelectList.removeAt(i);
}

bool TSelectThrdList::AddIfAbsent(const QString& FN)
{
    std::lock_guard lock(GSelectLock);
    if (SelectIndex(FN) >= 0)
        return false;
    GSelectList.append(FN);
    return true;
}

// --- Rules ------------------------------------------------------------------------

namespace {

// The repeat-protection part of the rules: the artist, the file or the artist and album
// played within their windows. AIndex belongs to a history read lock the caller holds.
bool RepeatRejects(const TPlayedRepeatIndex& AIndex, const QString& AArtist, const QString& AAlbum,
                   const QString& AFilename)
{
    const TPlayerIni* ps = PlayerIni();
    if (!ps)
        return false;
    const TDateTime now = Now();
    const QString artist = AArtist.trimmed();
    if (ps->DoNotRepeatArtist && !artist.isEmpty() && AIndex.ArtistWithin(artist, now, ps->DoNotRepeatArtistTime))
        return true;
    if (ps->DoNotRepeatTrack && !AFilename.isEmpty() && AIndex.FileWithin(AFilename, now, ps->DoNotRepeatTrackTime))
        return true;
    const QString album = AAlbum.trimmed();
    if (ps->DoNotRepeatAlbum && !album.isEmpty() && !artist.isEmpty() &&
        AIndex.AlbumWithin(artist, album, now, ps->DoNotRepeatAlbumTime))
        return true;
    return false;
}

} // namespace

bool TrackListRulesPass(const TPlaylistEntry& AEntry, bool AIgnoreRepeat)
{
    const TDateTime today = AdjustedNow();
    const bool valid =
        !AEntry.DisableSong && IsDateInYearlyRange(AEntry.StartDate, AEntry.EndDate, MonthOf(today), DayOf(today));
    TPlayedHistoryRead history;
    if (!valid)
        return false;
    if (AIgnoreRepeat)
        return true;
    return !RepeatRejects(*TPlayedRepeatIndex::Of(history), AEntry.Artist, AEntry.Album, AEntry.Filename);
}

// --- TTrackList --------------------------------------------------------------------

TTrackList::~TTrackList()
{
    // The jobs run this class's code: they must end before its part is gone.
    WaitForJobs();
}

int TTrackList::SelectTimeoutMs()
{
    const TPlayerIni* ps = PlayerIni();
    return ps ? ps->TrackListSelectTimeout() : 3000;
}

QString TTrackList::GetNextTrack(const QString& FN, bool Del, bool NoMsg)
{
    if (!IsTrackListItem(FN))
        return QString();
    if (!TThread::IsMainThread())
        return Select(FN, Del, NoMsg, -1, nullptr);

    // The main thread waits for a helper at most its budget. The search stops a
    // fifth earlier, so that a fallback choice still arrives in time.
    const int64_t start = TickCount64();
    const int64_t searchDeadline = start + MainThreadBudgetMs * 4 / 5;
    auto request = std::make_shared<TMainRequest>();
    StartJob(QStringLiteral("SelectTL"), [this, FN, Del, NoMsg, searchDeadline, request] {
        QString result;
        const auto finish = [&] {
            // Only now is the list's lock free again, for whatever the caller does next.
            std::lock_guard lock(CS);
            if (!request->Committed && !request->Abandoned)
                request->Result = result;
            request->Finished = true;
            FMainDone.notify_all();
        };
        try {
            result = Select(FN, Del, NoMsg, searchDeadline, request.get());
        } catch (...) {
            finish();
            throw;
        }
        finish();
    });
    std::unique_lock lock(CS);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(MainThreadBudgetMs);
    if (!FMainDone.wait_until(lock, until, [&] { return request->Finished; })) {
        if (!request->Committed) {
            request->Abandoned = true;
            lock.unlock();
            ReportErrorSafe(
                QStringLiteral("TrackList: no track chosen within %1 ms (%2)").arg(MainThreadBudgetMs).arg(FN));
            return QString();
        }
        // Chosen in time: only the release of the list's lock is left to wait for.
        FMainDone.wait(lock, [&] { return request->Finished; });
    }
    return request->Result;
}

QString TTrackList::PeekNextTrack(const QString& FN)
{
    const QString result = GetNextTrack(FN, false, false);
    return result.isEmpty() ? FN : result;
}

void TTrackList::GetNextTrackThrd(HWND AWndHandle, const QString& AFN, bool ARemoveFromList, bool ANoErrMsg)
{
    // Checked and noted in one step, so two quick calls cannot both start a thread.
    if (!TSelectThrdList::AddIfAbsent(AFN))
        return;
    JobStarted();
    (new TTrackListSelectThrd(this, AWndHandle, AFN, ARemoveFromList, ANoErrMsg))->Start();
}

void TTrackList::AdvanceSeries(const QString& FN)
{
    std::lock_guard lock(CS);
    const auto it = TLS.find(FN);
    if (it == TLS.end() || it->second->Loading || InsideTLCS(FN) || it->second->SL.isEmpty())
        return;
    it->second->SL.removeFirst();
    it->second->LastAccess = Now();
}

void TTrackList::PurgeTrackList(const QString& FN)
{
    std::lock_guard lock(CS);
    const auto it = TLS.find(FN);
    if (it == TLS.end() || it->second->Loading || InsideTLCS(FN))
        return;
    TLS.erase(it);
}

void TTrackList::Refresh(const QString& FN, bool NoMsg)
{
    {
        std::lock_guard lock(CS);
        const auto it = TLS.find(FN);
        if (it != TLS.end() && it->second->Loading)
            return;
    }
    // One read of the source serves both the hash and the new list.
    int64_t hash = 0;
    QStringList files = LoadSourceFiles(FN, &hash);
    QString selected;
    {
        std::lock_guard lock(CS);
        const auto it = TLS.find(FN);
        if (it != TLS.end()) {
            if (it->second->Loading || (it->second->SrcHash == hash && !it->second->SL.isEmpty()))
                return;
            it->second->Loading = true;
            selected = it->second->SelectedTrackFN;
        }
    }
    if (files.isEmpty() && !NoMsg)
        ReportErrorSafe(QStringLiteral("TrackList: source is empty (") + GetTrackListSource(FN) + u')');
    if (GetTrackListFlags(FN) & tlfRandom)
        ShuffleStrings(files);
    auto item = std::make_unique<TTrackListItem>();
    item->SL = std::move(files);
    item->SrcHash = hash;
    item->SelectedTrackFN = selected;
    std::lock_guard lock(CS);
    TLS[FN] = std::move(item);
}

namespace {

// The tag fields the repeat rules judge (artist and album, as the rule check reads them) of
// files the search has read, by path, valid while the file's stamp is unchanged. They live in
// the file alone (the track database caches them stamped with the file's time), unlike the
// extra information, which the database may change without touching the file: so a cached
// entry only ever rejects a file by the repeat rules, and a file that may pass is read afresh.
// A stamp younger than two seconds at the read may hide a write in the same tick of the file
// system's clock, so such a read is not kept.
class TRuleTagCache
{
public:
    struct TTags
    {
        TFileStamp Stamp;
        QString Artist, Album;
    };
    static constexpr size_t MaxEntries = 50000;

    bool Find(const QString& AFile, const TFileStamp& AStamp, TTags& ATags)
    {
        std::lock_guard lock(FLock);
        const auto it = FEntries.find(AFile);
        if (it == FEntries.end() || !(it->second.Stamp == AStamp))
            return false;
        ATags = it->second;
        return true;
    }
    // AReadAtNs: the wall-clock time at which the stamp was taken, before the read.
    void Put(const QString& AFile, const TFileStamp& AStamp, int64_t AReadAtNs, const QString& AArtist,
             const QString& AAlbum)
    {
        if (std::max(AStamp.MtimeNs, AStamp.CtimeNs) >= AReadAtNs - StampRacyNs)
            return;
        std::lock_guard lock(FLock);
        if (FEntries.size() >= MaxEntries && !FEntries.contains(AFile))
            FEntries.clear(); // bounded; the next searches fill it again
        FEntries[AFile] = {AStamp, AArtist, AAlbum};
    }
    void Clear()
    {
        std::lock_guard lock(FLock);
        FEntries.clear();
    }

private:
    std::mutex FLock;
    std::unordered_map<QString, TTags> FEntries; // guarded by FLock
};

TRuleTagCache& RuleTagCache()
{
    static TRuleTagCache cache;
    return cache;
}

// The record the rule check judges: the file's tags (AFlags as ReadTrackInfo takes them), its
// artist and title taken from its name when its tags give none. False when there was no tag
// storage to read from: the record then holds the file name alone.
bool ReadRuleEntry(const QString& AFile, TPlaylistEntry& AEntry, uint8_t AFlags)
{
    bool read = true;
    try {
        ReadTrackInfo(AFile, AEntry, AFlags);
    } catch (const std::exception&) {
        AEntry.Reset(); // no tag storage: judged by the file name alone
        AEntry.Filename = AFile;
        read = false;
    }
    if ((AEntry.Title.trimmed() + AEntry.Artist.trimmed()).isEmpty())
        SplitArtistTitleFromFileName(AFile, AEntry.Artist, AEntry.Title);
    return read;
}

// The rule check of a file of a list. The repeat rules are tried first on the file's artist
// and album alone (cached, or read without the extra information); only a file they pass is
// read whole and judged by all the rules.
bool FilePasses(const QString& AFile, bool AIgnoreRepeat)
{
    TFileStamp stamp;
    const int64_t readAt = WallClockNs();
    if (!AIgnoreRepeat && !IsGeneratedItem(AFile) && FileStampOf(AFile, stamp, true)) {
        TRuleTagCache::TTags tags;
        if (!RuleTagCache().Find(AFile, stamp, tags)) {
            TPlaylistEntry entry;
            if (!ReadRuleEntry(AFile, entry, 0))
                return TrackListRulesPass(entry, AIgnoreRepeat);
            tags.Artist = entry.Artist;
            tags.Album = entry.Album;
            RuleTagCache().Put(AFile, stamp, readAt, tags.Artist, tags.Album);
        }
        TPlayedHistoryRead history;
        if (RepeatRejects(*TPlayedRepeatIndex::Of(history), tags.Artist, tags.Album, AFile))
            return false;
    }
    TPlaylistEntry entry;
    ReadRuleEntry(AFile, entry, tfWithAddInfo);
    return TrackListRulesPass(entry, AIgnoreRepeat);
}

} // namespace

void ClearTrackListTagCache()
{
    RuleTagCache().Clear();
}

int TTrackList::Search(const QStringList& W, bool AIgnoreRepeat, int64_t ADeadline, bool& ATimedOut)
{
    ATimedOut = false;
    for (qsizetype i = 0; i < W.size(); ++i) {
        if (FilePasses(W[i], AIgnoreRepeat))
            return int(i);
        if (TickCount64() > ADeadline) {
            ATimedOut = true;
            return -1;
        }
    }
    return -1;
}

QString TTrackList::Select(const QString& FN, bool Del, bool NoMsg, int64_t ASearchDeadline, TMainRequest* AMain)
{
    const int flags = GetTrackListFlags(FN);
    const bool ignoreRepeat = flags & tlfIgnoreRepeatRules;
    const bool inOrder = !(flags & tlfRandom);
    const int budget = AMain ? MainThreadBudgetMs : SelectTimeoutMs();

    EnterTLCS(FN);
    struct TLeave
    {
        TTrackList* Self;
        const QString& FN;
        ~TLeave() { Self->LeaveTLCS(FN); }
    } leave{this, FN};

    Refresh(FN, NoMsg);

    QStringList W;
    QString selectedFN;
    bool held = false;
    {
        std::lock_guard lock(CS);
        const auto it = TLS.find(FN);
        if (it != TLS.end()) {
            W = it->second->SL;
            it->second->LastAccess = Now();
            selectedFN = it->second->SelectedTrackFN;
            held = it->second->TrackSelected;
        }
    }
    if (W.isEmpty())
        return QString();

    // A held file is given only while the rules still pass it (its artist may have played since it
    // was chosen); otherwise the list is searched again.
    if (held && !FilePasses(W.first(), ignoreRepeat))
        held = false;
    if (!held) {
        // An in-order list goes on after the last file the main thread consumed.
        if (inOrder && !selectedFN.isEmpty()) {
            const qsizetype n = W.indexOf(selectedFN);
            if (n >= 0 && n < W.size() - 1)
                W.remove(0, n + 1);
        }
        const int64_t deadline = ASearchDeadline >= 0 ? ASearchDeadline : TickCount64() + budget;
        bool timedOut = false;
        int chosen = Search(W, ignoreRepeat, deadline, timedOut);
        if (chosen < 0 && !timedOut) {
            // Everything left was rejected: one more pass over the whole source.
            W.clear();
            LoadTrackList(FN, W);
            chosen = Search(W, ignoreRepeat, deadline, timedOut);
        }
        const bool passed = chosen >= 0;
        if (!passed && timedOut) {
            // Out of time is not "nothing passes": no file the rules reject is given for it. The list
            // stays as it was, without a held choice.
            std::lock_guard lock(CS);
            const auto it = TLS.find(FN);
            if (it != TLS.end())
                it->second->TrackSelected = false;
            ReportErrorSafe(QStringLiteral("TrackList: no track passed the rules within %1 ms (%2)").arg(budget).arg(FN));
            return QString();
        }
        if (!passed) {
            {
                std::lock_guard lock(CS);
                const auto it = TLS.find(FN);
                W = it != TLS.end() ? it->second->SL : QStringList();
            }
            chosen = 0;
            if (W.isEmpty()) {
                ReportErrorSafe(
                    QStringLiteral("TrackList: unable to select a track (%1/%2)").arg(chosen).arg(W.size()));
                return QString();
            }
        }
        W.swapItemsAt(0, chosen);
        if (!passed)
            ReportErrorSafe(QStringLiteral(
                "TrackList warning: unable to find appropriate track, please check repeat protection rules"));
    }

    const QString result = W.first();
    if (flags & tlfSeries)
        Del = false; // a series only moves on when it is advanced
    std::lock_guard lock(CS);
    const auto it = TLS.find(FN);
    if (it != TLS.end()) {
        // A main-thread caller that gave up gets nothing, so nothing may be consumed for it.
        const bool consume = Del && !(AMain && AMain->Abandoned);
        if (consume) {
            W.removeFirst();
            if (AMain)
                it->second->SelectedTrackFN = result;
            it->second->TrackSelected = false;
        } else {
            it->second->TrackSelected = true;
        }
        it->second->SL = W;
    }
    if (AMain && !AMain->Abandoned) {
        AMain->Committed = true;
        AMain->Result = result;
    }
    return result;
}

// --- Process-wide engine and unit routines -----------------------------------------

namespace {
std::mutex GEngineLock;
std::unique_ptr<TTrackList> GEngine;
} // namespace

TTrackList* TrackListEngine()
{
    std::lock_guard lock(GEngineLock);
    if (!GEngine)
        GEngine = std::make_unique<TTrackList>();
    return GEngine.get();
}

void FreeTrackListEngine()
{
    std::unique_ptr<TTrackList> engine;
    {
        std::lock_guard lock(GEngineLock);
        engine = std::move(GEngine);
    }
}

QString ResolveTrackListEntry(const QString& AText)
{
    if (!IsTrackListItem(AText))
        return AText;
    return TrackListEngine()->GetNextTrack(AText, true, false);
}

void TrackListSeriesCommand(const QString& ACmd)
{
    const QString rest = CommandArgument(ACmd, cmdSeries);
    if (!rest.toLower().startsWith(QLatin1String("advance ")))
        return;
    QString name = rest.mid(8).trimmed();
    if (name.size() >= 2 && name.startsWith(u'\'') && name.endsWith(u'\''))
        name = name.mid(1, name.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
    TrackListEngine()->AdvanceSeries(name);
}
