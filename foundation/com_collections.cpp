/*
 * Implements the list items and small records of the settings store, with the lookups and
 * conversions that work on them. The constructors here apply their class's defaults table, so a
 * fresh object and the streaming writer take default values from one place. Device items find
 * their current number by listing devices through a replaceable lister and matching the stored id
 * and name. Column layouts travel between a tree view's header and a list whose item index is the
 * logical column. The gain record packs itself into 68 bytes and accepts bytes back only after
 * checking them. Two process-wide atomics hold the pixel density and the installed lister.
 */
#include "foundation/com_collections.h"

#include "foundation/ansi_codepage.h"
#include "platform/sound/snd_device.h"

#include <QFont>
#include <QHeaderView>
#include <QTreeView>

#include <atomic>
#include <cmath>
#include <cstring>

// ---------------------------------------------------------------------------
// Fonts

namespace {
std::atomic<int> SettingsPPI{96};
}

QFont TFontToQFont(const TFont& font)
{
    QFont f(font.Name);
    // A height of 0 leaves the size QFont starts with, because setPixelSize accepts only positive
    // sizes.
    if (font.Height != 0)
        f.setPixelSize(std::abs(font.Height));
    f.setBold(font.Style.testFlag(fsBold));
    f.setItalic(font.Style.testFlag(fsItalic));
    f.setUnderline(font.Style.testFlag(fsUnderline));
    f.setStrikeOut(font.Style.testFlag(fsStrikeOut));
    return f;
}

int GetSettingsPPI()
{
    return SettingsPPI.load();
}

void SetSettingsPPI(int ppi)
{
    // Zero and negative densities fall back to 96, so GetSettingsPPI always gives a positive
    // divisor.
    SettingsPPI.store(ppi > 0 ? ppi : 96);
}

int MulDiv(int value, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    // The product is formed in double, where two large ints cannot overflow. A height of -11 taken
    // from 96 to 144 gives -16.5 and rounds to -17. The quotient itself has to fit an int.
    const double r = std::round(double(value) * double(numerator) / double(denominator)); // half away from zero
    return int(r);
}

// Changes the fonts in place and keeps the sign of each height. A second call with the same
// densities scales again, so the caller has to keep track of the density the heights are now at.
// Null pointers in the list are skipped.
void ScaleFontHeights(std::initializer_list<TFont*> fonts, int fromPPI, int toPPI)
{
    if (fromPPI == toPPI || fromPPI <= 0 || toPPI <= 0)
        return;
    for (TFont* f : fonts)
        if (f)
            f->Height = MulDiv(f->Height, toPPI, fromPPI);
}

// The table is built on the first call and then shared. Its entries lack pfDeclared, so they set
// the starting values but do not make the writer leave a property out. Style has no entry and
// starts empty.
const TPropDefaults& TFont::ClassDefaults()
{
    // The window library's default font.
    static const TPropDefaults d({{"Charset", 1}, // DEFAULT_CHARSET
                                  {"Color", QVariant::fromValue<TColor>(clWindowText), pfColor},
                                  {"Height", -11},
                                  {"Name", QStringLiteral("Tahoma")}},
                                 &TPersistent::ClassDefaults());
    return d;
}

TFont::TFont(QObject* parent) : TPersistent(parent)
{
    // Runs after the member initialisers and replaces their values: Height goes from 0 to -11.
    ClassDefaults().Apply(this);
}

// ---------------------------------------------------------------------------
// File-type rules

const TPropDefaults& TPlFileType::ClassDefaults()
{
    // The threshold is an amplitude ratio: 10^(-14/20) is about 0.1995. Properties without an
    // entry keep the initialiser given in the class.
    static const TPropDefaults d({{"Color", QVariant::fromValue<TColor>(clNone), pfColor},
                                  {"BackColor", QVariant::fromValue<TColor>(clNone), pfColor},
                                  {"IncludeInReport", true},
                                  {"MixPointThreshold", 0.19952623149688797}}, // -14 dB
                                 &TCollectionItem::ClassDefaults());
    return d;
}

