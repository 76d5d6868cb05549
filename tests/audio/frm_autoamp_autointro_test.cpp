// The sound tool windows of automatic gain and auto-intro rules: the labelled
// bar, values through the automatic-gain window and its presets, and the rule
// editor's checks and what it writes into a rule.
#include <gtest/gtest.h>

#include "audio/frm_autoamp.h"
#include "audio/frm_autointro.h"
#include "audio/sv_autoamp.h"
#include "audio/sv_autointro.h"
#include "controls/qv_lbar.h"
#include "controls/tbar.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "library/qvtagslist.h"
#include "library/sv_taglist.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <cmath>

// With one decimal the bar counts tenths: -6.04 becomes -60 on the bar, and the label is read back
// from that as -6.0.
TEST(LBar, ValueSetsTheBarAndTheLabel)
{
    TLBar bar;
    bar.SetPrec(1);
    bar.SetRange(-15, 0);
    bar.SetUnit("dB");
    bar.SetShowSign(true);
    int changes = 0;
    // Hooked up after the precision, range and unit are set, so nothing signalled during that
    // setup can enter the count of 7.
    bar.OnValueChange = [&](TLBar*) { ++changes; };
    bar.SetValue(-6.04f);
    EXPECT_EQ(bar.Bar()->value(), -60);
    EXPECT_EQ(bar.ValueText(), "-6.0 dB");
    bar.SetValue(-20); // below the range: raised to its bottom
    EXPECT_EQ(bar.Value(), -15.0f);
    bar.SetValue(0);
    EXPECT_EQ(bar.ValueText(), "+0.0 dB");
    bar.Bar()->setValue(-25); // the user moves the bar
    EXPECT_FLOAT_EQ(bar.Value(), -2.5f);
    EXPECT_EQ(changes, 7); // each SetValue that moves the bar fires twice, the user's move once
}

// Gives each test its own profile, installed as the main one, and puts the global sound parameters
// back afterwards, so values changed through a window don't leak into the next test.
class SoundToolWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FOld = CurrentFXParams();
        SetMainProfile(&Profile);
        // The rule tests count from an empty list and expect the first new rule to be named
        // AutoJingle1.
        Profile.GetAutoJingles()->Clear();
    }
    void TearDown() override
    {
        // Profile dies with the fixture right after this, so the global pointer has to let go of
        // it first.
        SetMainProfile(nullptr);
        CurrentFXParams() = FOld;
    }
    TProfileStd Profile;
    TFXParams FOld;
};

TEST_F(SoundToolWindows, AutoAmpWindowShowsDecibelsAndAppliesChanges)
{
    CurrentFXParams().Reset();
    // Levels are stored as linear factors: 20 * log10(0.5) is about -6.02, which the window shows
    // as -6.0 dB.
    CurrentFXParams().AutoAmpPreset.target_lev = 0.5f;
    CurrentFXParams().AutoAmpPreset.quiet_lev = 0.0f; // shown as its lower limit, -80 dB, raised to -60
    TAutoAmpFrm frm;
    frm.LoadValues();
    EXPECT_NEAR(frm.datarg->Value(), -6.0f, 0.05f);
    // The limit of -60 dB is 10^(-60/20) = 0.001 as a factor, and loading writes that back over
    // the 0 set above.
    EXPECT_FLOAT_EQ(frm.daquiet->Value(), -60.0f);
    // Loading applied the shown values once.
    EXPECT_NEAR(CurrentFXParams().AutoAmpPreset.quiet_lev, 0.001f, 1e-5);

    // Setting a bar reaches the current parameters at once; there is no separate apply step.
    frm.darate->SetValue(0.25f);
    EXPECT_FLOAT_EQ(CurrentFXParams().AutoAmpPreset.rate, 0.25f);
    frm.Reset();
    // The defaults are held in decibels too: 0 dB gives the factor 1, and -29 dB about 0.0355.
    EXPECT_NEAR(CurrentFXParams().AutoAmpPreset.target_lev, 1.0f, 1e-6);
    EXPECT_NEAR(CurrentFXParams().AutoAmpPreset.quiet_lev, std::pow(10.0, -29 / 20.0), 1e-6);
    EXPECT_FLOAT_EQ(CurrentFXParams().AutoAmpPreset.rate, 0.1f);
    EXPECT_FLOAT_EQ(CurrentFXParams().AutoAmpPreset.delay, 1.0f);
    frm.chOn->setChecked(true);
    EXPECT_TRUE(CurrentFXParams().AutoAmpOn);
}

TEST_F(SoundToolWindows, AutoAmpPresetsSavedAndLoadedThroughTheWindow)
{
    QTemporaryDir data;
    const QString oldData = GetDataFolder();
    // Presets are saved below the data folder, so it points at a temporary directory for the
    // length of the test.
    SetDataFolder(data.path() + "/");
    TAutoAmpFrm frm;
    frm.LoadValues();
    frm.dadelay->SetValue(2.5f);
    ASSERT_TRUE(frm.SavePreset("My/Preset"));
    // The slash is dropped from the preset's name, which keeps it a single file instead of a
    // subfolder.
    const QString fn = data.path() + "/Presets/AutoAmp/MyPreset.prs";
    ASSERT_TRUE(QFile::exists(fn));
    // Moves the delay off 2.5, so finding 2.5 again below proves that the file was read.
    frm.dadelay->SetValue(1);
    frm.LoadPreset(fn);
    EXPECT_FLOAT_EQ(CurrentFXParams().AutoAmpPreset.delay, 2.5f);
    EXPECT_FLOAT_EQ(frm.dadelay->Value(), 2.5f);
    SetDataFolder(oldData);
}

