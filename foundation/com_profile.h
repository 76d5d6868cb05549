/*
 * Declares the settings tree of a profile: plain values as public fields, and fonts, tabs,
 * columns, hot keys, cart walls and jingle rules as sub-objects held by const pointers. Each
 * setting is also a Qt property, which lets the defaults tables address it by name. A constructor
 * first gives the fields zero values, then applies its class's table, so the initialisers seen
 * here are often not the values a new object ends up with. After construction a profile is usually
 * filled by Read, which also rescales fonts and pads hot keys, and written by Save or SaveText.
 * The free functions at the end give access to the main profile and turn a profile's colours into
 * a widget palette.
 */
#pragma once

// Profiles ("Profile/<name>.prf"): how the main window looks and behaves, with its
// work-zone tabs, fonts and colours, file-type rules, cart walls, hot keys, fades
// and automatic jingle rules.

#include "foundation/com_collections.h"

#include <QPalette>

// ---------------------------------------------------------------------------
// Automatic intro and jingle rules

class TAutoJingle : public TCollectionItem
{
    Q_OBJECT
public:
    // The unqualified constants after the class repeat these names one by one, so a new value
    // needs its own constant there.
    enum TAJConditionField { cfArtist, cfGenre, cfComment, cfPath, cfYear, cfBpm };
    // Registers the enum with Qt's meta-object system, so its values can be converted to and from
    // their names.
    Q_ENUM(TAJConditionField)
    enum TAJConditionRule { crStarts, crEnds, crContains, crNotContains, crEquals, crNotEquals, crRange };
    Q_ENUM(TAJConditionRule)
    enum TAJPosType { ptStartAt, ptEndAt };
    Q_ENUM(TAJPosType)
    enum TAJPosSpecial { psNone, psIntro, psFadeIn };
    Q_ENUM(TAJPosSpecial)

private:
    // MEMBER reads and writes the field directly, with no setter and no change signal. The names
    // are also used as strings in ClassDefaults, so renaming a property means changing its entry
    // there too.
    Q_PROPERTY(bool Enabled MEMBER Enabled)
    Q_PROPERTY(QString Name MEMBER Name)
    Q_PROPERTY(QString Path MEMBER Path)
    Q_PROPERTY(int Probability MEMBER Probability)
    Q_PROPERTY(bool Condition MEMBER Condition)
    Q_PROPERTY(TAJConditionField CondField MEMBER CondField)
    Q_PROPERTY(TAJConditionRule CondRule MEMBER CondRule)
    Q_PROPERTY(QString CondText MEMBER CondText)
    Q_PROPERTY(bool TagsFilter MEMBER TagsFilter)
    Q_PROPERTY(QString TagsList MEMBER TagsList)
    Q_PROPERTY(int TagsType MEMBER TagsType)
    Q_PROPERTY(bool SkipFileTypes MEMBER SkipFileTypes)
    Q_PROPERTY(TAJPosType PosType MEMBER PosType)
    Q_PROPERTY(int PosValue MEMBER PosValue)
    Q_PROPERTY(TAJPosSpecial PosSpecial MEMBER PosSpecial)
    Q_PROPERTY(bool SkipAfterFileTypes MEMBER SkipAfterFileTypes)
    Q_PROPERTY(QStringList SkipFTList MEMBER SkipFTList)
    SV_PROPERTY_DEFAULTS
public:
    // Q_INVOKABLE lets the meta-object create an item without knowing its class at compile time.
    // Without a collection the item stands alone.
    Q_INVOKABLE explicit TAutoJingle(TCollection* collection = nullptr);

    // The initialisers here only give defined values until the constructor applies the table. A
    // new rule then has Enabled true, Probability 100, PosType ptEndAt and PosSpecial psFadeIn.
    bool Enabled = false;
    QString Name;
    QString Path;        // file, folder or list of the jingles
    int Probability = 0; // percent
    // Off in a new rule, as are TagsFilter and the two skip flags, because the defaults table does
    // not name them.
    bool Condition = false;
    TAJConditionField CondField = cfArtist;
    TAJConditionRule CondRule = crStarts;
    QString CondText;
    bool TagsFilter = false;
    QString TagsList;
    int TagsType = 0;
    bool SkipFileTypes = false;
    // Becomes ptEndAt in the constructor, although the enum's first value stands here.
    TAJPosType PosType = ptStartAt;
    int PosValue = 0; // ms
    // Becomes psFadeIn in the constructor.
    TAJPosSpecial PosSpecial = psNone;
    bool SkipAfterFileTypes = false;
    QStringList SkipFTList; // compared ignoring case
};
using TAJConditionField = TAutoJingle::TAJConditionField;
using TAJConditionRule = TAutoJingle::TAJConditionRule;
using TAJPosType = TAutoJingle::TAJPosType;
using TAJPosSpecial = TAutoJingle::TAJPosSpecial;
// These constants let code outside the class use the values without the class name. They share the
// enclosing scope, so none of their names may clash with another constant there.
inline constexpr TAJConditionField cfArtist = TAutoJingle::cfArtist;
inline constexpr TAJConditionField cfGenre = TAutoJingle::cfGenre;
inline constexpr TAJConditionField cfComment = TAutoJingle::cfComment;
inline constexpr TAJConditionField cfPath = TAutoJingle::cfPath;
inline constexpr TAJConditionField cfYear = TAutoJingle::cfYear;
inline constexpr TAJConditionField cfBpm = TAutoJingle::cfBpm;
inline constexpr TAJConditionRule crStarts = TAutoJingle::crStarts;
inline constexpr TAJConditionRule crEnds = TAutoJingle::crEnds;
inline constexpr TAJConditionRule crContains = TAutoJingle::crContains;
inline constexpr TAJConditionRule crNotContains = TAutoJingle::crNotContains;
inline constexpr TAJConditionRule crEquals = TAutoJingle::crEquals;
inline constexpr TAJConditionRule crNotEquals = TAutoJingle::crNotEquals;
inline constexpr TAJConditionRule crRange = TAutoJingle::crRange;
inline constexpr TAJPosType ptStartAt = TAutoJingle::ptStartAt;
inline constexpr TAJPosType ptEndAt = TAutoJingle::ptEndAt;
// TAJPosSpecial's values stay inside TAutoJingle (TAutoJingle::psNone ...): the
// playback state of the engines names its first value psNone too.
using TAutoJingles = TCollectionOf<TAutoJingle>;