TPlFileType::TPlFileType(TCollection* collection) : TCollectionItem(collection)
{
    ClassDefaults().Apply(this);
}

// Copies field by field and does not call the base on success, so a property added to the class is
// copied only once it is also listed here.
void TPlFileType::Assign(const TPersistent* source)
{
    auto* s = qobject_cast<const TPlFileType*>(source);
    if (!s) {
        // A null source ends up here too, since qobject_cast gives null for it.
        TCollectionItem::Assign(source); // raises the class error
        return;
    }
    Amp = s->Amp;
    Mix = s->Mix;
    FadeOut = s->FadeOut;
    FadeIn = s->FadeIn;
    IsMix = s->IsMix;
    IsFadeOut = s->IsFadeOut;
    IsFadeIn = s->IsFadeIn;
    DoNotSendTitle = s->DoNotSendTitle;
    IncludeInReport = s->IncludeInReport;
    MixPointDetect = s->MixPointDetect;
    StartFadeoutOnMix = s->StartFadeoutOnMix;
    DoNotMix = s->DoNotMix;
    OverrideMix = s->OverrideMix;
    CustomTitleFormat = s->CustomTitleFormat;
    CustomTitleFormatStr = s->CustomTitleFormatStr;
    VoiceTrack = s->VoiceTrack;
    UseBed = s->UseBed;
    BedFilename = s->BedFilename;
    BedLevel = s->BedLevel;
    SkipAfterScheduled = s->SkipAfterScheduled;
    SkipAfterFileTypes = s->SkipAfterFileTypes;
    SkipFTList = s->SkipFTList;
    IdentSearch = s->IdentSearch;
    FileTypeFolders = s->FileTypeFolders;
}

void AddDefaultFileTypeRows(TFileTypesArray* list, int fromRow)
{
    struct TRow
    {
        const char* Name;
        const char* Id;
        TColor Color;
        TColor BackColor;
        float Mix, FadeOut, FadeIn;
        bool Mixing;
        bool General;
    };
    // The order of the rows matters: fromRow is an index into this table.
    static const TRow Rows[] = {
        {"Reserve", "", clNone, clNone, 0, 0, 0, false, false},
        {"General", "", clNone, clNone, 2.5f, 2, 1.5f, true, true},
        {"Commercial", "commercial", 592290, clNone, 0, 0, 0, true, false},
        {"Station ID", "stationid", 0x800000, clNone, 0.5f, 0.3f, 0.3f, true, false},
        {"Time Announcement", "saytime", 0x408000, clNone, 0.5f, 0.3f, 0.3f, true, false},
        {"Network Stream", "://", clNone, clNone, 0, 0, 0, false, false},
        {"Command", ".command", 0xFF00FF, clNone, 0, 0, 0, false, false},
        {"Text to Speech", "tts=", clNone, clNone, 0, 0, 0, false, false},
        {"Teaser", "teaser=", clNone, clNone, 0, 0, 0, false, false},
        {"Comment", ".comment", 0, 0xDDEEFF, 0, 0, 0, false, false},
    };
    // A negative fromRow counts as 0, and one past the last row adds nothing. With fromRow 4 the
    // six rows from "Time Announcement" to "Comment" are added. Rows go to the end of the list
    // without a check for entries that are already there.
    for (int i = std::max(fromRow, 0); i < int(std::size(Rows)); ++i) {
        const TRow& r = Rows[i];
        TPlFileType* t = list->Add();
        t->Name = QString::fromLatin1(r.Name);
        t->Id = QString::fromLatin1(r.Id);
        t->Color = r.Color;
        t->BackColor = r.BackColor;
        // A mixing row switches on all three settings even where its times are 0, as for
        // "Commercial". The other rows keep the constructor's zero times and cleared switches.
        if (r.Mixing) {
            t->Mix = r.Mix;
            t->FadeOut = r.FadeOut;
            t->FadeIn = r.FadeIn;
            t->IsMix = t->IsFadeOut = t->IsFadeIn = true;
        }
        if (r.General)
            t->MixPointDetect = t->StartFadeoutOnMix = true;
    }
}

