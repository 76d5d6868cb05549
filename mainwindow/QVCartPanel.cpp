// The cart wall: panel, buttons, carts and .cart files.
#include "mainwindow/QVCartPanel.h"

#include "audio/audio_main.h"
#include "audio/audio_playback.h"
#include "audio/sv_regularoutput.h"
#include "controls/qv_gdipcolor.h"
#include "controls/qvprogressbar.h"
#include "foundation/com_collections.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_report.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_vkeys.h"
#include "library/tagedit.h"
#include "mainwindow/fr_playlist.h"
#include "platform/sound/sound.h"
#include "playout/audio_playback_controller.h"
#include "playout/sv_duckrequests.h"
#include "playout/sv_mainplayback.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QUrl>

#include <stdexcept>

namespace {

// Panels enter this list in their constructor and leave it in their destructor; SetHotKeyBase
// walks it to keep a base number with one panel.
QList<TCartPanel*>& PanelList()
{
    static QList<TCartPanel*> list;
    return list;
}

const TProfile* Prof()
{
    return MainProfile();
}

int ProfInt(int TProfile::*AField)
{
    const TProfile* p = Prof();
    return p ? p->*AField : 0;
}

} // namespace

// The labels follow the digit row, then the alphabet: 0 is "1", 8 is "9", 9 is "0", 10 is "A" and
// 35 is "Z". Cells from 36 on and negative indexes get an empty label, which ProcessHotKey skips.
QString CartKeyLabel(int AIdx)
{
    if (AIdx >= 0 && AIdx <= 8)
        return QString(QChar('1' + AIdx));
    if (AIdx == 9)
        return QStringLiteral("0");
    if (AIdx >= 10 && AIdx <= 35)
        return QString(QChar('A' + AIdx - 10));
    return QString();
}

// --- TCartItem2 --------------------------------------------------------------------------------

TCartItem2::TCartItem2(TCollection* collection) : TCartItem(collection) {}

// The file name decides whether the cell can be used: an empty one disables the button and so
// stops its playback, and a first one brings it from disabled to normal. An item not linked to a
// button just keeps the value.
void TCartItem2::SetFN(const QString& value)
{
    FFN = value;
    if (!FBtn)
        return;
    if (value.isEmpty())
        FBtn->SetState(cbsDisabled);
    else if (FBtn->FState == cbsDisabled)
        FBtn->SetState(cbsNormal);
    FBtn->SetErrorShown(false);
    if (TCartPanel* p = FBtn->CartPanel(); p && p->OnCartPanelChange)
        p->OnCartPanelChange(p);
}

void TCartItem2::SetTitle(const QString& value)
{
    FTitle = value;
    if (FBtn)
        FBtn->SetCaption(value);
}

void TCartItem2::SetLen(int value)
{
    FLen = value;
    if (FBtn)
        FBtn->SetTimeText(FormatMsMinSecTenths(value));
}

// The colour is shown at once in the normal state. An active or disabled button keeps its state
// colour, and SetState brings the stored one back with cbsNormal.
void TCartItem2::SetColor(TColor value)
{
    FColor = value;
    if (FBtn && FBtn->State() == cbsNormal)
        FBtn->SetBackColor(value);
}

TColor TCartItem2::GetColor() const
{
    if (FBtn && FBtn->State() == cbsNormal)
        return FBtn->BackColor();
    return FColor;
}

void TCartItem2::SetVolume(int value)
{
    FVolume = value;
    if (FBtn && FBtn->Player())
        FBtn->Player()->Preamp()->SetValue(TPreampValues::Volume, value);
}

void TCartItem2::SetFontColor(TColor value)
{
    FFontColor = value;
    if (FBtn)
        FBtn->SetFontColor(value);
}

void TCartItem2::SetLoop(bool value)
{
    FLoop = value;
    if (FBtn && FBtn->Player())
        FBtn->Player()->SetLoop(value);
}

namespace {

// The button's progress bar with the time label drawn over it, as the label sits on top.
class TCartProgressBar : public TQVProgressBar
{
public:
    using TQVProgressBar::TQVProgressBar;
    QString Text;
    QFont TextFont;
    QColor TextColor;

protected:
    void paintEvent(QPaintEvent* AEvent) override
    {
        TQVProgressBar::paintEvent(AEvent);
        QPainter p(this);
        p.setFont(TextFont);
        p.setPen(TextColor);
        p.drawText(rect().adjusted(ScaleForPPI(2), 0, 0, -ScaleForPPI(2)), Qt::AlignLeft | Qt::AlignBottom, Text);
    }
};

} // namespace

