// The Log Files page of the settings dialog.
#include "settings_dialogs/fr_settings_logfiles.h"

#include "settings_dialogs/frm_defaultartwork.h"
#include "settings_dialogs/frm_email.h"
#include "settings_dialogs/frm_ftp.h"
#include "settings_dialogs/frm_httprequest.h"
#include "settings_dialogs/frm_settings.h"
#include "settings_dialogs/sd_pickers.h"
#include "settings_dialogs/sd_widgets.h"

#include "foundation/com_collections.h"
#include "foundation/com_playerini.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_urlsecrets.h"
#include "foundation/sv_utils.h"
#include "platform/sys/sys_msgbox.h"

#include <QFileInfo>
#include <algorithm>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QVBoxLayout>

// Builds three groups, for the report, the HTTP requests and the now-playing export, and keeps
// them in step with the player settings. Plain values go through FBinder: bound in the
// constructor, read in LoadPage and written in StorePage. The requests take another path:
// FillHTTPRequestList shows the list held by the player settings, while ticks and deletions go
// straight into it, so a row number must equal the list index. FUpdatingHTTP tells a refill from a
// user's tick. The picker buttons only change the text of an edit, which reaches the settings with
// StorePage.
TLogFilesSettingsFr::TLogFilesSettingsFr(TfrmSettings* ADialog, QWidget* AParent) : QFrame(AParent), FDialog(ADialog)
{
    using namespace sd;
    setObjectName(QStringLiteral("LogFilesSettingsFr"));
    edReportFolder = Edit(this, "edReportFolder");
    btReportFolder = Ellipsis(this, "btReportFolder");
    chMakeReport = Check(this, "chMakeReport", QStringLiteral("Create report file"));
    chTrackNumber = Check(this, "chTrackNumber", QStringLiteral("Save track number in report"));
    chStoreTrackInfo = Check(this, "chStoreTrackInfo", QStringLiteral("Store track information in report"));
    chHTTPOn = Check(this, "chHTTPOn",
                     QStringLiteral("Use HTTP Request (send artist/title/duration info to specified URL)"));
    lvHTTPRequests = new QListWidget(this);
    lvHTTPRequests->setObjectName(QStringLiteral("lvHTTPRequests"));
    lvHTTPRequests->setMinimumHeight(90);
    btHTTPAdd = Button(this, "btHTTPAdd", QStringLiteral("Add"));
    btHTTPEdit = Button(this, "btHTTPEdit", QStringLiteral("Edit"));
    btHTTPDelete = Button(this, "btHTTPDelete", QStringLiteral("Delete"));
    btEmailSettings = Button(this, "btEmailSettings", QStringLiteral("E-mail settings..."));
    chEnableExport = Check(this, "chEnableExport", QStringLiteral("Save playing track title to file"));
    edExportFile = Edit(this, "edExportFile");
    edExportFile->setText(QStringLiteral("nowplaying.txt"));
    btExportFile = Ellipsis(this, "btExportFile");
    cbExportFormat = Combo(this, "cbExportFormat", {QStringLiteral("XML"), QStringLiteral("TXT"), QStringLiteral("TXT UTF8")});
    chIncludeNextTrack = Check(this, "chIncludeNextTrack", QStringLiteral("Include next track info"));
    chArtworkExport = Check(this, "chArtworkExport", QStringLiteral("Save artwork"));
    edArtworkFile = Edit(this, "edArtworkFile");
    edArtworkFile->setText(QStringLiteral("artwork.png"));
    btArtworkFile = Ellipsis(this, "btArtworkFile");
    chFTPOn = Check(this, "chFTPOn", QStringLiteral("Copy to FTP"));
    btFTPSettings = Button(this, "btFTPSettings", QStringLiteral("FTP settings..."));
    btDefaultArtwork = Button(this, "btDefaultArtwork", QStringLiteral("Default artwork..."));

    auto* report = new QGroupBox(QStringLiteral("Report"), this);
    report->setObjectName(QStringLiteral("gbReport"));
    auto* rl = new QGridLayout(report);
    rl->addWidget(Label(report, "lbReportFolder", QStringLiteral("Report folder:")), 0, 0);
    // The edit was created with the page as its parent; adding it to a layout that is set on the
    // group box makes the box its parent. The same goes for the other controls placed in the
    // groups.
    rl->addWidget(edReportFolder, 0, 1);
    rl->addWidget(btReportFolder, 0, 2);
    // Row 1, column 0, one row high and three columns wide, so the box runs across the label, edit
    // and button columns.
    rl->addWidget(chMakeReport, 1, 0, 1, 3);
    rl->addWidget(chTrackNumber, 2, 0, 1, 3);
    rl->addWidget(chStoreTrackInfo, 3, 0, 1, 3);
    rl->setColumnStretch(1, 1);

    auto* http = new QGroupBox(QStringLiteral("HTTP requests and notifications"), this);
    http->setObjectName(QStringLiteral("gbHTTP"));
    auto* hl = new QGridLayout(http);
    hl->addWidget(chHTTPOn, 0, 0, 1, 2);
    hl->addWidget(lvHTTPRequests, 1, 0);
    auto* hb = new QVBoxLayout;
    hb->addWidget(btHTTPAdd);
    hb->addWidget(btHTTPEdit);
    hb->addWidget(btHTTPDelete);
    hb->addStretch();
    hb->addWidget(btEmailSettings);
    hl->addLayout(hb, 1, 1);
    hl->setColumnStretch(0, 1);

    auto* exp = new QGroupBox(QStringLiteral("Now playing"), this);
    exp->setObjectName(QStringLiteral("gbExport"));
    auto* el = new QGridLayout(exp);
    el->addWidget(chEnableExport, 0, 0, 1, 3);
    el->addWidget(Label(exp, "lbExportFile", QStringLiteral("File:")), 1, 0);
    el->addWidget(edExportFile, 1, 1);
    el->addWidget(btExportFile, 1, 2);
    el->addWidget(Label(exp, "lbExportFormat", QStringLiteral("Format:")), 2, 0);
    // Created without a parent: addLayout hands it to el, and its widgets then become children of
    // the group box.
    auto* fmt = new QHBoxLayout;
    fmt->addWidget(cbExportFormat);
    fmt->addWidget(chIncludeNextTrack);
    fmt->addStretch();
    el->addLayout(fmt, 2, 1, 1, 2);
    el->addWidget(chArtworkExport, 3, 0);
    el->addWidget(edArtworkFile, 3, 1);
    el->addWidget(btArtworkFile, 3, 2);
    auto* ftp = new QHBoxLayout;
    ftp->addWidget(chFTPOn);
    ftp->addSpacing(24);
    ftp->addWidget(btFTPSettings);
    ftp->addStretch();
    ftp->addWidget(btDefaultArtwork);
    el->addLayout(ftp, 4, 0, 1, 3);
    el->setColumnStretch(1, 1);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(report);
    // The only group with a stretch factor, so extra height of the page goes to the request list.
    lay->addWidget(http, 1);
    lay->addWidget(exp);

    // toggled is also emitted when code changes the box, so the export controls follow a loaded
    // value as well as a click.
    connect(chEnableExport, &QCheckBox::toggled, this, &TLogFilesSettingsFr::UpdateExportEnabled);
    connect(btReportFolder, &QPushButton::clicked, this, &TLogFilesSettingsFr::ReportFolderClick);
    connect(btExportFile, &QPushButton::clicked, this, &TLogFilesSettingsFr::ExportFileClick);
    connect(btArtworkFile, &QPushButton::clicked, this, &TLogFilesSettingsFr::ArtworkFileClick);
    connect(btHTTPAdd, &QPushButton::clicked, this, [this] { EditRequest(-1); });
    // The row is -1 when nothing is selected, and EditRequest would take that as a new request, so
    // the check has to stay.
    connect(btHTTPEdit, &QPushButton::clicked, this, [this] {
        if (lvHTTPRequests->currentRow() >= 0)
            EditRequest(lvHTTPRequests->currentRow());
    });
    connect(lvHTTPRequests, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* AItem) {
        EditRequest(lvHTTPRequests->row(AItem));
    });
    connect(btHTTPDelete, &QPushButton::clicked, this, &TLogFilesSettingsFr::DeleteRequestClick);
    // Copies the ticks of all rows into the requests without finding out which row changed. The
    // double limit on i keeps the loop inside both lists should their lengths differ.
    connect(lvHTTPRequests, &QListWidget::itemChanged, this, [this] {
        if (FUpdatingHTTP)
            return;
        TPlayerIni* ps = PlayerIni();
        if (!ps)
            return;
        THTTPRequests* list = ps->GetHTTPReq();
        for (int i = 0; i < lvHTTPRequests->count() && i < list->Count(); ++i)
            list->GetItem(i)->Enabled = lvHTTPRequests->item(i)->checkState() == Qt::Checked;
    });
    // This window and the two below live on the stack, so each ExecDialog call has to last until
    // its window is closed.
    connect(btEmailSettings, &QPushButton::clicked, this, [this] {
        TEmailSettingsFrm f(this);
        SettingsDialogHooks().ExecDialog(&f);
    });
    connect(btFTPSettings, &QPushButton::clicked, this, [this] {
        TFtpSettingsFrm f(this);
        SettingsDialogHooks().ExecDialog(&f);
    });
    connect(btDefaultArtwork, &QPushButton::clicked, this, [this] {
        TDefaultArtworkFrm f(this);
        SettingsDialogHooks().ExecDialog(&f);
    });

    // Without player settings nothing is bound, and the controls keep the texts and states they
    // were created with.
    if (TPlayerIni* ps = PlayerIni()) {
        FBinder.Bind(edReportFolder, ps, "sReportFolder", TBindKind::DataPath);
        FBinder.Bind(chMakeReport, ps, "MakeReport", TBindKind::Check);
        FBinder.Bind(chTrackNumber, ps, "ShowTrackNumberInReport", TBindKind::Check);
        FBinder.Bind(chStoreTrackInfo, ps, "StoreTrackInfoInReport", TBindKind::Check);
        FBinder.Bind(chHTTPOn, ps, "bHTTPOn", TBindKind::Check);
        FBinder.Bind(chEnableExport, ps, "bEnableExport", TBindKind::Check);
        FBinder.Bind(edExportFile, ps, "XMLExportFileName", TBindKind::DataPath);
        FBinder.Bind(cbExportFormat, ps, "iExportFormat", TBindKind::ItemIndex);
        FBinder.Bind(chIncludeNextTrack, ps, "IncludeNextTrack", TBindKind::Check);
        FBinder.Bind(chArtworkExport, ps, "ArtworkExport", TBindKind::Check);
        FBinder.Bind(edArtworkFile, ps, "ArtworkExportFileName", TBindKind::Text);
        FBinder.Bind(chFTPOn, ps, "bFTPOn", TBindKind::Check);
    }
}

