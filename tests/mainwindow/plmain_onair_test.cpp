// The on-air band against a real controller on the No-sound device: titles, counters,
// intro bar and the stopped display; the clock labels, weather line, playing time left,
// band modes and the bar's mouse on a clock the test sets.
#include "mainwin_fixture.h"
#include "mainwindow/plmain_profilewindow.h"
#include "mainwindow/plmain_timers.h"
#include "mainwindow/plmain_onair.h"

#include "controls/nowplayingbar.h"
#include "controls/qvprogressbar.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/sv_services.h"
#include "mainwindow/plmain_colors.h"
#include "playout/audio_playback_playlist.h"
#include "playout/sv_mainplayer.h"
#include "platform/sound/sound.h"
#include "playout/sv_relay.h"
#include "support/test_util.h"

#include <QLabel>
#include <QSplitter>

namespace {

// A 4 s tone with title and artist tags, as a FLAC file.
QString MakeTitledTone(const QString& ADir, const QString& AName, const QString& ATitle, int AFreq)
{
    // AName becomes the file name and ATitle the tag the band shows. The check is an EXPECT
    // because gtest's ASSERT macros cannot be used in a function that returns a value; the path
    // comes back even when ffmpeg fails.
    const QString path = ADir + "/" + AName + ".flac";
    QString error;
    EXPECT_TRUE(
        TestUtil::Ffmpeg({"-f", "lavfi", "-i", QString("sine=frequency=%1:sample_rate=44100:duration=4").arg(AFreq),
                          "-metadata", "title=" + ATitle, "-metadata", "artist=Tester", path},
                         &error))
        << error.toStdString();
    return path;
}

// Counts the now-playing export's forms.
class TExportCounter : public TRemoteServices
{
public:
    void SendNotification(const QString&, TNotificationKind) override {}
    QString FormatTrackXml(const TPlaylistEntry&, bool) override { return QString(); }
    void ExportNowPlaying(const TPlaylistEntry*, const TPlaylistEntry*, const TPlaylistEntry*) override { ++Playing; }
    void ExportNowPlayingStopped() override { ++Stopped; }
    int Playing = 0, Stopped = 0;
};

// Tests that really play call Start and keep the timers running. The others call StartStopped,
// which halts the timers and puts the form on FakeNow and FakeTick, so that labels change only
// when a test asks for it.
class OnAirBand : public MainWindowFixture
{
protected:
    void StartStopped()
    {
        Start();
        Form->Timers().maintimer->stop(); // the test runs the jobs itself
        Form->Timers().ScheduleEventFlash->stop();
        // Both lambdas read the members at each call, so a test moves the time simply by assigning
        // FakeNow.
        Form->NowClock = [this] { return FakeNow; };
        Form->TickClock = [this] { return FakeTick; };
    }
    // A current playlist of ACount one-second items that play nothing (no files).
    TStandInFrame* CurrentListOf(int ACount)
    {
        TStandInFrame* f = AddStandInTab("Long");
        for (int i = 0; i < ACount; ++i) {
            auto item = std::make_unique<TPlaylistItem>();
            item->FN = QString("/none/%1.mp3").arg(i);
            // The duration is in milliseconds, so each item lasts one minute. Cue points of -1
            // mean none are set, and the whole length counts.
            item->T.Duration = 60000;
            item->T.CueIn = item->T.CueOut = -1;
            item->InfoLoaded = true;
            f->Pl.AddItem(std::move(item));
        }
        Controller()->SetCurrentPlaylist(&f->Pl);
        return f;
    }

    TDateTime FakeNow = EncodeDateTime(2026, 3, 2, 14, 0, 0, 0);
    int64_t FakeTick = 1000000;
};

} // namespace

