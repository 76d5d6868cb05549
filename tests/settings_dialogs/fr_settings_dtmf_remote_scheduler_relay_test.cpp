// The DTMF, remote control, scheduler and relay pages: round trips, the DTMF flags and
// delay, the port bounds, the password generator and the weather key controls.
#include "settings_fixture.h"
#include "control_values.h"

#include "settings_dialogs/fr_settings_dtmf_remote_scheduler_relay.h"

#include "controls/qvurllabel.h"
#include "foundation/com_stream.h"
#include "support/test_util.h"

#include <QPushButton>
#include <QRadioButton>
#include <QSet>

namespace {

// Checks the DTMF, remote control, scheduler and relay pages by storing settings, opening the
// dialog on one of nodes 14 to 17, working the controls and then pressing OK or Cancel. Stored
// values are compared with what the controls show and what is written back, units and rounding
// included. OK covers the pages whichever node is open, so one dialog can test several. The DTMF
// delay has a path of its own: the fixture replaces its setter with one that records the calls,
// which shows when the delay line would be touched.
class SchedulingPages : public SettingsFixture
{
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        SetDTMFDelaySetter([this](int32_t AMs) { Delays << AMs; });
    }
    void TearDown() override
    {
        // The setter captures this fixture, so it must be taken out before the fixture is gone.
        SetDTMFDelaySetter({});
        SettingsFixture::TearDown();
    }
    // Page numbers are not node numbers: this page is 11 but is opened as node 14. The unchecked
    // casts rely on these numbers.
    TDTMFSettingsFr* Dtmf() { return static_cast<TDTMFSettingsFr*>(Dialog->Page(11)); }
    TRemoteSettingsFr* Remote() { return static_cast<TRemoteSettingsFr*>(Dialog->Page(12)); }
    TSchedulerSettingsFr* Scheduler() { return static_cast<TSchedulerSettingsFr*>(Dialog->Page(13)); }
    // Milliseconds handed to the delay setter, in order of the calls; empty means the delay line
    // was left alone.
    QList<int32_t> Delays;
};

// Stored and Written are in the property's units, Shown and Set in the control's. They often
// differ, as with milliseconds stored and seconds shown.
struct TRow
{
    QObject* Obj;
    const char* Prop;
    QVariant Stored;
    const char* Control;
    QVariant Shown;
    QVariant Set; // invalid: left untouched
    QVariant Written;
};

} // namespace

