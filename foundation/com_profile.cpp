/*
 * Builds, loads, saves and restyles the settings object behind the main window, and derives a Qt
 * palette from its colours. Each class keeps a static table of default values linked to its base
 * class's table, and its constructor applies that table before setting the values that depend on
 * screen, DPI or style. Font heights and SavedDPI form a pair: loading a file or a style replaces
 * both, and ScaleFonts then brings the heights to the current DPI. A failed Read is remembered in
 * the object and changes how later saves write. The palette functions at the end only read a
 * profile, and one file-level pointer holds the main window's profile.
 */
#include "foundation/com_profile.h"

#include "foundation/com_settings.h"
#include "foundation/com_stream.h"
#include "foundation/com_svstyle.h"
#include "foundation/com_systemini.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_savestatus.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace {

// A plain pointer without ownership. SetMainProfile is the one place that writes it, and deleting
// a profile does not clear it.
TProfileStd* GlobalMainProfile = nullptr;

// Gives the constructor a size to work with even when there is no screen to ask.
QSize ScreenSize()
{
    // The cast fails when there is no application object or when it is a console QCoreApplication,
    // and primaryScreen may be null as well. Each of these cases falls through to the fixed size.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (QScreen* s = QGuiApplication::primaryScreen())
            return s->geometry().size();
    // With this size the default window comes out at its minimum: 1024 * 3 / 4 = 768 is raised to
    // 800, and 768 * 3 / 4 = 576 to 634.
    return QSize(1024, 768);
}

// Wraps the value as a TColor, so that the variant in the defaults table has the type of the
// TColor properties.
QVariant Color(TColor c)
{
    return QVariant::fromValue<TColor>(c);
}

} // namespace

// ---------------------------------------------------------------------------
// TAutoJingle

const TPropDefaults& TAutoJingle::ClassDefaults()
{
    // Built once, on the first call. The strings must match the Q_PROPERTY names exactly; the
    // compiler does not check them. Properties left out here have no default of their own in this
    // table.
    static const TPropDefaults d({{"Enabled", true},
                                  {"Probability", 100},
                                  {"PosType", QVariant::fromValue(TAutoJingle::ptEndAt)},
                                  {"PosSpecial", QVariant::fromValue(TAutoJingle::psFadeIn)}},
                                 &TCollectionItem::ClassDefaults());
    return d;
}

TAutoJingle::TAutoJingle(TCollection* collection) : TCollectionItem(collection)
{
    // Must stay in the constructor body: the member initialisers in the header run earlier and
    // would otherwise leave Enabled false and Probability 0.
    ClassDefaults().Apply(this);
}

// ---------------------------------------------------------------------------
// Carts

const TPropDefaults& TCartItem::ClassDefaults()
{
    // The table is linked to the base class's through the last argument. The colours are given as
    // plain integers with pfColor, not through Color() as in TProfile's table.
    static const TPropDefaults d({{"Color", 12639424, pfColor | pfDeclared},
                                  {"FontColor", 0, pfColor | pfDeclared},
                                  {"Len", 0, pfDeclared},
                                  {"Loop", false, pfDeclared},
                                  {"Volume", 100, pfDeclared}},
                                 &TCollectionItem::ClassDefaults());
    return d;
}

TCartItem::TCartItem(TCollection* collection) : TCollectionItem(collection)
{
    // While this constructor runs the object is still a plain TCartItem, so a virtual setter
    // called from here is this class's version and never a subclass's override.
    ClassDefaults().Apply(this);
}

// Copies between carts through the virtual setters, so a subclass that overrides them on the
// target sees each value arrive.
void TCartItem::Assign(const TPersistent* source)
{
    auto* s = qobject_cast<const TCartItem*>(source);
    // The cast gives null for a null source as well as for another type; the base class then
    // decides what to do with it.
    if (!s) {
        TCollectionItem::Assign(source);
        return;
    }
    // An overriding setter runs before the later values have arrived: in SetFN, for example,
    // Title() and Len() still give the target's old values.
    SetFN(s->FN());
    SetTitle(s->Title());
    SetLen(s->Len());
    SetColor(s->GetColor());
    SetVolume(s->Volume());
    SetFontColor(s->FontColor());
    SetLoop(s->Loop());
}