TEST_F(OnAirBand, FollowsThreeTonesThroughTheNotifications)
{
    // Plain Start, because the titles and counters here depend on real playback and its
    // notifications.
    Start();
    Form->Band().ApplyTopPanelMode(0);
    QStringList files;
    for (int i = 0; i < 3; ++i)
        files << MakeTitledTone(Tmp.path(), QStringList{"One", "Two", "Three"}[i], QStringList{"One", "Two", "Three"}[i],
                                440 + 110 * i);
    TPlaylistFrameBase* fr = Form->ProfileWindow().PlaylistTabFrame(0);
    ASSERT_NE(fr, nullptr);
    // The tones go into tab 0, so its list has to be the one the controller plays from.
    ASSERT_EQ(Controller()->CurrentPlaylist(), fr->Playlist());
    TPlaylistAddParams params;
    TestUtil::WriteFile(Tmp.path() + "/three.m3u", (files.join("\n") + "\n").toUtf8());
    fr->Playlist()->InsertTracks(Tmp.path() + "/three.m3u", params);
    ASSERT_EQ(fr->Playlist()->Count(), 3);
    fr->Playlist()->GetPlaylistItem(0)->T.Intro = 1500; // the intro bar counts it down
    TExportCounter exports;
    InstallServices<TRemoteServices>(&exports);
    // Declared after exports and therefore destroyed before it: the service pointer is cleared
    // while the counter still exists, even when a failed ASSERT leaves the test early.
    struct TUninstall
    {
        ~TUninstall() { InstallServices<TRemoteServices>(nullptr); }
    } uninstall;

    Form->DoStartPlayback(0, 0);
    // Titles arrive through notifications, so each title check pumps events until the text
    // appears.
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return Form->Band().NPBar->Title().contains("One"); }))
        << Form->Band().NPBar->Title().toStdString() << " state " << Controller()->PlaybackState();
    EXPECT_TRUE(Form->Band().NPBar->Hint().contains("right-click: seek"));
    EXPECT_TRUE(Form->Band().lbLastPlayed->Title().isEmpty());
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return Form->Band().lNextTrack->Title().contains("Two"); }));
    EXPECT_TRUE(Form->Band().pbIntro->isVisibleTo(Form.get())) << "intro of 1.5 s in Full mode";
    EXPECT_EQ(Form->Band().pbIntro->Max(), 1500);
    // The counters move with the tick.
    ASSERT_TRUE(TestUtil::PumpUntil([&] {
        // Comparing the texts works because the counter has a fixed width: "00:00.9" sorts before
        // "00:01.0".
        Form->Band().RefreshCounters();
        return Form->Band().edToEnd2->text() >= "00:01.0";
    }));
    // The remaining time carries a leading dash, and a 4 s tone has less than ten seconds left,
    // hence the fixed "00:0".
    EXPECT_TRUE(Form->Band().EdToEnd->text().startsWith(QString::fromUtf8("\u2013 00:0")));
    // The position is in milliseconds. The elapsed counter has just reached 1.0 s, so 900 leaves
    // some room for rounding.
    EXPECT_GT(Form->Band().NPBar->Pos(), 900);
    // The intro has run out after 1.5 s: the bar goes and the flag is clear.
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return !Form->Band().pbIntro->isVisibleTo(Form.get()); }));
    EXPECT_FALSE(Form->Band().IntroCaptured());

    // The skip moves all three titles along by one: One becomes the last track, Two plays and
    // Three is next.
    Form->Core()->DoNextTrack();
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return Form->Band().NPBar->Title().contains("Two"); }));
    EXPECT_TRUE(Form->Band().lbLastPlayed->Title().contains("One"));
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return Form->Band().lNextTrack->Title().contains("Three"); }));

    // Stop: both counters at zero, the remaining counter transparent, the bar at 0.
    Form->Core()->DoStop(msNone, 0);
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return Controller()->PlaybackState() != psPlay; }));
    // The state can change before the band has handled the stop, so queued notifications get time
    // to arrive before the counters are read.
    TestUtil::Pump(50);
    Form->Band().RefreshCounters();
    EXPECT_EQ(Form->Band().EdToEnd->text(), "00:00.0");
    EXPECT_EQ(Form->Band().edToEnd2->text(), "00:00.0");
    EXPECT_FALSE(Form->Band().EdToEnd->autoFillBackground());
    EXPECT_EQ(Form->Band().NPBar->Pos(), 0);
    EXPECT_TRUE(Form->Band().lbLastPlayed->Title().contains("Two"));
    EXPECT_TRUE(Form->Band().NPBar->Title().isEmpty());
    EXPECT_EQ(exports.Stopped, 1) << "the export's stopped form, once";

    // Play again: the cleared title moves into the last-track bar.
    Form->DoStartPlayback(2, 0);
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return Form->Band().NPBar->Title().contains("Three"); }));
    EXPECT_TRUE(Form->Band().lbLastPlayed->Title().isEmpty());
    Form->Core()->DoStop(msNone, 0);
    TestUtil::PumpUntil([&] { return Controller()->PlaybackState() != psPlay; });
}

