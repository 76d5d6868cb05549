// ReadTrackInfo with a warm tag cache against a plain TagLib read of the same
// files, on the SQLite track database: median and 95th percentile per file, and
// the cold first read that fills the cache.
// Run on demand: bench_track_info [files] [runs]
#include "foundation/com_systemini.h"
#include "library/db_sqlite.h"
#include "library/db_sqlite_tracks.h"
#include "library/tagedit.h"
#include "library/tagger.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

struct TStats
{
    double Median = 0, P95 = 0;
};

// Takes the samples by value so that sorting leaves the caller's order alone. It needs at least
// one sample, which main's lower limits guarantee. With 10 samples the median is element 5, the
// upper of the two middle ones, and the 95th percentile is element 9 (9.5 cut down), the largest.
TStats Stats(std::vector<double> AUs)
{
    std::sort(AUs.begin(), AUs.end());
    return {AUs[AUs.size() / 2], AUs[std::min(AUs.size() - 1, size_t(double(AUs.size()) * 0.95))]};
}

// Times AOp once per file, ARuns times over all files; microseconds per file.
std::vector<double> Time(const QStringList& AFiles, int ARuns, const std::function<void(const QString&)>& AOp)
{
    // The runs are the outer loop, so a file comes up again after all the others have had their
    // turn. 300 files and 10 runs give 3000 samples, which Stats takes as one set.
    std::vector<double> us;
    QElapsedTimer t;
    for (int r = 0; r < ARuns; ++r)
        for (const QString& f : AFiles) {
            t.start();
            AOp(f);
            us.push_back(double(t.nsecsElapsed()) / 1e3);
        }
    return us;
}

[[noreturn]] void Fail(const char* AText)
{
    // Exits from any depth, so callers need no error path, but main's closing calls are not
    // reached.
    std::fprintf(stderr, "%s\n", AText);
    std::exit(1);
}

void Run(const QStringList& AArgs)
{
    QProcess ff;
    ff.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + AArgs);
    // waitForFinished also returns false when ffmpeg cannot be started, so a missing program ends
    // here, as does one still running after 60 seconds.
    if (!ff.waitForFinished(60000) || ff.exitCode() != 0)
        Fail("ffmpeg could not make the test tone");
}

