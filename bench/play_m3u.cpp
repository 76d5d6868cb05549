// Plays an M3U playlist through the playback controller on the "No sound" device,
// pulling the mix as the mixer drain does (as fast as it can, or in real time with
// --realtime), and reports the CPU time used per second of audio. With --wav the
// mix is written to a float WAV file while it plays.
//
//   bench_play_m3u [playlist.m3u] [--wav out.wav] [--mix seconds] [--realtime] [--missing N]
//
// The controller's loop protection reads the clock of the audio pulled so far, so its
// one-second holds last one second of audio however fast the bench pulls.
//
// Without a playlist it makes one of three 20 s generated tracks in a temporary
// folder (ffmpeg) and plays it with 3 s crossfades. --missing N puts N files that do not
// exist before its tracks (a station started over a list it cannot play): the run of failed
// starts goes on in slices, and the longest main-thread stall (the start call or one turn of
// the event loop while nothing has started yet; goal 100 ms) and the time to the first track
// that starts are reported.

#include "foundation/com_collections.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_systemini.h"
#include "library/tagedit.h"
#include "library/tagger.h"
#include "platform/sound/sound.h"
#include "playout/audio_playback_controller.h"
#include "playout/audio_playback_playlist.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kChans = 2;
constexpr int kBlockFrames = 441; // 10 ms, as the drain pulls

double CpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

