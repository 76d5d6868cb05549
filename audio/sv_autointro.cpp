/*
 * Chooses a jingle for a track and the position it goes to. GetAutoIntro takes the first rule that
 * matches the track, rolls its probability and draws a random record of the rule's source from a
 * cache. One worker thread fills that cache, so the pick itself reads no tags; a source has to be
 * prepared and fully read beforehand, or it yields no jingle that time. A pick that passes the
 * roll queues its source again, which keeps the cache current. GetAutoJingleTrack is the direct
 * way round the cache and reads tags on the calling thread.
 */
#include "audio/sv_autointro.h"

#include "foundation/file_utils.h"
#include "foundation/qv_utils.h"
#include "foundation/random.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_report.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_m3u.h"
#include "foundation/tdatetime.h"
#include "library/sv_taglist.h"
#include "library/tagedit.h"
#include "platform/sys/sys_thread.h"
#include "platform/sys/sys_worker.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

QString FieldValue(const TPlaylistEntry& AT, TAJConditionField AField)
{
    switch (AField) {
    case cfArtist:
        return AT.Artist;
    case cfGenre:
        return AT.Genre;
    case cfComment:
        return AT.Comment;
    case cfPath:
        return ExtractFileTitle(AT.Filename);
    case cfYear:
        return AT.Year;
    case cfBpm:
        return AT.BPM;
    }
    // A field outside the list compares as empty text.
    return QString();
}

// Worker threads report without letting a missing log window end them.
void SafeReportError(const QString& AText)
{
    // An exception that leaves a thread function ends the process, so whatever the report throws
    // is dropped here.
    try {
        ReportError(AText);
    } catch (...) {
    }
}

// A file whose tags cannot be read is still a candidate, with what its name tells.
void ReadTags(const QString& AFN, TPlaylistEntry& AT)
{
    try {
        // The second read runs inside the inner handler, so an exception from it goes to the outer
        // one and is reported instead of leaving the function.
        try {
            ReadTrackInfo(AFN, AT, tfWithAddInfo);
        } catch (const ETagEditError&) {
            AT.Reset(); // no extra-information storage set up: the tag alone
            ReadTrackInfo(AFN, AT, 0);
        }
    } catch (const std::exception& e) {
        SafeReportError(QStringLiteral("Auto intro: %1").arg(QString::fromUtf8(e.what())));
    }
}

// Fisher-Yates shuffle from the end: the item at i changes places with one at 0..i, itself
// included. Lists of zero or one item are left alone.
template <class T> void Shuffle(QList<T>& AList)
{
    for (qsizetype i = AList.size() - 1; i >= 1; --i)
        AList.swapItemsAt(i, Random(int(i + 1)));
}

// Rules passed in win even when their list is empty. The result is null when neither they nor a
// profile exist, so callers have to test it.
const TAutoJingles* RulesOrProfile(const TAutoJingles* ARules)
{
    if (ARules)
        return ARules;
    return MainProfile() ? MainProfile()->GetAutoJingles() : nullptr;
}

// The read-ahead of the jingle sources. A file's record is read again only when
// the file changed, so a refresh after every pick costs a folder listing.
class TAutoJingleCache
{
public:
    static TAutoJingleCache& Instance()
    {
        static TAutoJingleCache cache;
        return cache;
    }

    // Destroying a std::thread that is still joinable ends the process, so the worker has to
    // finish before the members are destroyed.
    ~TAutoJingleCache() { StopWorkerThread(FLock, FStop, FWake, FThread); }

    void Prepare(const QString& ASource)
    {
        if (ASource.trimmed().isEmpty())
            return;
        {
            std::lock_guard g(FLock);
            // Drops a source that is still waiting. One being read has already left the queue, so
            // it is queued again and changes made during the read are picked up.
            if (std::find(FQueue.begin(), FQueue.end(), ASource) != FQueue.end())
                return;
            FQueue.push_back(ASource);
            // Started with the first source, and under the lock, so that two callers cannot both
            // start a worker.
            if (!FThread.joinable())
                FThread = std::thread([this] { Run(); });
        }
        FWake.notify_all();
    }

    // False means the source has not been read; true with an empty list means it was read and held
    // nothing. The caller gets its own copy and may reorder it.
    bool Records(const QString& ASource, QList<TPlaylistEntry>& ARecords)
    {
        std::lock_guard g(FLock);
        auto it = FSources.constFind(ASource);
        if (it == FSources.constEnd())
            return false;
        ARecords = it.value();
        return true;
    }

