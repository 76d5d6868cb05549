// The Broadcast pages of the settings dialog: the outputs list, source, options, metadata.
#include "settings_dialogs/fr_settings_broadcast.h"
#include "settings_dialogs/sd_pagewidgets.h"

#include "settings_dialogs/frm_settings.h"

#include "broadcast/frm_customencoder.h"
#include "broadcast/frm_encoderedit.h"
#include "broadcast/sv_broadcast.h"
#include "broadcast/sv_stats.h"
#include "foundation/com_broadcast.h"
#include "foundation/com_playerini.h"
#include "foundation/com_systemini.h"
#include "foundation/qv_auxfont.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_utils.h"
#include "platform/sys/sys_msgbox.h"
#include "playout/frm_itemeditors_util.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Two pages of the settings dialog: the outputs list with its broadcast options, and the stream
// metadata. Plain fields go through FBinder, filled by LoadPage and written back by StorePage,
// whereas switching, moving and deleting outputs works on the live collection in PlayerIni at
// once. After a move or a deletion the list is rebuilt from the collection, so that row i stands
// for output i. BOutputs is touched here only under TBroadcastLock. Deleted outputs wait in
// FDeleted until the dialog ends, when DialogFinished frees them or puts them back.
TIntroFileDialog& IntroDialog()
{
    static TIntroFileDialog d;
    return d;
}

using sd::Button;
using sd::Check;
using sd::Edit;
using sd::Label;
using SettingsUi::Named;

// The Format column's text of output AIndex.
QString OutputText(const TBroadcastOutput& AOut, int AIndex)
{
    const int n = AIndex + 1;
    // A name of blanks only counts as none, but a real one is shown untrimmed.
    if (!AOut.sDisplayName.trimmed().isEmpty())
        return QStringLiteral("%1. %2").arg(n).arg(AOut.sDisplayName);
    const QString format = AOut.IsWMA() ? QStringLiteral("WMA") : GetEncoderFormatName(AOut.iFormat);
    // Format 4 carries no bitrate in the list; for the others 128 becomes "128k".
    const QString bitrate = AOut.iFormat == 4 ? QString() : QString::number(AOut.iBitrate) + QLatin1Char('k');
    // The three texts go in with one arg call, so a percent sign in one of them is not taken for a
    // place marker. Index 0 with format name MP3, bitrate 128 and server "radio" gives "1. MP3
    // 128k (radio)".
    return QStringLiteral("%1. %2 %3 (%4)").arg(n).arg(format, bitrate, AOut.sServer);
}

} // namespace

void SetIntroFileDialog(TIntroFileDialog ADialog)
{
    IntroDialog() = std::move(ADialog);
}

// ---- The outputs list -------------------------------------------------------------------

TEncoderListView::TEncoderListView(QWidget* AParent) : QTreeWidget(AParent)
{
    setColumnCount(3);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::Fixed);
    header()->setSectionResizeMode(1, QHeaderView::Stretch);
    header()->setSectionResizeMode(2, QHeaderView::Fixed);
    setColumnWidth(0, 28);
    setColumnWidth(2, 110);
}

void TEncoderListView::dragEnterEvent(QDragEnterEvent* AEvent)
{
    // Only rows of this very list are welcome; drags from other widgets or programs are refused.
    if (AEvent->source() == this)
        AEvent->acceptProposedAction();
    else
        AEvent->ignore();
}

void TEncoderListView::dragMoveEvent(QDragMoveEvent* AEvent)
{
    // A row must lie under the pointer, so the empty space below the last output takes no drop.
    if (AEvent->source() == this && indexAt(AEvent->position().toPoint()).isValid())
        AEvent->acceptProposedAction();
    else
        AEvent->ignore();
}

void TEncoderListView::dropEvent(QDropEvent* AEvent)
{
    const QModelIndex target = indexAt(AEvent->position().toPoint());
    if (AEvent->source() != this || !target.isValid()) {
        AEvent->ignore();
        return;
    }
    // The rows are refilled from the collection: Qt must not move them itself.
    AEvent->setDropAction(Qt::CopyAction);
    // acceptProposedAction would put the proposed action back in place of the copy; after a move
    // the view removes the dragged row by itself.
    AEvent->accept();
    // Only the target row is passed on; DropOn takes the current item as the dragged one.
    if (OnDropOn)
        OnDropOn(target.row());
}

