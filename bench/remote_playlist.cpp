// The remote "getplaylist2" on a large playlist: how long the main thread is held (its
// longest stall while a client fetches the whole list) against the time of the whole request,
// and against a bare loop that copies every item's record on the main thread.
// Run on demand: bench_remote_playlist [items].
#include "bench/remote_fetch.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/sv_services.h"
#include "platform/sound/sound.h"
#include "playout/audio_playback_controller.h"
#include "playout/audio_playback_playlist.h"
#include "services/sv_remote.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

class TBenchTarget : public IRemoteTarget
{
public:
    TPlayback* Controller = nullptr;
    TPlayback* MainController() override { return Controller; }
    TPlaybackControl* PlayerControl() override { return nullptr; }
    QString LastPlayedTitle() override { return {}; }
    QList<TRemoteOverlayInfo> Overlays() override { return {}; }
    QString GetPlaylistItemTitle(const TPlaylistItem* AItem, const TPlaylist*) override { return AItem->TrackTitle; }
    void ToggleShuffle() override {}
    void SetMicOn(bool) override {}
    bool MicOn() override { return false; }
    bool GetCompressor(TRemoteCompressor&) override { return false; }
    bool SetCompressor(const TRemoteCompressor&) override { return false; }
};

// Fetches the whole list; answers the bytes read.
size_t Fetch(int APort)
{
    return FetchReply(APort, "/?action=getplaylist2");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 100000;

    SetPlayerIni(new TPlayerIni);
    const uint32_t mixer = SndMixerCreate(44100, 2, SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_MIXER_NONSTOP);
    TPlayerSettings ps;
    TProfileSettings prof;
    TPlaylist list;
    TPlayback controller(mixer, nullptr, [] { return TDateTime(46000.5); });
    controller.SetPlayerSettings(&ps);
    controller.SetProfileSettings(&prof);
    controller.SetCurrentPlaylist(&list);
    list.BeginUpdate();
    for (int i = 0; i < n; ++i) {
        auto item = std::make_unique<TPlaylistItem>();
        item->FN = QStringLiteral("/srv/music/artist %1/album/%2 - track title.mp3").arg(i % 500).arg(i);
        item->T.Filename = item->FN;
        item->T.Artist = QStringLiteral("Artist %1").arg(i % 500);
        item->T.Title = QStringLiteral("Track title %1").arg(i);
        item->T.Duration = 180000 + i;
        item->TrackTitle = item->T.Artist + QStringLiteral(" - ") + item->T.Title;
        list.AddItem(std::move(item));
    }
    list.EndUpdate();
    TBenchTarget target;
    target.Controller = &controller;
    InstallServices<IRemoteTarget>(&target);

    // Reference: a bare copy of every record on the main thread.
    QElapsedTimer t;
    t.start();
    std::vector<TPlaylistEntry> copies;
    copies.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        copies.push_back(list[i]->T);
    const double bareMs = t.nsecsElapsed() / 1e6;
    copies.clear();

    PlayerIni()->RemotePort = 39517;
    StartRemoteControl();
    if (RemoteControlPort() == 0) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }

    // The longest gap between two turns of the event loop while the request runs.
    std::atomic<bool> done{false};
    size_t bytes = 0;
    double totalMs = 0, stallMs = 0;
    QElapsedTimer loop;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        stallMs = std::max(stallMs, loop.nsecsElapsed() / 1e6);
        loop.restart();
        if (done)
            app.quit();
    });
    std::thread client([&] {
        QElapsedTimer r;
        r.start();
        bytes = Fetch(39517);
        totalMs = r.nsecsElapsed() / 1e6;
        done = true;
    });
    loop.start();
    tick.start();
    app.exec();
    client.join();
    StopRemoteControl();
    InstallServices<IRemoteTarget>(nullptr);

    std::printf("items: %d, reply: %zu bytes\n", n, bytes);
    std::printf("whole request: %.1f ms\n", totalMs);
    std::printf("longest main-thread stall: %.1f ms (%.2f of the request)\n", stallMs, stallMs / totalMs);
    std::printf("reference, a bare copy of every record on the main thread: %.1f ms (stall / copy %.2f)\n", bareMs,
                stallMs / bareMs);
    return 0;
}