// ---------------------------------------------------------------------------
// HTTP requests

const TPropDefaults& THTTPRequest::ClassDefaults()
{
    // Only Enabled is a declared default, so it is left out of the stream while true. RequestType
    // and NotifyPlayback are written even at their starting values.
    static const TPropDefaults d(
        {{"Enabled", true, pfDeclared}, {"RequestType", QStringLiteral("GET")}, {"NotifyPlayback", true}},
        &TCollectionItem::ClassDefaults());
    return d;
}

THTTPRequest::THTTPRequest(TCollection* collection) : TCollectionItem(collection)
{
    ClassDefaults().Apply(this);
}

// ---------------------------------------------------------------------------
// Sound devices

namespace {

QList<TDeviceListEntry> DefaultDeviceLister(int method, bool recording)
{
    QList<TDeviceListEntry> out;
    // Keeps the cast to TSndMethod below within the three known methods; any other number gives an
    // empty list.
    if (method < 0 || method > 2)
        return out;
    const QList<TSndDeviceInfo> devices = SndListDevices(TSndMethod(method), recording);
    // Output device 0 is "No sound"; recording devices count from 0.
    int number = recording ? 0 : 1;
    for (const TSndDeviceInfo& d : devices) {
        TDeviceListEntry e;
        // Numbers follow the library's order and count disabled devices as well, so dropping
        // entries later does not shift the numbers of the rest.
        e.Number = number++;
        e.Id = d.Id;
        e.Name = d.Name;
        e.Enabled = d.Enabled;
        e.IsInput = d.IsInput;
        e.IsLoopback = d.IsLoopback;
        out.append(e);
    }
    return out;
}

std::atomic<TDeviceLister> CurrentDeviceLister{nullptr};

QList<TDeviceListEntry> ListDevices(int method, bool recording)
{
    // The pointer is loaded once, so the null test and the call see the same lister even if
    // SetDeviceLister runs in between.
    TDeviceLister lister = CurrentDeviceLister.load();
    return lister ? lister(method, recording) : DefaultDeviceLister(method, recording);
}

// Keeps the order and the Number of the entries that pass. If device 2 of 1, 2, 3 is dropped, the
// third one still answers 3.
template <class TPred> QList<TDeviceListEntry> Filtered(const QList<TDeviceListEntry>& list, TPred pred)
{
    QList<TDeviceListEntry> out;
    for (const TDeviceListEntry& e : list)
        if (pred(e))
            out.append(e);
    return out;
}

} // namespace

QList<TDeviceListEntry> ListSoundDevices(int method, bool recording)
{
    return ListDevices(method, recording);
}

void SetDeviceLister(TDeviceLister lister)
{
    CurrentDeviceLister.store(lister);
}

// Ids can repeat, so the name decides between them. With one id at number 2 named "A" and at
// number 5 named "B", the name "a" gives 2, while "C" matches neither and gives 5.
int FindDeviceNumber(const QList<TDeviceListEntry>& devices, const QString& deviceId, const QString& deviceName)
{
    int last = -1;
    for (const TDeviceListEntry& e : devices) {
        if (e.Id.compare(deviceId, Qt::CaseInsensitive) != 0)
            continue;
        if (e.Name.compare(deviceName, Qt::CaseInsensitive) == 0)
            return e.Number;
        // Remembered only as the fallback; a later entry may still match the name too.
        last = e.Number;
    }
    return last;
}

const TPropDefaults& TOutputDevice::ClassDefaults()
{
    static const TPropDefaults d({{"SampleFreq", 48000}, {"BufSize", 500}}, &TCollectionItem::ClassDefaults());
    return d;
}

