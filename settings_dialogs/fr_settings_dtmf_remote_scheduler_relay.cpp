// The DTMF, remote control, scheduler and relay pages of the settings dialog.
#include "settings_dialogs/fr_settings_dtmf_remote_scheduler_relay.h"
#include "settings_dialogs/sd_pagewidgets.h"

#include "settings_dialogs/frm_settings.h"

#include "controls/qv_lbar.h"
#include "controls/qvurllabel.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "scheduler/sv_dtmf.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

using SettingsUi::Label;
using SettingsUi::Named;
using SettingsUi::Spin;

// Seconds 0 to 10 with one decimal.
QDoubleSpinBox* TenthSeconds(QWidget* AParent, const char* AName, double AStep)
{
    // setValue on this box clamps to 0 to 10 and rounds to one decimal, so what value() gives back
    // can differ from what was put in: 12.34 comes back as 10.0 and 2.34 as 2.3. AStep sets just
    // the arrow step; tenths can be typed whatever the step is.
    auto* s = Named(new QDoubleSpinBox(AParent), AName);
    s->setRange(0, 10);
    s->setDecimals(1);
    s->setSingleStep(AStep);
    return s;
}

// Label, control and an optional unit in one row of AGrid.
void Row(QGridLayout* AGrid, int ARow, QLabel* ALabel, QWidget* AControl, const QString& AUnit = {})
{
    AGrid->addWidget(ALabel, ARow, 0);
    // The inner layout and the unit label are created without a parent. They get one through
    // AGrid, so AGrid has to end up in the layout of a widget, as the page constructors do by
    // adding it to their main layout.
    auto* h = new QHBoxLayout;
    h->addWidget(AControl);
    if (!AUnit.isEmpty())
        h->addWidget(new QLabel(AUnit));
    // The stretch takes the spare width, so the control and its unit stay together at the left
    // instead of being pulled across the column.
    h->addStretch();
    AGrid->addLayout(h, ARow, 1);
}

// Holds the one replacement for SetDTMFDelay, shared by the whole process. It is created empty at
// the first call, and TDTMFSettingsFr::StorePage tests it for empty before calling it.
std::function<void(int32_t)>& DelaySetter()
{
    static std::function<void(int32_t)> f;
    return f;
}

} // namespace

// Once set, ASetter is called in place of SetDTMFDelay, not in addition to it, and gets the delay
// in milliseconds. An empty function brings SetDTMFDelay back.
void SetDTMFDelaySetter(std::function<void(int32_t AMs)> ASetter)
{
    DelaySetter() = std::move(ASetter);
}

// Draws ten characters independently from the 62 letters and digits, so a character may repeat.
// bounded(62) gives 0 to 61, which keeps the index inside the alphabet, and the system generator
// needs no seeding. Changing the alphabet needs no other change, as its size is read from the
// string.
QString GenerateRemotePassword()
{
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString r;
    for (int i = 0; i < 10; ++i)
        r += alphabet[int(QRandomGenerator::system()->bounded(quint32(alphabet.size())))];
    return r;
}

// ---- DTMF -------------------------------------------------------------------------------

