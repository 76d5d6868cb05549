// Round-the-clock jingles: 1000 overlays opened, played briefly and closed one after
// another, with the Jingles output on a device of its own (an ALSA null device of the
// run's own configuration). Prints the live sound-library channels, the process's
// threads and its resident memory after the first 10 overlays (the reference) and
// after all of them. Every overlay plays into the one Jingles mixer the overlay
// manager owns, so the figures must not grow with the number of overlays.
//
//   bench_overlay_soak [--overlays N] [--play-ms MS]
#include "audio/audio_main.h"
#include "foundation/com_collections.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/sv_report.h"
#include "platform/sound/snd_core.h"
#include "platform/sound/sound.h"
#include "platform/sys/sys_msgbox.h"
#include "platform/wnd/wnd.h"
#include "tests/support/test_outputroles.h"
#include "playout/audio_playback_controller.h"
#include "playout/fr_overlay.h"
#include "playout/sv_overlay.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

struct TFigures
{
    size_t Channels = 0;
    int Threads = 0;
    long RssKb = 0;
};

TFigures Measure()
{
    TFigures f;
    f.Channels = snd::AllChannels().size();
    f.Threads = int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
    QFile statm("/proc/self/statm");
    if (statm.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> parts = statm.readAll().split(' ');
        if (parts.size() > 1)
            f.RssKb = parts[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024);
    }
    return f;
}

void Pump(int AMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < AMs)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

int main(int argc, char** argv)
{
    int overlays = 1000, playMs = 40;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--overlays"))
            overlays = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--play-ms"))
            playMs = std::atoi(argv[++i]);
    }
    // ALSA reads its configuration once: it must be ours before the first device list.
    QTemporaryDir dir;
    const QByteArray conf = "pcm.!default { type null }\npcm.selvantro_null { type null }\n";
    QFile cf(dir.filePath("asound.conf"));
    if (!cf.open(QIODevice::WriteOnly) || cf.write(conf) != conf.size())
        return 1;
    cf.close();
    setenv("ALSA_CONFIG_PATH", dir.filePath("asound.conf").toLocal8Bit().constData(), 1);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetMessageBoxNonInteractive(true);

    const QString tone = dir.filePath("jingle.wav");
    QProcess p;
    p.start("ffmpeg", {"-y", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=660:sample_rate=48000:duration=0.5",
                       "-ac", "2", "-c:a", "pcm_f32le", tone});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg could not make the jingle\n");
        return 1;
    }

    SetDataFolder(dir.path());
    auto* player = new TPlayerIni;
    SetPlayerIni(player);
    auto* ini = new TSystemIni;
    SetSystemIni(ini);
    TestUtil::SetDecodeOnlyRoles(ini);
    TOutputDevice* jingles = ini->GetOutputDevice()->GetItem(orJingles);
    jingles->DeviceID = "ALSA|selvantro_null";
    jingles->DeviceName2 = "selvantro_null";
    jingles->DevType = odRegular;
    TProfileStd profile;
    profile.JinglVolume = 100;
    SetMainProfile(&profile);
    TMessageWindow report([](UINT, WPARAM, LPARAM, bool&) -> LRESULT { return 0; }); // drops the log lines
    SetReportWindow(report.Handle());

    TFigures first, last;
    {
        auto audio = std::make_unique<TAudio>(ini);
        audio->InitMixer();
        TOverlayPages pages;
        TOverlayTabs tabs(&pages);
        pages.AddPage();
        tabs.AddTab("Jingles");
        TOverlayManager manager(&pages, &tabs);
        QElapsedTimer clock;
        clock.start();
        for (int i = 1; i <= overlays; ++i) {
            TOverlayPlaybackFr* f = manager.NewPlaybackWnd(tone, "Jingle:", 100, 0, stJingle, -1);
            if (i == 1 && !f->PlaybackMixer()) {
                std::fprintf(stderr, "no Jingles mixer: the device did not open\n");
                return 1;
            }
            Pump(playMs);
            f->StopStep();
            while (pages.PageCount() > 1)
                Pump(10);
            if (i == 10)
                first = Measure();
        }
        last = Measure();
        std::printf("%d overlays in %.1f s, Jingles mixer %u\n", overlays, clock.elapsed() / 1000.0,
                    manager.CurrentJinglesMixer());
    }
    std::printf("%-22s %10s %10s\n", "", "after 10", QString("after %1").arg(overlays).toLatin1().constData());
    std::printf("%-22s %10zu %10zu\n", "live channels", first.Channels, last.Channels);
    std::printf("%-22s %10d %10d\n", "threads", first.Threads, last.Threads);
    std::printf("%-22s %10ld %10ld  (%.3fx)\n", "RSS kB", first.RssKb, last.RssKb,
                first.RssKb ? double(last.RssKb) / double(first.RssKb) : 0.0);
    const bool ok = first.Channels == last.Channels && first.Threads == last.Threads &&
                    double(last.RssKb) <= 1.05 * double(first.RssKb);
    std::printf("%s\n", ok ? "goal met" : "goal missed");
    SetReportWindow(0);
    SetMainProfile(nullptr);
    SetSystemIni(nullptr);
    SetPlayerIni(nullptr);
    return ok ? 0 : 2;
}
