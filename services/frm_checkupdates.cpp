// The "Check for Updates" window and the installer's download window.
#include "services/frm_checkupdates.h"

#include "foundation/qv_translate.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_version.h"
#include "platform/sys/sys_msgbox.h"
#include "platform/wnd/wnd.h"
#include "services/sv_updatecheck.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// Runs two modal dialogs: one compares the installed version with the latest one, the other
// downloads the installer and shows the progress. Each starts its work when it is first shown and
// owns a message window, whose handle goes to the worker in place of a pointer to the form. The
// check's message carries no data, so the result has to be stored before it is sent; ShowResult
// then reads it. The download's messages carry the byte counts and a failure flag, while the error
// text and the Abort flag travel in a TDownloadJob that form and worker share.
constexpr UINT WM_SV_CHECKDONE = WM_APP + 2; // the check window's result has been stored

// Does not own the form: ShowCheckForUpdatesDialog sets it for the time of exec, and the form's
// destructor clears it as well.
TCheckUpdateFrm* GCheckForm = nullptr;
std::function<void(const QUrl&)> GOpener;

void OpenUrl(const QUrl& AUrl)
{
    if (GOpener)
        GOpener(AUrl);
    else
        QDesktopServices::openUrl(AUrl);
}

// Every button and label in the desktop's face at 10 pt.
void SetFaceFont(QWidget* AForm)
{
    QFont f = QApplication::font();
    f.setPointSize(10);
    // Child widgets without a font of their own inherit this one, so setting it on the form is
    // enough, also for children created later.
    AForm->setFont(f);
}

// Counts in units of 1024 * 1024 bytes with one decimal: 1572864 bytes give "1.5 MB".
QString Mb(int64_t ABytes)
{
    return QString::asprintf("%.1f MB", double(ABytes) / (1024.0 * 1024.0));
}

} // namespace

void SetUpdateUrlOpener(const std::function<void(const QUrl&)>& AOpener)
{
    GOpener = AOpener;
}

// --- Check window --------------------------------------------------------------------------

TCheckUpdateFrm::TCheckUpdateFrm(QWidget* AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("TCheckUpdateFrm"));
    setWindowTitle(QStringLiteral("Check for Updates"));
    SetFaceFont(this);
    auto* grid = new QGridLayout;
    lblInstalled = new QLabel(QStringLiteral("Installed version:"), this);
    lblInstalled->setObjectName(QStringLiteral("lblInstalled"));
    lblInstalledVer = new QLabel(InstalledProgramVersion(), this);
    lblInstalledVer->setObjectName(QStringLiteral("lblInstalledVer"));
    lblCurrent = new QLabel(QStringLiteral("Current version:"), this);
    lblCurrent->setObjectName(QStringLiteral("lblCurrent"));
    lblCurrentVer = new QLabel(QStringLiteral("please wait..."), this);
    lblCurrentVer->setObjectName(QStringLiteral("lblCurrentVer"));
    grid->addWidget(lblInstalled, 0, 0);
    grid->addWidget(lblInstalledVer, 0, 1);
    grid->addWidget(lblCurrent, 1, 0);
    grid->addWidget(lblCurrentVer, 1, 1);
    grid->setColumnStretch(1, 1);

    pnlResult = new QWidget(this);
    pnlResult->setObjectName(QStringLiteral("pnlResult"));
    auto* result = new QVBoxLayout(pnlResult);
    result->setContentsMargins(0, 0, 0, 0);
    lblResult = new QLabel(pnlResult);
    lblResult->setObjectName(QStringLiteral("lblResult"));
    lblResult->setWordWrap(true);
    btnInstall = new QPushButton(QStringLiteral("Install the latest version"), pnlResult);
    btnInstall->setObjectName(QStringLiteral("btnInstall"));
    result->addWidget(lblResult);
    result->addWidget(btnInstall, 0, Qt::AlignLeft);
    // Stays hidden until ShowResult, so the install button cannot be clicked before there is a
    // result that decides what it does.
    pnlResult->hide();

    btnWhatsNew = new QPushButton(QStringLiteral("What's new"), this);
    btnWhatsNew->setObjectName(QStringLiteral("btnWhatsNew"));
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnWhatsNew);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(pnlResult);
    layout->addStretch(1);
    layout->addLayout(buttons);
    setMinimumSize(ScaleForPPI(420), ScaleForPPI(190));

    connect(btnInstall, &QPushButton::clicked, this, [this] { InstallClick(); });
    connect(btnWhatsNew, &QPushButton::clicked, this, [] { OpenUrl(QUrl(UpdateAddresses().NewsUrl)); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    // The handler captures this, which holds because the form owns the message window. Messages
    // other than the result are reported as not handled.
    FWnd = std::make_unique<TMessageWindow>([this](UINT Msg, WPARAM, LPARAM, bool& handled) -> LRESULT {
        if (Msg == WM_SV_CHECKDONE)
            ShowResult(GetUpdateCheckResult());
        else
            handled = false;
        return 0;
    });
    // Comes after all children have been created and given their English captions. The main
    // window's services can be null, and InitForm is then skipped.
    TranslateForm(this, QStringLiteral("Update.Captions"));
    if (TMainWindowServices* m = MainWindowServices())
        m->InitForm(this);
}

TCheckUpdateFrm::~TCheckUpdateFrm()
{
    // Compares first, so that destroying some other instance does not clear the pointer to the
    // form being shown.
    if (GCheckForm == this)
        GCheckForm = nullptr;
}

HWND TCheckUpdateFrm::Handle() const
{
    return FWnd->Handle();
}

// Setting FStarted here, not in showEvent, means that a caller who starts the check before showing
// the form does not get a second one. The labels are set back too, so a repeated check again shows
// that it is waiting.
void TCheckUpdateFrm::StartCheck()
{
    FStarted = true;
    lblInstalledVer->setText(InstalledProgramVersion());
    lblCurrentVer->setText(QStringLiteral("please wait..."));
    // Taken into a local and captured by value, so the callback holds no pointer to the form.
    const HWND h = Handle();
    // The callback reaches the window by handle: once it is freed, nothing is called.
    StartCheckLatestThread(
        false, [h] { SendMessage(h, WM_SV_CHECKDONE); }, h);
}

// Qt sends a show event each time the window is shown; FStarted limits the automatic check to the
// first.
void TCheckUpdateFrm::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    if (!FStarted)
        StartCheck();
}

