// CPU time per update of the painted controls, each against a reference drawn in the
// same run: (1) the main window's two level meters against two vertical progress bars,
// (2) the chart of three day-long series with a moving hint against bare anti-aliased
// polylines of the same points, (3) the now-playing bar's position update against its
// full rebuild with a 20,000-point waveform. Medians and 99th percentiles per update,
// and the share of one core at 25 updates a second.
#include "controls/nowplayingbar.h"
#include "controls/qvchart.h"
#include "controls/qvlevelgraph.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "bench_clock.h"

namespace {

// Waits until the widget's window is on the (offscreen) screen, so repaint() paints.
void Expose(QWidget* AWidget)
{
    AWidget->show();
    for (int i = 0; i < 500 && !(AWidget->windowHandle() && AWidget->windowHandle()->isExposed()); ++i) {
        QApplication::processEvents();
        QThread::msleep(2);
    }
    QApplication::processEvents();
}

// Counts its paints, to show that every update painted.
template <typename T> struct TCounted : T
{
    using T::T;
    int Paints = 0;
    void paintEvent(QPaintEvent* AEvent) override
    {
        ++Paints;
        T::paintEvent(AEvent);
    }
};

struct TStats
{
    double Median, P99;
};

// CPU time of each of AUpdates calls, in milliseconds.
TStats Measure(int AUpdates, const std::function<void(int)>& AUpdate)
{
    for (int i = 0; i < 20; ++i) // warm caches, glyphs and pixmaps
        AUpdate(i);
    std::vector<double> t;
    t.reserve(size_t(AUpdates));
    for (int i = 0; i < AUpdates; ++i) {
        const double start = ThreadCpuMs();
        AUpdate(i);
        t.push_back(ThreadCpuMs() - start);
    }
    std::sort(t.begin(), t.end());
    return {t[t.size() / 2], t[std::min(t.size() - 1, t.size() * 99 / 100)]};
}

void Report(const char* AName, const TStats& AS)
{
    std::printf("  %-44s median %8.3f ms  p99 %8.3f ms  %5.1f%% of a core at 25/s\n", AName, AS.Median, AS.P99,
                AS.Median * 25 / 10);
}

bool Verdict(const char* AGoal, double ARatio, double ALimit, bool ABelow = true)
{
    const bool ok = ABelow ? ARatio <= ALimit : ARatio >= ALimit;
    std::printf("  ratio %.2f, goal %s: %s\n\n", ARatio, AGoal, ok ? "met" : "MISSED");
    return ok;
}

// A meter-like sequence: a tone with a slow envelope and an occasional over.
float Level(int i, int ch)
{
    const double v = 0.55 + 0.4 * std::sin(i * 0.21 + ch) * std::fabs(std::sin(i * 0.017));
    return float(i % 97 == 0 ? 1.05 : v);
}

bool Meters(int n)
{
    std::printf("(1) two level meters 48 x 300, a level pair per update\n");
    QWidget host;
    host.resize(120, 320);
    TCounted<TQVLevelGraph2> a(&host), b(&host);
    TCounted<QProgressBar> ra(&host), rb(&host);
    for (TQVLevelGraph2* m : {&a, &b}) {
        m->resize(48, 300);
        m->SetSmoothLevel(false);
    }
    for (QProgressBar* r : {&ra, &rb}) {
        r->setOrientation(Qt::Vertical);
        r->setRange(0, 32768);
        r->setTextVisible(false);
        r->resize(48, 300);
    }
    b.move(60, 0);
    rb.move(60, 0);
    Expose(&host);
    ra.hide();
    rb.hide();
    const TStats ours = Measure(n, [&](int i) {
        for (TQVLevelGraph2* m : {&a, &b}) {
            m->SetLevelL(Level(i, 0));
            m->SetLevelR(Level(i, 1));
            m->repaint();
        }
    });
    a.hide();
    b.hide();
    ra.show();
    rb.show();
    QApplication::processEvents();
    const TStats ref = Measure(n, [&](int i) {
        int k = 0;
        for (QProgressBar* r : {&ra, &rb}) {
            r->setValue(int(std::min(1.0f, Level(i, k++)) * 32768));
            r->repaint();
        }
    });
    Report("reference: two vertical QProgressBar", ref);
    Report("TQVLevelGraph2 x 2", ours);
    std::printf("  paints: meters %d, progress bars %d\n", a.Paints + b.Paints, ra.Paints + rb.Paints);
    return Verdict("within 2x", ours.Median / ref.Median, 2);
}

bool Chart(int n)
{
    std::printf("(2) chart 800 x 300, three series of 1,440 values with gaps, the hint moving\n");
    constexpr int N = 1440, W = 800, H = 300;
    std::vector<std::vector<int>> data(3, std::vector<int>(N));
    for (int i = 0; i < N; ++i)
        for (int L = 0; L < 3; ++L) {
            const bool gap = (i + L * 300) % 400 < 12;
            data[size_t(L)][size_t(i)] = gap ? -1 : int(60 + 40 * std::sin(i / (90.0 + 30 * L)) + (i * 7 % 13));
        }
    TCounted<TQVChart> c;
    c.resize(W, H);
    c.SetMaxY(120);
    c.SetLineCount(3);
    c.SetLineWidth(1);
    c.SetFirstLineWidth(2);
    c.SetLastLineWidth(1);
    c.SetBackColor(0xFFFFFF);
    c.SetLineColor(0xE0E0E0);
    c.SetFrameColor(0x808080);
    c.Color = 0xF0F0F0;
    c.ValueCount = N;
    c.OnGetData = [&](int L, int i, int& v) { v = data[size_t(L)][size_t(i)]; };
    c.OnGetLabel = [](int i, QString& t) { t = QString::asprintf("%02d:%02d", i / 60, i % 60); };
    c.OnGetSeriesColor = [](int L, TColor& col) { col = L == 0 ? 0xD77800 : L == 1 ? 0x0078E6 : 0x3CA05A; };
    Expose(&c);
    const TStats ours = Measure(n, [&](int i) {
        const QPointF at(c.TicksX().empty() ? 100 : c.TicksX()[size_t((i * 37) % N)], 150);
        QMouseEvent e(QEvent::MouseMove, at, c.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&c, &e);
        c.repaint();
    });
    const TStats ref = Measure(n, [&](int) {
        QImage img(W, H, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::white);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        std::vector<QPointF> run;
        for (int L = 2; L >= 0; --L) {
            p.setPen(QPen(QColor(0, 100, 200), L == 0 ? 2 : 1));
            run.clear();
            for (int i = 0; i < N; ++i) {
                const int v = data[size_t(L)][size_t(i)];
                if (v != -1)
                    run.emplace_back(35 + double(W - 35) * i / (N - 1), (H - 20) - v / 120.0 * (H - 20));
                if ((v == -1 || i == N - 1) && run.size() > 1)
                    p.drawPolyline(run.data(), int(run.size()));
                if (v == -1)
                    run.clear();
            }
        }
    });
    Report("reference: anti-aliased polylines into an image", ref);
    Report("TQVChart paint with hint", ours);
    std::printf("  paints: %d\n", c.Paints);
    return Verdict("within 3x", ours.Median / ref.Median, 3);
}

bool Bar(int n)
{
    std::printf("(3) now-playing bar 600 x 44, 20,000-point waveform\n");
    TNowPlayingBar bar;
    bar.resize(600, 44);
    bar.SetLen(600000);
    bar.SetTitle("Artist - Title");
    bar.Intro = 10000;
    bar.Outro = 20000;
    bar.MixPoint = 5000;
    bar.SetVisMode(visWave);
    bar.WF.resize(20000);
    for (size_t i = 0; i < bar.WF.size(); ++i)
        bar.WF[i] = int8_t(std::lround(110 * std::sin(i * 0.37) * std::fabs(std::sin(i / 700.0))));
    bar.SetMaxD(0.9f);
    Expose(&bar);
    const TStats rebuild = Measure(n, [&](int) {
        bar.NeedRedraw();
        bar.repaint();
    });
    const int rebuilds = bar.RebuildCount();
    const TStats update = Measure(n, [&](int i) {
        bar.SetPos(int64_t(i % 600) * 1000 + 500);
        bar.repaint();
    });
    Report("full rebuild", rebuild);
    Report("position update", update);
    std::printf("  rebuilds: %d during the rebuilds, %d during the updates\n", rebuilds, bar.RebuildCount() - rebuilds);
    return Verdict("an update under a tenth of a rebuild", update.Median / rebuild.Median, 0.1);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::max(100, QString(argv[1]).toInt()) : 1000;
    std::printf("CPU time per update, %d updates each (thread CPU)\n\n", n);
    const bool a = Meters(n);
    const bool b = Chart(std::max(100, n / 4));
    const bool c = Bar(n);
    return a && b && c ? 0 : 1;
}
