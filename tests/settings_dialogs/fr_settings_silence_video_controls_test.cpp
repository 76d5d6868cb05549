// The silence detector, video and controls pages: round trips and the Parts' edge cases.
#include "settings_fixture.h"

#include "settings_dialogs/fr_settings_silence_video_controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <cmath>

namespace {

class SmallPages : public SettingsFixture
{
protected:
    // The two hooks are static and outlast the fixture, so what a test put there has to be
    // replaced with the originals or it would carry over into later tests.
    void TearDown() override
    {
        TVideoFr::MonitorLister() = Lister;
        TSilenceFr::PlaylistFileDialog() = FileDialog;
        SettingsFixture::TearDown();
    }
    // Page indexes and the nodes passed to Open are numbered differently: node 8 is Page(6), node
    // 12 is Page(9) and node 13 is Page(10).
    TSilenceFr* Silence() { return static_cast<TSilenceFr*>(Dialog->Page(6)); }
    TVideoFr* Video() { return static_cast<TVideoFr*>(Dialog->Page(9)); }
    TControlsFr* Controls() { return static_cast<TControlsFr*>(Dialog->Page(10)); }
    // Both originals are copied while the fixture is being constructed, before the test body can
    // replace them, and are const so that TearDown restores exactly what was found.
    const std::function<QList<TVideoFr::TMonitor>()> Lister = TVideoFr::MonitorLister();
    const std::function<QString(QWidget*)> FileDialog = TSilenceFr::PlaylistFileDialog();
};

} // namespace

TEST_F(SmallPages, SilenceDetector)
{
    TProfileStd* prof = Profile.get();
    prof->QOn = true;
    prof->QInterval = 600;
    // The profile holds a linear level and the page shows decibels: 20 * log10(0.01) is -40.
    prof->QThreshold = 0.01; // -40 dB
    prof->QList = "/lists/aux.m3u";
    prof->QLoadAuxWhenEmpty = true;
    prof->QShuffleAux = false;
    Open(8); // node 8: the silence detector
    TSilenceFr* p = Silence();
    EXPECT_TRUE(p->chOn->isChecked());
    EXPECT_EQ(p->lbTime->text(), "10 m 00 s");
    EXPECT_EQ(p->edThreshold->text(), "-40.0 dB");
    EXPECT_EQ(p->edList->text(), "/lists/aux.m3u");
    // Every move renews the label.
    p->tbTime->setValue(125);
    // 125 seconds are 2 * 60 + 5. The seconds are padded to two digits, the minutes are not.
    EXPECT_EQ(p->lbTime->text(), "2 m 05 s");
    p->tbTime->setValue(1);
    EXPECT_EQ(p->lbTime->text(), "0 m 01 s");
    // Back to 125, the value expected in QInterval after OK; the move to 1 served the label alone.
    p->tbTime->setValue(125);
    p->edThreshold->setValue(-50);
    TSilenceFr::PlaylistFileDialog() = [](QWidget*) { return QString("/lists/other.m3u8"); };
    p->btnList->click();
    p->chShuffleAux->setChecked(true);
    ASSERT_TRUE(Dialog->Button1Click());
    EXPECT_EQ(prof->QInterval, 125);
    // The way back from decibels: 10^(-50 / 20) is about 0.00316. The tolerance allows for
    // rounding in the conversion but not for a value rounded to a few decimals.
    EXPECT_NEAR(prof->QThreshold, std::pow(10.0, -50 / 20.0), 1e-12);
    EXPECT_EQ(prof->QList, "/lists/other.m3u8");
    EXPECT_TRUE(prof->QShuffleAux);
    // A cancelled file dialog keeps the edit.
    Open(8);
    // An empty name is how the file dialog reports Cancel; taken as a choice, it would clear the
    // list path.
    TSilenceFr::PlaylistFileDialog() = [](QWidget*) { return QString(); };
    Silence()->btnList->click();
    EXPECT_EQ(Silence()->edList->text(), "/lists/other.m3u8");
}

TEST_F(SmallPages, SilenceActions)
{
    const struct
    {
        // Stored is the action in the profile, Ticked the button expected, Choose the button to
        // pick (-1 for none) and Written the action after OK. Actions count from 1 and buttons
        // from 0, so choosing button 2 writes 3. The out-of-range 0 and 7 tick the first button
        // and, unlike unknown values on some other pages, are written back as 1.
        int Stored, Ticked, Choose, Written;
    } cases[] = {{0, 0, -1, 1}, {1, 0, -1, 1}, {2, 1, -1, 2}, {3, 2, -1, 3}, {7, 0, -1, 1}, {1, 0, 2, 3}, {3, 2, 0, 1}};
    for (const auto& c : cases) {
        Profile->QAction = c.Stored;
        Open(8);
        // Checks the unticked buttons too, so a second one left on would fail.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Silence()->rbActions[i]->isChecked(), i == c.Ticked) << c.Stored;
        if (c.Choose >= 0)
            Silence()->rbActions[c.Choose]->setChecked(true);
        ASSERT_TRUE(Dialog->Button1Click());
        EXPECT_EQ(Profile->QAction, c.Written) << c.Stored;
    }
}

