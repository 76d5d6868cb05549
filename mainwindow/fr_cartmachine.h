#pragma once

// The frame of a cart tab (one cart panel wired to rights, commands, the playlist's
// ducking, the log, drops and the profile), the main window's cart keys, and the two
// cart dialogs: editing one cart and resizing the grid. Main thread only.

#include "mainwindow/QVCartPanel.h"

#include <QDialog>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSlider;
class QSpinBox;
class QTimer;
class TPlaybackEngine;

// What the frame needs of the main window; the main window sets it, tests replace it.
struct TCartMachineHooks
{
    // Runs a command word for event index -1 (default: the main window's interpreter).
    std::function<void(const QString& ACmd)> ExecCmd;
    // The deferred profile save (MarkProfileChanged).
    std::function<void()> ProfileChanged;
    // The dialogs the frame opens; empty = the real ones.
    std::function<QString(QWidget* AParent, const QString& AFilter)> OpenFileName;
    std::function<bool(QWidget* AParent, QColor& AColor)> PickColor;
};
TCartMachineHooks& CartMachineHooks();

class TCartMachineFr : public QWidget
{
public:
    explicit TCartMachineFr(QWidget* AParent = nullptr);
    ~TCartMachineFr() override;

    void Init();
    void UpdateLayout();
    void SetFont(const QFont& AFont);

    TCartPanel* CP = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction *Edit1 = nullptr, *Clear1 = nullptr, *Loop1 = nullptr, *Prelisten1 = nullptr;

    TCartItem2* SelectedCart() const;
    // The context menu for the cart at ACellIdx: false when refused (no ucCartWall).
    bool PreparePopup(int ACellIdx);
    void EditCart();
    void ClearCart();
    void ToggleLoop();
    void PrelistenCart();

    // The panel's handlers, public so that tests drive them as the panel does.
    void CartPanelDropFiles(TCartPanel* ACP, int AIdx, const QStringList& AFiles);
    // Tracks dropped from the playlist or search views, their file names in order.
    void CartPanelDropTracks(TCartPanel* ACP, int AIdx, const QStringList& AFiles);
    void CartPanelCellStateChange(TCartPanel* ACP, int AIdx, TCartButtonState ANewState);
    void CartPanelPlay(TCartButton* ABtn, QString& AFN, bool& AHandled);

private:
    void ProbeLengths(const QList<QPair<int, QString>>& ACells);
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
    // The length probes of dropped files, stopped and joined when the machine goes:
    // none reads on past it (at exit, into the program's freed statics).
    struct TProbe
    {
        std::jthread Thread;
        std::shared_ptr<std::atomic<bool>> Done;
    };
    std::vector<TProbe> FProbes;
};

// The cart keys of the main window's key-down handler: true when the key was consumed.
bool ProcessCartHotKey(int& AKey, Qt::KeyboardModifiers AShift);
// The clock of the modifier stamps (default TickCount64); tests set their own, and
// ResetCartHotKeyStamps clears the three stamps.
void SetCartHotKeyClock(std::function<int64_t()> AClock);
void ResetCartHotKeyStamps();
TCartPanel* FindCartPanelByHotKeyBase(int ABase);

// "Resize Cart Wall".
class TResizeCartFrm : public QDialog
{
public:
    explicit TResizeCartFrm(QWidget* AParent = nullptr);
    QSpinBox* Edit1 = nullptr; // columns
    QSpinBox* Edit2 = nullptr; // rows
};
// Asks for the grid size and applies it; the dialog is given to AFill before it is
// shown (tests fill and accept it there and nothing is executed).
void ResizeCartGrid(TCartPanel* APanel, const std::function<int(TResizeCartFrm*)>& ARun = {});

// "Edit Cart".
class TfrmEditCart : public QDialog
{
public:
    explicit TfrmEditCart(TCartItem2* ACartItem, QWidget* ACenterControl, QWidget* AParent = nullptr);
    ~TfrmEditCart() override;

    // Fills the controls from the cart (the "show" step).
    void LoadFromCart();
    // Writes back to the cart (OK).
    void WriteToCart();
    // An entry of the file-name list was chosen (0..3).
    void ListEntryChosen(int AIndex);
    void TogglePrelisten();
    void StopPrelisten();
    void PrelistenTick();
    void PickTextColor();
    void PickBackColor();
    bool PrelistenRunning() const { return Player != nullptr; }

    TCartItem2* CartItem;
    QWidget* CenterControl;
    QString S;
    std::unique_ptr<TPlaybackEngine> Player;
    TSndHandle hPlaybackMixer = 0;
    QComboBox* Edit1 = nullptr;
    QPushButton* Button1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLabel* Panel1 = nullptr;
    QMenu* pmColor = nullptr;
    QSlider* tbVol = nullptr;
    QLabel* pnVolHint = nullptr;
    QPushButton* btPrelisten = nullptr;
    QLabel* lbElapsed = nullptr;
    QTimer* tmrPlayback = nullptr;
    QPushButton* Button3 = nullptr; // OK
    QPushButton* Button2 = nullptr; // Cancel
    TColor SampleColor = 0, SampleFontColor = 0;
    QList<QColor> CustomColors;

    // The special-item editors; empty = the real ones (tests replace them).
    static std::function<bool(int AIndex, QString& AText)>& SpecialItemEditor();

protected:
    void done(int AResult) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void UpdateSample();
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};
