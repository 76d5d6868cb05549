// The remote playlist and player commands.
#include "services/sv_remote_commands.h"
#include "services/sv_remote_dispatch.h"

#include "broadcast/broadcast_title.h"
#include "broadcast/streamarchive.h"
#include "foundation/sv_commands.h"
#include "foundation/sv_services.h"
#include "foundation/sv_utils_items.h"
#include "library/tagedit.h"
#include "playout/audio_playback_controller.h"
#include "playout/audio_playback_playlist.h"
#include "playout/audio_playback_queue.h"
#include "services/sv_export.h"
#include "services/sv_remote_files.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <set>

namespace {

using remote_replies::BadParameter;
using remote_replies::OK;

using remote_replies::Text;

// Null is turned into an exception here, so callers can chain on the result. The actions call it
// inside a procedure given to ACall.Main, which catches what is thrown on the main thread and
// rethrows it on the waiting worker, so the action ends before its log line and reply.
IRemoteTarget* Target()
{
    IRemoteTarget* t = RemoteTarget();
    if (!t)
        throw std::runtime_error("no main window");
    return t;
}

TPlayback* Controller()
{
    TPlayback* c = Target()->MainController();
    if (!c)
        throw std::runtime_error("no main playback controller");
    return c;
}

// The result is used only within the same main-thread procedure. Each action looks the playlist up
// again and keeps no pointer between calls.
TPlaylist* Playlist()
{
    TPlaylist* pl = Controller()->CurrentPlaylist();
    if (!pl)
        throw std::runtime_error("no current playlist");
    return pl;
}

// --- Playlist ------------------------------------------------------------------------------

TRemoteReply InsertTrack(const TRemoteCall& ACall)
{
    QString file = ACall.Params.Value(QStringLiteral("filename"));
    const QString title = ACall.Params.Value(QStringLiteral("streamingtitle"));
    // A missing or unreadable pos counts as -2, directly after the current track.
    const int pos = ACall.Params.Int(QStringLiteral("pos"), -2);
    if (file.isEmpty())
        return Text(BadParameter);
    // A track is a playable file or a playlist in the allowed folders; of the special items
    // a command file and a track list name a path too.
    TRemoteFileCheck check = TRemoteFileCheck::Ok;
    // These two kinds keep the text as sent, because only the path inside is checked. An ordinary
    // file is replaced further down by its resolved path, so the path that was checked is the one
    // added.
    if (IsCommandFile(file) || IsTrackListItem(file)) {
        const QString path = IsTrackListItem(file) ? GetTrackListSource(file) : file;
        if (!RemotePathAllowed(RemoteResolvePath(path)))
            check = TRemoteFileCheck::NotAllowed;
    } else if (!IsSpecialItem(file)) {
        QString resolved;
        check = CheckRemoteFile(file, TRemoteFileKind::PlayableOrPlaylist, resolved);
        file = resolved;
    }
    // Only a path outside the allowed folders gets its own code and a log line with the peer.
    // Every other failed check is answered as a bad parameter.
    if (check == TRemoteFileCheck::NotAllowed) {
        RemoteLog(QStringLiteral("Remote (API): path not allowed [%1]").arg(ACall.Peer), rtSystem);
        return Text(QStringLiteral("E006: Path not allowed"));
    }
    if (check != TRemoteFileCheck::Ok)
        return Text(BadParameter);
    // The count, the current index and the insertion share one main-thread procedure, so no other
    // main-thread work can shift the positions in between.
    ACall.Main([&] {
        TPlaylist* pl = Playlist();
        const int count = pl->Count();
        // With no current track this is -1, so "after the current track" becomes index 0, the top
        // of the list.
        const int current = pl->CurrentTrack() ? pl->CurrentTrackIndex() : -1;
        int index = 0;
        // Positions from outside count from 1: pos 3 gives index 2. Zero and values below -3 match
        // no branch and leave index 0.
        if (pos > 0) {
            index = pos - 1;
        } else if (pos == -1) {
            index = count;
        } else if (pos == -2) {
            index = current + 1;
        } else if (pos == -3) {
            // Skips the run of scheduled items right after the current track. With the current
            // track at index 4 and scheduled items at 5 and 6, the new track goes to 7.
            index = current + 1;
            while (index < count && pl->GetPlaylistItem(index)->Scheduled)
                ++index;
        }
        TPlaylistAddParams params;
        params.Init();
        // A position past the end appends: pos 50 in a list of 10 gives 49, clamped to 10.
        params.Position = std::clamp(index, 0, count);
        params.BroadcastTitle = title;
        pl->AddTrack(file, params);
    });
    ACall.LogChange(QStringLiteral("inserttrack ") + file);
    return Text(OK);
}

// Takes a comma-separated list of positions counted from 1 and answers OK even when nothing is
// deleted. For "2,5,2" the set holds 1 and 4, and index 4 is deleted before index 1.
TRemoteReply DeleteTrack(const TRemoteCall& ACall)
{
    std::set<int> indexes; // each position once, ascending
    for (const QString& part : ACall.Params.Value(QStringLiteral("pos")).split(',')) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok);
        // An unreadable part becomes -1, which the range check below skips. Raising the lowest int
        // by one keeps the subtraction from overflowing.
        indexes.insert(ok ? std::max(n, INT_MIN + 1) - 1 : -1);
    }
    // Splitting an empty text still yields one empty part, which has put -1 into the set. Clearing
    // it avoids a main-thread call and a log line for nothing.
    if (ACall.Params.Value(QStringLiteral("pos")).isEmpty())
        indexes.clear();
    if (!indexes.empty()) {
        ACall.Main([&] {
            TPlaylist* pl = Playlist();
            // EndUpdate must follow on every way out, so the catch block calls it before passing
            // the exception on.
            pl->BeginUpdate();
            try {
                // Runs from the highest index down, because a deletion shifts the items behind it
                // and would make the remaining higher indexes point at the wrong tracks.
                for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
                    if (*it >= 0 && *it < pl->Count())
                        pl->DelTrack(*it);
            } catch (...) {
                pl->EndUpdate();
                throw;
            }
            pl->EndUpdate();
        });
        ACall.LogChange(QStringLiteral("delete ") + ACall.Params.Value(QStringLiteral("pos")).left(200));
    }
    return Text(OK);
}

