// The main window's on-air band: its building, band modes and proportions, seeking on the
// now-playing bar, the station logo and clock colour (what it shows as playback runs:
// plmain_onair_display.cpp).
#include "mainwindow/plmain_onair.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_profilewindow.h"
#include "mainwindow/plmain_timers.h"
#include "mainwindow/plmain_leftpanel.h"
#include "mainwindow/plmain_appearance.h"
#include "mainwindow/plmain_statusbar.h"
#include "mainwindow/plmain_transport.h"

#include "audio/sv_visdisplay_controls.h"
#include "audio/thrd_waveform.h"
#include "audio/frm_video.h"
#include "broadcast/broadcast_stats.h"
#include "broadcast/broadcast_title.h"
#include "broadcast/streamarchive.h"
#include "controls/nowplayingbar.h"
#include "controls/qv_gdipcolor.h"
#include "controls/qvbutton.h"
#include "controls/qvlevelgraph.h"
#include "controls/qvprogressbar.h"
#include "controls/wmxstatusbar.h"
#include "foundation/com_collections.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "platform/wnd/wnd.h"
#include "foundation/file_utils.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/sv_mainmessages.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_report.h"
#include "foundation/sv_services.h"
#include "foundation/sv_utils_items.h"
#include "foundation/sv_utils_titles.h"
#include "foundation/uac.h"
#include "mainwindow/dm_player.h"
#include "mainwindow/frm_notes.h"
#include "mainwindow/plmain_colors.h"
#include "mainwindow/plmain_tabstrip.h"
#include "foundation/qv_utils_thread.h"
#include "platform/sys/sys_msgbox.h"
#include "playout/audio_playback_controller.h"
#include "playout/sv_mainplayer.h"
#include "playout/sv_playedhistory.h"
#include "playout/sv_relay.h"
#include "scheduler/fr_scheduler_state.h"
#include "scheduler/sv_dtmf.h"
#include "scheduler/sv_scheduler.h"

#include <QApplication>
#include <QBoxLayout>
#include <QBuffer>
#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitter>
#include <QTimer>

#include <cmath>

namespace {

// Takes the size in unscaled pixels and passes it through ScaleForPPI. The font is sized in
// pixels, not points, which matches the pixel arithmetic that ApplyBandScale later does on the
// clock's two lines.
QLabel* MakeLabel(QWidget* AParent, const QString& AName, const QString& AText, int APixelSize, bool ABold)
{
    auto* l = new QLabel(AText, AParent);
    l->setObjectName(AName);
    QFont f = l->font();
    f.setPixelSize(ScaleForPPI(APixelSize));
    f.setBold(ABold);
    l->setFont(f);
    return l;
}

// AAlpha goes straight into the bar's TextWhiteAlpha. The bar gets no click handler or title label
// here; callers attach what they need afterwards.
TNowPlayingBar* MakeBar(QWidget* AParent, const QString& AName, bool ALabelMode, TColor ABack, TColor AFrame,
                        int AAlpha)
{
    auto* b = new TNowPlayingBar(AParent);
    b->setObjectName(AName);
    b->LabelMode = ALabelMode;
    b->BackColor = ABack;
    b->FrameColor = AFrame;
    b->TextWhiteAlpha = AAlpha;
    return b;
}

// One of the three slots of the band: a column without margins.
QWidget* NewBandSlot(QSplitter* ASplitter, const QString& AName)
{
    // A widget created with a QSplitter as its parent is inserted into the splitter at once, so
    // the order of the NewBandSlot calls sets the slot indexes that setStretchFactor and setSizes
    // rely on.
    auto* w = new QWidget(ASplitter);
    w->setObjectName(AName);
    // The box layout made here is why the slot builders may cast layout() to QBoxLayout when they
    // need addLayout. A different layout type would break those casts.
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    return w;
}

} // namespace

// NowClock, when set, replaces the adjusted system time for callers of this method.
TDateTime TForm1::ClockNow() const
{
    return NowClock ? NowClock() : AdjustedNow();
}

// Milliseconds tick source, replaceable through TickClock. The intro progress bar takes its clock
// from here, so a replaced tick drives its countdown too.
int64_t TForm1::ClockTick() const
{
    return TickClock ? TickClock() : TickCount64();
}

// Stores the window reference and creates no widgets. Build makes them, so the methods that touch
// the band's controls need Build to have run first.
TOnAirBand::TOnAirBand(TForm1& AForm) : F(AForm) {}

// Defaulted here, where the types held by unique_ptr (the bar picture and the meter sinks) are
// complete, as their destruction requires.
TOnAirBand::~TOnAirBand() = default;