// Tells three cases apart: no valid version came back, the version is newer than the installed
// one, or it is not. The one button serves the first two, so its caption and FOpensSite have to
// change together.
void TCheckUpdateFrm::ShowResult(const TUpdateCheckResult& AResult)
{
    pnlResult->show();
    lblCurrentVer->setText(AResult.LatestVer);
    // A text that is not a version counts as a failed check, and InstallClick then opens the site
    // instead of the download.
    FOpensSite = !IsValidVersion(AResult.LatestVer);
    if (FOpensSite) {
        lblResult->setText(QStringLiteral("An error occurred while checking for updates."));
        btnInstall->setText(QStringLiteral("Visit %1").arg(UpdateAddresses().SiteName));
        btnInstall->show();
        btnWhatsNew->hide();
    } else if (IsNewerVersion(AResult.LatestVer, AResult.InstalledVer)) {
        lblResult->setText(QStringLiteral("A new version of Selvantro is available!"));
        btnInstall->setText(QStringLiteral("Install the latest version"));
        btnInstall->show();
        btnWhatsNew->show();
    } else {
        // An equal version and a lower one both end here, and there is nothing to install.
        lblResult->setText(QStringLiteral("You're using the latest version."));
        btnInstall->hide();
        btnWhatsNew->show();
    }
}

// Acts on the FOpensSite of the latest ShowResult, which also wrote the caption the user sees.
void TCheckUpdateFrm::InstallClick()
{
    if (FOpensSite)
        OpenUrl(QUrl(UpdateAddresses().SiteUrl));
    else
        ShowDownloadUpdateDialog(this);
}

TCheckUpdateFrm* CheckUpdateForm()
{
    return GCheckForm;
}

void ShowCheckForUpdatesDialog()
{
    QWidget* owner = QApplication::activeWindow();
    auto frm = std::make_unique<TCheckUpdateFrm>(owner);
    // Has to be set before exec, which returns only when the dialog closes; code run by its event
    // loop finds the form through CheckUpdateForm.
    GCheckForm = frm.get();
    frm->exec();
    GCheckForm = nullptr;
}

// --- Download window -----------------------------------------------------------------------

TDownloadUpdateFrm::TDownloadUpdateFrm(const QString& AExpectedSha256, QWidget* AParent)
    : QDialog(AParent), FExpectedSha256(AExpectedSha256)
{
    setObjectName(QStringLiteral("TDownloadUpdateFrm"));
    setWindowTitle(QStringLiteral("Downloading"));
    lblSize = new QLabel(QStringLiteral("Downloading..."), this);
    lblSize->setObjectName(QStringLiteral("lblSize"));
    lblSize->setWordWrap(true);
    lblSize->setMinimumHeight(2 * lblSize->fontMetrics().lineSpacing() + 4); // the closing note takes two lines
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    // The bar counts thousandths, so OnProgress can scale a file of any size to an int.
    ProgressBar->setRange(0, 1000);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    btnInstall = new QPushButton(QStringLiteral("Install"), this);
    btnInstall->setObjectName(QStringLiteral("btnInstall"));
    btnInstall->setEnabled(false);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnInstall);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblSize);
    layout->addWidget(ProgressBar);
    layout->addStretch(1);
    layout->addLayout(buttons);
    setMinimumWidth(ScaleForPPI(420));

    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The installer is a Windows program: it is shown, to be installed by hand.
    connect(btnInstall, &QPushButton::clicked, this, [] { OpenUrl(QUrl::fromLocalFile(GetInstallerFileName())); });
    // A progress message brings the received and the expected byte count in its two parameters;
    // the final message brings the failure flag in wParam.
    FWnd = std::make_unique<TMessageWindow>([this](UINT Msg, WPARAM wParam, LPARAM lParam, bool& handled) -> LRESULT {
        if (Msg == WM_SV_DOWNLOADPROGRESS)
            OnProgress(wParam, lParam);
        else if (Msg == WM_SV_DOWNLOADDONE)
            OnDone(wParam);
        else
            handled = false;
        return 0;
    });
    TranslateForm(this, QStringLiteral("Download.Captions"));
    if (TMainWindowServices* m = MainWindowServices())
        m->InitForm(this);
}