TDTMFSettingsFr::TDTMFSettingsFr(TfrmSettings* ADialog, QWidget* AParent) : QFrame(AParent), FDialog(ADialog)
{
    setObjectName(QStringLiteral("DTMFSettingsFr"));
    auto* source = Named(new QGroupBox(QStringLiteral("Check DTMF on:"), this), "gbDTMFSource");
    // The position in these arrays is the value kept in DTMFSource: 0 for input 1, 1 for the URL,
    // 2 for input 2. SetSource and StorePage rely on the same numbering, so reordering the entries
    // would change the meaning of settings already stored.
    static const char* const names[3] = {"rbDTMFLine1", "rbDTMFUrl", "rbDTMFLine2"};
    static const char* const texts[3] = {"Input 1 (LINE.IN)", "URL", "Input 2"};
    auto* group = new QButtonGroup(this);
    group->setExclusive(false); // a stored value outside 0..2 ticks none; the clicks below keep one
    edDTMFUrl = Named(new QLineEdit(source), "edDTMFUrl");
    auto* sl = new QGridLayout(source);
    for (int i = 0; i < 3; ++i) {
        rbDTMFSource[i] = Named(new QRadioButton(QString::fromLatin1(texts[i]), source), names[i]);
        group->addButton(rbDTMFSource[i], i);
    }
    sl->addWidget(rbDTMFSource[0], 0, 0);
    sl->addWidget(rbDTMFSource[1], 1, 0);
    sl->addWidget(edDTMFUrl, 1, 1);
    sl->addWidget(rbDTMFSource[2], 2, 0);
    sl->setColumnStretch(1, 1);

    tbDTMFThreshold = TLBar::Create(this, "tbDTMFThreshold", QStringLiteral("Minimum DTMF signal level"), -60, 0, 0,
                                    QStringLiteral("dB"));
    edDTMFPeriod = Spin(this, "edDTMFPeriod", 0, 100);
    edDTMFPeriodAfter = Spin(this, "edDTMFPeriodAfter", 0, 100);
    edDTMFDelay = Named(new QDoubleSpinBox(this), "edDTMFDelay");
    edDTMFDelay->setRange(0, 10);
    edDTMFDelay->setDecimals(1);
    // The arrows move by whole seconds, while one decimal lets a value such as 2.5 be typed.
    edDTMFDelay->setSingleStep(1);
    cbDTMFChannelMode = Named(new QComboBox(this), "cbDTMFChannelMode");
    // The box is bound by item index below, so the order of the items is part of the setting: a
    // new mode belongs at the end, or stored values would select another mode.
    cbDTMFChannelMode->addItems({QStringLiteral("Left"), QStringLiteral("Right"), QStringLiteral("Left + Right"),
                                 QStringLiteral("Left - Right (counterphase)")});

    auto* lay = new QVBoxLayout(this);
    lay->addWidget(source);
    lay->addWidget(tbDTMFThreshold);
    auto* frame = new QHBoxLayout;
    frame->addWidget(Label(this, "lbDTMFFrame", QStringLiteral("DTMF checking frame")));
    frame->addWidget(Label(this, "lbDTMFBefore", QStringLiteral("before")));
    frame->addWidget(edDTMFPeriod);
    frame->addWidget(Label(this, "lbDTMFAfter", QStringLiteral("after")));
    frame->addWidget(edDTMFPeriodAfter);
    frame->addWidget(Label(this, "lbDTMFMinutes", QStringLiteral("minutes")));
    frame->addStretch();
    lay->addLayout(frame);
    auto* grid = new QGridLayout;
    Row(grid, 0, Label(this, "lbDTMFDelay", QStringLiteral("Delay event startup by (seconds):")), edDTMFDelay);
    Row(grid, 1, Label(this, "lbDTMFChannelMode", QStringLiteral("Channel processing mode")), cbDTMFChannelMode);
    lay->addLayout(grid);
    lay->addStretch();

    // Marks the DTMF detection for a restart by the dialog. The delay box is left out on purpose
    // of this wiring: StorePage hands a changed delay straight to the delay line, with no restart
    // needed for it.
    auto reinit = [this] { FDialog->NeedReinitDtmf = true; };
    for (QRadioButton* rb : rbDTMFSource)
        connect(rb, &QRadioButton::clicked, this, [this, rb, reinit] {
            // The group is not exclusive, so a click on the ticked button would untick it. The
            // loop sets all three anew: after a click on the URL button, index 1 is on and 0 and 2
            // are off, whatever they were before. The clicked signal does not come from
            // setChecked, so neither this loop nor SetSource triggers the handler again.
            for (QRadioButton* other : rbDTMFSource)
                other->setChecked(other == rb);
            reinit();
        });
    // Unlike clicked above, the change signals connected here and below also fire when code
    // changes the value, not just when the user does.
    connect(edDTMFUrl, &QLineEdit::textChanged, this, reinit);
    tbDTMFThreshold->OnChange = [reinit](TLBar*) { reinit(); };
    connect(edDTMFPeriod, &QSpinBox::valueChanged, this, reinit);
    connect(edDTMFPeriodAfter, &QSpinBox::valueChanged, this, reinit);
    connect(cbDTMFChannelMode, &QComboBox::currentIndexChanged, this, reinit);

    // Without player settings the page is still built, but nothing is bound. DTMFSource and
    // DTMFDelay are missing from the bindings because LoadPage and StorePage handle them by hand:
    // the source may hold a value no button stands for, and the delay has to reach the delay line
    // as well as the settings.
    if (TPlayerIni* ps = PlayerIni()) {
        FBinder.Bind(edDTMFUrl, ps, "DTMFUrl", TBindKind::Text);
        FBinder.Bind(tbDTMFThreshold, ps, "DTMFThreshold", TBindKind::DbLinear);
        FBinder.Bind(edDTMFPeriod, ps, "DTMFPeriod", TBindKind::Int);
        FBinder.Bind(edDTMFPeriodAfter, ps, "DTMFPeriodAfter", TBindKind::Int);
        FBinder.Bind(cbDTMFChannelMode, ps, "DTMFChannelMode", TBindKind::ItemIndex);
    }
}

