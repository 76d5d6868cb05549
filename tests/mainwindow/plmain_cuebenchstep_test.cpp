// The track tool's step through the shown playlist, with a stand-in Cuebench started by the
// launcher (which may step) and one started by the test (which may not).
#include "mainwin_fixture.h"
#include "mainwindow/plmain_profilewindow.h"

#include "mainwindow/fr_playlist.h"
#include "mainwindow/thrd_CuebenchLauncher.h"
#include "support/test_item.h"
#include "support/test_util.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

using TestUtil::PumpUntil;

class CuebenchStep : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        SetPlaybackShutdown(false);
        Start();
        Fr = dynamic_cast<TPlaylistFr*>(Form->ProfileWindow().PlaylistTabFrame(0));
        ASSERT_NE(Fr, nullptr);
        for (const char* name : {"a.mp3", "news.command", "b.mp3", "c.mp3"})
            Fr->Playlist()->AddItem(BareItem(QStringLiteral("/music/") + name, 60000));
        Prog = Data + "prog/";
        QDir().mkpath(Prog);
        ASSERT_TRUE(QFile::copy(qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/fake_segue_tool", Prog + "Cuebench"));
        QFile(Prog + "Cuebench").setPermissions(QFile::ExeOwner | QFile::ReadOwner);
        SetProgramFolder(Prog);
        qputenv("FAKE_TOOL_LOG", (Data + "args").toUtf8());
        TakeCuebenchEditedFiles();
    }
    void TearDown() override
    {
        for (const char* v : {"FAKE_TOOL_LOG", "FAKE_TOOL_STEPS", "FAKE_TOOL_STEP_WAIT_MS"})
            qunsetenv(v);
        SetProgramFolder(qEnvironmentVariable("SELVANTRO_BIN_DIR"));
        MainWindowFixture::TearDown();
    }
    QStringList Steps() { return QString::fromUtf8(TestUtil::ReadFile(Data + "args.steps")).split('\n'); }

    TPlaylistFr* Fr = nullptr;
    QString Prog;
};

} // namespace

// Forward over the command file, on to the end, and back; each file handed over is one the
// tool may have edited, and the view follows the tool.
TEST_F(CuebenchStep, TheLaunchedToolStepsOverGeneratedItemsAndHearsOfTheEnd)
{
    qputenv("FAKE_TOOL_STEPS", "1,1,1,-1,0");
    Fr->ClearSelection();
    Fr->SelectNode(0);
    LaunchCuebench("/music/a.mp3");
    ASSERT_TRUE(PumpUntil([&] { return QFile::exists(Data + "args.steps"); }, 60000));
    EXPECT_EQ(Steps(), (QStringList{"/music/b.mp3", "/music/c.mp3", "-", "/music/b.mp3", "-"}));
    EXPECT_EQ(Fr->SelectedRows(), QList<int32_t>{2});
    const QStringList edited = TakeCuebenchEditedFiles();
    for (const char* f : {"/music/a.mp3", "/music/b.mp3", "/music/c.mp3"})
        EXPECT_TRUE(edited.contains(f)) << f;
    EXPECT_FALSE(edited.contains("/music/news.command"));
}

// Any other process, even one answering through its own window, gets nothing.
TEST_F(CuebenchStep, AProcessThatWasNotLaunchedGetsNoAnswer)
{
    qputenv("FAKE_TOOL_STEPS", "1");
    qputenv("FAKE_TOOL_STEP_WAIT_MS", "1500");
    Fr->ClearSelection();
    Fr->SelectNode(0);
    QProcess tool;
    tool.start(Prog + "Cuebench",
               {"/music/a.mp3", QStringLiteral("--handle=%1").arg(qulonglong(Form->GlobalMessageWindow()))});
    ASSERT_TRUE(tool.waitForStarted());
    ASSERT_TRUE(PumpUntil([&] { return tool.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(Steps(), QStringList{"?"});
    EXPECT_EQ(Fr->SelectedRows(), QList<int32_t>{0});
    EXPECT_TRUE(TakeCuebenchEditedFiles().isEmpty());
}
