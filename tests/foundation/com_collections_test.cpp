/*
 * Checks the collections that hold the settings: file types, HTTP requests, devices, columns and
 * playlist tabs, along with the auto-gain record. The tests cover the values of new items, what
 * Assign copies and what it leaves alone, and what reaches the profile text and comes back from
 * it. Device numbers are looked up in a fake list installed for the length of a test, so the
 * results do not depend on the machine. Tree columns are restored to a real QTreeView and saved
 * from it. The last test follows ownership as an item leaves its list and returns.
 */
#include "foundation/com_collections.h"

#include "foundation/com_profile.h"
#include "foundation/com_stream.h"
#include "settings_test_helpers.h"

#include <QHeaderView>
#include <QPointer>
#include <QStandardItemModel>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

TPlaylistTab* NewTab(TPlaylistTabs& tabs)
{
    return tabs.Add();
}

} // namespace

TEST(SettingsCollections, ItemDefaults)
{
    TFileTypesArray types;
    ExpectProperties(types.Add(), {{"Name", ""},
                                   {"Color", uint(clNone)},
                                   {"BackColor", uint(clNone)},
                                   {"Amp", 0},
                                   {"Mix", 0.0f},
                                   {"IncludeInReport", true},
                                   {"MixPointDetect", false},
                                   {"MixPointThreshold", 0.19952623149688797},
                                   {"IdentSearch", 0}});
    THTTPRequests requests;
    ExpectProperties(requests.Add(), {{"Enabled", true},
                                      {"URL", ""},
                                      {"HttpEncoding", 0},
                                      {"RequestType", "GET"},
                                      {"NotifyPlayback", true},
                                      {"NotifyServer", false},
                                      {"NotifySilence", false},
                                      {"NotifyErrors", false}});
    TOutputDevicesList outputs;
    TOutputDevice* out = outputs.Add();
    ExpectProperties(out, {{"Method", 0},
                           {"SampleFreq", 48000},
                           {"Speakers", 0},
                           {"BufSize", 500},
                           {"DeviceID", ""},
                           {"DevType", int(odMixer)},
                           {"EventDriven", false},
                           {"Exclusive", false}});
    EXPECT_EQ(out->PrvMethod, -1);
    EXPECT_EQ(out->PrvDeviceIdx, -1);
    TInputDevicesList inputs;
    ExpectProperties(inputs.Add(), {{"Method", -1}, {"Chan1", 0}, {"Stereo", false}, {"KeepAlive", false}});
    TMyColumns cols;
    ExpectProperties(cols.Add(), {{"Width", 0}, {"Pos", -1}, {"Visible", false}});
    TPlaylistTabs tabs;
    ExpectProperties(NewTab(tabs), {{"TabType", 0},
                                    {"SearchIdx", 0},
                                    {"SearchSortDir", 1},
                                    {"LibraryId", 0},
                                    {"NonPlayable", false},
                                    {"AuxOutput", 1},
                                    {"AuxRepeat", false},
                                    {"AuxBreak", true},
                                    {"AuxVolume", 1000},
                                    {"StatPeriodIndex", 0},
                                    {"ScheduleSortColumn", -1},
                                    {"ScheduleSortDirection", 0},
                                    {"ScheduleShowGroups", true},
                                    {"ScheduleShowFilters", false}});
}

