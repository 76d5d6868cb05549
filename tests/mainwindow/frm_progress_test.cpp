// The progress window over a folder search and a file copy: numbering, the copy error
// question's three answers, sorted listings, link loops, Esc in both jobs, the elapsed
// time's two forms, and the window's pictures.
#include "mainwindow/frm_progress.h"

#include "foundation/sv_utils.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <unistd.h>

namespace {

// Each test works on real files below a temporary Root, which ends in a slash. ShownHook hands the
// test the progress window while the job is still running, and AskHook answers the copy error
// question in place of a user.
class ProgressWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Tmp.isValid());
        Root = Tmp.path() + "/";
        BuildPlayableExtensionList(false);
    }
    // The hooks are shared by all tests and capture locals by reference, so one left behind would
    // reach into a finished test.
    void TearDown() override
    {
        TProgressFrm::ShownHook() = {};
        TProgressFrm::AskHook() = {};
    }
    QString Make(const QString& ARel, const QByteArray& AData = "x")
    {
        const QString path = Root + ARel;
        QDir().mkpath(QFileInfo(path).path());
        TestUtil::WriteFile(path, AData);
        return path;
    }
    // The key is posted, not sent, so it is handled when the job next lets events run, which puts
    // it in the middle of the work. Qt takes over the event and deletes it.
    static void PressEsc(QWidget* AWindow)
    {
        QApplication::postEvent(AWindow, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    }
    void SaveScreen(QWidget* AWidget, const QString& AName)
    {
        TestUtil::SaveGrab(AWidget, AName);
    }
    // The result comes through a callback that runs before SearchFolderWithProgress returns, so it
    // may write to these locals. ACalled tells a search that found nothing from one that was
    // cancelled, as both return an empty list.
    QStringList Search(const QString& AFolder, bool* ACalled = nullptr)
    {
        QStringList found;
        bool called = false;
        SearchFolderWithProgress("Searching...", AFolder, [&](const QStringList& AList) {
            found = AList;
            called = true;
        });
        if (ACalled)
            *ACalled = called;
        return found;
    }

    QTemporaryDir Tmp;
    QString Root;
};

TEST_F(ProgressWindow, ElapsedTimeForms)
{
    // Parts of a second are dropped, so 59999 ms still reads 00:59. The hour appears from 3600000
    // ms on, without a leading zero: 3723000 ms is 1 h, 2 min and 3 s.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "00:00"}, {59999, "00:59"}, {61000, "01:01"}, {3599999, "59:59"}, {3600000, "1:00:00"}, {3723000, "1:02:03"}};
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(TProgressFrm::ElapsedText(ms), text) << ms;
}

TEST_F(ProgressWindow, CopyNumbersEveryRowAndFillsTheBar)
{
    // The contents differ in length as well as in letters, so a file copied under the wrong number
    // would be noticed.
    const QStringList files{Make("src/a.mp3", "A"), Make("src/b.mp3", "BB"), Make("src/c.mp3", "CCC")};
    QDir().mkpath(Root + "out");
    QList<int> bar;
    // CopyFilesWithProgress returns when the job is done, so the bar has to be watched from this
    // hook, connected as the window appears.
    TProgressFrm::ShownHook() = [&](TProgressFrm* AFrm) {
        QObject::connect(AFrm->ProgressBar1, &QProgressBar::valueChanged, [&](int V) { bar << V; });
    };
    CopyFilesWithProgress("Copying...", files, Root + "out", true);
    EXPECT_EQ(QDir(Root + "out").entryList(QDir::Files), (QStringList{"001. a.mp3", "002. b.mp3", "003. c.mp3"}));
    QFile c(Root + "out/003. c.mp3");
    ASSERT_TRUE(c.open(QIODevice::ReadOnly));
    EXPECT_EQ(c.readAll(), "CCC");
    ASSERT_FALSE(bar.isEmpty());
    EXPECT_EQ(bar.last(), 100);

    // Without numbering the names stay.
    QDir().mkpath(Root + "plain");
    // The target is given with a closing slash here and without one above; both forms must work.
    CopyFilesWithProgress("Copying...", files.mid(0, 1), Root + "plain/", false);
    EXPECT_EQ(QDir(Root + "plain").entryList(QDir::Files), QStringList{"a.mp3"});
}