// Both positions count from 1 and must exist. A missing one reads as -1, and then the list stays
// as it is. The answer is OK either way, but only a real move is logged.
TRemoteReply MoveTrack(const TRemoteCall& ACall)
{
    const int pos1 = ACall.Params.Int(QStringLiteral("pos1"), -1);
    const int pos2 = ACall.Params.Int(QStringLiteral("pos2"), -1);
    if (pos1 > 0 && pos2 > 0) {
        bool moved = false;
        ACall.Main([&] {
            TPlaylist* pl = Playlist();
            if (pos1 - 1 < pl->Count() && pos2 - 1 < pl->Count()) {
                pl->Move(pos1 - 1, pos2 - 1);
                moved = true;
            }
        });
        if (moved)
            ACall.LogChange(QStringLiteral("move %1 %2").arg(pos1).arg(pos2));
    }
    return Text(OK);
}

TRemoteReply SetNextTrack(const TRemoteCall& ACall)
{
    // Int never returns the lowest int, so the subtraction cannot overflow. A missing pos gives -2
    // and is refused as invalid.
    const int index = ACall.Params.Int(QStringLiteral("pos"), -1) - 1;
    const int queue = ACall.Params.Int(QStringLiteral("queue"), 1);
    bool valid = false;
    ACall.Main([&] {
        TPlaylist* pl = Playlist();
        // This return leaves only the lambda. The flag stays false and carries the refusal out to
        // the worker.
        if (index < 0 || index >= pl->Count())
            return;
        valid = true;
        TPlaylistItem* item = pl->GetPlaylistItem(index);
        TPlaybackQueue* q = Controller()->PlaybackQueue();
        // 1 adds the item and 2 puts it first, both only if it is not queued yet, so 2 does not
        // bring an already queued item forward. 3 takes it out, and other values leave the queue
        // alone.
        if (queue == 1 && !q->Queued(pl, item))
            q->Add(pl, item);
        else if (queue == 2 && !q->Queued(pl, item))
            q->AddFirst(pl, item);
        else if (queue == 3)
            q->Delete(pl, item);
    });
    if (!valid)
        return Text(QStringLiteral("E004: Invalid position"));
    ACall.LogChange(QStringLiteral("setnexttrack %1 %2").arg(index + 1).arg(queue));
    return Text(OK);
}

// --- Player ----------------------------------------------------------------------------------

TRemoteReply ToggleShuffle(const TRemoteCall& ACall)
{
    ACall.Main([] { Target()->ToggleShuffle(); });
    ACall.LogChange(QStringLiteral("toggleshuffle"));
    return TRemoteReply();
}