TEST(SettingsCollections, DefaultFileTypesOfANewProfile)
{
    TFileTypesArray types;
    AddDefaultFileTypeRows(&types);
    ASSERT_EQ(types.Count(), 10);
    struct TRow
    {
        const char* Name;
        const char* Id;
        TColor Color, BackColor;
        float Mix, FadeOut, FadeIn;
        bool On, Detect;
    };
    // The order matters: row i is compared with file type i. On stands for the mix, fade-out and
    // fade-in switches together, Detect for mix point detection and the fade-out tied to it.
    const TRow rows[] = {{"Reserve", "", clNone, clNone, 0, 0, 0, false, false},
                         {"General", "", clNone, clNone, 2.5f, 2, 1.5f, true, true},
                         {"Commercial", "commercial", 592290, clNone, 0, 0, 0, true, false},
                         {"Station ID", "stationid", 0x800000, clNone, 0.5f, 0.3f, 0.3f, true, false},
                         {"Time Announcement", "saytime", 0x408000, clNone, 0.5f, 0.3f, 0.3f, true, false},
                         {"Network Stream", "://", clNone, clNone, 0, 0, 0, false, false},
                         {"Command", ".command", 0xFF00FF, clNone, 0, 0, 0, false, false},
                         {"Text to Speech", "tts=", clNone, clNone, 0, 0, 0, false, false},
                         {"Teaser", "teaser=", clNone, clNone, 0, 0, 0, false, false},
                         {"Comment", ".comment", 0, 0xDDEEFF, 0, 0, 0, false, false}};
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(rows[i].Name);
        const TPlFileType* t = types[i];
        EXPECT_EQ(t->Name, rows[i].Name);
        EXPECT_EQ(t->Id, rows[i].Id);
        EXPECT_EQ(t->Color, rows[i].Color);
        EXPECT_EQ(t->BackColor, rows[i].BackColor);
        EXPECT_FLOAT_EQ(t->Mix, rows[i].Mix);
        EXPECT_FLOAT_EQ(t->FadeOut, rows[i].FadeOut);
        EXPECT_FLOAT_EQ(t->FadeIn, rows[i].FadeIn);
        // A true On requires all three switches. A false one only shows that at least one of them
        // is off.
        EXPECT_EQ(t->IsMix && t->IsFadeOut && t->IsFadeIn, rows[i].On);
        EXPECT_EQ(t->MixPointDetect && t->StartFadeoutOnMix, rows[i].Detect);
    }
    TFileTypesArray builtIn;
    // The second argument is the number of leading rows to leave out: 10 - 4 = 6 remain, and the
    // first is the row with index 4, "Time Announcement".
    AddDefaultFileTypeRows(&builtIn, 4);
    ASSERT_EQ(builtIn.Count(), 6);
    EXPECT_EQ(builtIn[0]->Name, "Time Announcement");
}

TEST(SettingsCollections, FileTypeAssignKeepsIdentityAndSkipBeforeRules)
{
    TFileTypesArray types;
    TPlFileType* src = types.Add();
    TPlFileType* dst = types.Add();
    src->Name = "Src";
    src->Id = "src";
    src->Color = 1;
    src->Mix = 3;
    src->IsMix = true;
    src->MixPointThreshold = 0.5;
    src->SkipFTList = QStringList{"A"};
    src->SkipBeforeFileTypes = true;
    src->SkipBeforeFTList = QStringList{"B"};
    src->FileTypeFolders = "/music";
    // The target gets its own name, id and color first, so keeping them can be told from never
    // having had any.
    dst->Name = "Dst";
    dst->Id = "dst";
    dst->Color = 2;
    // Mix settings, the skip list and the folders come across. Name, id, color, the mix point
    // threshold and the skip-before rules stay with the target, so 0.5 and "B" must not show up in
    // it.
    dst->Assign(src);
    EXPECT_EQ(dst->Name, "Dst");
    EXPECT_EQ(dst->Id, "dst");
    EXPECT_EQ(dst->Color, 2u);
    EXPECT_DOUBLE_EQ(dst->MixPointThreshold, 0.19952623149688797);
    EXPECT_FALSE(dst->SkipBeforeFileTypes);
    EXPECT_TRUE(dst->SkipBeforeFTList.isEmpty());
    EXPECT_FLOAT_EQ(dst->Mix, 3);
    EXPECT_TRUE(dst->IsMix);
    EXPECT_EQ(dst->SkipFTList, QStringList{"A"});
    EXPECT_EQ(dst->FileTypeFolders, "/music");
}

TEST(SettingsCollections, TabAssignCopiesCaptionKindAndFileOnly)
{
    TPlaylistTabs tabs;
    TPlaylistTab* a = tabs.Add();
    TPlaylistTab* b = tabs.Add();
    a->Caption = "News";
    a->TabType = 6;
    a->FileName = "/x.m3u";
    a->AuxVolume = 5;
    a->Cols->Add()->Width = 40;
    // Copies into the item already at index 1 and does not replace it, which is why the pointer b
    // still shows the result.
    tabs.SetItem(1, a);
    EXPECT_EQ(b->Caption, "News");
    EXPECT_EQ(b->TabType, 6);
    EXPECT_EQ(b->FileName, "/x.m3u");
    EXPECT_EQ(b->AuxVolume, 1000);
    // The source has one column, so an empty list here proves that columns are not copied.
    EXPECT_EQ(b->Cols->Count(), 0);
    // Two tabs make 0 and 1 the valid indexes; 2 is the first one that raises an error.
    EXPECT_THROW(tabs.GetItem(2), EListError);
}