// The window's own methods pass straight through to the band without a null check, so FBand must
// exist before any of them is called.
void TForm1::UpdateNowPlayingBarMarks() { FBand->UpdateNowPlayingBarMarks(); }
void TForm1::ShowIntroProgress(int AIntroMs) { FBand->ShowIntroProgress(AIntroMs); }
void TForm1::UpdateTimeLabels() { FBand->UpdateTimeLabels(); }
void TForm1::UpdateTopPanelProportions() { FBand->UpdateTopPanelProportions(); }
void TForm1::LoadCustomLogo() { FBand->LoadCustomLogo(); }
void TMainProfileWindow::SetNowPlayingView(int AMode) { F.FBand->ApplyTopPanelMode(AMode); }
bool TForm1::StopTrackWaveform(int ATimeoutMs) { return FBand->StopTrackWaveform(ATimeoutMs); }

// --- Building ------------------------------------------------------------------------------------

void TOnAirBand::Build(QBoxLayout* AContent)
{
    // Creates the widgets from the outside in: Panel1 must exist before BuildClock and BuildSlots
    // use it as a parent, and the slots must exist before the click handlers below are attached to
    // their bars.
    pnTop = new QWidget(F.Panel24);
    pnTop->setObjectName(QStringLiteral("pnTop"));
    auto* top = new QVBoxLayout(pnTop);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    Panel1 = new QWidget(pnTop);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(ScaleForPPI(81));
    auto* band = new QHBoxLayout(Panel1);
    band->setContentsMargins(ScaleForPPI(2), 0, ScaleForPPI(2), 0);
    band->setSpacing(ScaleForPPI(6));

    BuildClock(band);
    BuildSlots(band);

    // Station logo.
    Panel12 = new QWidget(Panel1);
    Panel12->setObjectName(QStringLiteral("Panel12"));
    Panel12->setFixedWidth(ScaleForPPI(58));
    auto* logo = new QVBoxLayout(Panel12);
    logo->setContentsMargins(0, 0, 0, 0);
    Image10 = new QLabel(Panel12);
    Image10->setObjectName(QStringLiteral("Image10"));
    Image10->setAlignment(Qt::AlignCenter);
    // Image10 is a plain QLabel with no click signal, so its mouse events are caught by an event
    // filter. EventFilter recognises the control by comparing pointers.
    Image10->installEventFilter(&F);
    logo->addWidget(Image10);
    band->addWidget(Panel12);
    top->addWidget(Panel1);

    Panel10 = new QWidget(pnTop);
    Panel10->setObjectName(QStringLiteral("Panel10"));
    Panel10->setFixedHeight(ScaleForPPI(3));
    Panel10->setAutoFillBackground(true);
    QPalette sep = Panel10->palette();
    sep.setColor(QPalette::Window, QColor(0xC7, 0xC7, 0xC7));
    Panel10->setPalette(sep);
    top->addWidget(Panel10);
    AContent->addWidget(pnTop);

    // The slots' clicks scroll the playlist view to their track.
    lbLastPlayed->OnClick = [this](TNowPlayingBar*) {
        // The player control is looked up at the time of the click and may be null, in which case
        // the click does nothing. The other two handlers follow the same rule.
        if (F.FCore->PlayerControl())
            F.FCore->PlayerControl()->ScrollToTrack(tscPrev, true, true);
    };
    NPBar->OnClick = [this](TNowPlayingBar*) {
        if (F.FCore->PlayerControl())
            F.FCore->PlayerControl()->ScrollToTrack(tscCurrent, true, true);
    };
    // The next track and the scheduled event share one place in the band, so both bars lead to the
    // same target, the next track.
    for (TNowPlayingBar* b : {lNextTrack, lScheduleEvent})
        b->OnClick = [this](TNowPlayingBar*) {
            if (F.FCore->PlayerControl())
                F.FCore->PlayerControl()->ScrollToTrack(tscNext, true, true);
        };
    // Both clock lines are labels as well, so their clicks also arrive through EventFilter: the
    // upper one picks the clock colour, the lower one can switch the weather unit.
    lbTimeDisplay->installEventFilter(&F);
    lbThisHour->installEventFilter(&F);

    // Parented to pnControl when that panel exists, otherwise to Panel24, and it starts hidden.
    // Nothing here adds it to a layout.
    Label10 = new QLabel(F.pnControl ? F.pnControl : F.Panel24);
    Label10->setObjectName(QStringLiteral("Label10"));
    Label10->setVisible(false);

    // The timer is only prepared here, not started. Each tick, 400 ms apart, calls
    // FlashRemainingTime.
    TrackEndFlashTmr = new QTimer(&F);
    TrackEndFlashTmr->setInterval(400);
    QObject::connect(TrackEndFlashTmr, &QTimer::timeout, &F, [this] { FlashRemainingTime(); });
}