// An existing target is an error; Ignore goes on, Abort stops, Retry copies the same file again.
TEST_F(ProgressWindow, CopyErrorAnswers)
{
    struct Case
    {
        int Answer;
        QStringList Expected; // files in the target afterwards
        QByteArray BContent;  // b.mp3 in the target
    };
    // Just b.mp3 is in the way. Ignore keeps the old one and goes on to c.mp3. Abort keeps a.mp3,
    // which was already copied, and does not reach c.mp3. Retry finds the way clear and copies the
    // new b.mp3.
    const Case cases[] = {
        {IDIGNORE, {"a.mp3", "b.mp3", "c.mp3"}, "old"},
        {IDABORT, {"a.mp3", "b.mp3"}, "old"},
        {IDRETRY, {"a.mp3", "b.mp3", "c.mp3"}, "new"},
    };
    const QStringList files{Make("src/a.mp3"), Make("src/b.mp3", "new"), Make("src/c.mp3")};
    for (const Case& c : cases) {
        // Each answer gets a target folder of its own, named by the answer's number, so one case
        // leaves nothing behind for the next.
        const QString out = Root + QString("out%1/").arg(c.Answer);
        Make(QString("out%1/b.mp3").arg(c.Answer), "old");
        QStringList asked;
        TProgressFrm::AskHook() = [&](const QString& AText, const QString& ACaption, uint32_t AFlags) {
            asked << AText;
            EXPECT_EQ(ACaption, "Copy error");
            EXPECT_EQ(AFlags, MB_ABORTRETRYIGNORE | MB_ICONERROR);
            // The question must come on the GUI thread, since the real one opens a message box.
            EXPECT_EQ(QThread::currentThread(), qApp->thread());
            if (c.Answer == IDRETRY)
                QFile::remove(out + "b.mp3"); // the operator cleared the way
            return c.Answer;
        };
        CopyFilesWithProgress("Copying...", files, out, false);
        // One question in each case: after Retry the second attempt must succeed without asking
        // again.
        ASSERT_EQ(asked.size(), 1) << c.Answer;
        EXPECT_TRUE(asked[0].startsWith("Copy error. File: " + files[1] + "\nError: ")) << asked[0].toStdString();
        EXPECT_EQ(QDir(out).entryList(QDir::Files), c.Expected) << c.Answer;
        QFile b(out + "b.mp3");
        ASSERT_TRUE(b.open(QIODevice::ReadOnly));
        EXPECT_EQ(b.readAll(), c.BContent) << c.Answer;
    }
}

TEST_F(ProgressWindow, SearchListsSortedPlayableFilesAndCutsLinkLoops)
{
    Make("tree/b.mp3");
    Make("tree/A.wav");
    Make("tree/c.txt");
    Make("tree/Sub/x.MP3");
    Make("tree/sub2/y.ogg");
    Make("tree/z.flac");
    // A link back to the top and a link to itself: both would loop for ever.
    ASSERT_EQ(::symlink("..", QFile::encodeName(Root + "tree/Sub/up").constData()), 0);
    ASSERT_EQ(::symlink(".", QFile::encodeName(Root + "tree/sub2/self").constData()), 0);
    bool called = false;
    const QStringList found = Search(Root + "tree", &called);
    EXPECT_TRUE(called);
    const QString t = Root + "tree/";
    // Files and folders are sorted together without regard to case, and a folder's files stand at
    // the folder's place: Sub and sub2 come between b.mp3 and z.flac. The extension is matched in
    // any case too, so x.MP3 is in and c.txt is out.
    EXPECT_EQ(found, (QStringList{t + "A.wav", t + "b.mp3", t + "Sub/x.MP3", t + "sub2/y.ogg", t + "z.flac"}));

    // A folder without playable files hands over an empty list.
    Make("empty/readme.txt");
    // Reset, so that the check below proves the second search made its own call.
    called = false;
    EXPECT_TRUE(Search(Root + "empty", &called).isEmpty());
    EXPECT_TRUE(called);
}