TOutputDevice::TOutputDevice(TCollection* collection) : TCollectionItem(collection)
{
    ClassDefaults().Apply(this);
}

// Lists the devices anew on each lookup, so the answer follows devices that come and go. The
// special ids are compared with exact case, unlike ordinary ids, and are recognised for method 0
// only.
int TOutputDevice::DeviceIdx() const
{
    switch (Method) {
    case 0:
        // The sound library lists the system's default output first, flagged as the default.
        if (DeviceID == QLatin1String(":default"))
            return 1;
        // Number 0 is the "No sound" output, which the default lister leaves out of its list.
        if (DeviceID == QLatin1String(":decode"))
            return 0;
        return FindDeviceNumber(ListDevices(0, false), DeviceID, DeviceName2);
    case 1:
        // Inputs and disabled devices are dropped first, so they cannot win the match on id, not
        // even as the fallback.
        return FindDeviceNumber(
            Filtered(ListDevices(1, false), [](const TDeviceListEntry& e) { return e.Enabled && !e.IsInput; }),
            DeviceID, DeviceName2);
    case 2:
        return FindDeviceNumber(ListDevices(2, false), DeviceID, DeviceName2);
    default:
        return -1;
    }
}

const TPropDefaults& TInputDevice::ClassDefaults()
{
    // Replaces the member's initial 0, so a new input device has no method and DeviceIdx gives -1
    // until one is set.
    static const TPropDefaults d({{"Method", -1}}, &TCollectionItem::ClassDefaults());
    return d;
}

TInputDevice::TInputDevice(TCollection* collection) : TCollectionItem(collection)
{
    ClassDefaults().Apply(this);
}

// The negative answer depends on the method: -2 for methods 0 and 3, -3 for 1, and -1 for 2 or an
// unknown method. Callers have to test for a value below 0, not for -1 alone.
int TInputDevice::DeviceIdx() const
{
    switch (Method) {
    case 0:
    case 3: {
        // Recording devices count from 0, so the default is 0 here where the output side answers
        // 1.
        if (DeviceID == QLatin1String(":default"))
            return 0;
        const int n = FindDeviceNumber(ListDevices(0, true), DeviceID, DeviceName2);
        return n < 0 ? -2 : n;
    }
    case 1: {
        const int n = FindDeviceNumber(
            Filtered(ListDevices(1, true),
                     [](const TDeviceListEntry& e) { return e.Enabled && e.IsInput && !e.IsLoopback; }),
            DeviceID, DeviceName2);
        return n < 0 ? -3 : n;
    }
    case 2:
        return FindDeviceNumber(ListDevices(2, true), DeviceID, DeviceName2);
    default:
        return -1;
    }
}

// ---------------------------------------------------------------------------
// Columns

const TPropDefaults& TMyColumn::ClassDefaults()
{
    // -1 marks a column without a saved position. RestoreTreeColumns rejects a list that holds
    // one.
    static const TPropDefaults d({{"Pos", -1}}, &TCollectionItem::ClassDefaults());
    return d;
}

TMyColumn::TMyColumn(TCollection* collection) : TCollectionItem(collection)
{
    ClassDefaults().Apply(this);
}

TIntArr TMyColumns::GetWidthArray() const
{
    TIntArr out;
    for (int i = 0; i < Count(); ++i)
        out.append(GetItem(i)->Width);
    return out;
}

// The result is indexed by logical column and holds visual positions: 2, 0, 1 means that the first
// logical column is shown third.
TIntArr TMyColumns::GetOrderArray() const
{
    TIntArr out;
    for (int i = 0; i < Count(); ++i)
        out.append(GetItem(i)->Pos);
    return out;
}

void SaveTreeColumns(QTreeView* view, TMyColumns* columns)
{
    columns->Clear();
    QHeaderView* h = view->header();
    // Walks logical sections, so item i describes logical column i whatever the order on screen.
    // RestoreTreeColumns relies on this.
    for (int i = 0; i < h->count(); ++i) {
        TMyColumn* c = columns->Add();
        c->Width = h->sectionSize(i);
        c->Pos = h->visualIndex(i);
        c->Visible = !h->isSectionHidden(i);
    }
}