// The clock: date, database warning, time of day and what is left of the hour.
void TOnAirBand::BuildClock(QHBoxLayout* ABand)
{
    Panel28 = new QWidget(Panel1);
    Panel28->setObjectName(QStringLiteral("Panel28"));
    Panel28->setFixedWidth(ScaleForPPI(140));
    auto* clock = new QVBoxLayout(Panel28);
    clock->setContentsMargins(0, 0, 0, 0);
    clock->setSpacing(0);
    lbTodayDate = MakeLabel(Panel28, QStringLiteral("lbTodayDate"), QString(), 13, true);
    lbTodayDate->setAlignment(Qt::AlignCenter);
    clock->addWidget(lbTodayDate);
    lbNoDatabase = MakeLabel(Panel28, QStringLiteral("lbNoDatabase"), QStringLiteral("No database connection!"), 11, true);
    lbNoDatabase->setStyleSheet(QStringLiteral("color: red"));
    // Hidden at first; a hidden widget takes no room in the layout, so the clock bar below gets
    // the space until the warning is shown.
    lbNoDatabase->setVisible(false);
    clock->addWidget(lbNoDatabase);
    NowPlayingBar1 = MakeBar(Panel28, QStringLiteral("NowPlayingBar1"), true, RGBColor(0xF2, 0xF2, 0xF2),
                             RGBColor(150, 150, 150), 0);
    // The bar serves as the backdrop of the two time labels, which lie in a layout on top of it.
    // The vertical margins, 3 + 2, are the 5 that ApplyBandScale adds when it works out how tall
    // the bar must be; change them together.
    auto* clockBar = new QVBoxLayout(NowPlayingBar1);
    clockBar->setContentsMargins(0, ScaleForPPI(3), 0, ScaleForPPI(2));
    clockBar->setSpacing(0);
    lbTimeDisplay = MakeLabel(NowPlayingBar1, QStringLiteral("lbTimeDisplay"), QStringLiteral("00:00:00"), 17, true);
    lbTimeDisplay->setAlignment(Qt::AlignCenter);
    lbTimeDisplay->setCursor(Qt::PointingHandCursor);
    lbThisHour = MakeLabel(NowPlayingBar1, QStringLiteral("lbThisHour"), QStringLiteral("00:00:00"), 17, true);
    lbThisHour->setAlignment(Qt::AlignCenter);
    lbThisHour->setStyleSheet(QStringLiteral("color: #008080"));
    lbThisHour->setToolTip(QStringLiteral("Remaining this hour"));
    clockBar->addWidget(lbTimeDisplay);
    clockBar->addWidget(lbThisHour);
    clock->addWidget(NowPlayingBar1, 1);
    ABand->addWidget(Panel28);
}

// The last, now playing and next slots, in a splitter that keeps the operator's shares.
void TOnAirBand::BuildSlots(QHBoxLayout* ABand)
{
    Panel15 = new QSplitter(Qt::Horizontal, Panel1);
    Panel15->setObjectName(QStringLiteral("Panel15"));
    Panel15->setHandleWidth(ScaleForPPI(6));
    // Together with each slot's minimum width this keeps the operator from dragging a slot away
    // completely.
    Panel15->setChildrenCollapsible(false);
    // The order of these three calls gives the indexes: 0 last, 1 now playing, 2 next. The stretch
    // factors below and the size list in UpdateTopPanelProportions depend on it.
    BuildLastSlot();
    BuildNowSlot();
    BuildNextSlot();
    Panel15->setStretchFactor(0, 0);
    // Only the middle slot has a stretch factor, so it takes up spare width while the outer slots
    // hold theirs.
    Panel15->setStretchFactor(1, 1);
    Panel15->setStretchFactor(2, 0);
    // QSplitter emits splitterMoved when a handle is dragged, not on setSizes, so the automatic
    // layout in UpdateTopPanelProportions doesn't overwrite the operator's shares.
    QObject::connect(Panel15, &QSplitter::splitterMoved, &F, [this] {
        // The operator's shares of the last and next slots are kept in the profile.
        TProfileStd* prof = MainProfile();
        // Three slots have two handles between them, and shares are taken of the width without
        // those. With a width of 1012 and handles of 6, a is 1000, and a last slot 250 wide is
        // stored as 0.25. The bars can stand for their slots because the slot layouts have no
        // margins.
        const int a = Panel15->width() - 2 * Panel15->handleWidth();
        if (prof && a > 0) {
            prof->NPPanelProp0 = double(lbLastPlayed->width()) / a;
            prof->NPPanelProp1 = double(lNextTrack->width()) / a;
        }
    });
    ABand->addWidget(Panel15, 1);
    // The splitter's Resize and Show events are what trigger UpdateTopPanelProportions, by way of
    // EventFilter.
    Panel15->installEventFilter(&F);
}

// The caption is created before the bar because the bar keeps a pointer to it in TitleLabel. The
// other two slots pair their bars with a caption in the same way.
void TOnAirBand::BuildLastSlot()
{
    pnLastTrack = NewBandSlot(Panel15, QStringLiteral("pnLastTrack"));
    pnLastTrack->setMinimumWidth(ScaleForPPI(50));
    Label11 = MakeLabel(pnLastTrack, QStringLiteral("Label11"), QStringLiteral("Last track"), 13, true);
    lbLastPlayed = MakeBar(pnLastTrack, QStringLiteral("lbLastPlayed"), true, RGBColor(0xFF, 0xCB, 0x97),
                           RGBColor(0x96, 0x96, 0x96), 128);
    lbLastPlayed->TitleLabel = Label11;
    pnLastTrack->layout()->addWidget(Label11);
    pnLastTrack->layout()->addWidget(lbLastPlayed);
}

