#include "library/sv_taglist.h"

#include "foundation/ansi_codepage.h"
#include "foundation/inifiles.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/sv_paths.h"

#include <QAbstractItemView>
#include <QCollator>
#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionViewItem>
#include <QWidget>

#include <algorithm>

namespace {
// The cell bitmap's key colour: never a label colour in practice, and left out when copying.
constexpr TColor KTransparentKey = 0x922CCA;
} // namespace

QColor TagQColor(TColor AColor)
{
    return ColorToQColor(AColor);
}

TColor TagTColor(const QColor& AColor)
{
    return TColor(AColor.red()) | TColor(AColor.green()) << 8 | TColor(AColor.blue()) << 16;
}

bool TTagColors::Find(const QString& AName, TColor& AColor) const
{
    const auto it = FMap.constFind(AName.toCaseFolded());
    if (it == FMap.cend())
        return false;
    AColor = *it;
    return true;
}

TSVTrackTags TSVTags::LoadSVTrackTags(const QString& AFileName)
{
    TSVTrackTags out;
    const TMemIniFile ini(AFileName, TMemIniFile::ieAnsi);
    for (const QString& section : ini.ReadSections())
        out.append({section, TColor(ini.ReadInt64(section, QStringLiteral("Color"), 0xFFFFFF))});
    return out;
}

void TSVTags::SaveSVTrackTags(const QString& AFileName, const TSVTrackTags& ATags)
{
    QStringList names;
    bool ansi = true;
    for (const TSVTrackTag& t : ATags) {
        QString name = t.Name;
        name.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
        ansi = ansi && AnsiDecode(AnsiEncode(name)) == name;
        names << name;
    }
    // In the ANSI code page; a name it cannot hold (a file saved elsewhere in UTF-8 reads
    // so) keeps the file in UTF-8 with a byte-order mark rather than turning into "?".
    TMemIniFile ini(AFileName, ansi ? TMemIniFile::ieAnsi : TMemIniFile::ieUtf8Bom);
    ini.Clear();
    for (qsizetype i = 0; i < names.size(); ++i)
        ini.WriteInt64(names[i], QStringLiteral("Color"), int64_t(ATags[i].Color));
    ini.UpdateFile();
}

TTagColors TSVTags::GetTagColors(const QString& AFileName)
{
    TTagColors colors;
    for (const TSVTrackTag& t : LoadSVTrackTags(AFileName))
        colors.Insert(t.Name, t.Color);
    return colors;
}

void TSVTags::SortTagsList(TSVTrackTags& ATags)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(ATags.begin(), ATags.end(), [&](const TSVTrackTag& A, const TSVTrackTag& B) {
        return collator.compare(A.Name, B.Name) < 0;
    });
}

bool TSVTags::ContainsAllTags(const QStringList& AFilter, const QString& ATrackTags)
{
    const QStringList tags = ATrackTags.split(QLatin1Char('\t'));
    return std::all_of(AFilter.begin(), AFilter.end(), [&](const QString& f) { return tags.contains(f); });
}

bool TSVTags::ContainsAnyTags(const QStringList& AFilter, const QString& ATrackTags)
{
    if (AFilter.isEmpty())
        return true;
    const QStringList tags = ATrackTags.split(QLatin1Char('\t'));
    return std::any_of(AFilter.begin(), AFilter.end(), [&](const QString& f) { return tags.contains(f); });
}

bool TSVTags::ContainsNoneOfTags(const QStringList& AFilter, const QString& ATrackTags)
{
    if (AFilter.isEmpty() || ATrackTags.trimmed().isEmpty())
        return true;
    const QStringList tags = ATrackTags.split(QLatin1Char('\t'));
    return std::none_of(AFilter.begin(), AFilter.end(), [&](const QString& f) { return tags.contains(f); });
}

TColor TSVTags::GetTrackTagFontColor(TColor ABackground)
{
    return ColorLuminance(ABackground) < 150 ? 0xFFFFFF : 0;
}

void TSVTags::PaintTagsCell(QPainter& ACanvas, const QRect& ARect, const TTagColors& ALabels,
                            const QString& ATrackTags, const QFont& AFont)
{
    if (ARect.width() <= 0 || ARect.height() <= 0)
        return;
    QPixmap cell(ARect.size());
    cell.fill(TagQColor(KTransparentKey));
    {
        QPainter p(&cell);
        p.setFont(AFont);
        const QFontMetrics fm(AFont);
        const int gap = ScaleForPPI(4);
        const int textH = fm.height(); // the height of "Wy"
        const int top = (ARect.height() - textH) / 2;
        int x = gap;
        for (const QString& name : ATrackTags.split(QLatin1Char('\t'))) {
            const QString text = QStringLiteral(" %1 ").arg(name);
            const int w = fm.horizontalAdvance(text);
            if (x + w > ARect.width()) {
                p.setPen(ACanvas.pen().color());
                p.drawText(QRect(x + ScaleForPPI(1) - gap, top, fm.horizontalAdvance(QStringLiteral("...")), textH),
                           Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("..."));
                break;
            }
            TColor color = 0xFFFFFF;
            ALabels.Find(name, color);
            const QRect chip(x, top, w, textH);
            p.fillRect(chip, TagQColor(color));
            p.setPen(TagQColor(GetTrackTagFontColor(color)));
            p.drawText(chip, Qt::AlignLeft | Qt::AlignVCenter, text);
            x += w + gap;
        }
    }
    // The key colour stays out, so the cell's own background shows between the chips.
    QImage img = cell.toImage().convertToFormat(QImage::Format_ARGB32);
    const QRgb key = TagQColor(KTransparentKey).rgb();
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int i = 0; i < img.width(); ++i)
            if ((line[i] | 0xFF000000u) == key)
                line[i] = 0;
    }
    ACanvas.drawImage(ARect.topLeft(), img);
}