// ---- Encoders sub-page ------------------------------------------------------------------

TBroadcastSettingsFr::TBroadcastSettingsFr(TfrmSettings* ADialog, QWidget* AParent) : QFrame(AParent), FDialog(ADialog)
{
    setObjectName(QStringLiteral("BroadcastSettingsFr"));
    chEnableBroadcast = Check(this, "chEnableBroadcast", QStringLiteral("Broadcasting enabled"));
    lvEncoders = Named(new TEncoderListView(this), "lvEncoders");
    btnAddEncoder = Button(this, "btnAddEncoder", QStringLiteral("Add"));
    btnEditEncoder = Button(this, "btnEditEncoder", QStringLiteral("Edit"));
    btnDeleteEncoder = Button(this, "btnDeleteEncoder", QStringLiteral("Delete"));
    cbBroadcastSource = Named(new QComboBox(this), "cbBroadcastSource");
    cbBroadcastSource->addItems({QStringLiteral("Audio mix"), QStringLiteral("Input 1"), QStringLiteral("Input 2")});
    chPlayIntro = Check(this, "chPlayIntro", QStringLiteral("Play intro file on connection"));
    edIntroFile = Edit(this, "edIntroFile");
    btnIntroFile = Button(this, "btnIntroFile", QStringLiteral("..."));
    btnIntroFile->setMaximumWidth(40);
    chShowOnAir = Check(this, "chShowOnAir", QStringLiteral("Show ON AIR when broadcasting is turned on"));
    chStartPlaybackOnConnect =
        Check(this, "chStartPlaybackOnConnect", QStringLiteral("Start playback after connected to a server"));
    chReconnectImmediately = Check(this, "chReconnectImmediately",
                                   QStringLiteral("Immediately reconnect when disconnected the first time"));
    btnAdvanced = Button(this, "btnBroadcastAdvanced", QStringLiteral("Advanced"));
    pnAdvanced = Named(new QFrame(this), "pnBroadcastAdvanced");
    edBroadcastProxy = Edit(pnAdvanced, "edBroadcastProxy");
    btnCustomEncoders = Button(pnAdvanced, "btnCustomEncoders", QStringLiteral("Custom encoders..."));

    auto* lay = new QVBoxLayout(this);
    lay->addWidget(chEnableBroadcast);
    auto* list = new QHBoxLayout;
    list->addWidget(lvEncoders, 1);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {btnAddEncoder, btnEditEncoder, btnDeleteEncoder})
        buttons->addWidget(b);
    buttons->addStretch();
    list->addLayout(buttons);
    lay->addLayout(list, 1);
    auto* src = new QHBoxLayout;
    src->addWidget(Label(this, "lbBroadcastSource", QStringLiteral("Source:")));
    src->addWidget(cbBroadcastSource);
    src->addStretch();
    lay->addLayout(src);
    lay->addWidget(chPlayIntro);
    auto* intro = new QHBoxLayout;
    intro->addSpacing(20);
    intro->addWidget(edIntroFile, 1);
    intro->addWidget(btnIntroFile);
    lay->addLayout(intro);
    for (QCheckBox* c : {chShowOnAir, chStartPlaybackOnConnect, chReconnectImmediately})
        lay->addWidget(c);
    auto* adv = new QHBoxLayout;
    adv->addWidget(btnAdvanced);
    adv->addStretch();
    lay->addLayout(adv);
    auto* advLay = new QHBoxLayout(pnAdvanced);
    advLay->setContentsMargins(0, 0, 0, 0);
    advLay->addWidget(Label(pnAdvanced, "lbBroadcastProxy", QStringLiteral("Proxy server:")));
    advLay->addWidget(edBroadcastProxy, 1);
    advLay->addWidget(btnCustomEncoders);
    lay->addWidget(pnAdvanced);
    pnAdvanced->hide();

    lvEncoders->OnDropOn = [this](int ATarget) { DropOn(ATarget); };
    connect(lvEncoders, &QTreeWidget::itemChanged, this, &TBroadcastSettingsFr::ItemChanged);
    connect(lvEncoders, &QTreeWidget::itemDoubleClicked, this, [this] { EditEncoder(); });
    connect(btnAddEncoder, &QPushButton::clicked, this, [this] { AddEncoder(); });
    connect(btnEditEncoder, &QPushButton::clicked, this, [this] { EditEncoder(); });
    connect(btnDeleteEncoder, &QPushButton::clicked, this, [this] { DeleteEncoder(); });
    connect(btnCustomEncoders, &QPushButton::clicked, this, [this] { ShowCustomEncodersList(); });
    // isHidden asks for the panel's own state; isVisible would also be false while the page itself
    // is not shown.
    connect(btnAdvanced, &QPushButton::clicked, this, [this] { pnAdvanced->setVisible(pnAdvanced->isHidden()); });
    // Loading a source can change the index too. LoadPage sets FLoadedSource first, so only a
    // choice that differs from the stored one raises the flag.
    connect(cbBroadcastSource, &QComboBox::currentIndexChanged, this, [this](int AIndex) {
        if (AIndex != FLoadedSource)
            FDialog->EncoderSrcChanged = true;
    });
    connect(btnIntroFile, &QPushButton::clicked, this, [this] {
        QString file = edIntroFile->text();
        // A dialog set with SetIntroFileDialog takes the place of the picker. Both ways an empty
        // name means cancelled and keeps the text.
        if (IntroDialog())
            file = IntroDialog()(this, file);
        else if (!PickOpenFile(this, GetPlayableExtensionsFilter(), file))
            file.clear();
        if (!file.isEmpty())
            edIntroFile->setText(file);
    });
    // Two updates a second, but only between StartTimers and StopTimers; the constructor does not
    // start it.
    tmrStatus.setInterval(500);
    connect(&tmrStatus, &QTimer::timeout, this, [this] { UpdateStatus(); });
    // The dialog's end decides what becomes of deleted outputs.
    connect(FDialog, &QDialog::finished, this, [this](int AResult) { DialogFinished(AResult == QDialog::Accepted, true); });

    // Without PlayerIni these fields are just left unbound; the methods that work on the outputs
    // test for null as well.
    if (TPlayerIni* ps = PlayerIni()) {
        FBinder.Bind(chEnableBroadcast, ps, "bEnableBroadcast", TBindKind::Check);
        FBinder.Bind(cbBroadcastSource, ps, "BroadcastSource", TBindKind::ItemIndex);
        FBinder.Bind(chPlayIntro, ps, "PlayIntro", TBindKind::Check);
        FBinder.Bind(edIntroFile, ps, "IntroFile", TBindKind::Text);
        FBinder.Bind(chShowOnAir, ps, "ShowOnAir", TBindKind::Check);
        FBinder.Bind(chStartPlaybackOnConnect, ps, "StartPlaybackOnConnect", TBindKind::Check);
        FBinder.Bind(chReconnectImmediately, ps, "ReconnectImmediatelyFirstTime", TBindKind::Check);
    }
    if (TSystemIni* sys = SystemIni())
        FBinder.Bind(edBroadcastProxy, sys, "BroadcastProxy", TBindKind::Text);
}