// On air: the title, the remaining time, the intro's countdown, the relay's label and the bar.
void TOnAirBand::BuildNowSlot()
{
    // The upper row holds the caption, both counters and the intro controls; the relay label and
    // the bar are stacked below it. The intro and relay controls start hidden, so at first the row
    // shows just the caption and the counters.
    pnNowPlaying = NewBandSlot(Panel15, QStringLiteral("pnNowPlaying"));
    pnNowPlaying->setMinimumWidth(ScaleForPPI(50));
    auto* nowRow = new QHBoxLayout;
    nowRow->setSpacing(ScaleForPPI(4));
    Label36 = MakeLabel(pnNowPlaying, QStringLiteral("Label36"), QStringLiteral("On air "), 13, true);
    edToEnd2 = MakeLabel(pnNowPlaying, QStringLiteral("edToEnd2"), QStringLiteral("- 00:00.0"), 13, true);
    lbAutoIntro = MakeLabel(pnNowPlaying, QStringLiteral("lbAutoIntro"), QString(), 11, false);
    lbAutoIntro->setVisible(false);
    lbIntro = MakeLabel(pnNowPlaying, QStringLiteral("lbIntro"), QString(), 11, true);
    lbIntro->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lbIntro->setVisible(false);
    pbIntro = new TQVProgressBar(pnNowPlaying);
    pbIntro->setObjectName(QStringLiteral("pbIntro"));
    pbIntro->SetFrameColor(QColor(0x49, 0x49, 0x49));
    pbIntro->SetBackColor(QColor(0x40, 0x80, 0x80));
    pbIntro->SetProgressColor(Qt::white);
    pbIntro->setFixedHeight(ScaleForPPI(10));
    pbIntro->setVisible(false);
    // Uses the window's tick source instead of the system's, so the countdown agrees with the rest
    // of the window when TickClock is set.
    pbIntro->Clock = [this] { return F.ClockTick(); };
    pbIntro->OnPosChange = [this](TQVProgressBar*) { IntroPosChange(); };
    EdToEnd = MakeLabel(pnNowPlaying, QStringLiteral("EdToEnd"), QStringLiteral("- 00:00.0"), 13, true);
    EdToEnd->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    nowRow->addWidget(Label36);
    nowRow->addWidget(edToEnd2);
    nowRow->addWidget(lbAutoIntro);
    nowRow->addStretch(1);
    nowRow->addWidget(lbIntro);
    // The progress bar gets two parts of the row's spare width against one for the stretch before
    // it. While it is hidden, the stretch takes all of it, which keeps EdToEnd at the right edge.
    nowRow->addWidget(pbIntro, 2);
    nowRow->addWidget(EdToEnd);
    // QLayout has no addLayout, hence the cast; it holds because NewBandSlot gave the slot a
    // QVBoxLayout.
    static_cast<QBoxLayout*>(pnNowPlaying->layout())->addLayout(nowRow);
    lbRelayStatus = MakeLabel(pnNowPlaying, QStringLiteral("lbRelayStatus"), QString(), 11, false);
    lbRelayStatus->setVisible(false);
    pnNowPlaying->layout()->addWidget(lbRelayStatus);
    // The relay label's menu: "Stop relaying" stops the relay and reports its new state.
    lbRelayStatus->setContextMenuPolicy(Qt::ActionsContextMenu);
    // With ActionsContextMenu, Qt builds the label's popup from the actions added to the widget,
    // so no QMenu is needed. The label owns the action.
    mnStopRelaying = new QAction(QStringLiteral("Stop relaying"), lbRelayStatus);
    mnStopRelaying->setObjectName(QStringLiteral("mnStopRelaying"));
    lbRelayStatus->addAction(mnStopRelaying);
    QObject::connect(mnStopRelaying, &QAction::triggered, &F, [] { ::StopRelay(true); });
    NPBar = MakeBar(pnNowPlaying, QStringLiteral("NPBar"), false, RGBColor(0xB1, 0xFF, 0xB3), RGBColor(0x75, 0x75, 0x75),
                    220);
    NPBar->TitleLabel = Label36;
    // Lets the bar take focus by Tab as well as by click. Without a focus policy it would get no
    // FocusIn, and NPBarFocusEnter would not run.
    NPBar->setFocusPolicy(Qt::StrongFocus);
    NPBar->installEventFilter(&F);
    pnNowPlaying->layout()->addWidget(NPBar);
}