// Ticks the button of AValue and clears the others; a value such as 5 clears all three. This works
// because the group is not exclusive: an exclusive group refuses to untick its ticked button, and
// the old choice would stay on screen.
void TDTMFSettingsFr::SetSource(int AValue)
{
    for (int i = 0; i < 3; ++i)
        rbDTMFSource[i]->setChecked(i == AValue);
}

void TDTMFSettingsFr::LoadPage()
{
    const TPlayerIni* ps = PlayerIni();
    if (!ps)
        return;
    SetSource(ps->DTMFSource);
    // The box clamps and rounds what it is given, so the value is read back right after and kept
    // as the shown one. A stored 2.34 shows as 2.3 and FShownDelay becomes 2.3; StorePage can then
    // tell an edit by the user from mere rounding. Reading it back before setValue would break
    // that comparison.
    edDTMFDelay->setValue(ps->DTMFDelay);
    FShownDelay = edDTMFDelay->value();
    FBinder.Load();
}

void TDTMFSettingsFr::StorePage()
{
    TPlayerIni* ps = PlayerIni();
    if (!ps)
        return;
    // With no button ticked the loop writes nothing, so a stored source outside 0 to 2 survives OK
    // until the user picks one.
    for (int i = 0; i < 3; ++i)
        if (rbDTMFSource[i]->isChecked()) {
            ps->DTMFSource = i;
            break;
        }
    FBinder.Store();
    // The delay line takes a changed delay at once, before it is stored.
    const double delay = edDTMFDelay->value();
    // The first test keeps an untouched value as stored: 2.34 shown as 2.3 is not cut down to 2.3.
    // The second skips the call when the settings already hold the delay. For example, with 2.34
    // stored and 5.0 entered, the delay line gets 5000 ms and DTMFDelay becomes 5.0; a second
    // StorePage straight after finds the two equal and does not touch the line again.
    if (delay != FShownDelay && delay != ps->DTMFDelay) {
        if (DelaySetter())
            DelaySetter()(SecondsToMs(delay));
        else
            SetDTMFDelay(SecondsToMs(delay));
        ps->DTMFDelay = delay;
    }
}

// ---- Remote control ---------------------------------------------------------------------

