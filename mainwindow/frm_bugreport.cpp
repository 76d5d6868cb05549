// The bug-report window and its sender.
#include "mainwindow/frm_bugreport.h"

#include "foundation/com_settings.h"
#include "foundation/file_utils.h"
#include "foundation/qv_auxfont.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_thread.h"
#include "platform/net/net_http.h"
#include "platform/wnd/wnd.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <archive.h>
#include <archive_entry.h>

#include <stdexcept>
#include <thread>

#ifndef SELVANTRO_BUGREPORT_ENDPOINT
// Packs the bug-report text files of the data folder into a ZIP and uploads it from a background
// thread while a dialog shows the progress. The dialog lists the files when it is built; Send()
// hands copies of the list and the endpoint to a sender, whose detached thread writes the archive,
// uploads it and then deletes the reports. The thread touches no widget: its progress travels as
// messages to a window handle, and a stop flag in shared state travels the other way. The endpoint
// text has no lock, so it belongs to the main thread.
#define SELVANTRO_BUGREPORT_ENDPOINT ""
#endif

namespace {

QString GEndpoint = QStringLiteral(SELVANTRO_BUGREPORT_ENDPOINT);
// Raised before a thread starts and lowered as its last step, so 0 means that no sender has work
// left.
std::atomic<int> GRunning{0};

QString DataDir()
{
    QString d = GetDataFolder();
    return d.endsWith('/') ? d : d + '/';
}

// The ZIP: each file under its own name, Deflate, 10 ms apart; a temporary file renamed.
void WriteZip(const QString& AZip, const QStringList& AFiles, const std::atomic<bool>& AStop)
{
    QDir().mkpath(QFileInfo(AZip).absolutePath());
    const QString tmp = AZip + QStringLiteral(".tmp");
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_zip_set_compression_deflate(a);
    // Common way out on failure. The message is built before archive_write_free because
    // libarchive's error text belongs to the archive object; the partial .tmp file is removed as
    // well.
    auto fail = [&](const char* AWhat) {
        const QString msg = QString::fromUtf8(AWhat) + ": " + QString::fromUtf8(archive_error_string(a) ? archive_error_string(a) : "");
        archive_write_free(a);
        QFile::remove(tmp);
        throw std::runtime_error(msg.toStdString());
    };
    if (archive_write_open_filename(a, QFile::encodeName(tmp).constData()) != ARCHIVE_OK)
        fail("Cannot create the archive");
    for (const QString& f : AFiles) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // A stop leaves the loop without an error, so a shorter archive is still closed and
        // renamed. Start() then ends the run at its next line(), before any upload.
        if (AStop)
            break;
        QFile in(f);
        if (!in.open(QIODevice::ReadOnly))
            fail(qPrintable(QStringLiteral("Cannot read %1").arg(QFileInfo(f).fileName())));
        const QByteArray data = in.readAll();
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, QFileInfo(f).fileName().toUtf8().constData());
        // libarchive needs the size before the header and drops data beyond it. The file has been
        // read whole by now, so the size matches the bytes even if the file grows meanwhile.
        archive_entry_set_size(e, data.size());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_mtime(e, QFileInfo(f).lastModified().toSecsSinceEpoch(), 0);
        if (archive_write_header(a, e) != ARCHIVE_OK) {
            archive_entry_free(e);
            fail("Cannot write the archive");
        }
        archive_entry_free(e);
        if (archive_write_data(a, data.constData(), size_t(data.size())) < 0)
            fail("Cannot write the archive");
    }
    // Closing writes the ZIP's central directory, so an error such as a full disk may show up only
    // here. It is checked before the old archive is touched.
    if (archive_write_close(a) != ARCHIVE_OK)
        fail("Cannot write the archive");
    archive_write_free(a);
    // QFile::rename does not overwrite an existing file, so the previous archive has to go first.
    QFile::remove(AZip);
    if (!QFile::rename(tmp, AZip)) {
        QFile::remove(tmp);
        throw std::runtime_error("Cannot write the archive");
    }
}

} // namespace

QString BugReportEndpoint()
{
    return GEndpoint;
}

void SetBugReportEndpoint(const QString& AValue)
{
    GEndpoint = AValue;
}

QStringList ListBugReports()
{
    // suffix() is the part after the last dot: "BugReport_2.TXT" passes, while "bugreport.txt.bak"
    // and "bugreports.zip" do not.
    return ListFiles(DataDir(), false, [](const QFileInfo& f) {
        return f.fileName().startsWith(QLatin1String("bugreport"), Qt::CaseInsensitive) &&
               f.suffix().compare(QLatin1String("txt"), Qt::CaseInsensitive) == 0;
    });
}

int RunningBugReportSenders()
{
    return GRunning.load();
}

// --- Sender --------------------------------------------------------------------------------------

struct TBugreportSenderState
{
    // Wnd, Files and Endpoint are filled by the constructor and only read by the thread, so they
    // need no lock. Stop is written while the thread runs and is therefore atomic.
    HWND Wnd = 0;
    QStringList Files;
    QString Endpoint;
    std::atomic<bool> Stop{false};
};

