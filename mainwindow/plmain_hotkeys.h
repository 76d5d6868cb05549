#pragma once

// The main window's keys: fixed keys, the cart wall's keys, the menu shortcuts and
// the 18 hot-key slots of the profile. An event filter sees every key of the main
// window before the focused control. Only the main window's keys: nothing is grabbed
// desktop-wide (Wayland allows no client grab, and a grab of plain P or space would
// take those keys from every other program). Main thread only.

#include <QObject>

#include <Qt>

class QKeyEvent;
class QWidget;

// The transport of an auxiliary player whose playlist has the focus.
class IAuxHotKeyTarget
{
public:
    virtual ~IAuxHotKeyTarget() = default;
    virtual void ClickPlay() = 0;
    virtual void ClickStop() = 0;
    virtual void ClickNext() = 0;
    virtual void ClickPause() = 0;
    virtual void ToggleRepeat() = 0;          // its repeat button to the opposite state
    virtual void StepVolume(int ADelta) = 0;  // its volume slider, ADelta positions
};

enum TMainTransport : int { mtPlay, mtStop, mtNext, mtPause };
enum TTabMenuItem : int { tmInsertStop, tmMoveUnderPlaying };
enum TAltTarget : int { atNowPlayingBar, atLastPlayed, atNextTrack };

// The main window as the key handlers see it; tests replace it.
class IHotKeyWindow
{
public:
    virtual ~IHotKeyWindow() = default;
    virtual QWidget* MainWidget() = 0; // keys of this window (and its children) are handled
    virtual QWidget* FocusedControl() = 0;
    // The auxiliary player whose playlist has the focus; null when none.
    virtual IAuxHotKeyTarget* FocusedAuxPlayer() = 0;
    virtual bool IsFileExplorerList(QWidget* AControl) = 0;
    virtual bool InWebBrowser() = 0;
    virtual void RefreshFileExplorerList() = 0;

    virtual void ClickTransport(TMainTransport AButton) = 0;
    // Break and repeat: the button changes state, is clicked, its mouse-up handler runs.
    virtual void ToggleBreak() = 0;
    virtual void ToggleRepeat() = 0;
    virtual void ToggleMute() = 0;
    virtual void ToggleNotesWindow() = 0;
    virtual void SetMicDown(bool ADown) = 0; // MicBtn's state, without its click
    virtual void MicBtnClick() = 0;          // inverts the microphone button
    virtual void StepMainVolume(int ADelta) = 0;
    virtual void FocusCurrentPlaylist() = 0;
    // The active playlist tab's menu item, when the active tab holds a playlist.
    virtual void ClickTabMenuItem(TTabMenuItem AItem) = 0;
    virtual void ClickAlt(TAltTarget ATarget) = 0;
    virtual void StepPlaylistPage(bool AForward) = 0; // wraps around
    virtual void ToggleDebugWindow() = 0;
    virtual void ClickBroadcastButton() = 0;
    // The cart wall's keys; true when it consumed the key.
    virtual bool ProcessCartHotKey(int AVirtualKey, Qt::KeyboardModifiers AShift) = 0;
    // The key is the shortcut of an item one level below the main menu bar.
    virtual bool IsMenuShortcut(int AQtKey, Qt::KeyboardModifiers AShift) = 0;
    virtual void PlayJingle(int ANumber) = 0;
    // ucPlayback, asked without a message.
    virtual bool HasPlaybackPermission() = 0;
};

// Whether the focused control needs AVirtualKey itself.
bool HotKeyIsBlocked(int AVirtualKey, QWidget* AFocused, IHotKeyWindow& AWindow);

class THotKeyHandler : public QObject
{
public:
    explicit THotKeyHandler(IHotKeyWindow* AWindow);
    // Installs the filter on the application, so it runs before the focused control.
    void Install();

    // The three handlers in Windows form: AKey is a virtual key, in and out (0 consumes).
    void FormKeyDown(int& AKey, Qt::KeyboardModifiers AShift);
    void FormKeyUp(int AKey, Qt::KeyboardModifiers AShift);
    // The character of a key press; true when it is dropped.
    bool FormKeyPress(QChar AChar);
    bool SuppressNextKeyPress() const { return FSuppressNextKeyPress; }

    // One Qt key event through the three handlers; true when the control must not see it.
    bool HandleKeyEvent(QKeyEvent* AEvent);

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    bool SlotHolds(int ASlot, int AKey) const;
    bool FirstGroup(int AKey);
    void SecondGroup(int AKey);

    IHotKeyWindow* FWindow;
    bool FSuppressNextKeyPress = false;
};

// The modifiers that count as Shift, Ctrl and Alt.
Qt::KeyboardModifiers ShiftState(Qt::KeyboardModifiers AModifiers);