// --- TCartButton -------------------------------------------------------------------------------

TCartButton::TCartButton(QWidget* AOwner) : QWidget(AOwner)
{
    // Qt does not clear the background with this attribute, so paintEvent must fill the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(40, 57);
    setAcceptDrops(true);
    FTimer = new QTimer(this);
    FTimer->setInterval(50);
    connect(FTimer, &QTimer::timeout, this, [this] { TimerTick(); });
}

TCartButton::~TCartButton()
{
    auto* overlays = DuckRequests();
    // The cart's duck request is withdrawn before the playlist volume is asked for, so the value
    // handed to the slider no longer counts this cart.
    if (RefOverlay && overlays) {
        overlays->DelFromList(RefOverlay, true);
        RefOverlay = nullptr;
        if (TPlayback* main = MainPlaybackController())
            main->VolSliderStream()->StartSlider(ProfInt(&TProfile::CPPlaylistFadeOut),
                                                 overlays->GetPlaylistVolume(nullptr), main->StreamVolume());
    }
    FTimer->stop();
    // The player's stream plays into hPlaybackMixer, so the player has to go before the channel is
    // freed.
    FPlayer.reset();
    if (hPlaybackMixer)
        SndChannelFree(hPlaybackMixer);
}

void TCartButton::CreateControls()
{
    delete pbProgress;
    pbProgress = nullptr;
    FState = cbsDisabled;
    FBackColor = 0xD7FCFF;
    FEnabledLook = false;
    update();
}

TCartPanel* TCartButton::CartPanel() const
{
    return dynamic_cast<TCartPanel*>(parentWidget());
}

TCartItem2* TCartButton::CartItem() const
{
    TCartPanel* p = CartPanel();
    return p ? p->Item(FIdx) : nullptr;
}

void TCartButton::SetIndex(int AValue)
{
    FIdx = AValue;
    FKeyLabel = CartKeyLabel(AValue);
    update();
}

// A cell without a file counts as disabled whatever FState says. A button outside a panel has no
// item to ask and reports FState.
TCartButtonState TCartButton::State() const
{
    if (CartPanel()) {
        TCartItem2* item = CartItem();
        if (!item || item->FN().isEmpty())
            return cbsDisabled;
    }
    return FState;
}

bool TCartButton::ProgressVisible() const
{
    // isHidden() tells whether the bar itself was hidden; isVisible() would also be false while a
    // parent window is not shown.
    return pbProgress && !pbProgress->isHidden();
}

void TCartButton::SetState(TCartButtonState V)
{
    // Activating an active cart turns it off: active plus active becomes normal. Other repeated
    // states end here without a callback.
    if (FState == cbsActive && V == cbsActive)
        V = cbsNormal;
    else if (FState == V)
        return;
    TCartPanel* panel = CartPanel();
    TCartItem2* item = CartItem();
    if (V == cbsActive && !pbProgress) {
        pbProgress = new TCartProgressBar(this);
        pbProgress->SetFrameSize(1);
        pbProgress->SetFrameColor(GdipColor(0x323232));
        UpdateLayout();
    }
    if (pbProgress) {
        pbProgress->setVisible(V == cbsActive);
        UpdateBarText();
    }
    switch (V) {
    case cbsNormal:
        // The qualified call passes by TCartItem2::GetColor, which can answer with the button's
        // own background.
        SetBackColor(item ? item->TCartItem::GetColor() : 0xC0DCC0);
        FEnabledLook = true;
        StopPlayback();
        break;
    case cbsActive: {
        const TColor active = panel ? panel->ActiveColor : 0x00FF00;
        SetBackColor(active);
        pbProgress->SetProgressColor(GdipColor(active));
        pbProgress->SetFrameColor(GdipColor(active));
        pbProgress->SetBackColor(GdipColor(0x6464FF));
        FEnabledLook = true;
        // FState still has its old value during Play. A "stopall" cart therefore does not find
        // itself among the active buttons; it becomes active after Play returns, and the first
        // timer tick, finding no player, sets it back to normal.
        Play();
        break;
    }
    case cbsDisabled: {
        TColor c = 0xD7FCFF;
        if (panel && panel->OnGetColors)
            panel->OnGetColors(panel, c);
        SetBackColor(c);
        FEnabledLook = false;
        StopPlayback();
        break;
    }
    }
    FState = V;
    update();
    if (panel && panel->OnCellStateChange)
        panel->OnCellStateChange(panel, FIdx, V);
}

