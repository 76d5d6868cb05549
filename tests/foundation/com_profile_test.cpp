/*
 * Checks profiles and the smaller settings files built in the same way: default values, saving and
 * loading, and the adjustments made while loading. A profile is filled, saved to a path in the
 * data folder and read into a new object, often compared through its component text. Loading does
 * more than copy values, as it tops up a short hot key list and rescales fonts to the current
 * screen resolution. Construction depends on shared state too, namely the settings resolution and
 * the global system settings with their first-run flag, so tests set these before they create a
 * profile.
 */
#include "foundation/com_profile.h"

#include "foundation/com_baseini.h"
#include "foundation/com_stream.h"
#include "foundation/com_svstyle.h"
#include "foundation/com_systemini.h"
#include "settings_test_helpers.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using ProfileTest = SettingsFolderTest;

TEST_F(ProfileTest, Defaults)
{
    TProfileStd p;
    // The window sizes are missing from this list because they depend on the screen of the machine
    // that runs the test.
    ExpectProperties(&p, {{"DoNotCrossfadeShortTracks", false},
                          {"ShortTrackDuration", 45},
                          {"CutSilence", true},
                          {"HideStreamURL", true},
                          {"IncludeStreamNameInTitle", false},
                          {"AutoRemoveStop", false},
                          {"Break1", false},
                          {"PlayingBg", uint(clNone)},
                          {"PlayedBg", uint(clNone)},
                          {"Gain", 0},
                          {"CrossfadeLastPreset", "Default"},
                          {"QOn", false},
                          {"QInterval", 120},
                          {"QAction", 1},
                          {"QLoadAuxWhenEmpty", true},
                          {"QThreshold", 0.000316227766016838},
                          {"LastPlaylistTabIndex", 0},
                          {"Taskbar_btn", true},
                          {"AutoAmpUsePrescan", true},
                          {"VisOn", true},
                          {"CenterList", true},
                          {"ShowCurrentTrackInTI", true},
                          {"NotesReadTag", true},
                          {"MuteLevel", -30},
                          {"CloseBtn", 1},
                          {"AllowSort", false},
                          {"AllowScheduleSort", true},
                          {"ScheduleSortColumn", -1},
                          {"RearVolume", 100},
                          {"RearNextSec", 10},
                          {"CanChangeTrackPos", true},
                          {"PlaylistBg", 0xFFFFFF},
                          {"ClockFontColor", 0},
                          {"WindowColor", 14803425},
                          {"SplitterColor", 13092807},
                          {"btnShuffle", true},
                          {"btnManual", true},
                          {"AllowPrelistenMutePlaylist", true},
                          {"ctrVolume", true},
                          {"AutoSavePrf", true},
                          {"Volume", 1000},
                          {"FormTop", -1},
                          {"FormLeft", -1},
                          {"NPPanelProp0", 1.6499998092651367},
                          {"NPPanelProp1", 1.6499998092651367},
                          {"ScheduleFadeTime", 600},
                          {"OverlayFadeIn", 300},
                          {"OverlayFadeOut", 400},
                          {"MuteFadeTime", 1000},
                          {"LastSearchDirection", 1},
                          {"ScheduleAnnounceTime", 10},
                          {"ShowLeftTab", true},
                          {"ShowCenterPanel", false},
                          {"ShowInformation", true},
                          {"PlaylistItemSpacing", 6},
                          {"SchedulerItemSpacing", 6},
                          {"SearchItemSpacing", 4},
                          {"FrameColor", 8421504},
                          {"PrevTrackColor", 9948159},
                          {"CurTrackColor", 11796401},
                          {"NextTrackColor", 12645871},
                          {"enc_outdir", Data + "Temp/Encoder"},
                          {"enc_showparamwnd", true},
                          {"ScheduleState", true},
                          {"Sz_Width", 440},
                          {"Sz_HeightM", -1},
                          {"TitleFormat", "%artist - %title"},
                          {"ShowStatusBar", true},
                          {"ShowToolBar", true},
                          {"PlaylistDoubleClickFunction", 1},
                          {"WorkZones", 1},
                          {"WorkZone2Size", 300},
                          {"WorkZone3Size", 200},
                          {"TabsColor", 0xFFFFFF},
                          {"TabsActivePlaylistColor", uint(clNone)},
                          {"TabSize", 27},
                          {"ListsColor", uint(clWindow)},
                          {"CurrentStyleName", ""},
                          {"PlaylistIconSet", 1},
                          {"AutoJinglesEnabled", true},
                          {"StopFadeDuration", 1000},
                          {"NextTrackFadeOut", 1500},
                          {"CPPlaylistFadeOut", 100},
                          {"CPPlaylistFadeIn", 1000},
                          {"CPFadeOut", 400},
                          {"CPFadeIn", 300},
                          {"CPPlaylistVol", 25},
                          {"SelectionColor", 16767660},
                          {"SelectionSystem", true},
                          {"DonotStartEventsWhenPaused", true},
                          {"ShowSchedulerGroups", true},
                          {"SavedDPI", 96},
                          {"AutoCheckUpdates", true},
                          {"JinglVolume", 100},
                          {"JVol", 25},
                          {"JingleFadeIn", 0},
                          {"JingleFadeOut", 0}});
    // The height is derived, 60 percent of the form height, rounded: a form height of 810 gives
    // 486. It is compared with the object's own FormHeight so that the check holds on any screen.
    EXPECT_EQ(p.Sz_Height, int(std::lround(0.6 * p.FormHeight)));
    EXPECT_EQ(p.MainFont->Name, "Tahoma");
    EXPECT_EQ(p.MainFont->Height, -11);
    EXPECT_EQ(p.MainFont->Color, 0u);
    EXPECT_EQ(p.MainFont->Style, TFont::TFontStyles());
    EXPECT_EQ(p.PlayingFont->Style, TFont::TFontStyles(fsBold));
    EXPECT_EQ(p.CountersFont->Height, -13);
    EXPECT_EQ(p.CountersFont->Style, TFont::TFontStyles(fsBold));
    // These fonts start out equal to the main font in all that the comparison covers, so a change
    // to the main font's defaults must reach them too.
    for (TFont* f : {p.PlayedFont, p.NotesFont, p.WindowFont, p.AuxFont, p.CartWallFont})
        EXPECT_TRUE(*f == *p.MainFont);
    // An ASSERT guards the count because the next lines fetch item 1, which must exist.
    ASSERT_EQ(p.PlaylistTabs->Count(), 2);
    EXPECT_EQ(p.PlaylistTabs->GetItem(1)->Caption, "Playlist 2");
    EXPECT_EQ(p.PlaylistTabs->GetItem(1)->TabType, 0);
    EXPECT_EQ(p.FileTypes->Count(), 10);
    ASSERT_EQ(p.HotKeys->Count(), 18);
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(p.HotKeys->GetItem(i)->Value, DefaultHotKeys[i]);
    ASSERT_EQ(p.Jingles->Count(), 10);
    EXPECT_EQ(p.CartPanelSet->Count(), 0);
    EXPECT_EQ(p.AutoJingles->Count(), 0);

    // 1440 is three quarters of 1920. Three quarters of 1024 would be 768, but the small screen
    // gets 800.
    EXPECT_EQ(TProfile::DefaultFormWidth(1024), 800);
    EXPECT_EQ(TProfile::DefaultFormWidth(1920), 1440);
    // The height behaves alike: 810 is three quarters of 1080, while 768 gives 634 and not 576.
    EXPECT_EQ(TProfile::DefaultFormHeight(768), 634);
    EXPECT_EQ(TProfile::DefaultFormHeight(1080), 810);
}