// The outputs in FDeleted belong to no collection, so they must be settled here if the dialog
// never sent finished. After a normal end DialogFinished has already emptied the list and only the
// timer is left to stop.
TBroadcastSettingsFr::~TBroadcastSettingsFr()
{
    tmrStatus.stop();
    // A dialog freed without ending: OK has run when the page was stored.
    if (!FDeleted.empty())
        DialogFinished(FStored, false);
}

void TBroadcastSettingsFr::LoadPage()
{
    if (const TPlayerIni* ps = PlayerIni())
        FLoadedSource = ps->BroadcastSource;
    FBinder.Load();
    FillEncoderList();
}

void TBroadcastSettingsFr::StorePage()
{
    FBinder.Store();
    // Lets the destructor tell OK from Cancel when no finished signal came.
    FStored = true;
}

void TBroadcastSettingsFr::StartTimers()
{
    tmrStatus.start();
}

void TBroadcastSettingsFr::StopTimers()
{
    tmrStatus.stop();
}

void TBroadcastSettingsFr::FillEncoderList()
{
    TPlayerIni* ps = PlayerIni();
    // The selection is kept by row number, since clear destroys the items; -1 means no row was
    // current.
    const int sel = lvEncoders->indexOfTopLevelItem(lvEncoders->currentItem());
    TBroadcastLock lock;
    // ItemChanged ignores changes while this is set, so filling the list does not start or stop
    // outputs.
    bInUpdateList = true;
    lvEncoders->clear();
    if (ps) {
        for (int i = 0; i < ps->BOutputs->Count(); ++i) {
            const TBroadcastOutput* o = ps->BOutputs->GetItem(i);
            auto* item = new QTreeWidgetItem;
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled |
                           Qt::ItemNeverHasChildren);
            item->setCheckState(0, o->bEnabled ? Qt::Checked : Qt::Unchecked);
            item->setText(1, OutputText(*o, i));
            item->setText(2, QStringLiteral("n/a"));
            lvEncoders->addTopLevelItem(item);
        }
    }
    if (sel >= 0 && sel < lvEncoders->topLevelItemCount())
        lvEncoders->setCurrentItem(lvEncoders->topLevelItem(sel));
    bInUpdateList = false;
}

