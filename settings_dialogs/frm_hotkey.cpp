// "Hot keys" window.
#include "settings_dialogs/frm_hotkey.h"

#include "settings_dialogs/qvhotkey.h"
#include "settings_dialogs/sd_widgets.h"

#include "foundation/com_profile.h"
#include "foundation/qv_auxfont.h"
#include "foundation/qv_translate.h"
#include "foundation/sv_vkeys.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <cstdlib>

namespace {

// Shows and edits the profile's hot-key list, one row per slot, with changes written to the list
// at once. A slot's number is a virtual key, its sign is the on/off switch (negative is off), and
// 0 means no key. Clicking a key box or pressing Space on it opens a capture panel; HandleKey then
// takes the next assignable key, removes it from other slots and redraws the rows. Slot 9 is a
// second key for slot 1 and shares its switch, slot 12 has no row, and slot 13 has a switch but no
// key. This pointer tracks the one open window and becomes null when that window is destroyed.
QPointer<THotKeyFrm> GHotKeyFrm;

struct TKeyName
{
    int Vk;
    const char* Name;
};

// An entry here makes a key assignable as well as giving it a name, because Named searches the
// same table. Names are not unique (41 and 181 are both "Select"), so a name cannot be turned back
// into a key.
const TKeyName KeyNames[] = {
    {5, "X1"},        {6, "X2"},        {8, "Bkspc"},     {12, "Clr"},      {13, "Enter"},    {19, "Pause"},
    {32, "Space"},    {33, "PgUp"},     {34, "PgDn"},     {35, "End"},      {36, "Home"},     {41, "Select"},
    {42, "Print"},    {45, "Insert"},   {46, "Delete"},   {47, "Help"},     {106, "NUM *"},   {107, "NUM +"},
    {109, "NUM -"},   {110, "NUM ."},   {111, "NUM /"},   {144, "NumLk"},   {145, "ScrlLk"},  {173, "Mute"},
    {174, "VolDn"},   {175, "VolUp"},   {176, "NextTrk"}, {177, "PrevTrk"}, {178, "Stop"},    {179, "Pl/Pau"},
    {180, "Mail"},    {181, "Select"},  {182, "App1"},    {183, "App2"},    {187, "="},       {188, ","},
    {189, "-"},       {190, "."},       {191, "/"},       {192, "`"},       {220, "\\"},      {246, "Attn"},
    {247, "CrSel"},   {248, "ExSel"},   {250, "Play"},    {251, "Zoom"},
};

// Indexed by slot number, so the order must match the hot-key list. The null entries are slots 0
// and 12, which the row loop skips.
const char* const RowTexts[THotKeyFrm::Slots] = {
    nullptr,
    "Play",
    "Stop",
    "Next track",
    "Stop after the playing track",
    "Repeat track",
    "Mute the monitor output",
    "Show or hide the notes window",
    "Pause",
    "Play (second key)",
    "Volume down",
    "Volume up",
    nullptr,
    "Prelisten",
    "Microphone on/off",
    "Focus the active playlist",
    "Insert a stop command",
    "Move under the playing track",
};

// Null when there is no main profile; callers test for it and then change nothing.
TIntegerArr* Keys()
{
    TProfileStd* prof = MainProfile();
    return prof ? prof->GetHotKeys() : nullptr;
}

// Covers the number pad (96..105), the function keys (112..135) and the table. Letters and digits
// are not included; IsCapturableHotKey adds them.
bool Named(int AVirtualKey)
{
    if ((AVirtualKey >= 96 && AVirtualKey <= 105) || (AVirtualKey >= 112 && AVirtualKey <= 135))
        return true;
    for (const TKeyName& k : KeyNames)
        if (k.Vk == AVirtualKey)
            return true;
    return false;
}

} // namespace