TEST_F(OnAirBand, RemainingTimeBlinksInTheLastSeconds)
{
    // Times are in milliseconds. With a Flash of 10000, 10399 blinks and 10400 does not, so the
    // limit lies 400 above Flash. The end must also be greater than Exclude: 180000 passes against
    // 30000, while 25000 and 30000 itself do not. An Exclude of 0 rules out neither of the first
    // two rows.
    const struct
    {
        int64_t Left, End;
        int Flash, Exclude;
        bool Blinks;
    } cases[] = {
        {10399, 200000, 10000, 0, true},       // 10.4 s before the end
        {10400, 200000, 10000, 0, false},
        {5000, 25000, 10000, 30000, false},    // a 25 s jingle never
        {5000, 180000, 10000, 30000, true},    // a 3 min song does
        {5000, 30000, 10000, 30000, false},    // an end at the exclusion itself
    };
    for (const auto& c : cases)
        EXPECT_EQ(TOnAirBand::RemainingTimeFlashes(c.Left, c.End, c.Flash, c.Exclude), c.Blinks)
            << c.Left << " " << c.End << " " << c.Exclude;
}

TEST_F(OnAirBand, ClockLabelsAndWeatherOnTheTestClock)
{
    StartStopped();
    TProfileStd* prof = MainProfile();
    // Fixes the clock to 24 hours, so the expected texts do not depend on the machine's regional
    // format.
    prof->ForceClock24h = true;
    // Left is the time to the next full hour. At 09:30:15, 1815 of 3600 seconds have passed,
    // leaving 1785, or 29:45. On the hour itself it reads 60:00, not 00:00.
    const struct
    {
        int H, M, S;
        const char* Clock;
        const char* Left;
    } times[] = {{14, 0, 0, "14:00:00", "60:00"}, {14, 59, 59, "14:59:59", "00:01"}, {9, 30, 15, "09:30:15", "29:45"}};
    for (const auto& t : times) {
        FakeNow = EncodeDateTime(2026, 3, 2, t.H, t.M, t.S, 0);
        Form->UpdateTimeLabels();
        EXPECT_EQ(Form->Band().lbTimeDisplay->text(), t.Clock);
        EXPECT_EQ(Form->Band().lbThisHour->text(), t.Left);
    }
    // The update notes the time it ran, taken from the test's tick clock.
    EXPECT_EQ(Form->Band().LastTimeLabelsTick(), FakeTick);

    // Weather: missing, stale and fresh files.
    prof->MainWindowInfo = 1;
    PlayerIni()->WeatherValidPeriod = 3;
    // The weather file carries no time of its own and is written with the machine's real time, so
    // the test clock has to start from there for the file to count as fresh.
    FakeNow = DateTimeFromQt(QDateTime::currentDateTime());
    Form->Band().UpdateWeatherLine();
    EXPECT_EQ(Form->Band().lbThisHour->text(), QString::fromUtf8("--\u00b0C --%"));
    EXPECT_TRUE(Form->Band().lbThisHour->toolTip().isEmpty());
    QDir().mkpath(Data + "Temp");
    // The file holds both temperatures; with the unit not yet switched, the label takes temp, 21,
    // and leaves temp_f aside.
    TestUtil::WriteFile(Data + "Temp/weather.ini", "?temp=21\r\n?humidity=64\r\n?temp_f=70\r\n");
    Form->Band().UpdateWeatherLine();
    EXPECT_EQ(Form->Band().lbThisHour->text(), QString::fromUtf8("21\u00b0C 64%"));
    EXPECT_TRUE(Form->Band().lbThisHour->toolTip().startsWith("Last updated: "));
    // TDateTime counts in days, so 4.0 / 24 adds four hours, one more than the valid period of 3.
    FakeNow += 4.0 / 24; // older than three hours
    Form->Band().UpdateWeatherLine();
    EXPECT_EQ(Form->Band().lbThisHour->text(), QString::fromUtf8("--\u00b0C --%"));
    EXPECT_TRUE(Form->Band().lbThisHour->toolTip().isEmpty());
    // The unit letter follows the setting even while the values are only dashes.
    prof->WeatherUnit = 1;
    Form->Band().UpdateWeatherLine();
    EXPECT_EQ(Form->Band().lbThisHour->text(), QString::fromUtf8("--\u00b0F --%"));
}

TEST_F(OnAirBand, PlayingTimeLeftUpTo2000Items)
{
    StartStopped();
    Form->Label29->parentWidget()->show();
    // 2000 items are still summed; one more and the label is hidden.
    for (int count : {2000, 2001}) {
        CurrentListOf(count);
        Form->UpdateTimeLabels();
        EXPECT_EQ(Form->Label29->isVisibleTo(Form->Label29->parentWidget()), count == 2000) << count;
    }
    // The sum of a short list: the last of three minutes plays whole, the others up to their mix.
    TStandInFrame* three = CurrentListOf(3);
    // Taken from the player control, so the expected sum follows whatever mix settings apply:
    // twice this length plus 60000 ms for the last item, which has nothing to mix into.
    const int64_t mixed = Form->PlayerControl()->GetItemDuration(three->Pl.GetPlaylistItem(0), true);
    Form->UpdateTimeLabels();
    EXPECT_EQ(Form->Label29->text(), "Playing time left: " + FormatDurationMs(2 * mixed + 60000, "d"));
    // Shuffle hides it.
    Controller()->Options()->SetShuffle(true);
    Form->UpdateTimeLabels();
    EXPECT_FALSE(Form->Label29->isVisibleTo(Form->Label29->parentWidget()));
}

