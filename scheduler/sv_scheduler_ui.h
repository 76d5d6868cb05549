#pragma once

// The standard dialogs the scheduler's windows open (files, folders, one-line input,
// colours) and the runner of their own modal dialogs, each replaceable, so that
// tests answer them. Without a display (the non-interactive mode) a standard dialog
// is cancelled and logged. Main thread only.

#include "foundation/basetype.h"

#include <QString>
#include <QStringList>

#include <functional>

class QDialog;
class QWidget;

struct TSchedulerUiHooks
{
    // Filters are in the Windows form: "Description|patterns|Description|patterns".
    std::function<QStringList(QWidget* AParent, const QString& AFolder, const QString& AFilter, bool AMulti)> OpenFiles;
    std::function<QString(QWidget* AParent, const QString& AFolder, const QString& AFilter, const QString& ADefExt)>
        SaveFile;
    // True after OK, with AText replaced.
    std::function<bool(const QString& ACaption, const QString& APrompt, QString& AText)> InputQuery;
    std::function<bool(QString& AFolder)> BrowseFolder;
    std::function<bool(QWidget* AParent, TColor& AColor)> ChooseColor;
};

// The hooks in use; an empty member falls back to the standard dialog.
TSchedulerUiHooks& SchedulerUi();

QStringList SchedOpenFiles(QWidget* AParent, const QString& AFolder, const QString& AFilter, bool AMulti);
QString SchedOpenFile(QWidget* AParent, const QString& AFolder, const QString& AFilter);
// A chosen name without an extension gets ADefExt.
QString SchedSaveFile(QWidget* AParent, const QString& AFolder, const QString& AFilter, const QString& ADefExt);
bool SchedInputQuery(const QString& ACaption, const QString& APrompt, QString& AText);
bool SchedBrowseFolder(QString& AFolder);
bool SchedChooseColor(QWidget* AParent, TColor& AColor);
// Runs one of the scheduler's modal dialogs (the item editors' runner): its DialogCode.
int SchedRunDialog(QDialog* ADialog);