// ---------------------------------------------------------------------------
// Cart walls

// One cart. Every key goes through a virtual setter, so that the cart button's
// item can follow each change.
class TCartItem : public TCollectionItem
{
    Q_OBJECT
    Q_PROPERTY(TColor Color READ GetColor WRITE SetColor)
    Q_PROPERTY(TColor FontColor READ FontColor WRITE SetFontColor)
    Q_PROPERTY(QString FN READ FN WRITE SetFN)
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(int Len READ Len WRITE SetLen)
    Q_PROPERTY(bool Loop READ Loop WRITE SetLoop)
    Q_PROPERTY(int Volume READ Volume WRITE SetVolume)
    SV_PROPERTY_DEFAULTS
public:
    // Invokable for the same reason as TAutoJingle's constructor. It sets the volume to 100 and
    // the background colour from the defaults table.
    Q_INVOKABLE explicit TCartItem(TCollection* collection = nullptr);

    // Copies all seven keys through the setters.
    void Assign(const TPersistent* source) override;

    // The setters of this class only store the value: there is no range check and no test for an
    // unchanged value, so an override is called even when nothing changes.
    virtual void SetFN(const QString& value) { FFN = value; }
    virtual void SetTitle(const QString& value) { FTitle = value; }
    virtual void SetLen(int value) { FLen = value; }
    virtual void SetColor(TColor value) { FColor = value; }
    // The one virtual getter. The Color property and Assign both read through it, so a subclass
    // can answer with a colour other than FColor.
    virtual TColor GetColor() const { return FColor; }
    // Takes any int; limits have to be kept by the caller or by an override.
    virtual void SetVolume(int value) { FVolume = value; }
    virtual void SetFontColor(TColor value) { FFontColor = value; }
    virtual void SetLoop(bool value) { FLoop = value; }

    // The remaining getters are not virtual and return the stored fields. An override of a setter
    // must therefore call the base version or write the field itself, or readers keep seeing the
    // old value.
    TColor FontColor() const { return FFontColor; }
    QString FN() const { return FFN; }
    QString Title() const { return FTitle; }
    int Len() const { return FLen; }
    bool Loop() const { return FLoop; }
    int Volume() const { return FVolume; }

protected:
    // Protected so that subclasses can reach the values without passing through the setters. The
    // zeros last only until the constructor applies the defaults.
    TColor FColor = 0;
    TColor FFontColor = 0;
    QString FFN;
    QString FTitle;
    int FLen = 0;
    bool FLoop = false;
    // 100 after construction.
    int FVolume = 0;
};
using TCartItemsColl = TCollectionOf<TCartItem>;

// One cart-wall page.
class TCartPanelSetItem : public TCollectionItem
{
    Q_OBJECT
    Q_PROPERTY(TCartItemsColl* CartItems READ GetCartItems)
    Q_PROPERTY(QString Caption MEMBER Caption)
    Q_PROPERTY(int Cols MEMBER Cols)
    Q_PROPERTY(int Rows MEMBER Rows)
    Q_PROPERTY(int HotKeyBase MEMBER HotKeyBase)
    Q_PROPERTY(bool OneAtATime MEMBER OneAtATime)
    SV_PROPERTY_DEFAULTS
public:
    // Creates the page's cart collection along with the page; the constructor adds no carts to it.
    Q_INVOKABLE explicit TCartPanelSetItem(TCollection* collection = nullptr);

    // The property has no WRITE function, so a loader can't replace the collection and has to fill
    // the existing one.
    TCartItemsColl* GetCartItems() const { return CartItems; }

    // The pointer is fixed for the life of the page, but the collection behind it can change, even
    // through a const page.
    TCartItemsColl* const CartItems;
    QString Caption;
    // Cols and Rows are 0 in a new page, and nothing in the class ties them to the number of carts
    // in CartItems.
    int Cols = 0;
    int Rows = 0;
    int HotKeyBase = 0;
    bool OneAtATime = false;
};
using TCartPanelSet = TCollectionOf<TCartPanelSetItem>;

// ---------------------------------------------------------------------------
// Profiles

class TProfileSettings : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(bool DoNotCrossfadeShortTracks MEMBER DoNotCrossfadeShortTracks)
    Q_PROPERTY(int ShortTrackDuration MEMBER ShortTrackDuration)
    Q_PROPERTY(bool CutSilence MEMBER CutSilence)
    Q_PROPERTY(bool HideStreamURL MEMBER HideStreamURL)
    Q_PROPERTY(bool IncludeStreamNameInTitle MEMBER IncludeStreamNameInTitle)
    Q_PROPERTY(bool AutoRemoveStop MEMBER AutoRemoveStop)
    Q_PROPERTY(bool Break1 MEMBER Break1)
    SV_PROPERTY_DEFAULTS
public:
    // Applies only this class's part of the defaults; TProfile's constructor runs afterwards and
    // applies its own table.
    explicit TProfileSettings(QObject* parent = nullptr);

    // Stays false in a new profile, since the defaults table does not name it.
    bool DoNotCrossfadeShortTracks = false;
    // 45 after construction.
    int ShortTrackDuration = 0; // seconds
    // True after construction, like HideStreamURL.
    bool CutSilence = false;
    bool HideStreamURL = false;
    bool IncludeStreamNameInTitle = false;
    bool AutoRemoveStop = false;
    bool Break1 = false; // "One track only"
};

