#pragma once

// Track labels ("tags" in the user interface): the definition file tagslist.lst (an
// INI file in the ANSI code page, one section per label with its colour), the label
// tests of a track's TAB-joined list, and the painting of labels as coloured chips.
// Main thread for everything that paints or touches forms; the rest any thread.
#include "foundation/basetype.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class QAbstractItemView;
class QFont;
class QModelIndex;
class QPainter;
class QPixmap;
class QRect;
class QStyleOptionViewItem;
class QWidget;

struct TSVTrackTag
{
    QString Name;
    TColor Color = 0xFFFFFF;
    bool operator==(const TSVTrackTag&) const = default;
};
using TSVTrackTags = QList<TSVTrackTag>;

// Label name to colour, names compared ignoring case.
class TTagColors
{
public:
    void Clear() { FMap.clear(); }
    void Insert(const QString& AName, TColor AColor) { FMap.insert(AName.toCaseFolded(), AColor); }
    bool Find(const QString& AName, TColor& AColor) const;
    qsizetype Count() const { return FMap.size(); }

private:
    QHash<QString, TColor> FMap;
};

// The look of a label list row.
struct TTagsImageParams
{
    const QList<QPixmap>* ImageList = nullptr; // check-box images, or none
    int32_t IdxChecked = 0;
    int32_t IdxUnchecked = 1;
    TColor BgColor = 0xFFFFFF;
    void Clear() { ImageList = nullptr; }
};

class TSVTags
{
public:
    TSVTags() = delete;

    // One entry per section, in file order; empty when the file is missing. A missing
    // "Color" key is white.
    static TSVTrackTags LoadSVTrackTags(const QString& AFileName);
    // Rewrites the file from the labels, in their order ("[" and "]" dropped from names).
    // Raises EStreamError when it cannot be written.
    static void SaveSVTrackTags(const QString& AFileName, const TSVTrackTags& ATags);
    static TTagColors GetTagColors(const QString& AFileName);
    // By name, locale-aware and ignoring case.
    static void SortTagsList(TSVTrackTags& ATags);

    // The track's labels are split at TAB; names compare exactly (case-sensitive, untrimmed).
    static bool ContainsAllTags(const QStringList& AFilter, const QString& ATrackTags);
    static bool ContainsAnyTags(const QStringList& AFilter, const QString& ATrackTags);
    static bool ContainsNoneOfTags(const QStringList& AFilter, const QString& ATrackTags);

    // White on a background of luminance below 150, else black.
    static TColor GetTrackTagFontColor(TColor ABackground);

    // A cell of TAB-joined labels as chips; a row that does not fit ends in "...".
    static void PaintTagsCell(QPainter& ACanvas, const QRect& ARect, const TTagColors& ALabels,
                              const QString& ATrackTags, const QFont& AFont);
    // One row of a label list drawn as a chip: the item's text and colour (Qt::UserRole,
    // a TColor), selection and hot bands, and a check image when the params give images.
    static void LVCustomDrawItemProc(QPainter& APainter, const QStyleOptionViewItem& AOption,
                                     const QModelIndex& AIndex, const TTagsImageParams& AParams, bool ACheckBoxes);

    // Width and height of a form from keys "W" and "H" of windowpos.ini; nothing without a path.
    static void ReadFormPos(QWidget* AForm, const QString& ASection);
    static void WriteFormPos(QWidget* AForm, const QString& ASection);

    // A label name the definition file can hold: no "[", "]", TAB, CR or LF, and every
    // character encodable in the ANSI code page. AWhy gets the reason when not.
    static bool IsValidTagName(const QString& AName, QString* AWhy = nullptr);
};

// 0x00BBGGRR (system colours resolved) to and from Qt colours.
class QColor;
QColor TagQColor(TColor AColor);
TColor TagTColor(const QColor& AColor);