TEST_F(SmallPages, VideoMonitors)
{
    TVideoFr::MonitorLister() = [] {
        // Each entry is a size in logical pixels and a device pixel ratio. The third reads
        // 3840x2160, which is 1920 * 2 by 1080 * 2, while the stored number stays the index from
        // 0: 1 selects "Monitor 2".
        return QList<TVideoFr::TMonitor>{{QSize(1920, 1080), 1}, {QSize(1920, 1080), 1}, {QSize(1920, 1080), 2}};
    };
    PlayerIni()->iVideoMonitorNum = 1;
    PlayerIni()->bVideoGoFullscreen = true;
    SystemIni()->EnableVideo = false;
    Open(12); // node 12: video
    QStringList items;
    for (int i = 0; i < Video()->cbMonitor->count(); ++i)
        items << Video()->cbMonitor->itemText(i);
    // A screen at ratio 2 shows its device pixels.
    EXPECT_EQ(items, QStringList({"Monitor 1 (1920x1080)", "Monitor 2 (1920x1080)", "Monitor 3 (3840x2160)"}));
    EXPECT_EQ(Video()->cbMonitor->currentIndex(), 1);
    EXPECT_TRUE(Video()->chFullscreen->isChecked());
    Video()->cbMonitor->setCurrentIndex(2);
    Video()->chEnableVideo->setChecked(true);
    Video()->chHideOnAudio->setChecked(true);
    ASSERT_TRUE(Dialog->Button1Click());
    EXPECT_EQ(PlayerIni()->iVideoMonitorNum, 2);
    EXPECT_TRUE(SystemIni()->EnableVideo);
    EXPECT_TRUE(PlayerIni()->HideVideoWindowOnAudioTrack);

    // A stored monitor that is gone is kept until another is chosen.
    TVideoFr::MonitorLister() = [] { return QList<TVideoFr::TMonitor>{{QSize(1920, 1080), 1}}; };
    Open(12);
    // The stored index 2 has no item in a list of one. Writing the combo's index at OK without
    // regard to that would lose the setting.
    EXPECT_EQ(Video()->cbMonitor->count(), 1);
    ASSERT_TRUE(Dialog->Button1Click());
    EXPECT_EQ(PlayerIni()->iVideoMonitorNum, 2);
}

TEST_F(SmallPages, Controls)
{
    TProfileStd* prof = Profile.get();
    prof->btnBreak = true;
    prof->btnShuffle = false;
    prof->ctrVolume = true;
    // A value other than the full 1000, so that the two outcomes differ: 400 survives OK while the
    // volume control is ticked, and is raised to 1000 once it is unticked.
    prof->Volume = 400;
    prof->PlayButtonFunction = 1;
    prof->PlaylistDoubleClickFunction = 4;
    Open(13); // node 13: controls
    TControlsFr* p = Controls();
    EXPECT_TRUE(p->chBreak->isChecked());
    EXPECT_FALSE(p->chShuffle->isChecked());
    EXPECT_EQ(p->cbPlayFunction->currentIndex(), 1);
    EXPECT_EQ(p->cbMouseDblFunction->currentIndex(), 4);
    EXPECT_TRUE(p->btnHotKeys->isEnabled());
    // Ticked, the volume stays as it is.
    ASSERT_TRUE(Dialog->Button1Click());
    EXPECT_EQ(prof->Volume, 400);
    Open(13);
    p = Controls();
    p->chVolume->setChecked(false);
    p->chShuffle->setChecked(true);
    p->chPrelistenMute->setChecked(true);
    p->cbMouseDblFunction->setCurrentIndex(2);
    ASSERT_TRUE(Dialog->Button1Click());
    EXPECT_FALSE(prof->ctrVolume);
    EXPECT_EQ(prof->Volume, 1000); // full volume without the control
    EXPECT_TRUE(prof->btnShuffle);
    EXPECT_TRUE(prof->AllowPrelistenMutePlaylist);
    EXPECT_EQ(prof->PlaylistDoubleClickFunction, 2);
}