    bool WaitIdle(int ATimeoutMs)
    {
        std::unique_lock g(FLock);
        // An empty queue is not enough: Run takes a source off before reading it, and FBusy covers
        // that time. The result is false on timeout.
        return FIdle.wait_for(g, std::chrono::milliseconds(ATimeoutMs), [this] { return FQueue.empty() && !FBusy; });
    }

    // The queue and a read under way are untouched, so such a read still stores its list
    // afterwards. Wait for idle first if the cache has to stay empty.
    void Clear()
    {
        std::lock_guard g(FLock);
        FSources.clear();
        FFiles.clear();
    }

private:
    // Tags of one file together with the modification time and size they were read at; a
    // difference in either makes Read fetch them again.
    struct TFileRecord
    {
        QDateTime Modified;
        qint64 Size = -1;
        TPlaylistEntry T;
    };

    void Run()
    {
        TThread::NameThreadForDebugging(QStringLiteral("AutoJingleRead"));
        std::unique_lock g(FLock);
        while (!FStop) {
            if (FQueue.empty()) {
                FIdle.notify_all();
                FWake.wait(g, [this] { return FStop || !FQueue.empty(); });
                continue;
            }
            const QString source = FQueue.front();
            FQueue.pop_front();
            // Set in the same locked stretch as the pop, so WaitIdle cannot find the queue empty
            // and the worker idle in between.
            FBusy = true;
            // Reading tags can take long; without the lock, Prepare and Records stay responsive
            // meanwhile.
            g.unlock();
            // An exception must not get past this point, or the thread would end the process. A
            // failed read leaves the source's previous list in place, because Read stores its list
            // last.
            try {
                Read(source);
            } catch (const std::exception& e) {
                SafeReportError(QStringLiteral("Auto intro: %1").arg(QString::fromUtf8(e.what())));
            } catch (...) {
            }
            g.lock();
            FBusy = false;
        }
        FIdle.notify_all();
    }

    // Collects the list privately and stores it whole at the end, so Records returns either the
    // former list or the complete new one.
    void Read(const QString& ASource)
    {
        QList<TPlaylistEntry> records;
        for (const QString& fn : AutoJingleCandidates(ASource)) {
            {
                std::lock_guard g(FLock);
                // Tested before each file, so that a stop does not have to wait for the rest of a
                // large folder.
                if (FStop)
                    return;
            }
            const QFileInfo fi(fn);
            // Playlist entries may name files that are gone.
            if (!fi.isFile())
                continue;
            TFileRecord rec;
            bool known = false;
            {
                std::lock_guard g(FLock);
                auto it = FFiles.constFind(fn);
                if (it != FFiles.constEnd() && it->Modified == fi.lastModified() && it->Size == fi.size()) {
                    rec = it.value();
                    known = true;
                }
            }
            if (!known) {
                // Time and size are noted before the tags are read: if the file changes during the
                // read, the next pass finds a difference and reads it again.
                rec.Modified = fi.lastModified();
                rec.Size = fi.size();
                rec.T.Reset();
                ReadTags(fn, rec.T);
                if (rec.T.Filename.isEmpty())
                    rec.T.Filename = fn;
                std::lock_guard g(FLock);
                // Stored even when the tags could not be read, so a bad file is not tried again
                // until it changes.
                FFiles.insert(fn, rec);
            }
            records.append(rec.T);
        }
        std::lock_guard g(FLock);
        FSources.insert(ASource, records);
    }

    std::mutex FLock;
    std::condition_variable FWake, FIdle;
    std::deque<QString> FQueue;
    bool FBusy = false, FStop = false;
    QHash<QString, QList<TPlaylistEntry>> FSources;
    QHash<QString, TFileRecord> FFiles;
    std::thread FThread;
};

} // namespace

// Inclusive at both ends: 100 lies in "90-120". The minus sign is the separator, so bounds cannot
// be negative and a text such as "-5-10" splits into three parts and fails.
bool IsNumberInRange(const QString& AValue, const QString& ARange)
{
    const QStringList parts = ARange.split(QLatin1Char('-'));
    if (parts.size() != 2)
        return false;
    bool ok = false;
    int value = AValue.trimmed().toInt(&ok);
    // A value that is not a number becomes -1, below the lowest possible bound of 0, and so never
    // matches.
    if (!ok)
        value = -1;
    // A missing lower bound counts as 0, so "-120" means 0 to 120. A missing upper bound becomes
    // -1, and the range matches nothing.
    int low = parts[0].trimmed().toInt(&ok);
    if (!ok)
        low = 0;
    int high = parts[1].trimmed().toInt(&ok);
    if (!ok)
        high = -1;
    return low <= value && value <= high;
}

