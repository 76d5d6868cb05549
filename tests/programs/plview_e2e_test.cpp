// The real selvantro started offscreen on the "No sound" device with a playlist given
// by the "list" command-line action and "startplaylist" in autoexec.ini: it plays the
// titled tones in order past the comment, ends with status 0 on SIGTERM after its close
// sequence, and has saved its profile playlist with the state file beside it.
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

constexpr int kStartMs = 60000;

class PlaylistViewE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Tmp.isValid());
        Prog = Tmp.path() + "/prog/";
        ASSERT_TRUE(TestUtil::MakeProgramFolder(Prog, {"selvantro", "libselvantro_taglib.so"}));
        TestUtil::WriteFile(Prog + "system.ini", TestUtil::NoSoundSystemIni());
        TestUtil::WriteFile(Prog + "autoexec.ini", "startplaylist\r\n");
    }
    void TearDown() override
    {
        if (Proc && Proc->state() != QProcess::NotRunning) {
            Proc->kill();
            Proc->waitForFinished(5000);
        }
    }
    QString MakeTone(int AIndex, const QString& ATitle)
    {
        const QString path = Tmp.path() + QStringLiteral("/tone%1.mp3").arg(AIndex);
        QProcess p;
        p.start("ffmpeg", {"-y", "-v", "error", "-f", "lavfi", "-i",
                           QStringLiteral("sine=frequency=%1:sample_rate=44100:duration=4").arg(300 + 100 * AIndex),
                           "-metadata", "title=" + ATitle, "-metadata", "artist=Tester", path});
        EXPECT_TRUE(p.waitForFinished(30000));
        return path;
    }
    QString StartupLog() { return QString::fromUtf8(TestUtil::ReadFile(Prog + "startuplog.txt")); }
    // The tracks the day's program log lists as played, in order.
    QStringList PlayedTracks()
    {
        QStringList tracks;
        for (const QString& f : QDir(Prog + "Report").entryList({"*.csv"}, QDir::Files, QDir::Name)) {
            QStringDecoder dec(QStringDecoder::Utf16);
            const QString text = dec(TestUtil::ReadFile(Prog + "Report/" + f));
            for (const QString& l : text.split(QRegularExpression("[\r\n]+"), Qt::SkipEmptyParts))
                if (l.contains("<TRACK"))
                    tracks << l.section(';', 3, 3);
        }
        return tracks;
    }

    QTemporaryDir Tmp;
    QString Prog;
    std::unique_ptr<QProcess> Proc;
};

TEST_F(PlaylistViewE2E, TheListActionPlaysTheTonesAndTheCloseSavesTheList)
{
    const QString a = MakeTone(1, "First"), b = MakeTone(2, "Second"), c = MakeTone(3, "Third");
    const QString list = Tmp.path() + "/show.m3u8";
    TestUtil::WriteFile(list, ("\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:4,First\r\n" + a + "\r\nA note.comment\r\n" +
                               "#EXTINF:4,Second\r\n" + b + "\r\n#EXTINF:4,Third\r\n" + c + "\r\n")
                                  .toUtf8());
    Proc = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", Tmp.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    Proc->setProcessEnvironment(env);
    Proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Proc->start(Prog + "selvantro", {"list", list});
    ASSERT_TRUE(Proc->waitForStarted(10000));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return StartupLog().contains("All done"); }, kStartMs))
        << StartupLog().toStdString();

    // The tones play in order, past the comment; the day's log lists them.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return PlayedTracks().size() >= 3; }, kStartMs))
        << PlayedTracks().join(", ").toStdString();
    EXPECT_EQ(PlayedTracks().mid(0, 3), (QStringList{a, b, c}));

    ::kill(pid_t(Proc->processId()), SIGTERM);
    ASSERT_TRUE(Proc->waitForFinished(30000));
    EXPECT_EQ(Proc->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Proc->exitCode(), 0);
    // The profile's playlist and its state file, with the comment kept.
    const QString saved = QString::fromUtf8(TestUtil::ReadFile(Prog + "Profile/Default_0.m3u"));
    EXPECT_TRUE(saved.contains(a) && saved.contains("A note.comment") && saved.contains(c)) << saved.toStdString();
    EXPECT_TRUE(QFileInfo::exists(Prog + "Profile/Default_0.m3u.state"));
}

} // namespace