void TSVTags::LVCustomDrawItemProc(QPainter& APainter, const QStyleOptionViewItem& AOption,
                                   const QModelIndex& AIndex, const TTagsImageParams& AParams, bool ACheckBoxes)
{
    const QRect bounds = AOption.rect;
    QPixmap row(bounds.size());
    row.fill(TagQColor(AParams.BgColor));
    {
        QPainter p(&row);
        p.setFont(AOption.font);
        const QFontMetrics fm(AOption.font);
        const int textH = fm.height();
        const QRect band(1, (bounds.height() - textH) / 2, bounds.width() - 2, textH);
        const bool dark = ColorLuminance(AParams.BgColor) < 100;
        const bool selected = AOption.state.testFlag(QStyle::State_Selected);
        if (selected)
            p.fillRect(band, TagQColor(dark ? 0x2D2D2D : 0xF0F0F0));
        else if (AOption.state.testFlag(QStyle::State_MouseOver))
            p.fillRect(band, TagQColor(dark ? 0x2D2D2D : 0xF5F5F5));

        int x = band.left() + 2;
        if (ACheckBoxes && AParams.ImageList) {
            const int side = band.height() - 2 * ScaleForPPI(2);
            const bool checked = AIndex.data(Qt::CheckStateRole).toInt() == Qt::Checked;
            const int idx = checked ? AParams.IdxChecked : AParams.IdxUnchecked;
            if (side > 0 && idx >= 0 && idx < AParams.ImageList->size())
                p.drawPixmap(QRect(x + ScaleForPPI(2), band.top() + ScaleForPPI(2), side, side),
                             AParams.ImageList->at(idx));
            x += band.height() + 2;
        }
        const TColor color = TColor(AIndex.data(Qt::UserRole).toUInt());
        const QString text = QStringLiteral(" %1 ").arg(AIndex.data(Qt::DisplayRole).toString());
        const QRect chip(x, band.top(), fm.horizontalAdvance(text), textH);
        p.fillRect(chip, TagQColor(color));
        p.setPen(TagQColor(GetTrackTagFontColor(color)));
        p.drawText(chip, Qt::AlignLeft | Qt::AlignVCenter, text);
        if (selected) {
            p.setPen(TagQColor(0x646464));
            p.setBrush(Qt::NoBrush);
            p.drawRect(band.adjusted(0, 0, -1, -1));
        }
    }
    APainter.drawPixmap(bounds.topLeft(), row);
}

void TSVTags::ReadFormPos(QWidget* AForm, const QString& ASection)
{
    const QString fn = GetWindowPosFileName();
    if (fn.isEmpty() || !AForm)
        return;
    const TMemIniFile ini(fn);
    AForm->resize(ini.ReadInteger(ASection, QStringLiteral("W"), AForm->width()),
                  ini.ReadInteger(ASection, QStringLiteral("H"), AForm->height()));
}

void TSVTags::WriteFormPos(QWidget* AForm, const QString& ASection)
{
    const QString fn = GetWindowPosFileName();
    if (fn.isEmpty() || !AForm)
        return;
    TMemIniFile ini(fn);
    ini.WriteInteger(ASection, QStringLiteral("W"), AForm->width());
    ini.WriteInteger(ASection, QStringLiteral("H"), AForm->height());
    try {
        ini.UpdateFile();
    } catch (const std::exception&) {
        // the size is a convenience; a read-only data folder must not stop the dialog
    }
}

bool TSVTags::IsValidTagName(const QString& AName, QString* AWhy)
{
    for (const QChar c : AName) {
        if (c == QLatin1Char('[') || c == QLatin1Char(']') || c == QLatin1Char('\t') || c == QLatin1Char('\r') ||
            c == QLatin1Char('\n')) {
            if (AWhy)
                *AWhy = QStringLiteral("A tag name cannot hold \"[\", \"]\", tabs or line breaks.");
            return false;
        }
    }
    if (AnsiDecode(AnsiEncode(AName)) != AName) {
        if (AWhy)
            *AWhy = QStringLiteral("A tag name can only hold characters of the code page the tag list is saved in.");
        return false;
    }
    return true;
}