// The first half saves a profile with changed fields and nested items and compares it after
// loading. The second half loads a profile with too few hot keys.
TEST_F(ProfileTest, RoundTripAndHotKeyPadding)
{
    TProfileStd p;
    p.Volume = 640;
    p.AuxFont->Name = "DejaVu Sans";
    p.Zone2Tabs->Add()->Caption = "Carts";
    p.Zone2Tabs->GetItem(0)->TabType = 2;
    p.Jingles->GetItem(3)->Value = "/jingles/j4.mp3";
    TAutoJingle* aj = p.AutoJingles->Add();
    aj->Name = "Intro";
    aj->CondField = cfGenre;
    aj->CondRule = crRange;
    aj->PosType = ptStartAt;
    aj->SkipFTList = QStringList{"Commercial"};
    // The effect settings are a separate structure that the profile carries as one text property.
    // They are turned into text here, travel through the file as a string and are parsed again
    // below.
    TFXParams fx;
    fx.Reset();
    fx.AutoAmpOn = true;
    p.AdditionalFX = fx.ToText();
    const QString fn = Data + "Profile/Test.prf";
    QDir().mkpath(Data + "Profile");
    ASSERT_TRUE(p.Save(fn));
    // The header names the actual class, so a TProfileStd is not written as a plain TProfile.
    EXPECT_TRUE(ReadFile(fn).startsWith("object TProfileStd\r\n"));
    EXPECT_TRUE(QFileInfo::exists(fn + ".bak"));

    TProfileStd back;
    back.Read(fn);
    EXPECT_FALSE(back.ReadFailed());
    EXPECT_EQ(ComponentToText(&back), ComponentToText(&p));
    TFXParams fxBack;
    // Parsing has to succeed before the comparison means anything; comparing the bytes then covers
    // the whole effect structure and not just AutoAmpOn.
    EXPECT_TRUE(fxBack.FromText(back.AdditionalFX));
    EXPECT_EQ(fxBack.ToBytes(), fx.ToBytes());
    EXPECT_EQ(back.AutoJingles->GetItem(0)->CondRule, crRange);

    // A profile with 12 hot keys gains the last six defaults.
    TProfileStd twelve;
    // Deleting from the end keeps the first twelve keys at their positions, as a hot key is known
    // by its index.
    while (twelve.HotKeys->Count() > 12)
        twelve.HotKeys->Delete(twelve.HotKeys->Count() - 1);
    // A value unlike the default shows that loading keeps the stored keys and only adds those that
    // are absent.
    twelve.HotKeys->GetItem(0)->Value = 999;
    twelve.Save(fn);
    TProfileStd padded;
    padded.Read(fn);
    ASSERT_EQ(padded.HotKeys->Count(), 18);
    EXPECT_EQ(padded.HotKeys->GetItem(0)->Value, 999);
    std::vector<int> last;
    for (int i = 12; i < 18; ++i)
        last.push_back(padded.HotKeys->GetItem(i)->Value);
    // The six values are written out instead of being taken from DefaultHotKeys, so an accidental
    // change to that table is noticed here.
    EXPECT_EQ(last, (std::vector<int>{1, 1, 119, 117, 88, -68}));
}