void TBroadcastSettingsFr::UpdateStatus()
{
    TPlayerIni* ps = PlayerIni();
    if (!ps)
        return;
    ps->UpdateEncoderStatus();
    const QColor normal = lvEncoders->palette().color(QPalette::Text);
    TBroadcastLock lock;
    // Put back at the end instead of cleared, so a call from within a fill leaves the guard up.
    const bool was = bInUpdateList;
    bInUpdateList = true;
    // Rows and outputs can differ in number until the next refill; the smaller count keeps both
    // lookups in range.
    const int n = std::min(ps->BOutputs->Count(), lvEncoders->topLevelItemCount());
    for (int i = 0; i < n; ++i) {
        QString status = ps->BOutputs->GetItem(i)->Status;
        // An output that reports idle is displayed as connecting and therefore in red; active is
        // green and any other state keeps the palette's colour.
        if (status == QLatin1String("idle"))
            status = QStringLiteral("connecting");
        QTreeWidgetItem* item = lvEncoders->topLevelItem(i);
        item->setText(2, status);
        const QColor c = status == QLatin1String("connecting") ? QColor(Qt::red)
                         : status == QLatin1String("active")   ? QColor(0, 160, 0)
                                                               : normal;
        item->setForeground(2, c);
    }
    bInUpdateList = was;
}

void TBroadcastSettingsFr::ItemChanged(QTreeWidgetItem* AItem, int AColumn)
{
    TPlayerIni* ps = PlayerIni();
    // Only the check box in column 0 matters here; a status text written to column 2 raises the
    // same signal.
    if (bInUpdateList || AColumn != 0 || !ps)
        return;
    const int i = lvEncoders->indexOfTopLevelItem(AItem);
    const bool on = AItem->checkState(0) == Qt::Checked;
    bool was;
    {
        TBroadcastLock lock;
        if (i < 0 || i >= ps->BOutputs->Count())
            return;
        TBroadcastOutput* o = ps->BOutputs->GetItem(i);
        // The old value must be read before it is overwritten: it decides below between stopping
        // and starting the output.
        was = o->bEnabled;
        o->bEnabled = on;
    }
    // The start looks at the check box on the page, which may not be stored yet, rather than at
    // bEnableBroadcast.
    if (was && !on)
        StopBroadcastOutput(i);
    else if (!was && chEnableBroadcast->isChecked())
        StartBroadcastOutput(i);
}