// The 18 default hot keys (Windows virtual-key codes; negative: disabled).
inline constexpr int DefaultHotKeys[18] = {0, 80, 83, 78, 66, 82, 77, 84, 32, 13, 188, 190, 1, 1, 119, 117, 88, -68};

// A new plain setting needs a Q_PROPERTY line, a field with an initialiser and, if its default is
// not zero, false or empty, an entry in TProfile::ClassDefaults. A new sub-object also needs a
// getter and a place in the constructor's initialiser list, because its pointer is const.
class TProfile : public TProfileSettings
{
    Q_OBJECT
    Q_PROPERTY(TCartPanelSet* CartPanelSet READ GetCartPanelSet)
    Q_PROPERTY(TCartPanelSet* CartPanelSetZ2 READ GetCartPanelSetZ2)
    Q_PROPERTY(TCartPanelSet* CartPanelSetZ3 READ GetCartPanelSetZ3)
    Q_PROPERTY(TCartPanelSet* CartPanelSetZD READ GetCartPanelSetZD)
    Q_PROPERTY(QString ExplorerPath MEMBER ExplorerPath)
    Q_PROPERTY(TFont* MainFont READ GetMainFont)
    Q_PROPERTY(TFont* PlayingFont READ GetPlayingFont)
    Q_PROPERTY(TColor PlayingBg MEMBER PlayingBg)
    Q_PROPERTY(TFont* PlayedFont READ GetPlayedFont)
    Q_PROPERTY(TColor PlayedBg MEMBER PlayedBg)
    Q_PROPERTY(TFont* NotesFont READ GetNotesFont)
    Q_PROPERTY(TFont* WindowFont READ GetWindowFont)
    Q_PROPERTY(TFont* CountersFont READ GetCountersFont)
    Q_PROPERTY(TFont* AuxFont READ GetAuxFont)
    Q_PROPERTY(int Gain MEMBER Gain)
    Q_PROPERTY(QString CrossfadeLastPreset MEMBER CrossfadeLastPreset)
    Q_PROPERTY(QString AdditionalFX MEMBER AdditionalFX)
    Q_PROPERTY(bool QOn MEMBER QOn)
    Q_PROPERTY(int QInterval MEMBER QInterval)
    Q_PROPERTY(int QAction MEMBER QAction)
    Q_PROPERTY(QString QList MEMBER QList)
    Q_PROPERTY(bool QLoadAuxWhenEmpty MEMBER QLoadAuxWhenEmpty)
    Q_PROPERTY(double QThreshold MEMBER QThreshold)
    Q_PROPERTY(bool QShuffleAux MEMBER QShuffleAux)
    Q_PROPERTY(TMyColumns* Col_Master READ GetCol_Master)
    Q_PROPERTY(TMyColumns* Col_Schedule READ GetCol_Schedule)
    Q_PROPERTY(TMyColumns* Col_FindResult READ GetCol_FindResult)
    Q_PROPERTY(TMyColumns* Col_Explorer READ GetCol_Explorer)
    Q_PROPERTY(TMyColumns* Col_Report READ GetCol_Report)
    Q_PROPERTY(TPlaylistTabs* PlaylistTabs READ GetPlaylistTabs)
    Q_PROPERTY(int LastPlaylistTabIndex MEMBER LastPlaylistTabIndex)
    Q_PROPERTY(QString BrowserHistory MEMBER BrowserHistory)
    Q_PROPERTY(TPlaylistTabs* Zone2Tabs READ GetZone2Tabs)
    Q_PROPERTY(int Zone2TabIndex MEMBER Zone2TabIndex)
    Q_PROPERTY(TPlaylistTabs* Zone3Tabs READ GetZone3Tabs)
    Q_PROPERTY(int Zone3TabIndex MEMBER Zone3TabIndex)
    Q_PROPERTY(TPlaylistTabs* ZoneDTabs READ GetZoneDTabs)
    Q_PROPERTY(int ZoneDTabIndex MEMBER ZoneDTabIndex)
    Q_PROPERTY(TIntegerArr* HotKeys READ GetHotKeys)
    Q_PROPERTY(bool Taskbar_btn MEMBER Taskbar_btn)
    Q_PROPERTY(bool AutoAmpUsePrescan MEMBER AutoAmpUsePrescan)
    Q_PROPERTY(bool VisOn MEMBER VisOn)
    Q_PROPERTY(bool CenterList MEMBER CenterList)
    Q_PROPERTY(bool ShowCurrentTrackInTI MEMBER ShowCurrentTrackInTI)
    Q_PROPERTY(bool SelectionFollowsPlayback MEMBER SelectionFollowsPlayback)
    Q_PROPERTY(bool NotesReadTag MEMBER NotesReadTag)
    Q_PROPERTY(bool DisableRptOnNext MEMBER DisableRptOnNext)
    Q_PROPERTY(int MuteLevel MEMBER MuteLevel)
    Q_PROPERTY(int CloseBtn MEMBER CloseBtn)
    Q_PROPERTY(bool AllowSort MEMBER AllowSort)
    Q_PROPERTY(bool AllowScheduleSort MEMBER AllowScheduleSort)
    Q_PROPERTY(int ScheduleSortColumn MEMBER ScheduleSortColumn)
    Q_PROPERTY(int ScheduleSortDirection MEMBER ScheduleSortDirection)
    Q_PROPERTY(int RearVolume MEMBER RearVolume)
    Q_PROPERTY(int RearNextSec MEMBER RearNextSec)
    Q_PROPERTY(bool CanChangeTrackPos MEMBER CanChangeTrackPos)
    Q_PROPERTY(TColor PlaylistBg MEMBER PlaylistBg)
    Q_PROPERTY(TColor ClockFontColor MEMBER ClockFontColor)
    Q_PROPERTY(TColor WindowColor MEMBER WindowColor)
    Q_PROPERTY(TColor SplitterColor MEMBER SplitterColor)
    Q_PROPERTY(bool btnShuffle MEMBER btnShuffle)
    Q_PROPERTY(bool btnRepeat MEMBER btnRepeat)
    Q_PROPERTY(bool btnBreak MEMBER btnBreak)
    Q_PROPERTY(bool btnRepeatList MEMBER btnRepeatList)
    Q_PROPERTY(bool btnManual MEMBER btnManual)
    Q_PROPERTY(bool AllowPrelistenMutePlaylist MEMBER AllowPrelistenMutePlaylist)
    Q_PROPERTY(bool ctrVolume MEMBER ctrVolume)
    Q_PROPERTY(bool AutoSavePrf MEMBER AutoSavePrf)
    Q_PROPERTY(int Volume MEMBER Volume)
    Q_PROPERTY(bool MutePressed MEMBER MutePressed)
    Q_PROPERTY(int FormWidth MEMBER FormWidth)
    Q_PROPERTY(int FormHeight MEMBER FormHeight)
    Q_PROPERTY(int FormTop MEMBER FormTop)
    Q_PROPERTY(int FormLeft MEMBER FormLeft)
    Q_PROPERTY(bool FormFullScreen MEMBER FormFullScreen)
    Q_PROPERTY(double NPPanelProp0 MEMBER NPPanelProp0)
    Q_PROPERTY(double NPPanelProp1 MEMBER NPPanelProp1)
    Q_PROPERTY(bool btRepeat MEMBER btRepeat)
    Q_PROPERTY(bool btBreak MEMBER btBreak)
    Q_PROPERTY(bool btShuffle MEMBER btShuffle)
    Q_PROPERTY(bool btRepeatList MEMBER btRepeatList)
    Q_PROPERTY(int ScheduleFadeTime MEMBER ScheduleFadeTime)
    Q_PROPERTY(int OverlayFadeIn MEMBER OverlayFadeIn)
    Q_PROPERTY(int OverlayFadeOut MEMBER OverlayFadeOut)
    Q_PROPERTY(int MuteFadeTime MEMBER MuteFadeTime)
    Q_PROPERTY(bool ForceClock24h MEMBER ForceClock24h)
    Q_PROPERTY(int MainWindowInfo MEMBER MainWindowInfo)
    Q_PROPERTY(int WeatherUnit MEMBER WeatherUnit)
    Q_PROPERTY(int LastSearchIndex MEMBER LastSearchIndex)
    Q_PROPERTY(int LastSearchDirection MEMBER LastSearchDirection)
    Q_PROPERTY(int LastSearchBaseId MEMBER LastSearchBaseId)
    Q_PROPERTY(bool SearchReadAddInfo MEMBER SearchReadAddInfo)
    Q_PROPERTY(QString SearchFolder MEMBER SearchFolder)
    Q_PROPERTY(int ScheduleAnnounceTime MEMBER ScheduleAnnounceTime)
    Q_PROPERTY(int PanningPos MEMBER PanningPos)
    Q_PROPERTY(bool ShowLeftTab MEMBER ShowLeftTab)
    Q_PROPERTY(bool ShowCenterPanel MEMBER ShowCenterPanel)
    Q_PROPERTY(bool ShowInformation MEMBER ShowInformation)
    Q_PROPERTY(bool MicPushToTalk MEMBER MicPushToTalk)
    Q_PROPERTY(QString LastTimeFolder MEMBER LastTimeFolder)
    Q_PROPERTY(int PlaylistItemSpacing MEMBER PlaylistItemSpacing)
    Q_PROPERTY(int SchedulerItemSpacing MEMBER SchedulerItemSpacing)
    Q_PROPERTY(int SearchItemSpacing MEMBER SearchItemSpacing)
    Q_PROPERTY(QString PlaybackButtonStyle MEMBER PlaybackButtonStyle)
    Q_PROPERTY(QString WindowStyle MEMBER WindowStyle)
    Q_PROPERTY(bool RememberPlaylistFilenames MEMBER RememberPlaylistFilenames)
    Q_PROPERTY(QString CartWallSaveDir MEMBER CartWallSaveDir)
    Q_PROPERTY(int LeftTabIdx MEMBER LeftTabIdx)
    Q_PROPERTY(TColor FrameColor MEMBER FrameColor)
    Q_PROPERTY(int LevelMeterMax MEMBER LevelMeterMax)
    Q_PROPERTY(bool LevelMeterRMS MEMBER LevelMeterRMS)
    Q_PROPERTY(TColor PrevTrackColor MEMBER PrevTrackColor)
    Q_PROPERTY(TColor CurTrackColor MEMBER CurTrackColor)
    Q_PROPERTY(TColor NextTrackColor MEMBER NextTrackColor)
    Q_PROPERTY(bool PlaylistGrid MEMBER PlaylistGrid)
    Q_PROPERTY(bool PlaylistGridHorz MEMBER PlaylistGridHorz)
    Q_PROPERTY(bool ContinuousStartTime MEMBER ContinuousStartTime)
    Q_PROPERTY(TFont* CartWallFont READ GetCartWallFont)
    Q_PROPERTY(QString enc_command MEMBER enc_command)
    Q_PROPERTY(QString enc_outdir MEMBER enc_outdir)
    Q_PROPERTY(QString enc_ext MEMBER enc_ext)
    Q_PROPERTY(QString enc_prsname MEMBER enc_prsname)
    Q_PROPERTY(int enc_prsindex MEMBER enc_prsindex)
    Q_PROPERTY(bool enc_showparamwnd MEMBER enc_showparamwnd)
    Q_PROPERTY(TFileTypesArray* FileTypes READ GetFileTypes)
    Q_PROPERTY(QString UrlHistory MEMBER UrlHistory)
    Q_PROPERTY(bool ScheduleState MEMBER ScheduleState)
    Q_PROPERTY(bool SchedulerSuspended MEMBER SchedulerSuspended)
    Q_PROPERTY(bool SchedulerManual MEMBER SchedulerManual)
    Q_PROPERTY(int Sz_Width MEMBER Sz_Width)
    Q_PROPERTY(int Sz_Height MEMBER Sz_Height)
    Q_PROPERTY(int Sz_HeightM MEMBER Sz_HeightM)
    Q_PROPERTY(QString CustomLogoPath MEMBER CustomLogoPath)
    Q_PROPERTY(int FnPlaylistColType MEMBER FnPlaylistColType)
    Q_PROPERTY(QString PlaylistSavePath MEMBER PlaylistSavePath)
    Q_PROPERTY(QString SettingsBackupPath MEMBER SettingsBackupPath)
    Q_PROPERTY(QString TitleFormat MEMBER TitleFormat)
    Q_PROPERTY(bool ShowStatusBar MEMBER ShowStatusBar)
    Q_PROPERTY(bool ShowToolBar MEMBER ShowToolBar)
    Q_PROPERTY(int PlayButtonFunction MEMBER PlayButtonFunction)
    Q_PROPERTY(int PlaylistDoubleClickFunction MEMBER PlaylistDoubleClickFunction)
    Q_PROPERTY(int WorkZones MEMBER WorkZones)
    Q_PROPERTY(bool WorkZoneD MEMBER WorkZoneD)
    Q_PROPERTY(int WorkZone2Size MEMBER WorkZone2Size)
    Q_PROPERTY(int WorkZone3Size MEMBER WorkZone3Size)
    Q_PROPERTY(bool ExplorerSearchBar MEMBER ExplorerSearchBar)
    Q_PROPERTY(TColor TabsColor MEMBER TabsColor)
    Q_PROPERTY(TColor TabsActivePlaylistColor MEMBER TabsActivePlaylistColor)
    Q_PROPERTY(int TabSize MEMBER TabSize)
    Q_PROPERTY(TColor ListsColor MEMBER ListsColor)
    Q_PROPERTY(QString CurrentStyleName MEMBER CurrentStyleName)
    Q_PROPERTY(int IconSetIdx MEMBER IconSetIdx)
    Q_PROPERTY(int PlaylistIconSet MEMBER PlaylistIconSet)
    Q_PROPERTY(int NowPlayingViewStyle MEMBER NowPlayingViewStyle)
    Q_PROPERTY(TAutoJingles* AutoJingles READ GetAutoJingles)
    Q_PROPERTY(bool AutoJinglesEnabled MEMBER AutoJinglesEnabled)
    Q_PROPERTY(bool DoNotCrossfadeInManual MEMBER DoNotCrossfadeInManual)
    Q_PROPERTY(int StopFadeDuration MEMBER StopFadeDuration)
    Q_PROPERTY(int NextTrackFadeOut MEMBER NextTrackFadeOut)
    Q_PROPERTY(int CPPlaylistFadeOut MEMBER CPPlaylistFadeOut)
    Q_PROPERTY(int CPPlaylistFadeIn MEMBER CPPlaylistFadeIn)
    Q_PROPERTY(int CPFadeOut MEMBER CPFadeOut)
    Q_PROPERTY(int CPFadeIn MEMBER CPFadeIn)
    Q_PROPERTY(int CPPlaylistVol MEMBER CPPlaylistVol)
    Q_PROPERTY(bool CPGapKiller MEMBER CPGapKiller)
    Q_PROPERTY(int CPDelayStart MEMBER CPDelayStart)
    Q_PROPERTY(bool DoNotStartEventsWhenMicOn MEMBER DoNotStartEventsWhenMicOn)
    Q_PROPERTY(bool MuteMonitorWhenMicOn MEMBER MuteMonitorWhenMicOn)
    Q_PROPERTY(bool SkipNextRunChecked MEMBER SkipNextRunChecked)
    Q_PROPERTY(QString CartCustomColors MEMBER CartCustomColors)
    Q_PROPERTY(int FlashFinishingTrackMs MEMBER FlashFinishingTrackMs)
    Q_PROPERTY(int FlashFinishingExcludeMs MEMBER FlashFinishingExcludeMs)
    Q_PROPERTY(QStringList AuxPlaylistHistory MEMBER AuxPlaylistHistory)
    Q_PROPERTY(QStringList PlaylistHistory MEMBER PlaylistHistory)
    Q_PROPERTY(TColor SelectionColor MEMBER SelectionColor)
    Q_PROPERTY(bool SelectionSystem MEMBER SelectionSystem)
    Q_PROPERTY(bool DonotStartEventsWhenPaused MEMBER DonotStartEventsWhenPaused)
    Q_PROPERTY(bool ShowDuplicates MEMBER ShowDuplicates)
    Q_PROPERTY(bool ShowNonexistent MEMBER ShowNonexistent)
    Q_PROPERTY(QString TeaserLast MEMBER TeaserLast)
    Q_PROPERTY(bool ShowSchedulerGroups MEMBER ShowSchedulerGroups)
    Q_PROPERTY(bool ScheduleShowFilters MEMBER ScheduleShowFilters)
    Q_PROPERTY(QStringList ScheduleMinGroups MEMBER ScheduleMinGroups)
    Q_PROPERTY(int StatPeriodIndex MEMBER StatPeriodIndex)
    Q_PROPERTY(int SavedDPI MEMBER SavedDPI)
    Q_PROPERTY(bool AutoCheckUpdates MEMBER AutoCheckUpdates)
    Q_PROPERTY(QStringList CustomColors MEMBER CustomColors)
    Q_PROPERTY(bool SyncManualWithBreak MEMBER SyncManualWithBreak)
    SV_PROPERTY_DEFAULTS
public:
    // Asks for the screen size, DPI and data folder, and applies the style "Flat" on a first run,
    // so two profiles built on different machines can differ in their starting values.
    explicit TProfile(QObject* parent = nullptr);

