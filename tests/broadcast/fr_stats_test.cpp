// The statistics pane and window with an injected clock: the output table, totals and peak,
// the last-hour series from the outputs' histories, the chart's scale, periods from the
// database, demonstration data, the window's one instance and its profile period; rendered
// to build/screens/.
#include "broadcast/fr_stats.h"

#include "broadcast/broadcast_stats.h"
#include "broadcast/frm_stats.h"
#include "broadcast/sv_stats.h"
#include "controls/qv_gdipcolor.h"
#include "controls/qvchart.h"
#include "foundation/com_broadcast.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/sv_paths.h"
#include "support/test_util.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Draws the widget into an image and saves it as a PNG. The folder is made first because saving
// does not create missing directories, and the save's result is returned so a test can fail on it.
bool SaveScreen(QWidget* AWidget, const QString& AName)
{
    const QString dir = qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/../screens/";
    QDir().mkpath(dir);
    return AWidget->grab().save(dir + AName + ".png");
}

// Now drives the statistics clock, Ini holds the outputs, and Profile and Dir back the profile and
// its files. Tests that check the table add their outputs before calling Frame(), since the pane
// fills it during Init.
class StatsPaneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Now = EncodeDateTime(2024, 5, 6, 10, 5, 30, 0);
        // The lambda reads the member on each call, so a test that assigns Now moves the clock
        // without installing it again.
        SetStatsClock([this] { return Now; });
        SetTotalListeners(0);
        SetPeakListeners(0);
        Ini.bEnableBroadcast = true;
        SetDataFolder(Dir.path());
        SetCurrentProfileFileName(Dir.filePath("Station.prf"));
        SetMainProfile(&Profile);
    }
    void TearDown() override
    {
        // A window still open is closed and its deferred deletion carried out while the clock,
        // profile and settings are still installed. The globals that point at fixture members are
        // cleared after that, before those members go away.
        if (TBroadStatsFrm* w = BroadStatsFrm())
            w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetMainProfile(nullptr);
        SetCurrentProfileFileName({});
        SetStatsClock(nullptr);
        SetDmStats(nullptr);
        SetPlayerIni(nullptr);
    }
    std::unique_ptr<TStatsFr> Frame()
    {
        auto f = std::make_unique<TStatsFr>();
        f->Settings = &Ini;
        f->Database = &Db;
        // Stopped before Init so that the figures come from the tests' own calls, not from a tick
        // that falls between two checks.
        f->tmrUpdateTable.stop();
        f->tmrUpdateChart.stop();
        f->resize(600, 380);
        f->Init();
        return f;
    }
    TBroadcastOutput* Add(const QString& AServer, int AListeners, const QString& AName = {})
    {
        TBroadcastLock lock;
        auto* o = Ini.BOutputs->Add();
        o->bEnabled = true;
        o->sServer = AServer;
        o->sDisplayName = AName;
        o->iFormat = 0;
        o->iBitrate = 128;
        o->Listeners = AListeners;
        return o;
    }
    static void Point(TBroadcastOutput* o, int L, TDateTime AAt)
    {
        TBroadcastLock lock;
        o->Q->Add(TBOListeners{L, AAt});
    }
    static TDateTime At(int h, int m, int s, int day = 6) { return EncodeDateTime(2024, 5, day, h, m, s, 0); }
    static QStringList Cells(const TStatsFr& f, int ARow)
    {
        QStringList c;
        for (int i = 0; i < TStatsFr::ColumnCount; ++i)
            c << f.ListView1->topLevelItem(ARow)->text(i);
        return c;
    }
    QTemporaryDir Dir;
    TPlayerIni Ini;
    TProfileStd Profile;
    Tdm_stats Db;
    TDateTime Now;
};

