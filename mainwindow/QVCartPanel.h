#pragma once

// The cart wall: a grid of instant-play buttons (TCartPanel of TCartButtons), the
// carts they show (TCartItem2) and the .cart files a panel is saved to and loaded
// from. Main thread only; the carts play on the sound library's threads.

#include "foundation/basetype.h"
#include "foundation/com_profile.h"
#include "platform/sound/snd_handle.h"

#include <QFont>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QMimeData;
class QDropEvent;
class QTimer;
class TCartButton;
class TCartPanel;
class TPlaybackEngine;
class TQVProgressBar;
struct TOverlayItem;

enum TCartButtonState : int { cbsNormal, cbsActive, cbsDisabled };

// A cart shown by a button: every setter updates the button at once.
class TCartItem2 : public TCartItem
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TCartItem2(TCollection* collection = nullptr);

    void SetFN(const QString& value) override;
    void SetTitle(const QString& value) override;
    void SetLen(int value) override;
    void SetColor(TColor value) override;
    TColor GetColor() const override;
    void SetVolume(int value) override;
    void SetFontColor(TColor value) override;
    void SetLoop(bool value) override;

    TCartButton* FBtn = nullptr; // not owned
};
using TCartItemsColl2 = TCollectionOf<TCartItem2>;

// The key label of cell AIdx: "1".."9", "0", "A".."Z", then empty.
QString CartKeyLabel(int AIdx);

class TCartButton : public QWidget
{
public:
    explicit TCartButton(QWidget* AOwner);
    ~TCartButton() override;

    void CreateControls();
    TCartPanel* CartPanel() const;
    TCartItem2* CartItem() const;
    int Idx() const { return FIdx; }
    void SetIndex(int AValue);
    QString KeyLabel() const { return FKeyLabel; }

    TCartButtonState State() const;
    void SetState(TCartButtonState AValue);
    void Play(const QString& ATestFN = QString());
    void StopPlayback();
    bool Playing() const;
    TPlaybackEngine* Player() const { return FPlayer.get(); }

    void ChangeFont(const QFont& AFont);
    void SetFontColor(TColor AValue);
    TColor FontColor() const { return FFontColor; }
    void SetCaption(const QString& AValue);
    QString Caption() const { return FCaption; }
    void SetTimeText(const QString& AValue);
    QString TimeText() const { return FTimeText; }
    void SetBackColor(TColor AValue);
    TColor BackColor() const { return FBackColor; }
    bool ErrorShown() const { return FErrorShown; }
    void SetErrorShown(bool AValue);
    void UpdateLayout();
    TQVProgressBar* ProgressBar() const { return pbProgress; }
    bool ProgressVisible() const;

    // One tick of the 50 ms timer; public so a test can drive it.
    void TimerTick();
    bool TimerActive() const;

    TOverlayItem* RefOverlay = nullptr; // kept by the cart machine frame

    // A click as the mouse gives it: left button released on the cart.
    void Click(Qt::MouseButton AButton = Qt::LeftButton);
    // A cart dropped on this one.
    void DropCart(TCartButton* ASource);

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void leaveEvent(QEvent* AEvent) override;
    void dragEnterEvent(QDragEnterEvent* AEvent) override;
    void dragMoveEvent(QDragMoveEvent* AEvent) override;
    void dropEvent(QDropEvent* AEvent) override;

private:
    void ShowLen();
    void UpdateBarText();
    void FreePlayer();

    int FIdx = 0;
    TCartButtonState FState = cbsDisabled;
    QString FCaption, FKeyLabel, FTimeText = QStringLiteral("00:00");
    TColor FFontColor = 0;
    TColor FBackColor = 0xD7FCFF;
    bool FEnabledLook = false, FErrorShown = false;
    QFont FFont;
    bool FMouseDown = false;
    bool FDragging = false;
    QPoint FMousePos;
    std::unique_ptr<TPlaybackEngine> FPlayer;
    TSndHandle hPlaybackMixer = 0;
    QTimer* FTimer = nullptr;
    TQVProgressBar* pbProgress = nullptr;
    friend class TCartPanel;
    friend class TCartItem2;
};