TEST_F(SoundToolWindows, RuleEditorChecksTheConditionAndWritesTheRule)
{
    // German writes decimals with a comma, which lets the position typed below as "2,5" be read as
    // 2.5 seconds.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        // Without a rule to edit, the window prepares a new one, and it joins the profile's list
        // only when Accept succeeds: the count is still 0 after both refusals.
        TAutoIntroRuleFrm frm(nullptr, nullptr);
        EXPECT_EQ(frm.edName->text(), "AutoJingle1");
        EXPECT_EQ(frm.uProbability->value(), 100);
        frm.chCondition->setChecked(true);
        EXPECT_FALSE(frm.Accept()); // empty condition text
        frm.cbConditionRule->setCurrentIndex(crRange);
        frm.edConditionText->setText("1980");
        EXPECT_FALSE(frm.Accept()); // not "low-high"
        EXPECT_EQ(Profile.GetAutoJingles()->Count(), 0);

        frm.edConditionText->setText("1980-1989");
        frm.edName->setText("Jingle,Intro");
        frm.cbPos->setEditText("2,5");
        frm.TagsList1->SetTagsString("Morning\tUpbeat");
        ASSERT_TRUE(frm.Accept());
    }
    // Back to the C locale before the rule is loaded again, so its position is shown with a point,
    // not a comma.
    QLocale::setDefault(QLocale::c());
    ASSERT_EQ(Profile.GetAutoJingles()->Count(), 1);
    const TAutoJingle* r = Profile.GetAutoJingles()->GetItem(0);
    // The comma typed in the name is removed on the way into the rule.
    EXPECT_EQ(r->Name, "JingleIntro");
    EXPECT_EQ(r->PosSpecial, TAutoJingle::psNone);
    // Positions are kept in milliseconds: 2.5 seconds become 2500.
    EXPECT_EQ(r->PosValue, 2500);
    EXPECT_EQ(r->PosType, ptEndAt);
    EXPECT_EQ(r->CondRule, crRange);
    EXPECT_EQ(r->TagsList, "Morning\tUpbeat");

    // Loaded back into the editor: the typed position shows in seconds with one decimal.
    TAutoIntroRuleFrm again(nullptr, Profile.GetAutoJingles()->GetItem(0));
    EXPECT_EQ(again.cbPos->currentText(), "2.5");
    // The condition was ticked when the rule was saved, so its field opens enabled; the file type
    // filter never was.
    EXPECT_TRUE(again.edConditionText->isEnabled());
    EXPECT_FALSE(again.clFileTypes->isEnabled());
}

TEST_F(SoundToolWindows, RuleListMovesAndSwitchesRules)
{
    for (const char* n : {"a", "b", "c"})
        Profile.GetAutoJingles()->Add()->Name = n;
    TAutoIntroFrm frm;
    frm.FillList();
    ASSERT_EQ(frm.lvRules->count(), 3);
    // The order a, b, c becomes c, a, b, and the selection follows the moved rule to row 0.
    frm.MoveRule(2, 0);
    EXPECT_EQ(Profile.GetAutoJingles()->GetItem(0)->Name, "c");
    EXPECT_EQ(frm.lvRules->currentRow(), 0);
    frm.MoveRule(0, -1); // outside the list: nothing moves
    EXPECT_EQ(Profile.GetAutoJingles()->GetItem(0)->Name, "c");
    // Unticking a row writes straight to the rule at the same index, here "a".
    frm.lvRules->item(1)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(Profile.GetAutoJingles()->GetItem(1)->Enabled);
}

TEST_F(SoundToolWindows, RuleEditorEditsLabelsAsColouredChips)
{
    QTemporaryDir data;
    const QString oldData = GetDataFolder();
    SetDataFolder(data.path() + "/");
    // The editor takes its known labels and their colours from this file in the data folder, so it
    // is written before the window is created.
    TSVTags::SaveSVTrackTags(data.filePath("tagslist.lst"), {{"Morning", 0x4080FF}, {"Upbeat", 0x30A030}});
    TAutoJingle* rule = Profile.GetAutoJingles()->Add();
    rule->Name = "Morning jingles";
    // The label editor is enabled only because the rule's filter is on.
    rule->TagsFilter = true;
    rule->TagsList = "Morning\tUpbeat";
    {
        TAutoIntroRuleFrm frm(nullptr, rule);
        EXPECT_EQ(frm.TagsList1->TagsFN(), data.filePath("tagslist.lst"));
        EXPECT_EQ(frm.TagsList1->Tags(), (QStringList{"Morning", "Upbeat"}));
        EXPECT_TRUE(frm.TagsList1->isEnabled());
        const QString dir = qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/../screens/";
        QDir().mkpath(dir);
        frm.show();
        // Lets the window handle its pending show and layout events before its picture is taken.
        QApplication::processEvents();
        EXPECT_TRUE(frm.grab().save(dir + "TAutoIntroRuleFrm_labels.png"));
        // The deleted label is matched without regard to case: "upbeat" removes "Upbeat". The rule
        // itself is checked after Accept has written the remaining labels to it.
        frm.TagsList1->ApplyDeletedTags({"upbeat"});
        ASSERT_TRUE(frm.Accept());
    }
    EXPECT_EQ(rule->TagsList, "Morning");
    SetDataFolder(oldData);
}
