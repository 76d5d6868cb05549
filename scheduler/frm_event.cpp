// The event editor.
#include "scheduler/frm_event.h"

#include "controls/tbar.h"
#include "foundation/basetype_schedule.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/inifiles.h"
#include "foundation/qv_auxfont.h"
#include "foundation/qv_formrows.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_commands.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_utils.h"
#include "platform/sys/sys_msgbox.h"
#include "playout/frm_itemeditors.h"
#include "scheduler/fr_scheduler_model.h"
#include "scheduler/frm_eventactions.h"
#include "scheduler/frm_schedulewiz.h"
#include "scheduler/frm_tthours.h"
#include "scheduler/sv_scheduler.h"
#include "scheduler/sv_scheduler_ui.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <stdexcept>

namespace {

// Text waiting for the next editor that loads an event. LoadFromEvent puts it in place of the
// event's own file name and empties it again, so it applies to one event.
QString GPendingEventFileName;

// The characters follow the array, not the layout on screen: with only Sunday and Tuesday checked,
// cb_day gives "1010000". LoadFromEvent reads the same positions back.
QString DaysText(const QCheckBox* const* ABoxes, int AN)
{
    QString s;
    for (int i = 0; i < AN; ++i)
        s += ABoxes[i]->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

// The sign is dropped before the conversion. A value that gives no valid date becomes 1899-12-30,
// day zero of TDateTime, so the date edit still gets a valid date.
QDate DateOfValue(TDateTime AValue)
{
    const QDateTime dt = DateTimeToQt(std::fabs(AValue));
    return dt.isValid() ? dt.date() : QDate(1899, 12, 30);
}

// The counterpart of DateOfValue for the time edits; a value that cannot be converted shows
// midnight.
QTime TimeOfValue(TDateTime AValue)
{
    const QDateTime dt = DateTimeToQt(std::fabs(AValue));
    return dt.isValid() ? dt.time() : QTime(0, 0);
}

// Whole days of the date plus the time-of-day fraction.
TDateTime Combine(const QDate& ADate, const QTime& ATime)
{
    // A date of value 45000 at 18:00 gives 45000 + 64800000 / 86400000 = 45000.75. The floor
    // removes any fraction the date brings along, so the time of day is not added on top of
    // another one. DateOfValue and TimeOfValue split the sum again.
    return std::floor(std::fabs(DateFromQt(ADate))) + ATime.msecsSinceStartOfDay() / 86400000.0;
}

QCheckBox* Check(QWidget* AParent, const QString& AName, const QString& ACaption)
{
    auto* c = new QCheckBox(ACaption, AParent);
    c->setObjectName(AName);
    return c;
}

} // namespace

QString PendingEventFileName()
{
    return GPendingEventFileName;
}

void SetPendingEventFileName(const QString& AText)
{
    GPendingEventFileName = AText;
}

// The trailing space of some entries is part of the text that lands in the edit when the entry is
// picked, ready for an argument to be typed after it. The list is built on the first call and
// handed out by reference.
const QStringList& EventCommandWords()
{
    static const QStringList words = {"play ",
                                      "stop",
                                      "next",
                                      "prev",
                                      "pause",
                                      "generate ",
                                      "setvol ",
                                      "fadeout ",
                                      "profile ",
                                      "playfile ",
                                      "load ",
                                      "read_folder ",
                                      "getrandomplaylist ",
                                      "clearplaylist",
                                      "poweroff",
                                      "reboot",
                                      "set ",
                                      "clr ",
                                      "connect ",
                                      "disconnect ",
                                      "scheduler on",
                                      "scheduler off",
                                      "streamarchive on",
                                      "streamarchive off",
                                      "makelibrary ",
                                      "adsupdate",
                                      "adsremote",
                                      "createbackup ",
                                      "setencodersource ",
                                      "silencedetector ",
                                      "playrequestedsong ",
                                      "download ",
                                      "eqpreset ",
                                      "relaystart ",
                                      "relaystop",
                                      "weather ",
                                      "stopoverlays",
                                      "enablegroup ",
                                      "disablegroup ",
                                      "resetplayedstate"};
    return words;
}

// Builds one filter entry, a caption and its patterns divided by "|". An extension may come with
// or without its dot: ".mp3" and "mp3" both add ";*.mp3".
QString EventMediaFileFilter()
{
    QString filter = QStringLiteral("Media Files, Playlists|line.in;*.m3u;*.m3u8");
    for (const QString& ext : PlayableExtensions())
        filter += QStringLiteral(";*.") + (ext.startsWith(QLatin1Char('.')) ? ext.mid(1) : ext);
    return filter;
}

// Connect needs the widgets that CreateControls makes, so the order is fixed. The event is not
// loaded here: the caller sets EditItem and IsNew after construction, and the first show reads
// them.
TEventFrm::TEventFrm(QWidget* AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("EventFrm"));
    setWindowTitle(QStringLiteral("Event"));
    CreateControls();
    Connect();
    const bool h24 = MainProfile() && MainProfile()->ForceClock24h;
    const QString timeFormat = h24 ? QStringLiteral("HH:mm:ss") : LocaleLongTimeFormat();
    _time->setDisplayFormat(timeFormat);
    TimeDel->setDisplayFormat(timeFormat);
    _date->setDisplayFormat(LocaleShortDateFormat());
    DateDel->setDisplayFormat(LocaleShortDateFormat());
}

TEventFrm::~TEventFrm() = default;

// Hands over the event that "Save as new" made; null when that button was not used or the item was
// already taken. EditItem keeps pointing at the same object, so the editor depends on the new
// owner keeping it alive for as long as it is still used.
std::unique_ptr<TSchedule> TEventFrm::TakeNewItem()
{
    return std::move(FNewItem);
}

// MakeRow creates the widgets of a row and stores them in the members named by Ctl, so a member
// can be used only after its row was made. No signal is connected while this runs; a start state
// that a handler would normally set has to be set by hand.
void TEventFrm::CreateControls()
{
    using namespace formrows;
    using E = TEventFrm;
    auto* root = new QVBoxLayout(this);
    root->addWidget(CreateActionBox());
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));

    auto* middle = new QHBoxLayout;
    middle->addWidget(CreateTimeBox(), 1);
    middle->addWidget(CreateOptionsBox(), 1);
    root->addLayout(middle, 1);

    MakeRow(*this, this, Line(root),
            {Ctl<&E::Button6>("Button6", "Delete Event"), Ctl<&E::Button7>("Button7", "Save as new"),
             Ctl<&E::btDefault>("btDefault", "Set default"), Space(), Ctl<&E::Button3>("Button3", "?"),
             Ctl<&E::Button1>("Button1", "OK"), Ctl<&E::Button2>("Button2", "Cancel")});
    Button1->setDefault(true);

    // Hidden labels that carry the translations of the list items.
    MakeRow(*this, this, nullptr,
            {Ctl<&E::lbDelete>("lbDelete", "Delete"), Ctl<&E::lbPlay>("lbPlay", "Play"),
             Ctl<&E::exp0>("exp0", "No expiration"), Ctl<&E::exp1>("exp1", "Delete event"),
             Ctl<&E::exp2>("exp2", "Disable event")});
    for (QLabel* l : {lbDelete, lbPlay, exp0, exp1, exp2})
        l->hide();
}