// Font heights are stored for the resolution noted in SavedDPI and converted on loading if the
// current one differs.
TEST_F(ProfileTest, FontsFollowTheScreenResolution)
{
    const QString fn = Data + "p.prf";
    // Must come before the profile is created, because construction takes SavedDPI from it.
    SetSettingsPPI(120);
    TProfile p; // made at 120 dpi: SavedDPI 120
    p.MainFont->Height = -15;
    p.CartWallFont->Height = -20;
    ASSERT_TRUE(p.Save(fn));
    EXPECT_TRUE(ReadFile(fn).contains("  SavedDPI = 120\r\n"));
    // From here on the program seems to run on a 96 dpi screen, while the file still says 120.
    SetSettingsPPI(96);
    TProfile back;
    back.Read(fn);
    EXPECT_EQ(back.MainFont->Height, -12); // -15 * 96 / 120
    // The cart wall font is scaled by the same factor: -20 * 96 / 120 is -16.
    EXPECT_EQ(back.CartWallFont->Height, -16);
    // SavedDPI has to follow the converted heights. If it stayed at 120, the next save and load
    // would shrink the fonts again, from -12 to about -10.
    EXPECT_EQ(back.SavedDPI, 96);
    back.Save(fn);
    EXPECT_TRUE(ReadFile(fn).contains("  SavedDPI = 96\r\n"));
}

// Unlike player.ini, a profile may be saved after a failed read. The rule here is that its backup,
// the last copy known to load, is not overwritten by such a save.
TEST_F(ProfileTest, DamagedProfileKeepsItsGoodBackup)
{
    const QString fn = Data + "p.prf";
    TProfile good;
    good.Volume = 123;
    ASSERT_TRUE(good.Save(fn));
    // Taken after a good save, so it holds Volume 123 and can be compared byte for byte at the
    // end.
    const QByteArray backup = ReadFile(fn + ".bak");
    // Volume is readable and the set after Gain is never closed, so the error again follows a
    // value that could have been taken.
    WriteFile(fn, "object TProfile\r\n  Volume = 5\r\n  Gain = [\r\n");

    TProfile p;
    p.Read(fn);
    EXPECT_TRUE(p.ReadFailed());
    EXPECT_EQ(p.Volume, 1000); // nothing taken from the damaged file
    // After the failed read the object is still complete and usable, with the full set of default
    // hot keys.
    EXPECT_EQ(p.HotKeys->Count(), 18);
    ASSERT_TRUE(p.Save(fn)); // the profile itself is saved again ...
    EXPECT_TRUE(ReadFile(fn).contains("  Volume = 1000\r\n"));
    EXPECT_EQ(ReadFile(fn + ".bak"), backup); // ... but not over its last good copy
}

