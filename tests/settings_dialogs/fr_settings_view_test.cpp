// The View page's Settings sub-page: round trips, the time zone, grid lines and the title format flag.
#include "settings_fixture.h"

#include "settings_dialogs/fr_settings_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

namespace {

class ViewPage : public SettingsFixture
{
protected:
    // The page is looked up again at each call, so after another Open a test talks to the page of
    // the dialog now open. The cast is unchecked: page 5, sub-page 0 has to remain the view
    // settings, or the tests read a wrong object.
    TViewSettingsFr* Page() { return static_cast<TViewSettingsFr*>(Dialog->Page(5, 0)); }
};

} // namespace

// Stored values go in before Open and are read back from the controls, then the controls are
// changed and OK must store the changes. The second set differs from the first, so a control that
// is shown but not written back fails here.
TEST_F(ViewPage, RoundTrip)
{
    TPlayerIni* ps = PlayerIni();
    TProfileStd* prof = Profile.get();
    ps->SetNowPlayingVis(TPlayerIni::visSpectrum);
    SystemIni()->DisableVisThread = true;
    prof->IncludeStreamNameInTitle = true;
    prof->TitleFormat = "%title";
    prof->HideStreamURL = false;
    ps->StrStreamHideURL = "Radio";
    ps->TimeZoneS = "+5:45";
    prof->ForceClock24h = true;
    prof->PlaylistItemSpacing = 7;
    prof->SearchItemSpacing = 50;
    prof->FnPlaylistColType = 2;
    prof->PlaylistGrid = true;
    prof->PlaylistGridHorz = true;
    prof->MainWindowInfo = 1;
    Open(6);
    TViewSettingsFr* p = Page();
    EXPECT_EQ(p->cbNPVis->currentIndex(), 2);
    EXPECT_TRUE(p->chDisableVis->isChecked());
    // The box is hidden yet still carries the setting: it loads ticked, and unticking it further
    // down is stored at OK. isVisibleTo asks whether it would show with its page, so the answer
    // does not depend on the page being on screen.
    EXPECT_FALSE(p->chDisableVis->isVisibleTo(p));
    EXPECT_TRUE(p->chIncludeStreamName->isChecked());
    EXPECT_EQ(p->edTitleFormat->text(), "%title");
    // With the hide option off the replacement name is greyed out but still shows its stored text;
    // ticking the option below enables it at once, before OK.
    EXPECT_FALSE(p->edStreamHideURL->isEnabled());
    EXPECT_EQ(p->edStreamHideURL->text(), "Radio");
    EXPECT_EQ(p->cbTimeZone->count(), 34);
    EXPECT_EQ(p->cbTimeZone->currentText(), "+5:45");
    EXPECT_TRUE(p->chClock24h->isChecked());
    EXPECT_EQ(p->edPlaylistSpacing->value(), 7);
    EXPECT_EQ(p->edSearchSpacing->value(), 50);
    EXPECT_EQ(p->cbFNColumn->currentIndex(), 2);
    EXPECT_TRUE(p->chGridHorz->isEnabled());
    EXPECT_TRUE(p->chWeather->isChecked());

    // Index 1 stores visWave, as index 2 was loaded from visSpectrum above, so the order of the
    // combo entries matters to the stored value.
    p->cbNPVis->setCurrentIndex(1);
    p->chDisableVis->setChecked(false);
    p->chIncludeStreamName->setChecked(false);
    p->chHideStreamURL->setChecked(true);
    EXPECT_TRUE(p->edStreamHideURL->isEnabled());
    p->edStreamHideURL->setText("Studio");
    p->cbTimeZone->setCurrentText("-4:30");
    p->chClock24h->setChecked(false);
    p->edPlaylistSpacing->setValue(0);
    p->edSearchSpacing->setValue(3);
    p->cbFNColumn->setCurrentIndex(1);
    // Unticking the grid disables the horizontal box, which keeps and stores its tick.
    p->chGrid->setChecked(false);
    EXPECT_FALSE(p->chGridHorz->isEnabled());
    EXPECT_TRUE(p->chGridHorz->isChecked());
    p->chWeather->setChecked(false);
    ASSERT_TRUE(Dialog->Button1Click());
    EXPECT_EQ(ps->GetNowPlayingVis(), TPlayerIni::visWave);
    EXPECT_FALSE(SystemIni()->DisableVisThread);
    EXPECT_FALSE(prof->IncludeStreamNameInTitle);
    EXPECT_TRUE(prof->HideStreamURL);
    EXPECT_EQ(ps->StrStreamHideURL, "Studio");
    EXPECT_EQ(ps->TimeZoneS, "-4:30");
    EXPECT_FALSE(prof->ForceClock24h);
    EXPECT_EQ(prof->PlaylistItemSpacing, 0);
    EXPECT_EQ(prof->SearchItemSpacing, 3);
    EXPECT_EQ(prof->FnPlaylistColType, 1);
    EXPECT_FALSE(prof->PlaylistGrid);
    EXPECT_TRUE(prof->PlaylistGridHorz);
    EXPECT_EQ(prof->MainWindowInfo, 0);
    // The title format was left alone while other view settings changed, so OK must not raise the
    // flag for them.
    EXPECT_FALSE(Dialog->PlaylistTitleFormatChanged);
}

TEST_F(ViewPage, UnknownTimeZoneShowsAndStoresZero)
{
    // An unlisted zone, an empty text and "0:00" all select entry 14, and OK then replaces the
    // stored text with that entry's "0". The setting is therefore put back at the start of each
    // pass.
    for (const char* stored : {"+7:30", "", "0:00"}) {
        PlayerIni()->TimeZoneS = stored;
        Open(6);
        EXPECT_EQ(Page()->cbTimeZone->currentIndex(), 14) << stored;
        EXPECT_EQ(Page()->cbTimeZone->currentText(), "0");
        ASSERT_TRUE(Dialog->Button1Click());
        EXPECT_EQ(PlayerIni()->TimeZoneS, "0") << stored;
    }
}

TEST_F(ViewPage, TitleFormatFlagOnlyForARealChange)
{
    Profile->TitleFormat = "%artist - %title";
    Open(6);
    // The flag depends on comparing the texts, not on the box having been edited.
    Page()->edTitleFormat->setText("%artist - %title"); // typed again, the same
    ASSERT_TRUE(Dialog->Button1Click());
    EXPECT_FALSE(Dialog->PlaylistTitleFormatChanged);
    Open(6);
    Page()->edTitleFormat->setText("%title (%year)");
    ASSERT_TRUE(Dialog->Button1Click());
    EXPECT_TRUE(Dialog->PlaylistTitleFormatChanged);
    EXPECT_EQ(Profile->TitleFormat, "%title (%year)");
}

TEST_F(ViewPage, WeatherBoxKeepsAnUntouchedValue)
{
    // Only 1 shows as ticked, so 2 and 0 both load unticked. Unticking an unticked box changes
    // nothing, and the 2 must survive OK; storing the bare state of the box would turn it into 0.
    // A new tick writes 1 over either value.
    for (auto [stored, tick, written] : {std::tuple{2, false, 2}, std::tuple{2, true, 1}, std::tuple{0, true, 1}}) {
        Profile->MainWindowInfo = stored;
        Open(6);
        EXPECT_FALSE(Page()->chWeather->isChecked());
        Page()->chWeather->setChecked(tick);
        ASSERT_TRUE(Dialog->Button1Click());
        EXPECT_EQ(Profile->MainWindowInfo, written) << stored << tick;
    }
}
