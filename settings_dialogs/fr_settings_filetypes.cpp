// The File Types page of the settings dialog.
#include "settings_dialogs/fr_settings_filetypes.h"

#include "settings_dialogs/frm_selectft.h"
#include "settings_dialogs/frm_settings.h"
#include "settings_dialogs/sd_pickers.h"
#include "settings_dialogs/sd_widgets.h"

#include "controls/qv_gdipcolor.h"
#include "controls/qv_lbar.h"
#include "foundation/com_profile.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/sv_utils.h"
#include "platform/sys/sys_msgbox.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

// ---- The list ---------------------------------------------------------------------------

TFileTypeList::TFileTypeList(TFileTypesSettingsFr* APage, QWidget* AParent) : QListWidget(AParent), FPage(APage)
{
    setObjectName(QStringLiteral("ListView1"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction); // the page moves the entry; Qt must remove nothing
}

// Takes drags that began in this same list and refuses the rest, since a drop here means
// reordering entries and outside data has no entry to move.
void TFileTypeList::dragEnterEvent(QDragEnterEvent* AEvent)
{
    if (AEvent->source() == this)
        AEvent->acceptProposedAction();
    else
        AEvent->ignore();
}

// Qt asks again at each pointer move, so the source test is repeated. The base handler is not
// called, which leaves this test alone to decide whether a drop is offered.
void TFileTypeList::dragMoveEvent(QDragMoveEvent* AEvent)
{
    if (AEvent->source() == this)
        AEvent->acceptProposedAction();
    else
        AEvent->ignore();
}

// Translates the drop point into a row and leaves the reordering to the page. The base handler
// must not run as well, or Qt would insert its own copy of the dragged item beside the row the
// page rebuilds.
void TFileTypeList::dropEvent(QDropEvent* AEvent)
{
    if (AEvent->source() != this) {
        AEvent->ignore();
        return;
    }
    const QModelIndex target = indexAt(AEvent->position().toPoint());
    // The action set here is what the drag's starter gets back. With a move action the list view
    // would remove the dragged row afterwards, although the page has already refilled the list.
    AEvent->setDropAction(Qt::CopyAction);
    AEvent->accept();
    // A drop on the empty area below the rows gives an invalid index and is passed on as -1, which
    // DropOn ignores.
    FPage->DropOn(target.isValid() ? target.row() : -1);
}

// ---- The page ---------------------------------------------------------------------------

TFileTypesSettingsFr::TFileTypesSettingsFr(TfrmSettings* ADialog, QWidget* AParent) : QFrame(AParent), FDialog(ADialog)
{
    using namespace sd;
    setObjectName(QStringLiteral("FileTypesSettingsFr"));
    ListView1 = new TFileTypeList(this, this);
    ed_Name = Edit(this, "ed_Name");
    ed_ID = Edit(this, "ed_ID");
    lbIdentSearch = Label(this, "lbIdentSearch", QStringLiteral("Look for identifier in"));
    cbIdentSearch = Combo(this, "cbIdentSearch",
                          {QStringLiteral("Artist, Title and Track Type tag"), QStringLiteral("Track Type tag only")});
    edFileTypeFolder = Edit(this, "edFileTypeFolder");
    btFileTypeFolder = Ellipsis(this, "btFileTypeFolder");
    Panel1 = Label(this, "Panel1", QStringLiteral("Sample text"));
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setAutoFillBackground(true);
    Panel1->setFrameShape(QFrame::Box);
    Panel1->setMinimumSize(150, 28);
    Panel1->setCursor(Qt::PointingHandCursor);
    // A label has no click signal, so the page watches its mouse events in eventFilter to open the
    // colour menu.
    Panel1->installEventFilter(this);
    pmColors = new QMenu(this);
    pmColors->setObjectName(QStringLiteral("pmColors"));
    QAction* aFont = pmColors->addAction(QStringLiteral("Change font color..."));
    aFont->setObjectName(QStringLiteral("mnFontColor"));
    QAction* aBack = pmColors->addAction(QStringLiteral("Change background color..."));
    aBack->setObjectName(QStringLiteral("mnBackColor"));
    Button8 = Button(this, "Button8", QStringLiteral("Reset"));
    tb_adamp = TLBar::Create(this, "tb_adamp", QStringLiteral("Amp"), -20, 20, 0, QStringLiteral("dB"));
    tb_adamp->SetShowSign(true);
    cbFTTitle = Combo(this, "cbFTTitle",
                      {QStringLiteral("Use track title"), QStringLiteral("Use custom title"), QStringLiteral("Do not send title")});
    edFTTitleFormat = Edit(this, "edFTTitleFormat");
    chIncludeInReport = Check(this, "chIncludeInReport", QStringLiteral("Include tracks of this type in report"));
    chVoiceTrack = Check(this, "chVoiceTrack", QStringLiteral("Treat as a Voice Track"));
    chUseBed = Check(this, "chUseBed", QStringLiteral("Use bed for playback"));
    edBedFilename = Edit(this, "edBedFilename");
    btBedFilename = Ellipsis(this, "btBedFilename");
    lbBedLevel = Label(this, "lbBedLevel", QStringLiteral("Bed level:"));
    lbBedLevel->hide(); // its text captions the bar
    tbFTBedLevel = TLBar::Create(this, "tbFTBedLevel", lbBedLevel->text(), -30, 30, 0, QStringLiteral("dB"));
    tbFTBedLevel->SetShowSign(true);
    chSkipAfterScheduled = Check(this, "chSkipAfterScheduled", QStringLiteral("Skip after scheduled tracks"));
    chSkipAfterFileTypes = Check(this, "chSkipAfterFileTypes", QStringLiteral("Skip after file types"));
    btSkipFT = Ellipsis(this, "btSkipFT");
    chSkipBeforeFileTypes = Check(this, "chSkipBeforeFileTypes", QStringLiteral("Skip before file types"));
    btSkipBeforeFT = Ellipsis(this, "btSkipBeforeFT");
    BitBtn8 = Button(this, "BitBtn8", QStringLiteral("Add"));
    BitBtn9 = Button(this, "BitBtn9", QStringLiteral("Delete"));
    btAddDefault = Button(this, "btAddDefault", QStringLiteral("Add default file types"));

    // Layout: the list with its buttons on the left, the editor on the right.
    auto* left = new QVBoxLayout;
    left->addWidget(ListView1, 1);
    auto* lb = new QHBoxLayout;
    lb->addWidget(BitBtn8);
    lb->addWidget(BitBtn9);
    left->addLayout(lb);
    left->addWidget(btAddDefault);
    ListView1->setMinimumWidth(170);

    auto* g = new QGridLayout;
    g->setHorizontalSpacing(6);
    // Each grid row ends with the call that uses r++; earlier widgets of the same row use plain r.
    // A control added to a row must keep that order or the rows below shift.
    int r = 0;
    g->addWidget(Label(this, "lbName", QStringLiteral("Name:")), r, 0);
    g->addWidget(ed_Name, r++, 1, 1, 2);
    g->addWidget(Label(this, "lbID", QStringLiteral("Identifier:")), r, 0);
    g->addWidget(ed_ID, r++, 1, 1, 2);
    g->addWidget(lbIdentSearch, r, 0);
    g->addWidget(cbIdentSearch, r++, 1, 1, 2);
    g->addWidget(Label(this, "lbFileTypeFolder", QStringLiteral("File Type folder:")), r, 0);
    g->addWidget(edFileTypeFolder, r, 1);
    g->addWidget(btFileTypeFolder, r++, 2);
    g->addWidget(Label(this, "lbColors", QStringLiteral("Colors:")), r, 0);
    auto* colors = new QHBoxLayout;
    colors->addWidget(Panel1, 1);
    colors->addWidget(Button8);
    g->addLayout(colors, r++, 1, 1, 2);
    g->addWidget(tb_adamp, r++, 0, 1, 3);
    g->addWidget(Label(this, "lbFTTitle", QStringLiteral("Broadcasting title:")), r, 0);
    g->addWidget(cbFTTitle, r++, 1, 1, 2);
    g->addWidget(edFTTitleFormat, r++, 1, 1, 2);
    g->addWidget(chIncludeInReport, r++, 0, 1, 3);
    g->addWidget(chVoiceTrack, r++, 0, 1, 3);
    g->addWidget(chUseBed, r++, 0, 1, 3);
    g->addWidget(edBedFilename, r, 0, 1, 2);
    g->addWidget(btBedFilename, r++, 2);
    g->addWidget(tbFTBedLevel, r++, 0, 1, 3);
    g->addWidget(chSkipAfterScheduled, r++, 0, 1, 3);
    g->addWidget(chSkipAfterFileTypes, r, 0, 1, 2);
    g->addWidget(btSkipFT, r++, 2);
    g->addWidget(chSkipBeforeFileTypes, r, 0, 1, 2);
    g->addWidget(btSkipBeforeFT, r++, 2);
    g->setColumnStretch(1, 1);
    auto* right = new QVBoxLayout;
    right->addLayout(g);
    right->addStretch();
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addLayout(left);
    lay->addLayout(right, 1);

    // Every editor change stores (guarded in StoreFileType).
    for (QLineEdit* e : {ed_Name, ed_ID, edFileTypeFolder, edFTTitleFormat, edBedFilename})
        connect(e, &QLineEdit::textChanged, this, [this] { StoreFileType(); });
    // The handlers are connected after all controls exist and have their initial values, because
    // StoreFileType and LoadFileTypeEditor read or write nearly all of them.
    for (QComboBox* c : {cbIdentSearch, cbFTTitle})
        connect(c, &QComboBox::currentIndexChanged, this, [this] { StoreFileType(); });
    for (QCheckBox* c : {chIncludeInReport, chVoiceTrack, chUseBed, chSkipAfterScheduled, chSkipAfterFileTypes,
                         chSkipBeforeFileTypes})
        connect(c, &QCheckBox::toggled, this, [this] { StoreFileType(); });
    tb_adamp->OnValueChange = [this](TLBar*) { StoreFileType(); };
    tbFTBedLevel->OnValueChange = [this](TLBar*) { StoreFileType(); };

    // Selecting a row, by mouse, keyboard or setCurrentRow, refills the editor through this
    // connection. Code that sets the current row therefore needs no load of its own.
    connect(ListView1, &QListWidget::currentRowChanged, this, [this] { LoadFileTypeEditor(); });
    connect(aFont, &QAction::triggered, this, &TFileTypesSettingsFr::ChangeFontColor);
    connect(aBack, &QAction::triggered, this, &TFileTypesSettingsFr::ChangeBackColor);
    connect(Button8, &QPushButton::clicked, this, &TFileTypesSettingsFr::ResetColors);
    connect(BitBtn8, &QPushButton::clicked, this, &TFileTypesSettingsFr::AddClick);
    connect(BitBtn9, &QPushButton::clicked, this, &TFileTypesSettingsFr::DeleteClick);
    connect(btAddDefault, &QPushButton::clicked, this, &TFileTypesSettingsFr::AddDefaultClick);
    connect(btSkipFT, &QPushButton::clicked, this, [this] { SkipListClick(false); });
    connect(btSkipBeforeFT, &QPushButton::clicked, this, [this] { SkipListClick(true); });
    connect(btFileTypeFolder, &QPushButton::clicked, this, &TFileTypesSettingsFr::FolderClick);
    connect(btBedFilename, &QPushButton::clicked, this, &TFileTypesSettingsFr::BedClick);
    // No row is current yet, so this greys out the whole editor until LoadPage fills the list.
    UpdateEditorEnabled();
}

// Opens the colour menu when the left button is released over the sample, and swallows that event.
// Other buttons and other events take the normal path.
bool TFileTypesSettingsFr::eventFilter(QObject* AObject, QEvent* AEvent)
{
    if (AObject == Panel1 && AEvent->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(AEvent)->button() == Qt::LeftButton) {
        PanelClick();
        return true;
    }
    return QFrame::eventFilter(AObject, AEvent);
}

// Gives the main profile's own array, not a working copy, so edits, additions, moves and deletions
// on this page change the profile at once. Null without a main profile; callers test for that.
TFileTypesArray* TFileTypesSettingsFr::Types() const
{
    TProfileStd* prof = MainProfile();
    return prof ? prof->GetFileTypes() : nullptr;
}

// The colour a type shows when its own is clNone, resolved to plain RGB so that it can be compared
// with the preview colours. Falls back to black without a profile, and PlaylistBackColor to white.
TColor TFileTypesSettingsFr::PlaylistFontColor() const
{
    const TProfileStd* prof = MainProfile();
    return prof ? ColorToRGB(prof->GetMainFont()->Color) : 0;
}

TColor TFileTypesSettingsFr::PlaylistBackColor() const
{
    const TProfileStd* prof = MainProfile();
    return prof ? ColorToRGB(prof->PlaylistBg) : 0xFFFFFF;
}

// Maps the current row to its array entry. Entries 0 and 1 are not listed, so row 0 is entry 2.
// With five entries the rows are 0 to 2, and a row of 3 would give 5, which is out of range.
// Returns null for no row, no profile or a row past the end, as can happen briefly while the list
// and the array differ.
TPlFileType* TFileTypesSettingsFr::SelectedType() const
{
    TFileTypesArray* t = Types();
    const int row = ListView1->currentRow();
    if (!t || row < 0 || row + 2 >= t->Count())
        return nullptr;
    return t->GetItem(row + 2);
}

// The test for a trailing colon keeps a repeated load from adding a second one.
void TFileTypesSettingsFr::LoadPage()
{
    // The label gains its colon once translated.
    if (!lbIdentSearch->text().endsWith(QLatin1Char(':')))
        lbIdentSearch->setText(lbIdentSearch->text() + QLatin1Char(':'));
    FillFileTypeList(true);
}

// Brings one list row in line with its type: name, background and text colour, with the playlist's
// colours standing in for clNone. StoreFileType calls it after each edit, so the list follows the
// typing without a refill. Does nothing for a row that has no item or no entry.
void TFileTypesSettingsFr::PaintRow(int ARow)
{
    TFileTypesArray* t = Types();
    QListWidgetItem* item = ListView1->item(ARow);
    if (!t || !item || ARow + 2 >= t->Count())
        return;
    const TPlFileType* ft = t->GetItem(ARow + 2);
    item->setText(ft->Name);
    item->setBackground(GdipColor(ft->BackColor != clNone ? ColorToRGB(ft->BackColor) : PlaylistBackColor()));
    item->setForeground(GdipColor(ft->Color != clNone ? ColorToRGB(ft->Color) : PlaylistFontColor()));
}

// Rebuilds the rows from the array. Clearing the list drops the current row, so callers that want
// a selection must set it afterwards or pass ASelectFirst.
void TFileTypesSettingsFr::FillFileTypeList(bool ASelectFirst)
{
    // The old flag is put back rather than set to false, so a refill inside another loading step
    // does not switch storing on too early.
    const bool was = FLoading;
    FLoading = true;
    ListView1->clear();
    if (TFileTypesArray* t = Types())
        for (int i = 2; i < t->Count(); ++i) {
            new QListWidgetItem(t->GetItem(i)->Name, ListView1);
            PaintRow(i - 2);
        }
    // Colours the area behind and below the rows like the playlist, so that types without a
    // background of their own look as they would there.
    QPalette pal = ListView1->palette();
    pal.setColor(QPalette::Base, GdipColor(PlaylistBackColor()));
    ListView1->setPalette(pal);
    FLoading = was;
    if (ASelectFirst && ListView1->count() > 0)
        ListView1->setCurrentRow(0);
    // Selecting row 0 has already loaded the editor through the signal, but with no selection or
    // an empty list nothing else would disable the controls.
    LoadFileTypeEditor();
}

// The controls that make sense only with a type selected. A new editor control has to be added
// here too, or it stays enabled with no row selected.
QList<QWidget*> TFileTypesSettingsFr::EditorControls() const
{
    return {ed_Name,        ed_ID,          cbIdentSearch,        edFileTypeFolder,     btFileTypeFolder,
            Panel1,         Button8,        tb_adamp,             cbFTTitle,            edFTTitleFormat,
            chIncludeInReport, chVoiceTrack, chUseBed,            edBedFilename,        btBedFilename,
            tbFTBedLevel,   chSkipAfterScheduled, chSkipAfterFileTypes, btSkipFT,      chSkipBeforeFileTypes,
            btSkipBeforeFT};
}

// First switches the whole editor by whether a type is selected, then narrows three controls that
// depend on another one. The order matters, because the loop would enable them again.
void TFileTypesSettingsFr::UpdateEditorEnabled()
{
    const bool row = SelectedType() != nullptr;
    for (QWidget* w : EditorControls())
        w->setEnabled(row);
    if (!row)
        return;
    // Index 1 is the custom title, the one choice that uses the format text.
    edFTTitleFormat->setEnabled(cbFTTitle->currentIndex() == 1);
    btSkipFT->setEnabled(chSkipAfterFileTypes->isChecked());
    btSkipBeforeFT->setEnabled(chSkipBeforeFileTypes->isChecked());
}

// Keeps the two colours as plain RGB in fields besides painting the sample. StoreFileType reads
// the fields, so a colour change must go through here before storing.
void TFileTypesSettingsFr::SetPreviewColors(TColor AFont, TColor ABack)
{
    FFontColor = AFont;
    FBackColor = ABack;
    QPalette pal = Panel1->palette();
    pal.setColor(QPalette::WindowText, GdipColor(AFont));
    pal.setColor(QPalette::Window, GdipColor(ABack));
    Panel1->setPalette(pal);
}

// Copies the selected type into the controls. Without a selection the old contents stay, merely
// disabled.
void TFileTypesSettingsFr::LoadFileTypeEditor()
{
    const bool was = FLoading; // also called while the list is refilled
    // Filling the controls fires their change signals. Unguarded, setting the name would at once
    // store the previous type's identifier, folder and other values still on screen into the newly
    // selected type.
    FLoading = true;
    if (const TPlFileType* ft = SelectedType()) {
        ed_Name->setText(ft->Name);
        ed_ID->setText(ft->Id);
        // The combo box has two entries, so a stored 5 shows as 1, and a negative value as 0. The
        // next store writes the shown index back.
        cbIdentSearch->setCurrentIndex(std::clamp(ft->IdentSearch, 0, 1));
        edFileTypeFolder->setText(ft->FileTypeFolders);
        SetPreviewColors(ft->Color == clNone ? PlaylistFontColor() : ColorToRGB(ft->Color),
                         ft->BackColor == clNone ? PlaylistBackColor() : ColorToRGB(ft->BackColor));
        tb_adamp->SetValue(float(ft->Amp));
        // Two flags become one choice, and not sending wins: with both set the index is 2, and the
        // next store then clears CustomTitleFormat.
        cbFTTitle->setCurrentIndex(ft->DoNotSendTitle ? 2 : ft->CustomTitleFormat ? 1 : 0);
        edFTTitleFormat->setText(ft->CustomTitleFormatStr);
        chIncludeInReport->setChecked(ft->IncludeInReport);
        chVoiceTrack->setChecked(ft->VoiceTrack);
        chUseBed->setChecked(ft->UseBed);
        edBedFilename->setText(ft->BedFilename);
        tbFTBedLevel->SetValue(float(ft->BedLevel));
        chSkipAfterScheduled->setChecked(ft->SkipAfterScheduled);
        chSkipAfterFileTypes->setChecked(ft->SkipAfterFileTypes);
        chSkipBeforeFileTypes->setChecked(ft->SkipBeforeFileTypes);
    }
    UpdateEditorEnabled();
    FLoading = was;
}

// Writes the whole editor into the selected type after a change to any one control, then refreshes
// the dependent controls and the list row. There is no separate apply step for a single field.
void TFileTypesSettingsFr::StoreFileType()
{
    // Nothing is stored while controls are being filled, before the dialog has finished
    // initialising, or while the list has the keyboard focus. Code that wants to store must first
    // make sure the focus is elsewhere.
    if (FLoading || ListView1->hasFocus() || !FDialog->InitFinished)
        return;
    TPlFileType* ft = SelectedType();
    if (!ft)
        return;
    ft->Name = ed_Name->text();
    ft->Id = ed_ID->text();
    ft->IdentSearch = cbIdentSearch->currentIndex();
    ft->FileTypeFolders = edFileTypeFolder->text();
    // The playlist's own colour is stored as clNone; a colour that did not change keeps
    // its stored form (a system colour stays one).
    const auto color = [](TColor AStored, TColor AShown, TColor ABase) {
        // With a black playlist font, a type shown in black is stored as clNone and so follows the
        // playlist font if that changes later. This also holds for a black that was stored
        // explicitly, even when the edit was to another field.
        if (AShown == ABase)
            return clNone;
        // The clNone test comes first so that the marker is never resolved as if it were a real
        // colour. A stored colour that resolves to the one shown is kept; otherwise the shown RGB
        // replaces it.
        return AStored != clNone && ColorToRGB(AStored) == AShown ? AStored : AShown;
    };
    ft->Color = color(ft->Color, FFontColor, PlaylistFontColor());
    ft->BackColor = color(ft->BackColor, FBackColor, PlaylistBackColor());
    // The fraction is dropped towards zero, so 3.7 is stored as 3 and -3.7 as -3. The bed level
    // below is rounded instead: 3.7 becomes 4.
    ft->Amp = int(std::trunc(tb_adamp->Value()));
    ft->DoNotSendTitle = cbFTTitle->currentIndex() == 2;
    ft->CustomTitleFormat = cbFTTitle->currentIndex() == 1;
    ft->CustomTitleFormatStr = edFTTitleFormat->text();
    ft->IncludeInReport = chIncludeInReport->isChecked();
    ft->VoiceTrack = chVoiceTrack->isChecked();
    ft->UseBed = chUseBed->isChecked();
    ft->BedFilename = edBedFilename->text();
    ft->BedLevel = int(std::lround(tbFTBedLevel->Value()));
    ft->SkipAfterScheduled = chSkipAfterScheduled->isChecked();
    ft->SkipAfterFileTypes = chSkipAfterFileTypes->isChecked();
    ft->SkipBeforeFileTypes = chSkipBeforeFileTypes->isChecked();
    UpdateEditorEnabled();
    PaintRow(ListView1->currentRow());
}

// AColor is both the colour offered first and the result. It is left as it was when the user
// cancels.
bool TFileTypesSettingsFr::ChooseColor(TColor& AColor)
{
    QColor c = GdipColor(AColor);
    const bool chosen = SettingsPickers().ChooseColor(c, this);
    if (chosen)
        AColor = RGBColor(c.red(), c.green(), c.blue());
    return chosen;
}

void TFileTypesSettingsFr::ChangeFontColor()
{
    TColor c = FFontColor;
    if (ChooseColor(c))
        SetPreviewColors(c, FBackColor);
    // A click on the sample label can leave the focus in the list, and StoreFileType refuses to
    // store then. Moving the focus to the name field first lets the new colour through. After a
    // cancel the unchanged colours are simply stored again.
    ed_Name->setFocus();
    StoreFileType();
}

void TFileTypesSettingsFr::ChangeBackColor()
{
    TColor c = FBackColor;
    if (ChooseColor(c))
        SetPreviewColors(FFontColor, c);
    ed_Name->setFocus();
    StoreFileType();
}

void TFileTypesSettingsFr::ResetColors()
{
    // Showing the playlist's own colours is enough for a reset, since StoreFileType turns a match
    // into clNone.
    SetPreviewColors(PlaylistFontColor(), PlaylistBackColor());
    StoreFileType();
}

void TFileTypesSettingsFr::PanelClick()
{
    if (SelectedType())
        PopupMenuBelow(Panel1, pmColors);
}

void TFileTypesSettingsFr::AddClick()
{
    TFileTypesArray* t = Types();
    if (!t)
        return;
    TPlFileType* ft = t->Add();
    // Counted after the addition and including the two unlisted entries: if the array now holds
    // six, the new type is "Type 6" with the identifier ":FType06", padded to at least two digits.
    const int n = t->Count();
    ft->Name = QString::asprintf("Type %d", n);
    ft->Id = QString::asprintf(":FType%.2d", n);
    FillFileTypeList(false);
    // Selects the last row, which relies on Add appending. The signal then loads the new type into
    // the editor.
    ListView1->setCurrentRow(ListView1->count() - 1);
    ListView1->scrollToBottom();
}

void TFileTypesSettingsFr::DeleteClick()
{
    TFileTypesArray* t = Types();
    const int row = ListView1->currentRow();
    if (!t || !SelectedType())
        return;
    if (SettingsDialogHooks().MessageBox(MsgStr(31), QStringLiteral("Delete"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    // The array entry goes first, then its row. While takeItem runs, Qt may already move the
    // current row, so the editor can be loaded when rows and entries do not match yet.
    t->Delete(row + 2);
    FLoading = true;
    // takeItem hands the item over to the caller, which must delete it.
    delete ListView1->takeItem(row);
    FLoading = false;
    // Loads again now that rows and entries agree. The current row's number may be unchanged
    // although another type now stands there.
    LoadFileTypeEditor();
}

void TFileTypesSettingsFr::AddDefaultClick()
{
    TProfileStd* prof = MainProfile();
    if (!prof)
        return;
    if (SettingsDialogHooks().MessageBox(MsgStr(65), QStringLiteral("Default file types"), MB_YESNO | MB_ICONQUESTION) !=
        IDYES)
        return;
    prof->AddDefaultFileTypes();
    // The refill leaves no row selected, so the editor is disabled until the user picks one.
    FillFileTypeList(false);
}

// The dialog receives a pointer to the list inside the selected type, so that entry must stay
// alive while the dialog runs. StoreFileType does not touch these two lists.
void TFileTypesSettingsFr::SkipListClick(bool ABefore)
{
    TPlFileType* ft = SelectedType();
    if (!ft)
        return;
    TSelectFTFrm f(ABefore ? &ft->SkipBeforeFTList : &ft->SkipFTList, this);
    SettingsDialogHooks().ExecDialog(&f);
}

void TFileTypesSettingsFr::FolderClick()
{
    TPlFileType* ft = SelectedType();
    if (!ft)
        return;
    // Works on a copy, so a cancelled choice leaves the type's folder alone.
    QString folder = ft->FileTypeFolders;
    if (!SettingsPickers().BrowseFolder(folder, this))
        return;
    edFileTypeFolder->setText(folder);
    StoreFileType();
}

void TFileTypesSettingsFr::BedClick()
{
    if (!SelectedType())
        return;
    const QFileInfo fi(edBedFilename->text());
    // With no bed set, the start folder is passed as empty, because absolutePath of an empty name
    // would give the program's working directory. Otherwise the picker gets the folder and the
    // file name separately.
    const QString file = SettingsPickers().FileDialog(this, GetPlayableExtensionsFilter(),
                                                      edBedFilename->text().isEmpty() ? QString() : fi.absolutePath(),
                                                      fi.fileName(), false);
    // Setting the text fires textChanged, which stores it. An empty result means nothing was
    // chosen and keeps the old bed.
    if (!file.isEmpty())
        edBedFilename->setText(file);
}

// Moves the current entry to the target row. Dragging row 0 onto row 2 calls Move(2, 4), refills
// the list and selects row 2. A target of -1 or no current row changes nothing.
void TFileTypesSettingsFr::DropOn(int ATarget)
{
    TFileTypesArray* t = Types();
    const int sel = ListView1->currentRow();
    if (!t || ATarget < 0 || sel < 0)
        return;
    const int from = sel + 2, to = ATarget + 2;
    if (from >= t->Count() || to >= t->Count())
        return;
    t->Move(from, to);
    FillFileTypeList(false);
    ListView1->setCurrentRow(ATarget);
}

// Refuses the page while a listed type has a blank identifier; spaces alone count as blank. It
// stops at the first one, warns, and brings up its row so the user can correct it: entry 4 selects
// row 2.
bool TFileTypesSettingsFr::ValidatePage()
{
    TFileTypesArray* t = Types();
    if (!t)
        return true;
    for (int i = 2; i < t->Count(); ++i) {
        if (!t->GetItem(i)->Id.trimmed().isEmpty())
            continue;
        SettingsDialogHooks().MessageBox(MsgStr(48), QStringLiteral("Error"), MB_OK | MB_ICONWARNING);
        // The dialog switches to the page's node before the row is selected, so the user sees the
        // entry the message is about.
        FDialog->SelectNode(1);
        ListView1->setCurrentRow(i - 2);
        return false;
    }
    return true;
}

ISettingsPage* CreateFileTypesSettingsPage(TfrmSettings* ADialog, QWidget* AParent)
{
    // As a child widget the page is deleted by AParent, if there is one; callers should not delete
    // it as well.
    return new TFileTypesSettingsFr(ADialog, AParent);
}

// Applies the test of ValidatePage straight to the profile, without needing a page object. The two
// must keep the same rule, or a blank identifier could be judged differently depending on whether
// the page exists.
bool FileTypesSettingsPageNeeded()
{
    const TProfileStd* prof = MainProfile();
    const TFileTypesArray* t = prof ? prof->GetFileTypes() : nullptr;
    if (!t)
        return false;
    for (int i = 2; i < t->Count(); ++i)
        if (t->GetItem(i)->Id.trimmed().isEmpty())
            return true;
    return false;
}
