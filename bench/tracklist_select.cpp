// Track-list selection over a large folder of empty audio-named files (artist and
// title come from the names), left alone for an hour: its first listing, the listing with its hash alone, a selection
// on a worker thread that rejects the first files by the artist rule, and the main thread taking the held choice.
// Median of the runs. Then, with 2,000 and 20,000 history entries inside the window (the rejected artists the oldest of
// them), a whole selection on the main thread, against the same rejections checked by a locale comparison per history
// entry (the reference). Last, the main thread's cost of adding a played track to a full history, against building the
// history's index whole. The selections keep the artist and album of the files they judged while a file's stamp is
// unchanged; the first selection with that cache cleared is shown apart ("cold").
// Run on demand: bench_tracklist_select [files] [rejected] [runs]
#include "playout/tracklist.h"

#include "foundation/com_playerini.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/qv_utils.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "library/tagedit.h"
#include "library/tagger.h"
#include "playout/sv_playedhistory.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

QString FileName(const QString& AFolder, int AIndex)
{
    return QStringLiteral("%1/Artist %2 - Title.mp3").arg(AFolder).arg(AIndex, 6, 10, QChar('0'));
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rejected = argc > 2 ? std::atoi(argv[2]) : 300;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;

    QTemporaryDir dir;
    SetDataFolder(dir.path());
    SetSystemIni(new TSystemIni);
    SetPlayerIni(new TPlayerIni);
    StartTagLoader();
    TDatabaseParams params;
    params.DBPath = dir.filePath("tracks.db");
    params.UsrDir = dir.path() + "/";
    InitAdditionalInfoStorage(aiAPE, params);
    SetTrackInfoDatabase(nullptr);

    const QString folder = dir.filePath("music");
    QDir().mkpath(folder);
    for (int i = 0; i < files; ++i) {
        QFile f(FileName(folder, i));
        if (!f.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
            return 1;
        }
    }
    PlayerIni()->DoNotRepeatArtist = true;
    PlayerIni()->DoNotRepeatArtistTime = 1440;
    for (int i = rejected - 1; i >= 0; --i) {
        TPlayedTrack t;
        t.T.Artist = QStringLiteral("Artist %1").arg(i, 6, 10, QChar('0'));
        t.TS = Now() - (1 + i * 0.01) / 1440.0;
        AddPlayedTrack(t);
    }
    // A station's music folder has been left alone for a while: its listing is kept between
    // selections until it changes, and so are the tags the selections read (files written less
    // than two seconds before are read again each time). The first listing is measured apart.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    const timespec old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), old, 0);
    const QString fn = FormatTrackListItem(folder, 0);
    std::printf("%d files, %d rejected first, %d runs\n", files, rejected, runs);
    {
        QElapsedTimer t;
        t.start();
        TTrackList().GetTrackListSourceHash(fn);
        std::printf("%-40s %9.1f ms\n", "first listing, sort and hash", t.nsecsElapsed() / 1e6);
    }

    std::vector<double> listing, thread, take;
    for (int r = 0; r < runs; ++r) {
        TTrackList engine;
        QElapsedTimer t;
        t.start();
        engine.GetTrackListSourceHash(fn);
        listing.push_back(t.nsecsElapsed() / 1e6);

        QString chosen;
        t.restart();
        std::thread([&] { chosen = engine.GetNextTrack(fn, false, false); }).join();
        thread.push_back(t.nsecsElapsed() / 1e6);
        if (chosen != FileName(folder, rejected))
            std::fprintf(stderr, "unexpected choice %s\n", qPrintable(chosen));

        t.restart();
        engine.GetNextTrack(fn, true, false);
        take.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("%-40s %9.1f ms\n", "listing, sort and hash", Median(listing));
    std::printf("%-40s %9.1f ms\n", "selection on a worker thread", Median(thread));
    std::printf("%-40s %9.1f ms  (max %.1f; goal < 50 ms: %s)\n", "main thread takes the held choice", Median(take),
                *std::max_element(take.begin(), take.end()),
                *std::max_element(take.begin(), take.end()) < 50 ? "met" : "missed");

    // Large histories: the rejected artists are the oldest entries of the window.
    for (const int entries : {2000, 20000}) {
        ClearPlayedHistory();
        {
            TPlayedHistoryWrite w;
            for (int i = 0; i < entries; ++i) {
                TPlayedTrack t;
                const int oldest = entries - i - 1;
                t.T.Artist = oldest < rejected ? QStringLiteral("Artist %1").arg(oldest, 6, 10, QChar('0'))
                                               : QStringLiteral("Other %1").arg(i);
                t.TS = Now() - (1 + i * 0.05) / 1440.0;
                w.List().push_back(t);
            }
        }
        double cold = 0;
        {
            ClearTrackListTagCache();
            TTrackList engine;
            engine.GetTrackListSourceHash(fn);
            QElapsedTimer t;
            t.start();
            const QString chosen = engine.GetNextTrack(fn, false, false);
            cold = t.nsecsElapsed() / 1e6;
            if (chosen != FileName(folder, rejected))
                std::fprintf(stderr, "unexpected choice %s\n", qPrintable(chosen));
        }
        std::vector<double> main, reference;
        for (int r = 0; r < runs; ++r) {
            TTrackList engine;
            engine.GetTrackListSourceHash(fn);
            QElapsedTimer t;
            t.start();
            const QString chosen = engine.GetNextTrack(fn, false, false);
            main.push_back(t.nsecsElapsed() / 1e6);
            if (chosen != FileName(folder, rejected))
                std::fprintf(stderr, "unexpected choice %s\n", qPrintable(chosen));

            // The reference: the same candidates, each walked against the history.
            t.restart();
            int passed = -1;
            {
                TPlayedHistoryRead history;
                const TDateTime now = Now();
                for (int i = 0; i <= rejected && passed < 0; ++i) {
                    QString artist, title;
                    SplitArtistTitleFromFileName(FileName(folder, i), artist, title);
                    artist = artist.trimmed();
                    bool hit = false;
                    for (const TPlayedTrack& p : history.List()) {
                        if ((now - p.TS) * 1440 > PlayerIni()->DoNotRepeatArtistTime)
                            break;
                        if (CompareTextNoAccents(artist, p.T.Artist.trimmed()) == 0) {
                            hit = true;
                            break;
                        }
                    }
                    if (!hit)
                        passed = i;
                }
            }
            reference.push_back(t.nsecsElapsed() / 1e6);
            if (passed != rejected)
                std::fprintf(stderr, "the reference passed file %d\n", passed);
        }
        const double worst = *std::max_element(main.begin(), main.end());
        std::printf("%d history entries: main-thread selection %.1f ms (max %.1f; goal < 50 ms: %s), reference check "
                    "alone %.1f ms; cold %.1f ms\n",
                    entries, Median(main), worst, worst < 50 ? "met" : "missed", Median(reference), cold);
    }

    // The main thread's part of a start: a track added to a full history and its now-playing title
    // written, which keep the repeat index in step; against the whole index built afresh, as each
    // addition used to cost the next selection.
    {
        ClearPlayedHistory();
        for (int i = 0; i < MaxPlayedHistory; ++i) {
            TPlayedTrack t;
            t.T.Artist = QStringLiteral("Other %1").arg(i);
            t.T.Filename = QStringLiteral("/m/%1.mp3").arg(i);
            t.TS = Now() - (MaxPlayedHistory - i) * 0.5 / 1440.0;
            AddPlayedTrack(t);
        }
        std::vector<double> add, rebuild;
        for (int r = 0; r < 200; ++r) {
            TPlayedTrack t;
            t.T.Artist = QStringLiteral("New %1").arg(r);
            t.T.Filename = QStringLiteral("/m/new %1.mp3").arg(r);
            t.TS = Now();
            QElapsedTimer e;
            e.start();
            AddPlayedTrack(t);
            {
                TPlayedHistoryWrite w;
                w.List().front().Title = t.T.Artist;
            }
            add.push_back(e.nsecsElapsed() / 1e6);
            if (r % 20 == 0) {
                e.restart();
                {
                    TPlayedHistoryWrite w; // an artist changed in place: the index is built whole
                    w.List().front().T.Artist += u'x';
                }
                rebuild.push_back(e.nsecsElapsed() / 1e6);
            }
        }
        std::printf("track added to a full history, title written: %.3f ms (max %.3f), whole index built (reference) "
                    "%.1f ms\n",
                    Median(add), *std::max_element(add.begin(), add.end()), Median(rebuild));
    }

    FinalizeTagEdit();
    FreeTagLoader();
    ClearPlayedHistory();
    SetPlayerIni(nullptr);
    SetSystemIni(nullptr);
    return 0;
}