class TWavWriter
{
public:
    bool Open(const QString& AFileName)
    {
        FFile.setFileName(AFileName);
        if (!FFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        FFile.write(QByteArray(44, '\0')); // the header follows once the size is known
        return true;
    }
    void Write(const float* AData, int ACount)
    {
        if (FFile.isOpen())
            FBytes += FFile.write(reinterpret_cast<const char*>(AData), qint64(ACount) * 4);
    }
    void Close()
    {
        if (!FFile.isOpen())
            return;
        auto put32 = [](QByteArray& b, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                b.append(char((v >> (8 * i)) & 0xFF));
        };
        auto put16 = [](QByteArray& b, uint16_t v) {
            b.append(char(v & 0xFF));
            b.append(char(v >> 8));
        };
        QByteArray h;
        h.append("RIFF");
        put32(h, uint32_t(36 + FBytes));
        h.append("WAVEfmt ");
        put32(h, 16);
        put16(h, 3); // IEEE float
        put16(h, kChans);
        put32(h, kRate);
        put32(h, kRate * kChans * 4);
        put16(h, kChans * 4);
        put16(h, 32);
        h.append("data");
        put32(h, uint32_t(FBytes));
        FFile.seek(0);
        FFile.write(h);
        FFile.close();
    }

private:
    QFile FFile;
    qint64 FBytes = 0;
};

QString MakeDemoPlaylist(const QString& ADir, int AMissing)
{
    QStringList files;
    const char* exprs[] = {"0.3*sin(2*PI*440*t)", "0.3*sin(2*PI*554*t)*(0.6+0.4*sin(2*PI*2*t))",
                           "0.2*sin(2*PI*660*t)+0.1*sin(2*PI*1320*t)"};
    for (int i = 0; i < 3; ++i) {
        const QString fn = QString("%1/track%2.wav").arg(ADir).arg(i + 1);
        QProcess p;
        p.start("ffmpeg",
                {"-y", "-v", "error", "-f", "lavfi", "-i",
                 QString("aevalsrc=exprs='%1':s=44100:c=stereo:d=20").arg(exprs[i]), "-c:a", "pcm_s16le", fn});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            std::fprintf(stderr, "ffmpeg failed: %s\n", p.readAllStandardError().constData());
            return {};
        }
        files << fn;
    }
    const QString list = ADir + "/demo.m3u";
    QFile f(list);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    QByteArray text;
    text.reserve(qsizetype(AMissing) * 40);
    for (int i = 0; i < AMissing; ++i)
        text += QStringLiteral("%1/missing%2.wav\n").arg(ADir).arg(i).toUtf8();
    f.write(text + (files.join("\n") + "\n").toUtf8());
    return list;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString playlistFile, wavFile;
    double mixSeconds = 3;
    bool realtime = false;
    int missing = 0;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--wav" && i + 1 < args.size())
            wavFile = args[++i];
        else if (args[i] == "--mix" && i + 1 < args.size())
            mixSeconds = args[++i].toDouble();
        else if (args[i] == "--missing" && i + 1 < args.size())
            missing = std::max(0, args[++i].toInt());
        else if (args[i] == "--realtime")
            realtime = true;
        else if (args[i].startsWith("--")) {
            std::fprintf(stderr, "usage: bench_play_m3u [playlist.m3u] [--wav out.wav] [--mix seconds] [--realtime] [--missing N]\n");
            return 2;
        } else
            playlistFile = args[i];
    }

    QTemporaryDir tmp;
    if (playlistFile.isEmpty()) {
        playlistFile = MakeDemoPlaylist(tmp.path(), missing);
        if (playlistFile.isEmpty())
            return 1;
    }

    if (!SndInit(0, kRate, 0))
        std::fprintf(stderr, "note: the No-sound device did not initialise (error %d)\n", SndErrorGetCode());
    TDatabaseParams db;
    db.DBPath = tmp.filePath("tracks.db");
    db.UsrDir = tmp.path() + "/";
    InitAdditionalInfoStorage(aiAPE, db);
    SetSystemIni(new TSystemIni);
    StartTagLoader();

    TFileTypesArray rules;
    rules.Add();
    TPlFileType* def = rules.Add();
    def->IsMix = mixSeconds > 0;
    def->Mix = float(mixSeconds);
    def->IsFadeOut = mixSeconds > 0;
    def->FadeOut = float(mixSeconds);
    TPlayerSettings ps;
    TProfileSettings prof;

    const TSndHandle mixer = SndMixerCreate(kRate, kChans, SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_MIXER_NONSTOP);
    if (!mixer) {
        std::fprintf(stderr, "cannot create the mixer (error %d)\n", SndErrorGetCode());
        return 1;
    }

    int exitCode = 0;
    {
        TPlaylist playlist;
        TPlaylistAddParams add;
        const int n = playlist.InsertTracks(playlistFile, add);
        if (n <= 0) {
            std::fprintf(stderr, "the playlist %s holds no tracks\n", qPrintable(playlistFile));
            return 1;
        }
        int64_t frames = 0; // before the controller, whose clock reads it
        TPlayback playback(mixer, nullptr, nullptr);
        playback.SetPlayerSettings(&ps);
        playback.SetProfileSettings(&prof);
        playback.SetFileTypes(&rules);
        int failed = 0;
        playback.OnReportEvent = [&](const QString& text, int level) {
            if (level == 0 && !(missing > 0 && text.startsWith("Unable to play")))
                std::fprintf(stderr, "error: %s\n", qPrintable(text));
            if (text.startsWith("Unable to play"))
                ++failed;
        };
        bool stopped = false;
        int started = 0;
        playback.OnStop = [&](TPlayback*, bool) { stopped = true; };
        QElapsedTimer wall;
        int64_t firstStart = -1;
        playback.OnAfterPlay = [&](TPlayback*) {
            if (started++ == 0)
                firstStart = wall.elapsed();
        };

        TWavWriter wav;
        if (!wavFile.isEmpty() && !wav.Open(wavFile)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(wavFile));
            return 1;
        }

        if (!realtime)
            playback.SetTickClock([&frames] { return frames * 1000 / kRate; });
        playback.SetCurrentPlaylist(&playlist);
        playlist.SetCurrentTrack(playlist.GetPlaylistItem(0));
        const double cpu0 = CpuSeconds();
        wall.start();
        QElapsedTimer turn;
        turn.start();
        playback.Play(-1, true);
        int64_t stall = turn.elapsed();
        int64_t runStall = started == 0 ? stall : 0; // while nothing has started yet

        std::vector<float> buf(size_t(kBlockFrames) * kChans);
        const int64_t maxFrames = int64_t(kRate) * 3600;
        auto allEnded = [&] {
            for (auto& e : playback.StreamManager()->List())
                if (e->PlaybackState() == psPlay || e->PlaybackState() == psPause)
                    return false;
            return true;
        };
        while (frames < maxFrames && !(stopped && allEnded())) {
            const int got = SndChannelGetData(mixer, buf.data(), uint32_t(buf.size() * 4) | SND_DATA_FLOAT);
            if (got <= 0) {
                std::fprintf(stderr, "the mixer gave no data (error %d)\n", SndErrorGetCode());
                exitCode = 1;
                break;
            }
            wav.Write(buf.data(), got / 4);
            frames += got / 4 / kChans;
            for (int step = 0; step < 2; ++step) {
                const int before = started;
                turn.restart();
                if (step == 0)
                    QCoreApplication::sendPostedEvents();
                else
                    QCoreApplication::processEvents();
                stall = std::max<int64_t>(stall, turn.elapsed());
                if (before == 0 && started == 0)
                    runStall = std::max<int64_t>(runStall, turn.elapsed());
            }
            if (realtime) {
                const int64_t ahead = frames * 1000 / kRate - wall.elapsed();
                if (ahead > 0)
                    QThread::msleep(ulong(ahead));
            }
        }
        const double cpu = CpuSeconds() - cpu0;
        const double audio = double(frames) / kRate;
        wav.Close();
        std::printf("tracks started:      %d of %d (%d failed)\n", started, n, failed);
        std::printf("audio played:        %.2f s\n", audio);
        std::printf("wall time:           %.3f s\n", wall.elapsed() / 1000.0);
        std::printf("CPU time:            %.3f s\n", cpu);
        std::printf("CPU per audio second: %.3f ms\n", audio > 0 ? cpu * 1000 / audio : 0.0);
        std::printf("first track started: %.3f s after the start\n", firstStart / 1000.0);
        std::printf("longest main-thread stall: %lld ms (the first start's own included)\n", (long long)stall);
        if (missing > 0)
            std::printf("longest stall while the failed starts ran: %lld ms (goal 100 ms: %s)\n", (long long)runStall,
                        runStall <= 100 ? "met" : "MISSED");
    }
    SndChannelFree(mixer);
    FreeTagLoader();
    SetSystemIni(nullptr);
    FinalizeTagEdit();
    return exitCode;
}