QString HotKeyName(int AVirtualKey)
{
    if (AVirtualKey <= 0)
        return QString();
    // 96 gives "NUM 0" and 105 gives "NUM 9".
    if (AVirtualKey >= 96 && AVirtualKey <= 105)
        return QStringLiteral("NUM %1").arg(AVirtualKey - 96);
    // 112 gives "F1" and 135 gives "F24".
    if (AVirtualKey >= 112 && AVirtualKey <= 135)
        return QStringLiteral("F%1").arg(AVirtualKey - 111);
    for (const TKeyName& k : KeyNames)
        if (k.Vk == AVirtualKey)
            return QString::fromLatin1(k.Name);
    // Letters and digits have virtual keys equal to their character codes, so 65 gives "A".
    return QString(QChar(AVirtualKey));
}

bool IsCapturableHotKey(int AVirtualKey)
{
    return (AVirtualKey >= '0' && AVirtualKey <= '9') || (AVirtualKey >= 'A' && AVirtualKey <= 'Z') || Named(AVirtualKey);
}

THotKeyFrm::THotKeyFrm(QWidget* AParent) : QDialog(AParent, Qt::Window)
{
    using namespace sd;
    setObjectName(QStringLiteral("HotKeyFrm"));
    setWindowTitle(QStringLiteral("Hot keys"));
    // The window is created with new and shown without waiting, so closing it has to free it.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(3);
    const int box = style()->pixelMetric(QStyle::PM_IndicatorWidth) + 2;
    // The grid row is counted apart from the slot because slot 12 takes no row: slot 11 is in row
    // 10 and slot 13 in row 11.
    int row = 0;
    for (int i = 1; i < Slots; ++i) {
        if (i == 12)
            continue;
        RowLabel[i] = new QLabel(QString::fromLatin1(RowTexts[i]), this);
        RowLabel[i]->setObjectName(QStringLiteral("Label%1").arg(i));
        // Slot 9 gets no box of its own; the box of slot 1 switches both.
        if (i != 9) {
            // The box shows only its indicator; its caption, taken from the row's label, is
            // what screen readers say.
            CheckBox[i] = new QCheckBox(this);
            CheckBox[i]->setObjectName(QStringLiteral("CheckBox%1").arg(i));
            CheckBox[i]->setProperty("Tag", i);
            CheckBox[i]->setFixedWidth(box);
            grid->addWidget(CheckBox[i], row, 0);
            connect(CheckBox[i], &QCheckBox::clicked, this, [this, i] { CheckBoxClick(i); });
        }
        grid->addWidget(RowLabel[i], row, 1);
        // Slot 13 is used with Alt+Click, so a fixed label stands where the other rows have a key
        // box, and KeyBox[13] stays null.
        if (i == 13) {
            lbAltClick = Label(this, "lbAltClick", QStringLiteral("Alt+Click"));
            lbAltClick->setAlignment(Qt::AlignCenter);
            grid->addWidget(lbAltClick, row, 2);
        } else {
            KeyBox[i] = new TQVHotKey(this);
            KeyBox[i]->setObjectName(QStringLiteral("QVHotKey%1").arg(i));
            KeyBox[i]->SetBorderColor(palette().color(QPalette::Mid));
            grid->addWidget(KeyBox[i], row, 2);
            connect(KeyBox[i], &TQVHotKey::clicked, this, [this, i] { StartCapture(i); });
        }
        ++row;
    }
    grid->setColumnStretch(1, 1);
    chAll = Check(this, "chAll", QStringLiteral("All"));
    connect(chAll, &QCheckBox::clicked, this, [this] { AllClick(); });
    btOK = Button(this, "btOK", QStringLiteral("OK"));
    connect(btOK, &QPushButton::clicked, this, &QWidget::close);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(chAll);
    bottom->addStretch();
    bottom->addWidget(btOK);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(grid);
    lay->addSpacing(6);
    lay->addLayout(bottom);

    // The capture panel lies over the rows while a key is awaited.
    pnCapture = new QFrame(this);
    pnCapture->setObjectName(QStringLiteral("pnCapture"));
    pnCapture->setFrameShape(QFrame::Box);
    pnCapture->setAutoFillBackground(true);
    lbPressKey = Label(pnCapture, "lbPressKey", QStringLiteral("Press a new key..."));
    lbEscCancel = Label(pnCapture, "lbEscCancel", QStringLiteral("or ESC to cancel"));
    QFont big = lbPressKey->font();
    big.setBold(true);
    lbPressKey->setFont(big);
    auto* pl = new QVBoxLayout(pnCapture);
    pl->setContentsMargins(24, 16, 24, 16);
    for (QLabel* l : {lbPressKey, lbEscCancel}) {
        l->setAlignment(Qt::AlignCenter);
        pl->addWidget(l);
    }
    pnCapture->hide();

    // Closing frees the window (WA_DeleteOnClose) and clears the reference at once.
    connect(this, &QDialog::finished, this, [this] {
        // Compared with this because a replacement window may already be registered, and its
        // reference must survive.
        if (GHotKeyFrm == this)
            GHotKeyFrm = nullptr;
    });
    TranslateForm(this, QStringLiteral("Hotkey.Captions"));
    ApplyAuxFont(this);
    resize(qMax(360, sizeHint().width()), sizeHint().height());
    RefreshRows();
}

