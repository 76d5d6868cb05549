#pragma once

// The pickers that the settings pages and their sub-windows open (folder, file, colour,
// one-line input, help), each replaceable by tests. Defaults: the real dialogs. Main thread.
#include <QColor>
#include <QString>
#include <functional>

class QWidget;

struct TSettingsPickers
{
    // The folder picker at AFolder; true with AFolder replaced by the choice.
    std::function<bool(QString& AFolder, QWidget* AParent)> BrowseFolder;
    // An open (ASave false) or save dialog. AFilter is in the "Text|*.a;*.b|..." form;
    // AFolder and AFileName preset it. The chosen path, empty when cancelled.
    std::function<QString(QWidget* AParent, const QString& AFilter, const QString& AFolder, const QString& AFileName,
                          bool ASave)>
        FileDialog;
    // The colour dialog on AColor with the profile's custom colours (loaded before and saved
    // back after); true with AColor replaced when the user chose.
    std::function<bool(QColor& AColor, QWidget* AParent)> ChooseColor;
    // A one-line input box; true with AValue replaced after OK.
    std::function<bool(const QString& ACaption, const QString& APrompt, QString& AValue, QWidget* AParent)> InputQuery;
    // Opens a topic ("::/page.htm") of the help file.
    std::function<void(const QString& ATopic)> ShowHelp;
};
TSettingsPickers& SettingsPickers();
void ResetSettingsPickers();