TEST_F(SchedulingPages, RoundTrips)
{
    TPlayerIni* ps = PlayerIni();
    TProfileStd* prof = Profile.get();
    // The threshold is stored as a ratio and shown in decibels: 20 * log10(0.1) is -20, and -40
    // goes back as 0.01. Fade times are shown in seconds to one decimal, so 1234 shows 1.2, 250
    // shows 0.3 and 999 shows 1.0; an entered 2.5 is written as 2500. The sweeper time shows whole
    // seconds with the rest cut off, 30500 as 30. Rows with an empty Set prove that this rounding
    // never reaches an untouched property.
    const TRow rows[] = {
        // DTMF
        {ps, "DTMFUrl", "http://a/dtmf", "edDTMFUrl", "http://a/dtmf", "http://b/x", "http://b/x"},
        {ps, "DTMFThreshold", 0.1, "tbDTMFThreshold", -20.0, -40.0, 0.01},
        {ps, "DTMFPeriod", 5, "edDTMFPeriod", 5, 7, 7},
        {ps, "DTMFPeriodAfter", 3, "edDTMFPeriodAfter", 3, 100, 100},
        {ps, "DTMFChannelMode", 3, "cbDTMFChannelMode", 3, 1, 1},
        {ps, "DTMFDelay", 2.0, "edDTMFDelay", 2.0, 2.5, 2.5},
        // Remote control
        {ps, "RemoteEnable", false, "chRemoteEnable", false, true, true},
        {ps, "RemotePort", 9000, "edRemotePort", 9000, 8080, 8080},
        {ps, "RemotePassword", "secret", "edRemotePassword", "secret", "other", "other"},
        // Scheduler
        {prof, "ScheduleAnnounceTime", 10, "edScheduleAnnounceTime", 10, 1000, 1000},
        {ps, "GenerationTimeout", 1800, "edGenerationTimeout", 1800, 2, 2},
        {prof, "DonotStartEventsWhenPaused", true, "chDonotStartEventsWhenPaused", true, false, false},
        {prof, "DoNotStartEventsWhenMicOn", false, "chDoNotStartEventsWhenMicOn", false, true, true},
        {ps, "SweeperDelta", 30500, "edSweeperDelta", 30, 45, 45000},
        {prof, "ScheduleFadeTime", 1234, "edScheduleFadeTime", 1.2, 2.5, 2500},
        {prof, "OverlayFadeIn", 1500, "edOverlayFadeIn", 1.5, 0.7, 700},
        {prof, "OverlayFadeOut", 999, "edOverlayFadeOut", 1.0, {}, 999},
        {ps, "WeatherDataSource", 1, "cbWeatherDataSource", 1, 0, 0},
        {ps, "OpenWeatherMapApiKey", "", "edOpenWeatherMapKey", "", "k1", "k1"},
        {ps, "AccuWeatherApiKey", "k2", "edAccuWeatherKey", "k2", "", ""},
        // Relay
        {ps, "RelayWaitSongToFinish", true, "chRelayWaitSongToFinish", true, {}, true},
        {ps, "RelayMaxWaitSong", 42, "edRelayMaxWaitSong", 42, {}, 42},
        {ps, "RelayTitleFormat", "%relaytitle", "edRelayTitleFormat", "%relaytitle", "Live: %relaytitle",
         "Live: %relaytitle"},
        {ps, "RelayPlaylistFadeout", 3000, "edRelayPlaylistFadeout", 3.0, 1.5, 1500},
        {ps, "RelayPlaylistFadeIn", 250, "edRelayPlaylistFadeIn", 0.3, {}, 250},
        {ps, "RelayNextSongOnEnd", false, "chRelayNextSongOnEnd", false, true, true},
        {ps, "RelayFadeIn", 0, "edRelayFadeIn", 0.0, 10.0, 10000},
        {ps, "RelaySilenceThreshold", -65.0, "edRelaySilenceThreshold", -65.0, -50.5, -50.5},
        {ps, "RelaySilenceDuration", 2000, "edRelaySilenceDuration", 2.0, 4.2, 4200},
    };
    for (const TRow& r : rows)
        r.Obj->setProperty(r.Prop, r.Stored);
    Open(14);
    // Controls are changed while later rows are still being checked, so setting one must not alter
    // what another shows.
    for (const TRow& r : rows) {
        QWidget* c = Find<QWidget>(r.Control);
        ASSERT_TRUE(c);
        EXPECT_TRUE(SameValue(ControlValue(c), r.Shown)) << r.Prop << " shows " << ControlValue(c).toString().toStdString();
        if (r.Set.isValid())
            SetControl(c, r.Set);
    }
    ASSERT_TRUE(Dialog->Button1Click());
    // The threshold has been through a logarithm and a float, so SameValue's tolerance is needed
    // here; an exact comparison with 0.01 could fail.
    for (const TRow& r : rows)
        EXPECT_TRUE(SameValue(r.Obj->property(r.Prop), r.Written))
            << r.Prop << " wrote " << r.Obj->property(r.Prop).toString().toStdString();
    // 2.5 s arrives as 2500, and exactly once: a repeated call would make the list longer.
    EXPECT_EQ(Delays, QList<int32_t>{2500}); // the delay line first, then the setting
}