TEST(SettingsCollections, TabDeclaredDefaultsAreNotWritten)
{
    TProfile holder;
    // A new profile already has a tab, as the read-back below relies on. It is removed so that the
    // text holds a single known tab.
    holder.PlaylistTabs->Clear();
    TPlaylistTab* tab = holder.PlaylistTabs->Add();
    tab->Caption = "P1";
    // This text, taken while the tab still has its defaults, is also what the read-back at the end
    // loads.
    const QByteArray text = ComponentToText(&holder);
    EXPECT_FALSE(text.contains("AuxVolume"));
    EXPECT_FALSE(text.contains("AuxBreak"));
    EXPECT_FALSE(text.contains("SearchSortDir"));
    EXPECT_TRUE(text.contains("TabType = 0")); // no declared default: always written
    EXPECT_TRUE(text.contains("LibraryId = 0"));

    tab->AuxVolume = 500;
    tab->AuxBreak = false;
    const QByteArray changed = ComponentToText(&holder);
    EXPECT_TRUE(changed.contains("AuxVolume = 500"));
    EXPECT_TRUE(changed.contains("AuxBreak = False"));

    // A file without the keys reads them back as the defaults.
    TProfile back;
    // Spoils the value beforehand: after loading it must be 1000. If missing keys were just
    // skipped without the default being applied, the 1 could remain.
    back.PlaylistTabs->GetItem(0)->AuxVolume = 1;
    TextToComponent(&back, text);
    ASSERT_EQ(back.PlaylistTabs->Count(), 1);
    EXPECT_EQ(back.PlaylistTabs->GetItem(0)->AuxVolume, 1000);
    EXPECT_TRUE(back.PlaylistTabs->GetItem(0)->AuxBreak);
    EXPECT_EQ(back.PlaylistTabs->GetItem(0)->Caption, "P1");
}

// A fake device list for DeviceIdx.
namespace {
// Gives a fixed list for each pair of method and direction, and an empty one for the rest. "drv"
// and "DRV" differ only in case, so they count as the same id only when case is ignored. The lists
// for method 1 also hold devices that must be refused: an input among the outputs, a disabled
// output and a loopback among the inputs.
QList<TDeviceListEntry> FakeDevices(int method, bool recording)
{
    auto dev = [](int n, const char* id, const char* name, bool enabled = true, bool input = false,
                  bool loopback = false) {
        TDeviceListEntry e;
        e.Number = n;
        e.Id = id;
        e.Name = name;
        e.Enabled = enabled;
        e.IsInput = input;
        e.IsLoopback = loopback;
        return e;
    };
    if (method == 0 && !recording)
        return {dev(2, "drv", "Speakers A"), dev(3, "DRV", "Speakers B"), dev(4, "other", "Other")};
    if (method == 1 && !recording)
        return {dev(5, "w1", "Out", true, false), dev(6, "w2", "Mic as out", true, true),
                dev(7, "w3", "Off", false, false)};
    if (method == 0 && recording)
        return {dev(0, "rec", "Line")};
    if (method == 1 && recording)
        return {dev(1, "wi", "Mic", true, true), dev(2, "wl", "Loop", true, true, true)};
    return {};
}

// Puts the fake list in place for one scope. The destructor also runs when an ASSERT leaves the
// test early, so the fake never stays behind for later tests.
struct FakeListerScope
{
    FakeListerScope() { SetDeviceLister(&FakeDevices); }
    ~FakeListerScope() { SetDeviceLister(nullptr); }
};
} // namespace