// Covers destruction without the finished signal, for example by the parent.
THotKeyFrm::~THotKeyFrm()
{
    if (GHotKeyFrm == this)
        GHotKeyFrm = nullptr;
}

void THotKeyFrm::showEvent(QShowEvent* AEvent)
{
    // Done at show rather than at creation, so the captions match the label texts after
    // TranslateForm. The fixed box width keeps them out of sight.
    for (int i = 1; i < Slots; ++i)
        if (CheckBox[i] && RowLabel[i])
            CheckBox[i]->setText(RowLabel[i]->text());
    QDialog::showEvent(AEvent);
}

void THotKeyFrm::RefreshRows()
{
    TIntegerArr* keys = Keys();
    if (!keys)
        return;
    for (int i = 1; i < Slots; ++i) {
        if (i == 12)
            continue;
        // A list shorter than the slots grows by the defaults at the matching index. With 12
        // items, the pass for slot 13 adds items 12 and 13, so the skipped slot 12 is filled too
        // and later indexes stay aligned.
        while (keys->Count() <= i) {
            const int next = keys->Count();
            keys->Add()->Value = DefaultHotKeys[next];
        }
        const int v = keys->GetItem(i)->Value;
        if (KeyBox[i])
            KeyBox[i]->SetText(HotKeyName(std::abs(v)));
        // An empty slot (0) shows as switched on. Row 1 waits until after the loop, because it
        // also needs item 9, which may have just been added.
        if (i != 1 && CheckBox[i])
            CheckBox[i]->setChecked(v >= 0);
    }
    // The shared box is checked if either play key is on: with 80 and -81 it shows checked.
    CheckBox[1]->setChecked(keys->GetItem(1)->Value >= 0 || keys->GetItem(9)->Value >= 0);
}

void THotKeyFrm::CheckBoxClick(int AIndex)
{
    TIntegerArr* keys = Keys();
    if (!keys || !CheckBox[AIndex])
        return;
    const bool on = CheckBox[AIndex]->isChecked();
    // The key survives switching off: 80 becomes -80, and abs restores 80 when it is switched on
    // again. Taking abs first makes repeated calls harmless.
    auto apply = [&](int AI) {
        if (AI >= keys->Count())
            return;
        const int key = std::abs(keys->GetItem(AI)->Value);
        keys->GetItem(AI)->Value = on ? key : -key;
    };
    // Row 1 passes its state on to slot 9, which has no box.
    apply(AIndex);
    if (AIndex == 1)
        apply(9);
}

void THotKeyFrm::AllClick()
{
    const bool on = chAll->isChecked();
    for (int i = 1; i < Slots; ++i)
        if (CheckBox[i]) {
            CheckBox[i]->setChecked(on);
            // setChecked does not emit clicked, so the handler is called directly to write the
            // state to the list.
            CheckBoxClick(i);
        }
}