TEST_F(OnAirBand, IntroBarAndBandModes)
{
    StartStopped();
    Form->Band().ApplyTopPanelMode(0);
    // An intro has to be longer than 500 ms to be shown: 500 stays hidden, 501 appears.
    Form->ShowIntroProgress(500);
    EXPECT_FALSE(Form->Band().pbIntro->isVisibleTo(Form.get()));
    Form->ShowIntroProgress(501);
    EXPECT_TRUE(Form->Band().pbIntro->isVisibleTo(Form.get()));
    EXPECT_TRUE(Form->Band().lbIntro->isVisibleTo(Form.get()));
    Form->ShowIntroProgress(0);
    EXPECT_FALSE(Form->Band().pbIntro->isVisibleTo(Form.get()));
    // Without an intro the maximum falls back to 1, so the bar never has an empty range.
    EXPECT_EQ(Form->Band().pbIntro->Max(), 1);

    // Mode -1 is Minimal, 0 is Full and -2 hides the band. The heights are given unscaled and go
    // through ScaleForPPI, so the checks hold at other screen densities.
    Form->Band().ApplyTopPanelMode(-1);
    Form->ShowIntroProgress(501);
    EXPECT_FALSE(Form->Band().pbIntro->isVisibleTo(Form.get())) << "Minimal mode shows no intro bar";
    EXPECT_EQ(Form->Band().Panel1->height(), ScaleForPPI(46));
    EXPECT_EQ(Form->Band().NPBar->height(), ScaleForPPI(30));
    EXPECT_FALSE(Form->Band().Label36->isVisibleTo(Form.get()));

    // Hide, then Minimal: the band comes back in the minimal layout.
    Form->Band().ApplyTopPanelMode(-2);
    EXPECT_FALSE(Form->Band().Panel1->isVisibleTo(Form.get()));
    EXPECT_TRUE(Form->mnTopHide->isChecked());
    Form->Band().ApplyTopPanelMode(-1);
    EXPECT_TRUE(Form->Band().Panel1->isVisibleTo(Form.get()));
    EXPECT_EQ(Form->Band().Panel1->height(), ScaleForPPI(46));

    // Choosing the mode already applied changes nothing.
    Form->Band().Panel1->setFixedHeight(70);
    Form->Band().ApplyTopPanelMode(-1);
    EXPECT_EQ(Form->Band().Panel1->height(), 70);
    Form->Band().ApplyTopPanelMode(0);
    EXPECT_EQ(Form->Band().NPBar->height(), ScaleForPPI(47));
    EXPECT_TRUE(Form->Band().Label36->isVisibleTo(Form.get()));
}

TEST_F(OnAirBand, RightClickSeeksOnlyWhilePlayingAndMiddleClickCyclesThePicture)
{
    StartStopped();
    // With permission granted, only the stopped state can prevent the seek. The click at 200 lies
    // halfway along the 400 pixel bar, so a seek would move the position well away from 0.
    MainProfile()->CanChangeTrackPos = true;
    Form->Band().NPBar->SetLen(100000);
    Form->Band().NPBar->resize(400, 40);
    Form->Band().NPBarMouseUp(Qt::RightButton, 200);
    EXPECT_EQ(Form->Band().NPBar->Pos(), 0) << "no seek while stopped";

    // Finds where the current mode stands in the cycle, so the test does not depend on the
    // default. It relies on VisMode being one of the three listed.
    const TNPVisMode start = Form->Band().NPBar->VisMode();
    const TNPVisMode order[3] = {visNone, visWave, visSpectrum};
    int at = 0;
    while (order[at] != start)
        ++at;
    // Three clicks make one full round. From visWave, at is 1 and the modes come as visSpectrum,
    // visNone, visWave. Each step must also reach the player settings.
    for (int i = 1; i <= 3; ++i) {
        Form->Band().NPBarMouseUp(Qt::MiddleButton, 10);
        EXPECT_EQ(Form->Band().NPBar->VisMode(), order[(at + i) % 3]);
        EXPECT_EQ(PlayerIni()->NowPlayingVis, order[(at + i) % 3]);
    }
    // Without the profile's permission nothing happens.
    MainProfile()->CanChangeTrackPos = false;
    Form->Band().NPBarMouseUp(Qt::MiddleButton, 10);
    // The full round ended on the starting mode, so a refused click has to leave exactly that one.
    EXPECT_EQ(Form->Band().NPBar->VisMode(), start);
}