TEST(SettingsCollections, OutputDeviceIdx)
{
    FakeListerScope fake;
    TOutputDevicesList list;
    TOutputDevice* d = list.Add();
    struct TCase
    {
        int Method;
        const char* Id;
        const char* Name;
        int Expected;
    };
    // ":default" and ":decode" give 1 and 0 with method 0 although the fake list has no such ids.
    // For "drv" with "speakers b", devices 2 and 3 both match the id and the name picks 3,
    // ignoring case. Whatever cannot be found or used gives -1.
    const TCase cases[] = {
        {0, ":default", "", 1},      {0, ":decode", "", 0},
        {0, "drv", "speakers b", 3},                        // the name decides between two devices of one id
        {0, "drv", "Speakers A", 2}, {0, "drv", "Gone", 3}, // no name matches: the last one with the id
        {0, "missing", "", -1},      {1, "w1", "", 5},
        {1, "w2", "", -1}, // an input
        {1, "w3", "", -1}, // disabled
        {1, "unplugged", "", -1},    {2, "x", "", -1},
        {-1, ":default", "", -1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Id) + " method " + std::to_string(c.Method));
        // The same device serves all cases, so method, id and name are set anew in each pass and
        // nothing is left from the case before.
        d->Method = c.Method;
        d->DeviceID = c.Id;
        d->DeviceName2 = c.Name;
        EXPECT_EQ(d->DeviceIdx(), c.Expected);
    }
}

TEST(SettingsCollections, InputDeviceIdx)
{
    FakeListerScope fake;
    TInputDevicesList list;
    TInputDevice* d = list.Add();
    struct TCase
    {
        int Method;
        const char* Id;
        int Expected;
    };
    // The failure value depends on the method: -2 for method 0, -3 for method 1 and -1 for the
    // others tested. "wl" is an enabled input but still gives -3, because it is a loopback.
    // ":default" gives 0 with method 3 too, without a list for it.
    const TCase cases[] = {{0, ":default", 0}, {3, ":default", 0}, {0, "rec", 0},   {0, "none", -2}, {1, "wi", 1},
                           {1, "wl", -3},      {1, "none", -3},    {2, "none", -1}, {-2, "wi", -1}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Id) + " method " + std::to_string(c.Method));
        d->Method = c.Method;
        d->DeviceID = c.Id;
        EXPECT_EQ(d->DeviceIdx(), c.Expected);
    }
}

