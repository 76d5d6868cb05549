/*
 * Writes playlists in two steps: TPlaylistSaveSnapshot copies what is needed while the playlist
 * holds still, and PlaylistSnapshotM3U builds the text and files from that copy alone.
 * SavePlaylistM3U and SavePlaylistM3UInBackground both hand file writes to the same saver, which
 * keeps writes of one file in order; a request for text only goes past it. Both steps need the
 * same flags, because the snapshot gathers states and the common folder only when asked to.
 */
#include "playout/sv_utils_m3u_save.h"

#include "foundation/ansi_codepage.h"
#include "foundation/com_stream.h"
#include "foundation/file_utils.h"
#include "foundation/sv_filesaver.h"
#include "foundation/sv_savestatus.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "foundation/sv_utils_m3u.h"
#include "playout/audio_playback_playlist.h"
#include "playout/sv_utils_playliststate.h"

#include <algorithm>
#include <memory>
#include <typeinfo>

namespace {

bool IsSeparator(QChar c)
{
    return c == u'/' || c == u'\\';
}

QString OneLine(QString text)
{
    if (text.contains(u'\r') || text.contains(u'\n')) {
        text.replace(QLatin1String("\r\n"), QLatin1String(" "));
        text.replace(u'\r', u' ');
        text.replace(u'\n', u' ');
    }
    return text;
}

} // namespace

QString GetCommonPath(const TPlaylist& playlist)
{
    if (playlist.Count() == 0)
        return QString();
    const QString first = playlist[0]->FN;
    // The shared length so far; each further name can only shorten it, and at one character or
    // less the loop has nothing left to find.
    qsizetype n = first.size();
    for (int32_t i = 1; i < playlist.Count() && n > 1; ++i) {
        const QString& name = playlist[i]->FN;
        n = std::min(n, name.size());
        for (qsizetype p = 0; p < n; ++p) {
            if (first[p] != name[p]) {
                n = p;
                break;
            }
        }
    }
    // The shared beginning may end inside a name: "/m/news1.mp3" and "/m/news2.mp3" share
    // "/m/news", which is cut back to "/m/".
    for (qsizetype p = n - 1; p >= 0; --p) {
        if (IsSeparator(first[p]))
            return first.left(p + 1);
    }
    return QString();
}

namespace {

QString ExtInfTitle(const TPlaylistSaveSnapshot::TItem& item)
{
    const QString broadcast = item.BroadcastTitle.trimmed();
    if (!broadcast.isEmpty())
        return broadcast;
    if (IsPauseItem(item.FN))
        return item.FN.trimmed();
    if (IsURL(item.FN))
        return QString();
    return item.TrackTitle;
}

} // namespace

TPlaylistSaveSnapshot::TPlaylistSaveSnapshot(const TPlaylist& playlist, TSavePlaylistFlags flags)
{
    // Taken over all items, even those that spFromPlaying leaves out, so a skipped item in another
    // folder also keeps the locations absolute.
    if (flags.testFlag(spUseCommonPath))
        CommonPath = GetCommonPath(playlist);
    int32_t first = 0;
    if (flags.testFlag(spFromPlaying) && playlist.CurrentTrack()) {
        const int32_t current = playlist.IndexOf(playlist.CurrentTrack());
        if (current >= 0)
            first = current + 1;
    }
    // With the last item playing, first equals the count and both lists stay empty. The clamp
    // keeps a negative difference from turning into a huge size.
    const size_t n = size_t(std::max(0, playlist.Count() - first));
    Items.reserve(n);
    if (flags.testFlag(spSaveState))
        States.reserve(n);
    for (int32_t i = first; i < playlist.Count(); ++i) {
        const TPlaylistItem& item = *playlist[i];
        // One end is widened first, so the subtraction is done in 64 bits.
        Items.push_back(
            {item.FN, item.BroadcastTitle, item.TrackTitle, int64_t(item.GetTrackEndPos()) - item.GetTrackStartPos()});
        // Pushed in the same round as the item, so that States[i] belongs to Items[i]; the writer
        // pairs them by index.
        if (flags.testFlag(spSaveState))
            States.push_back({item.Played, item.Scheduled, item.CueIn, item.FadeIn, item.FadeOut, item.CueOut, item.Mix,
                              item.Level, 0}); // the file hash is worked out where the files are written
    }
}