// The controls that make sense only while the export is on. chEnableExport is left out, since
// disabling it would leave no way to turn the export on again. btDefaultArtwork is not in the list
// either and stays enabled.
QList<QWidget*> TLogFilesSettingsFr::ExportControls() const
{
    return {edExportFile, btExportFile, cbExportFormat, chIncludeNextTrack, chArtworkExport,
            edArtworkFile, btArtworkFile, chFTPOn, btFTPSettings};
}

void TLogFilesSettingsFr::UpdateExportEnabled()
{
    for (QWidget* w : ExportControls())
        w->setEnabled(chEnableExport->isChecked());
}

void TLogFilesSettingsFr::LoadPage()
{
    FBinder.Load();
    // Needed although toggled is connected: if the loaded value equals the present state of the
    // box, no signal comes and the controls would keep their old enabled state.
    UpdateExportEnabled();
    FillHTTPRequestList();
}

void TLogFilesSettingsFr::StorePage()
{
    FBinder.Store(); // the export values too, whether their box is ticked or not
}

// Rebuilds the rows from the player settings in list order, so that row n stands for GetItem(n).
// EditRequest, DeleteRequestClick and the tick handler find a request by that number.
void TLogFilesSettingsFr::FillHTTPRequestList()
{
    // setFlags and setCheckState emit itemChanged, because the item is already in the list.
    // Without this flag the handler would run between the two calls, see a row not yet ticked and
    // set Enabled to false before it is read below.
    FUpdatingHTTP = true;
    // Has to be read before clear, which drops the current row.
    const int sel = lvHTTPRequests->currentRow();
    lvHTTPRequests->clear();
    if (const TPlayerIni* ps = PlayerIni()) {
        const THTTPRequests* list = ps->GetHTTPReq();
        for (int i = 0; i < list->Count(); ++i) {
            const THTTPRequest* r = list->GetItem(i);
            // The text is masked for display and may differ from the real URL, so never read a URL
            // back from a row.
            auto* item = new QListWidgetItem(MaskUrlSecrets(r->URL), lvHTTPRequests);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(r->Enabled ? Qt::Checked : Qt::Unchecked);
        }
    }
    // Restores the row by number, not by request. After deleting row 1 of three, row 1 is selected
    // again and is now the former row 2. After deleting row 2, only rows 0 and 1 remain, and no
    // row is selected here.
    if (sel >= 0 && sel < lvHTTPRequests->count())
        lvHTTPRequests->setCurrentRow(sel);
    FUpdatingHTTP = false;
}

