// "Advanced" settings window.
#include "settings_dialogs/frm_advancedsettings.h"

#include "settings_dialogs/frm_settings.h"
#include "settings_dialogs/sd_widgets.h"

#include "foundation/com_playerini.h"
#include "foundation/com_systemini.h"
#include "foundation/qv_auxfont.h"
#include "foundation/qv_translate.h"
#include "platform/sys/sys_msgbox.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMetaProperty>
#include <QTableWidget>
#include <QVBoxLayout>
#include <optional>

namespace {

// Shows a fixed table of rarely used settings as an editable two-column grid and writes them back
// on OK. Each table row names a settings object and a property, which Target resolves through Qt's
// meta-object system, so the property's type decides how a value is shown, edited and converted.
// BuildList reads the current values into a string list whose index is also the grid row, and the
// constructor fills the grid from it. OkClick converts the whole grid before it writes anything,
// so one bad value leaves the settings untouched.
struct TAdvancedRow
{
    const char* Text;
    const char* Internal;
};

// The order here is the order of the grid. The part before the dot picks the object and the rest
// must be the exact property name. A caption must not contain "=", because
// TSettingsStringList::Name cuts the stored line at the first one.
const TAdvancedRow Rows[] = {
    {"Event editor - File browser starts in event directory", "PlayerIni.EventDirFromFilename"},
    {"Events - Legacy behavior for \"Do not action event when playlist is stopped\" option",
     "PlayerIni.DoNotActionWhenStoppedLegacy"},
    {"Events - Delete confirmation box: include event name", "PlayerIni.DeleteEventShowName"},
    {"Playlist Text - Track List", "PlayerIni.StrTrackList"},
    {"Playlist Text - Time Announcement", "PlayerIni.StrTimeAnnouncement"},
    {"Playlist Text - Playlist item", "PlayerIni.StrPlaylist"},
    {"Playlist Text - Teaser", "PlayerIni.StrTeaser"},
    {"Text - Nowplaying text when stopped", "PlayerIni.StrNowPlayingEmpty"},
    {"Text - Additional text for system tray icon", "PlayerIni.UserTrayText"},
    {"Text - Stream name when URL hidden", "PlayerIni.StrStreamHideURL"},
    {"Playlist - Start Time calculation track limit", "PlayerIni.CountStartTimeFor"},
    {"Playlist - Open playlist: store file name for playlist tab", "PlayerIni.OpenPlaylistChangeTabFilename"},
    {"Playlist - Confirm \"Delete all\" operation", "PlayerIni.ConfirmPlaylistDeleteAll"},
    {"Playlist - Enable next track preload", "PlayerIni.Preload"},
    {"Playlist - Preload next track buffer (ms)", "PlayerIni.PreloadTime"},
    {"Playlist - Preload network streams only", "PlayerIni.PreloadNetworkOnly"},
    {"Drag-n-Drop - Sort tracks alphabetically", "PlayerIni.DragNDropSort"},
    {"Logging - Create Teaser log", "PlayerIni.TeaserLog"},
    {"Audio - Improve seeking, gap killer and mix point precision for MP3 and chained OGG tracks (slows down "
     "track start)",
     "PlayerIni.PrescanMP3"},
    {"Audio - Disable tag reading", "SystemIni.DisableTags"},
    {"Audio - Read tags in a separate process", "SystemIni.TagReadHelper"},
    {"Audio - Do not use Media Foundation codecs", "SystemIni.DisableMFCodecs"},
    {"Fading - fade out on pause (ms)", "PlayerIni.PauseFadeOut"},
    {"Disable screensaver", "SystemIni.DisableScreensaver"},
    {"Smooth level graph", "PlayerIni.SmoothLevelGraph"},
    {"Turn off visualization and level display", "SystemIni.DisableVisThread"},
    {"Broadcast - Internal server buffer size (ms)", "PlayerIni.InternalServerBufferSizeMs"},
    {"Broadcast - Do not send empty title when playback stopped", "PlayerIni.DoNotSendEmptyTitleWhenStopped"},
    {"Track List - Track selection timeout (ms)", "PlayerIni.TrackListSelectTimeout"},
    {"Stream playback - Disable title sync", "PlayerIni.DisableTitleSync"},
    {"Stream playback - Network connect attempts", "PlayerIni.StreamRestartAttempts"},
    {"Stream playback - Delay between connect attempts (ms)", "PlayerIni.StreamRestartTimeoutMS"},
    {"Stream playback - Proxy server", "SystemIni.InetStreamProxy"},
    {"Stream playback - User Agent", "SystemIni.StreamUserAgent"},
    {"getfile command - delete files to recycle bin", "PlayerIni.GetFileDeleteToRecycleBin"},
    {"Album Cover - image size for saving and export (px)", "PlayerIni.ArtworkSize"},
    {"Album Cover - try reading cover art from folder", "SystemIni.ReadCoverArtFromFolder"},
    {"Accessibility - Use text UI for VST plugins", "SystemIni.ScreenReaderVSTTextUI"},
    {"Weather - data expiration (hours)", "PlayerIni.WeatherValidPeriod"},
    {"Search - search delay (ms)", "PlayerIni.SearchDelay"},
    {"Legacy - Use APEv2 tag for FLAC", "SystemIni.UseAPEv2TagForFlac"},
};

// The settings object and property of an internal name; object null when it names none.
QObject* Target(const QString& AInternal, QMetaProperty& AProp)
{
    QObject* obj = nullptr;
    QString name;
    if (AInternal.startsWith(QLatin1String("PlayerIni."))) {
        obj = PlayerIni();
        // Both prefixes are 10 characters long with their dot, so "PlayerIni.Preload" leaves
        // "Preload".
        name = AInternal.mid(10);
    } else if (AInternal.startsWith(QLatin1String("SystemIni."))) {
        obj = SystemIni();
        name = AInternal.mid(10);
    }
    // Covers an unknown prefix as well as a settings object that does not exist.
    if (!obj)
        return nullptr;
    const int idx = obj->metaObject()->indexOfProperty(name.toLatin1().constData());
    if (idx < 0)
        return nullptr;
    // AProp is set only on success, so callers test the returned object before they use it.
    AProp = obj->metaObject()->property(idx);
    return obj;
}

bool IsBool(const QMetaProperty& AProp)
{
    // BuildList and the constructor both rely on this test, so a row written as "True" or "False"
    // is also the one that gets a combo.
    return AProp.metaType().id() == QMetaType::Bool;
}

// A grid value converted to the property's type; empty when it does not convert.
std::optional<QVariant> Convert(const QMetaProperty& AProp, const QString& AValue)
{
    // Numbers and booleans ignore outer spaces; the string case below returns AValue itself, so
    // spaces typed into a text setting are kept.
    const QString v = AValue.trimmed();
    bool ok = false;
    switch (AProp.metaType().id()) {
    case QMetaType::Bool: {
        if (v.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return QVariant(true);
        if (v.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return QVariant(false);
        // Integers are accepted too: "0" gives false and "2" gives true, while "yes" or an empty
        // text does not convert.
        const qlonglong n = v.toLongLong(&ok);
        return ok ? std::optional<QVariant>(QVariant(n != 0)) : std::nullopt;
    }
    case QMetaType::Int: {
        // Empty text, "12.5" and numbers outside the int range all fail here instead of turning
        // into 0.
        const int n = v.toInt(&ok);
        return ok ? std::optional<QVariant>(QVariant(n)) : std::nullopt;
    }
    case QMetaType::UInt: {
        // Takes values above the int range, such as 3000000000, but no negative ones.
        const uint n = v.toUInt(&ok);
        return ok ? std::optional<QVariant>(QVariant(n)) : std::nullopt;
    }
    case QMetaType::QString:
        return QVariant(AValue);
    default:
        return std::nullopt; // no row of another type
    }
}

} // namespace

void TSettingsStringList::Add(const QString& AName, const QString& AValue, const QString& AInternalName)
{
    // The two lists grow together, so one index finds both the line and its internal name.
    FLines << AName + QLatin1Char('=') + AValue;
    FInternalNames << AInternalName;
}

QString TSettingsStringList::Name(int AIndex) const
{
    // Only the first "=" separates: the line "Teaser=a=b" has the name "Teaser" and, in Value, the
    // value "a=b".
    return Line(AIndex).section(QLatin1Char('='), 0, 0);
}

QString TSettingsStringList::Value(int AIndex) const
{
    // Without any "=" indexOf gives -1, so mid starts at 0 and the whole line is returned.
    const QString line = Line(AIndex);
    return line.mid(line.indexOf(QLatin1Char('=')) + 1);
}

TSettingsStringList TAdvancedSettingsFrm::BuildList()
{
    TSettingsStringList list;
    for (const TAdvancedRow& r : Rows) {
        const QString internal = QString::fromLatin1(r.Internal);
        QMetaProperty prop;
        QString value;
        if (QObject* obj = Target(internal, prop)) {
            const QVariant v = prop.read(obj);
            // The words are spelled out because QVariant would give lower-case "true" and "false",
            // which the constructor's comparison with "True" would not match.
            value = IsBool(prop) ? QString::fromLatin1(v.toBool() ? "True" : "False") : v.toString();
        }
        // Added even when no property was found, with an empty value, so that list indexes stay
        // equal to table positions; OkClick skips such a row.
        list.Add(QString::fromLatin1(r.Text), value, internal);
    }
    return list;
}

TAdvancedSettingsFrm::TAdvancedSettingsFrm(QWidget* AOwner) : QDialog(AOwner)
{
    using namespace sd;
    setObjectName(QStringLiteral("AdvancedSettingsFrm"));
    setWindowTitle(QStringLiteral("Advanced"));
    lbDescription = Label(this, "lbDescription", QString());
    lbDescription->setWordWrap(true);
    // Keeps room for two wrapped lines, so moving between short and longer captions does not shift
    // the grid.
    lbDescription->setMinimumHeight(lbDescription->fontMetrics().height() * 2 + 4);
    lbDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Grid = new QTableWidget(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setColumnCount(2);
    Grid->setHorizontalHeaderLabels({QStringLiteral("Setting"), QStringLiteral("Value")});
    Grid->verticalHeader()->hide();
    Grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Grid->verticalHeader()->setDefaultSectionSize(Grid->fontMetrics().height() + 10);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    Grid->horizontalHeader()->setStretchLastSection(true);
    // Editing may start from any trigger, a plain selection included, so cells that must not be
    // typed into are barred through their item flags instead.
    Grid->setEditTriggers(QAbstractItemView::AllEditTriggers);
    btOK = Button(this, "btOK", QStringLiteral("OK"));
    btOK->setDefault(true);
    btCancel = Button(this, "btCancel", QStringLiteral("Cancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(lbDescription);
    lay->addWidget(Grid, 1);
    lay->addLayout(buttons);
    // A failed check keeps the window open with the user's entries still in the grid.
    connect(btOK, &QPushButton::clicked, this, [this] {
        if (OkClick())
            accept();
    });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(Grid, &QTableWidget::currentCellChanged, this, [this](int ARow) {
        // The row is -1 when the current cell is cleared, as OkClick does; the last caption then
        // stays.
        if (ARow >= 0 && ARow < FList.Count())
            lbDescription->setText(FList.Name(ARow));
    });
    // Runs once the captions exist but before the grid is filled, so no setting value is in the
    // grid yet.
    TranslateForm(this, QStringLiteral("Advanced.Captions"));
    ApplyAuxFont(this);

    // Fill at creation, after the font: the settings do not change while it is open.
    FList = BuildList();
    Grid->setRowCount(FList.Count());
    for (int i = 0; i < FList.Count(); ++i) {
        auto* name = new QTableWidgetItem(FList.Name(i));
        // Leaving out ItemIsEditable keeps the caption column read-only.
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        name->setToolTip(FList.Name(i));
        Grid->setItem(i, 0, name);
        QMetaProperty prop;
        if (Target(FList.GetInternalName(i), prop) && IsBool(prop)) {
            // Boolean rows pick from the two words; text rows stay free text whatever they hold.
            auto* item = new QTableWidgetItem;
            // This item stays empty beneath the combo and takes no editor; the row's value lives
            // in the combo, which CellValue asks first.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            Grid->setItem(i, 1, item);
            auto* combo = new QComboBox;
            combo->setFrame(false);
            combo->addItems({QStringLiteral("True"), QStringLiteral("False")});
            // Everything but the exact word "True" selects "False"; BuildList produces just these
            // two words for boolean properties.
            combo->setCurrentIndex(FList.Value(i) == QLatin1String("True") ? 0 : 1);
            Grid->setCellWidget(i, 1, combo);
        } else {
            Grid->setItem(i, 1, new QTableWidgetItem(FList.Value(i)));
        }
    }
    Grid->setColumnWidth(0, 470);
    resize(720, 520);
}

QString TAdvancedSettingsFrm::CellValue(int ARow) const
{
    // Boolean rows have a cell widget and the others do not, so the cast tells the two kinds
    // apart.
    if (auto* combo = qobject_cast<QComboBox*>(Grid->cellWidget(ARow, 1)))
        return combo->currentText();
    const QTableWidgetItem* item = Grid->item(ARow, 1);
    return item ? item->text() : QString();
}

void TAdvancedSettingsFrm::SetCellValue(int ARow, const QString& AValue)
{
    // findText is case-sensitive and gives -1 for other words. The combo then shows nothing,
    // CellValue returns an empty text, and OkClick refuses the row.
    if (auto* combo = qobject_cast<QComboBox*>(Grid->cellWidget(ARow, 1)))
        combo->setCurrentIndex(combo->findText(AValue));
    else if (QTableWidgetItem* item = Grid->item(ARow, 1))
        item->setText(AValue);
}

bool TAdvancedSettingsFrm::OkClick()
{
    // An open editor hands its text to the item when the current cell changes.
    Grid->setCurrentIndex(QModelIndex());
    // Holds a converted value until all rows have passed. With a wrong number in row 20, rows 0 to
    // 19 are only collected here and the early return drops them.
    struct TWrite
    {
        QObject* Object;
        QMetaProperty Prop;
        QVariant Value;
    };
    std::vector<TWrite> writes;
    for (int i = 0; i < FList.Count(); ++i) {
        QMetaProperty prop;
        QObject* obj = Target(FList.GetInternalName(i), prop);
        // A row without a property has nothing to write to, so its text is not checked either.
        if (!obj)
            continue;
        const QString value = CellValue(i);
        const std::optional<QVariant> converted = Convert(prop, value);
        if (!converted) {
            // Brings the user to the faulty row before the message appears; changing the current
            // cell also updates the description above the grid.
            Grid->selectRow(i);
            Grid->setCurrentCell(i, 1);
            // Both texts go through a single arg call, so a typed value that itself contains "%2"
            // is shown as typed and not replaced by the caption.
            SettingsDialogHooks().MessageBox(
                QStringLiteral("\"%1\" is not a valid value for \"%2\".").arg(value, FList.Name(i)),
                QStringLiteral("Error"), MB_OK | MB_ICONERROR);
            return false;
        }
        writes.push_back({obj, prop, *converted});
    }
    // Every row converted: now they are all written, through the properties' setters.
    for (const TWrite& w : writes)
        w.Prop.write(w.Object, w.Value);
    // Shown after each successful OK, even when no value differs from before, since rows are
    // written without comparing.
    SettingsDialogHooks().MessageBox(
        QStringLiteral("Some configuration changes will only take effect after Selvantro is restarted"),
        QStringLiteral("Information"), MB_OK | MB_ICONINFORMATION);
    return true;
}

void ShowAdvancedSettings(QWidget* AOwner)
{
    // The window lives on the stack, so ExecDialog has to be done with it before this function
    // returns. Each call builds a new window and so reads the settings afresh.
    TAdvancedSettingsFrm w(AOwner);
    SettingsDialogHooks().ExecDialog(&w);
}