void THotKeyFrm::StartCapture(int AIndex)
{
    // Slots 12 and 13 have no key box and cannot be captured.
    if (!KeyBox[AIndex])
        return;
    // HandleKey reads this slot when the key arrives. Starting on another row during a capture
    // just moves the target.
    FCaptureIndex = AIndex;
    PlaceCapturePanel();
    pnCapture->show();
    pnCapture->raise();
    KeyBox[AIndex]->setFocus(Qt::OtherFocusReason);
}

bool THotKeyFrm::Capturing() const
{
    // isHidden looks at the panel's own state; isVisible would also be false whenever the window
    // itself is not shown.
    return !pnCapture->isHidden();
}

bool THotKeyFrm::HandleKey(int AQtKey, Qt::KeyboardModifiers AModifiers)
{
    const int vk = VirtualKeyFromQt(AQtKey, AModifiers);
    // Escape is dealt with before any assignment, so it cancels a capture without touching the
    // list and otherwise closes the window.
    if (AQtKey == Qt::Key_Escape) {
        if (Capturing())
            pnCapture->hide();
        else
            close();
        return true;
    }
    if (!Capturing()) {
        // Space on a key box starts its capture.
        for (int i = 1; i < Slots; ++i)
            if (AQtKey == Qt::Key_Space && KeyBox[i] && KeyBox[i]->hasFocus()) {
                StartCapture(i);
                return true;
            }
        return false;
    }
    TIntegerArr* keys = Keys();
    // A key that cannot be assigned is still taken, but the panel stays open and waits for
    // another.
    if (keys && vk > 0 && IsCapturableHotKey(vk) && FCaptureIndex < keys->Count()) {
        // Read before the clearing loop, which also zeroes this slot if it already holds the key.
        // Capturing 83 again on a slot with -83 would otherwise lose the off state.
        const int old = keys->GetItem(FCaptureIndex)->Value;
        // A key serves one function only.
        for (int i = 1; i < Slots && i < keys->Count(); ++i)
            if (i != 12 && std::abs(keys->GetItem(i)->Value) == vk)
                keys->GetItem(i)->Value = 0;
        KeyBox[FCaptureIndex]->SetText(HotKeyName(vk));
        // The switch state carries over to the new key: -80 with 83 captured becomes -83, while 80
        // or an empty slot becomes 83.
        keys->GetItem(FCaptureIndex)->Value = old < 0 ? -vk : vk;
        pnCapture->hide();
    }
    // Redraws all rows, so one that has just lost its key shows empty.
    RefreshRows();
    return true;
}

void THotKeyFrm::keyPressEvent(QKeyEvent* AEvent)
{
    // During a capture keys stop here, so Enter can be assigned instead of pressing a dialog
    // button. Keys not taken get the usual QDialog handling.
    if (HandleKey(AEvent->key(), AEvent->modifiers()))
        AEvent->accept();
    else
        QDialog::keyPressEvent(AEvent);
}

void THotKeyFrm::resizeEvent(QResizeEvent* AEvent)
{
    QDialog::resizeEvent(AEvent);
    PlaceCapturePanel();
}

void THotKeyFrm::PlaceCapturePanel()
{
    // At least two thirds of the window width, and wider if the text needs it. In a window 360
    // wide with a narrower hint, the panel is 240 wide and starts at x = 60.
    const QSize s = pnCapture->sizeHint().expandedTo(QSize(width() * 2 / 3, 0));
    pnCapture->setGeometry(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s));
}

THotKeyFrm* ShowHotKeysDialog(QWidget* AParent)
{
    if (GHotKeyFrm) {
        THotKeyFrm* old = GHotKeyFrm;
        // Cleared before the close, as the old window is destroyed later, after the new one is
        // registered.
        GHotKeyFrm = nullptr;
        old->close();
    }
    auto* w = new THotKeyFrm(AParent);
    GHotKeyFrm = w;
    // A null or non-dialog parent gets no such link. With w as the receiver, Qt drops the
    // connection when w is destroyed first.
    if (auto* dialog = qobject_cast<QDialog*>(AParent))
        QObject::connect(dialog, &QDialog::finished, w, &QWidget::close);
    w->show();
    return w;
}

THotKeyFrm* HotKeysDialog()
{
    return GHotKeyFrm;
}