TEST_F(SchedulingPages, OkWithNothingChangedKeepsEverythingAndTheDelayLine)
{
    // Values the controls cannot show exactly: the untouched controls write them back as they are.
    PlayerIni()->DTMFDelay = 2.04;
    PlayerIni()->DTMFThreshold = 0.0123;
    PlayerIni()->RelaySilenceThreshold = -65.04;
    // Shown as 1.2, this would come back as 1200 if the page wrote what it displays. In the same
    // way the 30500 below would shrink to 30000.
    Profile->ScheduleFadeTime = 1234;
    PlayerIni()->SweeperDelta = 30500;
    const QByteArray sys = ComponentToText(SystemIni());
    const QByteArray ps = ComponentToText(PlayerIni());
    const QByteArray prof = ComponentToText(Profile.get());
    // Repeated so that a small loss at each OK would add up and be seen. The relay page is open,
    // yet the DTMF and scheduler values must survive as well.
    for (int ok = 0; ok < 10; ++ok) {
        Open(17);
        ASSERT_TRUE(Dialog->Button1Click());
    }
    EXPECT_EQ(ComponentToText(SystemIni()), sys);
    EXPECT_EQ(ComponentToText(PlayerIni()), ps);
    EXPECT_EQ(ComponentToText(Profile.get()), prof);
    // An unchanged delay must not reach the setter at all, not even with the same value.
    EXPECT_TRUE(Delays.isEmpty());
    EXPECT_FALSE(Dialog->NeedReinitDtmf);
}

TEST_F(SchedulingPages, DtmfSourceRadios)
{
    // A stored 5 or -1 matches none of the three buttons, so none is ticked. Without a click the 5
    // is written back unchanged; with one, the choice replaces the odd value, as -1 becomes 1.
    const struct
    {
        int Stored;
        int Ticked; // -1: none
        int Click;  // -1: none
        int Written;
    } cases[] = {{0, 0, -1, 0}, {1, 1, 2, 2}, {2, 2, 0, 0}, {5, -1, -1, 5}, {-1, -1, 1, 1}};
    for (const auto& c : cases) {
        PlayerIni()->DTMFSource = c.Stored;
        Open(14);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Dtmf()->rbDTMFSource[i]->isChecked(), i == c.Ticked) << c.Stored << " " << i;
        if (c.Click >= 0) {
            Dtmf()->rbDTMFSource[c.Click]->click();
            // The buttons must exclude one another, even when none was ticked before.
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(Dtmf()->rbDTMFSource[i]->isChecked(), i == c.Click);
        }
        ASSERT_TRUE(Dialog->Button1Click());
        EXPECT_EQ(PlayerIni()->DTMFSource, c.Written) << c.Stored;
    }
}

TEST_F(SchedulingPages, EachDtmfControlAsksForReinitialisationAndLoadingDoesNot)
{
    // These values differ from the ones set below, for example period 4 against 9, so that every
    // entry is a real change and raises its signal.
    PlayerIni()->DTMFSource = 1;
    PlayerIni()->DTMFUrl = "http://a/";
    PlayerIni()->DTMFPeriod = 4;
    PlayerIni()->DTMFChannelMode = 2;
    // The delay is missing here on purpose of the table: it goes to the setter that RoundTrips
    // watches.
    const std::pair<const char*, std::function<void(TDTMFSettingsFr*)>> changes[] = {
        {"source", [](TDTMFSettingsFr* p) { p->rbDTMFSource[2]->click(); }},
        {"url", [](TDTMFSettingsFr* p) { p->edDTMFUrl->setText("http://b/"); }},
        {"level", [](TDTMFSettingsFr* p) { p->tbDTMFThreshold->SetValue(-10); }},
        {"before", [](TDTMFSettingsFr* p) { p->edDTMFPeriod->setValue(9); }},
        {"after", [](TDTMFSettingsFr* p) { p->edDTMFPeriodAfter->setValue(9); }},
        {"channels", [](TDTMFSettingsFr* p) { p->cbDTMFChannelMode->setCurrentIndex(0); }},
    };
    for (const auto& [name, change] : changes) {
        Open(14);
        // Loading fills the same controls that raise the flag, so this catches a page that takes
        // its own loading for a user's change.
        EXPECT_FALSE(Dialog->NeedReinitDtmf) << name;
        change(Dtmf());
        EXPECT_TRUE(Dialog->NeedReinitDtmf) << name;
        // Cancel leaves the stored values as they were, so each entry starts from the same state
        // with a fresh dialog.
        Dialog->reject();
    }
}

