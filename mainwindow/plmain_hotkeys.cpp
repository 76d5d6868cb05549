// The main window's key handlers.
#include "mainwindow/plmain_hotkeys.h"

#include "controls/qvbutton.h"
#include "foundation/com_profile.h"
#include "foundation/sv_vkeys.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QTextEdit>

namespace {

constexpr int SlotCount = 18;

int Slot(int AIndex)
{
    const TProfileStd* prof = MainProfile();
    if (!prof || AIndex >= prof->HotKeys->Count())
        return DefaultHotKeys[AIndex];
    return prof->HotKeys->GetItem(AIndex)->Value;
}

// An item view whose items carry check boxes.
bool HasCheckableItems(const QAbstractItemView* AView)
{
    const QAbstractItemModel* model = AView->model();
    if (!model)
        return false;
    const int rows = std::min(model->rowCount(), 50);
    for (int r = 0; r < rows; ++r)
        if (model->flags(model->index(r, 0)) & Qt::ItemIsUserCheckable)
            return true;
    return false;
}

bool IsEditableLine(QWidget* AControl)
{
    auto* edit = qobject_cast<QLineEdit*>(AControl);
    // A spin box's own line edit counts as the spin box.
    return edit && !edit->isReadOnly() && !qobject_cast<QDoubleSpinBox*>(edit->parentWidget()) &&
           !qobject_cast<QComboBox*>(edit->parentWidget());
}

bool IsComboOrFloat(QWidget* AControl)
{
    if (!AControl)
        return false;
    QWidget* owner = qobject_cast<QLineEdit*>(AControl) ? AControl->parentWidget() : AControl;
    return qobject_cast<QComboBox*>(owner) || qobject_cast<QDoubleSpinBox*>(owner);
}

} // namespace

Qt::KeyboardModifiers ShiftState(Qt::KeyboardModifiers AModifiers)
{
    return AModifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
}

bool HotKeyIsBlocked(int AVirtualKey, QWidget* AFocused, IHotKeyWindow& AWindow)
{
    if (AVirtualKey >= VK_F1 && AVirtualKey <= VK_F12)
        return false;
    if (!AFocused)
        return false;
    if (IsEditableLine(AFocused))
        return true;
    if (AWindow.InWebBrowser() || IsComboOrFloat(AFocused) || qobject_cast<QTextEdit*>(AFocused) ||
        AWindow.IsFileExplorerList(AFocused))
        return true;
    if (AVirtualKey == VK_SPACE) {
        if (qobject_cast<QAbstractButton*>(AFocused) || dynamic_cast<TQVButton*>(AFocused) ||
            dynamic_cast<TQVButton2*>(AFocused) || qobject_cast<QListView*>(AFocused))
            return true;
        if (auto* view = qobject_cast<QAbstractItemView*>(AFocused); view && HasCheckableItems(view))
            return true;
    }
    return false;
}

THotKeyHandler::THotKeyHandler(IHotKeyWindow* AWindow) : FWindow(AWindow) {}

void THotKeyHandler::Install()
{
    qApp->installEventFilter(this);
}

bool THotKeyHandler::SlotHolds(int ASlot, int AKey) const
{
    // A negative value keeps its key but switches the slot off.
    const int v = Slot(ASlot);
    return v > 0 && v == AKey;
}

bool THotKeyHandler::FirstGroup(int AKey)
{
    IAuxHotKeyTarget* aux = FWindow->FocusedAuxPlayer();
    const TProfileStd* prof = MainProfile();
    for (int slot : {10, 11, 1, 2, 3, 5, 8}) {
        if (!SlotHolds(slot, AKey))
            continue;
        switch (slot) {
        case 10:
        case 11:
            aux ? aux->StepVolume(slot == 10 ? -10 : 10) : FWindow->StepMainVolume(slot == 10 ? -10 : 10);
            break;
        case 1:
            aux ? aux->ClickPlay() : FWindow->ClickTransport(mtPlay);
            break;
        case 2:
            aux ? aux->ClickStop() : FWindow->ClickTransport(mtStop);
            break;
        case 3:
            aux ? aux->ClickNext() : FWindow->ClickTransport(mtNext);
            break;
        case 5:
            if (prof && prof->btnRepeat) {
                if (aux)
                    aux->ToggleRepeat();
                else if (FWindow->HasPlaybackPermission())
                    FWindow->ToggleRepeat();
            }
            break;
        case 8:
            aux ? aux->ClickPause() : FWindow->ClickTransport(mtPause);
            break;
        }
        return true;
    }
    return false;
}

void THotKeyHandler::SecondGroup(int AKey)
{
    const TProfileStd* prof = MainProfile();
    for (int slot : {4, 7, 6, 14, 15, 16, 17}) {
        if (!SlotHolds(slot, AKey))
            continue;
        switch (slot) {
        case 4:
            if (prof && prof->btnBreak && FWindow->HasPlaybackPermission())
                FWindow->ToggleBreak();
            break;
        case 7:
            FWindow->ToggleNotesWindow();
            break;
        case 6:
            FWindow->ToggleMute();
            break;
        case 14:
            // Push-to-talk: key-down always switches the microphone on.
            if (prof && prof->MicPushToTalk)
                FWindow->SetMicDown(false);
            FWindow->MicBtnClick();
            break;
        case 15:
            FWindow->FocusCurrentPlaylist();
            break;
        case 16:
            FWindow->ClickTabMenuItem(tmInsertStop);
            break;
        case 17:
            FWindow->ClickTabMenuItem(tmMoveUnderPlaying);
            break;
        }
        return;
    }
}