    // Restores the file from its backup, loads it, rescales the fonts and pads the
    // hot keys. A damaged file leaves the values as they were.
    void Read(const QString& fileName);
    // Rescales the fonts, writes the file and backs it up. After a failed Read the
    // backup copy is left alone: it may be the only good copy of the profile.
    // An error shows "Error saving profile: %s."; the result tells whether it was saved.
    bool Save(const QString& fileName);
    // Rescales the fonts and answers the text Save writes to fileName (for a write elsewhere).
    QByteArray SaveText(const QString& fileName);
    // Stays true through later saves; only another Read changes it.
    bool ReadFailed() const { return FReadFailed; } // the last Read hit a damaged file

    // Adds rows to FileTypes, which the constructor has already filled with the default rows.
    void AddDefaultFileTypes();
    // Has to follow whatever replaces the font heights together with SavedDPI, such as ApplyStyle.
    // Repeated calls at the same DPI start from the value the last one stored.
    void ScaleFonts();
    // Only appends, up to 18 entries; it neither changes nor removes what is there.
    void FillDefaultHotKeys();
    // Takes the fonts, colours, button style and icon sets of the style file from
    // the data folder's Style folder, when it can be read.
    void ApplyStyle(const QString& styleName);

    // The default window size for a screen: three quarters, at least 800 x 634.
    static int DefaultFormWidth(int screenWidth);
    // Static, like the width, so the default can be had without a profile. Below a screen height
    // of 846 the result is the minimum.
    static int DefaultFormHeight(int screenHeight);