TEST(SettingsCollections, TreeColumnsRestoreOnlyAValidLayout)
{
    QStandardItemModel model(1, 3);
    QTreeView view;
    view.setModel(&model);
    TMyColumns cols;
    for (int i = 0; i < 3; ++i) {
        TMyColumn* c = cols.Add();
        c->Width = 50 + i * 10;
        c->Visible = true;
    }
    // Entry i is the place on screen of model column i, so {1, 0, 2} means that column 1 comes
    // first, then column 0, then column 2.
    auto positions = [&] {
        std::vector<int> v;
        for (int i = 0; i < 3; ++i)
            v.push_back(view.header()->visualIndex(i));
        return v;
    };
    const std::vector<int> original = positions();

    // Positions 0, 2, 2 leave place 1 empty. The layout is refused as a whole, so the widths must
    // not be applied either; the check against 50 is there for that.
    cols[0]->Pos = 0, cols[1]->Pos = 2, cols[2]->Pos = 2; // duplicate
    RestoreTreeColumns(&view, &cols);
    EXPECT_EQ(positions(), original);
    EXPECT_NE(view.header()->sectionSize(0), 50);

    // Now each place is used once, so order and widths both apply: column 2 gets 50 + 2 * 10 = 70.
    // Column 1 is leftmost and therefore carries the tree.
    cols[0]->Pos = 1, cols[1]->Pos = 0, cols[2]->Pos = 2;
    RestoreTreeColumns(&view, &cols);
    EXPECT_EQ(positions(), (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(view.header()->sectionSize(0), 50);
    EXPECT_EQ(view.header()->sectionSize(2), 70);
    EXPECT_EQ(view.treePosition(), 1); // first visible column on screen carries the tree

    // Column 1 keeps its first place but is hidden, so the tree moves on to column 0, the next one
    // on screen.
    cols[1]->Visible = false;
    RestoreTreeColumns(&view, &cols);
    EXPECT_TRUE(view.header()->isSectionHidden(1));
    EXPECT_EQ(view.treePosition(), 0);

    TMyColumns saved;
    // Saving fills the empty list with one entry for each column of the view. The hidden column
    // keeps its position in the saved order.
    SaveTreeColumns(&view, &saved);
    ASSERT_EQ(saved.Count(), 3);
    EXPECT_EQ(saved.GetOrderArray(), (TIntArr{1, 0, 2}));
    EXPECT_EQ(saved.GetWidthArray()[2], 70);
    EXPECT_FALSE(saved[1]->Visible);

    TMyColumns tooFew;
    tooFew.Add()->Pos = 0;
    RestoreTreeColumns(&view, &tooFew); // a list of the wrong length changes nothing
    EXPECT_EQ(positions(), (std::vector<int>{1, 0, 2}));
}

TEST(SettingsCollections, AutoGainRecordRoundTripsThroughTheProfileText)
{
    TFXParams fx;
    fx.AutoAmpOn = true;
    // Reset brings back the preset values but leaves the on switch as it was.
    fx.Reset();
    EXPECT_FLOAT_EQ(fx.AutoAmpPreset.target_lev, 1.0f);
    EXPECT_NEAR(fx.AutoAmpPreset.quiet_lev, 0.0354813, 1e-6);
    EXPECT_FLOAT_EQ(fx.AutoAmpPreset.rate, 0.1f);
    EXPECT_FLOAT_EQ(fx.AutoAmpPreset.delay, 1.0f);
    EXPECT_TRUE(fx.AutoAmpOn);
    // Seven bytes, two of them above 127. Those are the ones a careless conversion to text and
    // back would change.
    fx.AutoAmpPrs = "Loud \x81\xFF";

    const QByteArray bytes = fx.ToBytes();
    // Byte 0 is the switch. Four floats of 4 bytes fill 1 to 16, so the length of the preset name
    // lands at 17, and 50 bytes remain up to 68.
    ASSERT_EQ(bytes.size(), 68);
    EXPECT_EQ(bytes[0], 1);
    // The length has to be given because the literal starts with a zero byte; without it the array
    // would be empty.
    EXPECT_EQ(bytes.mid(1, 4), QByteArray("\x00\x00\x80\x3F", 4)); // 1.0f, little-endian
    EXPECT_EQ(bytes[17], 7);

    const QString text = fx.ToText();
    // One character for each byte, so the text is as long as the record.
    EXPECT_EQ(text.size(), 68);
    TFXParams back;
    ASSERT_TRUE(back.FromText(text));
    EXPECT_EQ(back.ToBytes(), bytes);

    TFXParams bad;
    // A value unlike the default shows what a failed read leaves behind: the rate goes back to 0.1
    // and does not stay at 7.
    bad.AutoAmpPreset.rate = 7;
    EXPECT_FALSE(bad.FromText("too short"));
    EXPECT_FLOAT_EQ(bad.AutoAmpPreset.rate, 0.1f);
}

TEST(SettingsCollections, ExtractKeepsTheItemUntilItIsPutBack)
{
    TCollectionOf<TPlFileType> list;
    for (const char* ext : {"a", "b", "c"})
        list.Add()->Name = ext;
    auto names = [&] {
        QString s;
        for (int i = 0; i < list.Count(); ++i)
            s += list.GetItem(i)->Name;
        return s;
    };
    // QPointer turns null when its object is destroyed, so the check after Clear really tells
    // whether the item survived. It does not own the item: after Extract neither the list nor a
    // parent will delete it, until Reinsert gives it back to the list.
    QPointer<TCollectionItem> b = list.Extract(1);
    EXPECT_EQ(names(), "ac");
    EXPECT_EQ(b->Collection(), nullptr);
    EXPECT_EQ(b->parent(), nullptr);
    list.Clear(); // the list no longer owns it
    ASSERT_TRUE(b);
    list.Add()->Name = "x";
    // Only "x" is in the list at this point, so the highest place is 1 and 7 is cut down to that.
    list.Reinsert(7, b); // clamped to the end
    EXPECT_EQ(names(), "xb");
    EXPECT_EQ(b->Index(), 1);
    EXPECT_EQ(b->parent(), &list);
    // The argument is evaluated first, so the item is already out when Reinsert runs. The -3 is
    // raised to 0, which puts "b" in front of "x".
    list.Reinsert(-3, list.Extract(1));
    EXPECT_EQ(names(), "bx");
    EXPECT_THROW(list.Extract(2), EListError);
}