const TPropDefaults& TCartPanelSetItem::ClassDefaults()
{
    static const TPropDefaults d({{"Cols", 0, pfDeclared},
                                  {"Rows", 0, pfDeclared},
                                  {"HotKeyBase", 0, pfDeclared},
                                  {"OneAtATime", false, pfDeclared}},
                                 &TCollectionItem::ClassDefaults());
    return d;
}

// The collection pointer is const, so it has to be created in the initialiser list; the page
// itself is passed to it.
TCartPanelSetItem::TCartPanelSetItem(TCollection* collection)
    : TCollectionItem(collection), CartItems(new TCartItemsColl(this))
{
    ClassDefaults().Apply(this);
}

// ---------------------------------------------------------------------------
// TProfileSettings

const TPropDefaults& TProfileSettings::ClassDefaults()
{
    // Holds the base settings' values that differ from the header's initial false and 0.
    // TProfile's table links to this one.
    static const TPropDefaults d({{"ShortTrackDuration", 45}, {"CutSilence", true}, {"HideStreamURL", true}},
                                 &TComponent::ClassDefaults());
    return d;
}

TProfileSettings::TProfileSettings(QObject* parent) : TComponent(parent)
{
    ClassDefaults().Apply(this);
}

// ---------------------------------------------------------------------------
// TProfile

const TPropDefaults& TProfile::ClassDefaults()
{
    // Window size, pane sizes and the encoder folder are absent because the constructor computes
    // them from the screen, the DPI and the data folder. QThreshold is a linear amplitude:
    // 10^(-70/20) = 10^-3.5, about 0.000316. SavedDPI starts at 96 to match the font heights the
    // constructor sets.
    static const TPropDefaults d({{"PlayingBg", Color(clNone), pfColor},
                                  {"PlayedBg", Color(clNone), pfColor},
                                  {"CrossfadeLastPreset", QStringLiteral("Default")},
                                  {"QInterval", 120},
                                  {"QAction", 1},
                                  {"QLoadAuxWhenEmpty", true},
                                  {"QThreshold", 0.000316227766016838}, // -70 dB
                                  {"Taskbar_btn", true},
                                  {"AutoAmpUsePrescan", true},
                                  {"VisOn", true},
                                  {"CenterList", true},
                                  {"ShowCurrentTrackInTI", true},
                                  {"NotesReadTag", true},
                                  {"MuteLevel", -30},
                                  {"CloseBtn", 1},
                                  {"AllowScheduleSort", true},
                                  {"ScheduleSortColumn", -1},
                                  {"RearVolume", 100},
                                  {"RearNextSec", 10},
                                  {"CanChangeTrackPos", true},
                                  {"PlaylistBg", Color(0xFFFFFF), pfColor},
                                  {"ClockFontColor", Color(0), pfColor},
                                  {"WindowColor", Color(14803425), pfColor},
                                  {"SplitterColor", Color(13092807), pfColor},
                                  {"btnShuffle", true},
                                  {"btnRepeat", true},
                                  {"btnBreak", true},
                                  {"btnRepeatList", true},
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
                                  {"ShowInformation", true},
                                  {"PlaylistItemSpacing", 6},
                                  {"SchedulerItemSpacing", 6},
                                  {"SearchItemSpacing", 4},
                                  {"FrameColor", Color(8421504), pfColor},
                                  {"PrevTrackColor", Color(9948159), pfColor},
                                  {"CurTrackColor", Color(11796401), pfColor},
                                  {"NextTrackColor", Color(12645871), pfColor},
                                  {"enc_showparamwnd", true},
                                  {"ScheduleState", true},
                                  {"Sz_HeightM", -1},
                                  {"TitleFormat", QStringLiteral("%artist - %title")},
                                  {"ShowStatusBar", true},
                                  {"ShowToolBar", true},
                                  {"PlaylistDoubleClickFunction", 1},
                                  {"WorkZones", 1},
                                  {"TabsColor", Color(0xFFFFFF), pfColor},
                                  {"TabsActivePlaylistColor", Color(clNone), pfColor},
                                  {"TabSize", 27},
                                  {"ListsColor", Color(clWindow), pfColor},
                                  {"PlaylistIconSet", 1},
                                  {"AutoJinglesEnabled", true},
                                  {"StopFadeDuration", 1000},
                                  {"NextTrackFadeOut", 1500},
                                  {"CPPlaylistFadeOut", 100},
                                  {"CPPlaylistFadeIn", 1000},
                                  {"CPFadeOut", 400},
                                  {"CPFadeIn", 300},
                                  {"CPPlaylistVol", 25},
                                  {"SelectionColor", Color(16767660), pfColor},
                                  {"SelectionSystem", true},
                                  {"DonotStartEventsWhenPaused", true},
                                  {"ShowSchedulerGroups", true},
                                  {"SavedDPI", 96},
                                  {"AutoCheckUpdates", true}},
                                 &TProfileSettings::ClassDefaults());
    return d;
}