    // The getters serve the READ part of the properties. They are const but return non-const
    // pointers, so code holding a const profile can still change the object behind them.
    TCartPanelSet* GetCartPanelSet() const { return CartPanelSet; }
    TCartPanelSet* GetCartPanelSetZ2() const { return CartPanelSetZ2; }
    TCartPanelSet* GetCartPanelSetZ3() const { return CartPanelSetZ3; }
    TCartPanelSet* GetCartPanelSetZD() const { return CartPanelSetZD; }
    TFont* GetMainFont() const { return MainFont; }
    TFont* GetPlayingFont() const { return PlayingFont; }
    TFont* GetPlayedFont() const { return PlayedFont; }
    TFont* GetNotesFont() const { return NotesFont; }
    TFont* GetWindowFont() const { return WindowFont; }
    TFont* GetCountersFont() const { return CountersFont; }
    TFont* GetAuxFont() const { return AuxFont; }
    TFont* GetCartWallFont() const { return CartWallFont; }
    TMyColumns* GetCol_Master() const { return Col_Master; }
    TMyColumns* GetCol_Schedule() const { return Col_Schedule; }
    TMyColumns* GetCol_FindResult() const { return Col_FindResult; }
    TMyColumns* GetCol_Explorer() const { return Col_Explorer; }
    TMyColumns* GetCol_Report() const { return Col_Report; }
    TPlaylistTabs* GetPlaylistTabs() const { return PlaylistTabs; }
    TPlaylistTabs* GetZone2Tabs() const { return Zone2Tabs; }
    TPlaylistTabs* GetZone3Tabs() const { return Zone3Tabs; }
    TPlaylistTabs* GetZoneDTabs() const { return ZoneDTabs; }
    TIntegerArr* GetHotKeys() const { return HotKeys; }
    TFileTypesArray* GetFileTypes() const { return FileTypes; }
    TAutoJingles* GetAutoJingles() const { return AutoJingles; }

