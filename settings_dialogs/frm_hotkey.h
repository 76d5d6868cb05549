#pragma once

// "Hot keys": one key per transport and window function of the main window, each with
// its on/off switch, edited directly in the profile's hot-key list so the main window's
// key handler uses a change at once. One window at a time, shown without waiting.
// Main thread.
#include <QDialog>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class TQVHotKey;

// The name shown for a virtual key; empty for 0.
QString HotKeyName(int AVirtualKey);
// Whether a key may be assigned to a function.
bool IsCapturableHotKey(int AVirtualKey);

class THotKeyFrm : public QDialog
{
public:
    static constexpr int Slots = 18; // index 0 unused

    explicit THotKeyFrm(QWidget* AParent);
    ~THotKeyFrm() override;

    // Pads the list with the defaults and shows every row from it.
    void RefreshRows();
    void CheckBoxClick(int AIndex); // the box of AIndex was clicked
    void AllClick();
    void StartCapture(int AIndex); // a key box was clicked
    bool Capturing() const;
    // A key press as the window sees it; true when taken.
    bool HandleKey(int AQtKey, Qt::KeyboardModifiers AModifiers);

    QCheckBox* CheckBox[Slots] = {};  // none for 9 and 12
    TQVHotKey* KeyBox[Slots] = {};    // none for 12 and 13
    QLabel* RowLabel[Slots] = {};     // none for 12
    QLabel* lbAltClick;
    QCheckBox* chAll;
    QFrame* pnCapture;
    QLabel* lbPressKey;
    QLabel* lbEscCancel;
    QPushButton* btOK;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;

private:
    void PlaceCapturePanel();
    int FCaptureIndex = 0;
};

// Closes an open "Hot keys" window and shows a new one as a top-level child of AParent,
// without waiting. Closing frees it. A window opened over a dialog closes with it.
THotKeyFrm* ShowHotKeysDialog(QWidget* AParent);
// The open window, null when none.
THotKeyFrm* HotKeysDialog();