void TCartButton::FreePlayer()
{
    FPlayer.reset();
}

void TCartButton::Play(const QString& ATestFN)
{
    // 1.-2.
    FreePlayer();
    TCartPanel* panel = CartPanel();
    TCartItem2* item = CartItem();
    QString name = !ATestFN.isEmpty() ? ATestFN : item ? item->FN() : QString();
    bool handled = false;
    // 3.-4.
    if (name.compare(QLatin1String("stopall"), Qt::CaseInsensitive) == 0) {
        if (panel)
            for (TCartButton* b : panel->FButtons)
                if (b->State() == cbsActive)
                    b->SetState(cbsNormal);
        handled = true;
    } else if (panel && panel->OnPlay) {
        panel->OnPlay(this, name, handled);
    }
    // 5.
    TPlayback* main = MainPlaybackController();
    if (handled || !main) {
        if (!handled)
            LogEvent(QStringLiteral("Cart: no playback controller for %1").arg(name), rtError);
        // The timer runs on this path too: without a player, TimerTick returns an active button to
        // normal at its first tick.
        FTimer->start();
        return;
    }
    // 6.-7.
    OpenRegularOutput(hPlaybackMixer, 0, orCart);
    FPlayer = main->StreamManager()->NewSimpleStream(name, hPlaybackMixer, 0);
    // 8.-11.
    TPlaylistEntry track;
    track.Filename = name;
    try {
        ReadTrackInfo(name, track, 2);
    } catch (const std::exception& e) {
        // The cart plays without its tag level.
        LogEvent(QStringLiteral("Cart: cannot read the tags of %1: %2").arg(name, QString::fromUtf8(e.what())), rtError);
    }
    const TProfile* prof = Prof();
    if (prof && prof->CPGapKiller)
        FPlayer->ScanTrack(track);
    if (main->PlaybackState() == psPlay && prof)
        FPlayer->SetStartDelay(prof->CPDelayStart);
    FPlayer->Preamp()->SetValue(TPreampValues::TagLevel, track.Level);
    FPlayer->Preamp()->SetValue(TPreampValues::Volume, item ? item->Volume() : 100);
    // 12.
    if (const uint32_t code = FPlayer->ErrorCode()) {
        SetErrorShown(true);
        MyMessageBox(QStringLiteral("Unable to play! Error code =  %1 (%2).")
                         .arg(code)
                         .arg(GetAudioErrorText(int(code))),
                     QStringLiteral("Error"), MB_ICONERROR);
        FreePlayer();
    } else {
        // 13.
        SetErrorShown(false);
        const bool loop = item && item->Loop();
        if (prof && prof->CPFadeIn > 0)
            FPlayer->SetTimeMark(tmFadeIn, prof->CPFadeIn);
        // A looping cart has no end to fade towards, so it gets no fade-out marks; StopPlayback
        // sets the fade duration itself.
        if (!loop && prof) {
            FPlayer->SetTimeMark(tmFadeOut,
                                 FPlayer->GetPlaybackLen() - FPlayer->GetTimeMark(tmCueOut) + prof->CPFadeOut);
            FPlayer->SetTimeMark(tmFadeOutDuration, prof->CPFadeOut);
        }
        FPlayer->SetLoop(loop);
        FPlayer->Play();
        if (pbProgress) {
            pbProgress->SetMax(FPlayer->GetPlaybackLen());
            pbProgress->SetPos(pbProgress->Max());
        }
    }
    // 14.
    FTimer->start();
}

// Stops the timer first, so no tick takes the ending player for a finished cart. With a fade time
// above 0 a playing cart fades out; otherwise it stops at once. The player is not freed here,
// because that would cut off the fade; the next Play frees it.
void TCartButton::StopPlayback()
{
    FTimer->stop();
    if (FPlayer) {
        FPlayer->SetLoop(false);
        const int fade = ProfInt(&TProfile::CPFadeOut);
        if (FPlayer->PlaybackState() == psPlay && fade > 0) {
            FPlayer->SetTimeMark(tmFadeOutDuration, fade);
            FPlayer->FadeOut();
        } else {
            FPlayer->Stop();
        }
    }
    ShowLen();
}