    // The four sets are separate collections with the same structure. All are empty in a new
    // profile.
    TCartPanelSet* const CartPanelSet;
    TCartPanelSet* const CartPanelSetZ2;
    TCartPanelSet* const CartPanelSetZ3;
    TCartPanelSet* const CartPanelSetZD;
    QString ExplorerPath;
    // The font objects live as long as the profile. To change a font, assign to it or set its
    // members; the pointer can't be replaced.
    TFont* const MainFont;
    TFont* const PlayingFont;
    // clNone after construction, as is PlayedBg; the 0 here would be black.
    TColor PlayingBg = 0;
    TFont* const PlayedFont;
    TColor PlayedBg = 0;
    // Starts as a copy of MainFont but is not touched by ApplyStyle, so it keeps its own look when
    // the style changes.
    TFont* const NotesFont;
    // Its colour is also the text colour of StylePalette's dark palette and of dark lists.
    TFont* const WindowFont;
    // Larger than the main font and bold in a new profile: height -13 against -11 at 96 DPI.
    TFont* const CountersFont;
    TFont* const AuxFont;
    int Gain = 0;
    QString CrossfadeLastPreset;
    QString AdditionalFX; // the automatic-gain record (TFXParams::ToText)
    bool QOn = false;
    // 120 after construction, thus two minutes.
    int QInterval = 0; // seconds
    int QAction = 0;
    QString QList;
    bool QLoadAuxWhenEmpty = false;
    // A linear amplitude, not decibels. A level of d dB corresponds to 10^(d/20), so the default
    // of -70 dB is stored as about 0.000316.
    double QThreshold = 0;
    bool QShuffleAux = false;
    TMyColumns* const Col_Master;
    TMyColumns* const Col_Schedule;
    TMyColumns* const Col_FindResult;
    TMyColumns* const Col_Explorer;
    TMyColumns* const Col_Report;
    // Holds "Playlist 1" and "Playlist 2" after construction.
    TPlaylistTabs* const PlaylistTabs;
    // A plain number that is not checked against the tabs; the count may be smaller, so test it
    // before indexing.
    int LastPlaylistTabIndex = 0;
    QString BrowserHistory;
    // Gets no tabs from the constructor, like Zone3Tabs and ZoneDTabs, so an index of 0 need not
    // point to a tab.
    TPlaylistTabs* const Zone2Tabs;
    int Zone2TabIndex = 0;
    TPlaylistTabs* const Zone3Tabs;
    int Zone3TabIndex = 0;
    TPlaylistTabs* const ZoneDTabs;
    int ZoneDTabIndex = 0;
    // Has at least 18 entries after construction and after each Read, because both end up in
    // FillDefaultHotKeys. Code that indexes the 18 known positions relies on this.
    TIntegerArr* const HotKeys;
    bool Taskbar_btn = false;
    bool AutoAmpUsePrescan = false;
    bool VisOn = false;
    bool CenterList = false;
    bool ShowCurrentTrackInTI = false;
    bool SelectionFollowsPlayback = false;
    bool NotesReadTag = false;
    bool DisableRptOnNext = false;
    // -30 after construction; the value is negative, so don't treat it as a percentage.
    int MuteLevel = 0;
    int CloseBtn = 0; // 0: the close button minimises
    bool AllowSort = false;
    bool AllowScheduleSort = false;
    // -1 after construction, which is no column index; check for it before using the value as one.
    int ScheduleSortColumn = 0;
    int ScheduleSortDirection = 0;
    int RearVolume = 0;
    int RearNextSec = 0;
    bool CanChangeTrackPos = false;
    TColor PlaylistBg = 0;
    TColor ClockFontColor = 0;
    // Decides between the two ways of StylePalette: a luminance above 100 keeps the desktop's
    // colours, 100 or less builds a dark palette. The default 14803425 is hex E1E1E1, a light
    // grey.
    TColor WindowColor = 0;
    TColor SplitterColor = 0;
    // The five btn fields are true in a new profile. They are separate settings from btRepeat,
    // btBreak, btShuffle and btRepeatList further down, whose names differ by one letter and which
    // start false.
    bool btnShuffle = false;
    bool btnRepeat = false;
    bool btnBreak = false;
    bool btnRepeatList = false;
    bool btnManual = false;
    bool AllowPrelistenMutePlaylist = false;
    bool ctrVolume = false;
    bool AutoSavePrf = false;
    // 1000 after construction, the top of the range. Other volumes, such as RearVolume with its
    // default of 100, use a different scale.
    int Volume = 0; // 0..1000
    bool MutePressed = false;
    // Not in the defaults table: the constructor computes width and height from the primary
    // screen, or from 1024 x 768 when there is none.
    int FormWidth = 0;
    int FormHeight = 0;
    // FormTop and FormLeft are -1 in a new profile, while 0 would be a real screen position.
    int FormTop = 0;
    int FormLeft = 0;
    bool FormFullScreen = false;
    double NPPanelProp0 = 0;
    double NPPanelProp1 = 0;
    // Starts false, unlike btnRepeat; a mix-up of the two compiles without a warning.
    bool btRepeat = false;
    bool btBreak = false;
    bool btShuffle = false;
    bool btRepeatList = false;
    int ScheduleFadeTime = 0;
    int OverlayFadeIn = 0;
    int OverlayFadeOut = 0;
    int MuteFadeTime = 0;
    bool ForceClock24h = false;
    int MainWindowInfo = 0;
    int WeatherUnit = 0; // 0 Celsius, 1 Fahrenheit
    int LastSearchIndex = 0;
    // 1 after construction.
    int LastSearchDirection = 0;
    int LastSearchBaseId = 0;
    bool SearchReadAddInfo = false;
    QString SearchFolder;
    int ScheduleAnnounceTime = 0; // seconds
    int PanningPos = 0;
    bool ShowLeftTab = false;
    bool ShowCenterPanel = false;
    bool ShowInformation = false;
    bool MicPushToTalk = false;
    QString LastTimeFolder;
    int PlaylistItemSpacing = 0;
    int SchedulerItemSpacing = 0;
    int SearchItemSpacing = 0;
    // Copied from the style by ApplyStyle, which also sets WindowStyle, though always to
    // "Windows".
    QString PlaybackButtonStyle;
    QString WindowStyle;
    bool RememberPlaylistFilenames = false;
    QString CartWallSaveDir;
    int LeftTabIdx = 0;
    // On a dark window StylePalette uses it for the Mid role.
    TColor FrameColor = 0;
    int LevelMeterMax = 0;
    bool LevelMeterRMS = false;
    TColor PrevTrackColor = 0;
    TColor CurTrackColor = 0;
    TColor NextTrackColor = 0;
    bool PlaylistGrid = false;
    bool PlaylistGridHorz = false;
    bool ContinuousStartTime = false;
    // Starts as a copy of WindowFont. ApplyStyle does not change it, but ScaleFonts scales it with
    // the rest.
    TFont* const CartWallFont;
    QString enc_command;
    // Set by the constructor to Temp/Encoder below the data folder, so it is an absolute or
    // relative path just as GetDataFolder gives it.
    QString enc_outdir;
    QString enc_ext;
    QString enc_prsname;
    int enc_prsindex = 0;
    bool enc_showparamwnd = false;
    // Filled with the default rows by the constructor, before Read loads a file into the profile.
    TFileTypesArray* const FileTypes;
    QString UrlHistory;
    bool ScheduleState = false;
    bool SchedulerSuspended = false;
    bool SchedulerManual = false;
    // The starting width is 440 at 96 DPI, so 660 at 144. ScaleFonts does not rescale it later,
    // though it does rescale the fonts.
    int Sz_Width = 0;
    // Starts at 60 percent of FormHeight, rounded: 0.6 * 634 = 380.4 gives 380. It does not follow
    // later changes of FormHeight.
    int Sz_Height = 0;
    // -1 after construction, so it is no usable size until something sets it.
    int Sz_HeightM = 0;
    QString CustomLogoPath;
    int FnPlaylistColType = 0;
    QString PlaylistSavePath;
    QString SettingsBackupPath;
    QString TitleFormat;
    bool ShowStatusBar = false;
    bool ShowToolBar = false;
    int PlayButtonFunction = 0;
    int PlaylistDoubleClickFunction = 0;
    // 1 after construction.
    int WorkZones = 0;
    bool WorkZoneD = false;
    // Starts at 300 for 96 DPI, and WorkZone3Size at 200. Like Sz_Width they are scaled to the DPI
    // once, in the constructor.
    int WorkZone2Size = 0;
    int WorkZone3Size = 0;
    bool ExplorerSearchBar = false;
    TColor TabsColor = 0;
    // clNone after construction, which is no colour to paint with, so it must be tested for before
    // use.
    TColor TabsActivePlaylistColor = 0;
    int TabSize = 0;
    // May hold a system colour: the default is clWindow. Pass it through ColorToRGB before
    // calculating with its channels, as ListsTextColor does.
    TColor ListsColor = 0;
    // ApplyStyle does not set it, so whoever applies a style has to store the name as well, as the
    // constructor does for "Flat".
    QString CurrentStyleName;
    int IconSetIdx = 0;
    int PlaylistIconSet = 0;
    int NowPlayingViewStyle = 0;
    // The list of rules, empty in a new profile, while AutoJinglesEnabled starts true. Each rule
    // has its own Enabled flag as well.
    TAutoJingles* const AutoJingles;
    bool AutoJinglesEnabled = false;
    bool DoNotCrossfadeInManual = false;
    int StopFadeDuration = 0;
    int NextTrackFadeOut = 0;
    // The CP fades have separate values for the playlist and for the other side: 100 out and 1000
    // in for the playlist, 400 out and 300 in for CPFadeOut and CPFadeIn.
    int CPPlaylistFadeOut = 0;
    int CPPlaylistFadeIn = 0;
    int CPFadeOut = 0;
    int CPFadeIn = 0;
    int CPPlaylistVol = 0; // percent
    bool CPGapKiller = false;
    int CPDelayStart = 0;
    // Spelled DoNot, whereas DonotStartEventsWhenPaused has a small n. The property names and the
    // defaults table use the same spellings, so both must be kept exactly. This one starts false,
    // the other true.
    bool DoNotStartEventsWhenMicOn = false;
    bool MuteMonitorWhenMicOn = false;
    bool SkipNextRunChecked = false;
    QString CartCustomColors;
    int FlashFinishingTrackMs = 0;
    int FlashFinishingExcludeMs = 0;
    QStringList AuxPlaylistHistory; // compared ignoring case
    QStringList PlaylistHistory;    // compared ignoring case
    // StylePalette reads neither this nor SelectionSystem: its selection colour comes from the
    // desktop's palette.
    TColor SelectionColor = 0;
    bool SelectionSystem = false;
    bool DonotStartEventsWhenPaused = false;
    bool ShowDuplicates = false;
    bool ShowNonexistent = false;
    QString TeaserLast;
    bool ShowSchedulerGroups = false;
    bool ScheduleShowFilters = false;
    QStringList ScheduleMinGroups; // compared ignoring case
    int StatPeriodIndex = 0;
    // The DPI that the current font heights are meant for. It must change together with them: a
    // new value without rescaled heights makes the next ScaleFonts scale by the wrong ratio. Fonts
    // at -11 with 96 stored are scaled by 1.5 on a 144 DPI screen.
    int SavedDPI = 0;
    bool AutoCheckUpdates = false;
    QStringList CustomColors;
    bool SyncManualWithBreak = false;

private:
    // Written only by Read. It is not a property, so it belongs to this object and not to the
    // profile's settings; a new object starts with false.
    bool FReadFailed = false;
};