bool IsTrackValidToday(const TPlaylistEntry& AT)
{
    if (AT.DisableSong)
        return false;
    const TDateTime now = AdjustedNow();
    // Month and day alone are passed, so the range applies anew each year.
    return IsDateInYearlyRange(AT.StartDate, AT.EndDate, MonthOf(now), DayOf(now));
}

bool ContainsAllTags(const QStringList& AFilter, const QString& ATrackTags)
{
    return TSVTags::ContainsAllTags(AFilter, ATrackTags);
}

bool ContainsAnyTags(const QStringList& AFilter, const QString& ATrackTags)
{
    return TSVTags::ContainsAnyTags(AFilter, ATrackTags);
}

// The tests run as a chain in which each can reject the rule: enabled, file types, text condition,
// tags. The condition and the tags filter must both hold when both are switched on.
bool MatchesAutoIntroRule(const TPlaylistEntry& AT, const TAutoJingle& ARule, const TAutoIntroPlayerInfo& AInfo)
{
    if (!ARule.Enabled)
        return false;
    if (ARule.SkipFileTypes && AInfo.LastFileType >= 2)
        return false;
    if (ARule.SkipAfterFileTypes && AInfo.PrevFileType >= 2) {
        const TFileTypesArray* types = AInfo.FileTypes;
        if (!types && MainProfile())
            types = MainProfile()->GetFileTypes();
        // A type index beyond the table, or no table at all, does not reject the rule.
        if (types && AInfo.PrevFileType < types->Count() &&
            ARule.SkipFTList.contains(types->GetItem(AInfo.PrevFileType)->Name, Qt::CaseInsensitive))
            return false;
    }
    bool result = true;
    if (ARule.Condition) {
        // Both sides are trimmed and lowercased, so case and outer blanks make no difference in
        // the comparisons below.
        const QString value = FieldValue(AT, ARule.CondField).trimmed().toLower();
        const QString text = ARule.CondText.trimmed().toLower();
        switch (ARule.CondRule) {
        case crStarts:
            result = value.startsWith(text);
            break;
        case crEnds:
            result = value.endsWith(text);
            break;
        case crContains:
            result = value.contains(text);
            break;
        case crNotContains:
            result = !value.contains(text);
            break;
        case crEquals:
            result = value == text;
            break;
        case crNotEquals:
            result = value != text;
            break;
        case crRange:
            result = IsNumberInRange(value, text);
            break;
        }
        if (!result)
            return false;
    }
    // A blank tags list switches the filter off instead of rejecting all tracks.
    if (ARule.TagsFilter && !ARule.TagsList.trimmed().isEmpty()) {
        const QStringList filter = ARule.TagsList.split(QLatin1Char('\t'));
        // Type 0 wants all the tab-separated tags and type 1 any of them; another value leaves the
        // result of the condition.
        if (ARule.TagsType == 0)
            return ContainsAllTags(filter, AT.TagsList);
        if (ARule.TagsType == 1)
            return ContainsAnyTags(filter, AT.TagsList);
    }
    return result;
}

QStringList AutoJingleCandidates(const QString& ASource)
{
    const QFileInfo fi(ASource);
    if (fi.isDir())
        return ListFiles(ASource, false, [](const QFileInfo& f) { return IsPlayableSearchRec(f); });
    const QString ext = fi.suffix().toLower();
    if (ext == QLatin1String("m3u") || ext == QLatin1String("m3u8")) {
        TPlaylistEntryArr entries;
        QStringList files;
        // A playlist that fails to load gives an empty list, which callers treat like a source
        // without jingles.
        if (LoadM3UFile(ASource, entries) >= 0)
            for (const TPlaylistEntry& e : entries)
                files.append(e.Filename);
        return files;
    }
    // Any other path is returned as its own single candidate without a check that it exists; Read
    // does that check itself.
    return {ASource};
}

