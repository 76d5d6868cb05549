#pragma once

// File picking shared by the special-item editors. Main thread only.

#include <QString>

class QWidget;

// A filter of the form "Name|*.a;*.b|Other|*.*" as Qt writes it.
QString QtFileFilter(const QString& AFilter);
// The desktop's open-file dialog; false when nothing was picked or no dialog can be shown (non-interactive).
bool PickOpenFile(QWidget* AParent, const QString& AFilter, QString& AFileName);
// The one-line input dialog through the editor dialog runner; true after OK, with AText edited.
bool EditorInputQuery(const QString& ACaption, QString& AText);