TRemoteSettingsFr::TRemoteSettingsFr(TfrmSettings*, QWidget* AParent) : QFrame(AParent)
{
    setObjectName(QStringLiteral("RemoteSettingsFr"));
    chRemoteEnable = Named(new QCheckBox(QStringLiteral("Enable Remote Control"), this), "chRemoteEnable");
    edRemotePort = Spin(this, "edRemotePort", MinPort, MaxPort);
    edRemotePassword = Named(new QLineEdit(this), "edRemotePassword");
    // Starts masked to match the unticked "Show password" box. The toggled signal comes only with
    // a change of that box, so the first state has to be set here.
    edRemotePassword->setEchoMode(QLineEdit::Password);
    edRemotePassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42")); // masked with "*"
    btnGeneratePassword = Named(new QPushButton(QStringLiteral("Generate"), this), "btnGeneratePassword");
    chShowPassword = Named(new QCheckBox(QStringLiteral("Show password"), this), "chShowPassword");

    auto* lay = new QVBoxLayout(this);
    lay->addWidget(chRemoteEnable);
    auto* grid = new QGridLayout;
    Row(grid, 0, Label(this, "lbRemotePort", QStringLiteral("Listen on port:")), edRemotePort);
    grid->addWidget(Label(this, "lbRemotePassword", QStringLiteral("Password:")), 1, 0);
    auto* pw = new QHBoxLayout;
    pw->addWidget(edRemotePassword, 1);
    pw->addWidget(btnGeneratePassword);
    grid->addLayout(pw, 1, 1);
    grid->addWidget(chShowPassword, 2, 1);
    grid->setColumnStretch(1, 1);
    lay->addLayout(grid);
    lay->addStretch();

    connect(chShowPassword, &QCheckBox::toggled, this,
            [this](bool AOn) { edRemotePassword->setEchoMode(AOn ? QLineEdit::Normal : QLineEdit::Password); });
    // The new password goes only into the edit and reaches the settings through the binding in
    // StorePage. It stays masked unless "Show password" is ticked.
    connect(btnGeneratePassword, &QPushButton::clicked, this, [this] { edRemotePassword->setText(GenerateRemotePassword()); });

    // The port is not bound: LoadPage and StorePage carry it by hand, so that the stored number
    // can be compared with the one in the box.
    if (TPlayerIni* ps = PlayerIni()) {
        FBinder.Bind(chRemoteEnable, ps, "RemoteEnable", TBindKind::Check);
        FBinder.Bind(edRemotePassword, ps, "RemotePassword", TBindKind::Text);
    }
}

void TRemoteSettingsFr::LoadPage()
{
    if (const TPlayerIni* ps = PlayerIni()) {
        // Keeps the port as stored, before clamping. StorePage compares against this raw number,
        // so it must not be replaced by the value read back from the box.
        FLoadedPort = ps->RemotePort;
        // A stored port outside the range shows as the nearest bound, which OK then stores.
        edRemotePort->setValue(std::clamp(FLoadedPort, MinPort, MaxPort));
    }
    FBinder.Load();
}

void TRemoteSettingsFr::StorePage()
{
    TPlayerIni* ps = PlayerIni();
    // A port inside the range that was not edited equals FLoadedPort and is not written. A stored
    // port above MaxPort shows as MaxPort, differs from FLoadedPort and is therefore written even
    // when the user changed nothing. The DTMF delay and the relay threshold work the other way:
    // they compare with the shown value and keep an untouched stored one.
    if (ps && edRemotePort->value() != FLoadedPort)
        ps->RemotePort = edRemotePort->value();
    FBinder.Store();
}

// ---- Scheduler --------------------------------------------------------------------------