TEST_F(StatsPaneTest, NoOutputsGiveAnEmptyTableATotalOfNoneAndSixtyGaps)
{
    auto f = Frame();
    EXPECT_EQ(f->ListView1->topLevelItemCount(), 0);
    EXPECT_EQ(f->Label2->text(), "Total listeners:  0");
    EXPECT_EQ(f->lbtotalpeak->text(), "Total listeners:  0");
    EXPECT_FALSE(f->btOK->isVisibleTo(f.get()));
    EXPECT_EQ(f->C->LineCount(), 1);
    f->SetStatPeriodIdx(0);
    ASSERT_EQ(f->Stats.size(), 1);
    ASSERT_EQ(f->Stats[0].size(), 60);
    // A minute with no point is -1, which keeps a gap in the chart apart from a real count of 0.
    for (const TStatsDataItem& i : f->Stats[0])
        EXPECT_EQ(i.L, -1);
    EXPECT_EQ(f->C->ValueCount, 60);
    EXPECT_EQ(f->C->MaxY(), 25);
    QString label;
    // The newest slot, 59, is labelled with the clock less one minute, 10:05:30 giving 10:04.
    // Index 60 is past the series, so a placeholder made from the index comes back.
    f->CGetLabel(59, label);
    EXPECT_EQ(label, "10:04");
    f->CGetLabel(60, label);
    EXPECT_EQ(label, "Label_60");

    // The table takes half of the middle panel (the frame less its 27 and 32 pixel panels), at
    // least 80 pixels.
    f->show();
    // 380 less 59 leaves 321, and half of that rounded down is 160. 219 leaves 160 and meets the
    // limit exactly at 80; 200 leaves 141, whose half of 70 is raised to 80.
    const struct
    {
        int Height, Table;
    } sizes[] = {{380, 160}, {381, 161}, {219, 80}, {200, 80}, {240, 90}};
    for (const auto& c : sizes) {
        f->resize(600, c.Height);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(f->ListView1->height(), c.Table) << c.Height;
    }
}

// Slot 59 stands for the clock's own minute, 10:05, and each earlier minute is one slot lower:
// 10:01 is four back and lands in 55, 10:04 in 58. Points of different outputs in the same minute
// are added, here 3 + 4 = 7.
TEST_F(StatsPaneTest, TheLastHourSumsTheOutputsMinuteByMinute)
{
    TBroadcastOutput* a = Add("[IA]:8000", 0);
    TBroadcastOutput* b = Add("[IA]:8001", 0);
    Point(a, 9, At(9, 5, 10));    // 61 minutes back: outside the hour
    Point(a, 3, At(10, 1, 10));   // slot 55 with b's 4
    Point(b, 4, At(10, 1, 40));
    Point(a, 5, At(10, 2, 5));    // slot 56, a alone
    Point(b, 6, At(10, 4, 50, 5)); // yesterday at 10:04: never shown
    Point(a, 2, At(10, 4, 50));   // slot 58, and carried into 59 (no point at 10:05 yet)
    auto f = Frame();
    const TStatsData s = f->BuildLastHour();
    ASSERT_EQ(s.size(), 60);
    EXPECT_EQ(s[55].L, 7);
    EXPECT_EQ(s[56].L, 5);
    // Slot 57 is 10:03. The 5 from 10:02 is not carried into it, unlike the newest slot, which may
    // still be waiting for its sample.
    EXPECT_EQ(s[57].L, -1); // neither has a point
    EXPECT_EQ(s[58].L, 2);
    EXPECT_EQ(s[59].L, 2);
    EXPECT_EQ(s[0].L, -1);
    EXPECT_EQ(s[0].Date, "09:05");
    EXPECT_EQ(s[59].Date, "10:04");

    // 10:00:30 with the newest point at 09:59:50: slot 59 stays a gap, slot 58 takes it.
    TBroadcastOutput* c = Add("[IA]:8002", 0);
    Point(c, 8, At(9, 59, 50));
    // The output above was added after the frame was built and the clock moves here, yet the next
    // call sees both, because it builds the series anew from the outputs. 10:00 is now slot 59 and
    // 09:59 slot 58.
    Now = At(10, 0, 30);
    const TStatsData t = f->BuildLastHour();
    EXPECT_EQ(t[59].L, -1);
    EXPECT_EQ(t[58].L, 8);
}