// A cart file is an ordinary profile file whose only filled list is the one with the cart page.
TEST_F(ProfileTest, CartFileHoldsOnePage)
{
    const QString fn = Data + "carts.crt";
    TProfile writer;
    // A new profile comes with file types, tabs and hot keys of its own; they are emptied so that
    // the file does not carry them.
    writer.CartPanelSet->Clear();
    writer.FileTypes->Clear();
    writer.PlaylistTabs->Clear();
    writer.HotKeys->Clear();
    TCartPanelSetItem* page = writer.CartPanelSet->Add();
    page->Caption = "Page";
    page->Cols = 4;
    TCartItem* cart = page->CartItems->Add();
    cart->SetFN("/carts/a.wav");
    cart->SetTitle("A");
    ASSERT_TRUE(writer.Save(fn));
    const QByteArray text = ReadFile(fn);
    EXPECT_TRUE(text.startsWith("object TProfile\r\n"));
    // The cart's and the page's declared defaults stay out.
    EXPECT_FALSE(text.contains("\n          Volume = "));
    // The line break and the ten spaces tie the search to keys of the cart itself. The profile has
    // keys of its own at two spaces, Volume among them, which must not match.
    EXPECT_FALSE(text.contains("\n          Color = "));
    EXPECT_FALSE(text.contains("\n          Loop = "));
    EXPECT_TRUE(text.contains("\n          FN = '/carts/a.wav'\r\n"));
    // Page keys stand at six spaces. Rows was left at its default and is absent, Cols was changed
    // to 4 and is present.
    EXPECT_FALSE(text.contains("\n      Rows = "));
    EXPECT_TRUE(text.contains("\n      Cols = 4\r\n"));

    TProfile reader;
    reader.Read(fn);
    ASSERT_EQ(reader.CartPanelSet->Count(), 1);
    ASSERT_EQ(reader.CartPanelSet->GetItem(0)->CartItems->Count(), 1);
    const TCartItem* back = reader.CartPanelSet->GetItem(0)->CartItems->GetItem(0);
    EXPECT_EQ(back->FN(), "/carts/a.wav");
    // Volume and colour were not in the file, so these values come from the cart item's own
    // construction.
    EXPECT_EQ(back->Volume(), 100);
    EXPECT_EQ(back->GetColor(), 12639424u);
    // The file was saved with no hot keys, and loading still ends with 18: the padding also works
    // from an empty list.
    EXPECT_EQ(reader.HotKeys->Count(), 18);
}

namespace {
// A cart button's item: counts the keys that reach it.
class TCountingCart : public TCartItem
{
public:
    using TCartItem::TCartItem;
    // Each override counts the call and then passes the value on, so the item is still filled as
    // usual. The comma operator runs its left side first.
    void SetFN(const QString& v) override { ++Calls, TCartItem::SetFN(v); }
    void SetTitle(const QString& v) override { ++Calls, TCartItem::SetTitle(v); }
    void SetLen(int v) override { ++Calls, TCartItem::SetLen(v); }
    void SetColor(TColor v) override { ++Calls, TCartItem::SetColor(v); }
    void SetVolume(int v) override { ++Calls, TCartItem::SetVolume(v); }
    void SetFontColor(TColor v) override { ++Calls, TCartItem::SetFontColor(v); }
    void SetLoop(bool v) override { ++Calls, TCartItem::SetLoop(v); }
    int Calls = 0;
};
} // namespace

// A cart button can react to changes by overriding the setters. That works only if Assign calls
// them instead of copying the fields directly.
TEST(CartItems, AssignGoesThroughTheSetters)
{
    TCartItemsColl coll;
    TCartItem* src = coll.Add();
    src->SetFN("x.mp3");
    src->SetLoop(true);
    src->SetVolume(50);
    TCountingCart dst;
    dst.Assign(src);
    // One call for each of the seven overridden setters. The test changed only three values on the
    // source, so Assign also passes on those left at their defaults.
    EXPECT_EQ(dst.Calls, 7);
    EXPECT_EQ(dst.FN(), "x.mp3");
    EXPECT_TRUE(dst.Loop());
    EXPECT_EQ(dst.Volume(), 50);
    EXPECT_EQ(dst.GetColor(), 12639424u);
}