TSchedulerSettingsFr::TSchedulerSettingsFr(TfrmSettings*, QWidget* AParent) : QFrame(AParent)
{
    setObjectName(QStringLiteral("SchedulerSettingsFr"));
    edScheduleAnnounceTime = Spin(this, "edScheduleAnnounceTime", 0, 1000);
    edGenerationTimeout = Spin(this, "edGenerationTimeout", 2, 9000);
    chDonotStartEventsWhenPaused = Named(
        new QCheckBox(QStringLiteral("Do not start any scheduled events when the playlist is currently paused"), this),
        "chDonotStartEventsWhenPaused");
    chDoNotStartEventsWhenMicOn =
        Named(new QCheckBox(QStringLiteral("Do not start scheduled events when the MIC is on"), this),
              "chDoNotStartEventsWhenMicOn");
    edSweeperDelta = Spin(this, "edSweeperDelta", 0, 1200);
    edScheduleFadeTime = TenthSeconds(this, "edScheduleFadeTime", 0.1);
    edOverlayFadeIn = TenthSeconds(this, "edOverlayFadeIn", 0.1);
    edOverlayFadeOut = TenthSeconds(this, "edOverlayFadeOut", 0.1);
    cbWeatherDataSource = Named(new QComboBox(this), "cbWeatherDataSource");
    // Bound by item index below, so the order of the two sources must match the stored numbers.
    cbWeatherDataSource->addItems({QStringLiteral("OpenWeatherMap"), QStringLiteral("AccuWeather")});
    btnWeatherSettings = Named(new QPushButton(QStringLiteral("Settings"), this), "btnWeatherSettings");
    // No key is built in: an empty OpenWeatherMap key gives no weather, an empty AccuWeather
    // key goes through the weather relay when one is set.
    lbOpenWeatherMapKey = Label(this, "lbOpenWeatherMapKey", QStringLiteral("OpenWeatherMap API key (required for this source)"));
    edOpenWeatherMapKey = Named(new QLineEdit(this), "edOpenWeatherMapKey");
    lnkOpenWeatherMapKey = Named(new TQVURLLabel(this), "lnkOpenWeatherMapKey");
    lnkOpenWeatherMapKey->setText(QStringLiteral("Get API key"));
    lnkOpenWeatherMapKey->SetURL(QString::fromLatin1(OpenWeatherMapKeyUrl));
    lbAccuWeatherKey = Label(this, "lbAccuWeatherKey",
                             QStringLiteral("AccuWeather API key (leave empty to use the weather relay, when one is set)"));
    edAccuWeatherKey = Named(new QLineEdit(this), "edAccuWeatherKey");
    lnkAccuWeatherKey = Named(new TQVURLLabel(this), "lnkAccuWeatherKey");
    lnkAccuWeatherKey->setText(QStringLiteral("Get API key"));
    lnkAccuWeatherKey->SetURL(QString::fromLatin1(AccuWeatherKeyUrl));

    auto* lay = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    // Counts the grid rows. Where a row takes two calls, the first uses r and the second r++, so
    // the label and its controls land on the same row; swapping the two calls would put them on
    // different rows.
    int r = 0;
    Row(grid, r++, Label(this, "lbScheduleAnnounceTime", QStringLiteral("Scheduler event flashing time (sec):")),
        edScheduleAnnounceTime);
    auto* gen = Label(this, "lbGenerationTimeout",
                      QStringLiteral("Maximum time to generate playlist by schedule (using \"generate\" command), seconds"));
    gen->setWordWrap(true);
    Row(grid, r++, gen, edGenerationTimeout);
    // The check boxes span both columns, as their texts are too long for the label column alone.
    grid->addWidget(chDonotStartEventsWhenPaused, r++, 0, 1, 2);
    grid->addWidget(chDoNotStartEventsWhenMicOn, r++, 0, 1, 2);
    Row(grid, r++, Label(this, "lbSweeperDelta", QStringLiteral("Sweeper selection: allowed duration deviation")),
        edSweeperDelta, QStringLiteral("s"));
    Row(grid, r++, Label(this, "lbScheduleFadeTime", QStringLiteral("Playlist fade in/out when overlay event is playing")),
        edScheduleFadeTime, QStringLiteral("s"));
    // Fade in and fade out share one grid row with a label between them, which Row cannot build as
    // it takes a single control.
    auto* ov = new QHBoxLayout;
    ov->addWidget(edOverlayFadeIn);
    ov->addWidget(Label(this, "lbOverlayFadeOut", QStringLiteral("fade out")));
    ov->addWidget(edOverlayFadeOut);
    ov->addWidget(new QLabel(QStringLiteral("s")));
    ov->addStretch();
    grid->addWidget(Label(this, "lbOverlayFadeIn", QStringLiteral("Overlay playback fade in")), r, 0);
    grid->addLayout(ov, r++, 1);
    auto* w = new QHBoxLayout;
    w->addWidget(cbWeatherDataSource);
    w->addWidget(btnWeatherSettings);
    w->addStretch();
    grid->addWidget(Label(this, "lbWeatherDataSource", QStringLiteral("Weather data source")), r, 0);
    grid->addLayout(w, r++, 1);
    grid->setColumnStretch(1, 1);
    lay->addLayout(grid);
    // Each key gets a line with its label and link, and its edit below across the full width. All
    // six widgets are also in KeyControls, so that they are shown and hidden together.
    for (auto [label, edit, link] : {std::tuple{lbOpenWeatherMapKey, edOpenWeatherMapKey, lnkOpenWeatherMapKey},
                                     std::tuple{lbAccuWeatherKey, edAccuWeatherKey, lnkAccuWeatherKey}}) {
        auto* h = new QHBoxLayout;
        h->addWidget(label, 1);
        h->addWidget(link);
        lay->addLayout(h);
        lay->addWidget(edit);
    }
    lay->addStretch();
    // An explicit hide keeps these widgets hidden when the page itself is shown. It also sets the
    // state ToggleKeyControls reads, so the first click on Settings shows them.
    for (QWidget* c : KeyControls())
        c->hide();

    connect(btnWeatherSettings, &QPushButton::clicked, this, [this] { ToggleKeyControls(); });

    TPlayerIni* ps = PlayerIni();
    TProfileStd* prof = MainProfile();
    // The page writes to two stores, the main profile and the player settings. Each is tested
    // separately: when one is absent, its controls stay unbound and the others still work.
    if (prof) {
        FBinder.Bind(edScheduleAnnounceTime, prof, "ScheduleAnnounceTime", TBindKind::Int);
        FBinder.Bind(chDonotStartEventsWhenPaused, prof, "DonotStartEventsWhenPaused", TBindKind::Check);
        FBinder.Bind(chDoNotStartEventsWhenMicOn, prof, "DoNotStartEventsWhenMicOn", TBindKind::Check);
    }
    if (ps) {
        FBinder.Bind(edGenerationTimeout, ps, "GenerationTimeout", TBindKind::Int);
        FBinder.Bind(edSweeperDelta, ps, "SweeperDelta", TBindKind::SecDiv1000);
    }
    if (prof) {
        FBinder.Bind(edScheduleFadeTime, prof, "ScheduleFadeTime", TBindKind::SecondsMs);
        FBinder.Bind(edOverlayFadeIn, prof, "OverlayFadeIn", TBindKind::SecondsMs);
        FBinder.Bind(edOverlayFadeOut, prof, "OverlayFadeOut", TBindKind::SecondsMs);
    }
    if (ps) {
        FBinder.Bind(cbWeatherDataSource, ps, "WeatherDataSource", TBindKind::ItemIndex);
        FBinder.Bind(edOpenWeatherMapKey, ps, "OpenWeatherMapApiKey", TBindKind::Text);
        FBinder.Bind(edAccuWeatherKey, ps, "AccuWeatherApiKey", TBindKind::Text);
    }
}