// folder is both the starting point and the result; the edit stays as it is when the picker
// returns false.
void TLogFilesSettingsFr::ReportFolderClick()
{
    QString folder = GetReportFolder();
    if (SettingsPickers().BrowseFolder(folder, this))
        edReportFolder->setText(folder);
}

// The folder offered comes from GetXMLExportFileName, but the file name comes from the edit, so a
// name typed and not yet stored is offered too. An empty result leaves the edit alone.
void TLogFilesSettingsFr::ExportFileClick()
{
    const QString file = SettingsPickers().FileDialog(this, QStringLiteral("All Files (*.*)|*.*"),
                                                      QFileInfo(GetXMLExportFileName()).absolutePath(),
                                                      FileNamePart(edExportFile->text()), true);
    if (!file.isEmpty())
        edExportFile->setText(file);
}

// Works like ExportFileClick, but the chosen name is made to end in .png whatever was picked.
void TLogFilesSettingsFr::ArtworkFileClick()
{
    const QString file = SettingsPickers().FileDialog(this, QStringLiteral("All Files (*.*)|*.*"),
                                                      QFileInfo(GetArtworkExportFileName()).absolutePath(),
                                                      FileNamePart(edArtworkFile->text()), true);
    if (file.isEmpty())
        return;
    const QFileInfo fi(file);
    // Cuts the last suffix and its dot. C:/art/cover.jpg has 16 characters and a suffix of 3, so
    // the first 12 remain and the result is C:/art/cover.png. A name without a suffix is kept
    // whole, and of cover.tar.gz only gz is replaced.
    const QString base = fi.suffix().isEmpty() ? file : file.left(file.size() - fi.suffix().size() - 1);
    edArtworkFile->setText(base + QStringLiteral(".png"));
}