void UpdateMainColumn(QTreeView* view)
{
    QHeaderView* h = view->header();
    int main = 0;
    // Goes from left to right as shown and stops at the first visible section. With all sections
    // hidden, logical column 0 is used.
    for (int visual = 0; visual < h->count(); ++visual) {
        const int logical = h->logicalIndex(visual);
        if (!h->isSectionHidden(logical)) {
            main = logical;
            break;
        }
    }
    view->setTreePosition(main);
}

void RestoreTreeColumns(QTreeView* view, TMyColumns* columns)
{
    QHeaderView* h = view->header();
    const int n = h->count();
    if (columns->Count() != n)
        return;
    // The inverse of Pos: for a visual position, the logical column that belongs there. Pos values
    // 2, 0, 1 give byPos 1, 2, 0. It is filled before the view is touched, so a list that does not
    // fit leaves the view as it was.
    std::vector<int> byPos(size_t(n), -1);
    for (int i = 0; i < n; ++i) {
        const int pos = columns->GetItem(i)->Pos;
        // Rejects positions out of range and positions already taken. Since n items then hold n
        // different values within 0..n-1, no slot of byPos stays at -1.
        if (pos < 0 || pos >= n || byPos[size_t(pos)] >= 0)
            return;
        byPos[size_t(pos)] = i;
    }
    // Holds back repainting during the intermediate layouts. There must be no return between here
    // and the call that turns updates on again.
    view->setUpdatesEnabled(false);
    for (int i = 0; i < n; ++i) {
        const TMyColumn* c = columns->GetItem(i);
        h->resizeSection(i, c->Width);
        h->setSectionHidden(i, !c->Visible);
    }
    // Placing the sections in the order of their target positions leaves each where it belongs.
    for (int pos = 0; pos < n; ++pos)
        h->moveSection(h->visualIndex(byPos[size_t(pos)]), pos);
    // Has to follow the hiding and the moves, because it looks for the first visible section in
    // the final order.
    UpdateMainColumn(view);
    view->setUpdatesEnabled(true);
}

// ---------------------------------------------------------------------------
// Tabs

const TPropDefaults& TPlaylistTab::ClassDefaults()
{
    // These values replace the member initialisers, so AuxVolume starts at 1000 and not 0.
    // Properties missing from the table, such as TabType and LibraryId, have no declared default.
    static const TPropDefaults d({{"SearchIdx", 0, pfDeclared},
                                  {"SearchSortDir", 1, pfDeclared},
                                  {"NonPlayable", false, pfDeclared},
                                  {"AuxOutput", 1, pfDeclared},
                                  {"AuxRepeat", false, pfDeclared},
                                  {"AuxBreak", true, pfDeclared},
                                  {"AuxVolume", 1000, pfDeclared},
                                  {"QueueMode", false, pfDeclared},
                                  {"StatPeriodIndex", 0, pfDeclared},
                                  {"ScheduleSortColumn", -1, pfDeclared},
                                  {"ScheduleSortDirection", 0, pfDeclared},
                                  {"ScheduleShowGroups", true, pfDeclared},
                                  {"ScheduleShowFilters", false, pfDeclared}},
                                 &TCollectionItem::ClassDefaults());
    return d;
}

// Cols is a const pointer, so it is set in the initialiser list and the tab keeps the same column
// list for life. The tab is passed as its parent.
TPlaylistTab::TPlaylistTab(TCollection* collection) : TCollectionItem(collection), Cols(new TMyColumns(this))
{
    ClassDefaults().Apply(this);
}

// The columns and the remaining settings of this tab stay as they are; only the three fields below
// change.
void TPlaylistTab::Assign(const TPersistent* source)
{
    auto* s = qobject_cast<const TPlaylistTab*>(source);
    if (!s) {
        TCollectionItem::Assign(source);
        return;
    }
    Caption = s->Caption;
    TabType = s->TabType;
    FileName = s->FileName;
}