// The main window's profile, with the jingle buttons.
class TProfileStd : public TProfile
{
    Q_OBJECT
    Q_PROPERTY(TStringArr* Jingles READ GetJingles)
    Q_PROPERTY(int JinglVolume MEMBER JinglVolume)
    Q_PROPERTY(int JVol MEMBER JVol)
    Q_PROPERTY(int JingleFadeIn MEMBER JingleFadeIn)
    Q_PROPERTY(int JingleFadeOut MEMBER JingleFadeOut)
    SV_PROPERTY_DEFAULTS
public:
    // Runs after the whole TProfile constructor, so fonts, sizes and tabs are already set when the
    // jingle values are added.
    explicit TProfileStd(QObject* parent = nullptr);

    TStringArr* GetJingles() const { return Jingles; }

    // Gets ten entries in the constructor; check the count before indexing, since the list can be
    // changed later.
    TStringArr* const Jingles; // the jingle buttons' files
    // Not the same setting as JVol, despite the similar names: after construction this is 100 and
    // JVol is 25.
    int JinglVolume = 0;
    int JVol = 0;
    // Both fades stay 0 in a new profile, because TProfileStd's table does not name them.
    int JingleFadeIn = 0;
    int JingleFadeOut = 0;
};

// The main window's profile; null until the main window creates it.
TProfileStd* MainProfile();
// Replaces the pointer and nothing else; null is accepted and brings back the state before the
// first call.
void SetMainProfile(TProfileStd* profile); // not owned: the main window frees it

// The text colour on the profile's lists' colour: the window font's colour on a dark
// list (luminance 100 or less), else black.
TColor ListsTextColor(const TProfile& profile);

// The widget palette of the profile's style. On a dark window colour (luminance 100 or
// less) every role that headers, scroll bars, buttons, edits and frames draw with comes
// from the window, lists, frame and window font colours, the disabled texts dimmed; on a
// light one no role is set, so the desktop's theme stays. Main thread only.
QPalette StylePalette(const TProfile& profile);
// The selection colour of APalette's active and inactive groups moved away from its text's
// lightness until the text reads on it (6:1, small text); the text colour stays.
void MakeSelectionReadable(QPalette& APalette);