// AIndex is -1 for a new output, else the row to edit. The editor is given PlayerIni itself, so
// after an accepted dialog only the list has to be filled again.
void TBroadcastSettingsFr::OpenEditor(int AIndex)
{
    TEncoderEditOpener op;
    op.Idx = AIndex;
    op.BroadcastSettings = PlayerIni();
    op.sConfirm = MsgStr(47);
    op.HelpFilePath = GetHelpFileName();
    op.LangFilePath = GetLangFileName();
    op.LangFileSect = QStringLiteral("Settings.Captions");
    op.InitFunction = &ApplyAuxFont;
    TEncoderEditFrm editor(op, this);
    SetFormFontDefault(&editor);
    if (SettingsDialogHooks().ExecDialog(&editor) == QDialog::Accepted)
        FillEncoderList();
}

void TBroadcastSettingsFr::AddEncoder()
{
    OpenEditor(-1);
}

void TBroadcastSettingsFr::EditEncoder()
{
    const int i = lvEncoders->indexOfTopLevelItem(lvEncoders->currentItem());
    // Nothing selected, or an empty list, gives -1, which OpenEditor would take for a new output.
    if (i >= 0)
        OpenEditor(i);
}

void TBroadcastSettingsFr::DeleteEncoder()
{
    TPlayerIni* ps = PlayerIni();
    const int i = lvEncoders->indexOfTopLevelItem(lvEncoders->currentItem());
    if (!ps || i < 0)
        return;
    // Asked before the lock is taken, so broadcasting is not held up while the question stands
    // open.
    if (SettingsDialogHooks().MessageBox(MsgStr(31), QStringLiteral("Delete"), MB_YESNO | MB_ICONWARNING) != IDYES)
        return;
    {
        TBroadcastLock lock;
        // The collection may have shrunk while the question was open.
        if (i >= ps->BOutputs->Count())
            return;
        // Stopped while i still names this output: Extract takes it out, and the later ones move
        // down by one.
        StopBroadcastOutput(i);
        // Kept aside with its statistics: OK frees it, Cancel puts it back.
        auto* o = static_cast<TBroadcastOutput*>(ps->BOutputs->Extract(i));
        // The page owns the output from here on; i is its place at the moment of deletion, which
        // later deletions can shift.
        FDeleted.push_back({o, i});
    }
    FillEncoderList();
}

// Settles the deleted outputs once: gone for good after OK, back in the collection after Cancel.
// ARefill is false from the destructor, where the list is about to go with the page.
void TBroadcastSettingsFr::DialogFinished(bool AAccepted, bool ARefill)
{
    if (FDeleted.empty())
        return;
    std::vector<TDeletedOutput> deleted;
    // Emptied before any work, so a second call, such as the destructor's after finished, has
    // nothing left to do.
    deleted.swap(FDeleted);
    TPlayerIni* ps = PlayerIni();
    // Without PlayerIni there is no collection to go back to, so they are freed as after OK.
    if (AAccepted || !ps) {
        // player.ini has been saved without them: now their statistics go.
        for (const TDeletedOutput& d : deleted) {
            // The statistics are found by the output's EncoderID, so they go before the object is
            // deleted.
            if (Tdm_stats* stats = dm_stats())
                stats->DeleteDataForEncoder(d.Output->EncoderID);
            delete d.Output;
        }
        return;
    }
    // Back in the reverse order of deletion, so every one lands at its old position.
    {
        TBroadcastLock lock;
        // From A, B, C, deleting A and then B records index 0 for both. Going backwards puts B at
        // 0 and then A at 0, which gives A, B, C again; forwards would give B, A, C.
        for (auto it = deleted.rbegin(); it != deleted.rend(); ++it)
            ps->BOutputs->Reinsert(it->Index, it->Output);
    }
    // DeleteEncoder stopped them; those still enabled start again now that all are back.
    if (ps->bEnableBroadcast)
        for (const TDeletedOutput& d : deleted) {
            int idx;
            {
                TBroadcastLock lock;
                // Looked up afresh, since the recorded index can be out of date: B of the example
                // was recorded at 0 and now sits at 1.
                idx = ps->BOutputs->IndexOf(d.Output);
            }
            if (d.Output->bEnabled && idx >= 0)
                StartBroadcastOutput(idx);
        }
    if (ARefill)
        FillEncoderList();
}