// Coming up next: the next track, or in its place the scheduled event about to start.
void TOnAirBand::BuildNextSlot()
{
    // The row holds the caption at the left and the red event countdown at the right. Below it,
    // one cell is shared by the track bar and the event bar.
    pnNextTrack = NewBandSlot(Panel15, QStringLiteral("pnNextTrack"));
    pnNextTrack->setMinimumWidth(ScaleForPPI(50));
    auto* nextRow = new QHBoxLayout;
    Label21 = MakeLabel(pnNextTrack, QStringLiteral("Label21"), QStringLiteral("Coming up next"), 13, true);
    lScheduleEventToStart = MakeLabel(pnNextTrack, QStringLiteral("lScheduleEventToStart"), QString(), 12, true);
    lScheduleEventToStart->setStyleSheet(QStringLiteral("color: red"));
    lScheduleEventToStart->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lScheduleEventToStart->setVisible(false);
    nextRow->addWidget(Label21);
    nextRow->addStretch(1);
    nextRow->addWidget(lScheduleEventToStart);
    static_cast<QBoxLayout*>(pnNextTrack->layout())->addLayout(nextRow);
    auto* nextCell = new QGridLayout;
    lNextTrack = MakeBar(pnNextTrack, QStringLiteral("lNextTrack"), true, RGBColor(0xEF, 0xF5, 0xC0),
                         RGBColor(0x96, 0x96, 0x96), 140);
    lNextTrack->TitleLabel = Label21;
    lScheduleEvent = MakeBar(pnNextTrack, QStringLiteral("lScheduleEvent"), true, RGBColor(0xFF, 0x79, 0x79),
                             RGBColor(0x96, 0x96, 0x96), 10);
    lScheduleEvent->FontColor = RGBColor(255, 255, 255);
    // Both bars of this slot use the same caption, Label21, since they stand in for each other.
    lScheduleEvent->TitleLabel = Label21;
    lScheduleEvent->setVisible(false);
    // Both bars go into cell (0, 0), so whichever is visible fills the whole slot. Showing both at
    // once would draw one over the other, so code that shows one has to hide the other.
    nextCell->addWidget(lNextTrack, 0, 0);
    nextCell->addWidget(lScheduleEvent, 0, 0);
    static_cast<QBoxLayout*>(pnNextTrack->layout())->addLayout(nextCell);
}

// --- Layout of the band -----------------------------------------------------------------------------

void TOnAirBand::UpdateTopPanelProportions()
{
    // A band not on the screen has no width of its own yet: the first show computes.
    if (F.width() == F.FLastAutoPanelSizeWidth || !Panel15->isVisible())
        return;
    // The shares are worked out once per window width. Later resizes of the splitter at the same
    // width return above, which leaves a layout the operator has just dragged alone.
    F.FLastAutoPanelSizeWidth = F.width();
    const TProfileStd* prof = MainProfile();
    const int a = Panel15->width() - 2 * Panel15->handleWidth();
    if (!prof || a <= 0)
        return;
    // The profile's first-run shares (1.65 each) and any pair that leaves the now-playing
    // slot no room would squeeze the outer slots to their captions: those take a quarter each.
    double p0 = prof->NPPanelProp0, p1 = prof->NPPanelProp1;
    // Accepts a pair only when both shares are positive and leave at least a fifth for the middle
    // slot. Shares of 0.3 and 0.4 pass; 1.65 and 1.65 add up to 3.3 and fail. Written as a
    // negation, the test also turns down NaN.
    if (!(p0 > 0 && p1 > 0 && p0 + p1 <= 0.8))
        p0 = p1 = 0.25;
    // With a = 1000 and shares of 0.25 each, the sizes become 250, 500 and 250. The outer slots
    // are rounded down and the middle one gets the remainder, so the three add up to a.
    const int last = int(std::trunc(a * p0));
    const int next = int(std::trunc(a * p1));
    const int now = std::max(0, a - last - next);
    Panel15->setSizes({last, now, next});
    // In a narrow middle slot the left counter gives way; EdToEnd at the right of the same row
    // shows the remaining time as well.
    edToEnd2->setVisible(now >= ScaleForPPI(120));
}