TEST_F(StatsPaneTest, ChartScaleFollowsTheHighestValue)
{
    // The top is a multiple of 25 with some room above the highest value: 20 still fits under 25,
    // 21 already moves to 50, and 100 gets 125 rather than touching the edge.
    const struct
    {
        int Highest, MaxY;
    } cases[] = {{0, 25}, {20, 25}, {21, 50}, {100, 125}, {24, 50}, {62, 75}};
    for (const auto& c : cases)
        EXPECT_EQ(TStatsFr::ChartMaxY(c.Highest), c.MaxY) << c.Highest;

    TBroadcastOutput* a = Add("[IA]:8000", 0);
    Point(a, 100, At(10, 3, 0));
    auto f = Frame();
    f->SetStatPeriodIdx(9); // beyond the list: the last hour
    EXPECT_EQ(f->cbStatPeriod->currentIndex(), 0);
    EXPECT_EQ(f->cbStatPeriod->currentText(), "1 hour");
    EXPECT_EQ(f->StatPeriodIdx(), 0);
    EXPECT_TRUE(f->HourStats);
    EXPECT_EQ(f->C->MaxY(), 125);
    EXPECT_EQ(f->tmrUpdateChart.interval(), 60000);
    int v = 0;
    f->CGetData(0, 57, v);
    EXPECT_EQ(v, 100);
    // Neither series 3 nor point 60 exists. v still holds 100 from the call before, so the 0
    // proves that an unknown index gets a value written.
    f->CGetData(3, 60, v);
    EXPECT_EQ(v, 0);
}

TEST_F(StatsPaneTest, TableRowsTotalsAndPeak)
{
    TBroadcastOutput* a = Add("127.0.0.1:8000/live", 3);
    TBroadcastOutput* b = Add("127.0.0.1:8010,2", 4, "  Main stream ");
    TBroadcastOutput* c = Add("127.0.0.1:8020", 0, "   ");
    TBroadcastOutput* d = Add("[IA]:8000", 2);
    {
        TBroadcastLock lock;
        a->iFormat = 4; // FLAC: no bitrate
        a->PeakListeners = 9;
        c->StatsError = "HTTP/1.0 401 Unauthorized";
        c->PeakListeners = 5;
        d->bEnabled = false;
        // A non-null pointer is enough for the row to read "active". This one must not be followed
        // and is set back to null further down.
        b->ReaderThrd = reinterpret_cast<TThread*>(1); // "active" without a real encoder
    }
    SetPeakListeners(20);
    auto f = Frame();
    ASSERT_EQ(f->ListView1->topLevelItemCount(), 4);
    // The first column is the row number, then the display name, or the format and server when the
    // name is empty or blank. FLAC leaves the bitrate out but keeps its space, hence the two
    // spaces.
    EXPECT_EQ(Cells(*f, 0), QStringList({"1. FLAC  (127.0.0.1:8000/live)", "stopped", "3", "9", "", "\u2022"}));
    EXPECT_EQ(Cells(*f, 1).mid(0, 4), QStringList({"2.   Main stream ", "active", "4", "0"}));
    EXPECT_EQ(Cells(*f, 1)[4], "0 / 0");
    EXPECT_EQ(Cells(*f, 2), QStringList({"3. MP3 128k (127.0.0.1:8020)", "stopped", "HTTP/1.0 401 Unauthorized", "5", "",
                                         "\u2022"}));
    EXPECT_EQ(Cells(*f, 3).mid(0, 2), QStringList({"4. MP3 128k ([IA]:8000)", "off"}));
    // 3 + 4 + 0 + 2: the output that is off still counts with its 2 listeners.
    EXPECT_EQ(f->Label2->text(), "Total listeners:  9");
    EXPECT_EQ(GetTotalListeners(), 9);
    EXPECT_EQ(f->lbtotalpeak->text(), "Total listeners:  20");

    // A total above the peak raises it; the selection and the top row survive a refresh.
    {
        TBroadcastLock lock;
        b->Listeners = 30;
        b->ReaderThrd = nullptr;
    }
    f->ListView1->setCurrentItem(f->ListView1->topLevelItem(2));
    f->UpdateTable();
    EXPECT_EQ(GetPeakListeners(), 35);
    EXPECT_EQ(f->lbtotalpeak->text(), "Total listeners:  35");
    EXPECT_EQ(f->ListView1->currentItem(), f->ListView1->topLevelItem(2));
    EXPECT_TRUE(f->ListView1->currentItem()->isSelected());
}