int TProfile::DefaultFormWidth(int screenWidth)
{
    // Multiplying before dividing keeps the precision: 1366 * 3 / 4 = 1024, while 1366 / 4 * 3
    // would give 1023. A screen 1920 wide gives 1440.
    return std::max(screenWidth * 3 / 4, 800);
}

int TProfile::DefaultFormHeight(int screenHeight)
{
    // A screen 1080 high gives 810; up to a height of 845 the minimum of 634 applies.
    return std::max(screenHeight * 3 / 4, 634);
}

// The order of steps in the body matters: defaults, fonts, sizes, the first-run style, then
// scaling. The sub-objects are const pointers and are created in the order the header declares
// them, whatever the order of this list.
TProfile::TProfile(QObject* parent)
    : TProfileSettings(parent), CartPanelSet(new TCartPanelSet(this)), CartPanelSetZ2(new TCartPanelSet(this)),
      CartPanelSetZ3(new TCartPanelSet(this)), CartPanelSetZD(new TCartPanelSet(this)), MainFont(new TFont(this)),
      PlayingFont(new TFont(this)), PlayedFont(new TFont(this)), NotesFont(new TFont(this)),
      WindowFont(new TFont(this)), CountersFont(new TFont(this)), AuxFont(new TFont(this)),
      Col_Master(new TMyColumns(this)), Col_Schedule(new TMyColumns(this)), Col_FindResult(new TMyColumns(this)),
      Col_Explorer(new TMyColumns(this)), Col_Report(new TMyColumns(this)), PlaylistTabs(new TPlaylistTabs(this)),
      Zone2Tabs(new TPlaylistTabs(this)), Zone3Tabs(new TPlaylistTabs(this)), ZoneDTabs(new TPlaylistTabs(this)),
      HotKeys(new TIntegerArr(this)), CartWallFont(new TFont(this)), FileTypes(new TFileTypesArray(this)),
      AutoJingles(new TAutoJingles(this))
{
    // Comes first because the later steps overwrite some of these values and ScaleFonts needs the
    // SavedDPI set here.
    ClassDefaults().Apply(this);

    // These heights are meant for 96 DPI; ScaleFonts below adapts them to the screen. MainFont has
    // to be complete before the others copy it.
    MainFont->Name = QStringLiteral("Tahoma");
    MainFont->Height = -11;
    MainFont->Color = 0;
    MainFont->Style = {};
    // Assign copies the style too, so the bold style must be set after it.
    PlayingFont->Assign(MainFont);
    PlayingFont->Style = fsBold;
    PlayedFont->Assign(MainFont);
    NotesFont->Assign(MainFont);
    WindowFont->Assign(MainFont);
    CountersFont->Assign(MainFont);
    // Height and style are set after the copy, for the same reason as with PlayingFont.
    CountersFont->Height = -13;
    CountersFont->Style = fsBold;
    AuxFont->Assign(MainFont);
    CartWallFont->Assign(WindowFont);

    // FormHeight has to be known before Sz_Height, which is 60 percent of it: a screen 1080 high
    // gives 810, and 0.6 * 810 = 486.
    const QSize screen = ScreenSize();
    FormWidth = DefaultFormWidth(screen.width());
    FormHeight = DefaultFormHeight(screen.height());
    const int ppi = GetSettingsPPI();
    // The pane sizes are given for 96 DPI. At 144 DPI, 440 becomes 660, and the zone sizes 300 and
    // 200 become 450 and 300.
    Sz_Width = MulDiv(440, ppi, 96);
    Sz_Height = int(std::lround(0.6 * FormHeight));
    WorkZone2Size = MulDiv(300, ppi, 96);
    WorkZone3Size = MulDiv(200, ppi, 96);
    // The subfolder is appended without a separator, so GetDataFolder's result has to end with
    // one.
    enc_outdir = GetDataFolder() + QStringLiteral("Temp/Encoder");

    // SystemIni may be null, in which case no style is applied. The style must come before
    // ScaleFonts, since it replaces both the font heights and the SavedDPI they are measured in.
    if (SystemIni() && SystemIni()->FirstRun) {
        ApplyStyle(QStringLiteral("Flat"));
        CurrentStyleName = QStringLiteral("Flat");
    }
    TabSize = 27;
    // Scales from 96, or from the style's own DPI if one was applied above.
    ScaleFonts();

    // A new profile starts with two tabs in the first zone; the tab collections of the other zones
    // get none here.
    for (const char* caption : {"Playlist 1", "Playlist 2"}) {
        TPlaylistTab* t = PlaylistTabs->Add();
        t->Caption = QString::fromLatin1(caption);
        t->TabType = 0;
    }
    // The list is still empty here, so this adds the whole default set.
    FillDefaultHotKeys();
    AddDefaultFileTypeRows(FileTypes);

    AutoJinglesEnabled = true;
    LastSearchDirection = 1;
    AutoCheckUpdates = true;
    ShowSchedulerGroups = true;
    AllowPrelistenMutePlaylist = true;
}

