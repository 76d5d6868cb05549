// Loading a large playlist file into the view without stalling the main thread: the
// playlist reads the file and builds its items on a worker thread, as its insert would;
// the main thread keeps its event loop turning meanwhile and then takes the items over
// in one step, its missing-file marks set on the worker too. Small files load directly.

#include "mainwindow/fr_playlist.h"

#include "foundation/qv_utils_thread.h"
#include "foundation/sv_report.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "playout/audio_playback_load.h"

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

} // namespace

bool TPlaylistFr::IsLargePlaylistFile(const QString& APath)
{
    const QFileInfo fi(APath);
    return fi.isFile() && fi.size() > KLargePlaylistBytes;
}

bool TPlaylistFr::LoadLargePlaylist(const QString& APath, const TPlaylistAddParams& AParams)
{
    // The playlist reads the file on a worker; its event loop turns until the items are
    // in, the load is replaced or cancelled, or the view goes.
    QPointer<TPlaylistFr> self(this);
    TPlaylist* pl = FPlaylist.get();
    QEventLoop loop;
    int32_t count = -2;
    TPlaylistItemVisitor markMissing;
    if (FShowNonExistent)
        markMissing = [](TPlaylistItem& AItem) {
            if (!IsSpecialItem(AItem.FN) && !FileExists(AItem.FN)) {
                AItem.ItemFlags |= ifNonExistent;
                AItem.T.Duration = 0;
            }
        };
    pl->LoadTracksAsync(
        APath, AParams, true,
        [&](int32_t ACount) {
            count = ACount;
            loop.quit();
        },
        markMissing);
    const TPlaylistFileLoad* load = pl->FileLoad();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!self || pl->FileLoad() != load || !pl->FileLoadRunning())
            loop.quit();
    });
    poll.start(20);
    if (count == -2)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return self && count >= 0;
}

void TPlaylistFr::CheckExistenceAsync()
{
    // Snapshot of (id, name); the answer marks the items still there by id. The worker
    // leaves out the entries that are no files: telling them apart costs more than the copy.
    auto names = std::make_shared<std::vector<std::pair<int32_t, QString>>>();
    names->reserve(size_t(FPlaylist->Count()));
    for (int32_t i = 0; i < FPlaylist->Count(); ++i) {
        const TPlaylistItem* item = FPlaylist->GetPlaylistItem(i);
        names->emplace_back(item->ItemId, item->FN);
    }
    auto missing = std::make_shared<QSet<int32_t>>();
    QPointer<TPlaylistFr> self(this);
    const int generation = ++FExistenceGeneration;
    // Not joined: it holds its own lists, and the view is reached on the main thread through
    // the guarded pointer only; once the application has gone the result is dropped.
    std::thread([names, missing, self, generation] {
        for (const auto& [id, fn] : *names)
            if (!IsSpecialItem(fn) && !FileExists(fn))
                missing->insert(id);
        QueueToMainThread([names, missing, self, generation] {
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
        });
    }).detach();
}

bool TPlaylistFr::UseAsyncExistenceCheck() const
{
    return FPlaylist->Count() > KLargeExistenceCheck;
}