// Enlarges the clock, the counters and, in full mode, the band's heights with the window. AForce
// reapplies everything at an unchanged scale, for when fonts or heights were set anew elsewhere.
void TOnAirBand::ApplyBandScale(bool AForce)
{
    // Panel28 is built early and EdToEnd late in Build, so a call before or during the building
    // returns here.
    if (!Panel28 || !EdToEnd)
        return;
    // The tighter dimension decides, and the result stays between 1 and 1.5. A 1920 x 1080 window
    // gives 1.5; 1600 x 720 gives min(1.25, 1.0) = 1.0; anything smaller than 1280 x 720 stays at
    // 1.0.
    const double scale = std::clamp(std::min(F.width() / 1280.0, F.height() / 720.0), 1.0, 1.5);
    // Ignores changes below 0.02, so that dragging the window's edge does not set fonts and
    // heights again for every few pixels.
    if (!AForce && std::abs(scale - FBandScale) < 0.02)
        return;
    FBandScale = scale;
    const auto grown = [scale](int APixels) { return int(std::lround(APixels * scale)); };
    QFont clock = lbTimeDisplay->font();
    clock.setPixelSize(grown(ScaleForPPI(17)));
    lbTimeDisplay->setFont(clock);
    lbThisHour->setFont(clock);
    Panel28->setFixedWidth(grown(ScaleForPPI(140)));
    if (const TProfileStd* prof = MainProfile()) {
        // Starts from the profile's font each time, not from the label's current one, so repeated
        // calls do not multiply the scale.
        QFont counters = TFontToQFont(*prof->GetCountersFont());
        // A QFont reports pixelSize() as -1 when its size was given in points; such a font is
        // scaled through its point size.
        if (counters.pixelSize() > 0)
            counters.setPixelSize(grown(counters.pixelSize()));
        else
            counters.setPointSizeF(counters.pointSizeF() * scale);
        EdToEnd->setFont(counters);
        edToEnd2->setFont(counters);
    }
    // The heights below belong to full mode. In the minimal and hidden modes, ApplyTopPanelMode's
    // own heights stay as they are.
    if (FTopPanelMode != 0)
        return;
    // The clock's two lines need a taller bar; the band grows by as much.
    const int bar = std::max(ScaleForPPI(47), 2 * QFontMetrics(clock).height() + ScaleForPPI(5));
    // FitCounterLabels has to run first, because the next statement builds on the height of
    // Panel1. That panel has a fixed height, so minimumHeight() returns it. At a ScaleForPPI
    // factor of 1 and a clock line height of 30, bar is max(47, 65) = 65 and the band grows by 18.
    F.FAppearance->FitCounterLabels();
    Panel1->setFixedHeight(Panel1->minimumHeight() + bar - ScaleForPPI(47));
    for (TNowPlayingBar* b : {lbLastPlayed, NPBar, lNextTrack, lScheduleEvent, NowPlayingBar1})
        b->setFixedHeight(bar);
}

// Modes: 0 full, -1 minimal, -2 hidden. Any other value returns without changing the band, the
// stored mode or the menu.
void TOnAirBand::ApplyTopPanelMode(int AMode)
{
    if (AMode == FTopPanelMode)
        return;
    // An unknown mode also lands on mnTopHide here, but the last branch below returns before the
    // item is checked.
    QAction* item = AMode == 0 ? F.mnTopFull : AMode == -1 ? F.mnTopMinimal : F.mnTopHide;
    if (AMode == -2) {
        Panel1->setVisible(false);
        Panel10->setVisible(false);
    } else if (AMode == 0 || AMode == -1) {
        const bool full = AMode == 0;
        Panel1->setVisible(true);
        Panel10->setVisible(true);
        int h;
        if (full) {
            const QFontMetrics fm(EdToEnd->font());
            // The height follows the counters' font. With a line height of 17 and a ScaleForPPI
            // factor of 1 this gives 81, the height Build starts with. The rest covers the 47 of
            // the bars and the spacing around the caption row.
            Panel1->setFixedHeight(fm.height() + ScaleForPPI(64));
            EdToEnd->setFixedHeight(fm.height() + ScaleForPPI(3));
            edToEnd2->setFixedHeight(fm.height() + ScaleForPPI(3));
            h = ScaleForPPI(47);
        } else {
            Panel1->setFixedHeight(ScaleForPPI(46));
            h = ScaleForPPI(30);
        }
        for (TNowPlayingBar* b : {lbLastPlayed, NPBar, lNextTrack, lScheduleEvent, NowPlayingBar1})
            b->setFixedHeight(h);
        // Minimal mode keeps the bars and the time of day, and drops the captions, counters, date,
        // logo and the hour's remainder.
        for (QWidget* w : std::initializer_list<QWidget*>{edToEnd2, EdToEnd, Panel12, lbTodayDate, Label11, Label36,
                                                          Label21, lbThisHour})
            w->setVisible(full);
        // The intro and event countdowns appear according to playback, not mode, so they are
        // missing from the list above: they are cleared on the way into minimal mode and not
        // brought back by the return to full mode.
        if (!full) {
            ShowIntroProgress(0);
            lScheduleEventToStart->setVisible(false);
        }
    } else {
        return;
    }
    // Must be stored before ApplyBandScale runs, since that reads it to decide whether to touch
    // the heights.
    FTopPanelMode = AMode;
    if (item)
        item->setChecked(true);
    // Forced, because the heights set above are unscaled: in an enlarged window whose scale has
    // not changed, an ordinary call would return early and leave the bars too small.
    ApplyBandScale(true);
}

// --- The now-playing bar's mouse and focus -------------------------------------------------------

