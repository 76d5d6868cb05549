// The real selvantro started offscreen on the "No sound" device with a playlist given
// by the "list" command-line action and "startplaylist" in autoexec.ini: it plays the
// titled tones in order past the comment, ends with status 0 on SIGTERM after its close
// sequence, and has saved its profile playlist with the state file beside it.
#include "program_run_fixture.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <csignal>
#include <unistd.h>

namespace {

class PlaylistViewE2E : public TProgramRun
{
protected:
    void SetUp() override
    {
        TProgramRun::SetUp();
        TestUtil::WriteFile(Prog + "autoexec.ini", "startplaylist\r\n");
    }
};

TEST_F(PlaylistViewE2E, TheListActionPlaysTheTonesAndTheCloseSavesTheList)
{
    const QString a = MakeTone(1, "mp3", 4, "First", "Tester"), b = MakeTone(2, "mp3", 4, "Second", "Tester"),
                  c = MakeTone(3, "mp3", 4, "Third", "Tester");
    const QString list = Tmp.path() + "/show.m3u8";
    TestUtil::WriteFile(list, ("\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:4,First\r\n" + a + "\r\nA note.comment\r\n" +
                               "#EXTINF:4,Second\r\n" + b + "\r\n#EXTINF:4,Third\r\n" + c + "\r\n")
                                  .toUtf8());
    // The tones play in order, past the comment; the day's log lists them.
    Run({"list", list}, [&] { return PlayedTracks().size() >= 3; });
    EXPECT_EQ(PlayedTracks().mid(0, 3), (QStringList{a, b, c}));
    // The profile's playlist and its state file, with the comment kept.
    const QString saved = QString::fromUtf8(TestUtil::ReadFile(Prog + "Profile/Default_0.m3u"));
    EXPECT_TRUE(saved.contains(a) && saved.contains("A note.comment") && saved.contains(c)) << saved.toStdString();
    EXPECT_TRUE(QFileInfo::exists(Prog + "Profile/Default_0.m3u.state"));
}

} // namespace