void TBroadcastSettingsFr::DropOn(int ATargetRow)
{
    TPlayerIni* ps = PlayerIni();
    const int from = lvEncoders->indexOfTopLevelItem(lvEncoders->currentItem());
    if (!ps || from < 0 || ATargetRow < 0 || from == ATargetRow)
        return;
    {
        TBroadcastLock lock;
        if (from >= ps->BOutputs->Count() || ATargetRow >= ps->BOutputs->Count())
            return;
        ps->BOutputs->Move(from, ATargetRow);
    }
    // Selects the target row first because FillEncoderList keeps the row number: after moving row
    // 0 to 2, row 2 stays selected, and it then shows the moved output.
    lvEncoders->setCurrentItem(lvEncoders->topLevelItem(ATargetRow));
    FillEncoderList();
}

void TBroadcastSettingsFr::ShowCustomEncodersList()
{
    if (TPlayerIni* ps = PlayerIni()) {
        TCustomEncodersFrm form(ps, this);
        SettingsDialogHooks().ExecDialog(&form);
    }
    // Refilled whatever the form returned, since the format names in the rows may have changed
    // with the custom encoders.
    FillEncoderList();
}

// ---- Metadata sub-page ------------------------------------------------------------------

TMetadataSettingsFr::TMetadataSettingsFr(TfrmSettings* ADialog, QWidget* AParent) : QFrame(AParent), FDialog(ADialog)
{
    setObjectName(QStringLiteral("MetadataSettingsFr"));
    edStreamTitle = Edit(this, "edStreamTitle");
    edStreamUrl = Edit(this, "edStreamUrl");
    edStreamDescription = Edit(this, "edStreamDescription");
    edStreamGenre = Edit(this, "edStreamGenre");
    edICQ = Edit(this, "edBroadcastICQ");
    edAIM = Edit(this, "edBroadcastAIM");
    edIRC = Edit(this, "edBroadcastIRC");
    edStationLogo = Edit(this, "edStationLogo");
    btnStationLogo = Button(this, "btnStationLogo", QStringLiteral("..."));
    btnStationLogo->setMaximumWidth(40);
    chSendTrackArtwork = Check(this, "chSendTrackArtwork", QStringLiteral("Send playing track artwork"));
    cbTitleUpdatePeriod = Named(new QComboBox(this), "cbTitleUpdatePeriod");
    cbTitleUpdatePeriod->addItems({QStringLiteral("On track start"), QStringLiteral("Periodically")});
    edTitleUpdatePeriod = Named(new QSpinBox(this), "edTitleUpdatePeriod");
    edTitleUpdatePeriod->setRange(10, 600);
    lbTitleUpdateSec = Label(this, "lbTitleUpdateSec", QStringLiteral("sec"));
    mmTitleFormat = Named(new QPlainTextEdit(this), "mmTitleFormat");
    mmTitleFormat->setMaximumHeight(90);

    auto* lay = new QVBoxLayout(this);
    auto* form = new QGridLayout;
    const std::pair<const char*, QLineEdit*> rows[] = {
        {"Name:", edStreamTitle}, {"URL:", edStreamUrl}, {"Description:", edStreamDescription}, {"Genre:", edStreamGenre},
        {"ICQ:", edICQ},          {"AIM:", edAIM},       {"IRC:", edIRC}};
    // Runs parallel to rows and is read with the same r, so both need the same order and length.
    const char* labels[] = {"lbStreamTitle", "lbStreamUrl", "lbStreamDescription", "lbStreamGenre",
                            "lbBroadcastICQ", "lbBroadcastAIM", "lbBroadcastIRC"};
    int r = 0;
    for (const auto& [text, edit] : rows) {
        form->addWidget(Label(this, labels[r], QString::fromLatin1(text)), r, 0);
        // Spans columns 1 and 2, because the logo row below needs column 2 for its button.
        form->addWidget(edit, r, 1, 1, 2);
        ++r;
    }
    // The loop has left r at 7, the first free row after the seven fields.
    form->addWidget(Label(this, "lbStationLogo", QStringLiteral("Station Logo:")), r, 0);
    form->addWidget(edStationLogo, r, 1);
    form->addWidget(btnStationLogo, r++, 2);
    lay->addLayout(form);
    lay->addWidget(chSendTrackArtwork);
    auto* upd = new QHBoxLayout;
    upd->addWidget(Label(this, "lbTitleUpdate", QStringLiteral("Update title")));
    upd->addWidget(cbTitleUpdatePeriod);
    upd->addWidget(edTitleUpdatePeriod);
    upd->addWidget(lbTitleUpdateSec);
    upd->addStretch();
    lay->addLayout(upd);
    lay->addWidget(Label(this, "lbEncTitleFormat", QStringLiteral("Title")));
    lay->addWidget(mmTitleFormat);
    lay->addStretch();

    connect(cbTitleUpdatePeriod, &QComboBox::currentIndexChanged, this, [this] { UpdatePeriodVisibility(); });
    connect(btnStationLogo, &QPushButton::clicked, this, [this] {
        const QString file = SettingsDialogHooks().PictureFileDialog(this);
        if (!file.isEmpty())
            edStationLogo->setText(file);
    });
    // addItems chose index 0 before the signal was connected, so the period field is hidden here
    // by hand.
    UpdatePeriodVisibility();

    if (TPlayerIni* ps = PlayerIni()) {
        FBinder.Bind(edStreamTitle, ps, "sStreamTitle", TBindKind::Text);
        FBinder.Bind(edStreamUrl, ps, "sStreamUrl", TBindKind::Text);
        FBinder.Bind(edStreamDescription, ps, "sStreamDescription", TBindKind::Text);
        FBinder.Bind(edStreamGenre, ps, "sStreamGenre", TBindKind::Text);
        FBinder.Bind(edICQ, ps, "sBroadcastICQ", TBindKind::Text);
        FBinder.Bind(edAIM, ps, "sBroadcastAIM", TBindKind::Text);
        FBinder.Bind(edIRC, ps, "sBroadcastIRC", TBindKind::Text);
        FBinder.Bind(edStationLogo, ps, "StationLogo", TBindKind::Text);
        FBinder.Bind(chSendTrackArtwork, ps, "SendTrackArtwork", TBindKind::Check);
        FBinder.Bind(cbTitleUpdatePeriod, ps, "BroadcastTitleUpdateType", TBindKind::ItemIndex);
        FBinder.Bind(edTitleUpdatePeriod, ps, "BroadcastTitleUpdatePeriod", TBindKind::Int);
        FBinder.Bind(mmTitleFormat, ps, "BroadcastTitleFormat", TBindKind::Text);
    }
}

