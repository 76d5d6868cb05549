// The playback-queue window over a real controller's queue: its rows and total,
// delete, clear, pause, moving by a drop, and its place kept in the profile's
// ".notespos" file; rendered to build/screens/.
#include "playout/frm_playbackqueue.h"

#include "foundation/qv_translate.h"
#include "foundation/sv_paths.h"
#include "platform/sound/sound.h"
#include "platform/sys/sys_msgbox.h"
#include "playout/audio_playback_controller.h"
#include "playout/audio_playback_queue.h"
#include "playout/sv_mainplayback.h"
#include "support/test_item.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

class QueueWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Mixer = SndMixerCreate(44100, 2, SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_MIXER_NONSTOP);
        P = std::make_unique<TPlayback>(Mixer, nullptr, [] { return 46000.5; });
        SetMainPlaybackController(P.get());
        SetCurrentProfileFileName(Dir.filePath("Station.prf"));
        const std::pair<const char*, int64_t> items[] = {
            {"Long show", 3725000}, {"Short jingle", 65000}, {"Unknown length", 0}};
        for (const auto& [title, ms] : items) {
            auto item = BareItem(Dir.filePath(QString(title) + ".mp3"), ms);
            item->TrackTitle = title;
            P->PlaybackQueue()->Add(&Pl, Pl.AddItem(std::move(item)));
        }
        SetMessageBoxLogHook([this](const QString& AText, const QString& ACaption, int) {
            Boxes << ACaption + ": " + AText;
        });
    }
    void TearDown() override
    {
        if (TPlaybackQueueFrm* w = PlaybackQueueWindow())
            w->CloseWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetMessageBoxLogHook({});
        SetMainPlaybackController(nullptr);
        P.reset();
        SndChannelFree(Mixer);
        SetCurrentProfileFileName({});
    }
    QStringList Rows() const
    {
        QStringList rows;
        const QTreeWidget* list = PlaybackQueueWindow()->ListView1;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* r = list->topLevelItem(i);
            rows << r->text(0) + " " + r->text(1) + " " + r->text(2);
        }
        return rows;
    }
    QString Total() const { return PlaybackQueueWindow()->lbTotalDuration->text(); }
    void Select(int ARow)
    {
        QTreeWidget* list = PlaybackQueueWindow()->ListView1;
        list->setCurrentItem(list->topLevelItem(ARow));
    }

    QTemporaryDir Dir;
    TSndHandle Mixer = 0;
    std::unique_ptr<TPlayback> P;
    TPlaylist Pl;
    QStringList Boxes;
};

TEST_F(QueueWindow, ListsTheQueueWithDurationsAndTotalAndFollowsItsChanges)
{
    ShowPlaybackQueueWindow();
    TPlaybackQueueFrm* w = PlaybackQueueWindow();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isWindow());
    EXPECT_EQ(Rows(), QStringList({"1 Long show 1:02:05", "2 Short jingle 01:05",
                                   QString::fromUtf8("3 Unknown length \u2013\u2013:\u2013\u2013")}));
    EXPECT_EQ(Total(), "1:03:10");

    const QString dir = qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/../screens/";
    QDir().mkpath(dir);
    Select(1);
    QApplication::processEvents();
    EXPECT_TRUE(w->grab().save(dir + "playback_queue.png"));

    // Changes made elsewhere refill the list: the window listens while it is open.
    P->PlaybackQueue()->Delete(0);
    EXPECT_EQ(Rows().size(), 2);
    EXPECT_EQ(Total(), "01:05");

    // Pause queue sets the queue's pause.
    w->chPauseQueue->click();
    EXPECT_TRUE(P->PlaybackQueue()->Pause());

    // Delete the selected row, then the last one: an empty list and "00:00".
    Select(0);
    w->btDeleteClick();
    EXPECT_EQ(Rows(), QStringList({QString::fromUtf8("1 Unknown length \u2013\u2013:\u2013\u2013")}));
    Select(0);
    w->btDeleteClick();
    EXPECT_TRUE(Rows().isEmpty());
    EXPECT_EQ(Total(), "00:00");

    w->CloseWindow();
    EXPECT_EQ(PlaybackQueueWindow(), nullptr);
    EXPECT_FALSE(P->OnPlaybackQueueChange) << "the controller's listener goes with the window";
}

TEST_F(QueueWindow, ClearAsksAndADropMovesTheSelectedEntry)
{
    ShowPlaybackQueueWindow();
    TPlaybackQueueFrm* w = PlaybackQueueWindow();
    // A drop on the row itself changes nothing.
    Select(0);
    w->DropOnRow(0);
    EXPECT_EQ(P->PlaybackQueue()->GetItem(0).Item->TrackTitle, "Long show");
    // Onto the last row: it moves there and stays selected.
    w->DropOnRow(2);
    EXPECT_EQ(Rows().value(2), "3 Long show 1:02:05");
    EXPECT_EQ(P->PlaybackQueue()->GetItem(2).Item->TrackTitle, "Long show");
    EXPECT_EQ(w->ListView1->currentItem(), w->ListView1->topLevelItem(2));

    // Clear asks first (the non-interactive answer is the default, Yes).
    w->btClearClick();
    EXPECT_TRUE(Boxes.contains("Clear queue: " + MsgStr(31))) << Boxes.join('\n').toStdString();
    EXPECT_EQ(P->PlaybackQueue()->Count(), 0);
    EXPECT_TRUE(Rows().isEmpty());
    Boxes.clear();
    w->btClearClick();
    EXPECT_TRUE(Boxes.isEmpty()) << "nothing to clear, nothing asked";
}

TEST_F(QueueWindow, ItsPlaceIsRestoredAfterCloseAndReopen)
{
    QWidget owner;
    ShowPlaybackQueueWindow(&owner);
    QPointer<TPlaybackQueueFrm> w = PlaybackQueueWindow();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->parentWidget(), &owner);
    w->setGeometry(140, 120, 520, 300);
    w->CloseWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(w);
    EXPECT_TRUE(QFile::exists(Dir.filePath("Station.notespos")));

    ShowPlaybackQueueWindow(&owner);
    TPlaybackQueueFrm* again = PlaybackQueueWindow();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->geometry(), QRect(140, 120, 520, 300));
}

} // namespace