TBugreportSender::TBugreportSender(HWND AWnd, const QStringList& AFiles, const QString& AEndpoint)
    : FState(std::make_shared<TBugreportSenderState>())
{
    FState->Wnd = AWnd;
    FState->Files = AFiles;
    FState->Endpoint = AEndpoint;
}

TBugreportSender::~TBugreportSender()
{
    Stop();
}

// Returns at once. The thread notices the flag between two files, at its next line() or through
// the upload's Abort pointer.
void TBugreportSender::Stop()
{
    FState->Stop = true;
}

void TBugreportSender::Start()
{
    // Counted here and not inside the thread, so RunningBugReportSenders() cannot read 0 between
    // the launch and the thread's first step.
    ++GRunning;
    // Not joined: it holds the shared state and reaches the window by its handle only.
    std::thread([s = FState] {
        // A line to the window; after a stop request the run ends here.
        auto line = [&](const QString& ALine) {
            // Throwing unwinds the whole run from whichever progress line comes next; the catch
            // block stays silent when Stop is set.
            if (s->Stop)
                throw std::runtime_error("terminated");
            // Passes the address of the caller's string, so this relies on SendMessage returning
            // only after the handler has read it. PostMessage would leave a dangling pointer.
            SendMessage(s->Wnd, WM_BR_LINE, 0, LPARAM(&ALine));
        };
        bool ok = false;
        try {
            line(QStringLiteral("Creating archive..."));
            const QString zip = DataDir() + QStringLiteral("Temp/bugreports.zip");
            WriteZip(zip, s->Files, s->Stop);
            line(QStringLiteral("Archive created"));
            line(QStringLiteral("Sending..."));
            // Stop may be set just after the line above. The upload is then skipped, and the next
            // line() throws before the report files are removed.
            if (!s->Stop) {
                QFile f(zip);
                if (!f.open(QIODevice::ReadOnly))
                    throw std::runtime_error(f.errorString().toStdString());
                TNetHttpPart part;
                part.Name = QStringLiteral("bugreport_zip");
                part.FileName = QStringLiteral("bugreports.zip");
                part.ContentType = "application/octet-stream";
                part.Data = f.readAll();
                TNetHttpOptions o;
                o.ConnectTimeoutMs = 15000;
                o.ReadTimeoutMs = 15000;
                o.HttpsOnly = true;
                o.FollowRedirects = true;
                o.MaxBytes = 64 * 1024;
                // Points into the shared state, which the thread's own shared_ptr keeps alive even
                // after the dialog and the sender object are gone.
                o.Abort = &s->Stop;
                QString base = s->Endpoint;
                while (base.endsWith('/'))
                    base.chop(1);
                const TNetHttpResult r =
                    NetHttpPost(base + QStringLiteral("/bugreport/upload"), TNetHttpBody::FromParts({part}), o);
                // The reply's body is not used, so a 2xx reply above the 64 KiB limit still counts
                // as delivered: 201 / 100 gives 2, while 500 / 100 gives 5 and fails.
                if (!r.Ok() && !(r.Error == netErrTooLarge && r.Status / 100 == 2))
                    throw std::runtime_error(r.ErrorText.isEmpty() ? "the upload failed" : r.ErrorText.toStdString());
            }
            line(QStringLiteral("Complete. Click OK to close the window."));
            line(QStringLiteral("Thank you!"));
            // Two more stop checks lie between the upload and this loop. A stop caught there keeps
            // the reports, although the server already has them.
            for (const QString& f : s->Files)
                QFile::remove(f);
            ok = true;
        } catch (const std::exception& e) {
            const QString msg = QString::fromUtf8(e.what());
            if (!s->Stop) {
                const QString l = QStringLiteral("Error: %1").arg(msg);
                SendMessage(s->Wnd, WM_BR_LINE, 0, LPARAM(&l));
                const QString box = QStringLiteral("Unable to send bug reports: ") + msg;
                SendMessage(s->Wnd, WM_BR_ERROR, 0, LPARAM(&box));
            }
        }
        // Reached after success, error and stop alike. It carries no pointer, so it can be posted
        // without waiting for the window.
        PostMessage(s->Wnd, WM_BR_DONE, ok ? 1 : 0, 0);
        --GRunning;
    }).detach();
}

// --- Window --------------------------------------------------------------------------------------