// One tone made by ffmpeg, copied, each copy with a tag of its own; with ACover
// the tag holds a 600x600 picture, as station files often do.
QStringList MakeFiles(const QString& ADir, int ACount, bool ACover)
{
    // The two kinds share one directory; the prefix keeps their names apart, as QFile::copy
    // refuses to overwrite a file.
    const QString prefix = ADir + (ACover ? QStringLiteral("/cover-") : QStringLiteral("/plain-"));
    const QString master = prefix + QStringLiteral("master.mp3");
    QStringList args = {"-f", "lavfi", "-i", "sine=frequency=440:duration=2"};
    if (ACover) {
        Run({"-f", "lavfi", "-i", "testsrc=size=600x600", "-frames:v", "1", prefix + QStringLiteral("cover.jpg")});
        // Sound comes from the first input, the picture from the second, copied without encoding
        // it again. These are output options to ffmpeg, so they have to stand before the output
        // name that the last Run adds.
        args << "-i" << prefix + QStringLiteral("cover.jpg") << "-map"
             << "0:a"
             << "-map"
             << "1:v"
             << "-c:v"
             << "copy"
             << "-disposition:v"
             << "attached_pic"
             << "-id3v2_version"
             << "3";
    }
    Run(args + QStringList{"-ac", "2", "-ar", "44100", master});
    QStringList files;
    for (int i = 0; i < ACount; ++i) {
        // The name is unique through i: for i = 12 it ends in "2 Artist 12 - Title 12.mp3".
        const QString fn = prefix + QStringLiteral("%1 Artist %2 - Title %2.mp3").arg(i % 10).arg(i);
        if (!QFile::copy(master, fn))
            Fail("copying the test tone failed");
        // The false skips reading the audio properties; just the tag is needed.
        TagLib::FileRef ref(QFile::encodeName(fn).constData(), false);
        if (ref.isNull())
            Fail("TagLib cannot open the test tone");
        // TagLib takes a std::string as Latin-1 unless told otherwise, which would garble the "Ä"
        // of the artist.
        ref.tag()->setTitle(TagLib::String(QStringLiteral("Title %1").arg(i).toStdString(), TagLib::String::UTF8));
        ref.tag()->setArtist(TagLib::String(QStringLiteral("Ärtist %1").arg(i).toStdString(), TagLib::String::UTF8));
        ref.tag()->setAlbum("Album");
        ref.tag()->setGenre("Jazz");
        ref.tag()->setYear(1990 + i % 30);
        if (!ref.save())
            Fail("TagLib cannot save the tag");
        files.append(fn);
    }
    return files;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before QApplication is constructed, which loads the platform plugin; no
    // display is needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SELVANTRO_NONINTERACTIVE", "1");
    QApplication app(argc, argv);
    // atoi gives 0 for text that is no number, so such an argument ends up at the lower limit.
    const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;

    QTemporaryDir dir;
    SetSystemIni(new TSystemIni);
    StartTagLoader();
    TDatabaseParams params;
    params.UsrDir = dir.path() + u'/';
    params.DBPath = dir.filePath(QStringLiteral("tracks.db"));
    InitAdditionalInfoStorage(aiSQLite, params);
    if (!dmSQLite()->PingResult())
        Fail("the track database did not open");

    std::printf("%d files, %d runs of the warm and plain reads\n", count, runs);
    std::printf("%-44s %12s %12s\n", "read per file", "median us", "p95 us");
    // Both kinds go through the same database; the second has new file names, so its first read is
    // cold too.
    for (const bool cover : {false, true}) {
        const QStringList files = MakeFiles(dir.path(), count, cover);
        const char* kind = cover ? "with cover" : "no cover";
        TPlaylistEntry e;
        // The entry is reused from read to read, so constructing it stays out of the times.
        auto read = [&](const QString& f) {
            if (ReadTrackInfo(f, e, 0) != TTagEditResult(trTag))
                Fail("ReadTrackInfo found no tag");
        };
        // One run, as a second would already find the cache filled. Cold refers to the tag cache:
        // the files themselves were written just before.
        const TStats cold = Stats(Time(files, 1, read));
        TdmSQLiteTracks tracks(*dmSQLite());
        for (const QString& f : files) {
            TPlaylistEntry c;
            // Without this check a cache that stayed empty would pass unnoticed as a slow warm
            // read. The entry is new for each file, so a title cannot be left over from the one
            // before.
            if (!(tracks.CacheGet(f, -1, c) & crTag) || c.Title.isEmpty())
                Fail("the first read did not fill the cache");
        }
        const TStats warm = Stats(Time(files, runs, read));

        QString sink;
        const TStats plain = Stats(Time(files, runs, [&](const QString& f) {
            TagLib::FileRef ref(QFile::encodeName(f).constData(), false);
            if (ref.isNull() || ref.tag()->title().isEmpty())
                Fail("TagLib found no tag");
            const TagLib::Tag* tag = ref.tag();
            // to8Bit(true) returns UTF-8, which fromStdString expects. Joining the fields into
            // sink makes the plain read pay for converting them as well.
            sink =
                QString::fromStdString(tag->title().to8Bit(true)) + QString::fromStdString(tag->artist().to8Bit(true)) +
                QString::fromStdString(tag->album().to8Bit(true)) + QString::number(tag->year()) +
                QString::fromStdString(tag->comment().to8Bit(true)) + QString::fromStdString(tag->genre().to8Bit(true));
            // MakeFiles sets no gain, so what is timed here is building the map and looking up the
            // key.
            const TagLib::PropertyMap props = ref.file()->properties();
            if (props.contains("REPLAYGAIN_TRACK_GAIN"))
                sink += QString::fromStdString(props["REPLAYGAIN_TRACK_GAIN"].toString().to8Bit(true));
        }));

        auto line = [&](const char* what, const TStats& st) {
            std::printf("%-44s %12.1f %12.1f\n", qPrintable(QStringLiteral("%1, %2").arg(what, kind)), st.Median,
                        st.P95);
        };
        line("ReadTrackInfo cold (fills the cache)", cold);
        line("ReadTrackInfo warm cache", warm);
        line("plain TagLib read", plain);
        // Below 1 the cache is faster: 50 us warm against 200 us plain gives 0.25. The second
        // figure divides the two percentiles; it is not a percentile of ratios per file.
        std::printf("%-44s %12.2f %12.2f\n", qPrintable(QStringLiteral("warm / plain, %1").arg(kind)),
                    warm.Median / plain.Median, warm.P95 / plain.P95);
    }

    // Shuts down in the reverse order of the start: track storage, tag loader, then the ini. All
    // of it runs before dir goes out of scope and deletes the directory holding the database.
    FinalizeTagEdit();
    SetTrackInfoDatabase(nullptr);
    FreeDmSQLite();
    FreeTagLoader();
    SetSystemIni(nullptr);
    return 0;
}