void TLogFilesSettingsFr::EditRequest(int AIdx)
{
    TFrmHttpRequest f(AIdx, this);
    // Rows are rebuilt only after OK, since a request may have been added or its URL changed;
    // after Cancel the rows stay as they are.
    if (SettingsDialogHooks().ExecDialog(&f) == QDialog::Accepted)
        FillHTTPRequestList();
}

// Deletes the selected request from the player settings at once, after the user confirms;
// StorePage has no part in it.
void TLogFilesSettingsFr::DeleteRequestClick()
{
    TPlayerIni* ps = PlayerIni();
    // Row -1 means no selection. The upper limit is taken from the settings list, not from the
    // widget, because that is the list the index is used on.
    const int row = lvHTTPRequests->currentRow();
    if (!ps || row < 0 || row >= ps->GetHTTPReq()->Count())
        return;
    if (SettingsDialogHooks().MessageBox(QStringLiteral("Are you sure you want to delete selected HTTP request?"),
                                         QStringLiteral("Delete"), MB_YESNO | MB_ICONWARNING) != IDYES)
        return;
    // The refill has to follow at once: until then the rows behind the deleted one are off by one
    // against the list.
    ps->GetHTTPReq()->Delete(row);
    FillHTTPRequestList();
}

// AParent becomes the Qt parent and deletes the page. ADialog is only kept as a pointer.
ISettingsPage* CreateLogFilesSettingsPage(TfrmSettings* ADialog, QWidget* AParent)
{
    return new TLogFilesSettingsFr(ADialog, AParent);
}
