// The listener statistics pane: period box, chart, output table, total and peak.
#include "broadcast/fr_stats.h"

#include "broadcast/broadcast_stats.h"
#include "broadcast/sv_broadcast.h"
#include "controls/qv_gdipcolor.h"
#include "controls/qvchart.h"
#include "foundation/com_broadcast.h"
#include "foundation/com_playerini.h"
#include "foundation/qv_named.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_utils.h"
#include "platform/sound/snd_encode.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Shows listener figures in a chart above a table, driven by two timers. Once a second UpdateTable
// rebuilds the rows from the outputs under the broadcast lock and stores the process-wide total
// and peak. The chart timer first fires after 100 ms, then every minute; it takes the last hour
// from the outputs' in-memory queues and longer periods from the statistics database, and the
// chart fetches values, labels and colours through callbacks. After construction Init must run,
// since it translates the captions, gives the chart its line and fills the colours.
const char* const kPeriods[TStatsFr::PeriodCount] = {"1 hour",  "24 hours", "48 hours", "7 days",
                                                     "30 days", "90 days",  "180 days", "365 days"};
// Hours per period, in the order of kPeriods: 7 days is 168. The first entry is not used for the
// chart, which takes the last hour from the queues.
const int kSpanHours[TStatsFr::PeriodCount] = {1, 24, 48, 168, 720, 2160, 4320, 8760};
const char* const kColumns[TStatsFr::ColumnCount] = {"Name", "Status", "Listeners", "Peak Listeners",
                                                     "Data encoded/sent", "Color"};
const int kColumnWidths[TStatsFr::ColumnCount] = {200, 90, 60, 60, 165, 40};
constexpr int kMinTableHeight = 80;
constexpr int kChartGap = 6; // the chart's bottom margin
const QString kSection = QStringLiteral("BroadcastStats.Captions");
constexpr TColor kBeyondTable = RGBColor(255, 128, 64);

// The series colours (Init fills them).
QVector<TColor> GSeriesColors;

// Whole minutes since 1899-12-30 of a date-time, to the millisecond.
int64_t MinuteKey(TDateTime AValue)
{
    // Rounding to whole milliseconds first puts a double that falls just short of a minute, such
    // as 10:04:59.9999, into the minute it means. Negative values round down: -1 ms gives -(60000
    // / 60000) = -1, not 0.
    const int64_t ms = std::llround(AValue * 86400000.0);
    return ms >= 0 ? ms / 60000 : -((-ms + 59999) / 60000);
}

QString HourMinute(TDateTime AValue)
{
    int h, m, s, ms;
    DecodeTime(AValue, h, m, s, ms);
    return QString::asprintf("%02d:%02d", h, m);
}

// Text colours and fills of the table's cells.
class TStatsCellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override
    {
        QStyleOptionViewItem o = AOption;
        initStyleOption(&o, AIndex);
        const bool selected = o.state & QStyle::State_Selected;
        const QPalette& pal = o.palette;
        p->fillRect(o.rect, selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
        QColor text = selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text);
        QFont font = o.font;
        if (AIndex.column() == 1 && !selected) {
            // Green on air; red for every state of a ticked output that is not (connecting,
            // retrying, failed, stopped).
            if (o.text == QLatin1String("active"))
                text = QColor(0, 128, 0);
            else if (o.text != QLatin1String("off"))
                text = QColor(255, 0, 0);
        } else if (AIndex.column() == 5) {
            TColor c = 0;
            // Series 0 is the total, so output rows start at 1: row 0 gets entry 1, row 2 gets
            // entry 3, and from row 3 on, past the four entries, the colour is kBeyondTable.
            TStatsFr::CGetSeriesColor(AIndex.row() + 1, c);
            text = GdipColor(c);
            font.setPointSize(14);
        }
        // The view paints its cells with one painter, so font and pen must be restored for the
        // next cell.
        p->save();
        p->setFont(font);
        p->setPen(text);
        const QRect r = o.rect.adjusted(4, 0, -2, 0);
        p->drawText(r, Qt::AlignVCenter | Qt::AlignLeft,
                    QFontMetrics(font).elidedText(o.text, Qt::ElideRight, r.width()));
        p->restore();
    }
};

} // namespace

