// Visual style switching by name over Qt's styles.
#include "mainwindow/sv_styles.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace {

const QString WindowsName = QStringLiteral("Windows");
QString GActive = WindowsName;

// The style the application started with, taken before the first switch.
QString DesktopStyle()
{
    static const QString name = QApplication::style() ? QApplication::style()->name() : QString();
    return name;
}

} // namespace

QString ValidStyleName(const QString& AName)
{
    if (AName.isEmpty() || AName.compare(WindowsName, Qt::CaseInsensitive) == 0)
        return WindowsName;
    for (const QString& key : QStyleFactory::keys())
        if (key.compare(AName, Qt::CaseInsensitive) == 0)
            return AName;
    return WindowsName;
}

bool SetVisualStyle(QString& AName)
{
    const QString desktop = DesktopStyle();
    AName = ValidStyleName(AName);
    QStyle* style = QStyleFactory::create(AName == WindowsName ? desktop : AName);
    if (!style)
        return AName == WindowsName; // no desktop style to go back to: the current one stays
    QApplication::setStyle(style);
    GActive = AName;
    return true;
}

QString ActiveVisualStyle()
{
    return GActive;
}
