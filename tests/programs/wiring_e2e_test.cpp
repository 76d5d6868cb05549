// The real program reads the lengths of its playlist's files in the background and keeps
// them in the track database.
#include "program_run_fixture.h"

#include <QFileInfo>

namespace {

class WiringE2E : public TProgramRun
{
protected:
    // The cached length of AFile in the track database beside the program folder, or -1.
    int CachedLength(const QString& AFile)
    {
        const QString db = QFileInfo(Tmp.path() + "/tracks.db").absoluteFilePath();
        if (!QFileInfo::exists(db))
            return -1;
        QProcess p;
        p.start("sqlite3", {"-readonly", db,
                            "SELECT i.length FROM taginfo i JOIN tracks2 t ON t.track_id = i.track_id WHERE t.fn = '" +
                                AFile + "' COLLATE NOCASE"});
        if (!p.waitForFinished(10000))
            return -1;
        bool ok = false;
        const int ms = QString::fromUtf8(p.readAllStandardOutput()).trimmed().toInt(&ok);
        return ok ? ms : -1;
    }
};

TEST_F(WiringE2E, TheProfilesPlaylistGetsItsLengthsReadAndCached)
{
    const QString tone = MakeTone(1, "wav", 3);
    TestUtil::WriteFile(Prog + "Profile/Default_0.m3u", ("#EXTM3U\n" + tone + "\n").toUtf8());
    Run({}, [&] { return CachedLength(tone) > 0; });
    EXPECT_NEAR(CachedLength(tone), 3000, 50);
}

} // namespace