// Loads into the existing object, so pointers to its fonts and collections stay valid.
void TProfile::Read(const QString& fileName)
{
    // Only slFailed counts as a failure. The flag is set anew on each call, so a later successful
    // Read clears it.
    FReadFailed = LoadSettingsFile(this, fileName) == slFailed;
    // The loaded heights belong to the loaded SavedDPI, so scaling has to follow the load. A file
    // saved at 96 DPI and read at 144 is scaled from 96 to 144 here.
    ScaleFonts();
    FillDefaultHotKeys();
}

// Changes the profile as Save does: the fonts are rescaled and SavedDPI is updated before the text
// is made. It neither reads nor changes the failed-read flag.
QByteArray TProfile::SaveText(const QString& fileName)
{
    ScaleFonts();
    SavedDPI = GetSettingsPPI();
    return ComponentTextOf(this, fileName);
}

bool TProfile::Save(const QString& fileName)
{
    // Must run before the text is written, so that the heights and the SavedDPI stored in the file
    // belong together.
    ScaleFonts();
    SavedDPI = GetSettingsPPI();
    // The normal way, taken when the last Read did not fail or when there was none.
    if (!FReadFailed)
        return SaveSettingsFile(this, fileName, QStringLiteral("Error saving profile: %s."));
    // Writes the file directly, so the steps of reporting an error and noting the save are done
    // here. FReadFailed stays set after a successful save, so further saves take this way too
    // until a Read succeeds.
    try {
        SaveComponentToTextFile(this, fileName);
        // Reached only when the write did not throw.
        NoteSaved(fileName);
        return true;
    } catch (const std::exception& e) {
        ReportSaveError(fileName, QStringLiteral("Error saving profile: %1.").arg(QString::fromUtf8(e.what())));
        return false;
    }
}

void TProfile::AddDefaultFileTypes()
{
    AddDefaultFileTypeRows(FileTypes, 4);
}

// May be called any number of times: storing the new DPI makes the next call start from it. Going
// from 96 to 144, the first call scales from 96 to 144 and a second one from 144 to 144.
void TProfile::ScaleFonts()
{
    const int ppi = GetSettingsPPI();
    // Lists all eight fonts of the profile. A font added to the class has to be added here too, or
    // its height stays at the old DPI.
    ScaleFontHeights({NotesFont, MainFont, CountersFont, WindowFont, AuxFont, PlayingFont, PlayedFont, CartWallFont},
                     SavedDPI, ppi);
    SavedDPI = ppi;
}

