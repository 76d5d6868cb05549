// The main thread's share of a now-playing export with every output on (the file, FTP,
// five HTTP requests and a 3000 x 3000 JPEG cover), against scaling that cover into the
// ArtworkSize PNG on the calling thread. Servers: tests/support's FTP server and HTTP
// receiver on loopback (Debian's python3 with pyftpdlib).
// Run on demand: bench_export [runs]
#include "controls/qv_picture.h"
#include "foundation/basetype.h"
#include "foundation/com_collections.h"
#include "foundation/com_playerini.h"
#include "foundation/com_settings.h"
#include "foundation/sv_report.h"
#include "services/sv_export.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Both values are in microseconds.
struct TStats
{
    double Median = 0, P99 = 0;
};

// Sorts its own copy, so the caller's order is kept. The list must not be empty. For 40 runs the
// median is element 20 and the p99 element 39 (39.6 cut down), the largest; up to 100 runs the p99
// is simply the slowest run.
TStats Stats(std::vector<double> AUs)
{
    std::sort(AUs.begin(), AUs.end());
    return {AUs[AUs.size() / 2], AUs[std::min(AUs.size() - 1, size_t(double(AUs.size()) * 0.99))]};
}

[[noreturn]] void Fail(const char* AText)
{
    std::fprintf(stderr, "%s\n", AText);
    std::exit(1);
}

// Starts a tests/support server script; its ports.
QList<int> StartServer(QProcess& AProcess, const QString& AScript, const QStringList& AArgs, const QString& ADir)
{
    const QString support = QStringLiteral(SELVANTRO_BENCH_SOURCE_DIR "/tests/support/");
    AProcess.start("/usr/bin/python3", QStringList{support + AScript} + AArgs);
    if (!AProcess.waitForStarted(10000))
        Fail("cannot start python3");
    // Waits up to 15 s (300 times 50 ms) for the ports file to appear. ADir must be the folder the
    // script writes it to, and each server needs its own, or one would read the other's ports.
    for (int i = 0; i < 300 && !QFile::exists(ADir + "/ports"); ++i)
        QThread::msleep(50);
    QFile f(ADir + "/ports");
    if (!f.open(QIODevice::ReadOnly))
        Fail("server did not start");
    QList<int> ports;
    for (const QByteArray& p : f.readAll().split(' '))
        ports << p.trimmed().toInt();
    return ports;
}

