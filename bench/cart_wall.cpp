// The cart wall's two costs, each against a reference in the same run:
//  (1) click-to-sound on the "No sound" device: from the mouse release on a cart to the
//      first non-silent block of the mix, with the profile's gap killer off and on; the
//      reference starts the same file straight through NewSimpleStream and Play;
//  (2) building a 20 x 20 panel and loading a 400-cart set; the reference makes and shows
//      400 plain widgets with one label each.
// Prints medians and 99th percentiles with their ratios.
//
//   bench_cart_wall [--runs N]
#include "audio/audio_main.h"
#include "audio/audio_playback.h"
#include "foundation/com_collections.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/sv_report.h"
#include "mainwindow/QVCartPanel.h"
#include "platform/sound/sound.h"
#include "platform/sys/sys_msgbox.h"
#include "playout/audio_playback_controller.h"
#include "playout/sv_mainplayback.h"
#include "tests/support/test_outputroles.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct TStats
{
    double Median = 0, P99 = 0;
};

TStats Stats(std::vector<double> AValues)
{
    std::sort(AValues.begin(), AValues.end());
    const size_t n = AValues.size();
    return {AValues[n / 2], AValues[std::min(n - 1, size_t(std::ceil(0.99 * double(n))) - 1)]};
}

// Pulls 5 ms blocks of the mix until one is not silent; false after 2 s of silence.
bool PullToSound(TSndHandle AMixer)
{
    std::vector<float> buf(240 * 2);
    for (int i = 0; i < 400; ++i) {
        const int got = SndChannelGetData(AMixer, buf.data(), uint32_t(buf.size() * 4) | SND_DATA_FLOAT);
        for (int k = 0; k < got / 4; ++k)
            if (std::fabs(buf[size_t(k)]) > 1e-4f)
                return true;
    }
    return false;
}

void Drain(TSndHandle AMixer)
{
    std::vector<float> buf(4800 * 2);
    for (int i = 0; i < 4; ++i)
        SndChannelGetData(AMixer, buf.data(), uint32_t(buf.size() * 4) | SND_DATA_FLOAT);
}

void Print(const char* AName, const TStats& AOurs, const TStats& ARef)
{
    std::printf("%-34s median %8.3f ms (ref %8.3f, %.2fx)   p99 %8.3f ms (ref %8.3f, %.2fx)\n", AName, AOurs.Median,
                ARef.Median, AOurs.Median / ARef.Median, AOurs.P99, ARef.P99, AOurs.P99 / ARef.P99);
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 100;
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--runs"))
            runs = std::atoi(argv[++i]);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetMessageBoxNonInteractive(true);
    QTemporaryDir dir;
    const QString tone = dir.filePath("cart.wav");
    QProcess p;
    p.start("ffmpeg", {"-y", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3",
                       "-ac", "2", "-c:a", "pcm_f32le", tone});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return 1;

    SetDataFolder(dir.path());
    auto* player = new TPlayerIni;
    SetPlayerIni(player);
    auto* ini = new TSystemIni;
    SetSystemIni(ini);
    TestUtil::SetDecodeOnlyRoles(ini);
    TProfileStd profile;
    profile.CPFadeOut = 0;
    SetMainProfile(&profile);
    CreateMainLog();
    auto audio = std::make_unique<TAudio>(ini);
    audio->InitMixer();
    const TSndHandle mixer = SndMixerCreate(48000, 2, SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_MIXER_NONSTOP);
    {
        TPlayback main(mixer, nullptr, [] { return 46000.5; });
        main.SetPlayerSettings(player);
        main.SetProfileSettings(&profile);
        SetMainPlaybackController(&main);

        // (1) Click to sound.
        TCartPanel panel;
        panel.resize(300, 300);
        panel.show();
        panel.Item(0)->SetFN(tone);
        TCartButton* b = panel.Button(0);
        for (bool gapKiller : {false, true}) {
            profile.CPGapKiller = gapKiller;
            std::vector<double> ours, ref;
            for (int i = 0; i < runs; ++i) {
                {
                    QElapsedTimer t;
                    t.start();
                    auto e = main.StreamManager()->NewSimpleStream(tone, 0, 0);
                    if (gapKiller) {
                        TPlaylistEntry track;
                        track.Filename = tone;
                        e->ScanTrack(track);
                    }
                    e->Play();
                    if (!PullToSound(mixer))
                        return 2;
                    ref.push_back(double(t.nsecsElapsed()) / 1e6);
                    e->Stop();
                }
                Drain(mixer);
                QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                                  Qt::LeftButton, {});
                QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                                    Qt::NoButton, {});
                QApplication::sendEvent(b, &press);
                QElapsedTimer t;
                t.start();
                QApplication::sendEvent(b, &release);
                if (!PullToSound(mixer))
                    return 3;
                ours.push_back(double(t.nsecsElapsed()) / 1e6);
                b->Click(); // stop
                Drain(mixer);
            }
            Print(gapKiller ? "click to sound, gap killer on" : "click to sound, gap killer off", Stats(ours),
                  Stats(ref));
        }
        SetMainPlaybackController(nullptr);
    }

    // (2) A 20 x 20 wall with a 400-cart set, against 400 labelled widgets.
    TCartPanelSetItem set;
    set.Cols = 20;
    set.Rows = 20;
    for (int i = 0; i < 400; ++i) {
        TCartItem* c = set.CartItems->Add();
        c->SetFN(tone);
        c->SetTitle(QStringLiteral("Cart %1").arg(i));
        c->SetLen(3000);
    }
    std::vector<double> ours, ref;
    for (int i = 0; i < std::max(5, runs / 10); ++i) {
        {
            QElapsedTimer t;
            t.start();
            QWidget host;
            host.resize(1200, 900);
            for (int k = 0; k < 400; ++k) {
                auto* w = new QWidget(&host);
                w->setGeometry((k % 20) * 60, (k / 20) * 45, 59, 44);
                new QLabel(QStringLiteral("Cart %1").arg(k), w);
            }
            host.show();
            QApplication::processEvents();
            ref.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        {
            QElapsedTimer t;
            t.start();
            TCartPanel wall;
            wall.resize(1200, 900);
            ApplyCartSet(&set, &wall);
            wall.show();
            QApplication::processEvents();
            ours.push_back(double(t.nsecsElapsed()) / 1e6);
        }
    }
    Print("20 x 20 wall with 400 carts", Stats(ours), Stats(ref));
    audio.reset();
    SndChannelFree(mixer);
    FreeMainLog();
    SetMainProfile(nullptr);
    return 0;
}
