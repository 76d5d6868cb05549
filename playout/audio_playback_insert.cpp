// TPlaylist.InsertTracks: playlist files, folders, playlist text and single audio
// files inserted as items, with the ".state" file beside a playlist applied to them.
#include "playout/audio_playback_playlist.h"

#include "foundation/random.h"
#include "foundation/sv_report.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "foundation/sv_utils_m3u.h"
#include "playout/sv_utils_playliststate.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

#include <algorithm>

#include <string>

namespace {

bool IsPathSeparator(QChar c)
{
    return c == u'/' || c == u'\\';
}

// A relative playlist path against the caller's folder. A leading "/" is a Linux
// absolute path and stays; a leading "\" is the Windows form relative to a drive,
// and goes as the Windows program drops it.
QString ResolveAgainstUserDir(const QString& path, const QString& userDir)
{
    if (path.startsWith(u'/') || !IsRelativePlaylistPath(path))
        return path;
    QString rest = path;
    if (rest.size() > 1 && rest.startsWith(u'\\'))
        rest.remove(0, 1);
    QString folder = userDir;
    if (!IsPathSeparator(folder.back()))
        folder += u'/';
    QString joined = folder + rest;
    joined.replace(u'\\', u'/');
    return joined;
}

// Playlist lines never hold a NUL byte (the reader turns each into U+0014): such
// a file is no playlist, and its lines would be garbage items.
bool HoldsBinary(const TPlaylistEntryArr& AEntries)
{
    const QChar nul(0x14);
    return std::any_of(AEntries.begin(), AEntries.end(),
                       [&](const TPlaylistEntry& e) { return e.Filename.contains(nul) || e.Title.contains(nul); });
}

void LogInsertError(const QString& AText)
{
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        LogEvent(AText, rtError);
}

} // namespace

int32_t TPlaylist::InsertTracks(const QString& APath, TPlaylistAddParams AParams)
{
    StopInfoLoad();
    BeginUpdate();

    QString path = APath;
    if (!AParams.PlaylistDirectInput && !AParams.UserDir.isEmpty())
        path = ResolveAgainstUserDir(path, AParams.UserDir);

    TPlaylistEntryArr entries;
    // An audio (or video) file rather than a playlist goes in as one item.
    const bool single = !AParams.IsFolder && !AParams.PlaylistDirectInput && !IsM3UPlaylist(path) &&
                        IsPlayableSearchRec(path) && QFileInfo(path).isFile();
    if (AParams.IsFolder) {
        LoadFolderEntries(path, entries);
        // A folder written with a trailing "/" is always inserted shuffled.
        if (path.size() > 1 && path.endsWith(u'/'))
            AParams.Shuffle = true;
    } else if (single) {
        TPlaylistEntry entry;
        entry.Filename = path;
        entries.append(entry);
    } else if (LoadM3UEntries(path, entries, AParams.PlaylistDirectInput) < 0) {
        EndUpdate(true); // nothing was inserted
        return -1;
    } else if (HoldsBinary(entries)) {
        LogInsertError(QStringLiteral("Not a playlist: ") + path);
        EndUpdate(true);
        return -1;
    }

    if (AParams.Shuffle)
        for (qsizetype n = entries.size(); n >= 2; --n)
            entries.swapItemsAt(n - 1, Random(int(n)));

    const int32_t entryCount = int32_t(entries.size());
    const int32_t insertPos = AParams.Position < 0 || AParams.Position > Count() ? Count() : AParams.Position;
    const QString callersTitle = AParams.BroadcastTitle;
    for (const TPlaylistEntry& entry : entries) {
        AParams.BroadcastTitle = callersTitle;
        if (callersTitle.isEmpty() && !AParams.IsFolder &&
            (IsPauseItem(entry.Filename) || IsURL(entry.Filename) || IsLineInput(entry.Filename)))
            AParams.BroadcastTitle = entry.Title;
        AddTrack(entry.Filename, AParams);
        if (AParams.Position != -1)
            ++AParams.Position;
    }

    // Playlist text has no file beside it; a single file has no state file.
    if (!AParams.IsFolder && !AParams.PlaylistDirectInput && !single)
        ApplyStateFile(path + QStringLiteral(".state"), insertPos, entryCount, AParams.LoadFlags);

    EndUpdate();
    return entryCount;
}

void ApplyPlaylistStateItem(TPlaylistItem* AItem, const TPlaylistStateItem* AState, TPlaylistStateLoadFlags AFlags)
{
    if (AFlags.testFlag(lfLoadPlayed))
        AItem->Played = AState->Played;
    if (AFlags.testFlag(lfLoadScheduled))
        AItem->Scheduled = AState->Scheduled;
    AItem->FadeIn = AState->FadeIn;
    AItem->FadeOut = AState->FadeOut;
    AItem->CueIn = AState->CueIn;
    AItem->CueOut = AState->CueOut;
    AItem->Mix = AState->Mix;
    AItem->Level = AState->Level;
}

void TPlaylist::ApplyStateFile(const QString& AStateFile, int32_t AInsertPos, int32_t AEntryCount,
                               TPlaylistStateLoadFlags AFlags)
{
    if (!QFileInfo(AStateFile).isFile())
        return;
    // Read whole before anything is applied: a damaged file changes no item.
    TPlaylistState state;
    if (!LoadPlaylistState(AStateFile, state))
        return;
    const TPlaylistStateItemCol* items = state.GetC();
    if (Count() < AInsertPos + AEntryCount)
        return;
    // A state item that names its file applies to the entry at its position only when that
    // entry has the same file name: a save cut between the playlist and its state leaves
    // the state of another version of the playlist. One written without names applies
    // only when the counts agree.
    const auto fits = [&](int32_t k) {
        const int hash = items->GetItem(k)->FileHash;
        return hash == 0 ? items->Count() == AEntryCount
                         : hash == PlaylistStateFileHash(GetPlaylistItem(AInsertPos + k)->FN);
    };
    int32_t kept = 0;
    const int32_t common = std::min<int32_t>(items->Count(), AEntryCount);
    try {
        for (int32_t k = 0; k < common; ++k) {
            if (!fits(k))
                continue;
            ApplyPlaylistStateItem(GetPlaylistItem(AInsertPos + k), items->GetItem(k), AFlags);
            ++kept;
        }
    } catch (const std::out_of_range&) {
        throw EPlaylistBoundsError("Bounds error. LC=" + std::to_string(Count()) + " S=" + std::to_string(AInsertPos) +
                                   " C=" + std::to_string(AEntryCount) + " QC=" + std::to_string(items->Count()));
    }
    if (kept != AEntryCount || items->Count() != AEntryCount)
        ReportErrorSafe(QStringLiteral("The state file %1 does not match its playlist (%2 items, the state %3): the "
                                       "state of %4 items kept")
                            .arg(AStateFile)
                            .arg(AEntryCount)
                            .arg(items->Count())
                            .arg(kept));
}