// The constructor and ToggleKeyControls both go through this list, so a widget added for another
// key has to be entered here or it would stay visible all the time. It may be called only after
// all six widgets are created.
QList<QWidget*> TSchedulerSettingsFr::KeyControls() const
{
    return {lbOpenWeatherMapKey, edOpenWeatherMapKey, lnkOpenWeatherMapKey,
            lbAccuWeatherKey,    edAccuWeatherKey,    lnkAccuWeatherKey};
}

void TSchedulerSettingsFr::ToggleKeyControls()
{
    // The six widgets change state together, so the first label speaks for all. isHidden reads the
    // widget's own flag; isVisible would also be false while the page is not on screen and so
    // could not tell the two states apart.
    const bool show = lbOpenWeatherMapKey->isHidden();
    for (QWidget* c : KeyControls())
        c->setVisible(show);
}

void TSchedulerSettingsFr::LoadPage()
{
    // Every setting of this page goes through the binder, so nothing is compared or kept by hand
    // here. Whether the key controls are shown is not touched by loading.
    FBinder.Load();
}

void TSchedulerSettingsFr::StorePage()
{
    FBinder.Store();
}

// ---- Relay ------------------------------------------------------------------------------

TRelaySettingsFr::TRelaySettingsFr(TfrmSettings*, QWidget* AParent) : QFrame(AParent)
{
    setObjectName(QStringLiteral("RelaySettingsFr"));
    chRelayWaitSongToFinish =
        Named(new QCheckBox(QStringLiteral("Wait for current track to finish"), this), "chRelayWaitSongToFinish");
    edRelayMaxWaitSong = Spin(this, "edRelayMaxWaitSong", 0, 100);
    // Neither of these two controls is put in a layout, so without hide they would lie over the
    // other controls in the corner of the page. They are still bound below, which takes their
    // settings through loading and storing with the rest.
    chRelayWaitSongToFinish->hide();
    edRelayMaxWaitSong->hide();
    edRelayTitleFormat = Named(new QLineEdit(this), "edRelayTitleFormat");
    edRelayPlaylistFadeout = TenthSeconds(this, "edRelayPlaylistFadeout", 0.1);
    edRelayPlaylistFadeIn = TenthSeconds(this, "edRelayPlaylistFadeIn", 0.1);
    chRelayNextSongOnEnd = Named(new QCheckBox(QStringLiteral("Start next song in the playlist when relay stops"), this),
                                 "chRelayNextSongOnEnd");
    edRelayFadeIn = TenthSeconds(this, "edRelayFadeIn", 0.1);
    edRelaySilenceThreshold = Named(new QDoubleSpinBox(this), "edRelaySilenceThreshold");
    // A QDoubleSpinBox starts at 0 by default, so without this range a negative dB level would be
    // clamped to 0.
    edRelaySilenceThreshold->setRange(-90, 100);
    edRelaySilenceThreshold->setDecimals(1);
    edRelaySilenceThreshold->setSingleStep(0.1);
    edRelaySilenceDuration = TenthSeconds(this, "edRelaySilenceDuration", 0.1);

    auto* lay = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    int r = 0;
    grid->addWidget(Label(this, "lbRelayTitleFormat", QStringLiteral("Relay title format")), r, 0);
    grid->addWidget(edRelayTitleFormat, r++, 1);
    Row(grid, r++, Label(this, "lbRelayPlaylistFadeout", QStringLiteral("Playlist fade out when relay starts")),
        edRelayPlaylistFadeout, QStringLiteral("s"));
    Row(grid, r++, Label(this, "lbRelayPlaylistFadeIn", QStringLiteral("Playlist fade in when relay stops")),
        edRelayPlaylistFadeIn, QStringLiteral("s"));
    grid->addWidget(chRelayNextSongOnEnd, r++, 0, 1, 2);
    Row(grid, r++, Label(this, "lbRelayFadeIn", QStringLiteral("Relay fade in")), edRelayFadeIn, QStringLiteral("s"));
    auto* silence = new QHBoxLayout;
    silence->addWidget(edRelaySilenceThreshold);
    silence->addWidget(new QLabel(QStringLiteral("dB")));
    silence->addSpacing(12);
    silence->addWidget(Label(this, "lbRelaySilenceDuration", QStringLiteral("Duration")));
    silence->addWidget(edRelaySilenceDuration);
    silence->addWidget(new QLabel(QStringLiteral("s")));
    silence->addStretch();
    grid->addWidget(Label(this, "lbRelaySilenceThreshold", QStringLiteral("Silence level threshold")), r, 0);
    grid->addLayout(silence, r++, 1);
    grid->setColumnStretch(1, 1);
    lay->addLayout(grid);
    lay->addStretch();

    // The silence threshold is not bound; LoadPage and StorePage handle it by hand with
    // FShownThreshold.
    if (TPlayerIni* ps = PlayerIni()) {
        FBinder.Bind(chRelayWaitSongToFinish, ps, "RelayWaitSongToFinish", TBindKind::Check);
        FBinder.Bind(edRelayMaxWaitSong, ps, "RelayMaxWaitSong", TBindKind::Int);
        FBinder.Bind(edRelayTitleFormat, ps, "RelayTitleFormat", TBindKind::Text);
        FBinder.Bind(edRelayPlaylistFadeout, ps, "RelayPlaylistFadeout", TBindKind::SecondsMs);
        FBinder.Bind(edRelayPlaylistFadeIn, ps, "RelayPlaylistFadeIn", TBindKind::SecondsMs);
        FBinder.Bind(chRelayNextSongOnEnd, ps, "RelayNextSongOnEnd", TBindKind::Check);
        FBinder.Bind(edRelayFadeIn, ps, "RelayFadeIn", TBindKind::SecondsMs);
        FBinder.Bind(edRelaySilenceDuration, ps, "RelaySilenceDuration", TBindKind::SecondsMs);
    }
}

