// "Encoding files...": the conversion helper run once per file, and its reports.
#include "mainwindow/frm_encprogress.h"

#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/sv_report.h"
#include "mainwindow/fr_playlist.h"
#include "mainwindow/frm_converter.h"
#include "platform/ipc/ipc.h"
#include "platform/sys/sys_msgbox.h"
#include "playout/audio_playback_playlist.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QVBoxLayout>

#include <unistd.h>

namespace {

// Holds the last window made and turns null by itself when that window is destroyed, so
// EncodingProgressWindow never hands out a dangling pointer.
QPointer<TProgFrm> GLast;

// Errors are reported from Qt handlers and the message callback, so a throwing ReportError must
// not let its exception out; the text then goes to qWarning.
void LogError(const QString& AText)
{
    try {
        ReportError(AText);
    } catch (...) {
        qWarning("%s", qPrintable(AText));
    }
}

// Blank output yields an empty string, which HelperFinished takes as its cue to word the cause
// from the exit code.
QString LastLine(const QByteArray& AText)
{
    const QList<QByteArray> lines = AText.trimmed().split('\n');
    return lines.isEmpty() ? QString() : QString::fromLocal8Bit(lines.last()).trimmed();
}

} // namespace

TProgFrm::TProgFrm(QWidget* AOwner, const QStringList& AFiles)
    : QWidget(AOwner, Qt::Tool | Qt::WindowStaysOnTopHint), FilesList(AFiles), maxfile(int(AFiles.size()))
{
    setObjectName(QStringLiteral("ProgFrm"));
    setWindowTitle(QStringLiteral("Encoding files..."));
    HelperProgram = GetProgramFolder() + QStringLiteral("selvantro_helper");
    auto* l = new QVBoxLayout(this);
    Label1 = new QLabel(QStringLiteral("---"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 10);
    ProgressBar1->setValue(0);
    l->addWidget(Label1);
    l->addWidget(ProgressBar1);
    resize(380, sizeHint().height());
    // Created after the label and the bar, because the callback reaches ProgressBar1. Clearing
    // AHandled marks the messages this window has no answer for.
    FWnd = std::make_unique<TIpcWindow>([this](UINT AMsg, WPARAM w, LPARAM lp, bool& AHandled) -> LRESULT {
        if (AMsg != WM_SV_STARTENCODING) {
            AHandled = false;
            return 0;
        }
        return StartEncodingMessage(w, lp);
    });
    GLast = this;
}

TProgFrm::~TProgFrm()
{
    // The window goes first, so no message can call back into an object that is being torn down.
    FWnd.reset();
    // A helper still ending is left to end on its own: its sends now fail, and it stops. The
    // application keeps it, so one still running when the program ends is ended and freed.
    for (QProcess* p : findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
        // The handlers connected in StartEncoding capture this, so they must be cut before the
        // process outlives the window.
        p->disconnect(this);
        if (p->state() == QProcess::NotRunning) {
            delete p;
            continue;
        }
        p->setParent(QCoreApplication::instance());
        QObject::connect(p, &QProcess::finished, p, &QObject::deleteLater);
    }
}

HWND TProgFrm::GlobalHandle() const
{
    return FWnd->GlobalHandle();
}

HWND TProgFrm::Handle() const
{
    return FWnd->Handle();
}

// The order matters inside this program too: HelperFinished reads the file name back from index 1.
// The handle travels as a decimal number.
QStringList TProgFrm::HelperArguments() const
{
    return {QString::number(static_cast<qulonglong>(GlobalHandle())), FN, outdir, ext, cmd};
}

void TProgFrm::UpdateCaption()
{
    QString s = QStringLiteral("Encoding file %1 of %2...").arg(curfile).arg(maxfile);
    if (EncStopFlag)
        s += QStringLiteral(" [terminating]");
    setWindowTitle(s);
}

// Drives the whole run. Message 2 both starts the first file and ends each one: curfile begins at
// 0, so with three files the first message 2 makes it 1 and takes FilesList[0], and the fourth
// makes it 4, which is past the end and closes the window.
LRESULT TProgFrm::StartEncodingMessage(WPARAM AParam, LPARAM AValue)
{
    // Only this process and the helpers started here may drive the window.
    const pid_t sender = IpcSenderProcessId();
    QProcess* from = nullptr;
    // Finished or passed-over helpers stay children until they are freed, so the search covers
    // them as well as FHelper.
    for (QProcess* p : findChildren<QProcess*>(Qt::FindDirectChildrenOnly))
        if (p->processId() == sender)
            from = p;
    if (sender != ::getpid() && !from) {
        LogError(QStringLiteral("Encoding: a message from process %1, which this window did not start, was ignored")
                     .arg(sender));
        return 0;
    }
    switch (AParam) {
    case 0:
        ProgressBar1->setMaximum(static_cast<int>(AValue));
        return 0;
    case 1:
        ProgressBar1->setValue(static_cast<int>(AValue));
        // A stop is carried out here: the answer 1 tells the helper, and Interrupted makes the
        // next message 2 close the window instead of starting a file.
        if (EncStopFlag) {
            Interrupted = true;
            return 1;
        }
        return 0;
    case 2:
        if (from) {
            // HelperFinished reads this mark to tell a reported end from a helper that just went
            // away; without it the run would advance twice for one file.
            from->setProperty("done", true);
            if (from != FHelper)
                return 0; // a late report of a file already passed over
        }
        break;
    default:
        return 0;
    }
    // The current file is done: the next one, or close.
    if (Interrupted) {
        close();
        return 0;
    }
    ProgressBar1->setRange(0, 10);
    ProgressBar1->setValue(0);
    ++curfile;
    if (curfile > FilesList.size()) {
        Interrupted = true;
        close();
        return 0;
    }
    // The profile is read again for each file, so changed settings apply from the next file on.
    // These fields must be filled before StartEncoding, which passes them on through
    // HelperArguments.
    const TProfileStd* p = MainProfile();
    cmd = QStringLiteral("plugins\\") + (p ? p->enc_command : QString());
    outdir = p ? p->enc_outdir : QString();
    preset = p ? p->enc_prsname : QString();
    ext = p ? p->enc_ext : QString();
    // A stop requested when no position message came to confirm it still ends the run here, before
    // another helper starts.
    if (EncStopFlag)
        Interrupted = true;
    FN = FilesList[curfile - 1];
    StartEncoding();
    if (EncStopFlag)
        close();
    return 0;
}

void TProgFrm::StartEncoding()
{
    if (Interrupted) {
        close();
        return;
    }
    UpdateCaption();
    Label1->setText(preset);
    auto* proc = new QProcess(this);
    // From here on the former helper, if still ending, is no longer the current one and its late
    // reports cannot advance the run.
    FHelper = proc;
    proc->setProgram(HelperProgram);
    proc->setArguments(HelperArguments());
    proc->setWorkingDirectory(QDir::currentPath());
    proc->setProcessChannelMode(QProcess::SeparateChannels);
    // Standard output is dropped, as nobody reads it; standard error stays apart for the failure
    // line in HelperFinished.
    proc->setStandardOutputFile(QProcess::nullDevice());
    // QProcess does not emit finished when the program cannot start, so this branch frees the
    // process and ends the run itself. Other errors are followed by finished and left to it.
    connect(proc, &QProcess::errorOccurred, this, [this, proc](QProcess::ProcessError AError) {
        if (AError != QProcess::FailedToStart)
            return;
        const QString text =
            QStringLiteral("Unable to start the conversion helper (%1): %2").arg(proc->program(), proc->errorString());
        LogError(text);
        proc->deleteLater();
        if (FHelper == proc)
            FHelper = nullptr;
        ShowMessageBox(text, QStringLiteral("Error"), MB_OK | MB_ICONERROR);
        Interrupted = true;
        close();
    });
    connect(proc, &QProcess::finished, this, [this, proc](int ACode, QProcess::ExitStatus AStatus) {
        HelperFinished(proc, AStatus == QProcess::NormalExit ? ACode : -1);
    });
    proc->start();
}

// Logs a failure if the helper never reported its file done or ended with a nonzero code, then
// moves on only when no report did so already. A crash arrives as -1.
void TProgFrm::HelperFinished(QProcess* AProcess, int ACode)
{
    const bool done = AProcess->property("done").toBool();
    // Taken from the process, not from FN, which may already name the next file.
    const QString file = AProcess->arguments().value(1);
    if (!done || ACode != 0) {
        QString line = LastLine(AProcess->readAllStandardError());
        if (line.isEmpty())
            line =
                ACode < 0 ? QStringLiteral("the helper ended abnormally") : QStringLiteral("exit code %1").arg(ACode);
        // Both texts go into one arg call, so a "%2" inside a file name is not taken for a
        // placeholder.
        LogError(QStringLiteral("Conversion of %1 failed: %2").arg(file, line));
    }
    AProcess->deleteLater();
    if (AProcess != FHelper)
        return;
    FHelper = nullptr;
    if (!done)
        StartEncodingMessage(2, 0); // the next file, as if the helper had said so
}

// The first close during a file only hides the window, because its message handler must live until
// the helper ends. Once Interrupted is set, the close is accepted and the window frees itself.
void TProgFrm::closeEvent(QCloseEvent* AEvent)
{
    EncStopFlag = true;
    UpdateCaption();
    if (Interrupted) {
        AEvent->accept();
        deleteLater();
    } else {
        AEvent->ignore();
        hide();
    }
}

TProgFrm* EncodingProgressWindow()
{
    return GLast;
}

void ConvertSelectedFiles(TPlaylistFr* AFrame)
{
    if (!AFrame || !AFrame->Playlist() || !ShowConverterDialog(AFrame))
        return;
    QStringList files;
    AFrame->ForEachSelected([&](int32_t ANode) {
        files << AFrame->Playlist()->GetPlaylistItem(ANode)->FN;
        return true;
    });
    // An empty list would open the window only to close it at once, since curfile 1 already
    // exceeds size 0.
    if (files.isEmpty())
        return;
    // Owned by AFrame, but normally freed earlier by its own closeEvent.
    auto* w = new TProgFrm(AFrame, files);
    w->show();
    ::SendMessage(w->Handle(), WM_SV_STARTENCODING, 2, 0);
}