void TOnAirBand::NPBarMouseUp(Qt::MouseButton AButton, int AX)
{
    // The profile's CanChangeTrackPos gates both buttons, so without it the middle button does not
    // change the display either. The left button has no action here.
    const TProfileStd* prof = MainProfile();
    TPlayback* pb = F.FCore->MainPlayback();
    if (!prof || !prof->CanChangeTrackPos || !pb)
        return;
    if (AButton == Qt::RightButton) {
        const TPlaybackState state = pb->PlaybackState();
        // A seek needs a track that is playing or paused, and the playback permission. The width
        // test guards the division below.
        if ((state != psPlay && state != psPause) || !UAC::HasPerm(ucPlayback, true) || NPBar->width() <= 0)
            return;
        // Maps the click's x to a position in the track: with Len() 240000, a bar 600 wide and x =
        // 150, pos is 60000. Multiplying in 64 bits before dividing keeps the precision and avoids
        // overflow.
        const int64_t pos = NPBar->Len() * int64_t(AX) / NPBar->width();
        NPBar->SetPos(pos);
        pb->SetPlaybackPos(pos);
        // The jump changes when the current track ends, so the playlist's start times are worked
        // out again. The intro countdown belonged to the old position and is reset.
        pb->UpdateStartTime(pb->CurrentPlaylist(), -1, true);
        ShowIntroProgress(0);
    } else if (AButton == Qt::MiddleButton) {
        // Each click moves one step along the cycle: none, waveform, spectrum, and back to none.
        const TNPVisMode next = NPBar->VisMode() == visNone       ? visWave
                                : NPBar->VisMode() == visWave ? visSpectrum
                                                              : visNone;
        NPBar->SetVisMode(next);
        // The waveform is computed per track, so switching to it in mid-track has to start the
        // work for the current one. It needs the picture that RegisterVisDisplays(true) creates;
        // without it just the mode changes.
        if (next == visWave && FNPPicture && pb->CurrentPlaylist())
            if (TPlaylistItem* cur = pb->CurrentTrack())
                StartTrackWaveform(cur->FN, FNPPicture.get());
        if (TPlayerIni* ps = PlayerIni())
            ps->NowPlayingVis = next;
    }
}

// Builds the bar's extra title at the moment it gains focus. The text is a snapshot and is not
// refreshed here while the bar keeps the focus.
void TOnAirBand::NPBarFocusEnter()
{
    TPlayback* pb = F.FCore->MainPlayback();
    // A missing playback counts as psNone and leaves through the test below, so pb is not null
    // after it.
    const TPlaybackState state = pb ? pb->PlaybackState() : psNone;
    if (state != psPlay && state != psPause) {
        NPBar->SetAdditionalTitle(QString());
        return;
    }
    TPlaybackEngine* e = pb->MainStream();
    // Milliseconds to whole seconds, rounded down: an end at 200000 and a position of 75500 leave
    // 124, shown as 2 minutes 4 seconds. Without an engine the position counts as 0.
    const int64_t r = (pb->PlaybackEndPos() - (e ? e->GetPlaybackPos() : 0)) / 1000;
    NPBar->SetAdditionalTitle(QStringLiteral("Remaining: %1 minutes %2 seconds. %3 listeners")
                                  .arg(r / 60)
                                  .arg(r % 60)
                                  .arg(GetTotalListeners()));
}

// --- Logo and clock colour ---------------------------------------------------------------------------

void TOnAirBand::LoadCustomLogo()
{
    // With no profile, an empty path or a picture that cannot be loaded, the logo already on
    // display stays.
    const TProfileStd* prof = MainProfile();
    if (!prof || prof->CustomLogoPath.isEmpty())
        return;
    const QPixmap pic(ResolveDataPath(prof->CustomLogoPath));
    if (pic.isNull())
        return;
    Image10->setPixmap(pic);
    // The panel is made as wide as the picture plus 6 pixels, replacing the width Build gave it.
    Panel12->setFixedWidth(pic.width() + 6);
}