void TProfile::FillDefaultHotKeys()
{
    // Starts at the current count, so existing entries keep their values. A list of 16 gets only
    // entries 16 and 17, which are 88 and -68; a list of 18 or more is left alone.
    for (int i = HotKeys->Count(); i < int(std::size(DefaultHotKeys)); ++i)
        HotKeys->Add()->Value = DefaultHotKeys[i];
}

// Reads the style into a temporary object first, so each early return leaves the profile as it
// was.
void TProfile::ApplyStyle(const QString& styleName)
{
    const QString folder = GetDataFolder();
    if (!QFileInfo::exists(TSVStyle::GetFN(folder, styleName)))
        return;
    TSVStyle style(folder);
    try {
        if (!style.Read(styleName))
            return;
    } catch (const std::exception&) {
        return; // a backup that could not be restored: the profile keeps its values
    }
    // NotesFont and CartWallFont are not taken from the style.
    MainFont->Assign(style.MainFont);
    AuxFont->Assign(style.AuxFont);
    CountersFont->Assign(style.CountersFont);
    PlayingFont->Assign(style.PlayingFont);
    PlayedFont->Assign(style.PlayedFont);
    WindowFont->Assign(style.WindowFont);
    PlayingBg = style.PlayingBackground;
    PlayedBg = style.PlayedBackground;
    PlaylistBg = style.PlaylistBg;
    WindowColor = style.WindowColor;
    SplitterColor = style.SplitterColor;
    TabsColor = style.TabsColor;
    ListsColor = style.ListsColor;
    FrameColor = style.FrameColor;
    PlaybackButtonStyle = style.PlaybackButtonStyle;
    IconSetIdx = style.IconSetIdx;
    PlaylistIconSet = style.PlaylistIconSet;
    // The copied heights are in the style's DPI, so SavedDPI must change with them. The caller has
    // to run ScaleFonts afterwards to bring the fonts to the current DPI, as the constructor does.
    SavedDPI = style.SavedDPI;
    // A fixed value, not one read from the style. CurrentStyleName is left to the caller.
    WindowStyle = QStringLiteral("Windows");
}

// ---------------------------------------------------------------------------
// TProfileStd

const TPropDefaults& TProfileStd::ClassDefaults()
{
    // Adds the jingle volumes on top of TProfile's table.
    static const TPropDefaults d({{"JinglVolume", 100}, {"JVol", 25}}, &TProfile::ClassDefaults());
    return d;
}

TProfileStd::TProfileStd(QObject* parent) : TProfile(parent), Jingles(new TStringArr(this))
{
    ClassDefaults().Apply(this);
    // Creates ten entries, so a new profile has indexes 0 to 9 to fill.
    for (int i = 0; i < 10; ++i)
        Jingles->Add();
}

TProfileStd* MainProfile()
{
    return GlobalMainProfile;
}

// Does not free the previous profile. Whoever deletes the current one must pass null or a
// successor, or MainProfile would return a dangling pointer.
void SetMainProfile(TProfileStd* profile)
{
    GlobalMainProfile = profile;
}

TColor ListsTextColor(const TProfile& profile)
{
    // ListsColor may be a system colour such as its default clWindow, so it is turned into real
    // RGB before its luminance is taken. The limit of 100 still counts as dark.
    return ColorLuminance(ColorToRGB(profile.ListsColor)) <= 100 ? profile.GetWindowFont()->Color : TColor(0);
}