void TMetadataSettingsFr::UpdatePeriodVisibility()
{
    // Index 1 is "Periodically"; the interval has no use with "On track start".
    const bool periodic = cbTitleUpdatePeriod->currentIndex() == 1;
    edTitleUpdatePeriod->setVisible(periodic);
    lbTitleUpdateSec->setVisible(periodic);
}

void TMetadataSettingsFr::LoadPage()
{
    FBinder.Load();
    // Loading an index equal to the current one sends no signal, so the fields are set once more.
    UpdatePeriodVisibility();
}

void TMetadataSettingsFr::StorePage()
{
    TPlayerIni* ps = PlayerIni();
    // Compared before Store, which would make field and setting equal. An edit that ends at the
    // stored text does not raise the flag.
    if (ps && FBinder.Changed(mmTitleFormat) && mmTitleFormat->toPlainText() != ps->BroadcastTitleFormat)
        FDialog->EncoderTitleFormatChanged = true;
    FBinder.Store();
}

// The new page is a child of AParent, which deletes it by Qt's ownership; ADialog is only kept as
// a pointer.
ISettingsPage* CreateBroadcastEncodersPage(TfrmSettings* ADialog, QWidget* AParent)
{
    return new TBroadcastSettingsFr(ADialog, AParent);
}

ISettingsPage* CreateBroadcastMetadataPage(TfrmSettings* ADialog, QWidget* AParent)
{
    return new TMetadataSettingsFr(ADialog, AParent);
}
