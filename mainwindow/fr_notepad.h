#pragma once

// The notepad pane of a work-zone tab: a small rich-text editor with its tool bar,
// whose text the tab record keeps as RTF. Main thread only.

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

class QAction;
class QComboBox;
class QFontComboBox;
class QMenu;
class QTextEdit;
class QToolButton;
class TPlaylistTab;

class TNotepadFr : public QWidget
{
public:
    explicit TNotepadFr(QWidget* AParent = nullptr);

    void Init();
    void LoadSettings();
    void SaveSettings();
    // A file's text when AFN names a file that may be read (allowed path, at most
    // 16 MiB); AFN itself when it names no file. A refused or oversized file leaves
    // the text as it was, with a log line.
    void LoadTextOrFile(const QString& AFN);
    // Sets AText (RTF when it is RTF, else plain text) in the window-text colour.
    void SetText(const QString& AText);
    // The open and save of the tool bar, without their dialogs. AFilterIndex 1 RTF, 2 TXT.
    bool OpenFile(const QString& AFileName);
    bool SaveFile(const QString& AFileName, int AFilterIndex);
    // The popup menu's enabling, as it is when the menu opens.
    void UpdatePopup();

    TPlaylistTab* Tab = nullptr; // the tab record; not owned
    QTextEdit* RichEdit1 = nullptr;
    QWidget* Panel1 = nullptr;
    QToolButton *btSave = nullptr, *btOpen = nullptr, *btBold = nullptr, *btItalic = nullptr,
                *btUnderline = nullptr, *btBullets = nullptr, *btLeft = nullptr, *btCenter = nullptr,
                *btRight = nullptr;
    QFontComboBox* cbFont = nullptr;
    QComboBox* cbFontSize = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction *miUndo = nullptr, *miCut = nullptr, *miCopy = nullptr, *miPaste = nullptr, *miDelete = nullptr,
            *miSelectAll = nullptr;

    // The file dialogs; empty = the real ones. The save answers the filter index too.
    static std::function<QString(QWidget*)>& OpenDialog();
    static std::function<QString(QWidget*, int& AFilterIndex)>& SaveDialog();

protected:
    // A new palette (another style) recolours the text that SetText coloured.
    bool eventFilter(QObject* AObj, QEvent* AEvent) override;

private:
    void ApplySize(const QString& AText);
    void ToggleBullets();
    void SetAlignment(Qt::Alignment AAlign);

    QString FLoadedContents; // the tab's text as loaded, saved back while unchanged
    QColor FTextColor;       // the window-text colour SetText gave the text
};
