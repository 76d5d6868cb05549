#pragma once

// The colour dialog's custom colours as the profile keeps them: one line each, "ColorA=<hex>"
// to "ColorP=<hex>", the hex a BGR colour value as the Windows dialog writes it
// ("FFFFFFFF": unused). Lines of any other form are kept as they are. Main thread only.

#include <QColor>
#include <QStringList>

// The sixteen colours of the lines (invalid: unused or unreadable).
QList<QColor> CustomColorsFromLines(const QStringList& ALines);
// The lines with the sixteen colours written in (invalid: unused), others kept in place.
QStringList CustomColorsToLines(const QStringList& ALines, const QList<QColor>& AColors);
// Into and out of the colour dialog's custom colours.
void ReadCustomColors(const QStringList& ALines);
void WriteCustomColors(QStringList& ALines);