QString PlaylistSnapshotM3U(const TPlaylistSaveSnapshot& snapshot, const QString& fileName, TSavePlaylistFlags flags)
{
    const bool toFile = !fileName.isEmpty();
    const bool saveState = toFile && flags.testFlag(spSaveState);

    // For "/srv/lists/day.m3u" and items below "/srv/lists/jingles/" this is 11, and
    // "jingles/a.mp3" is written. If the common folder does not start with the file's folder it
    // stays 0 and full names are written.
    qsizetype baseLength = 0;
    if (toFile && flags.testFlag(spUseCommonPath)) {
        const QString folder = PlaylistFolderPart(fileName);
        if (!folder.isEmpty() && snapshot.CommonPath.startsWith(folder))
            baseLength = folder.size();
    }

    QString text;
    text.reserve(qsizetype(snapshot.Items.size()) * 160 + 16);
    text += KExtM3U;
    text += QLatin1String("\r\n");
    for (const TPlaylistSaveSnapshot::TItem& item : snapshot.Items) {
        text += KExtInf;
        // Worked out from the copied name and span, so the live item is not touched; a duration of
        // 215900 ms is written as 215.
        text += QString::number(TPlaylistItem::DurationOf(item.FN, item.SpanMs) / 1000); // towards zero, sign kept
        text += u',';
        text += OneLine(ExtInfTitle(item));
        text += QLatin1String("\r\n");
        text += OneLine(item.FN.mid(baseLength).trimmed());
        text += QLatin1String("\r\n");
    }
    if (!toFile)
        return text;

    QByteArray bytes;
    if (fileName.endsWith(QLatin1String(".m3u"), Qt::CaseInsensitive) && !flags.testFlag(spForceUTF8))
        bytes = AnsiEncode(text);
    else
        bytes = QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
    text = QString(); // its memory back before the files are written
    WriteFileAtomic(fileName, bytes);
    if (saveState) {
        const QString stateFile = PlaylistStateFileName(fileName);
        // The snapshot is const and may be shared, so the hashes go into a copy. Working them out
        // here spares the playlist's thread.
        std::vector<TPlaylistStateValues> states = snapshot.States;
        for (size_t i = 0; i < states.size() && i < snapshot.Items.size(); ++i)
            states[i].FileHash = PlaylistStateFileHash(snapshot.Items[i].FN);
        WriteFileAtomic(stateFile, PlaylistStateBytes(states, stateFile));
    }
    return QString();
}

QString SavePlaylistM3U(const TPlaylist& playlist, const QString& fileName, TSavePlaylistFlags flags)
{
    // Text alone has no state file, so the snapshot need not gather the states.
    if (fileName.isEmpty())
        flags &= ~TSavePlaylistFlags(spSaveState);
    const TPlaylistSaveSnapshot snapshot(playlist, flags);
    if (fileName.isEmpty())
        return PlaylistSnapshotM3U(snapshot, fileName, flags);
    // Captures by reference, so the call has to run before WriteNow returns. The background save
    // below captures copies for that reason.
    PlaylistFileSaver().WriteNow(fileName, [&] { PlaylistSnapshotM3U(snapshot, fileName, flags); });
    return QString();
}

void SavePlaylistM3UInBackground(const TPlaylist& playlist, const QString& fileName, TSavePlaylistFlags flags,
                                 std::function<void(const std::exception&)> onError)
{
    // The shared pointer keeps the snapshot alive after this function returns, and copying the job
    // does not copy the items.
    auto snapshot = std::make_shared<const TPlaylistSaveSnapshot>(playlist, flags);
    PlaylistFileSaver().Post(fileName, [snapshot, fileName, flags, onError = std::move(onError)] {
        try {
            PlaylistSnapshotM3U(*snapshot, fileName, flags);
            // Reached only when both files were written without an exception, so a failed state
            // file also leaves the save marked as failed.
            NoteSaved(fileName);
        } catch (const std::exception& e) {
            if (onError)
                onError(e);
            else
                NotePlaylistSaveFailed(fileName, e);
        }
    });
}

// An EStreamError is logged under its plain name; other types show the run time's type name, whose
// form depends on the compiler.
void NotePlaylistSaveFailed(const QString& fileName, const std::exception& error)
{
    const QString kind = dynamic_cast<const EStreamError*>(&error) ? QStringLiteral("EStreamError")
                                                                   : QString::fromLatin1(typeid(error).name());
    NoteSaveFailed(fileName,
                   QStringLiteral("Error saving playlist [%1] %2").arg(kind, QString::fromUtf8(error.what())));
}