TDownloadUpdateFrm::~TDownloadUpdateFrm()
{
    // FJob is null once the download has ended or been cancelled, so only a running one is told to
    // stop.
    if (FJob)
        FJob->Abort = true; // the worker deletes its partial file and posts to nobody
}

HWND TDownloadUpdateFrm::Handle() const
{
    return FWnd->Handle();
}

void TDownloadUpdateFrm::StartDownload()
{
    FStarted = true;
    lblSize->setText(QStringLiteral("Downloading..."));
    // Each start gets a fresh job, so an Abort set on an earlier one cannot stop the new download.
    FJob = std::make_shared<TDownloadJob>();
    StartInstallerDownload(Handle(), FExpectedSha256, FJob);
}

void TDownloadUpdateFrm::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    if (!FStarted)
        StartDownload();
}

void TDownloadUpdateFrm::OnProgress(WPARAM AReceived, LPARAM AExpected)
{
    const int64_t received = int64_t(AReceived);
    const int64_t expected = int64_t(AExpected);
    if (expected > 0) {
        // The other branch may have set the range to 0, 0 while the length was unknown, so the
        // normal range is put back.
        ProgressBar->setRange(0, 1000);
        // For 5 MB of 20 MB this gives 5242880 * 1000 / 20971520 = 250, a quarter of the bar. The
        // product needs 64 bits, as an int would overflow from about 2 MB on; the cap holds the
        // bar at full if more arrives than was announced.
        ProgressBar->setValue(int(qMin<int64_t>(1000, received * 1000 / expected)));
        lblSize->setText(QStringLiteral("%1 / %2").arg(Mb(received), Mb(expected)));
    } else {
        ProgressBar->setRange(0, 0); // busy: the length is not known
        lblSize->setText(Mb(received));
    }
}

void TDownloadUpdateFrm::OnDone(WPARAM AFailed)
{
    if (AFailed) {
        // Built before FJob is released, because the error text lives in the job. After a cancel
        // FJob is already null and the text stays empty.
        const QString text = QStringLiteral("An error occurred while downloading: ") +
                             (FJob ? FJob->ErrorText : QString()) +
                             QStringLiteral("\r\nDo you want to visit %1 to download the update manually?")
                                 .arg(UpdateAddresses().SiteName);
        if (MyMessageBox(text, QStringLiteral("Error"), MB_YESNO | MB_ICONERROR) == IDYES)
            OpenUrl(QUrl(UpdateAddresses().SiteUrl));
        // Released first, so the destructor finds no job to abort. done closes the dialog without
        // going through reject.
        FJob.reset();
        done(QDialog::Rejected);
        return;
    }
    FDone = true;
    // The worker has finished; with no job left, closing the window later aborts nothing.
    FJob.reset();
    // Ends the busy display that a download of unknown length leaves behind, so that the bar can
    // show full.
    ProgressBar->setRange(0, 1000);
    ProgressBar->setValue(1000);
    lblSize->setText(QStringLiteral("Downloaded successfully. Selvantro does not install updates itself: "
                                    "install the file by hand."));
    btnInstall->setText(QStringLiteral("Show file"));
    btnInstall->setEnabled(true);
    btnInstall->setFocus();
    btnCancel->setText(QStringLiteral("Close"));
}

// Besides the button, Escape and the window's close box end up here in a QDialog. After a
// successful download FJob is null and this merely closes the window.
void TDownloadUpdateFrm::reject()
{
    if (FJob)
        FJob->Abort = true;
    FJob.reset();
    QDialog::reject();
}

// The expected checksum comes from the stored result of the check, so a check has to have finished
// before. The form lives on the stack and is gone when this returns.
void ShowDownloadUpdateDialog(QWidget* AOwner)
{
    TDownloadUpdateFrm frm(GetUpdateCheckResult().InstallerSha256, AOwner);
    frm.exec();
}
