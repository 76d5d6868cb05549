#pragma once

// The listener statistics pane: a chart of the total listeners over a chosen period (the
// last hour from the outputs' per-minute histories, longer periods from the statistics
// database), a table with one row per output, and the total and peak. Shown in its own
// window (frm_stats) and in a work-zone tab. Main thread only; the broadcast lock is taken
// for the table, the last-hour series and never across a database query.
#include "broadcast/sv_stats.h"
#include "foundation/basetype.h"

#include <QTimer>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class TBroadcastSettings;
class TQVChart;

class TStatsFr : public QWidget
{
public:
    explicit TStatsFr(QWidget* AParent = nullptr);
    ~TStatsFr() override;

    // Translates, fills the table, sets the chart's colours. Hosts call it once.
    void Init();

    int StatPeriodIdx() const { return FStatPeriodIdx; }
    // A value outside the periods selects the first; the chart loads at once.
    void SetStatPeriodIdx(int AValue);
    // The OK button shows only with a handler.
    void SetOnButtonClick(std::function<void()> AHandler);

    void CreateFakeData();

    // Chart events.
    void CGetData(int LineIdx, int ValIdx, int& Value) const;
    void CGetLabel(int ValIdx, QString& Text) const;
    static void CGetSeriesColor(int LineIdx, TColor& Color);

    // The timers' handlers.
    void UpdateTable();
    void tmrUpdateChartTimer();
    void LoadChart();
    // The last-hour total series from the outputs' histories.
    TStatsData BuildLastHour();

    // The chart's top value for the highest value shown: ×1.2 rounded, down to a multiple of
    // 25, plus 25.
    static int ChartMaxY(int AHighest);

    // The outputs shown (null: the process's PlayerIni) and the database (null: dm_stats()).
    TBroadcastSettings* Settings = nullptr;
    Tdm_stats* Database = nullptr;

    QWidget* Panel1;
    QWidget* Panel2;
    QWidget* Panel3;
    QComboBox* cbStatPeriod;
    TQVChart* C;
    QTreeWidget* ListView1;
    QLabel* Label2;
    QLabel* lbtotalpeak;
    QLabel* Label10;
    QLabel* Label3;
    QPushButton* btOK;
    QTimer tmrUpdateTable;
    QTimer tmrUpdateChart;

    TDateTime StatFrom = 0;
    TDateTime StatTo = 0;
    bool HourStats = false;
    TStatsResolution Resolution = srHour;
    QVector<TStatsData> Stats; // one series: the total
    bool FakeData() const { return FFakeData; }

    static constexpr int PeriodCount = 8;
    static constexpr int ColumnCount = 6;

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void SetColors();
    void FitColumns();
    void LayoutPanel1();
    void cbStatPeriodChange();
    TBroadcastSettings* Outputs() const;
    Tdm_stats* Db() const;

    bool FFakeData = false;
    std::function<void()> FOnButtonClick;
    int FStatPeriodIdx = 0;
};
