// The cart dialogs: "Edit Cart" and "Resize Cart Wall".
#include "mainwindow/fr_cartmachine.h"

#include "audio/audio_main.h"
#include "audio/audio_playback.h"
#include "audio/funcs_bass.h"
#include "audio/sv_regularoutput.h"
#include "controls/qv_gdipcolor.h"
#include "foundation/qv_auxfont.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_utils.h"
#include "library/tagedit.h"
#include "platform/sound/sound.h"
#include "playout/audio_playback_controller.h"
#include "playout/frm_itemeditors.h"
#include "playout/frm_teaser.h"
#include "playout/sv_mainplayback.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QToolTip>

// --- Resize ----------------------------------------------------------------------------------------

TResizeCartFrm::TResizeCartFrm(QWidget* AParent) : QDialog(AParent)
{
    // The 1 to 20 limits set below on both spin boxes are the only bounds on the grid size here.
    // QSpinBox pulls values into its range, so a wall that already had 24 columns would show as
    // 20, and OK would then pass 20 on.
    setWindowTitle(QStringLiteral("Resize Cart Wall"));
    auto* form = new QFormLayout(this);
    Edit1 = new QSpinBox(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setRange(1, 20);
    Edit2 = new QSpinBox(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setRange(1, 20);
    auto* l1 = new QLabel(QStringLiteral("Columns:"), this);
    l1->setObjectName(QStringLiteral("Label1"));
    auto* l2 = new QLabel(QStringLiteral("Rows"), this);
    l2->setObjectName(QStringLiteral("Label2"));
    form->addRow(l1, Edit1);
    form->addRow(l2, Edit2);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("Button1"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("Button2"));
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    form->addRow(row);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Translation runs once all labels and buttons exist, because a child created after this call
    // would not be there for it to find.
    TranslateForm(this, QStringLiteral("CartResize.Captions"));
    ApplyAuxFont(this);
}

void ResizeCartGrid(TCartPanel* APanel, const std::function<int(TResizeCartFrm*)>& ARun)
{
    // Without a panel there is no grid to read or change, so nothing is shown.
    if (!APanel)
        return;
    TResizeCartFrm dlg(APanel->window());
    dlg.Edit1->setValue(APanel->ColCount());
    dlg.Edit2->setValue(APanel->RowCount());
    // ARun stands in for exec() when it is set. It gets the filled dialog and can change the spin
    // boxes, and its return value is treated as the dialog result.
    const int result = ARun ? ARun(&dlg) : dlg.exec();
    // The dialog lives on the stack, so its spin boxes can still be read after it closes. Any
    // result other than Accepted leaves the grid untouched.
    if (result == QDialog::Accepted)
        APanel->ResizeGrid(dlg.Edit1->value(), dlg.Edit2->value());
}

// --- Edit ------------------------------------------------------------------------------------------

namespace {

// Fallback captions for when the language file has no entry. Their order is fixed: the position in
// this array is the index that ListEntryChosen acts on.
const char* const KItemDefaults[4] = {"Time Announcement", "Text-to-Speech", "Teaser", "Stop cartwall"};

// Turns milliseconds into a clock text, dropping the fraction of a second. 65400 ms gives 65 s and
// "01:05"; 3725000 ms gives 3725 s, which passes the hour test and becomes "1:02:05".
QString FormatElapsed(int64_t AMs)
{
    const int64_t s = AMs / 1000;
    if (s >= 3600)
        return QString::asprintf("%d:%.2d:%.2d", int(s / 3600), int(s / 60 % 60), int(s % 60));
    return QString::asprintf("%.2d:%.2d", int(s / 60), int(s % 60));
}

} // namespace

// Returns a reference to one function object shared by all edit dialogs, so callers install an
// editor by assigning to the result. While it is empty, ListEntryChosen uses the built-in editors.
std::function<bool(int AIndex, QString& AText)>& TfrmEditCart::SpecialItemEditor()
{
    static std::function<bool(int, QString&)> editor;
    return editor;
}

TfrmEditCart::TfrmEditCart(TCartItem2* ACartItem, QWidget* ACenterControl, QWidget* AParent)
    : QDialog(AParent), CartItem(ACartItem), CenterControl(ACenterControl)
{
    setWindowTitle(QStringLiteral("Edit Cart"));
    auto* grid = new QGridLayout(this);
    auto* lbFile = new QLabel(QStringLiteral("File name:"), this);
    lbFile->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QComboBox(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setEditable(true);
    Edit1->setMinimumWidth(320);
    Button1 = new QPushButton(QStringLiteral("..."), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setFixedWidth(32);
    auto* lbName = new QLabel(QStringLiteral("Name:"), this);
    lbName->setObjectName(QStringLiteral("Label2"));
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    auto* lbColor = new QLabel(QStringLiteral("Color:"), this);
    lbColor->setObjectName(QStringLiteral("Label3"));
    Panel1 = new QLabel(QStringLiteral("Text"), this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setAlignment(Qt::AlignCenter);
    // A label does not paint its own background by default. Without this the background colour
    // that UpdateSample puts in the palette would not show.
    Panel1->setAutoFillBackground(true);
    Panel1->setMinimumSize(80, 26);
    Panel1->setFrameShape(QFrame::Box);
    Panel1->setCursor(Qt::PointingHandCursor);
    // QLabel has no clicked signal, so mouse releases on the sample are caught in eventFilter,
    // which opens pmColor.
    Panel1->installEventFilter(this);
    pmColor = new QMenu(this);
    connect(pmColor->addAction(QStringLiteral("Text color")), &QAction::triggered, this, [this] { PickTextColor(); });
    connect(pmColor->addAction(QStringLiteral("Background color")), &QAction::triggered, this,
            [this] { PickBackColor(); });
    auto* lbVol = new QLabel(QStringLiteral("Volume:"), this);
    lbVol->setObjectName(QStringLiteral("Label4"));
    tbVol = new QSlider(Qt::Horizontal, this);
    tbVol->setObjectName(QStringLiteral("tbVol"));
    tbVol->setRange(0, 100);
    tbVol->setValue(100);
    tbVol->setTickPosition(QSlider::NoTicks);
    // The hint is deliberately not added to the grid, so the slider's valueChanged handler can
    // move it freely.
    pnVolHint = new QLabel(this);
    pnVolHint->setObjectName(QStringLiteral("pnVolHint"));
    pnVolHint->setFrameShape(QFrame::Box);
    pnVolHint->setAutoFillBackground(true);
    pnVolHint->hide();
    btPrelisten = new QPushButton(QStringLiteral("Prelisten"), this);
    btPrelisten->setObjectName(QStringLiteral("btPrelisten"));
    lbElapsed = new QLabel(this);
    lbElapsed->setObjectName(QStringLiteral("lbElapsed"));
    lbElapsed->hide();
    // Created idle. TogglePrelisten starts it once playback runs and StopPrelisten stops it.
    tmrPlayback = new QTimer(this);
    tmrPlayback->setInterval(100);
    Button3 = new QPushButton(QStringLiteral("OK"), this);
    Button3->setObjectName(QStringLiteral("Button3"));
    Button3->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));

    grid->addWidget(lbFile, 0, 0);
    grid->addWidget(Edit1, 0, 1);
    grid->addWidget(Button1, 0, 2);
    grid->addWidget(lbName, 1, 0);
    grid->addWidget(Edit2, 1, 1, 1, 2);
    grid->addWidget(lbColor, 2, 0);
    grid->addWidget(Panel1, 2, 1, Qt::AlignLeft);
    grid->addWidget(lbVol, 3, 0);
    grid->addWidget(tbVol, 3, 1, 1, 2);
    auto* pre = new QHBoxLayout;
    pre->addWidget(btPrelisten);
    pre->addWidget(lbElapsed);
    pre->addStretch();
    grid->addLayout(pre, 4, 1, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button3);
    buttons->addWidget(Button2);
    grid->addLayout(buttons, 5, 0, 1, 3);

    connect(Button3, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button1, &QPushButton::clicked, this, [this] {
        // The filter comes as caption and masks separated by '|', with the masks split by ';'.
        // Only the first pair reaches the Qt dialog: "Audio|*.mp3;*.wav" becomes "Audio (*.mp3
        // *.wav)". The hook gets the string unconverted.
        const QString filter = GetPlayableExtensionsFilter();
        const QString fn = CartMachineHooks().OpenFileName
                               ? CartMachineHooks().OpenFileName(this, filter)
                               : QFileDialog::getOpenFileName(this, QString(), QString(),
                                                              filter.section('|', 0, 0) + " (" +
                                                                  filter.section('|', 1, 1).replace(';', ' ') + ")");
        // An empty name means the user cancelled, and both fields keep their text. Otherwise the
        // title is replaced too, even if one had been typed.
        if (!fn.isEmpty()) {
            Edit1->setEditText(fn);
            Edit2->setText(ExtractFileTitle(fn));
        }
    });
    // activated reports a choice by the user and not changes made from code, so filling the list
    // or calling setEditText does not open an item editor.
    connect(Edit1, qOverload<int>(&QComboBox::activated), this, [this](int AIndex) {
        // Lands after the list has closed, as the posted message does.
        QTimer::singleShot(0, this, [this, AIndex] { ListEntryChosen(AIndex); });
    });
    connect(tbVol, &QSlider::sliderPressed, this, [this] { pnVolHint->show(); });
    connect(tbVol, &QSlider::sliderReleased, this, [this] { pnVolHint->hide(); });
    connect(tbVol, &QSlider::valueChanged, this, [this](int AValue) {
        pnVolHint->setText(QString::number(AValue));
        // The hint must take its new size first, since the clamp below uses its width. With a
        // slider 300 wide, a hint 30 wide and the cursor at 290, x becomes 270 and the hint ends
        // flush with the slider.
        pnVolHint->adjustSize();
        const int x = std::clamp(tbVol->mapFromGlobal(QCursor::pos()).x(), 0, tbVol->width() - pnVolHint->width());
        pnVolHint->move(tbVol->x() + x, tbVol->geometry().bottom() + 2);
        // During prelisten the slider acts on the running stream at once. At other times the value
        // just waits for TogglePrelisten or WriteToCart to read it.
        if (Player)
            Player->Preamp()->SetValue(TPreampValues::Volume, AValue);
    });
    connect(btPrelisten, &QPushButton::clicked, this, [this] { TogglePrelisten(); });
    connect(tmrPlayback, &QTimer::timeout, this, [this] { PrelistenTick(); });
    // Loading comes last because it needs all widgets, and because the slider handler must already
    // be connected to fill the hint when the cart's volume is set.
    LoadFromCart();
}

TfrmEditCart::~TfrmEditCart()
{
    *FAlive = false;
    // This covers a dialog destroyed without passing through done(). A second call does no harm:
    // the player is already empty and the mixer handle is zero.
    StopPrelisten();
}

void TfrmEditCart::LoadFromCart()
{
    // 1.
    TranslateForm(this, QStringLiteral("CartMachine"));
    TQVMemIniFile lang(GetLangFileName());
    Edit1->clear();
    // Entries are added in index order to match the branches in ListEntryChosen. The keys run from
    // Item0 to Item3.
    for (int i = 0; i < 4; ++i)
        Edit1->addItem(lang.ReadString(QStringLiteral("CartMachine"), QStringLiteral("Item%1").arg(i),
                                       QString::fromLatin1(KItemDefaults[i])));
    ApplyAuxFont(this);
    // The profile holds one colour name per line. Lines that do not parse as a colour are skipped,
    // so a damaged entry does not cost the others.
    CustomColors.clear();
    if (const TProfile* p = MainProfile())
        for (const QString& line : p->CartCustomColors.trimmed().split('\n', Qt::SkipEmptyParts))
            if (QColor c(line.trimmed()); c.isValid())
                CustomColors << c;
    // The custom colours of QColorDialog are shared by the whole application and limited in
    // number, so entries beyond customCount() are not offered.
    for (int i = 0; i < std::min<int>(CustomColors.size(), QColorDialog::customCount()); ++i)
        QColorDialog::setCustomColor(i, CustomColors[i]);
    // Filling the combo box makes it show its first entry, so the cart's own file name has to be
    // set after the list.
    if (CartItem) {
        Edit1->setEditText(CartItem->FN());
        Edit2->setText(CartItem->Title());
        SampleColor = CartItem->GetColor();
        SampleFontColor = CartItem->FontColor();
        tbVol->setValue(CartItem->Volume());
    }
    UpdateSample();
    if (CenterControl) {
        // The dialog has not been shown yet, so its size must be settled before it is used for
        // centring. With the control's centre at (800, 500) and a 400 by 300 dialog, the top left
        // corner lands at (600, 350).
        adjustSize();
        const QPoint c = CenterControl->mapToGlobal(CenterControl->rect().center());
        move(c - QPoint(width() / 2, height() / 2));
    }
}

void TfrmEditCart::UpdateSample()
{
    QPalette pal = Panel1->palette();
    pal.setColor(QPalette::Window, GdipColor(SampleColor));
    pal.setColor(QPalette::WindowText, GdipColor(SampleFontColor));
    Panel1->setPalette(pal);
}

// Runs the editor for the chosen special entry and puts the resulting item text in the file name
// box, where WriteToCart later reads it like any other file name.
void TfrmEditCart::ListEntryChosen(int AIndex)
{
    S.clear();
    bool ok = false;
    QString text;
    // An installed editor takes over for every index, so the built-in branches are reached only
    // when there is none.
    if (SpecialItemEditor()) {
        ok = SpecialItemEditor()(AIndex, text);
    } else if (AIndex == 0) {
        ok = EditSayTimeItem(text);
    } else if (AIndex == 1) {
        ok = EditTTSItem(text);
    } else if (AIndex == 2) {
        QString title;
        ok = EditTeaserItem(text, title);
    }
    // Kept apart from the chain above so that the stop entry yields "stopall" even with an
    // installed editor, whose result for index 3 is overwritten.
    if (AIndex == 3) {
        text = QStringLiteral("stopall");
        ok = true;
    }
    if (ok)
        S = text;
    // Choosing an entry has put its caption in the edit field, so the field must be rewritten
    // either way. After a cancelled editor it returns to the name stored in the cart, not to text
    // typed since.
    Edit1->setEditText(ok ? S : (CartItem ? CartItem->FN() : QString()));
}

// Lets the user change AColor in place and tells whether a colour was chosen. The Qt dialog
// returns an invalid colour on cancel, and AColor then keeps its value.
static bool PickColorWith(QWidget* AParent, QColor& AColor)
{
    if (CartMachineHooks().PickColor)
        return CartMachineHooks().PickColor(AParent, AColor);
    const QColor c = QColorDialog::getColor(AColor, AParent);
    if (!c.isValid())
        return false;
    AColor = c;
    return true;
}

void TfrmEditCart::PickTextColor()
{
    QColor c = GdipColor(SampleFontColor);
    if (PickColorWith(this, c)) {
        // The choice is kept only in the dialog's sample fields. The cart sees it in WriteToCart,
        // so Cancel discards it.
        SampleFontColor = RGBColor(c.red(), c.green(), c.blue());
        UpdateSample();
    }
}

void TfrmEditCart::PickBackColor()
{
    QColor c = GdipColor(SampleColor);
    if (PickColorWith(this, c)) {
        SampleColor = RGBColor(c.red(), c.green(), c.blue());
        UpdateSample();
    }
}

bool TfrmEditCart::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    // Any mouse button opens the menu, just below the sample. Returning true ends the handling of
    // this event.
    if (AWatched == Panel1 && AEvent->type() == QEvent::MouseButtonRelease) {
        pmColor->popup(Panel1->mapToGlobal(QPoint(0, Panel1->height())));
        return true;
    }
    return QDialog::eventFilter(AWatched, AEvent);
}

void TfrmEditCart::TogglePrelisten()
{
    // A live Player is what marks prelisten as running, so the same button starts and stops it.
    if (Player) {
        StopPrelisten();
        return;
    }
    TPlayback* main = MainPlaybackController();
    if (!main)
        return;
    // The output has to be opened first, because the stream is created on hPlaybackMixer. The text
    // currently in the box is played, so a file can be heard before it is saved to the cart.
    OpenRegularOutput(hPlaybackMixer, 0, orPrelisten);
    Player = main->StreamManager()->NewSimpleStream(Edit1->currentText(), hPlaybackMixer, 0);
    const TProfile* p = MainProfile();
    // With the gap killer on, the track is scanned before playback starts. The scan works on a
    // temporary entry that carries just the file name.
    if (p && p->CPGapKiller) {
        TPlaylistEntry t;
        t.Filename = Edit1->currentText();
        Player->ScanTrack(t);
    }
    // A failed stream still leaves a Player and perhaps a mixer behind. StopPrelisten clears both,
    // so the next click starts afresh instead of being taken for a stop.
    if (const uint32_t code = Player->ErrorCode()) {
        MyMessageBox(QStringLiteral("Unable to play. Error: %1 (%2)").arg(code).arg(GetAudioErrorText(int(code))),
                     QStringLiteral("Error"), MB_ICONERROR);
        StopPrelisten();
        return;
    }
    Player->Play();
    Player->Preamp()->SetValue(TPreampValues::Volume, tbVol->value());
    tmrPlayback->start();
    lbElapsed->setText(FormatElapsed(0));
    lbElapsed->show();
}

void TfrmEditCart::PrelistenTick()
{
    // The end of the track is found by polling every 100 ms: any state other than psPlay releases
    // the stream and hides the clock.
    if (!Player || Player->PlaybackState() != psPlay) {
        lbElapsed->hide();
        StopPrelisten();
        return;
    }
    lbElapsed->setText(FormatElapsed(Player->GetPlaybackPos()));
}

void TfrmEditCart::StopPrelisten()
{
    // The player goes before the mixer because its stream was created on that mixer. Zeroing the
    // handle keeps it from being freed twice, as this method can run several times for one dialog.
    Player.reset();
    if (hPlaybackMixer) {
        SndChannelFree(hPlaybackMixer);
        hPlaybackMixer = 0;
    }
    tmrPlayback->stop();
    lbElapsed->hide();
}

void TfrmEditCart::WriteToCart()
{
    if (!CartItem)
        return;
    // The file name must be stored first, since SetLen below measures the file that FN() returns.
    CartItem->SetFN(Edit1->currentText());
    CartItem->SetTitle(Edit2->text());
    CartItem->SetColor(SampleColor);
    CartItem->SetFontColor(SampleFontColor);
    CartItem->SetLen(GetTrackDuration(CartItem->FN()));
    CartItem->SetVolume(tbVol->value());
    // The cart may have no button, and the button no panel. Only when both exist is there a layout
    // to refresh.
    if (CartItem->FBtn)
        if (TCartPanel* p = CartItem->FBtn->CartPanel())
            p->UpdateLayout();
}

// QDialog routes both accept() and reject() through here, so this is the one place where prelisten
// ends and colours are kept, whichever way the user leaves.
void TfrmEditCart::done(int AResult)
{
    if (AResult == QDialog::Accepted)
        WriteToCart();
    // 8.
    StopPrelisten();
    // Custom colours are saved even after Cancel, as they belong to the profile and not to the
    // cart.
    if (TProfileStd* p = MainProfile()) {
        QStringList lines;
        for (int i = 0; i < QColorDialog::customCount(); ++i) {
            const QColor c = QColorDialog::customColor(i);
            // White is taken as an unused slot and left out, which closes gaps: red, white, blue
            // is saved as "#ff0000" and "#0000ff", and these load into slots 0 and 1.
            if (c.isValid() && c != QColor(Qt::white))
                lines << c.name();
        }
        p->CartCustomColors = lines.join('\n').trimmed();
    }
    // The base call comes last so that the cart and profile are up to date before exec() returns
    // or finished is emitted.
    QDialog::done(AResult);
}