TStatsFr::TStatsFr(QWidget* AParent) : QWidget(AParent)
{
    setObjectName(QStringLiteral("StatsFr"));
    MarkAsFrame(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel2 = NewNamed<QWidget>(QStringLiteral("Panel2"), this);
    Panel2->setFixedHeight(27);
    auto* top = new QHBoxLayout(Panel2);
    top->setContentsMargins(0, 0, 0, 2);
    cbStatPeriod = NewNamed<QComboBox>(QStringLiteral("cbStatPeriod"), Panel2);
    cbStatPeriod->setFixedWidth(145);
    for (const char* p : kPeriods)
        cbStatPeriod->addItem(QString::fromLatin1(p));
    top->addWidget(cbStatPeriod);
    top->addStretch();
    layout->addWidget(Panel2);

    // Panel1 places the chart and the table itself (the resize rule), so the table's height
    // never turns into a minimum of the frame.
    Panel1 = NewNamed<QWidget>(QStringLiteral("Panel1"), this);
    // 80 for the table, 6 for the gap and 20 for the chart: at the minimum of 106 pixels
    // LayoutPanel1 still leaves a visible chart.
    Panel1->setMinimumHeight(kMinTableHeight + kChartGap + 20);
    Panel1->installEventFilter(this);
    C = NewNamed<TQVChart>(QStringLiteral("C"), Panel1);
    QFont chartFont(QStringLiteral("Tahoma"));
    chartFont.setPointSize(10); // the chart takes it as 10 pixels, as a 13-pixel character height gives
    C->setFont(chartFont);
    C->SetLineCount(0);
    C->SetMaxY(15);
    C->SetLineWidth(1);
    C->SetFirstLineWidth(1);
    C->SetLastLineWidth(1);
    C->SetBackColor(RGBColor(230, 230, 230));
    C->SetFrameColor(RGBColor(30, 30, 30));
    C->SetLineColor(RGBColor(240, 240, 240));
    C->OnGetData = [this](int l, int v, int& value) { CGetData(l, v, value); };
    C->OnGetLabel = [this](int v, QString& text) { CGetLabel(v, text); };
    C->OnGetSeriesColor = [](int l, TColor& color) { CGetSeriesColor(l, color); };
    ListView1 = NewNamed<QTreeWidget>(QStringLiteral("ListView1"), Panel1);
    ListView1->setColumnCount(ColumnCount);
    QStringList headers;
    for (const char* c : kColumns)
        headers << QString::fromLatin1(c);
    ListView1->setHeaderLabels(headers);
    for (int i = 0; i < ColumnCount; ++i)
        ListView1->setColumnWidth(i, kColumnWidths[i]);
    ListView1->setRootIsDecorated(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setItemDelegate(new TStatsCellDelegate(ListView1));
    // The name takes what the other columns leave; those are at least as wide as their
    // captions, and the colour column shows its dot.
    ListView1->header()->setStretchLastSection(false);
    ListView1->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    layout->addWidget(Panel1, 1);

    Panel3 = NewNamed<QWidget>(QStringLiteral("Panel3"), this);
    Panel3->setFixedHeight(32);
    auto* bottom = new QHBoxLayout(Panel3);
    bottom->setContentsMargins(0, 4, 0, 0);
    // These two stay hidden and hold the captions; UpdateTable puts their text in front of the
    // numbers in Label2 and lbtotalpeak, so that a translated caption survives the rewrite every
    // second.
    Label10 = NewNamed<QLabel>(QStringLiteral("Label10"), QStringLiteral("Total listeners:"), Panel3);
    Label3 = NewNamed<QLabel>(QStringLiteral("Label3"), QStringLiteral("Total listeners:"), Panel3);
    Label10->hide();
    Label3->hide();
    Label2 = NewNamed<QLabel>(QStringLiteral("Label2"), Panel3);
    lbtotalpeak = NewNamed<QLabel>(QStringLiteral("lbtotalpeak"), Panel3);
    QFont bold = Label2->font();
    bold.setBold(true);
    Label2->setFont(bold);
    lbtotalpeak->setFont(bold);
    btOK = NewNamed<QPushButton>(QStringLiteral("btOK"), QStringLiteral("OK"), Panel3);
    btOK->hide();
    bottom->addWidget(Label2);
    bottom->addSpacing(24);
    bottom->addWidget(lbtotalpeak);
    bottom->addStretch();
    bottom->addWidget(btOK);
    layout->addWidget(Panel3);

    // Connected after the box is filled: adding the first item makes it current and emits this
    // signal, which would load the chart during construction.
    connect(cbStatPeriod, &QComboBox::currentIndexChanged, this, [this] { cbStatPeriodChange(); });
    connect(btOK, &QPushButton::clicked, this, [this] {
        if (FOnButtonClick)
            FOnButtonClick();
    });
    tmrUpdateTable.setInterval(1000);
    connect(&tmrUpdateTable, &QTimer::timeout, this, [this] { UpdateTable(); });
    tmrUpdateTable.start();
    // A short first interval fills the chart soon after the pane is built; tmrUpdateChartTimer
    // sets it to a minute after the first load.
    tmrUpdateChart.setInterval(100);
    connect(&tmrUpdateChart, &QTimer::timeout, this, [this] { tmrUpdateChartTimer(); });
    tmrUpdateChart.start();
}

TStatsFr::~TStatsFr() = default;

TBroadcastSettings* TStatsFr::Outputs() const
{
    return Settings ? Settings : static_cast<TBroadcastSettings*>(PlayerIni());
}

Tdm_stats* TStatsFr::Db() const
{
    return Database ? Database : dm_stats();
}

void TStatsFr::Init()
{
    TranslateForm(this, kSection);
    const TQVMemIniFile ini(GetLangFileName());
    // Each lookup passes the present text as the default, so a caption missing from the language
    // file stays as it is.
    for (int i = 0; i < PeriodCount; ++i)
        cbStatPeriod->setItemText(
            i, ini.ReadString(kSection, QStringLiteral("sPeriod%1").arg(i), cbStatPeriod->itemText(i)));
    for (int i = 0; i < ColumnCount; ++i)
        ListView1->headerItem()->setText(
            i, ini.ReadString(kSection, QStringLiteral("sColumn%1").arg(i), ListView1->headerItem()->text(i)));
    FitColumns();
    UpdateTable();
    // One line: the total.
    C->SetLineCount(1);
    SetColors();
}

void TStatsFr::FitColumns()
{
    const QFontMetrics fm(ListView1->header()->font());
    // Column 0 is left out because it stretches. A Listeners caption 100 pixels wide gives max(60,
    // 100 + 16) = 116.
    for (int i = 1; i < ColumnCount; ++i)
        ListView1->setColumnWidth(i, std::max(kColumnWidths[i], fm.horizontalAdvance(ListView1->headerItem()->text(i)) + 16));
}

void TStatsFr::SetColors()
{
    GSeriesColors = {RGBColor(255, 0, 0), RGBColor(0, 128, 0), RGBColor(0, 0, 255), RGBColor(0, 162, 232)};
    const QColor panel = palette().color(QPalette::Window);
    C->Color = RGBColor(panel.red(), panel.green(), panel.blue());
    // A window luminance of 100 or less counts as dark: the chart gets dark colours and the
    // total's line turns from red to orange.
    if (ColorLuminance(C->Color) <= 100) {
        GSeriesColors[0] = RGBColor(255, 128, 64);
        C->SetBackColor(RGBColor(14, 14, 14));
        C->SetLineColor(RGBColor(70, 70, 70));
        C->SetFrameColor(RGBColor(128, 128, 128));
        C->FontColor = RGBColor(204, 204, 204);
    } else {
        C->SetBackColor(RGBColor(254, 254, 254));
        C->SetLineColor(RGBColor(230, 230, 230));
        C->SetFrameColor(RGBColor(30, 30, 30));
        const QColor text = palette().color(QPalette::WindowText);
        C->FontColor = RGBColor(text.red(), text.green(), text.blue());
    }
    C->update();
}

// An index outside the list selects the first period. Qt emits no change signal when the index
// stays the same, hence the direct call in that case.
void TStatsFr::SetStatPeriodIdx(int AValue)
{
    if (AValue < 0 || AValue >= PeriodCount)
        AValue = 0;
    if (cbStatPeriod->currentIndex() == AValue)
        cbStatPeriodChange(); // the box's handler runs either way
    else
        cbStatPeriod->setCurrentIndex(AValue);
}

void TStatsFr::SetOnButtonClick(std::function<void()> AHandler)
{
    FOnButtonClick = std::move(AHandler);
    btOK->setVisible(bool(FOnButtonClick));
}

void TStatsFr::cbStatPeriodChange()
{
    FStatPeriodIdx = cbStatPeriod->currentIndex();
    tmrUpdateChartTimer();
}

void TStatsFr::tmrUpdateChartTimer()
{
    // The box reports -1 while it has no selection; the clamp turns that into the first period
    // instead of an index before the start of kSpanHours.
    const int idx = std::clamp(cbStatPeriod->currentIndex(), 0, PeriodCount - 1);
    StatTo = StatsNow();
    HourStats = idx == 0;
    // The hour view uses srDay too, because CGetLabel then shows the point's Date text, which
    // holds its hh:mm, instead of the Hour number.
    if (HourStats)
        Resolution = srDay;
    else {
        // A TDateTime counts days, so 48 hours are subtracted as 2.0. The 24 and 48 hour periods
        // are read by the hour, the longer ones by the day.
        StatFrom = StatTo - kSpanHours[idx] / 24.0;
        Resolution = idx <= 2 ? srHour : srDay;
    }
    if (!FFakeData) {
        LoadChart();
        // Setting the interval restarts a running timer, so a change of period also puts the next
        // refresh a full minute off.
        tmrUpdateChart.setInterval(60000);
    }
}

// Adds a fifth as headroom, then goes to the next multiple of 25 strictly above: 15 gives 18 and
// then 25, 21 gives 25 and then 50, and 0 or less gives 25.
int TStatsFr::ChartMaxY(int AHighest)
{
    const int v = int(std::lround(std::max(0, AHighest) * 1.2));
    return v - v % 25 + 25;
}

// Replaces the one series held in Stats, then sets point count and scale to match. Without a
// database the longer periods give an empty chart.
void TStatsFr::LoadChart()
{
    if (Stats.isEmpty())
        Stats.resize(1);
    if (HourStats)
        Stats[0] = BuildLastHour();
    else if (Tdm_stats* db = Db())
        Stats[0] = db->GetStats(Tdm_stats::CreateStatsSQL(StatFrom, StatTo, Resolution, QString()));
    else
        Stats[0].clear();
    C->ValueCount = int(Stats[0].size());
    // Starting at 0 leaves out the -1 of minutes without a point.
    int highest = 0;
    for (const TStatsData& s : Stats)
        for (const TStatsDataItem& i : s)
            highest = std::max(highest, i.L);
    const int m = ChartMaxY(highest);
    if (m == C->MaxY())
        C->update();
    else
        C->SetMaxY(m);
}

// Slot 59 is the current minute and slot 0 the one 59 minutes before; -1 marks a minute without a
// point. Each output's queue is mapped to slots first, then added to the total. The broadcast lock
// is held until the return because the reader thread writes the queues.
TStatsData TStatsFr::BuildLastHour()
{
    C->SetLineCount(1);
    const TDateTime now = StatsNow();
    const int64_t nowKey = MinuteKey(now);
    QVector<int> total(60, -1);
    TBroadcastLock lock;
    TBroadcastSettings* s = Outputs();
    for (int o = 0; s && o < s->BOutputs->Count(); ++o) {
        const TQVQueue<TBOListeners>& q = *s->BOutputs->GetItem(o)->Q;
        QVector<int> mine(60, -1);
        int from = q.Count() - 1;
        for (int i = 0; i < 60; ++i) {
            // A point fills a slot only when its whole date and time lie in that slot's minute.
            const int64_t wanted = nowKey - i;
            // The search runs from the newest point back and goes on from the last hit, which
            // relies on the queue being in time order; of several points in one minute the newest
            // counts. A minute without a point leaves the starting place unchanged for the next
            // one.
            for (int j = from; j >= 0; --j)
                if (MinuteKey(q.GetItem(j).TS) == wanted) {
                    mine[59 - i] = q.GetItem(j).L;
                    from = j;
                    break;
                }
            // No point yet in the current minute: the previous minute's carries on, within
            // the hour.
            if (i == 0 && mine[59] < 0 && q.Count() > 0 && MinuteOf(now) > 0 &&
                MinuteKey(q.GetItem(q.Count() - 1).TS) == nowKey - 1)
                mine[59] = q.GetItem(q.Count() - 1).L;
        }
        // Outputs with 5 and 3 give max(-1, 0) + 5 = 5, then 8; with 5 and no point the slot stays
        // 5, and with no point from any output it stays -1.
        for (int k = 0; k < 60; ++k)
            if (mine[k] >= 0)
                total[k] = std::max(total[k], 0) + mine[k];
    }
    TStatsData series(60);
    for (int k = 0; k < 60; ++k) {
        series[k].L = total[k];
        series[k].Date = HourMinute(IncMinute(now, -(60 - k)));
    }
    return series;
}

// An index outside the series gives 0, so the chart may ask before the first load. The line index
// is ignored because there is one series; the -1 of an empty minute is passed on as it is.
void TStatsFr::CGetData(int, int ValIdx, int& Value) const
{
    Value = !Stats.isEmpty() && ValIdx >= 0 && ValIdx < Stats[0].size() ? Stats[0][ValIdx].L : 0;
}

void TStatsFr::CGetLabel(int ValIdx, QString& Text) const
{
    Text = QStringLiteral("Label_%1").arg(ValIdx);
    if (!Stats.isEmpty() && ValIdx >= 0 && ValIdx < Stats[0].size())
        Text = Resolution == srDay ? Stats[0][ValIdx].Date : QString::number(Stats[0][ValIdx].Hour);
}

void TStatsFr::CGetSeriesColor(int LineIdx, TColor& Color)
{
    Color = LineIdx >= 0 && LineIdx < GSeriesColors.size() ? GSeriesColors[LineIdx] : kBeyondTable;
}

// Rebuilds the rows on each call, so scroll position and selection are kept by row number across
// clear(), which deletes the items. The lock spans the loop because the rows read the output
// objects, whose counts the reader thread writes.
void TStatsFr::UpdateTable()
{
    TBroadcastSettings* s = Outputs();
    if (s)
        s->UpdateEncoderStatus();
    const QLocale locale;
    int total = 0;
    {
        TBroadcastLock lock;
        const int count = s ? s->BOutputs->Count() : 0;
        const QModelIndex topIndex = ListView1->indexAt(QPoint(1, 1));
        const int top = topIndex.isValid() ? topIndex.row() : 0;
        const QTreeWidgetItem* cur = ListView1->currentItem();
        const int selected = cur && cur->isSelected() ? ListView1->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(cur)) : -1;
        int statusWidth = 0;
        ListView1->setUpdatesEnabled(false);
        ListView1->clear();
        for (int i = 0; i < count; ++i) {
            const TBroadcastOutput* o = s->BOutputs->GetItem(i);
            auto* row = new QTreeWidgetItem(ListView1);
            row->setText(5, QStringLiteral("\u2022"));
            QString caption;
            if (!o->sDisplayName.trimmed().isEmpty())
                caption = QStringLiteral("%1. %2").arg(i + 1).arg(o->sDisplayName);
            else {
                const QString encoder = o->IsWMA() ? QStringLiteral("WMA") : GetEncoderFormatName(o->iFormat);
                const QString bitrate = o->iFormat == 4 ? QString() : QStringLiteral("%1k").arg(o->iBitrate);
                // The number is filled in first; the three texts then go in with one call, so a
                // percent sign and digit inside a server name are not taken for a placeholder.
                caption = QStringLiteral("%1. %2 %3 (%4)").arg(i + 1).arg(encoder, bitrate, o->sServer);
            }
            row->setText(0, caption);
            const QString status =
                o->Status == QLatin1String("idle") ? OutputWaitText(OutputWaitState(*o)) : o->Status;
            row->setText(1, status);
            row->setToolTip(1, status);
            statusWidth = std::max(statusWidth, ListView1->fontMetrics().horizontalAdvance(status) + 12);
            if (o->Status == QLatin1String("active") && !o->IsWMA()) {
                QString data = locale.toString(std::max<qint64>(0, SndEncodeGetCount(o->hEncoder, sndEncodeCountOut)));
                if (!o->sServer.startsWith(QLatin1String("[I")))
                    data += QStringLiteral(" / ") +
                            locale.toString(std::max<qint64>(0, SndEncodeGetCount(o->hEncoder, sndEncodeCountCast)));
                row->setText(4, data);
            }
            // An error text takes the place of the number in this column, yet the output's
            // Listeners value still counts towards the total below.
            row->setText(2, o->StatsError.isEmpty() ? QString::number(o->Listeners) : o->StatsError);
            row->setText(3, QString::number(o->PeakListeners));
            total += o->Listeners;
        }
        if (count > 0) {
            ListView1->scrollToTop();
            if (top > 0 && top < count)
                ListView1->scrollToItem(ListView1->topLevelItem(top), QAbstractItemView::PositionAtTop);
            if (selected >= 0 && selected < count)
                ListView1->setCurrentItem(ListView1->topLevelItem(selected));
        }
        // A state with its reason and server shows whole: the column grows for it.
        if (statusWidth > ListView1->columnWidth(1))
            ListView1->setColumnWidth(1, statusWidth);
        ListView1->setUpdatesEnabled(true);
    }
    Label2->setText(Label10->text() + QStringLiteral("  ") + QString::number(total));
    // The peak can only rise here, and the label below shows the stored value rather than this
    // total, since the reader thread keeps the same peak.
    if (total > GetPeakListeners())
        SetPeakListeners(total);
    SetTotalListeners(total);
    lbtotalpeak->setText(Label3->text() + QStringLiteral("  ") + QString::number(GetPeakListeners()));
}

// Replaces the live figures with 40 invented points, one per minute, the newest at index 39. The
// table timer is stopped first, since its next tick would rebuild the rows from the outputs.
void TStatsFr::CreateFakeData()
{
    tmrUpdateTable.stop();
    const TDateTime now = StatsNow();
    TStatsData fake(40);
    int highest = 0;
    for (int j = 0; j < 40; ++j) {
        TStatsDataItem& item = fake[39 - j];
        item.L = 50 + int(QRandomGenerator::global()->bounded(8));
        int h, m, s, ms;
        DecodeTime(IncMinute(now, -j), h, m, s, ms);
        item.Date = QString::asprintf("%02d:%02d:%02d", h, m, s);
        highest = std::max(highest, item.L);
    }
    Stats = {fake};
    // The demonstration peak stays in the frame: titles, exports and the remote interface
    // read the process-wide one.
    lbtotalpeak->setText(Label3->text() + QStringLiteral("  ") + QString::number(highest));
    Label2->setText(Label10->text() + QStringLiteral("  ") + QString::number(fake[39].L));
    if (QTreeWidgetItem* first = ListView1->topLevelItem(0)) {
        first->setText(2, QString::number(fake[39].L));
        first->setText(3, QString::number(highest));
    }
    C->ValueCount = 40;
    // Set before the call below, which then updates the period fields but does not load over the
    // points.
    FFakeData = true;
    Resolution = srDay;
    tmrUpdateChartTimer();
    const int m = ChartMaxY(highest);
    if (m == C->MaxY())
        C->update();
    else
        C->SetMaxY(m);
}

bool TStatsFr::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AWatched == Panel1 && AEvent->type() == QEvent::Resize)
        LayoutPanel1();
    return QWidget::eventFilter(AWatched, AEvent);
}

void TStatsFr::LayoutPanel1()
{
    // The table takes half of the panel, cut to a whole pixel, and at least 80 pixels.
    const int w = Panel1->width(), h = Panel1->height();
    // At 301 pixels the table gets 150 and the chart 301 - 150 - 6 = 145; at 120 the table keeps
    // its 80 and the chart gets 34.
    const int table = std::max(kMinTableHeight, h / 2);
    ListView1->setGeometry(0, h - table, w, table);
    C->setGeometry(0, 0, w, std::max(0, h - table - kChartGap));
}