TRemoteReply Mic(const TRemoteCall& ACall)
{
    const QString on = ACall.Params.Value(QStringLiteral("on"));
    // Without a value the action is a query and answers the state. With one it is a switch, where
    // anything but "0" means on.
    if (on.isEmpty()) {
        bool state = false;
        ACall.Main([&] { state = Target()->MicOn(); });
        return Text(state ? QStringLiteral("1") : QStringLiteral("0"));
    }
    ACall.Main([&] { Target()->SetMicOn(on != u"0"); });
    ACall.LogChange(QStringLiteral("mic ") + (on == u"0" ? QStringLiteral("0") : QStringLiteral("1")));
    return Text(OK);
}

TRemoteReply SetCastTitle(const TRemoteCall& ACall)
{
    const QString title = ACall.Params.Value(QStringLiteral("title"));
    ACall.Main([&] { UpdateBroadcastTitle(title, nullptr); });
    ACall.LogChange(QStringLiteral("setcasttitle ") + title.left(200));
    return Text(OK);
}

// --- Artwork ---------------------------------------------------------------------------------

TRemoteReply TrackArtwork(const TRemoteCall& ACall, bool ANext)
{
    QString file;
    // Only the file name is fetched on the main thread. Reading the file, which can be slow, stays
    // on the calling worker.
    ACall.Main([&] {
        TPlayback* ctrl = Controller();
        if (ANext) {
            if (TPlaylistItem* next = ctrl->NextTrack())
                file = next->GetFilename();
        } else if (TPlaylist* pl = ctrl->CurrentPlaylist(); pl && pl->CurrentTrack()) {
            file = pl->CurrentTrack()->T.Filename;
        }
    });
    // Covers both no track at all and an item that is not a file on disk.
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return TRemoteReply();
    // Takes the track data that comes along with the picture and is then discarded, so the
    // playlist's own item is not touched.
    TPlaylistEntry scratch;
    QBuffer picture;
    picture.open(QIODevice::ReadWrite);
    ReadTrackInfo(file, scratch, 0, &picture);
    TRemoteReply reply;
    reply.Kind = TRemoteReplyKind::Bytes;
    reply.Bytes = picture.data();
    return reply;
}

// A JPEG, PNG, GIF or BMP, by its first bytes.
bool IsPicture(const QByteArray& AData)
{
    // The BMP mark is only two letters, so the data must also be longer than the 14-byte BMP file
    // header.
    return AData.startsWith("\xFF\xD8\xFF") || AData.startsWith("\x89PNG\r\n\x1A\n") || AData.startsWith("GIF87a") ||
           AData.startsWith("GIF89a") || (AData.size() > 14 && AData.startsWith("BM"));
}

TRemoteReply SetArtwork(const TRemoteCall& ACall)
{
    const QString data = ACall.Params.Value(QStringLiteral("data"));
    const QByteArray text = data.toLatin1();
    // Decoding stops at the first foreign character instead of skipping it. Parameter decoding
    // turns a bare '+' into a space, so a client must send the '+' of Base64 as %2B or the picture
    // is refused.
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    // The comparison with the original text catches characters that Latin-1 cannot hold. The
    // decoding result must be tested before it is dereferenced for the picture check.
    if (text.isEmpty() || QString::fromLatin1(text) != data || !decoded || !IsPicture(*decoded))
        return Text(BadParameter);
    const QByteArray picture = *decoded;
    ACall.Main([&] {
        SetBroadcastArtwork(&picture);
        SetExportArtwork(&picture);
        ExportArtwork();
    });
    ACall.LogChange(QStringLiteral("setartwork (%1 bytes)").arg(picture.size()));
    return Text(OK);
}

// --- Compressor ------------------------------------------------------------------------------

const char* const CompressorDefaults[5] = {"3", "-16", "5", "10", "200"};
// gain, threshold, ratio, attack, release: the editor's ranges
const double CompressorMin[5] = {-30, -30, 1, 1, 1};
// The same index means the same setting in all these tables and in the parameters value0 to
// value4. Both ends are allowed: value1 may be anything from -30 to 0.
const double CompressorMax[5] = {30, 0, 20, 1000, 2000};

// Returns exactly five entries, so callers may index 0 to 4 unchecked. A stored list of any other
// length is replaced as a whole by the defaults, not filled up.
QStringList CompressorValues(const TRemoteCompressor& AC)
{
    if (AC.Values.size() == 5)
        return AC.Values;
    QStringList out;
    for (const char* d : CompressorDefaults)
        out << QLatin1String(d);
    return out;
}