TEST_F(SchedulingPages, PortStaysWithinItsRange)
{
    // One above the highest port. Unlike the rounded values elsewhere, an impossible port is not
    // kept: the box shows 65535 and OK writes that, even though the user touched nothing.
    PlayerIni()->RemotePort = 65536;
    Open(15);
    EXPECT_EQ(Remote()->edRemotePort->maximum(), 65535);
    EXPECT_EQ(Remote()->edRemotePort->value(), 65535);
    Remote()->edRemotePort->setValue(65536);
    EXPECT_EQ(Remote()->edRemotePort->value(), 65535);
    ASSERT_TRUE(Dialog->Button1Click());
    EXPECT_EQ(PlayerIni()->RemotePort, 65535);

    // The same at the lower end: 0 is raised to 1.
    PlayerIni()->RemotePort = 0;
    Open(15);
    EXPECT_EQ(Remote()->edRemotePort->value(), 1);
    ASSERT_TRUE(Dialog->Button1Click());
    EXPECT_EQ(PlayerIni()->RemotePort, 1);
}

TEST_F(SchedulingPages, GeneratedPasswords)
{
    // 26 capitals, 26 small letters and 10 digits make the 62 characters expected below.
    const QString alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QSet<QChar> seen;
    QSet<QString> passwords;
    // The run yields 100000 characters, about 1600 for each of the 62, so one that never appears
    // points to the generator and not to chance. With 62^10 possible passwords, a repeat among
    // 10000 is just as unlikely.
    for (int i = 0; i < 10000; ++i) {
        const QString p = GenerateRemotePassword();
        ASSERT_EQ(p.size(), 10) << p.toStdString();
        for (QChar c : p) {
            ASSERT_TRUE(alphabet.contains(c)) << p.toStdString();
            seen.insert(c);
        }
        passwords.insert(p);
    }
    EXPECT_EQ(seen.size(), 62);
    EXPECT_EQ(passwords.size(), 10000);

    // "Generate" fills the edit only; "Show password" switches the echo.
    PlayerIni()->RemotePassword = "old";
    Open(15);
    EXPECT_EQ(Remote()->edRemotePassword->echoMode(), QLineEdit::Password);
    Remote()->btnGeneratePassword->click();
    const QString made = Remote()->edRemotePassword->text();
    EXPECT_EQ(made.size(), 10);
    // The new password is still only in the edit; the stored one changes at OK, as the end of the
    // test shows.
    EXPECT_EQ(PlayerIni()->RemotePassword, "old");
    Remote()->chShowPassword->click();
    EXPECT_EQ(Remote()->edRemotePassword->echoMode(), QLineEdit::Normal);
    Remote()->chShowPassword->click();
    EXPECT_EQ(Remote()->edRemotePassword->echoMode(), QLineEdit::Password);
    ASSERT_TRUE(Dialog->Button1Click());
    EXPECT_EQ(PlayerIni()->RemotePassword, made);
}