bool TCartButton::Playing() const
{
    return FPlayer && FPlayer->PlaybackState() == psPlay;
}

bool TCartButton::TimerActive() const
{
    return FTimer->isActive();
}

void TCartButton::ShowLen()
{
    TCartItem2* item = CartItem();
    SetTimeText(FormatMsMinSecTenths(item ? item->Len() : 0));
}

void TCartButton::TimerTick()
{
    // Play can also be called without SetState, and the timer then runs with the button in another
    // state; such ticks do nothing.
    if (FState != cbsActive)
        return;
    TCartItem2* item = CartItem();
    const bool loop = item && item->Loop();
    // A looping cart may be found not playing between two passes, so for it just a missing player
    // counts as the end.
    if (!FPlayer || (FPlayer->PlaybackState() != psPlay && !loop)) {
        SetState(cbsNormal);
        ShowLen();
        FreePlayer();
        return;
    }
    // A cart with length 0 gets no countdown. Otherwise the remaining time is shown: a length of
    // 30000 at position 12500 leaves 17500.
    if (item && item->Len() > 0) {
        const int64_t pos = FPlayer->GetPlaybackPos();
        const int64_t remain = FPlayer->GetPlaybackLen() - pos;
        SetTimeText(FormatMsMinSecTenths(remain));
        if (pbProgress) {
            if (pos > 0)
                pbProgress->SetPos(pos);
            else if (remain <= 0)
                pbProgress->hide();
        }
    }
}

void TCartButton::ChangeFont(const QFont& AFont)
{
    FFont = AFont;
    update();
}

void TCartButton::SetFontColor(TColor AValue)
{
    FFontColor = AValue;
    update();
}

void TCartButton::SetCaption(const QString& AValue)
{
    FCaption = AValue;
    update();
}

void TCartButton::SetTimeText(const QString& AValue)
{
    if (FTimeText == AValue)
        return;
    FTimeText = AValue;
    // While the bar shows, it draws the time in place of the button, so the button needs no
    // repaint.
    if (pbProgress && !pbProgress->isHidden())
        UpdateBarText();
    else
        update();
}

void TCartButton::UpdateBarText()
{
    auto* bar = static_cast<TCartProgressBar*>(pbProgress);
    bar->Text = FTimeText;
    bar->TextFont = FFont;
    bar->TextColor = GdipColor(FFontColor);
    bar->update();
}

void TCartButton::SetBackColor(TColor AValue)
{
    FBackColor = AValue;
    update();
}

void TCartButton::SetErrorShown(bool AValue)
{
    FErrorShown = AValue;
    update();
}

void TCartButton::UpdateLayout()
{
    if (!pbProgress)
        return;
    const QFontMetrics fm(FFont);
    const int timeH = fm.height();
    // The bar is one text line plus 5 scaled pixels high and sits on the bottom edge. Unscaled, a
    // 40 x 57 button with a 15-pixel font gets a bar at (1, 37), 38 wide and 20 high.
    const int barH = timeH + ScaleForPPI(5);
    pbProgress->setGeometry(ScaleForPPI(1), height() - barH, width() - 2 * ScaleForPPI(1), barH);
}

void TCartButton::resizeEvent(QResizeEvent*)
{
    UpdateLayout();
}

// The six labels of the button, drawn rather than held as widgets: key label on top
// (bold), title centred and word-wrapped under it, time at the bottom left, the red
// "error" mark at the top right.
void TCartButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), GdipColor(FBackColor));
    const QColor text = FEnabledLook ? GdipColor(FFontColor) : QColor(140, 140, 140);
    const int m3 = ScaleForPPI(3), m2 = ScaleForPPI(2);
    QFont bold = FFont;
    bold.setBold(true);
    const QFontMetrics fmBold(bold), fm(FFont);
    const int keyH = fmBold.height() + 2 * m2;
    p.setFont(bold);
    p.setPen(text);
    p.drawText(QRect(m3, m2, width() - 2 * m3, fmBold.height()), Qt::AlignLeft | Qt::AlignTop, FKeyLabel);
    if (FErrorShown) {
        p.setFont(FFont);
        p.setPen(Qt::red);
        p.drawText(QRect(0, m2, width() - m3, fm.height()), Qt::AlignRight | Qt::AlignTop,
                   QStringLiteral("error"));
    }
    const int timeTop = height() - m3 - fm.height();
    p.setFont(FFont);
    p.setPen(text);
    p.drawText(QRect(m3, keyH, width() - 2 * m3, std::max(0, timeTop - keyH)),
               Qt::AlignCenter | Qt::TextWordWrap, FCaption);
    if (!ProgressVisible())
        p.drawText(QRect(m3, timeTop, width() - 2 * m3, fm.height()), Qt::AlignLeft | Qt::AlignBottom, FTimeText);
}