// Builds the picture from a formula, so every run exports the same cover. The masks wrap each
// channel into 0..255: at x = 20, y = 1 red is 261 & 255 = 5, green 7 and blue 21.
QByteArray Cover()
{
    QImage img(3000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        // Writing whole QRgb values is valid because Format_RGB32 stores 32 bits per pixel.
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            line[x] = qRgb((x * 13 + y) & 255, (y * 7) & 255, (x ^ y) & 255);
    }
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "JPEG", 90);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    // Must be set before QApplication is constructed, which picks the platform then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // At least 5 runs; text that is not a number reads as 0 and so also gives 5.
    const int runs = argc > 1 ? std::max(5, atoi(argv[1])) : 40;
    QTemporaryDir tmp, ftpDir, httpDir;
    QDir().mkpath(ftpDir.path() + "/home");
    const QString d = httpDir.path();
    // Makes a one-day self-signed certificate with an unencrypted key. The HTTP receiver gets both
    // paths as arguments, so this comes before it is started.
    if (QProcess::execute("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                      "-nodes", "-keyout", d + "/k.pem", "-out", d + "/c.pem", "-days", "1", "-subj",
                                      "/CN=127.0.0.1"}) != 0)
        Fail("openssl failed");
    QProcess ftp, http;
    const int ftpPort = StartServer(ftp, "ftp_server.py", {ftpDir.path(), ftpDir.path() + "/home", "u", "p"},
                                    ftpDir.path())
                            .value(0);
    const int httpPort = StartServer(http, "http_receiver.py", {d, d + "/c.pem", d + "/k.pem"}, d).value(0);

    SetDataFolder(tmp.path() + "/");
    SetPlayerIni(new TPlayerIni);
    CreateMainLog();
    TPlayerIni* ps = PlayerIni();
    ps->MakeReport = false;
    ps->bEnableExport = true;
    ps->iExportFormat = 0;
    ps->XMLExportFileName = "\\nowplaying.xml";
    ps->ArtworkExport = true;
    ps->ArtworkSize = 350;
    ps->ArtworkExportFileName = "\\artwork.png";
    ps->bFTPOn = true;
    ps->sFTPServer = "127.0.0.1";
    ps->iFTPPort = ftpPort;
    ps->sFTPUser = "u";
    ps->sFTPPassword = "p";
    ps->bHTTPOn = true;
    for (int i = 0; i < 5; ++i) {
        THTTPRequest* r = ps->GetHTTPReq()->Add();
        // arg() replaces only the numbered markers %1 and %2; names such as %artist pass through
        // unchanged for the export to fill in.
        r->URL = QString("http://127.0.0.1:%1/np%2?a=%artist&t=%title&c=%casttitle&x=%xmldata").arg(httpPort).arg(i);
        r->RequestType = i == 4 ? "POST" : "GET";
        // The fifth request alone is a POST and carries the artwork field; the other four are
        // GETs.
        if (i == 4)
            r->URL += "&art=%artwork";
        r->NotifyPlayback = true;
    }
    const QByteArray cover = Cover();
    TPlaylistEntry cur;
    cur.Artist = "Artist";
    cur.Duration = 200000;
    // Both neighbours are copies of cur, differing only in title; cur gets its own title in each
    // run.
    TPlaylistEntry next = cur, prev = cur;
    next.Title = "Next";
    prev.Title = "Prev";

    std::vector<double> exportUs, refUs;
    QElapsedTimer t;
    for (int i = 0; i < runs; ++i) {
        cur.Title = QString("Song %1").arg(i);
        // The clock covers just the two calls on this thread and is read before WaitExportIdle, so
        // the time spent waiting for the writers stays out of the figure.
        t.start();
        SetExportArtwork(&cover);
        ExportNowPlaying(cur, &next, &prev, false);
        exportUs.push_back(double(t.nsecsElapsed()) / 1e3);
        // Lets the writers finish first, so they neither compete with the reference below for the
        // CPU nor run into the next export.
        if (!WaitExportIdle(60000))
            Fail("the writers did not finish");
        app.processEvents();
        t.start();
        // Uses the same cover and the same target size as the export, so both figures concern one
        // picture.
        const QByteArray png = ResizeImageToPngStream(&cover, ps->ArtworkSize);
        refUs.push_back(double(t.nsecsElapsed()) / 1e3);
        if (png.isEmpty())
            Fail("the reference produced no picture");
    }
    app.processEvents();
    // Log entries go to stderr, which keeps stdout to the figures.
    for (const TMainLogEntry& e : MainLog()->List())
        std::fprintf(stderr, "log: %s\n", qPrintable(e.Event));
    const TStats e = Stats(exportUs), r = Stats(refUs);
    std::printf("ExportNowPlaying on the calling thread: median %.1f us, p99 %.1f us (%d runs)\n", e.Median, e.P99,
                runs);
    std::printf("Reference, scaling the cover to a PNG: median %.1f us, p99 %.1f us\n", r.Median, r.P99);
    // Divides the medians and p99s of the two series, not run by run: 50 us against 1000 us gives
    // 0.05, inside the goal.
    std::printf("Ratio (export / reference): median %.4f, p99 %.4f (goal < 0.1)\n", e.Median / r.Median,
                e.P99 / r.P99);
    // The export is shut down before the log and the settings are released.
    ShutdownExport(2000);
    FreeMainLog();
    SetPlayerIni(nullptr);
    // Closing standard input gives both servers end of input before either is waited for, so they
    // can wind down at the same time; each wait is limited to 3 s.
    ftp.closeWriteChannel();
    http.closeWriteChannel();
    ftp.waitForFinished(3000);
    http.waitForFinished(3000);
    return 0;
}
