// The remote playback and playlist queries. Each takes one snapshot on the main thread (plain
// copies of the fields it needs) and builds its document on the worker.
#include "services/sv_remote_queries.h"

#include "audio/audio_netstream.h"
#include "audio/audio_playback.h"
#include "audio/audio_playback_engine_url.h"
#include "broadcast/broadcast_stats.h"
#include "foundation/com_profile.h"
#include "foundation/file_utils.h"
#include "foundation/qv_utils.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_services.h"
#include "foundation/sv_trackxml.h"
#include "foundation/sv_utils.h"
#include "foundation/tdatetime.h"
#include "playout/audio_playback_controller.h"
#include "playout/audio_playback_playlist.h"
#include "playout/audio_playback_queue.h"
#include "playout/sv_mainplayer.h"
#include "playout/sv_playedhistory.h"
#include "scheduler/fr_scheduler_state.h"
#include "services/sv_export.h"
#include "services/sv_remote_filetypes.h"

#include <QCoreApplication>
#include <QTime>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

namespace {

// Answers what is playing, what is in the playlist and what was played, as XML. The playback
// objects are touched only inside the function passed to ACall.Main, which copies values into
// locals; formatting then happens outside it, so a long reply does not hold up the main thread.
// Playlist replies repeat that step in slices and spool the text, and large ones first wait for a
// turn. Because the main thread is free between slices, the playlist may change under a reply, and
// the loops check its length again for each slice. The program's version is kept under a lock of
// its own and is normally read ahead of the first request.
const char* StateWord(TPlaybackState AState)
{
    switch (AState) {
    case psPlay:
        return "play";
    case psPause:
        return "pause";
    case psEnd:
        return "end";
    case psNone:
        // Leaves the switch for the "stop" below, as does a value outside the enumeration.
        break;
    }
    return "stop";
}

// Gives one of four words: scheduled items are SCHEDULE once played and SCHEDULE_NP before that,
// other items TRACK_PLAYED and TRACK.
const char* ItemTypeWord(bool AScheduled, bool APlayed)
{
    if (AScheduled)
        return APlayed ? "SCHEDULE" : "SCHEDULE_NP";
    return APlayed ? "TRACK_PLAYED" : "TRACK";
}

void AppendNumber(std::string& AOut, int64_t AValue)
{
    // The longest 64-bit number has 20 characters with its sign, so the conversion cannot run out
    // of room. to_chars writes no terminator; its ptr marks the end.
    char digits[24];
    AOut.append(digits, std::to_chars(digits, digits + sizeof digits, AValue).ptr);
}

void AppendTwoDigits(std::string& AOut, int64_t AValue)
{
    // Keeps the last two digits only: 7 gives "07" and 123 gives "23". Callers pass values below
    // 100.
    AOut += char('0' + int(AValue / 10 % 10));
    AOut += char('0' + int(AValue % 10));
}

// The m:s form (hours in front when there are any); no dash form.
void AppendMinSec(std::string& AOut, int64_t AMs)
{
    // A negative length counts as zero, and parts of a second are cut off: 65999 ms is written as
    // "01:05".
    const int64_t s = std::max<int64_t>(0, AMs) / 1000;
    if (s / 3600 > 0) {
        // The hours are not padded: 3725000 ms is 3725 s and gives "1:02:05".
        AppendNumber(AOut, s / 3600);
        AOut += ':';
        AppendTwoDigits(AOut, s / 60 % 60);
    } else {
        // Below one hour the minutes are at most 59, so two digits are enough.
        AppendTwoDigits(AOut, s / 60);
    }
    AOut += ':';
    AppendTwoDigits(AOut, s % 60);
}

// "HH:mm:ss" of a millisecond of the day (0 to 86399999).
void AppendClock(std::string& AOut, int AMs)
{
    // For example 45296000 ms gives 12, 34 and 56, written as "12:34:56".
    AppendTwoDigits(AOut, AMs / 3600000);
    AOut += ':';
    AppendTwoDigits(AOut, AMs / 60000 % 60);
    AOut += ':';
    AppendTwoDigits(AOut, AMs / 1000 % 60);
}

QString Attr(const QString& AValue)
{
    return XmlEscape(AValue);
}

IRemoteTarget* TargetOrNull()
{
    return RemoteTarget();
}

// Null when there is no target or it has no controller. The pointer belongs to the main thread and
// is fetched anew in each turn, not kept between turns.
TPlayback* ControllerOrNull()
{
    IRemoteTarget* t = TargetOrNull();
    return t ? t->MainController() : nullptr;
}

// Folds three possible gaps, no target, no controller and no current playlist, into one null, so
// callers test a single pointer.
TPlaylist* PlaylistOrNull()
{
    TPlayback* c = ControllerOrNull();
    return c ? c->CurrentPlaylist() : nullptr;
}

// --- playbackinfo ----------------------------------------------------------------------

struct TPlaybackSnapshot
{
    // Holds values only, no pointers into the player, so it can be read on the worker after the
    // main thread has moved on. The defaults are what the reply shows when a part of the player is
    // absent.
    QString PrevTitle, CastTitle, NextTitle, NetState;
    TPlaylistEntry Current, Next;
    int64_t Pos = 0;
    int32_t Len = 0;
    TPlaybackState State = psNone;
    int32_t PlaylistPos = 0, Streams = 0, Listeners = 0;
    bool RepeatList = false, Shuffle = false, Scheduler = false;
    QList<TRemoteOverlayInfo> Overlays;
};

TRemoteReply GetPlaybackInfo(const TRemoteCall& ACall)
{
    TPlaybackSnapshot s;
    // All values come from one turn of the main thread, so position, state and titles belong to
    // the same moment. Each object may be missing, and its fields then keep their defaults.
    ACall.Main([&] {
        IRemoteTarget* target = TargetOrNull();
        TPlayback* ctrl = ControllerOrNull();
        if (target)
            s.PrevTitle = target->LastPlayedTitle();
        TPlaylist* pl = ctrl ? ctrl->CurrentPlaylist() : nullptr;
        if (TPlaylistItem* cur = pl ? pl->CurrentTrack() : nullptr)
            s.Current = cur->T;
        if (TPlaybackEngine* engine = ctrl ? ctrl->MainStream() : nullptr) {
            s.Pos = engine->GetPlaybackPos();
            s.Len = engine->GetPlaybackLen();
            s.State = engine->PlaybackState();
            // The engine's length replaces the one stored with the track. This has to follow the
            // copy of the current record, which would overwrite it.
            s.Current.Duration = s.Len;
            // Stands for an engine that is not a network stream. With no engine at all the text
            // stays empty.
            s.NetState = QStringLiteral("n/a");
            if (engine->Kind() == pkNetworkStream)
                if (auto* url = dynamic_cast<TPlaybackEngineURL*>(engine); url && url->NetworkStream())
                    s.NetState = url->NetworkStream()->CheckStream() ? QStringLiteral("connected")
                                                                     : QStringLiteral("connecting");
        }
        s.CastTitle = CurrentCastTitle();
        if (TPlaybackControl* control = target ? target->PlayerControl() : nullptr)
            s.NextTitle = control->NextTrackTitle();
        // An item can carry a separate record for its next track; that one is shown in preference
        // to the item's own.
        if (TPlaylistItem* next = ctrl ? ctrl->NextTrack() : nullptr)
            s.Next = next->NextTrackT ? *next->NextTrackT : next->T;
        // Clients count positions from 1, so the 0 left by default means no current track.
        if (pl && pl->CurrentTrack())
            s.PlaylistPos = pl->CurrentTrackIndex() + 1;
        s.Streams = ctrl ? ctrl->StreamManager()->Count() : 0;
        s.RepeatList = ctrl && ctrl->Options()->RepeatList();
        s.Shuffle = ctrl && ctrl->Options()->Shuffle();
        s.Scheduler = SchedulerState().SchedulerOn() == cbChecked;
        s.Listeners = GetTotalListeners();
        if (target)
            s.Overlays = target->Overlays();
    });
    QStringList lines{RemoteXmlHead(QStringLiteral("Info")), QStringLiteral("<CurrentTrack>"),
                      FormatTrackXmlEx(s.Current, false, s.CastTitle), QStringLiteral("</CurrentTrack>")};
    lines << QStringLiteral(
                 "<Playback pos=\"%1\" len=\"%2\" state=\"%3\" playlistpos=\"%4\" streams=\"%5\" netstream=\"%6\" />")
                 .arg(s.Pos)
                 .arg(s.Len)
                 .arg(QLatin1String(StateWord(s.State)))
                 .arg(s.PlaylistPos)
                 .arg(s.Streams)
                 .arg(s.NetState);
    lines << QStringLiteral("<Options repeat_list=\"%1\" shuffle=\"%2\" />").arg(int(s.RepeatList)).arg(int(s.Shuffle));
    lines << QStringLiteral("<Features scheduler=\"%1\" />").arg(int(s.Scheduler));
    lines << QStringLiteral("<Streaming listeners=\"%1\" />").arg(s.Listeners);
    // An overlay without an engine gets an empty third part, so its element carries the title and
    // the file only.
    for (const TRemoteOverlayInfo& o : s.Overlays) {
        const QString third = o.HasEngine ? QStringLiteral("playing_file=\"%1\" len=\"%2\" pos=\"%3\"")
                                                .arg(Attr(o.EngineFile))
                                                .arg(o.EngineEnd)
                                                .arg(o.EnginePos)
                                          : QString();
        lines << QStringLiteral("<Overlay title=\"%1\" file=\"%2\" %3 />")
                     .arg(Attr(o.TabName), Attr(o.StartedFile), third);
    }
    {
        // The block ends the history access as soon as the one entry has been turned into text.
        TPlayedHistoryRead history;
        // Entry 0 is skipped and entry 1 is given as the previous track, so at least two entries
        // are needed; with fewer the element is left out.
        if (history.List().size() > 1) {
            lines << QStringLiteral("<PrevTrack>")
                  << AddTrackXmlAttr(FormatTrackXml(history.List()[1].T, false), "CASTTITLE", s.PrevTitle)
                  << QStringLiteral("</PrevTrack>");
        }
    }
    // Written even when there is no next track; the record is then an empty default one.
    lines << QStringLiteral("<NextTrack>") << AddTrackXmlAttr(FormatTrackXml(s.Next, false), "CASTTITLE", s.NextTitle)
          << QStringLiteral("</NextTrack>") << QStringLiteral("</Info>");
    return TRemoteReply::MakeXml(lines);
}

// --- status ------------------------------------------------------------------------------

std::mutex GRemoteVersionLock;
QString GRemoteVersion; // GRemoteVersionLock: the program's version, asked of the main thread once
bool GRemoteVersionRead = false; // GRemoteVersionLock

TRemoteReply GetStatus(const TRemoteCall& ACall)
{
    // Nothing of the playback state: the version is read at the server's start (else asked
    // of the main thread once), and the uptime is read here.
    QString version;
    bool read = false;
    {
        // Released before the main thread is asked below. Holding it while waiting would deadlock
        // with any main-thread code that wants the same lock.
        std::lock_guard g(GRemoteVersionLock);
        version = GRemoteVersion;
        read = GRemoteVersionRead;
    }
    if (!read) {
        ACall.Main([&] { version = GetFileVersionStr(QCoreApplication::applicationFilePath()); });
        // Two early requests may both get here. They store the same version, so the second write
        // changes nothing.
        std::lock_guard g(GRemoteVersionLock);
        GRemoteVersion = version;
        GRemoteVersionRead = true;
    }
    const int64_t uptime = GetUptime() / 1000;
    return TRemoteReply::MakeXml(
        {RemoteXmlHead(QStringLiteral("Status")),
         QStringLiteral("<Player version=\"%1\" uptime=\"%2\" />").arg(Attr(version)).arg(uptime),
         QStringLiteral("</Status>")});
}

// --- trackinfo and getplaylist -----------------------------------------------------------

TRemoteReply GetTrackInfo(const TRemoteCall& ACall)
{
    // Positions start at 1 for the client. A missing pos gives -2 and a pos of 0 gives -1, and
    // both fail the range test.
    const int index = ACall.Params.Int(QStringLiteral("pos"), -1) - 1;
    bool found = false;
    TPlaylistEntry record;
    ACall.Main([&] {
        TPlaylist* pl = PlaylistOrNull();
        if (pl && index >= 0 && index < pl->Count()) {
            // Copied inside the turn, because the item may be removed from the playlist as soon as
            // the main thread goes on.
            record = pl->GetPlaylistItem(index)->T;
            found = true;
        }
    });
    QStringList lines{RemoteXmlHead(QStringLiteral("Info"))};
    // A position outside the playlist is answered with an Info document that has no Track, not
    // with an error.
    if (found)
        lines << QStringLiteral("<Track>") << FormatTrackXml(record, false) << QStringLiteral("</Track>");
    lines << QStringLiteral("</Info>");
    return TRemoteReply::MakeXml(lines);
}

// Playlist items copied in one turn of the main thread: a few milliseconds.
constexpr int SliceItems = 500;

// A reply over more than a slice keeps a processor busy for a second on a big list: a few
// are built at once and the rest wait their turn, so the main thread never waits for a
// processor behind all of them.
class TBigReplyTurn
{
public:
    // Exactly 500 items still pass without a turn; 501 have to take one.
    explicit TBigReplyTurn(int64_t AItems) : FTaken(AItems > SliceItems)
    {
        if (!FTaken)
            return;
        std::unique_lock g(Lock());
        // The condition is tested under the lock before and after each wake-up, so a stray wake-up
        // cannot push the count past the limit.
        Free().wait(g, [] { return Busy() < Max(); });
        ++Busy();
    }
    ~TBigReplyTurn()
    {
        if (!FTaken)
            return;
        {
            std::lock_guard g(Lock());
            --Busy();
        }
        // Sent after the lock is released, so the woken thread does not run straight into it. One
        // place was freed, so one waiter is enough.
        Free().notify_one();
    }
    // A copy would give the same turn back twice and spoil the count.
    TBigReplyTurn(const TBigReplyTurn&) = delete;
    TBigReplyTurn& operator=(const TBigReplyTurn&) = delete;

private:
    // A quarter of the processors, at least one: 16 give four turns, 4 give one, and 2 give one as
    // well. hardware_concurrency may return 0 when the number is unknown, which also ends up as
    // one.
    static int Max() { return int(std::max(1u, std::thread::hardware_concurrency() / 4)); }
    static std::mutex& Lock()
    {
        static std::mutex m;
        return m;
    }
    static std::condition_variable& Free()
    {
        static std::condition_variable c;
        return c;
    }
    static int& Busy() // Lock()
    {
        static int n = 0;
        return n;
    }
    // Settled in the constructor, so the destructor gives back a turn exactly when one was taken.
    const bool FTaken;
};

// Sends the items from position "from" to position "to", both counted from 1 and both included.
// Either may be left out for the start or the end of the playlist.
TRemoteReply GetPlaylist(const TRemoteCall& ACall)
{
    // After the subtraction -1 stands for a missing or zero parameter: first then becomes 0, and
    // last keeps -1 as its mark for "to the end".
    int first = ACall.Params.Int(QStringLiteral("from"), 0) - 1;
    int last = ACall.Params.Int(QStringLiteral("to"), 0) - 1;
    if (first == -1)
        first = 0;
    if (first < 0)
        throw ERemoteRequestError(QStringLiteral("position out of range"));
    // With an open end the length is not known yet, so the request counts as large. From 1 to 500
    // is 500 items and needs no turn. The sum is made in 64 bits because it could overflow an int.
    const TBigReplyTurn turn(last == -1 ? std::numeric_limits<int64_t>::max() : int64_t(last) - first + 1);
    TRemoteSpool spool;
    std::string& out = spool.Buffer();
    // The three bytes are the UTF-8 byte order mark.
    out = "\xEF\xBB\xBF" + (RemoteXmlHead(QStringLiteral("Playlist")) + QStringLiteral("\r\n")).toStdString();
    // A slice at a time: the main thread is held for one slice, and the reply's memory is a
    // slice's (the rest is spooled).
    std::vector<TPlaylistEntry> records;
    for (int at = first;; at += SliceItems) {
        records.clear();
        ACall.Main([&] {
            TPlaylist* pl = PlaylistOrNull();
            const int count = pl ? pl->Count() : 0;
            // Worked out again for each slice, as the playlist may have grown or shrunk in
            // between. With 1200 items and no limit the slices end at 499, 999 and 1199; an empty
            // playlist gives -1 and copies nothing.
            const int end =
                int(std::min<int64_t>(last == -1 || last >= count ? count - 1 : last, int64_t(at) + SliceItems - 1));
            for (int i = at; i <= end; ++i)
                records.push_back(pl->GetPlaylistItem(i)->T); // texts are shared: a cheap copy
        });
        // Formatting is the costly part and runs here, after the main thread has been let go.
        for (const TPlaylistEntry& r : records)
            out += (FormatTrackXml(r, false) + QStringLiteral("\r\n")).toStdString();
        spool.Flush();
        // A slice that is not full was the last one. When the length is an exact multiple, such as
        // 1000, one more empty slice ends the loop.
        if (records.size() < size_t(SliceItems))
            break;
    }
    out += "</Playlist>\r\n";
    return spool.Reply();
}

// --- getplaylist2 ------------------------------------------------------------------------

struct TFastItem
{
    // A negative time means the item has no start time, and the attribute is written empty.
    TDateTime StartTime = -1;
    QString Title, FN, ActualFile, Identifier, Bpm;
    int64_t Duration = 0;
    // Queue is the place in the playback queue counted from 1; 0 means not queued.
    int32_t Rating = 0, PlayCount = 0, Intro = 0, Outro = 0, Queue = 0;
    bool Scheduled = false, Played = false;
};

void AppendFastItems(std::string& body, const std::vector<TFastItem>& items, int first, bool plainClock,
                     const QString& timeFormat, TRemoteFileTypes& fileTypes);

int Clamp(int AValue, int AHigh)
{
    // The upper limit is applied last and wins over the 0. GetPlaylistFast passes the last valid
    // index, which is at least 0 there.
    return std::min(std::max(AValue, 0), AHigh);
}

// The items [AFirst, ALast] of the current playlist (at most a slice) as getplaylist2 shows
// them. Main thread.
void CopyFastItems(int AFirst, int ALast, std::vector<TFastItem>& AItems)
{
    TPlayback* ctrl = ControllerOrNull();
    TPlaylist* pl = PlaylistOrNull();
    IRemoteTarget* target = TargetOrNull();
    // The range was chosen in an earlier turn, so it is cut to the playlist's present length. If
    // the playlist is now shorter than AFirst, nothing is copied and the caller stops.
    const int s = AFirst, e = std::min(ALast, pl->Count() - 1);
    {
        TPlaybackQueue* queue = ctrl ? ctrl->PlaybackQueue() : nullptr;
        TPlaylistItem* next = ctrl ? ctrl->NextTrack() : nullptr;
        TTrackListBase* lists = ctrl ? ctrl->TrackList() : nullptr;
        std::vector<TFastItem>& items = AItems;
        // After a cut the difference can be negative, and as a size_t that would ask for an
        // enormous block.
        items.reserve(size_t(std::max(0, e - s + 1)));
        // Only copies here (texts are shared); formatting and rule matching run on the worker.
        for (int i = s; i <= e; ++i) {
            const TPlaylistItem* item = pl->GetPlaylistItem(i);
            TFastItem f;
            f.StartTime = item->StartTime;
            f.Title = target ? target->GetPlaylistItemTitle(item, pl) : item->T.Title;
            f.FN = item->FN;
            f.Identifier = item->T.Identifier;
            f.Duration = item->GetDuration();
            f.Rating = item->T.Rating;
            f.PlayCount = item->T.PlayCount;
            f.Intro = item->T.Intro;
            f.Outro = item->T.Outro;
            f.Bpm = item->T.BPM;
            f.Scheduled = item->Scheduled;
            f.Played = item->Played;
            // Three cases for the file whose type is shown: the current item names the file in its
            // record, the next item names the one its track list has selected, and the others use
            // their own name.
            if (item == pl->CurrentTrack())
                f.ActualFile = item->T.Filename;
            else if (item == next && lists && lists->TrackSelected(item->FN))
                f.ActualFile = lists->PeekNextTrack(item->FN);
            else
                f.ActualFile = item->FN;
            items.push_back(std::move(f));
        }
        if (queue)
            for (int q = queue->Count() - 1; q >= 0; --q) { // the first entry wins
                const TPlaybackQueueItem qi = queue->GetItem(q);
                if (qi.Playlist != pl || !qi.Item)
                    continue;
                // Turns the playlist index into an index of this slice. Queued items outside the
                // slice fall out of the range and are skipped.
                const int at = pl->IndexOf(qi.Item) - s;
                if (at >= 0 && at < int(items.size()))
                    items[size_t(at)].Queue = q + 1;
            }
    }
}

TRemoteReply GetPlaylistFast(const TRemoteCall& ACall)
{
    const int cnt = ACall.Params.Int(QStringLiteral("cnt"), 0);
    // With last at -1 an empty playlist gives a size of 0 for the turn, and the slice loop does
    // not run.
    int count = 0, first = 0, last = -1;
    int64_t stamp = 0;
    bool clock24 = false;
    TFileTypeRuleTexts rules;
    ACall.Main([&] {
        TPlaylist* pl = PlaylistOrNull();
        count = pl ? pl->Count() : 0;
        stamp = pl ? pl->LastChanged() : 0;
        clock24 = MainProfile() && MainProfile()->ForceClock24h;
        // Copied on the main thread together with the rest, so the worker matches against rules
        // that cannot change halfway through the reply.
        rules = FileTypeRuleTexts();
        if (count == 0)
            return;
        const int c = count - 1;
        int s = 0, e = c;
        // Without cnt the range stays the whole playlist. Otherwise m is the distance from the
        // first to the last item of a window of cnt items.
        if (cnt != 0) {
            const int m = cnt - 1;
            const int current = pl->CurrentTrack() ? pl->CurrentTrackIndex() : -1;
            if (current < 0) {
                // No current track: the window is the first cnt items.
                e = Clamp(m, c);
            } else {
                // Puts the current item in the middle. With 100 items, current index 50 and cnt
                // 11, m is 10 and the window runs from 45 to 55.
                s = Clamp(current - m / 2, c);
                e = Clamp(s + m, c);
                // Near the end the window would come out short, so its start moves back. For
                // current index 98 in the same list it is 93 to 99 at first and becomes 89 to 99.
                if (e - s < m)
                    s = Clamp(e - m, c);
            }
        }
        first = s;
        last = e;
    });
    const TBigReplyTurn turn(int64_t(last) - first + 1);
    // One UTF-8 buffer, written piece by piece (numbers, durations and the item type need no
    // escaping), a slice of the playlist at a time: the main thread is held for one slice,
    // and the reply's memory is a slice's (the rest is spooled).
    TRemoteSpool spool;
    std::string& body = spool.Buffer();
    // COUNT is the length of the whole playlist, not the number of rows sent, which cnt may have
    // limited.
    body += "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Playlist COUNT=\"";
    AppendNumber(body, count);
    body += "\" TS=\"";
    AppendNumber(body, stamp);
    body += "\">\r\n";
    const QString timeFormat = clock24 ? QStringLiteral("HH:mm:ss") : LocaleLongTimeFormat();
    // Decided once for the reply: the fixed form is written digit by digit, without building a
    // QTime and a string for each item.
    const bool plainClock = timeFormat == u"HH:mm:ss";
    // Bound to this thread's cache, so it has to be made and used here on the worker and not
    // inside ACall.Main. Unchanged rules let answers from earlier replies be used again.
    TRemoteFileTypes fileTypes(rules);
    std::vector<TFastItem> items;
    for (int from = first; from <= last; from += SliceItems) {
        items.clear();
        ACall.Main([&] { CopyFastItems(from, std::min(last, from + SliceItems - 1), items); });
        // The playlist became shorter than this slice's start, so there is nothing more to send.
        if (items.empty())
            break;
        AppendFastItems(body, items, from, plainClock, timeFormat, fileTypes);
        spool.Flush();
    }
    body += "</Playlist>\r\n";
    return spool.Reply();
}

void AppendFastItems(std::string& body, const std::vector<TFastItem>& items, int first, bool plainClock,
                     const QString& timeFormat, TRemoteFileTypes& fileTypes)
{
    for (size_t k = 0; k < items.size(); ++k) {
        const TFastItem& f = items[k];
        // The place in the whole playlist, not in the slice: the fourth item of the slice that
        // starts at 500 is 503, sent as PLAYLISTINDEX 503 and INDEX 504.
        const int i = first + int(k);
        body += "<TRACK STARTTIME=\"";
        // The time of day as it stands: the format has no zone, and a local date-time
        // would cost a time-zone lookup per item.
        if (!(f.StartTime < 0)) {
            const int ms = MilliSecondOfTheDay(f.StartTime);
            if (!plainClock)
                AppendXmlEscapedUtf8(body, QTime::fromMSecsSinceStartOfDay(ms).toString(timeFormat));
            else if (ms >= 0 && ms < 86400000) // else no valid time: empty
                AppendClock(body, ms);
        }
        body += "\" CASTTITLE=\"";
        AppendXmlEscapedUtf8(body, f.Title);
        body += "\" DURATION=\"";
        AppendTrackXmlDuration(body, f.Duration);
        body += "\" FILENAME=\"";
        AppendXmlEscapedUtf8(body, f.FN);
        body += "\" RATING=\"";
        AppendNumber(body, f.Rating);
        body += "\" PLAYCOUNT=\"";
        AppendNumber(body, f.PlayCount);
        body += "\" INTRO=\"";
        AppendMinSec(body, f.Intro);
        body += "\" OUTRO=\"";
        AppendMinSec(body, f.Outro);
        body += "\" BPM=\"";
        AppendXmlEscapedUtf8(body, f.Bpm);
        body += "\" PLAYLISTINDEX=\"";
        AppendNumber(body, i);
        body += "\" INDEX=\"";
        AppendNumber(body, int64_t(i) + 1);
        body += "\" FT_IDX=\"";
        // Matched by the title as displayed, the same one sent as CASTTITLE. An item that fits no
        // rule gets -1.
        AppendNumber(body, fileTypes.Index(f.ActualFile, f.Title, f.Identifier));
        body += "\" ITEMTYPE=\"";
        body += ItemTypeWord(f.Scheduled, f.Played);
        body += "\" PQUEUE=\"";
        AppendNumber(body, f.Queue);
        body += "\" />\r\n";
    }
}

// --- getlastplayed -----------------------------------------------------------------------

TRemoteReply GetLastPlayedXML(const TRemoteCall& ACall)
{
    // Only the exact text "1" turns the filter on; other values and a missing parameter list every
    // entry.
    const bool sentOnly = ACall.Params.Value(QStringLiteral("filter")) == u"1";
    QStringList lines{RemoteXmlHead(QStringLiteral("LastPlayed"))};
    {
        TPlayedHistoryRead history;
        const auto& list = history.List();
        // The limit counts entries looked at, not entries sent, so a filtered reply can be shorter
        // than 101 even when older matching entries exist.
        const size_t n = std::min<size_t>(list.size(), 101);
        for (size_t i = 0; i < n; ++i) {
            const TPlayedTrack& e = list[i];
            if (sentOnly && !e.TitleSent)
                continue;
            // The inner call adds the start time and the outer one the title to the same element.
            lines << AddTrackXmlAttr(AddTrackXmlAttr(FormatTrackXml(e.T, false), "STARTTIME", FormatIsoDateTime(e.TS)),
                                     "CASTTITLE", e.Title);
        }
    }
    lines << QStringLiteral("</LastPlayed>");
    return TRemoteReply::MakeXml(lines);
}

} // namespace