// ---------------------------------------------------------------------------
// Automatic-gain record

bool AutoAmpPresetValid(const TAutoAmpPreset& APreset)
{
    // The finite test is needed besides the sign test: a NaN compares false with everything and
    // would pass "v < 0".
    for (const float v : {APreset.target_lev, APreset.quiet_lev, APreset.rate, APreset.delay})
        if (!std::isfinite(v) || v < 0)
            return false;
    // A delay of exactly 0 or exactly the maximum is accepted.
    return APreset.delay <= KMaxAutoAmpDelay;
}

void TFXParams::Reset()
{
    AutoAmpPreset.target_lev = 1.0f;
    // 10^-1.45 is about 0.0355, an amplitude ratio of -29 dB.
    AutoAmpPreset.quiet_lev = float(std::pow(10.0, -1.45));
    AutoAmpPreset.rate = 0.1f;
    AutoAmpPreset.delay = 1.0f;
}

QByteArray TFXParams::ToBytes() const
{
    // Filled with zeros first, so the bytes after a short name are defined and equal records give
    // equal bytes.
    QByteArray b(Size, '\0');
    b[0] = AutoAmpOn ? 1 : 0;
    const float values[4] = {AutoAmpPreset.target_lev, AutoAmpPreset.quiet_lev, AutoAmpPreset.rate,
                             AutoAmpPreset.delay};
    // Value i takes bytes 1 + 4i to 4 + 4i, so the delay (i = 3) lies in bytes 13 to 16. Shifting
    // the bits makes the order independent of the machine: 1.0f is 0x3F800000 and is stored as 00
    // 00 80 3F.
    for (int i = 0; i < 4; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &values[i], 4);
        for (int k = 0; k < 4; ++k)
            b[1 + i * 4 + k] = char((bits >> (8 * k)) & 0xFF); // little-endian, as the record is laid out
    }
    // A longer name is cut to 50 bytes, which end exactly at the record's end: 18 + 50 = 68.
    const int n = std::min<int>(int(AutoAmpPrs.size()), 50);
    b[17] = char(n);
    std::memcpy(b.data() + 18, AutoAmpPrs.constData(), size_t(n));
    return b;
}

bool TFXParams::FromBytes(const QByteArray& bytes)
{
    if (bytes.size() != Size)
        return false;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    float values[4];
    // Decodes into local values, mirroring ToBytes. The members are assigned only after the preset
    // has passed its check, which keeps the record unchanged on failure.
    for (int i = 0; i < 4; ++i) {
        uint32_t bits = 0;
        for (int k = 0; k < 4; ++k)
            bits |= uint32_t(p[1 + i * 4 + k]) << (8 * k);
        std::memcpy(&values[i], &bits, 4);
    }
    const TAutoAmpPreset preset{values[0], values[1], values[2], values[3]};
    if (!AutoAmpPresetValid(preset))
        return false;
    // Any nonzero byte counts as on, although ToBytes writes only 0 or 1.
    AutoAmpOn = p[0] != 0;
    AutoAmpPreset = preset;
    // The length byte can hold up to 255; limiting it to 50 keeps the read inside the 68 bytes.
    AutoAmpPrs = QByteArray(reinterpret_cast<const char*>(p + 18), std::min<int>(p[17], 50));
    return true;
}

QString TFXParams::ToText() const
{
    // The text has 68 characters, zero bytes included, so whoever stores it must not trim it or
    // stop at a null character: FromText needs the full length back.
    return AnsiDecode(ToBytes());
}

bool TFXParams::FromText(const QString& text)
{
    if (FromBytes(AnsiEncode(text)))
        return true;
    // Also reached by a text of the right size whose preset is not valid. AutoAmpOn and the
    // preset's name keep their earlier values.
    Reset();
    return false;
}