void TRelaySettingsFr::LoadPage()
{
    if (const TPlayerIni* ps = PlayerIni()) {
        edRelaySilenceThreshold->setValue(ps->RelaySilenceThreshold);
        // Read back after setValue, which rounds to one decimal and clamps to -90 to 100. A stored
        // -45.27 shows as -45.3, and -45.3 is what StorePage compares with, so the stored -45.27
        // stays unless the user edits the box.
        FShownThreshold = edRelaySilenceThreshold->value();
    }
    FBinder.Load();
}

void TRelaySettingsFr::StorePage()
{
    // The same rule covers values outside the range: a stored -120 shows as -90, FShownThreshold
    // is -90 too, and OK leaves -120 in place until the box is changed.
    TPlayerIni* ps = PlayerIni();
    // The threshold is stored in dB, as shown; untouched, the stored value stays.
    if (ps && edRelaySilenceThreshold->value() != FShownThreshold)
        ps->RelaySilenceThreshold = edRelaySilenceThreshold->value();
    FBinder.Store();
}

// The page is a child widget of AParent, which deletes it under Qt's ownership rules, so the
// returned interface pointer must not be used after AParent is gone. This page also keeps ADialog
// and sets its restart flag from the handlers, so the dialog has to outlive the page.
ISettingsPage* CreateDTMFSettingsPage(TfrmSettings* ADialog, QWidget* AParent)
{
    return new TDTMFSettingsFr(ADialog, AParent);
}

// ADialog is accepted to give the four functions one signature; the remote, scheduler and relay
// pages do not use it.
ISettingsPage* CreateRemoteSettingsPage(TfrmSettings* ADialog, QWidget* AParent)
{
    return new TRemoteSettingsFr(ADialog, AParent);
}

ISettingsPage* CreateSchedulerSettingsPage(TfrmSettings* ADialog, QWidget* AParent)
{
    return new TSchedulerSettingsFr(ADialog, AParent);
}

ISettingsPage* CreateRelaySettingsPage(TfrmSettings* ADialog, QWidget* AParent)
{
    return new TRelaySettingsFr(ADialog, AParent);
}

// Tells whether the stored DTMF threshold is one that NeedsLinearClamp reports. It reads the
// settings directly, so no page has to exist yet, and it writes nothing back. Without player
// settings the answer is false.
bool DTMFSettingsPageNeeded()
{
    const TPlayerIni* ps = PlayerIni();
    return ps && NeedsLinearClamp(ps->DTMFThreshold);
}