void TCartButton::mousePressEvent(QMouseEvent* AEvent)
{
    FMouseDown = true;
    FMousePos = AEvent->position().toPoint();
}

void TCartButton::leaveEvent(QEvent*)
{
    FMouseDown = false;
}

void TCartButton::mouseMoveEvent(QMouseEvent* AEvent)
{
    if (!FMouseDown || !(AEvent->buttons() & Qt::LeftButton))
        return;
    const QPoint d = AEvent->position().toPoint() - FMousePos;
    // The 5 extra pixels let a slightly shaky click stay a click. With a platform drag distance of
    // 10, a move of 15 is still a click and 16 starts the drag.
    const int limit = QApplication::startDragDistance() + 5;
    if (std::abs(d.x()) <= limit && std::abs(d.y()) <= limit)
        return;
    FMouseDown = false;
    if (FDragging || State() == cbsDisabled)
        return;
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(CartButtonMimeType), QByteArray::number(FIdx));
    if (TCartItem2* item = CartItem())
        mime->setData(QString::fromLatin1(KCartEntryMime), item->FN().toUtf8());
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(grab());
    // exec() runs its own event loop until the drop. The flag keeps a mouse release delivered
    // meanwhile from counting as a click, and a move from starting a second drag.
    FDragging = true;
    drag->exec(Qt::MoveAction | Qt::CopyAction);
    FDragging = false;
}

void TCartButton::mouseReleaseEvent(QMouseEvent* AEvent)
{
    FMouseDown = false;
    if (FDragging)
        return;
    Click(AEvent->button());
}

void TCartButton::Click(Qt::MouseButton AButton)
{
    TCartPanel* panel = CartPanel();
    // This cart starts before the others are stopped. A left click on an active cart toggles it
    // off through SetState, and OneAtATime still stops the others.
    if (AButton == Qt::LeftButton && State() != cbsDisabled) {
        SetState(cbsActive);
        if (panel && panel->OneAtATime)
            for (TCartButton* b : panel->FButtons)
                if (b != this && b->State() == cbsActive)
                    b->SetState(cbsNormal);
    }
    if (panel) {
        panel->ActiveCellIdx = FIdx;
        if (panel->OnCellClick)
            panel->OnCellClick(panel, FIdx, AButton);
    }
}

void TCartButton::dragEnterEvent(QDragEnterEvent* AEvent)
{
    if (dynamic_cast<TCartButton*>(AEvent->source()) || CartDropAccepts(CartPanel(), AEvent->mimeData()))
        AEvent->acceptProposedAction();
}

void TCartButton::dragMoveEvent(QDragMoveEvent* AEvent)
{
    if (dynamic_cast<TCartButton*>(AEvent->source()) || CartDropAccepts(CartPanel(), AEvent->mimeData()))
        AEvent->acceptProposedAction();
    else
        AEvent->ignore();
}

// Swaps the contents of two cells, which may lie in different panels; the buttons stay where they
// are. A drop on itself changes nothing.
void TCartButton::DropCart(TCartButton* ASource)
{
    TCartPanel* panel = CartPanel();
    if (!panel || !ASource || ASource == this || !ASource->CartPanel())
        return;
    if (panel->OnButtonDragDrop) {
        bool allow = true;
        panel->OnButtonDragDrop(panel, allow);
        if (!allow)
            return;
    }
    // Both carts are stopped before the swap, otherwise a cell would go on playing a file that now
    // belongs to the other.
    if (ASource->State() == cbsActive)
        ASource->SetState(cbsNormal);
    if (State() == cbsActive)
        SetState(cbsNormal);
    TCartItem tmp;
    tmp.Assign(ASource->CartItem());
    ASource->CartItem()->Assign(CartItem());
    CartItem()->Assign(&tmp);
}

