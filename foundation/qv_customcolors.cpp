// The custom colours of the colour dialog in the profile's "ColorA=<hex>" lines.
#include "foundation/qv_customcolors.h"

#include <QColorDialog>

namespace {

constexpr int kCount = 16;

// The slot of a "ColorX=" line, -1 for any other line.
int SlotOf(const QString& ALine, QString* AValue = nullptr)
{
    // "ColorA=" has seven characters, so the size check makes indexes 5 and 6 valid. An empty
    // value still counts as a slot line.
    if (ALine.size() < 7 || !ALine.startsWith(QLatin1String("Color"), Qt::CaseInsensitive) || ALine[6] != u'=')
        return -1;
    // Either case of the letter works: "ColorC=" and "Colorc=" both give 2. "Q" gives 16 and is
    // refused.
    const int slot = ALine[5].toUpper().unicode() - u'A';
    if (slot < 0 || slot >= kCount)
        return -1;
    if (AValue)
        *AValue = ALine.mid(7).trimmed();
    return slot;
}

} // namespace

QList<QColor> CustomColorsFromLines(const QStringList& ALines)
{
    QList<QColor> colors(kCount);
    for (const QString& line : ALines) {
        QString hex;
        const int slot = SlotOf(line, &hex);
        bool ok = false;
        // For a line without a slot hex stays empty, and the conversion fails.
        const qulonglong v = hex.toULongLong(&ok, 16);
        // Red sits in the low byte: "FF8000" gives red 0, green 128, blue 255. "FFFFFFFF" is above
        // 0xFFFFFF and leaves its slot invalid.
        if (slot >= 0 && ok && v <= 0xFFFFFF)
            colors[slot] = QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
    }
    return colors;
}

QStringList CustomColorsToLines(const QStringList& ALines, const QList<QColor>& AColors)
{
    const auto text = [&](int ASlot) {
        const QColor c = ASlot < AColors.size() ? AColors[ASlot] : QColor();
        // The reverse packing: red 0, green 128, blue 255 gives "FF8000". Leading zeros are not
        // written, so pure red is "FF".
        const QString hex = c.isValid() ? QString::number(uint(c.red() | c.green() << 8 | c.blue() << 16), 16).toUpper()
                                        : QStringLiteral("FFFFFFFF");
        return QStringLiteral("Color%1=%2").arg(QChar(u'A' + ASlot)).arg(hex);
    };
    QStringList out;
    bool written[kCount] = {};
    for (const QString& line : ALines) {
        QString hex;
        const int slot = SlotOf(line, &hex);
        bool ok = false;
        hex.toULongLong(&ok, 16);
        if (slot < 0 || !ok || written[slot]) {
            out << line; // not ours to read: kept
            continue;
        }
        out << text(slot);
        written[slot] = true;
    }
    // Slots without a readable line are appended in the order of their letters. A line kept for
    // its unreadable value does not mark its slot as written.
    for (int i = 0; i < kCount; ++i)
        if (!written[i])
            out << text(i);
    return out;
}

void ReadCustomColors(const QStringList& ALines)
{
    const QList<QColor> colors = CustomColorsFromLines(ALines);
    for (int i = 0; i < kCount; ++i)
        QColorDialog::setCustomColor(i, colors[i].isValid() ? colors[i] : QColor(Qt::white));
}

void WriteCustomColors(QStringList& ALines)
{
    // The old lines go in along with the colours, so that foreign lines survive.
    QList<QColor> colors;
    for (int i = 0; i < kCount; ++i)
        colors << QColorDialog::customColor(i);
    ALines = CustomColorsToLines(ALines, colors);
}