TRemoteReply GetCompressor(const TRemoteCall& ACall)
{
    TRemoteCompressor c;
    bool present = false;
    ACall.Main([&] { present = Target()->GetCompressor(c); });
    if (!present)
        return TRemoteReply::MakeXml({}); // an empty body
    // The state is spelled as setcompressor expects it in its "on" parameter.
    QString line = QStringLiteral("<Compressor On=\"%1\"").arg(c.On ? QStringLiteral("True") : QStringLiteral("False"));
    const QStringList values = CompressorValues(c);
    for (int i = 0; i < 5; ++i)
        line += QStringLiteral(" Value%1=\"%2\"").arg(i).arg(values[i]);
    return TRemoteReply::MakeXml(
        {RemoteXmlHead(QStringLiteral("DSP")), line + QStringLiteral(" />"), QStringLiteral("</DSP>")});
}

TRemoteReply SetCompressor(const TRemoteCall& ACall)
{
    // Checked before anything changes: a value that is no number or lies outside its range
    // refuses the whole request.
    QString given[5];
    // Tells a missing value from an empty one: a missing one keeps the current setting, while an
    // empty one is no number and refuses the request.
    bool has[5];
    for (int i = 0; i < 5; ++i) {
        const QString name = QStringLiteral("value%1").arg(i);
        has[i] = ACall.Params.Has(name);
        given[i] = ACall.Params.Value(name).trimmed();
        if (!has[i])
            continue;
        bool ok = false;
        const double v = given[i].toDouble(&ok);
        if (!ok || v < CompressorMin[i] || v > CompressorMax[i])
            return Text(BadParameter);
    }
    // Compared exactly, so a missing "on" or another spelling switches the compressor off.
    const bool on = ACall.Params.Value(QStringLiteral("on")) == u"True";
    bool present = false;
    // Reading, merging and writing back happen in one main-thread procedure, so a change made
    // there meanwhile cannot be overwritten with old values.
    ACall.Main([&] {
        TRemoteCompressor c;
        if (!Target()->GetCompressor(c))
            return;
        present = true;
        QStringList values = CompressorValues(c);
        for (int i = 0; i < 5; ++i)
            if (has[i])
                values[i] = given[i]; // a missing value keeps the current one
        c.On = on;
        c.Values = values;
        Target()->SetCompressor(c);
    });
    // Without a compressor nothing has changed, so nothing is logged, though the answer is still
    // OK.
    if (present)
        ACall.LogChange(QStringLiteral("setcompressor ") + (on ? QStringLiteral("on") : QStringLiteral("off")));
    return Text(OK);
}

} // namespace

// Runs while the action table is first built, with the table's lock held. Calling
// RegisterRemoteAction or FindRemoteAction from here would lock the same mutex again and hang.
// Lookup compares names exactly and takes the first match, so a name must not repeat one from an
// earlier group.
void AddRemoteCommandActions(std::vector<TRemoteAction>& ATable)
{
    ATable.push_back({QStringLiteral("inserttrack"), TRemoteReplyKind::Text, false, InsertTrack});
    ATable.push_back({QStringLiteral("delete"), TRemoteReplyKind::Text, false, DeleteTrack});
    ATable.push_back({QStringLiteral("move"), TRemoteReplyKind::Text, false, MoveTrack});
    ATable.push_back({QStringLiteral("setnexttrack"), TRemoteReplyKind::Text, false, SetNextTrack});
    ATable.push_back({QStringLiteral("toggleshuffle"), TRemoteReplyKind::None, false, ToggleShuffle});
    ATable.push_back({QStringLiteral("mic"), TRemoteReplyKind::Text, false, Mic});
    ATable.push_back({QStringLiteral("setcasttitle"), TRemoteReplyKind::Text, false, SetCastTitle});
    // The third value is true just on the rows that change nothing; mic, which both reads and
    // switches, has false.
    ATable.push_back({QStringLiteral("trackartwork"), TRemoteReplyKind::Bytes, true,
                      [](const TRemoteCall& ACall) { return TrackArtwork(ACall, false); }});
    ATable.push_back({QStringLiteral("nexttrackartwork"), TRemoteReplyKind::Bytes, true,
                      [](const TRemoteCall& ACall) { return TrackArtwork(ACall, true); }});
    ATable.push_back({QStringLiteral("setartwork"), TRemoteReplyKind::Text, false, SetArtwork});
    // Asks for the state directly on the calling thread, without ACall.Main, so it does not wait
    // for the main thread.
    ATable.push_back({QStringLiteral("streamarchivestatus"), TRemoteReplyKind::Text, true, [](const TRemoteCall&) {
                          return Text(StreamArchiveActive() ? QStringLiteral("1") : QStringLiteral("0"));
                      }});
    ATable.push_back({QStringLiteral("getcompressor"), TRemoteReplyKind::Xml, true, GetCompressor});
    ATable.push_back({QStringLiteral("setcompressor"), TRemoteReplyKind::Text, false, SetCompressor});
}