void TCartButton::dropEvent(QDropEvent* AEvent)
{
    if (auto* src = dynamic_cast<TCartButton*>(AEvent->source())) {
        AEvent->acceptProposedAction();
        DropCart(src);
        return;
    }
    CartHandleDrop(CartPanel(), this, AEvent);
}

// --- TCartPanel --------------------------------------------------------------------------------

TCartPanel::TCartPanel(QWidget* AOwner) : QWidget(AOwner), FItems(new TCartItemsColl2(this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAcceptDrops(true);
    PanelList().append(this);
    RecreatePanels();
}

TCartPanel::~TCartPanel()
{
    // The buttons are deleted by hand below: left to Qt, they would go in the QWidget destructor,
    // after this class's own members, which they use.
    PanelList().removeAll(this);
    // Buttons first: their players stop before the items go.
    for (TCartButton* b : FButtons)
        delete b;
    FButtons.clear();
}

const QList<TCartPanel*>& TCartPanel::Panels()
{
    return PanelList();
}

TCartItem2* TCartPanel::Item(int AIdx) const
{
    return AIdx >= 0 && AIdx < FItems->Count() ? FItems->GetItem(AIdx) : nullptr;
}

TCartButton* TCartPanel::Button(int AIdx) const
{
    return AIdx >= 0 && AIdx < FButtons.size() ? FButtons[AIdx] : nullptr;
}

// Empties the grid: RecreatePanels drops the items with the buttons. A caller that wants to keep
// the contents copies them out first, as ResizeGrid does.
void TCartPanel::SetSize(int ACols, int ARows)
{
    FColCount = ACols;
    FRowCount = ARows;
    RecreatePanels();
}

void TCartPanel::RecreatePanels()
{
    const QList<TCartButton*> old = FButtons;
    FButtons.clear();
    for (TCartButton* b : old) {
        // CartItem() looks in FItems, so this must come before FItems->Clear(). Cutting the link
        // keeps the item's setters away from the deleted button.
        if (TCartItem2* it = b->CartItem())
            it->FBtn = nullptr;
        delete b;
    }
    FItems->Clear();
    // A shrunken grid pulls the active cell to its last one: cell 30 becomes 19 in a 5 x 4 grid,
    // and an empty grid gives -1.
    ActiveCellIdx = std::min(ActiveCellIdx, FColCount * FRowCount - 1);
    for (int r = 0; r < FRowCount; ++r)
        for (int c = 0; c < FColCount; ++c) {
            TCartItem2* item = FItems->Add();
            auto* b = new TCartButton(this);
            FButtons.append(b);
            b->CreateControls();
            // Cells are numbered row by row, in the order the items are added, so button and item
            // share an index: column 2 of row 1 in a 5-column grid is 7.
            b->SetIndex(c + r * FColCount);
            b->ChangeFont(FFont);
            item->FBtn = b;
            b->SetFontColor(item->FontColor());
            b->SetTimeText(FormatMsMinSecTenths(0));
            TColor dis = 0xD7FCFF;
            if (OnGetColors)
                OnGetColors(this, dis);
            b->SetBackColor(dis);
            b->show();
        }
    LayoutGrid();
}

void TCartPanel::LayoutGrid()
{
    if (FColCount <= 0 || FRowCount <= 0)
        return;
    const int w = width() / FColCount, h = height() / FRowCount;
    for (int i = 0; i < FButtons.size(); ++i) {
        const int col = i % FColCount, row = i / FColCount;
        // Division rounds down, so the last column and row take the remainder: 203 pixels in 5
        // columns give w = 40, four buttons 39 wide with a 1-pixel gap, and a last one of 43. The
        // gaps show PanelColor.
        const int bw = col == FColCount - 1 ? width() - w * (FColCount - 1) : w - 1;
        const int bh = row == FRowCount - 1 ? height() - h * (FRowCount - 1) : h - 1;
        FButtons[i]->setGeometry(w * col, h * row, bw, bh);
    }
}

void TCartPanel::resizeEvent(QResizeEvent*)
{
    LayoutGrid();
}

void TCartPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), GdipColor(PanelColor));
}