TEST_F(StatsPaneTest, DemonstrationDataStaysInTheFrame)
{
    Add("[IA]:8000", 1);
    // A real peak of 3, far below the demonstration values of 50 to 57, would show it if the
    // made-up figures reached the shared peak.
    SetPeakListeners(3);
    auto f = Frame();
    f->CreateFakeData();
    EXPECT_TRUE(f->FakeData());
    EXPECT_FALSE(f->tmrUpdateTable.isActive());
    EXPECT_EQ(GetPeakListeners(), 3);
    ASSERT_EQ(f->Stats[0].size(), 40);
    int highest = 0;
    for (const auto& i : f->Stats[0]) {
        EXPECT_GE(i.L, 50);
        EXPECT_LE(i.L, 57);
        highest = std::max(highest, i.L);
    }
    EXPECT_EQ(f->lbtotalpeak->text(), "Total listeners:  " + QString::number(highest));
    EXPECT_EQ(Cells(*f, 0)[3], QString::number(highest));
    EXPECT_EQ(f->Stats[0][39].Date, "10:05:30");
    // A period change keeps the demonstration series.
    f->SetStatPeriodIdx(3);
    EXPECT_EQ(f->Stats[0].size(), 40);
    EXPECT_EQ(f->C->ValueCount, 40);
}

