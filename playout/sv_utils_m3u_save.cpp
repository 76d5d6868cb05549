#include "playout/sv_utils_m3u_save.h"

#include "foundation/ansi_codepage.h"
#include "foundation/com_stream.h"
#include "foundation/file_utils.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "foundation/sv_utils_m3u.h"
#include "playout/audio_playback_playlist.h"
#include "playout/sv_utils_playliststate.h"

#include <algorithm>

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
    for (qsizetype p = n - 1; p >= 0; --p) {
        if (IsSeparator(first[p]))
            return first.left(p + 1);
    }
    return QString();
}

namespace {

QString ExtInfTitle(const TPlaylistItem& item)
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

QString SavePlaylistM3U(const TPlaylist& playlist, const QString& fileName, TSavePlaylistFlags flags)
{
    const bool toFile = !fileName.isEmpty();
    const bool saveState = toFile && flags.testFlag(spSaveState);
    TPlaylistState state;

    qsizetype baseLength = 0;
    if (toFile && flags.testFlag(spUseCommonPath)) {
        const QString folder = PlaylistFolderPart(fileName);
        if (!folder.isEmpty() && GetCommonPath(playlist).startsWith(folder))
            baseLength = folder.size();
    }

    int32_t first = 0;
    if (flags.testFlag(spFromPlaying) && playlist.CurrentTrack()) {
        const int32_t current = playlist.IndexOf(playlist.CurrentTrack());
        if (current >= 0)
            first = current + 1;
    }

    QString text;
    text.reserve(qsizetype(playlist.Count() - first) * 160 + 16);
    text += KExtM3U;
    text += QLatin1String("\r\n");
    for (int32_t i = first; i < playlist.Count(); ++i) {
        const TPlaylistItem& item = *playlist[i];
        text += KExtInf;
        text += QString::number(item.GetDuration() / 1000); // towards zero, sign kept
        text += u',';
        text += OneLine(ExtInfTitle(item));
        text += QLatin1String("\r\n");
        text += OneLine(item.FN.mid(baseLength).trimmed());
        text += QLatin1String("\r\n");
        if (saveState) {
            TPlaylistStateItem* s = state.C->Add();
            s->Played = item.Played;
            s->Scheduled = item.Scheduled;
            s->CueIn = item.CueIn;
            s->FadeIn = item.FadeIn;
            s->FadeOut = item.FadeOut;
            s->CueOut = item.CueOut;
            s->Mix = item.Mix;
            s->Level = item.Level;
        }
    }
    if (!toFile)
        return text;

    QByteArray bytes;
    if (fileName.endsWith(QLatin1String(".m3u"), Qt::CaseInsensitive) && !flags.testFlag(spForceUTF8))
        bytes = AnsiEncode(text);
    else
        bytes = QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
    WriteFileAtomic(fileName, bytes);
    if (saveState)
        SaveComponentToBinaryFile(&state, PlaylistStateFileName(fileName));
    return QString();
}