void THotKeyHandler::FormKeyDown(int& AKey, Qt::KeyboardModifiers AShift)
{
    FSuppressNextKeyPress = false;
    AShift = ShiftState(AShift);
    if (AShift == Qt::AltModifier) {
        if (AKey == VK_HOME) {
            FWindow->ClickAlt(atNowPlayingBar);
        } else if (AKey == VK_LEFT) {
            FWindow->ClickAlt(atLastPlayed);
            AKey = 0;
        } else if (AKey == VK_RIGHT) {
            FWindow->ClickAlt(atNextTrack);
            AKey = 0;
        }
    }
    if (AKey == VK_TAB && AShift == Qt::ControlModifier)
        FWindow->StepPlaylistPage(true);
    else if (AKey == VK_TAB && AShift == (Qt::ControlModifier | Qt::ShiftModifier))
        FWindow->StepPlaylistPage(false);
    if (AKey == VK_F4 && AShift == Qt::ControlModifier) {
        FWindow->ToggleDebugWindow();
        if (QWidget* main = FWindow->MainWidget()) {
            main->activateWindow();
            main->raise();
        }
        AKey = 65535;
    }
    if (FWindow->ProcessCartHotKey(AKey, AShift)) {
        AKey = 0;
        FSuppressNextKeyPress = true;
        return;
    }
    if (AKey == 'E' && AShift == Qt::ControlModifier) {
        FWindow->ClickBroadcastButton();
        return;
    }
    if (FWindow->IsMenuShortcut(QtKeyFromVirtualKey(AKey), AShift))
        return;
    QWidget* focused = FWindow->FocusedControl();
    if (HotKeyIsBlocked(AKey, focused, *FWindow))
        return;
    if (TProfileStd* prof = MainProfile())
        prof->FillDefaultHotKeys();
    if ((AKey == VK_DELETE || AKey == VK_RETURN) && FWindow->FocusedAuxPlayer())
        return;
    if (AKey == VK_F5 && focused && FWindow->IsFileExplorerList(focused))
        FWindow->RefreshFileExplorerList();
    if (AShift != Qt::NoModifier || AKey == 0)
        return;
    FirstGroup(AKey);
    SecondGroup(AKey);
    for (int slot = 1; slot < SlotCount; ++slot)
        if (SlotHolds(slot, AKey)) {
            FSuppressNextKeyPress = true;
            break;
        }
}

void THotKeyHandler::FormKeyUp(int AKey, Qt::KeyboardModifiers AShift)
{
    if (FWindow->FocusedAuxPlayer() || HotKeyIsBlocked(AKey, FWindow->FocusedControl(), *FWindow) ||
        ShiftState(AShift) != Qt::NoModifier)
        return;
    const TProfileStd* prof = MainProfile();
    if (SlotHolds(14, AKey) && prof && prof->MicPushToTalk) {
        FWindow->SetMicDown(true);
        FWindow->MicBtnClick();
    }
}

bool THotKeyHandler::FormKeyPress(QChar AChar)
{
    if (FSuppressNextKeyPress) {
        FSuppressNextKeyPress = false;
        return true;
    }
    if (AChar < QLatin1Char('1') || AChar > QLatin1Char('9'))
        return false;
    QWidget* focused = FWindow->FocusedControl();
    if (IsEditableLine(focused) || IsComboOrFloat(focused))
        return false;
    FWindow->PlayJingle(AChar.unicode() - '0');
    return true;
}

bool THotKeyHandler::HandleKeyEvent(QKeyEvent* AEvent)
{
    int vk = AEvent->key() == Qt::Key_Backtab ? VK_TAB : VirtualKeyFromQt(AEvent->key(), AEvent->modifiers());
    if (AEvent->type() == QEvent::KeyRelease) {
        // X11 sends a release before every repeated press of a held key; only the last counts.
        if (!AEvent->isAutoRepeat())
            FormKeyUp(vk, AEvent->modifiers());
        return false;
    }
    if (AEvent->type() != QEvent::KeyPress)
        return false;
    const int before = vk;
    FormKeyDown(vk, AEvent->modifiers());
    bool eat = vk != before;
    const QString text = AEvent->text();
    if (!text.isEmpty() && text[0].isPrint() && FormKeyPress(text[0]))
        eat = true;
    return eat;
}

bool THotKeyHandler::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AEvent->type() != QEvent::KeyPress && AEvent->type() != QEvent::KeyRelease)
        return false;
    auto* w = qobject_cast<QWidget*>(AWatched);
    QWidget* main = FWindow->MainWidget();
    if (!w || !main || w->window() != main)
        return false;
    // A modal window (the lock among them) takes the keys: no hot key acts behind it.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != main)
        return false;
    // A key not taken by its control travels on to the parents: handle it once, where it arrives first.
    QWidget* focus = QApplication::focusWidget();
    if (focus ? w != focus : w != main)
        return false;
    return HandleKeyEvent(static_cast<QKeyEvent*>(AEvent));
}