TPlaylistEntry GetAutoJingleTrack(const QString& ASource)
{
    TPlaylistEntry answer;
    answer.Reset();
    const int64_t started = TickCount64();
    QStringList candidates = AutoJingleCandidates(ASource);
    Shuffle(candidates);
    for (const QString& fn : candidates) {
        TPlaylistEntry t;
        t.Reset();
        ReadTags(fn, t);
        if (t.Filename.isEmpty())
            t.Filename = fn;
        if (IsTrackValidToday(t))
            return t;
        // The limit is tested after a rejected file, so at least one candidate is tried, and a
        // single slow file can exceed the second. Giving up returns the reset entry with its empty
        // Filename.
        if (TickCount64() - started > 1000)
            break;
    }
    return answer;
}

void PrepareAutoJingleSource(const QString& ASource)
{
    TAutoJingleCache::Instance().Prepare(ASource);
}

void PrepareAutoJingles(const TAutoJingles* ARules)
{
    const TAutoJingles* rules = RulesOrProfile(ARules);
    if (!rules)
        return;
    for (int i = 0; i < rules->Count(); ++i)
        if (rules->GetItem(i)->Enabled)
            PrepareAutoJingleSource(rules->GetItem(i)->Path);
}

// The result tells whether the source has been read, not whether a track was found: true with an
// empty AT.Filename means that no record is valid today.
bool PickAutoJingleTrack(const QString& ASource, TPlaylistEntry& AT)
{
    AT.Reset();
    QList<TPlaylistEntry> records;
    if (!TAutoJingleCache::Instance().Records(ASource, records))
        return false;
    Shuffle(records);
    // Validity is tested at each pick, not when the tags are read, since a cached record can
    // outlive the day it was read on.
    for (const TPlaylistEntry& t : records)
        if (IsTrackValidToday(t)) {
            AT = t;
            break;
        }
    return true;
}

bool WaitForAutoJingles(int ATimeoutMs)
{
    return TAutoJingleCache::Instance().WaitIdle(ATimeoutMs);
}

void ClearAutoJingles()
{
    TAutoJingleCache::Instance().Clear();
}

void GetAutoIntro(TAJParams& AParams, const TPlaylistEntry& AT, const TAutoIntroPlayerInfo& AInfo,
                  const TAutoJingles* ARules)
{
    // The early returns leave AParams.T as it was, so T has a meaning only when Enabled ends up
    // true.
    AParams.Enabled = false;
    AParams.FN.clear();
    AParams.Pos = 0;
    AParams.StartAt = false;
    const TAutoJingles* rules = RulesOrProfile(ARules);
    if (!rules)
        return;
    const TAutoJingle* rule = nullptr;
    // The search ends at the first match. If that rule then fails its roll, later rules get no
    // chance.
    for (int i = 0; i < rules->Count() && !rule; ++i)
        if (MatchesAutoIntroRule(AT, *rules->GetItem(i), AInfo))
            rule = rules->GetItem(i);
    if (!rule)
        return;
    // The roll is 1 to 100: probability 30 passes on 1 to 30, 0 never passes and 100 always does.
    const int roll = Random(100) + 1;
    // A negative Intro or FadeIn gives no position to aim at, so a rule that depends on it is
    // dropped.
    AParams.Enabled = rule->Probability >= roll && (rule->PosSpecial != TAutoJingle::psIntro || AT.Intro >= 0) &&
                      (rule->PosSpecial != TAutoJingle::psFadeIn || AT.FadeIn >= 0);
    if (!AParams.Enabled)
        return;
    // The records were read ahead; a source not read yet gives no jingle this time.
    if (!PickAutoJingleTrack(rule->Path, AParams.T))
        AParams.T.Reset();
    PrepareAutoJingleSource(rule->Path); // notices files added or changed by the next start
    // Empty when no jingle was found, although Enabled stays true, so a caller has to look at FN
    // as well.
    AParams.FN = AParams.T.Filename;
    switch (rule->PosSpecial) {
    case TAutoJingle::psNone:
        // Widened before the addition, so that the sum cannot overflow an int. FadeIn below is
        // also counted from the cue-in point: FadeIn 2000 with CueIn 500 gives 2500.
        AParams.Pos = int64_t(rule->PosValue) + AT.CueIn;
        break;
    case TAutoJingle::psIntro:
        AParams.Pos = AT.Intro;
        break;
    case TAutoJingle::psFadeIn:
        AParams.Pos = int64_t(AT.FadeIn) + AT.CueIn;
        break;
    }
    AParams.StartAt = rule->PosType == ptStartAt;
    LogEvent(QStringLiteral("Inserting auto-intro \"%1\" (%2)").arg(rule->Name, QFileInfo(AParams.FN).fileName()),
             rtNone);
}