TEST_F(SchedulingPages, WeatherKeyControlsAndLinks)
{
    Open(16);
    TSchedulerSettingsFr* s = Scheduler();
    // isHidden reads the control's own state, so it works although the window is never shown here;
    // isVisible would be false for all of them.
    for (QWidget* c : s->KeyControls())
        EXPECT_TRUE(c->isHidden());
    s->btnWeatherSettings->click();
    for (QWidget* c : s->KeyControls())
        EXPECT_FALSE(c->isHidden());
    s->btnWeatherSettings->click();
    for (QWidget* c : s->KeyControls())
        EXPECT_TRUE(c->isHidden());
    // No caption promises a built-in key.
    EXPECT_FALSE(s->lbOpenWeatherMapKey->text().contains("default"));
    EXPECT_FALSE(s->lbAccuWeatherKey->text().contains("default"));
    QStringList opened;
    // Catches the links instead of starting a browser, and returns true to report them as opened.
    // The opener is static and refers to a local list, so it is reset right after the clicks.
    TQVURLLabel::SetOpener([&](const QUrl& AUrl) {
        opened << AUrl.toString();
        return true;
    });
    s->lnkOpenWeatherMapKey->Click();
    s->lnkAccuWeatherKey->Click();
    TQVURLLabel::SetOpener({});
    EXPECT_EQ(opened, (QStringList{OpenWeatherMapKeyUrl, AccuWeatherKeyUrl}));
    for (const QString& u : opened)
        EXPECT_TRUE(u.startsWith("https://"));
}

TEST_F(SchedulingPages, CancelWritesNothing)
{
    PlayerIni()->DTMFSource = 0;
    const QByteArray sys = ComponentToText(SystemIni());
    const QByteArray ps = ComponentToText(PlayerIni());
    const QByteArray prof = ComponentToText(Profile.get());
    for (int node = 14; node <= 17; ++node) {
        Open(node);
        // Controls named by IsAtOnceControl are passed over in these loops: the final comparison
        // expects nothing to be written at all.
        for (QCheckBox* c : Dialog->findChildren<QCheckBox*>())
            if (!IsAtOnceControl(c))
                c->click();
        for (QRadioButton* c : Dialog->findChildren<QRadioButton*>())
            if (!IsAtOnceControl(c))
                c->click();
        for (QComboBox* c : Dialog->findChildren<QComboBox*>())
            if (!IsAtOnceControl(c))
                c->setCurrentIndex(c->count() - 1);
        for (QAbstractSpinBox* c : Dialog->findChildren<QAbstractSpinBox*>())
            if (!IsAtOnceControl(c))
                c->stepBy(3);
        // Level bars are found by casting every widget, and moved to their lowest value.
        for (QWidget* w : Dialog->findChildren<QWidget*>())
            if (auto* b = dynamic_cast<TLBar*>(w); b && !IsAtOnceControl(b))
                b->SetValue(b->MinValue());
        // The inner edits of spin boxes and combos are skipped; their owners have already been
        // changed.
        for (QLineEdit* c : Dialog->findChildren<QLineEdit*>())
            if (!qobject_cast<QAbstractSpinBox*>(c->parent()) && !qobject_cast<QComboBox*>(c->parent()) &&
                !IsAtOnceControl(c))
                c->setText("changed");
        Dialog->reject();
    }
    EXPECT_EQ(ComponentToText(SystemIni()), sys);
    EXPECT_EQ(ComponentToText(PlayerIni()), ps);
    EXPECT_EQ(ComponentToText(Profile.get()), prof);
    // The delay box was stepped too, so an empty list shows that changing it without OK does not
    // reach the delay line.
    EXPECT_TRUE(Delays.isEmpty());
}

TEST_F(SchedulingPages, Screens)
{
    const QString dir = qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/../screens/";
    QDir().mkpath(dir);
    ASSERT_TRUE(InstallShippedLangFile(Program));
    PlayerIni()->RemotePassword = "hunter22";
    PlayerIni()->DTMFUrl = "http://127.0.0.1:8000/live";
    const std::pair<int, const char*> shots[] = {
        {14, "settings_dtmf.png"}, {15, "settings_remote.png"}, {16, "settings_scheduler.png"}, {17, "settings_relay.png"}};
    for (const auto& [node, file] : shots) {
        Open(node);
        // The weather key controls start folded away, so they are opened to appear in the picture.
        if (node == 16)
            Scheduler()->btnWeatherSettings->click();
        Dialog->resize(820, 600);
        Dialog->show();
        EXPECT_TRUE(Dialog->grab().save(dir + file)) << file;
        Dialog->hide();
    }
}