// Changes the grid while carts keep their column and row where these still exist. The items are
// copied row by row into tmp, padded or cut to C columns, and written back after SetSize has
// emptied the grid. C must be at least 1, as it is used as a divisor.
void TCartPanel::ResizeGrid(int C, int R)
{
    const int K = FColCount;
    const int old = FItems->Count();
    TCartItemsColl tmp;
    int i = 0, a = 0;
    while (i < old) {
        tmp.Add()->Assign(FItems->GetItem(i));
        ++i;
        // Wider: a full old row is followed by blanks. From 3 to 5 columns, two blank items are
        // added after items 0 to 2.
        if (K < C && i % K == 0)
            for (int n = 0; n < C - K; ++n)
                tmp.Add();
        // Narrower: after C items of a row the rest is skipped, and a counts the rows done. From 5
        // to 3 columns, i reaches 3 and jumps to 5, then reaches 8 and jumps to 10, so 0, 1, 2, 5,
        // 6 and 7 are kept.
        if (K > C && (i - K * a) % C == 0) {
            i += K - C;
            ++a;
        }
    }
    SetSize(C, R);
    const int n = std::min(tmp.Count(), C * R);
    for (int j = 0; j < n; ++j)
        FItems->GetItem(j)->Assign(tmp.GetItem(j));
}

void TCartPanel::SetHotKeyBase(int AValue)
{
    // A base number belongs to one panel at a time; the panel that had it falls back to 0.
    for (TCartPanel* p : PanelList())
        if (p->FHotKeyBase == AValue)
            p->FHotKeyBase = 0;
    FHotKeyBase = AValue;
}

void TCartPanel::ProcessHotKey(int AVirtualKey)
{
    const int qtKey = QtKeyFromVirtualKey(AVirtualKey);
    // Qt's codes for keys such as F1 lie above 0xFFFF and do not fit a QChar, so they are ignored.
    if (qtKey <= 0 || qtKey > 0xFFFF)
        return;
    const QString ch = QString(QChar(qtKey)).toUpper();
    for (TCartButton* b : QList<TCartButton*>(FButtons))
        if (!b->KeyLabel().isEmpty() && b->KeyLabel() == ch && b->State() != cbsDisabled)
            b->Click(Qt::LeftButton);
}

int TCartPanel::CellIdxAt(const QPointF& AClientPos) const
{
    if (FColCount <= 0 || FRowCount <= 0 || width() <= 0 || height() <= 0)
        return -1;
    // Tested before the conversion, because int() rounds towards zero and would put -0.5 into
    // column 0.
    if (AClientPos.x() < 0 || AClientPos.y() < 0)
        return -1;
    const int col = int(AClientPos.x() / (double(width()) / FColCount));
    const int row = int(AClientPos.y() / (double(height()) / FRowCount));
    // A position right of the grid would otherwise count as a cell of the next row; one below it
    // is caught by the test on idx.
    if (col >= FColCount)
        return -1;
    // With 200 x 100 pixels, 5 columns and 2 rows, the point (130, 60) gives column 3 (130 / 40)
    // and row 1 (60 / 50), so idx is 8.
    const int idx = FColCount * row + col;
    return idx < FColCount * FRowCount ? idx : -1;
}

int TCartPanel::CellIdxFromMousePos() const
{
    return CellIdxAt(mapFromGlobal(QCursor::pos()));
}

void TCartPanel::ChangeFont(const QFont& AFont)
{
    FFont = AFont;
    for (TCartButton* b : FButtons)
        b->ChangeFont(AFont);
}

void TCartPanel::UpdateLayout()
{
    for (TCartButton* b : FButtons)
        b->UpdateLayout();
}

void TCartPanel::DropFiles(const QStringList& AFiles, const QPointF& AClientPos)
{
    const int idx = CellIdxAt(AClientPos);
    if (OnDropFiles && !AFiles.isEmpty() && idx >= 0)
        OnDropFiles(this, idx, AFiles);
}

bool CartDropAccepts(TCartPanel* APanel, const QMimeData* AData)
{
    if (!APanel || !AData)
        return false;
    if (APanel->OnDragOver)
        return APanel->OnDragOver(APanel, AData);
    return AData->hasUrls() && APanel->OnDropFiles;
}