// The drag format of a cart button: the panel's address and the cell, as text.
inline constexpr const char* CartButtonMimeType = "application/x-selvantro-cart";

class TCartPanel : public QWidget
{
public:
    explicit TCartPanel(QWidget* AOwner = nullptr);
    ~TCartPanel() override;

    int RowCount() const { return FRowCount; }
    int ColCount() const { return FColCount; }
    void SetRowCount(int AValue) { SetSize(FColCount, AValue); }
    void SetColCount(int AValue) { SetSize(AValue, FRowCount); }
    void SetSize(int ACols, int ARows);
    void ResizeGrid(int C, int R);
    int HotKeyBase() const { return FHotKeyBase; }
    void SetHotKeyBase(int AValue);
    bool OneAtATime = false;
    TColor ActiveColor = 0x00FF00; // clLime
    TColor PanelColor = 0x7A7A7A;
    int ActiveCellIdx = -1;
    int DropCellIdx = -1; // the cell under a drop while OnDragDrop runs

    void ProcessHotKey(int AVirtualKey);
    int CellIdxFromMousePos() const;
    int CellIdxAt(const QPointF& AClientPos) const;
    void ChangeFont(const QFont& AFont);
    void UpdateLayout();
    void RecreatePanels();

    TCartItemsColl2* Items() const { return FItems; }
    TCartItem2* Item(int AIdx) const;
    TCartButton* Button(int AIdx) const;
    int Count() const { return FItems->Count(); }
    QFont CartFont() const { return FFont; }

    // The handlers (Delphi-style events).
    std::function<void(TCartPanel* CP, int Idx, const QStringList& Files)> OnDropFiles;
    std::function<void(TCartPanel* CP, QDropEvent* AEvent)> OnDragDrop;
    std::function<bool(TCartPanel* CP, const QMimeData* AData)> OnDragOver;
    std::function<void(TCartPanel* CP, bool& Allow)> OnButtonDragDrop;
    std::function<void(TCartPanel* CP, TColor& ADisabledColor)> OnGetColors;
    std::function<void(TCartPanel* CP, int Idx, TCartButtonState NewState)> OnCellStateChange;
    std::function<void(TCartButton* Btn, QString& FN, bool& Handled)> OnPlay;
    std::function<void(TCartPanel* CP)> OnCartPanelChange;
    std::function<void(TCartPanel* CP, int Idx, Qt::MouseButton Button)> OnCellClick;

    // Desktop files dropped at AClientPos (a URI list, in drop order).
    void DropFiles(const QStringList& AFiles, const QPointF& AClientPos);

    // The process-wide list of live panels, in creation order.
    static const QList<TCartPanel*>& Panels();

protected:
    void resizeEvent(QResizeEvent* AEvent) override;
    void paintEvent(QPaintEvent* AEvent) override;
    void dragEnterEvent(QDragEnterEvent* AEvent) override;
    void dragMoveEvent(QDragMoveEvent* AEvent) override;
    void dropEvent(QDropEvent* AEvent) override;

private:
    friend class TCartButton;
    void LayoutGrid();

    int FRowCount = 3, FColCount = 3, FHotKeyBase = 0;
    TCartItemsColl2* FItems;
    QList<TCartButton*> FButtons;
    QFont FFont;
};

// The handling of a drop that both the buttons and the panel take.
bool CartDropAccepts(TCartPanel* APanel, const QMimeData* AData);
void CartHandleDrop(TCartPanel* APanel, QWidget* AReceiver, QDropEvent* AEvent);

// Cart-set files. Both throw std::runtime_error with a message of ours; the panel is
// left as it was when the load fails.
void SaveCartSetFile(const QString& AFileName, TCartPanel* APanel);
void LoadCartSetFile(const QString& AFileName, TCartPanel* APanel);
// Fills APanel from a cart set; false (panel untouched) when its grid is outside 1..20.
bool ApplyCartSet(const TCartPanelSetItem* ASet, TCartPanel* APanel);
// Copies APanel's carts and grid into ASet.
void StoreCartSet(const TCartPanel* APanel, TCartPanelSetItem* ASet);