// The action: the file or command, its buttons, the task's name, group and colours.
QGroupBox* TEventFrm::CreateActionBox()
{
    using namespace formrows;
    using E = TEventFrm;
    auto* actionBox = new QGroupBox(QStringLiteral("Playlist/track filename or command:"), this);
    actionBox->setObjectName(QStringLiteral("gbAction"));
    auto* al = new QGridLayout(actionBox);
    auto* fileRow = new QHBoxLayout;
    al->addLayout(fileRow, 0, 0, 1, 4);
    // An editable list makes its line edit at once, so that the edit comes next in the tab order.
    MakeRow(*this, actionBox, fileRow, {Ctl<&E::_file>("_file", {}, {}, 1)});
    _file->setEditable(true);
    _file->addItems(EventCommandWords());
    // Adding items to an empty list selects the first one. Without this line a new editor would
    // open with "play " already in the edit.
    _file->setCurrentIndex(-1);
    _file->setMinimumWidth(320);
    MakeRow(*this, actionBox, fileRow,
            {Ctl<&E::edMultipleActns>("edMultipleActns", "(multiple actions)", {}, 1),
             Ctl<&E::BitBtn1>("BitBtn1", "Wizard", "Wizard"), Ctl<&E::Button4>("Button4", "...", "Select file"),
             Ctl<&E::btEdit>("btEdit", "Edit", "Edit action"),
             Ctl<&E::BitBtn3>("BitBtn3", "Actions", "Multiple event actions")});
    edMultipleActns->setReadOnly(true);
    edMultipleActns->hide();
    // A line edit has no clicked signal; eventFilter turns a mouse release on it into a press of
    // the "Actions" button.
    edMultipleActns->installEventFilter(this);
    MakeRow(*this, actionBox, al, 1,
            {Label({}, "Task name/description (optional):"), Ctl<&E::edTaskName>("edTaskName"), Label({}, "Group:"),
             Ctl<&E::edGroupName>("edGroupName")});
    edGroupName->setEditable(true);
    edGroupName->setMinimumWidth(150);
    MakeRow(*this, actionBox, al, 2,
            {Label({}, "Colors:"), Ctl<&E::Panel1>("Panel1", "Abcd"),
             Ctl<&E::chEnabledEvent>("chEnabledEvent", "Enabled event", {}, 2)});
    // Needed for ShowColours: without it the label would not paint the background colour set in
    // its palette.
    Panel1->setAutoFillBackground(true);
    Panel1->setFrameShape(QFrame::Box);
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setFixedWidth(80);
    Panel1->installEventFilter(this);
    al->setAlignment(Panel1, Qt::AlignLeft);
    return actionBox;
}

// The start: time, date, days of the week, repeats, expiry and DTMF.
QGroupBox* TEventFrm::CreateTimeBox()
{
    using namespace formrows;
    using E = TEventFrm;
    auto* timeBox = new QGroupBox(QStringLiteral("Start"), this);
    timeBox->setObjectName(QStringLiteral("GroupBox2"));
    auto* tl = new QGridLayout(timeBox);
    MakeRow(*this, timeBox, tl, 0,
            {Ctl<&E::Label2>("Label2", "Time:"), Ctl<&E::_time>("_time"), Ctl<&E::rbHours>("rbHours", "Hours:"),
             Ctl<&E::Button5>("Button5", "...")});
    Label2->setChecked(true);
    // Matches the "Time" choice made above; later TimeModeClick keeps the button in step with the
    // two radio buttons.
    Button5->setEnabled(false);
    MakeRow(*this, timeBox, tl, 1,
            {Ctl<&E::Label1>("Label1", "Date:"), Ctl<&E::_date>("_date"), Ctl<&E::btDate>("btDate", "\u25BE")});
    _date->setCalendarPopup(true);
    tl->setAlignment(btDate, Qt::AlignLeft);
    pmDate = new QMenu(this);
    EveryYear1 = pmDate->addAction(QStringLiteral("Every year"));
    EveryYear1->setObjectName(QStringLiteral("EveryYear1"));
    EveryYear1->setCheckable(true);
    tl->addWidget(CreateDaysBox(timeBox), 2, 0, 1, 4);
    MakeRow(*this, timeBox, Line(tl, 3, 4),
            {Ctl<&E::cbRepeat>("cbRepeat", "Repeat every"), Ctl<&E::edRepeatPer>("edRepeatPer"),
             Ctl<&E::btInterval>("btInterval", "\u25BE"), Label({}, "min"),
             Ctl<&E::lbRepeatFriendly>("lbRepeatFriendly"), Space()});
    // In minutes. The lower bounds of 1 here and for the count keep the factor (count - 1) in
    // UpdateRepeats from going negative. The largest entry of the interval menu, 10080, fits the
    // range.
    edRepeatPer->setRange(1, 50000);
    CreateIntervalMenu();
    MakeRow(*this, timeBox, Line(tl, 4, 4),
            {Ctl<&E::Label7>("Label7", "Limit to"), Ctl<&E::edRepeatCnt>("edRepeatCnt"), Label({}, "times"),
             Ctl<&E::imgRptError>("imgRptError", {}, "The repeats span two days or more"),
             Ctl<&E::imgRptWarning>("imgRptWarning", {}, "The repeats span a day or more"), Space()});
    edRepeatCnt->setRange(1, 1440);
    imgRptError->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(16, 16));
    imgRptError->hide();
    imgRptWarning->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
    imgRptWarning->hide();
    MakeRow(*this, timeBox, tl, 5, {Ctl<&E::Label10>("Label10", {}, {}, 4)});
    Label10->hide();
    // The list button sits before the time in the row and after it in the tab order.
    QHBoxLayout* expRow = Line(tl, 6, 4);
    MakeRow(*this, timeBox, expRow,
            {Ctl<&E::cbExpires>("cbExpires"), Ctl<&E::chDateDel>("chDateDel"), Ctl<&E::DateDel>("DateDel"),
             Ctl<&E::TimeDel>("TimeDel"), Ctl<&E::btExpDate>("btExpDate", "\u25BE"), Space()});
    expRow->removeWidget(btExpDate);
    expRow->insertWidget(3, btExpDate);
    // The position in the list is what the event stores in DelTaskAction: 0 for no expiration, 1
    // for delete, 2 for disable. FormShow replaces the texts by position as well, so a reordering
    // changes the meaning of saved events.
    cbExpires->addItems(
        {QStringLiteral("No expiration"), QStringLiteral("Delete event"), QStringLiteral("Disable event")});
    pmExpDate = new QMenu(this);
    EveryYear2 = pmExpDate->addAction(QStringLiteral("Every year"));
    EveryYear2->setObjectName(QStringLiteral("EveryYear2"));
    EveryYear2->setCheckable(true);
    // An untouched list stands at "No expiration", where these have no use; the handler of
    // cbExpires shows them for the other two entries.
    chDateDel->hide(), DateDel->hide(), TimeDel->hide(), btExpDate->hide();
    // DTMF.
    MakeRow(*this, timeBox, Line(tl, 7, 4),
            {Ctl<&E::chDTMF>("chDTMF", "DTMF", "Start by DTMF signal (0-9, A, B, C, D, *, #)"),
             Ctl<&E::edDTMF>("edDTMF"), Ctl<&E::chDTMFOnly>("chDTMFOnly", "Start by DTMF only"),
             Ctl<&E::chEndDTMF>("chEndDTMF", "End DTMF"), Ctl<&E::edEndDTMF>("edEndDTMF")});
    edDTMF->setMinimumWidth(60);
    edEndDTMF->setMinimumWidth(60);
    for (QWidget* w : {static_cast<QWidget*>(edDTMF), static_cast<QWidget*>(chDTMFOnly),
                       static_cast<QWidget*>(chEndDTMF), static_cast<QWidget*>(edEndDTMF)})
        w->hide();
    tl->setRowStretch(8, 1);
    return timeBox;
}

