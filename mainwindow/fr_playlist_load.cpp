// Loading a large playlist file into the view without stalling the main thread: the
// file is read, parsed and its items built (titles, state marks, missing-file marks)
// on a worker thread; the main thread keeps its event loop turning meanwhile and then
// takes the items over in one step. Small files load directly.

#include "mainwindow/fr_playlist.h"

#include "foundation/random.h"
#include "foundation/sv_report.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "foundation/sv_utils_m3u.h"
#include "foundation/sv_utils_titles.h"
#include "playout/sv_utils_playliststate.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

#include <sys/stat.h>
#include <vector>

namespace {

// Files above this size are read off the main thread (about 3,000 entries).
constexpr qint64 KLargePlaylistBytes = 256 * 1024;
// Lists above this count check their files off the main thread.
constexpr int32_t KLargeExistenceCheck = 5000;

// A plain stat of the encoded name: far cheaper than QFileInfo for 100,000 names.
bool FileExists(const QString& AName)
{
    struct stat st;
    return ::stat(QFile::encodeName(AName).constData(), &st) == 0;
}

struct TBuiltList
{
    std::vector<std::unique_ptr<TPlaylistItem>> Items;
    int32_t Count = -1; // -1: the file could not be read
};

// Worker thread: reads nothing but the file, its state file and the file system.
void BuildItems(const QString& APath, TPlaylistAddParams AParams, bool AMarkMissing, TBuiltList& AOut)
{
    TPlaylistEntryArr entries;
    if (LoadM3UEntries(APath, entries, false) < 0)
        return;
    if (AParams.Shuffle)
        for (qsizetype n = entries.size(); n >= 2; --n)
            entries.swapItemsAt(n - 1, Random(int(n)));
    AOut.Items.reserve(size_t(entries.size()));
    for (const TPlaylistEntry& entry : entries) {
        auto item = std::make_unique<TPlaylistItem>();
        item->FN = entry.Filename;
        item->T.Filename = entry.Filename;
        item->TrackTitle = FormatTrackTitle(item->T);
        if (IsPauseItem(entry.Filename) || IsURL(entry.Filename) || IsLineInput(entry.Filename))
            item->BroadcastTitle = entry.Title;
        if (IsCommentItem(entry.Filename))
            item->Kind = ikComment;
        if (AMarkMissing && !FileExists(item->FN) && !IsSpecialItem(item->FN)) {
            item->ItemFlags |= ifNonExistent;
            item->T.Duration = 0;
        }
        AOut.Items.push_back(std::move(item));
    }
    // The state file's marks, as the playlist's own reader applies them.
    const QString stateFile = PlaylistStateFileName(APath);
    TPlaylistState state;
    if (QFileInfo(stateFile).isFile() && LoadPlaylistState(stateFile, state) &&
        state.GetC()->Count() == int(AOut.Items.size())) {
        for (int k = 0; k < state.GetC()->Count(); ++k) {
            const TPlaylistStateItem* s = state.GetC()->GetItem(k);
            TPlaylistItem* item = AOut.Items[size_t(k)].get();
            ApplyPlaylistStateItem(item, s, AParams.LoadFlags);
        }
    }
    AOut.Count = int32_t(AOut.Items.size());
}

// Runs AWork on a worker thread while the calling (main) thread's event loop turns.
void RunOffMainThread(const std::function<void()>& AWork)
{
    QEventLoop loop;
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([&AWork, done] {
        try {
            AWork();
        } catch (const std::exception& e) {
            LogEvent(QStringLiteral("Playlist load: ") + QString::fromUtf8(e.what()), rtError);
        } catch (...) {
            LogEvent(QStringLiteral("Playlist load: unknown error"), rtError);
        }
        done->store(true);
    });
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done->load())
            loop.quit();
    });
    poll.start();
    if (!done->load())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
}

} // namespace

bool TPlaylistFr::IsLargePlaylistFile(const QString& APath)
{
    const QFileInfo fi(APath);
    return fi.isFile() && fi.size() > KLargePlaylistBytes;
}

bool TPlaylistFr::LoadLargePlaylist(const QString& APath, const TPlaylistAddParams& AParams)
{
    if (FLoading) {
        LogEvent(QStringLiteral("Playlist load already running: ") + APath, rtError);
        return false;
    }
    FLoading = true;
    QPointer<TPlaylistFr> self(this);
    auto built = std::make_shared<TBuiltList>();
    const bool markMissing = FShowNonExistent;
    RunOffMainThread([APath, AParams, markMissing, built] { BuildItems(APath, AParams, markMissing, *built); });
    if (!self)
        return false; // the view went while the file was read
    FLoading = false;
    if (built->Count < 0)
        return false;
    // The hand-over: one update bracket, one rebuild of the rows.
    FPlaylist->BeginUpdate();
    FPlaylist->ClearPlaylist();
    for (auto& item : built->Items)
        FPlaylist->AddItem(std::move(item));
    FPlaylist->EndUpdate();
    return true;
}

void TPlaylistFr::CheckExistenceAsync()
{
    // Snapshot of (id, name); the answer marks the items still there by id.
    auto names = std::make_shared<std::vector<std::pair<int32_t, QString>>>();
    names->reserve(size_t(FPlaylist->Count()));
    for (int32_t i = 0; i < FPlaylist->Count(); ++i) {
        const TPlaylistItem* item = FPlaylist->GetPlaylistItem(i);
        if (!IsSpecialItem(item->FN))
            names->emplace_back(item->ItemId, item->FN);
    }
    auto missing = std::make_shared<QSet<int32_t>>();
    QPointer<TPlaylistFr> self(this);
    const int generation = ++FExistenceGeneration;
    // Not joined: it holds its own lists, and the view is reached on the main thread through
    // the guarded pointer only; once the application has gone the result is dropped.
    std::thread([names, missing, self, generation] {
        for (const auto& [id, fn] : *names)
            if (!FileExists(fn))
                missing->insert(id);
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [names, missing, self, generation] {
                if (!self || !self->FShowNonExistent || generation != self->FExistenceGeneration)
                    return;
                TPlaylist* pl = self->FPlaylist.get();
                for (int32_t i = 0; i < pl->Count(); ++i) {
                    TPlaylistItem* item = pl->GetPlaylistItem(i);
                    if (missing->contains(item->ItemId)) {
                        item->ItemFlags |= ifNonExistent;
                        item->T.Duration = 0;
                    }
                }
                self->UpdateStartTimes();
                self->FLV->viewport()->update();
            },
            Qt::QueuedConnection);
    }).detach();
}

bool TPlaylistFr::UseAsyncExistenceCheck() const
{
    return FPlaylist->Count() > KLargeExistenceCheck;
}