namespace {

// a moved the fraction t of the way to b.
QColor MixColor(const QColor& a, const QColor& b, double t)
{
    // Works on one channel: t = 0 gives x and t = 1 gives y. From 40 to 240 with t = 0.14 it gives
    // 40 + 28 = 68. Alpha is not carried over, so the result is opaque.
    const auto mix = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

} // namespace

// Rows of lists are small, thin text: their selection gets more than body text's 4.5:1.
constexpr double KSelectionContrast = 6;

void MakeSelectionReadable(QPalette& APalette)
{
    // The Disabled group is left out; StylePalette sets its highlight separately.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        QColor ground = APalette.color(g, QPalette::Highlight);
        const QColor text = APalette.color(g, QPalette::HighlightedText);
        // Away from the text's own lightness, a step at a time.
        const QColor away = text.lightness() >= 128 ? QColor(Qt::black) : QColor(Qt::white);
        // Each step covers 8 percent of the remaining way, so a channel of 200 going to black
        // becomes 184, then 169. A ground that already has enough contrast is not touched. The cap
        // is needed because some texts can't reach 6:1: by the WCAG formula a mid-grey of 128 gets
        // only about 5.3:1 even on black.
        for (int step = 0; step < 20 && ContrastRatio(ground, text) < KSelectionContrast; ++step)
            ground = MixColor(ground, away, 0.08);
        APalette.setColor(g, QPalette::Highlight, ground);
        APalette.setColor(g, QPalette::HighlightedText, text);
    }
}

QPalette StylePalette(const TProfile& profile)
{
    // Starts from the application's palette, so roles not set below keep its colours.
    QPalette p;
    if (ColorLuminance(profile.WindowColor) > 100) {
        // On a light window the selection roles are still adjusted, though nothing is taken from
        // the profile.
        MakeSelectionReadable(p);
        return p;
    }
    const QColor window = ColorToQColor(profile.WindowColor);
    const QColor text = ColorToQColor(profile.GetWindowFont()->Color);
    const QColor lists = ColorToQColor(profile.ListsColor);
    const QColor listText = ColorToQColor(ListsTextColor(profile));
    // The greys of the dark theme are steps from the window colour towards the text colour: 0.08
    // for a disabled button, 0.14 for a button, then 0.22 and 0.35 for the lighter edges.
    const QColor button = MixColor(window, text, 0.14);
    // setColor without a group sets the Active, Inactive and Disabled groups at once. The Disabled
    // colours therefore have to be set after these calls, or they would be overwritten.
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    // Fields and check boxes a step off the lists' colour, so that they stand out where the
    // lists' colour is the window's (the lists set the lists' colour themselves).
    const QColor base = MixColor(lists, listText, 0.12);
    // With a list colour of 32 and a text of 232 per channel, the fields get 32 + 0.12 * 200 = 56.
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, MixColor(base, listText, 0.06));
    p.setColor(QPalette::Text, listText);
    p.setColor(QPalette::PlaceholderText, MixColor(lists, listText, 0.5));
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, MixColor(window, text, 0.35));
    p.setColor(QPalette::Midlight, MixColor(window, text, 0.22));
    p.setColor(QPalette::Mid, ColorToQColor(profile.FrameColor));
    p.setColor(QPalette::Dark, MixColor(window, Qt::black, 0.5));
    p.setColor(QPalette::Shadow, Qt::black);
    // The link colours are fixed light tones, independent of the profile.
    p.setColor(QPalette::Link, QColor(0x6C, 0xB4, 0xFF));
    p.setColor(QPalette::LinkVisited, QColor(0xB4, 0x9C, 0xFF));
    p.setColor(QPalette::ToolTipBase, button);
    p.setColor(QPalette::ToolTipText, text);
    // The desktop's selection colour, with a text that reads on it.
    const QColor highlight = QPalette().color(QPalette::Highlight);
    // The text is only a first choice of white or black by the ground's lightness; the final call
    // then adjusts the ground to it.
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, highlight.lightness() < 150 ? QColor(Qt::white) : QColor(Qt::black));
    const QColor dim = MixColor(window, text, 0.45);
    // Placeholder text is dimmed to the same colour as the other disabled texts, replacing the
    // half-way mix set above.
    for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText})
        p.setColor(QPalette::Disabled, r, dim);
    p.setColor(QPalette::Disabled, QPalette::Button, MixColor(window, text, 0.08));
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    p.setColor(QPalette::Disabled, QPalette::Highlight, MixColor(window, text, 0.3));
    // Has to come after Highlight and HighlightedText are both set, since it measures one against
    // the other.
    MakeSelectionReadable(p);
    return p;
}