// The index in cb_day is the weekday with Sunday as 0, and the index in chw is the week with
// "Last" as 4. Both equal the character positions in the event's Days and Weeks, so the arrays
// must keep this order even where the boxes are displayed in another one.
QGroupBox* TEventFrm::CreateDaysBox(QGroupBox* ATimeBox)
{
    GroupBox1 = new QGroupBox(QStringLiteral("Days of week:"), ATimeBox);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setCheckable(true);
    auto* dl = new QGridLayout(GroupBox1);
    static const char* const days[7] = {"s", "m", "t", "w", "th", "fr", "sa"};
    for (int i = 0; i < 7; ++i) {
        cb_day[i] = Check(GroupBox1, QStringLiteral("cb_%1").arg(i), QString::fromLatin1(days[i]));
        dl->addWidget(cb_day[i], 0, i);
    }
    chWeeks = Check(GroupBox1, QStringLiteral("chWeeks"), QStringLiteral("Weeks"));
    dl->addWidget(chWeeks, 1, 0, 1, 2);
    static const char* const weeks[5] = {"1st", "2nd", "3rd", "4th", "Last"};
    for (int i = 0; i < 5; ++i) {
        chw[i] = Check(GroupBox1, QStringLiteral("chw%1").arg(i + 1), QString::fromLatin1(weeks[i]));
        // Columns 0 and 1 are taken by the "Weeks" box, which spans two, so "1st" starts in column
        // 2.
        dl->addWidget(chw[i], 1, 2 + i);
    }
    return GroupBox1;
}

// The repeat button's menu of common intervals.
void TEventFrm::CreateIntervalMenu()
{
    pmInterval = new QMenu(this);
    pmInterval->setObjectName(QStringLiteral("pmInterval"));
    const struct
    {
        // Entries longer than 12 hours are created with Visible false, so the menu does not offer
        // them.
        const char* Caption;
        int Minutes;
        bool Visible;
    } intervals[] = {{"1 hour", 60, true},    {"2 hours", 120, true},    {"3 hours", 180, true},
                     {"4 hours", 240, true},  {"6 hours", 360, true},    {"8 hours", 480, true},
                     {"12 hours", 720, true}, {"24 hours", 1440, false}, {"36 hours", 2160, false},
                     {"2 days", 2880, false}, {"3 days", 4320, false},   {"5 days", 7200, false},
                     {"1 week", 10080, false}};
    for (const auto& i : intervals) {
        QAction* a = pmInterval->addAction(QString::fromLatin1(i.Caption));
        a->setData(i.Minutes);
        a->setVisible(i.Visible);
        // The minutes are captured by value, because the table and the loop variable are gone by
        // the time an entry is chosen.
        connect(a, &QAction::triggered, this, [this, m = i.Minutes] { SetIntervalMinutes(m); });
    }
}

QGroupBox* TEventFrm::CreateOptionsBox()
{
    using namespace formrows;
    using E = TEventFrm;
    auto* optBox = new QGroupBox(QStringLiteral("Options"), this);
    optBox->setObjectName(QStringLiteral("gbOptions"));
    auto* ol = new QVBoxLayout(optBox);
    MakeRow(
        *this, optBox, ol,
        {Ctl<&E::chDoNotActionWhenStop>("chDoNotActionWhenStop", "Do not action this event when playlist is stopped"),
         Ctl<&E::rightnow>("rightnow", "Start immediately"),
         Ctl<&E::cbQueue>("cbQueue", "If the playlist holds scheduled tracks, queue them"),
         Ctl<&E::cbDelPrev>("cbDelPrev", "Remove the previous schedule from the playlist"),
         Ctl<&E::cbClearPlaylist>("cbClearPlaylist", "Clear playlist Main"),
         Ctl<&E::chPlaylistEnd>("chPlaylistEnd", "Add to the end of the playlist"),
         Ctl<&E::cbShuffle>("cbShuffle", "Insert the playlist in random order"),
         Ctl<&E::cbDoNotDelete>("cbDoNotDelete", "Insert as regular playlist tracks",
                                "Do not delete scheduled tracks from playlist after playback (tracks won't be "
                                "marked with \"clock\" icon)"),
         Ctl<&E::cbAbove>("cbAbove", "Play over the air"),
         Ctl<&E::lbAboveAirDetails>("lbAboveAirDetails",
                                    "Event will be played within its own player, together with playlist")});
    lbAboveAirDetails->setContentsMargins(20, 0, 0, 0);
    MakeRow(*this, optBox, Line(ol),
            {Ctl<&E::lbGain>("lbGain", "Set music level to:"), Ctl<&E::tbgain>("tbgain", {}, {}, 1),
             Ctl<&E::Label13>("Label13", "0")});
    tbgain->setOrientation(Qt::Horizontal);
    tbgain->setRange(0, 100);
    Label13->setMinimumWidth(24);
    MakeRow(*this, optBox, ol,
            {Ctl<&E::chPausePlaylist>("chPausePlaylist", "Pause playlist while event is playing"),
             Ctl<&E::chTaskNameIsTitle>("chTaskNameIsTitle", "Send task name instead of track titles to server")});
    MakeRow(*this, optBox, Line(ol),
            {Ctl<&E::chFillers>("chFillers", "Insert a sweeper before event startup"),
             Ctl<&E::btFillers>("btFillers", "Sweepers..."), Space()});
    btFillers->setEnabled(false);
    MakeRow(*this, optBox, ol, {Ctl<&E::chMaxTimeWaitOn>("chMaxTimeWaitOn", "Maximum time to wait in the queue")});
    MakeRow(*this, optBox, Line(ol),
            {Ctl<&E::uMaxTimeWaitMin>("uMaxTimeWaitMin"), Ctl<&E::lbWaitMin>({}, "min"),
             Ctl<&E::uMaxTimeWaitSec>("uMaxTimeWaitSec"), Ctl<&E::lbWaitSec>({}, "sec"),
             Ctl<&E::lbWaitAction>({}, "Action"), Ctl<&E::cbWaitAction>("cbWaitAction"), Space()});
    uMaxTimeWaitMin->setRange(0, 1440);
    uMaxTimeWaitSec->setRange(0, 60);
    // Position 0 or 1 is stored as the event's MaxTimeWaitAction, and FormShow replaces the texts
    // by position; keep the order.
    cbWaitAction->addItems({QStringLiteral("Delete"), QStringLiteral("Play")});
    ol->addStretch(1);
    return optBox;
}

