/*
 * Loads a fixed list of named pictures from the program's resources once, at construction, and
 * then serves them from memory by index or name. A name is looked up in the list and its position
 * indexes the loaded pictures, so both must keep the same order. A picture that fails to load
 * still takes its slot as a null image, which keeps later indexes right.
 */
#include "controls/dm_common.h"

#include <QIcon>
#include <QPixmap>

namespace {

TdmCommon* GdmCommon = nullptr;

// Resource file of a picture name: lower case, blanks as underscores.
QString ResourcePath(const QString& AName)
{
    // "Sort Down" becomes ":/controls/images/sort_down.png". Case is lost only here; IndexOf
    // compares names exactly, so "plus" loads as a resource but is not in the collection.
    QString file = AName.toLower();
    file.replace(QLatin1Char(' '), QLatin1Char('_'));
    return QStringLiteral(":/controls/images/%1.png").arg(file);
}

} // namespace

const QStringList& TdmCommon::ImageNames()
{
    static const QStringList names = {
        "settings", "Plus",   "minus", "up",     "down",   "clear",           "Save",    "left",
        "right",    "Sort Down", "Reset", "new", "open", "edit", "import", "Save2", "Wizard", "multiple_action",
        "Warning",  "Cancel_32px", "Fast Forward", "Rewind", "AddList"};
    return names;
}

TdmCommon::TdmCommon(QObject* AParent) : QObject(AParent)
{
    setObjectName(QStringLiteral("dmCommon"));
    for (const QString& name : ImageNames())
        icImages.append(ResourceImage(name));
    GdmCommon = this;
}

TdmCommon::~TdmCommon()
{
    // A later instance may have taken over the pointer; destroying an older one must not clear it.
    if (GdmCommon == this)
        GdmCommon = nullptr;
}

int TdmCommon::IndexOf(const QString& AName) const
{
    return int(ImageNames().indexOf(AName));
}

QImage TdmCommon::Image(int AIndex) const
{
    return AIndex >= 0 && AIndex < icImages.size() ? icImages[AIndex] : QImage();
}

QImage TdmCommon::Image(const QString& AName) const
{
    return Image(IndexOf(AName));
}

QIcon TdmCommon::Icon(const QString& AName) const
{
    const QImage img = Image(AName);
    return img.isNull() ? QIcon() : QIcon(QPixmap::fromImage(img));
}

QImage TdmCommon::ResourceImage(const QString& AName)
{
    QImage img(ResourcePath(AName));
    return img.isNull() ? img : img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

TdmCommon* dmCommon()
{
    return GdmCommon;
}