// Builds a profile in three situations: first run without a style file, first run with one, and a
// later run. The style is applied during construction, so each case needs a new profile in its own
// block.
TEST_F(ProfileTest, FirstRunTakesTheFlatStyle)
{
    auto* system = new TSystemIni;
    // Profiles look at the global system settings while they are constructed, so this must precede
    // the first one. A new TSystemIni has its first-run flag set, as the next block shows.
    SetSystemIni(system);
    {
        TProfile plain; // no style file: built-in values
        // The style name is set even though no such style could be loaded; the colours then stay
        // at their built-in values.
        EXPECT_EQ(plain.CurrentStyleName, "Flat");
        EXPECT_EQ(plain.WindowColor, 14803425u);
        EXPECT_EQ(plain.WindowStyle, "");
    }
    QDir().mkpath(Data + "Style");
    // The style gets values unlike the profile's defaults, so each check below tells whether a
    // property was taken over.
    TSVStyle flat(Data);
    flat.WindowColor = 0x010203;
    flat.MainFont->Name = "Flat Sans";
    // This font and the tab size are there to prove the opposite: a style may hold them, but the
    // profile must ignore them.
    flat.CartWallFont->Name = "Not Copied";
    flat.TabSize = 40;
    flat.PlaybackButtonStyle = "Flat";
    // The name has to be the one a first-run profile asks for, or the block below would see
    // built-in values again.
    ASSERT_TRUE(flat.Save("Flat"));
    {
        TProfile styled;
        EXPECT_EQ(styled.CurrentStyleName, "Flat");
        EXPECT_EQ(styled.WindowColor, 0x010203u);
        EXPECT_EQ(styled.MainFont->Name, "Flat Sans");
        EXPECT_EQ(styled.CartWallFont->Name, "Tahoma");
        // 27 is the profile's own default; the 40 from the style is not taken.
        EXPECT_EQ(styled.TabSize, 27);
        EXPECT_EQ(styled.PlaybackButtonStyle, "Flat");
        // The test did not set WindowStyle on the style, so this is the style's own default.
        // Without a style file the same property was empty above.
        EXPECT_EQ(styled.WindowStyle, "Windows");
    }
    // The style file is still there. Only the flag changes, which shows that the flag and not the
    // file decides whether the style is applied.
    system->FirstRun = false;
    {
        TProfile later;
        EXPECT_EQ(later.CurrentStyleName, "");
        EXPECT_EQ(later.WindowColor, 14803425u);
    }
    // Takes the object out of the global slot so that later tests do not build their profiles
    // under these system settings.
    SetSystemIni(nullptr);
}

// The two remaining settings objects are checked in the same way: defaults first, then a changed
// value and a new collection item, then a save and a comparison with a second object.
TEST_F(ProfileTest, BaseAndReportsIni)
{
    TBaseIni base;
    ExpectProperties(&base, {{"ListColor", uint(clWindow)},
                             {"ItemSpacing", 0},
                             {"OverwriteCopy", false},
                             {"LastVolume", 100},
                             {"LastBaseId", -1},
                             {"IncludeAudio", true},
                             {"IncludeVideo", false},
                             {"SPPos", 1},
                             {"AUTime", 0.125},
                             {"MixThreshold", -14.0},
                             {"TargetLufs", -9.0},
                             {"NormalizeSkipNonZero", true},
                             {"BpmSkip", false},
                             {"SilenceSkipNonZero", true},
                             {"MixSkipNonZero", true},
                             {"SavedDPI", 96}});
    EXPECT_EQ(base.ListFont->Height, -11);
    base.LastDir = "/music";
    // The added column makes sure that a nested collection goes through the file as well as plain
    // values.
    base.ListColumns->Add()->Width = 120;
    ASSERT_TRUE(base.Save());
    TBaseIni baseBack;
    baseBack.Read(true);
    // Equal text on both sides means that no written key was lost or altered on the way.
    EXPECT_EQ(ComponentToText(&baseBack), ComponentToText(&base));

    TReportsIni reports;
    ExpectProperties(&reports, {{"SortDirection", 0}, {"PageNumber", true}, {"SplitPages", true}, {"FilterFN", false}});
    reports.Fields->Add()->Value = 3;
    reports.FilterTitleS = "news";
    ASSERT_TRUE(reports.Save());
    // Shows that Save, called without a path, chose reports.ini in the data folder, and that the
    // header carries the class name.
    EXPECT_TRUE(ReadFile(Data + "reports.ini").startsWith("object TReportsIni\r\n"));
    TReportsIni reportsBack;
    reportsBack.Read();
    EXPECT_EQ(ComponentToText(&reportsBack), ComponentToText(&reports));
}