void PrepareRemoteStatus()
{
    // Read before the lock is taken, so a request for the status is not kept waiting while the
    // file is examined. When this runs ahead of the first request, GetStatus does not need the
    // main thread at all.
    const QString version = GetFileVersionStr(QCoreApplication::applicationFilePath());
    std::lock_guard g(GRemoteVersionLock);
    GRemoteVersion = version;
    GRemoteVersionRead = true;
}

void AddRemoteQueryActions(std::vector<TRemoteAction>& ATable)
{
    ATable.push_back({QStringLiteral("playbackinfo"), TRemoteReplyKind::Xml, true, GetPlaybackInfo});
    // The only row with the two extra values; the others leave them at their defaults. Its handler
    // is also the only one here that can answer without the main thread or the play history.
    ATable.push_back({QStringLiteral("status"), TRemoteReplyKind::Xml, true, GetStatus, nullptr, true});
    ATable.push_back({QStringLiteral("trackinfo"), TRemoteReplyKind::Xml, true, GetTrackInfo});
    ATable.push_back({QStringLiteral("getplaylist"), TRemoteReplyKind::Xml, true, GetPlaylist});
    ATable.push_back({QStringLiteral("getplaylist2"), TRemoteReplyKind::Xml, true, GetPlaylistFast});
    ATable.push_back({QStringLiteral("getlastplayed"), TRemoteReplyKind::Xml, true, GetLastPlayedXML});
}