TEST_F(StatsPaneTest, DatabasePeriodsAndTheLightAndDarkSchemes)
{
    Db.Settings = &Ini;
    Db.Start();
    TBroadcastOutput* a = Add("127.0.0.1:8000/live", 12, "Morning stream");
    TBroadcastOutput* b = Add("[IA]:8000", 7);
    {
        TBroadcastLock lock;
        a->PeakListeners = 31;
        b->PeakListeners = 15;
    }
    // A day of samples every five minutes, rising in the afternoon.
    TDateTime t = IncHour(Now, -25);
    int step = 0;
    while (t <= Now) {
        // t is captured by value, so each sample is stamped with its own time although the loop
        // moves t on. The timer's handler is called directly, so a day of samples needs no
        // waiting.
        Db.Clock = [t] { return t; };
        {
            TBroadcastLock lock;
            const int h = HourOf(t);
            a->Listeners = 5 + (h >= 12 && h < 20 ? 20 : 0) + step % 4;
            b->Listeners = 3 + (h >= 16 && h < 23 ? 9 : 0) + step % 3;
        }
        Db.tmrCollectStatsTimer();
        t = IncMinute(t, 5);
        ++step;
    }
    {
        TBroadcastLock lock;
        a->Listeners = 12;
        b->Listeners = 7;
    }
    // The window is handed no settings or database, so both are installed globally, with the
    // outputs copied from Ini. Current and peak listeners are set by hand after Assign, so the
    // table does not depend on Assign carrying them.
    SetDmStats(&Db);
    SetPlayerIni(new TPlayerIni);
    PlayerIni()->bEnableBroadcast = true;
    PlayerIni()->BOutputs->Assign(Ini.BOutputs);
    for (int i = 0; i < 2; ++i) {
        PlayerIni()->BOutputs->GetItem(i)->Listeners = Ini.BOutputs->GetItem(i)->Listeners;
        PlayerIni()->BOutputs->GetItem(i)->PeakListeners = Ini.BOutputs->GetItem(i)->PeakListeners;
    }
    Profile.StatPeriodIndex = 1;

    TBroadStatsFrm* w = ShowBroadcastStats(nullptr);
    EXPECT_EQ(ShowBroadcastStats(nullptr), w); // one window at a time
    EXPECT_EQ(w->size(), QSize(616, 400));
    EXPECT_EQ(w->minimumSize(), QSize(300, 300));
    EXPECT_EQ(w->windowTitle(), "Broadcasting statistics");
    TStatsFr* f = w->Stats();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->cbStatPeriod->currentIndex(), 1);
    EXPECT_TRUE(f->btOK->isVisibleTo(w));
    EXPECT_EQ(f->Resolution, srHour);
    // Samples start at 09:05:30 yesterday, but this view starts at hour 10: 14 hours of yesterday
    // and 11 of today make 25.
    EXPECT_EQ(f->Stats[0].size(), 25); // 10:00 yesterday to 10:00 today, both whole
    EXPECT_EQ(f->Stats[0][0].Hour, 10);
    EXPECT_GE(f->ListView1->height(), 80);
    TestUtil::Pump(50);
    EXPECT_TRUE(SaveScreen(w, "broadcast_stats_window_24h"));

    f->cbStatPeriod->setCurrentIndex(3);
    EXPECT_EQ(f->Resolution, srDay);
    EXPECT_EQ(f->Stats[0].size(), 2);
    QString label;
    f->CGetLabel(1, label);
    EXPECT_EQ(label, "2024-05-06");

    // The window is deleted later, so the deletion is carried out before the checks: the single
    // instance is forgotten, period 3 is in the profile, and the position file lies beside the
    // profile file.
    f->btOK->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(BroadStatsFrm(), nullptr);
    EXPECT_EQ(Profile.StatPeriodIndex, 3);
    EXPECT_TRUE(QFile::exists(Dir.filePath("Station.notespos")));

    // The frame alone, on the last hour, then in a dark palette.
    {
        TBroadcastLock lock;
        for (int m = 0; m < 60; m += 1) {
            // m = 59 falls on Now and m = 0 is 59 minutes earlier. b joins at m = 21, so the
            // summed curve steps up there by 5 to 8.
            a->Q->Add(TBOListeners{20 + (m * 7) % 9, IncMinute(Now, m - 59)});
            if (m > 20)
                b->Q->Add(TBOListeners{5 + m % 4, IncMinute(Now, m - 59)});
        }
    }
    auto frame = Frame();
    frame->SetStatPeriodIdx(0);
    EXPECT_TRUE(SaveScreen(frame.get(), "broadcast_stats_frame_hour"));
    EXPECT_EQ(frame->C->BackColor(), RGBColor(254, 254, 254));

    QPalette dark;
    dark.setColor(QPalette::Window, QColor(32, 32, 32));
    dark.setColor(QPalette::WindowText, QColor(220, 220, 220));
    dark.setColor(QPalette::Base, QColor(24, 24, 24));
    dark.setColor(QPalette::Text, QColor(220, 220, 220));
    dark.setColor(QPalette::Button, QColor(45, 45, 45));
    dark.setColor(QPalette::ButtonText, QColor(220, 220, 220));
    auto darkFrame = std::make_unique<TStatsFr>();
    darkFrame->setPalette(dark);
    darkFrame->setAutoFillBackground(true);
    darkFrame->Settings = &Ini;
    darkFrame->Database = &Db;
    darkFrame->tmrUpdateTable.stop();
    darkFrame->tmrUpdateChart.stop();
    darkFrame->resize(600, 380);
    darkFrame->Init();
    darkFrame->SetStatPeriodIdx(0);
    EXPECT_EQ(darkFrame->C->BackColor(), RGBColor(14, 14, 14));
    TColor first = 0;
    TStatsFr::CGetSeriesColor(0, first);
    EXPECT_EQ(first, RGBColor(255, 128, 64));
    // The colours repeat: series 7 gets the colour of series 0 again.
    TStatsFr::CGetSeriesColor(7, first);
    EXPECT_EQ(first, RGBColor(255, 128, 64));
    EXPECT_TRUE(SaveScreen(darkFrame.get(), "broadcast_stats_frame_dark"));
}

} // namespace