void TEventFrm::Connect()
{
    // Also fires when code changes the text, so setEditText runs FileChanged. It does not fire
    // when the new text equals the old one, which is why callers such as LoadFromEvent still call
    // FileChanged themselves.
    connect(_file, &QComboBox::editTextChanged, this, [this] { FileChanged(); });
    connect(cbAbove, &QCheckBox::toggled, this, [this] { cbAboveClick(); });
    // Queueing excludes both an immediate start and removing the previous schedule, while those
    // two may be combined. The handlers act only when a box is turned on, so unchecking another
    // box from here does not come back as a second change.
    connect(rightnow, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            cbQueue->setChecked(false);
    });
    connect(cbQueue, &QCheckBox::toggled, this, [this](bool on) {
        if (on) {
            rightnow->setChecked(false);
            cbDelPrev->setChecked(false);
        }
    });
    connect(cbDelPrev, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            cbQueue->setChecked(false);
    });
    connect(chDTMF, &QCheckBox::toggled, this, [this](bool on) {
        for (QWidget* w : {static_cast<QWidget*>(edDTMF), static_cast<QWidget*>(chDTMFOnly),
                           static_cast<QWidget*>(chEndDTMF), static_cast<QWidget*>(edEndDTMF)})
            w->setVisible(on);
    });
    connect(chFillers, &QCheckBox::toggled, btFillers, &QWidget::setEnabled);
    connect(chMaxTimeWaitOn, &QCheckBox::toggled, this, [this](bool on) {
        SetControlsEnabled({uMaxTimeWaitMin, uMaxTimeWaitSec, lbWaitMin, lbWaitSec, lbWaitAction, cbWaitAction}, on);
    });
    connect(Label1, &QCheckBox::toggled, this, [this](bool on) {
        _date->setEnabled(on);
        btDate->setEnabled(on);
    });
    connect(GroupBox1, &QGroupBox::toggled, this, [this](bool on) {
        for (QCheckBox* b : cb_day)
            b->setEnabled(on);
        chWeeks->setEnabled(on);
        // Week boxes need two switches, the group and "Weeks". Testing the group alone would open
        // them when the group is turned on while "Weeks" is still unchecked.
        for (QCheckBox* b : chw)
            b->setEnabled(on && chWeeks->isChecked());
    });
    connect(chWeeks, &QCheckBox::toggled, this, [this](bool on) {
        for (QCheckBox* b : chw)
            b->setEnabled(on);
    });
    connect(Label2, &QRadioButton::toggled, this, [this] { TimeModeClick(); });
    connect(rbHours, &QRadioButton::toggled, this, [this] { TimeModeClick(); });
    connect(Label7, &QCheckBox::toggled, this, [this] { RepeatLimitClick(); });
    // The text with the last start makes sense only for a limited repeat, so it needs this box and
    // the limit box together; RepeatLimitClick applies the same rule from the other side.
    connect(cbRepeat, &QCheckBox::toggled, this, [this] {
        Label10->setVisible(cbRepeat->isChecked() && Label7->isChecked());
        UpdateRepeats();
    });
    connect(cbExpires, &QComboBox::currentIndexChanged, this, [this](int i) {
        for (QWidget* w : {static_cast<QWidget*>(chDateDel), static_cast<QWidget*>(DateDel),
                           static_cast<QWidget*>(TimeDel), static_cast<QWidget*>(btExpDate)})
            w->setVisible(i > 0);
    });
    connect(tbgain, &QSlider::valueChanged, this, [this](int v) { Label13->setText(QString::number(v)); });
    connect(_time, &QTimeEdit::timeChanged, this, [this] { UpdateRepeats(); });
    connect(edRepeatPer, &QSpinBox::valueChanged, this, [this] { UpdateRepeats(); });
    connect(edRepeatCnt, &QSpinBox::valueChanged, this, [this] { UpdateRepeats(); });
    // The menu item holds the setting, and the date edit only reflects it through its format.
    // SaveToEvent therefore reads the action, not the edit.
    connect(EveryYear1, &QAction::toggled, this, [this](bool on) { SetEveryYear(_date, on); });
    connect(EveryYear2, &QAction::toggled, this, [this](bool on) { SetEveryYear(DateDel, on); });
    connect(btDate, &QToolButton::clicked, this, [this] { PopupMenuBelow(btDate, pmDate); });
    connect(btExpDate, &QToolButton::clicked, this, [this] { PopupMenuBelow(btExpDate, pmExpDate); });
    connect(btInterval, &QToolButton::clicked, this, [this] { PopupMenuBelow(edRepeatPer, pmInterval); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
    connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
    connect(btDefault, &QPushButton::clicked, this, [this] { btDefaultClick(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    connect(btFillers, &QPushButton::clicked, this, [this] { btFillersClick(); });
    connect(BitBtn1, &QToolButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn3, &QToolButton::clicked, this, [this] { BitBtn3Click(); });
    connect(Button4, &QToolButton::clicked, this, [this] { Button4Click(); });
    connect(btEdit, &QToolButton::clicked, this, [this] { btEditClick(); });
    QAction* font = PopupMenu1->addAction(QStringLiteral("Change font color..."));
    QAction* back = PopupMenu1->addAction(QStringLiteral("Change background color..."));
    QAction* reset = PopupMenu1->addAction(QStringLiteral("Reset to default"));
    connect(font, &QAction::triggered, this, [this] {
        // The dialog gets a copy by reference, and the member is assigned only after a confirmed
        // choice; a cancelled one leaves the sample as it was.
        TColor c = FontColorValue;
        if (SchedChooseColor(this, c))
            FontColorValue = c, ShowColours();
    });
    connect(back, &QAction::triggered, this, [this] {
        TColor c = BackColorValue;
        if (SchedChooseColor(this, c))
            BackColorValue = c, ShowColours();
    });
    connect(reset, &QAction::triggered, this, [this] {
        // These two are the system colours that ResolveSchedulerColor maps to the palette, so a
        // reset event follows the current theme and has no fixed colours.
        FontColorValue = clWindowText;
        BackColorValue = clWindow;
        ShowColours();
    });
}

// Makes the colour sample and the read-only "(multiple actions)" field clickable. Returning true
// ends the handling of that release; other events, and other objects, go on to QDialog.
bool TEventFrm::eventFilter(QObject* AObject, QEvent* AEvent)
{
    if (AEvent->type() == QEvent::MouseButtonRelease) {
        if (AObject == Panel1) {
            PopupMenu1->popup(Panel1->mapToGlobal(Panel1->rect().bottomLeft()));
            return true;
        }
        if (AObject == edMultipleActns) {
            BitBtn3Click();
            return true;
        }
    }
    return QDialog::eventFilter(AObject, AEvent);
}

// Call this after every change of FontColorValue or BackColorValue: the sample holds no link to
// them. The members keep the unresolved TColor, which is what gets saved, while only the palette
// receives the resolved colour.
void TEventFrm::ShowColours()
{
    QPalette pal = Panel1->palette();
    pal.setColor(QPalette::Window, ResolveSchedulerColor(BackColorValue));
    pal.setColor(QPalette::WindowText, ResolveSchedulerColor(FontColorValue));
    Panel1->setPalette(pal);
}

// Changes how the date looks, not which date is held. "dd.MM.yy" becomes "dd.MM.**" and then
// "dd.MM.'**'", where the quotes stop the edit from reading the asterisks as part of the format.
void TEventFrm::SetEveryYear(QDateEdit* AEdit, bool AOn)
{
    // "yy" in a format that a date edit parses: the asterisks are literal text.
    if (AOn) {
        QString f = EveryYearDateFormat(LocaleShortDateFormat());
        f.replace(QStringLiteral("**"), QStringLiteral("'**'"));
        AEdit->setDisplayFormat(f);
    } else {
        AEdit->setDisplayFormat(LocaleShortDateFormat());
    }
}

// The form is prepared on the first show only. Doing it again after a hide and show would reload
// the event and throw away what the user has entered.
void TEventFrm::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

// Prepares the form once the caller has set EditItem and IsNew. Translation comes first because
// later steps reuse the translated captions: the colon is cut from them, and the list items and
// the second "Every year" take their words from them. The event is loaded at the end, into
// finished controls.
void TEventFrm::FormShow()
{
    // Set here as well, so that a direct call before the first show is not followed by a second
    // run from showEvent.
    FShown = true;
    TranslateForm(this, QStringLiteral("Schedule.Captions"));
    TranslateComponents(this, GetLangFileName(), QStringLiteral("Schedule.Hints"), false, QStringLiteral("Hint"));
    if (SystemIni() && SystemIni()->ScreenReaderMode) {
        SetEmptyButtonCaptionsFromHints(this);
        // These two already have captions, "..." and "Edit", so the call for empty buttons does
        // not cover them; their hints say more when read aloud.
        Button4->setText(Button4->toolTip());
        btEdit->setText(btEdit->toolTip());
    }
    ApplyAuxFont(this);
    // Day boxes Monday first where the week starts on Monday.
    if (WeekStartsMonday()) {
        auto* grid = static_cast<QGridLayout*>(GroupBox1->layout());
        // With k = 0 Monday, cb_day[1], goes to column 0, and with k = 6 Sunday, cb_day[0], goes
        // to column 6. Only the grid cells change; the array stays Sunday first, so loading and
        // saving need no conversion.
        for (int k = 0; k < 7; ++k) {
            grid->removeWidget(cb_day[(k + 1) % 7]);
            grid->addWidget(cb_day[(k + 1) % 7], 0, k);
        }
    }
    FMediaFilter = EventMediaFileFilter();
    for (QWidget* w : {static_cast<QWidget*>(GroupBox1), static_cast<QWidget*>(Label2), static_cast<QWidget*>(rbHours),
                       static_cast<QWidget*>(Label1)}) {
        QString t;
        // As captions of check boxes, radio buttons and a group title the words stand without a
        // colon: "Hours:" becomes "Hours". A translation that has none is left alone.
        if (GetComponentText(w, QStringLiteral("Caption"), t) && t.endsWith(QLatin1Char(':'))) {
            t.chop(1);
            SetComponentText(w, QStringLiteral("Caption"), t);
        }
    }
    // The list items take the translated words of the hidden labels.
    const int wait = cbWaitAction->currentIndex();
    cbWaitAction->setItemText(0, lbDelete->text());
    cbWaitAction->setItemText(1, lbPlay->text());
    cbWaitAction->setCurrentIndex(wait);
    cbExpires->setItemText(0, exp0->text());
    cbExpires->setItemText(1, exp1->text());
    cbExpires->setItemText(2, exp2->text());
    EveryYear2->setText(EveryYear1->text());
    // Deleting and saving as new apply to an event that already exists.
    Button6->setVisible(!IsNew);
    Button7->setVisible(!IsNew);
    LoadFromEvent();
}

// Without an EditItem the controls keep their initial state. The order matters: toggled handlers
// run during the loading and change other controls, and signals stay silent when a value does not
// change. That is why several enabled states are set explicitly next to the value they depend on.
void TEventFrm::LoadFromEvent()
{
    if (!EditItem)
        return;
    noupd = true;
    TSchedule& e = *EditItem;
    chEnabledEvent->setChecked(e.EnabledEvent);
    if (!PendingEventFileName().isEmpty()) {
        // Goes into the event and not just the edit, because SetActionText at the end of this
        // method reads e.FileName again.
        e.FileName = PendingEventFileName();
        SetPendingEventFileName({});
    }
    _file->setEditText(e.FileName);
    FileChanged();
    _date->setDate(DateOfValue(e.Time));
    _time->setTime(TimeOfValue(e.Time));
    Label1->setChecked(e.UseDate);
    _date->setEnabled(e.UseDate);
    btDate->setEnabled(e.UseDate);
    rightnow->setChecked(e.Imm);
    cbAbove->setChecked(e.Above);
    // An explicit call, since setChecked emits nothing when the box already has the wanted state;
    // the music level controls would otherwise keep their initial enabled state.
    cbAboveClick();
    tbgain->setValue(e.MuteLev);
    Label13->setText(QString::number(e.MuteLev));
    cbDelPrev->setChecked(e.DelPrev);
    chDoNotActionWhenStop->setChecked(e.DoNotRunIfStopped);
    chPausePlaylist->setChecked(e.PausePlaylist);
    cbShuffle->setChecked(e.Shuffle);
    edRepeatPer->setValue(e.nRepeatPer);
    edRepeatCnt->setValue(e.nRepeat);
    Label7->setChecked(e.RepeatLimit);
    cbRepeat->setChecked(e.bRepeat);
    // Comes after rightnow and cbDelPrev. If an event has all three set, the handler of cbQueue
    // clears the other two, so queueing wins.
    cbQueue->setChecked(e.Enqueue);
    // Stored values outside the list are pulled to its ends: 7 shows as entry 2 and -1 as entry 0.
    cbExpires->setCurrentIndex(std::clamp(e.DelTaskAction, 0, 2));
    DateDel->setDate(DateOfValue(e.DelTaskTime));
    TimeDel->setTime(TimeOfValue(e.DelTaskTime));
    chDateDel->setChecked(e.DelTaskUseDate);
    EveryYear2->setChecked(e.DelTaskEveryYear);
    edTaskName->setText(e.TaskName);
    cbClearPlaylist->setChecked(e.ClearMainPlaylist);
    chPlaylistEnd->setChecked(e.AddToPlaylistEnd);
    GroupBox1->setChecked(e.UseDaysOfWeek);
    rbHours->setChecked(e.TimeType == 1);
    // A TimeType other than 1 counts as a clock time. TimeModeClick follows by hand because the
    // radio buttons may already have been in the right state and then emit nothing.
    Label2->setChecked(e.TimeType != 1);
    TimeModeClick();
    cbDoNotDelete->setChecked(e.DoNotMarkAsScheduled);
    chMaxTimeWaitOn->setChecked(e.MaxTimeWaitOn);
    // In a new form the box starts unchecked, so an event without a wait limit causes no toggled
    // signal. This call is what disables the fields in that case.
    SetControlsEnabled({uMaxTimeWaitMin, uMaxTimeWaitSec, lbWaitMin, lbWaitSec, lbWaitAction, cbWaitAction},
                       e.MaxTimeWaitOn);
    // 150 seconds are shown as 2 minutes and 30 seconds.
    uMaxTimeWaitMin->setValue(e.MaxTimeWaitSec / 60);
    uMaxTimeWaitSec->setValue(e.MaxTimeWaitSec % 60);
    chTaskNameIsTitle->setChecked(e.TaskNameAsTitle);
    chDTMF->setChecked(e.DTMFOn);
    edDTMF->setText(e.DTMFString);
    chDTMFOnly->setChecked(e.DTMFOnly);
    chEndDTMF->setChecked(e.DTMFExitOn);
    edEndDTMF->setText(e.DTMFExitString);
    FontColorValue = e.FontColor;
    BackColorValue = e.BackColor;
    ShowColours();
    edGroupName->setEditText(e.GroupName);
    cbWaitAction->setCurrentIndex(std::clamp(e.MaxTimeWaitAction, 0, 1));
    chFillers->setChecked(e.UseFillers);
    btFillers->setEnabled(e.UseFillers);
    EveryYear1->setChecked(e.EveryYear);
    for (int i = 0; i < 7; ++i) {
        // Any character other than '0' counts as a chosen day.
        cb_day[i]->setChecked(e.Days[size_t(i)] != '0');
        cb_day[i]->setEnabled(e.UseDaysOfWeek);
    }
    chWeeks->setChecked(e.UseWeeks);
    for (int i = 0; i < 5; ++i) {
        chw[i]->setChecked(e.Weeks[size_t(i)] != '0');
        chw[i]->setEnabled(e.UseDaysOfWeek && e.UseWeeks);
    }
    // These values have no control on this form; their own dialogs edit them. They are kept in
    // members so that accepting such a dialog changes nothing in the event until SaveToEvent runs.
    HeldHours = e.Hours;
    HeldMinutes = e.Minutes;
    HeldSeconds = e.Seconds;
    HeldFillers = {e.FillersSource, e.FillerMaxAmount, e.FillersRecurse, e.FillerAllowMax};
    // Chooses between the single edit and the multi-action field. For one action it runs the
    // option rules once more, now that the boxes are loaded, so "Play over the air" is cleared for
    // a command that plays no tracks.
    SetActionText(e.FileName);
    UpdateRepeats();
}

// Copies the controls into AEvent, or into EditItem when none is given; with neither it does
// nothing. It does not check the input, which is the job of Button1Click. A new option needs a
// line both here and in LoadFromEvent, or it is lost on editing.
void TEventFrm::SaveToEvent(TSchedule* AEvent)
{
    TSchedule* target = AEvent ? AEvent : EditItem;
    if (!target)
        return;
    TSchedule& e = *target;
    // The start time may have changed, so the run state and countdown of the old one are dropped.
    // UpdateRunIn works out the text and the flashing anew.
    e.StartFlag = false;
    e.TimeToStart.clear();
    e.Flashing = false;
    e.Time = Combine(_date->date(), _time->time());
    e.DelTaskTime = Combine(DateDel->date(), TimeDel->time());
    // In multi-action mode the edit is hidden and may still hold an earlier single action, so
    // TmpFilename takes precedence.
    e.FileName = !TmpFilename.isEmpty() ? TmpFilename : _file->currentText();
    e.TimeType = rbHours->isChecked() ? 1 : 0;
    e.Hours = HeldHours;
    e.Minutes = HeldMinutes;
    e.Seconds = HeldSeconds;
    // The hours string must have 24 characters. In hours mode a string of another length is
    // replaced by one with no hour chosen; in time mode it is stored as it is.
    if (e.TimeType == 1 && e.Hours.size() != 24)
        e.Hours = QString(24, QLatin1Char('0'));
    e.FillersSource = HeldFillers.Folder;
    e.FillerMaxAmount = HeldFillers.MaxAmount;
    e.FillersRecurse = HeldFillers.Recurse;
    e.FillerAllowMax = HeldFillers.AllowMax;
    e.EnabledEvent = chEnabledEvent->isChecked();
    e.UseDate = Label1->isChecked();
    e.EveryYear = EveryYear1->isChecked();
    e.Imm = rightnow->isChecked();
    e.Above = cbAbove->isChecked();
    e.MuteLev = tbgain->value();
    e.DelPrev = cbDelPrev->isChecked();
    e.DoNotRunIfStopped = chDoNotActionWhenStop->isChecked();
    e.bRepeat = cbRepeat->isChecked();
    e.nRepeatPer = edRepeatPer->value();
    e.DoNotMarkAsScheduled = cbDoNotDelete->isChecked();
    e.nRepeat = edRepeatCnt->value();
    e.RepeatLimit = Label7->isChecked();
    e.Shuffle = cbShuffle->isChecked();
    e.PausePlaylist = chPausePlaylist->isChecked();
    e.Days.SetText(DaysText(cb_day, 7));
    e.Weeks.SetText(DaysText(chw, 5));
    e.UseWeeks = chWeeks->isChecked();
    e.Enqueue = cbQueue->isChecked();
    e.DelTaskAction = cbExpires->currentIndex();
    e.DelTaskUseDate = chDateDel->isChecked();
    e.DelTaskEveryYear = EveryYear2->isChecked();
    e.TaskName = edTaskName->text();
    e.ClearMainPlaylist = cbClearPlaylist->isChecked();
    e.AddToPlaylistEnd = chPlaylistEnd->isChecked();
    e.UseDaysOfWeek = GroupBox1->isChecked();
    e.TaskNameAsTitle = chTaskNameIsTitle->isChecked();
    e.FontColor = FontColorValue;
    e.BackColor = BackColorValue;
    e.GroupName = edGroupName->currentText();
    e.DTMFOn = chDTMF->isChecked();
    e.DTMFString = edDTMF->text();
    e.DTMFOnly = chDTMFOnly->isChecked();
    e.DTMFExitOn = chEndDTMF->isChecked();
    e.DTMFExitString = edEndDTMF->text();
    e.MaxTimeWaitOn = chMaxTimeWaitOn->isChecked();
    // The seconds field goes up to 60, so 1 minute and 60 seconds are stored as 120 and load as 2
    // minutes and 0 seconds.
    e.MaxTimeWaitSec = uMaxTimeWaitMin->value() * 60 + uMaxTimeWaitSec->value();
    e.MaxTimeWaitAction = cbWaitAction->currentIndex();
    e.UseFillers = chFillers->isChecked();
    e.IntTimeToStart = 2147483647.0;
}

// ---------------------------------------------------------------------------
// Action kind

bool TEventFrm::PlaysTracks() const
{
    // Looks at the text of the edit and not at TmpFilename, so callers deal with the multi-action
    // mode themselves. True keeps the insertion options and "Play over the air" available. A
    // command kind missing from this list falls to the default and has them switched off.
    switch (ClassifyCommand(_file->currentText())) {
    case cmdNone:
    case cmdStop:
    case cmdGetRandomPlaylist:
    case cmdGenerate:
    case cmdPlayRequestedSong:
    case cmdGetFile:
        return true;
    default:
        return false;
    }
}

// Includes cbAbove itself. A caller that disables the group because cbAbove is checked must enable
// that box again, as FileChanged does, or the user could not uncheck it.
void TEventFrm::SetInsertOptionsEnabled(bool AEnabled)
{
    for (QCheckBox* c :
         {rightnow, cbQueue, cbDelPrev, cbClearPlaylist, chPlaylistEnd, cbShuffle, cbDoNotDelete, cbAbove})
        c->setEnabled(AEnabled);
}

void TEventFrm::FileChanged()
{
    if (!TmpFilename.isEmpty())
        return; // multi-action mode: every option applies
    const bool plays = PlaysTracks();
    // Unchecking the box also runs cbAboveClick through its signal, which disables the music level
    // controls.
    if (!plays)
        cbAbove->setChecked(false);
    SetInsertOptionsEnabled(plays && !cbAbove->isChecked());
    cbAbove->setEnabled(plays);
    UpdateEditActionButton();
    QString hint = _file->currentText();
    // The replacement is made in the copy held by hint, so the edit and the saved action keep
    // their "|" characters.
    _file->setToolTip(hint.replace(QLatin1Char('|'), QChar(1)));
}

// Uses EditSpecialItem as a question: a non-zero result means the action has an editor of its own,
// and the returned texts are not used. Button4 serves as the sign of single-action mode, so its
// state must be updated before this is called.
void TEventFrm::UpdateEditActionButton()
{
    QString entry, title;
    const bool special = EditSpecialItem(_file->currentText(), {}, entry, title, true, true) != 0;
    btEdit->setEnabled(special && Button4->isEnabled());
}

// Playing over the air uses its own player, so the options about inserting into the playlist are
// turned off with it and the level controls on. When it is unchecked they return for a
// multi-action event, and for a single action only if PlaysTracks agrees. cbAbove is left out of
// the second list so that it stays clickable.
void TEventFrm::cbAboveClick()
{
    const bool on = cbAbove->isChecked();
    SetControlsEnabled({lbGain, tbgain, Label13, chPausePlaylist, lbAboveAirDetails}, on);
    if (!TmpFilename.isEmpty() && !on) {
        SetInsertOptionsEnabled(true);
    } else {
        SetControlsEnabled({rightnow, cbQueue, cbShuffle, cbDelPrev, cbClearPlaylist, chPlaylistEnd, cbDoNotDelete},
                           !on && (TmpFilename.isEmpty() ? PlaysTracks() : true));
    }
    chTaskNameIsTitle->setEnabled(!on);
}

// Sets the mode of the form from the number of action lines. TmpFilename is the mode flag as well
// as the value: empty means one action in the edit, anything else is the whole multi-line text,
// with "(multiple actions)" shown in place of the edit.
void TEventFrm::SetActionText(const QString& AText)
{
    if (SplitActionLines(AText).size() < 2) {
        // Must be emptied before FileChanged, which returns at once while it holds text.
        TmpFilename.clear();
        _file->setEditText(AText.trimmed());
        FileChanged();
    } else {
        TmpFilename = AText;
    }
    const bool single = TmpFilename.isEmpty();
    BitBtn1->setEnabled(single);
    Button4->setEnabled(single);
    edMultipleActns->setVisible(!single);
    _file->setVisible(single);
    if (!single) {
        SetInsertOptionsEnabled(true);
        btEdit->setEnabled(false);
    }
    // Runs after Button4 was set above; in multi-action mode that button is disabled, which keeps
    // "Edit" disabled too.
    UpdateEditActionButton();
}

// ---------------------------------------------------------------------------
// Time mode and repeats

void TEventFrm::TimeModeClick()
{
    const bool hours = rbHours->isChecked();
    Button5->setEnabled(hours);
    SetControlsEnabled({_time, cbRepeat, edRepeatPer, btInterval, Label7, edRepeatCnt}, !hours);
    // Comes after the controls were switched, because UpdateRepeats asks whether cbRepeat is
    // enabled: in hours mode both repeat icons disappear.
    UpdateRepeats();
}

// The count can be edited only with the limit on and in clock-time mode, since hours mode has no
// repeats.
void TEventFrm::RepeatLimitClick()
{
    edRepeatCnt->setEnabled(Label7->isChecked() && !rbHours->isChecked());
    Label10->setVisible(Label7->isChecked() && cbRepeat->isChecked());
    UpdateRepeats();
}

// Works out the last start and the span of the repeats. It runs on changes of time, period, count,
// limit, repeat and time mode; each run sets the text and both icons from scratch, so the order of
// these changes does not matter.
void TEventFrm::UpdateRepeats()
{
    const int period = edRepeatPer->value();
    const int count = edRepeatCnt->value();
    // From 22:00, every 90 minutes, 4 times: 90 * 3 * 60 = 16200 seconds later is 02:30, as QTime
    // wraps at midnight. The product is formed in 64 bits because the largest inputs, 50000 and
    // 1440, give more than 32 bits hold; the remainder of a day then fits the argument of addSecs.
    QTime last = _time->time();
    if (cbRepeat->isChecked())
        last = last.addSecs(int64_t(period) * (count - 1) * 60 % 86400);
    const bool h24 = MainProfile() && MainProfile()->ForceClock24h;
    Label10->setText(MsgStr(21) + QLatin1Char(' ') +
                     QLocale::system().toString(last, h24 ? QStringLiteral("HH:mm:ss") : LocaleLongTimeFormat()));
    // Minutes from the first start to the last. Every 60 minutes, 25 times gives 1440 and the
    // warning; 49 times gives 2880 and the error. A period above 1440 is an error for any count,
    // even when the span is 0.
    const int64_t span = int64_t(period) * (count - 1);
    const bool limited = cbRepeat->isChecked() && Label7->isChecked() && cbRepeat->isEnabled();
    const bool error = limited && (span >= 2880 || period > 1440);
    imgRptError->setVisible(error);
    imgRptWarning->setVisible(limited && !error && span >= 1440 && span < 2880);
    ShowMinutesAsDaysHours(edRepeatPer, lbRepeatFriendly);
}

// A changed value already reaches UpdateRepeats through the spin box; the call here covers
// choosing the interval that is set already.
void TEventFrm::SetIntervalMinutes(int AMinutes)
{
    edRepeatPer->setValue(AMinutes);
    UpdateRepeats();
}

// ---------------------------------------------------------------------------
// Buttons

void TEventFrm::Button1Click()
{
    // An empty edit is fine in multi-action mode, where the text is in TmpFilename. Otherwise the
    // message appears, nothing is written and the form stays open.
    if (_file->currentText().trimmed().isEmpty() && TmpFilename.isEmpty()) {
        MyMessageBox(MsgStr(12), QStringLiteral("Error"), MB_ICONWARNING);
        return;
    }
    SaveToEvent();
    accept();
}

// Deletes nothing itself. The dialog ends as rejected with DeleteItem set, so the caller has to
// look at that flag before it takes the result for a plain cancel.
void TEventFrm::Button6Click()
{
    if (MyMessageBox(MsgStr(31), QStringLiteral("Delete event(s)"), MB_ICONQUESTION | MB_YESNO) != IDYES)
        return;
    DeleteItem = true;
    reject();
}

// Saves the input into a copy and leaves the edited event as it was. Cloning first carries over
// event data that has no control here; SaveToEvent then overwrites the rest. The caller sees
// SaveAsNew and collects the copy with TakeNewItem.
void TEventFrm::Button7Click()
{
    SaveAsNew = true;
    auto copy = std::make_unique<TSchedule>();
    if (EditItem)
        EditItem->CloneTo(*copy);
    FNewItem = std::move(copy);
    // Button1Click writes to EditItem, so it must point at the copy before that call. FNewItem
    // stays the owner.
    EditItem = FNewItem.get();
    Button1Click();
}

// Stores the current input as the preset of the "DefaultEvent" section. It goes through a
// temporary event, so EditItem is untouched and the form stays open; an exception on the way ends
// in a message instead of leaving the handler.
void TEventFrm::btDefaultClick()
{
    try {
        TSchedule e;
        SaveToEvent(&e);
        const QString fn = GetDefaultEventFileName();
        // Creates the folder first, since it may not exist when a default is saved for the first
        // time.
        QDir().mkpath(QFileInfo(fn).absolutePath());
        TMemIniFile ini(fn, TMemIniFile::ieUtf8);
        WriteEvent(ini, QStringLiteral("DefaultEvent"), e);
        ini.UpdateFile();
    } catch (const std::exception& ex) {
        MyMessageBox(QStringLiteral("Error saving default option set for event: ") + QString::fromUtf8(ex.what()),
                     QStringLiteral("Error"), MB_ICONERROR);
    }
}

void TEventFrm::Button3Click()
{
    ShowHelpTopic(GetHelpFileName(), QStringLiteral("::/scheduler_options.htm"));
}

// Lets the hours dialog edit the held values. Only an accepted dialog brings new hours, minutes
// and seconds, and these reach the event with SaveToEvent.
void TEventFrm::Button5Click()
{
    THoursFrm frm(this);
    frm.edMinutes->setText(HeldMinutes);
    // Text that is no number, an empty one included, becomes 0.
    frm.UpDown2->setValue(HeldSeconds.trimmed().toInt());
    if (HeldHours.size() != 24)
        HeldHours = QString(24, QLatin1Char('0'));
    frm.SetControlsFromString(HeldHours);
    if (SchedRunDialog(&frm) != QDialog::Accepted)
        return;
    HeldHours = frm.GetStringFromControls();
    HeldMinutes = frm.edMinutes->text();
    HeldSeconds = frm.UpDown2->text();
}

void TEventFrm::btFillersClick()
{
    TFillersFrm frm(this);
    frm.SetValues(HeldFillers);
    if (SchedRunDialog(&frm) == QDialog::Accepted)
        HeldFillers = frm.Values();
}

void TEventFrm::BitBtn1Click()
{
    QString res;
    if (!RunScheduleWizard(this, res, false))
        return;
    _file->setEditText(res);
    FileChanged();
}

// Opens the list of actions with the lines of a multi-action event, or with the single action as
// its first row. The result goes through SetActionText, so the form changes mode in either
// direction: a list cut down to one action returns to the plain edit.
void TEventFrm::BitBtn3Click()
{
    TEventActionsFrm frm;
    frm.MediaFilter = FMediaFilter.isEmpty() ? EventMediaFileFilter() : FMediaFilter;
    if (!TmpFilename.isEmpty())
        frm.SetRowsFromText(TmpFilename);
    else if (!_file->currentText().isEmpty())
        frm.AddRow(_file->currentText());
    if (SchedRunDialog(&frm) == QDialog::Accepted)
        SetActionText(frm.ActionText());
}

// The dialog gets a start folder only if the player's setting asks for it and the edit names an
// existing file: "C:/Music/a.mp3" gives "C:/Music". A command or a missing file leaves it empty.
void TEventFrm::Button4Click()
{
    QString folder;
    const QString current = _file->currentText();
    if (PlayerIni() && PlayerIni()->EventDirFromFilename && QFileInfo(current).isFile())
        folder = QFileInfo(current).absolutePath();
    const QString fn = SchedOpenFile(this, folder, FMediaFilter.isEmpty() ? EventMediaFileFilter() : FMediaFilter);
    if (fn.isEmpty())
        return;
    _file->setEditText(fn);
    FileChanged();
}

void TEventFrm::btEditClick()
{
    QString entry, title;
    // Here the last argument is false, unlike in UpdateEditActionButton, and only the result 2
    // brings a text to take over; any other result leaves the edit alone.
    if (EditSpecialItem(_file->currentText(), {}, entry, title, true, false) == 2) {
        // The edit-action button sets the text without the action-kind rules.
        const QSignalBlocker block(_file);
        _file->setEditText(entry);
    }
}