void TOnAirBand::ChangeLogo()
{
    if (!UAC::HasPerm(ucLogo, true))
        return;
    // OnAskPictureFile, when set, takes the place of the file dialog. From either one, an empty
    // name means cancelled.
    const QString file = OnAskPictureFile ? OnAskPictureFile()
                                          : QFileDialog::getOpenFileName(&F, QString(), QString(),
                                                                         QStringLiteral("Pictures (*.png *.jpg *.jpeg *.bmp *.gif)"));
    if (file.isEmpty())
        return;
    try {
        QImageReader reader(file);
        const QImage pic = reader.read();
        // Errors are thrown so that reading, encoding and writing all end in the one message box
        // below.
        if (pic.isNull())
            throw std::runtime_error(reader.errorString().toStdString());
        if (pic.height() == 0)
            return;
        // Scales to a height of 49 and keeps the proportions: 300 x 100 becomes 147 x 49. A very
        // narrow picture can round to a width of 0, which would give an empty image, so the next
        // line raises it to 1.
        const int w = int(std::lround(double(pic.width()) / pic.height() * 49));
        const QImage logo = pic.scaled(std::max(1, w), 49, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The BMP is encoded in memory first, so a failed encoding leaves the existing logo.bmp
        // untouched.
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        if (!logo.save(&buf, "BMP"))
            throw std::runtime_error("the picture could not be written");
        const QString target = GetDataFolder() + QStringLiteral("logo.bmp");
        WriteFileAtomic(target, bytes);
        // The path has to be stored before LoadCustomLogo, which reads it from the profile.
        if (TProfileStd* prof = MainProfile())
            prof->CustomLogoPath = target;
        LoadCustomLogo();
    } catch (const std::exception& ex) {
        MyMessageBox(QStringLiteral("An error occurred while changing logo picture: %1").arg(QString::fromUtf8(ex.what())),
                     QStringLiteral("Error"), MB_OK | MB_ICONERROR);
    }
}

// Shows the chosen colour on the clock and stores it in the profile. Cancelling leaves both as
// they were, the profile's custom colours included.
void TOnAirBand::ClickClockColor()
{
    TProfileStd* prof = MainProfile();
    if (!prof)
        return;
    QColor c = lbTimeDisplay->palette().color(QPalette::WindowText);
    QStringList custom = prof->CustomColors;
    bool ok;
    // OnAskColor, when set, replaces the colour dialog, and its result tells whether a colour was
    // chosen. With the dialog, cancelling yields an invalid QColor.
    if (OnAskColor) {
        ok = OnAskColor(c, custom);
    } else {
        ReadCustomColors(custom);
        c = QColorDialog::getColor(c, &F);
        ok = c.isValid();
        WriteCustomColors(custom);
    }
    if (!ok)
        return;
    lbTimeDisplay->setStyleSheet(QStringLiteral("color: %1").arg(c.name()));
    prof->CustomColors = custom;
    prof->ClockFontColor = RGBColor(c.red(), c.green(), c.blue());
}

// --- Mouse and focus of the band's controls -----------------------------------------------------------

bool TOnAirBand::EventFilter(QObject* AWatched, QEvent* AEvent)
{
    // Reacts to events of the band's controls and returns true just for the logo clicks it
    // handles. The rest return false, so the controls still get their own mouse, focus and resize
    // handling.
    const QEvent::Type t = AEvent->type();
    if (AWatched == NPBar) {
        if (t == QEvent::MouseButtonRelease) {
            auto* me = static_cast<QMouseEvent*>(AEvent);
            NPBarMouseUp(me->button(), int(me->position().x()));
        } else if (t == QEvent::FocusIn) {
            NPBarFocusEnter();
        }
    } else if (AWatched == Panel15) {
        // The slots follow the window's width once the band is laid out at it.
        if (t == QEvent::Resize || t == QEvent::Show)
            UpdateTopPanelProportions();
    } else if (AWatched == Image10) {
        // A double click with any button or a single right press opens the logo picker; a plain
        // left press passes through.
        if (t == QEvent::MouseButtonDblClick ||
            (t == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(AEvent)->button() == Qt::RightButton)) {
            ChangeLogo();
            return true;
        }
    } else if (AWatched == lbTimeDisplay && t == QEvent::MouseButtonRelease) {
        ClickClockColor();
    } else if (AWatched == lbThisHour && t == QEvent::MouseButtonRelease) {
        // The lower line takes clicks only while MainWindowInfo is 1. WeatherUnit then flips
        // between 0 and 1, and both weather texts are made again at once to show the new unit.
        if (TProfileStd* prof = MainProfile(); prof && prof->MainWindowInfo == 1) {
            prof->WeatherUnit = 1 - prof->WeatherUnit;
            UpdateClockWeatherText(true);
            UpdateWeatherLine();
        }
    }
    return false;
}

// --- The display threads' bar and meters -----------------------------------------------------------

void TOnAirBand::RegisterVisDisplays(bool ARegister)
{
    // Connects the window's bar and meters to the display code or takes them away. The
    // registration passes raw pointers while this object keeps ownership, so unregister before the
    // band or its controls are destroyed.
    if (ARegister) {
        FNPPicture = std::make_unique<TNowPlayingBarPicture>(NPBar);
        FMeterSinks.clear();
        QList<TLevelMeterSink*> sinks;
        // The sinks are listed left meter first, then right.
        for (TQVLevelGraph2* m : {F.FTransport->LevelMeterL, F.FTransport->LevelMeterR}) {
            FMeterSinks.push_back(std::make_unique<TLevelGraphMeter>(m));
            sinks << FMeterSinks.back().get();
        }
        SetVisNowPlayingBar(FNPPicture.get());
        SetVisLevelMeters(sinks);
        return;
    }
    ::StopTrackWaveform();
    // Clears the registration only if it still points to this band's picture, so a bar registered
    // by someone else since then stays in place.
    if (VisNowPlayingBar() == FNPPicture.get())
        SetVisNowPlayingBar(nullptr);
    SetVisLevelMeters({});
}

// The timeout is ignored and the result is always true. The leading :: in the body selects the
// free function, which this method's name would otherwise hide.
bool TOnAirBand::StopTrackWaveform(int)
{
    // The waveform thread writes the bar only while it is the current one: after the stop
    // it touches nothing of the window.
    ::StopTrackWaveform();
    return true;
}