// Shared by the panel and its buttons. AReceiver is the widget that got the event, and positions
// are mapped from it to the panel, as the cell lookup works in panel coordinates.
void CartHandleDrop(TCartPanel* APanel, QWidget* AReceiver, QDropEvent* AEvent)
{
    if (!APanel)
        return;
    AEvent->acceptProposedAction();
    // source() is null for a drag from another program; a drag with URLs from inside this one goes
    // on to OnDragDrop.
    if (!AEvent->source() && AEvent->mimeData()->hasUrls()) {
        // From the desktop: a URI list, in drop order.
        QStringList files;
        for (const QUrl& u : AEvent->mimeData()->urls())
            files << (u.isLocalFile() ? u.toLocalFile() : u.toString());
        APanel->DropFiles(files, AReceiver->mapTo(APanel, AEvent->position().toPoint()));
        return;
    }
    if (APanel->OnDragDrop) {
        APanel->DropCellIdx = APanel->CellIdxAt(AReceiver->mapTo(APanel, AEvent->position().toPoint()));
        APanel->OnDragDrop(APanel, AEvent);
        APanel->DropCellIdx = -1;
    }
}

void TCartPanel::dragEnterEvent(QDragEnterEvent* AEvent)
{
    if (CartDropAccepts(this, AEvent->mimeData()))
        AEvent->acceptProposedAction();
}

void TCartPanel::dragMoveEvent(QDragMoveEvent* AEvent)
{
    if (CartDropAccepts(this, AEvent->mimeData()))
        AEvent->acceptProposedAction();
    else
        AEvent->ignore();
}

void TCartPanel::dropEvent(QDropEvent* AEvent)
{
    CartHandleDrop(this, this, AEvent);
}

// --- Cart-set files ------------------------------------------------------------------------------

void StoreCartSet(const TCartPanel* APanel, TCartPanelSetItem* ASet)
{
    ASet->Cols = APanel->ColCount();
    ASet->Rows = APanel->RowCount();
    // Clearing first replaces earlier contents. Blank cells are stored as well, so an item's
    // position in the list is its cell index.
    ASet->CartItems->Clear();
    for (int i = 0; i < APanel->Count(); ++i)
        ASet->CartItems->Add()->Assign(APanel->Item(i));
}

bool ApplyCartSet(const TCartPanelSetItem* ASet, TCartPanel* APanel)
{
    // Checked before the panel is touched, so a refused set leaves the wall as it was.
    if (ASet->Cols < 1 || ASet->Cols > 20 || ASet->Rows < 1 || ASet->Rows > 20)
        return false;
    APanel->SetSize(ASet->Cols, ASet->Rows);
    // A set may hold fewer or more items than cells: 18 items in a 5 x 4 grid leave cells 18 and
    // 19 blank, and surplus ones are ignored.
    const int n = std::min(ASet->CartItems->Count(), APanel->Count());
    for (int i = 0; i < n; ++i)
        APanel->Item(i)->Assign(ASet->CartItems->GetItem(i));
    return true;
}

void SaveCartSetFile(const QString& AFileName, TCartPanel* APanel)
{
    // A cart wall is saved as a profile with one cart panel set; file types, playlist tabs and hot
    // keys are cleared so their entries do not go into the file.
    TProfile prof;
    prof.GetCartPanelSet()->Clear();
    prof.GetFileTypes()->Clear();
    prof.GetPlaylistTabs()->Clear();
    prof.GetHotKeys()->Clear();
    TCartPanelSetItem* set = prof.GetCartPanelSet()->Add();
    StoreCartSet(APanel, set);
    if (!prof.Save(AFileName))
        throw std::runtime_error("The cart wall could not be saved.");
}

void LoadCartSetFile(const QString& AFileName, TCartPanel* APanel)
{
    TProfile prof;
    prof.Read(AFileName);
    // Both errors below are raised with the panel unchanged. Of several sets in the file, the
    // first is used.
    if (prof.GetCartPanelSet()->Count() == 0)
        throw std::runtime_error(
            QStringLiteral("%1 holds no cart wall.").arg(QFileInfo(AFileName).fileName()).toStdString());
    const TCartPanelSetItem* set = prof.GetCartPanelSet()->GetItem(0);
    if (!ApplyCartSet(set, APanel))
        throw std::runtime_error(QStringLiteral("%1 holds a cart wall of %2 x %3; 1 to 20 columns and rows are allowed.")
                                     .arg(QFileInfo(AFileName).fileName())
                                     .arg(set->Cols)
                                     .arg(set->Rows)
                                     .toStdString());
    // The font comes from the running program's profile, not from the loaded file.
    if (const TProfile* cur = MainProfile())
        APanel->ChangeFont(TFontToQFont(*cur->GetCartWallFont()));
}