// Every folder shows in the sub-title in turn, with the elapsed time beside it.
TEST_F(ProgressWindow, SearchShowsTheFoldersInTurn)
{
    // This makes 100 folders of 50 each, from d000/e0 to d099/e49, enough for the search to last
    // while the timer looks at it. The three-digit padding keeps text order and number order the
    // same for the upper level.
    for (int i = 0; i < 5000; ++i)
        QDir().mkpath(Root + QString("big/d%1/e").arg(i / 50, 3, 10, QChar('0')) + QString::number(i % 50));
    Make("big/d000/e0/one.mp3");
    QStringList seen;
    QString elapsed;
    QTimer poll;
    TProgressFrm* shown = nullptr;
    TProgressFrm::ShownHook() = [&](TProgressFrm* AFrm) {
        shown = AFrm;
        // The timer samples the window each millisecond while the search runs. It may miss folders
        // that pass quickly, so the test checks the order of what was seen and not that all were
        // seen.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!shown || !shown->isVisible())
                return;
            const QString s = shown->SubTitle();
            if (s.startsWith(Root) && (seen.isEmpty() || seen.last() != s)) {
                // The picture is taken at the fourth different folder, when the window is well
                // into its work.
                if (seen.size() == 3)
                    SaveScreen(shown, "progress_search");
                seen << s;
                elapsed = shown->lbElapsed->text();
            }
        });
        poll.start(1);
    };
    const QStringList found = Search(Root + "big");
    // The poll timer is still active after the search, so the pointer is cleared to keep a late
    // tick away from the window.
    shown = nullptr;
    EXPECT_EQ(found, QStringList{Root + "big/d000/e0/one.mp3"});
    ASSERT_GE(seen.size(), 2);
    QStringList sorted = seen;
    // The same order as the listing: text without regard to case, so e10 comes before e2.
    std::sort(sorted.begin(), sorted.end(), [](const QString& A, const QString& B) {
        return A.compare(B, Qt::CaseInsensitive) < 0;
    });
    EXPECT_EQ(seen, sorted); // in listing order, never back
    EXPECT_TRUE(QRegularExpression("^Elapsed: \\d\\d:\\d\\d$").match(elapsed).hasMatch()) << elapsed.toStdString();
}

TEST_F(ProgressWindow, EscDuringSearchClosesAndHandsNothingOver)
{
    // 2000 folders keep the search busy long enough for the key posted at its start to arrive
    // before the end.
    for (int i = 0; i < 2000; ++i)
        Make(QString("many/d%1/t.mp3").arg(i));
    TProgressFrm::ShownHook() = [&](TProgressFrm* AFrm) { PressEsc(AFrm); };
    bool called = false;
    const QStringList found = Search(Root + "many", &called);
    // A cancelled search must not call back at all; an empty list would look like a folder without
    // playable files.
    EXPECT_FALSE(called);
    EXPECT_TRUE(found.isEmpty());
}

TEST_F(ProgressWindow, EscDuringCopyRemovesThePartialTarget)
{
    const QString big = Root + "src/big.wav";
    QDir().mkpath(Root + "src");
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 500 MiB without data on disk: quick to create, yet long enough to copy that the 1 ms timer
    // can catch it under way.
    ASSERT_TRUE(f.resize(qint64(500) << 20)); // sparse
    f.close();
    const QString small = Make("src/first.mp3");
    QDir().mkpath(Root + "out");
    TProgressFrm::ShownHook() = [&](TProgressFrm* AFrm) {
        // Esc once the big file is under way.
        auto* poll = new QTimer(AFrm);
        // The timer belongs to the window and goes with it. It is stopped before the picture is
        // taken, so a further tick cannot press Esc a second time.
        QObject::connect(poll, &QTimer::timeout, [AFrm, poll, this] {
            if (QFileInfo::exists(Root + "out/big.wav")) {
                poll->stop();
                SaveScreen(AFrm, "progress_copy");
                PressEsc(AFrm);
            }
        });
        poll->start(1);
    };
    CopyFilesWithProgress("Copying...", {small, big, Make("src/last.mp3")}, Root + "out", false);
    // The finished first.mp3 stays, the half-written big.wav is removed, and last.mp3 is not
    // started.
    EXPECT_EQ(QDir(Root + "out").entryList(QDir::Files), QStringList{"first.mp3"});
}

// Without modality: the parent takes no input until Finish.
TEST_F(ProgressWindow, StartAndFinish)
{
    QWidget parent;
    parent.show();
    TProgressFrm* p = TProgressFrm::Start(&parent);
    EXPECT_FALSE(parent.isEnabled());
    EXPECT_TRUE(p->isVisible());
    EXPECT_TRUE(p->Title().isEmpty());
    // The position is cut to a whole number, so 40.9 shows as 40, and a path too long for the
    // label loses its front part but keeps the file name.
    p->SetProgress(40.9, "/a/very/long/path/that/goes/on/and/on/and/on/and/on/and/on/and/on/folder/file.mp3");
    EXPECT_EQ(p->ProgressPos(), 40);
    EXPECT_TRUE(p->lbSubTitle->text().endsWith("folder/file.mp3"));
    // A negative position leaves the bar where it was, for a step whose progress is not known.
    p->SetProgress(-1, "x");
    EXPECT_EQ(p->ProgressPos(), 40);
    TProgressFrm::Finish(p);
    EXPECT_TRUE(parent.isEnabled());
}

} // namespace