TSendBugReportsFrm::TSendBugReportsFrm(QWidget* AParent) : QDialog(AParent)
{
    setWindowTitle(QStringLiteral("Send Bug Reports"));
    resize(640, 460);
    auto* layout = new QVBoxLayout(this);
    auto* split = new QSplitter(Qt::Vertical, this);
    lvFiles = new QTreeWidget(split);
    lvFiles->setObjectName(QStringLiteral("lvFiles"));
    lvFiles->setHeaderLabels({QStringLiteral("File"), QStringLiteral("Size"), QStringLiteral("Time")});
    lvFiles->setRootIsDecorated(false);
    lvFiles->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    memoReport = new QPlainTextEdit(split);
    memoReport->setObjectName(QStringLiteral("memoReport"));
    memoReport->setReadOnly(true);
    Memo1 = new QPlainTextEdit(split);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    split->setSizes({120, 200, 100});
    layout->addWidget(split, 1);
    lbNoEndpoint = new QLabel(QStringLiteral("Bug reports cannot be sent: no bug-report server is configured."), this);
    lbNoEndpoint->setObjectName(QStringLiteral("lbNoEndpoint"));
    layout->addWidget(lbNoEndpoint);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btSend = new QPushButton(QStringLiteral("Send"), this);
    btSend->setObjectName(QStringLiteral("btSend"));
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    buttons->addWidget(btSend);
    buttons->addWidget(Button1);
    layout->addLayout(buttons);
    connect(btSend, &QPushButton::clicked, this, [this] { Send(); });
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(lvFiles, &QTreeWidget::currentItemChanged, this, [this] { ShowSelected(); });

    // The handler captures this, so the handle must be released before the dialog is gone; done()
    // and the destructor do that.
    FWnd = AllocateHWnd([this](UINT AMsg, WPARAM w, LPARAM l, bool& handled) -> LRESULT {
        switch (AMsg) {
        case TBugreportSender::WM_BR_LINE:
            AddLine(*reinterpret_cast<const QString*>(l));
            return 1;
        case TBugreportSender::WM_BR_ERROR:
            MyMessageBox(*reinterpret_cast<const QString*>(l), QStringLiteral("Error"), MB_ICONERROR);
            return 1;
        case TBugreportSender::WM_BR_DONE:
            Finished = true;
            Succeeded = w == 1;
            // Without a current item ShowSelected() clears the report text. FFiles keeps its
            // names, but Send() refuses a second run because FSender is set.
            if (Succeeded)
                lvFiles->clear();
            return 1;
        default:
            handled = false;
            return 0;
        }
    });
    TranslateForm(this, QStringLiteral("BugReports.Captions"));
    ApplyAuxFont(this);

    // Listing only: nothing is packed or sent before "Send".
    FFiles = ListBugReports();
    const QLocale loc;
    // Rows are added in the order of FFiles, and ShowSelected() uses the row number as an index
    // into it. Sorting the widget would show the wrong file.
    for (const QString& f : FFiles) {
        const QFileInfo fi(f);
        new QTreeWidgetItem(lvFiles, {fi.fileName(), loc.formattedDataSize(fi.size()),
                                      loc.toString(fi.lastModified(), QLocale::ShortFormat)});
    }
    AddLine(QStringLiteral("%1 bugreports found").arg(FFiles.size()));
    if (FFiles.isEmpty())
        AddLine(QStringLiteral("No bugreports found."));
    const bool endpoint = !BugReportEndpoint().isEmpty();
    lbNoEndpoint->setVisible(!endpoint);
    btSend->setEnabled(endpoint && !FFiles.isEmpty());
    // Runs ShowSelected() through the signal, so FFiles and the connection must be in place by
    // now.
    if (lvFiles->topLevelItemCount() > 0)
        lvFiles->setCurrentItem(lvFiles->topLevelItem(0));
}

TSendBugReportsFrm::~TSendBugReportsFrm()
{
    if (FSender)
        FSender->Stop();
    // After done() FWnd is 0, so a handle released there is not passed a second time.
    DeallocateHWnd(FWnd);
}

void TSendBugReportsFrm::ShowSelected()
{
    const int row = lvFiles->indexOfTopLevelItem(lvFiles->currentItem());
    if (row < 0 || row >= FFiles.size()) {
        memoReport->clear();
        return;
    }
    QFile f(FFiles[row]);
    // Shows at most the first 1,048,576 bytes; the upload still takes the whole file. If the file
    // cannot be opened, the error text appears in its place.
    memoReport->setPlainText(f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.read(1024 * 1024)) : f.errorString());
}

void TSendBugReportsFrm::AddLine(const QString& ALine)
{
    Memo1->appendPlainText(ALine);
}

void TSendBugReportsFrm::Send()
{
    // FSender is not reset after a run, so one window sends once, even if the upload failed.
    if (FSender || FFiles.isEmpty() || BugReportEndpoint().isEmpty())
        return;
    btSend->setEnabled(false);
    FSender = std::make_unique<TBugreportSender>(FWnd, FFiles, BugReportEndpoint());
    FSender->Start();
}

// accept() and reject() both lead here, so OK and Escape stop the sender alike. The handle goes
// before the base call, while the members its handler uses still exist.
void TSendBugReportsFrm::done(int AResult)
{
    // Closing stops the sender without a box; the files stay unless it had finished.
    if (FSender)
        FSender->Stop();
    DeallocateHWnd(FWnd);
    FWnd = 0;
    QDialog::done(AResult);
}

// Blocks until the dialog closes; the sender's thread may run on for a while after that.
void ShowSendBugReportsWindow()
{
    TSendBugReportsFrm dlg;
    dlg.exec();
}