TEST_F(OnAirBand, LogoChangeWritesA49PixelBitmap)
{
    StartStopped();
    const QString pic = Tmp.path() + "/station.png";
    // The logo is scaled to a height of 49 with its proportions kept: 200 x 100 becomes 98 x 49.
    QImage img(200, 100, QImage::Format_RGB32);
    img.fill(Qt::blue);
    ASSERT_TRUE(img.save(pic));
    // Answers in place of the file dialog, so no window waits for a user.
    Form->Band().OnAskPictureFile = [&] { return pic; };
    Form->Band().ChangeLogo();
    const QImage logo(Data + "logo.bmp");
    EXPECT_EQ(logo.size(), QSize(98, 49));
    EXPECT_EQ(MainProfile()->CustomLogoPath, Data + "logo.bmp");
    // The panel takes the logo's width plus 6 pixels.
    EXPECT_EQ(Form->Band().Panel12->width(), 98 + 6);

    // A file that is no picture: the box, and the old logo stays.
    TestUtil::WriteFile(Tmp.path() + "/broken.png", "not a picture");
    Form->Band().OnAskPictureFile = [&] { return Tmp.path() + "/broken.png"; };
    Form->Band().ChangeLogo();
    ASSERT_FALSE(Boxes.isEmpty());
    EXPECT_TRUE(Boxes.last().startsWith("An error occurred while changing logo picture: "));
    // The unreadable picture must be rejected before logo.bmp is touched, so the bitmap keeps its
    // size.
    EXPECT_EQ(QImage(Data + "logo.bmp").size(), QSize(98, 49));
}

TEST(CustomColors, LinesRoundTripAndUnknownLinesStay)
{
    // The letter gives the slot: ColorA is 0, ColorC is 2. ColorB is left out on purpose, and two
    // lines, the junk one and ColorZ, belong to no slot.
    const QStringList lines{"ColorA=FF", "junk line", "ColorC=80FF00", "ColorD=FFFFFFFF", "ColorZ=12"};
    QList<QColor> colors = CustomColorsFromLines(lines);
    EXPECT_EQ(colors[0], QColor(255, 0, 0)); // BGR: FF is red
    // 80FF00 read as blue, green, red gives blue 128, green 255 and red 0.
    EXPECT_EQ(colors[2], QColor(0, 255, 128));
    // FFFFFFFF marks a slot without a colour, and a slot with no line at all, such as ColorB,
    // reads the same way.
    EXPECT_FALSE(colors[3].isValid());
    EXPECT_FALSE(colors[1].isValid());
    colors[1] = QColor(0x12, 0x34, 0x56);
    const QStringList out = CustomColorsToLines(lines, colors);
    // All 16 slots get a line, and the two lines that belong to none are kept, which makes 18.
    // Existing lines stay in their places.
    EXPECT_EQ(out.size(), 2 + 16);
    EXPECT_EQ(out[0], "ColorA=FF");
    EXPECT_EQ(out[1], "junk line");
    EXPECT_EQ(out[2], "ColorC=80FF00");
    EXPECT_EQ(out[3], "ColorD=FFFFFFFF");
    EXPECT_EQ(out[4], "ColorZ=12");
    // Red 12, green 34 and blue 56 are written in reverse order, as 563412.
    EXPECT_TRUE(out.contains("ColorB=563412"));
    EXPECT_EQ(CustomColorsFromLines(out), colors);
}

// A relay started once the window has gone reports its state to no one: the window took
// its callbacks back.
TEST_F(OnAirBand, ARelayAfterTheWindowHasGoneReportsToNoOne)
{
    Start();
    SetCloseReason(1);
    // FormClose has to run before the form is destroyed. A relay callback still bound to the form
    // would otherwise reach a deleted object when the relay starts or stops below.
    Form->Closing().FormClose();
    Form.reset();
    // A push stream needs no file, and 0 as its handle would mean that it could not be created.
    const TSndHandle input = SndStreamCreatePush(44100, 2, SND_SAMPLE_FLOAT | SND_STREAM_DECODE);
    ASSERT_NE(input, 0u);
    StartRelay(input, QString()); // the relay owns the channel from here on
    StopRelay(false);
    EXPECT_FALSE(RelayIsActive());
}
