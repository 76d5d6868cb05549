#pragma once

// The "About" window: the program's name, version and copyright, and the third-party
// libraries with their licences and run-time versions. Main thread only.

#include <QDialog>

class QLabel;
class QTextBrowser;

class TAboutFrm : public QDialog
{
public:
    explicit TAboutFrm(QWidget* AOwner = nullptr);

    QLabel* lbName;
    QLabel* lbVersion;
    QLabel* lbCopyright;
    QTextBrowser* tbLibraries;
};

// The library table as text, one "<name> <version> - <licence>" line each; the
// run-time version where the library reports one.
QStringList AboutLibraryLines();

// Help > "About...": modal, owned by AOwner (the main window), freed when closed.
void ShowAboutWindow(QWidget* AOwner);
