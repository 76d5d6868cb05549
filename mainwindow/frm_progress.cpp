// The progress window with its folder search and file copy workers.
#include "mainwindow/frm_progress.h"

#include "foundation/file_utils.h"
#include "foundation/qv_auxfont.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils.h"
#include "foundation/sv_report.h"
#include "foundation/sv_utils.h"
#include "library/db_sqlite.h"
#include "library/db_sqlite_tracks.h"
#include "mainwindow/plmain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

// --- Workers --------------------------------------------------------------------------------

TProgressThrd::TProgressThrd(TProgressFrm* AFrm) : FFrm(AFrm), FToken(AFrm->Guard()) {}

// The derived part is already destroyed when this runs, so a running Execute must be joined
// earlier; TProgressFrm::StopThread does that before it frees the worker.
TProgressThrd::~TProgressThrd()
{
    Terminate();
    WaitFor();
}

void TProgressThrd::Start()
{
    FThread = std::thread([this] {
        // An exception that left the thread function would end the whole program, so it is caught
        // here and logged.
        try {
            Execute();
        } catch (const std::exception& e) {
            // The text is copied into the closure because e is gone when the main thread runs it.
            // No lifetime token is passed, so the entry does not depend on the window.
            QueueToMainThread([text = QString::fromUtf8(e.what())] { LogEvent(QStringLiteral("Progress worker: ") + text, rtError); });
        }
    });
}

void TProgressThrd::WaitFor()
{
    // Not joinable means never started or already joined, so StopThread and the destructor can
    // both call this.
    if (FThread.joinable())
        FThread.join();
}

bool TProgressThrd::Sync(const std::function<void()>& AProc)
{
    // The worker waits for the call, so AProc may capture its locals by reference, as the copy
    // error question does.
    return RunInMainThread(FToken, AProc);
}

void TProgressThrd::SignalDone()
{
    // The closures below hold the window pointer, not the worker, which ProgressDone destroys
    // while it runs.
    TProgressFrm* frm = FFrm;
    Sync([frm] { frm->SetSubTitle(QStringLiteral("Please wait...")); });
    // Queued, not blocking: ProgressDone goes through done() to StopThread, which joins this very
    // thread, so the worker must be free to return.
    QueueToMainThread(FToken, [frm] { frm->ProgressDone(); });
}

TSearchDirThrd::TSearchDirThrd(const QString& ADir, QStringList* AList, TProgressFrm* AFrm)
    : TProgressThrd(AFrm), FList(AList), FExt(PlayableExtensions())
{
    FDir = ADir;
    // "/music//" becomes "/music", while the root "/" keeps its only character.
    while (FDir.size() > 1 && FDir.endsWith(u'/'))
        FDir.chop(1);
    // SearchDir lower-cases a file's extension before it looks it up here, so both sides must be
    // lower case.
    for (QString& e : FExt)
        e = e.toLower();
}

void TSearchDirThrd::ShowFolder(const QString& ADir)
{
    // The folder goes to the sub-title on the main thread without the walk waiting for
    // it: while one update is queued, later folders only replace its text.
    {
        std::lock_guard lock(FShowLock);
        FShowDir = ADir;
        if (FShowQueued)
            return;
        FShowQueued = true;
    }
    TProgressFrm* frm = FFrm;
    // The closure uses the worker itself. StopThread revokes the guard before it frees the worker,
    // so a call still queued then must stay bound to the token.
    QueueToMainThread(FToken, [this, frm] {
        QString dir;
        {
            std::lock_guard lock(FShowLock);
            dir = FShowDir;
            // Cleared under the same lock as the read: a folder stored after this point queues a
            // new update, so the last one is not lost.
            FShowQueued = false;
        }
        frm->SetProgress(-1, dir);
    });
}

void TSearchDirThrd::Execute()
{
    SearchDir(FDir);
    // A stopped search sends no done call, since that would hand the partial list to the callback.
    if (!Terminated())
        SignalDone();
}

// Walks depth first in listing order, so the files of a subfolder stand in the list where the
// subfolder itself was listed.
void TSearchDirThrd::SearchDir(const QString& ADir)
{
    FCurDir = ADir;
    if (Terminated())
        return;
    struct stat st {};
    // stat follows symbolic links, so a linked folder gets the identity of its target, which the
    // loop check below relies on. A folder that cannot be examined is skipped without an error.
    if (::stat(QFile::encodeName(ADir).constData(), &st) != 0)
        return;
    // Only the folders on the current path are compared. With /a/b/link pointing to /a, the link
    // has the identity of /a and is cut; a folder reached by two separate branches is walked
    // twice.
    const std::pair<uint64_t, uint64_t> id{uint64_t(st.st_dev), uint64_t(st.st_ino)};
    // A link back to a folder on the current path would loop for ever: it is cut.
    for (const auto& p : FPath)
        if (p == id)
            return;
    ShowFolder(FCurDir);
    FPath.push_back(id);
    const QFileInfoList entries = ListFolderEntries(ADir, [this] { return Terminated(); });
    const QString prefix = ADir.endsWith(u'/') ? ADir : ADir + u'/';
    for (const QFileInfo& e : entries) {
        // Leaves the loop instead of returning, so the pop below still matches the push.
        if (Terminated())
            break;
        const QString name = e.fileName();
        if (e.isDir()) {
            SearchDir(prefix + name);
            continue;
        }
        // Only the part after the last dot counts: "a.b.MP3" is looked up as "mp3", and a name
        // without a dot is passed over.
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot < 0)
            continue;
        if (FExt.contains(name.mid(dot + 1).toLower()))
            FList->append(prefix + name);
    }
    FPath.pop_back();
}

TCopyFilesThrd::TCopyFilesThrd(const QString& ATargetDir, const QStringList& AList, bool AAddNum, TProgressFrm* AFrm)
    : TProgressThrd(AFrm), FTargetDir(ATargetDir), FList(AList), FAddNum(AAddNum)
{
    if (!FTargetDir.endsWith(u'/'))
        FTargetDir += u'/';
}

void TCopyFilesThrd::CopyOne(const QString& ASource, const QString& ATarget)
{
    const QByteArray src = QFile::encodeName(ASource);
    const QByteArray dst = QFile::encodeName(ATarget);
    const int in = ::open(src.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        throw std::runtime_error(std::strerror(errno));
    struct stat st {};
    ::fstat(in, &st);
    // O_EXCL makes an existing target fail here, before anything is written, so the unlink below
    // can only hit a file this call created. The source's permission bits are kept and the owner
    // can read and write: 0444 asks for 0644, less the process's umask.
    const int out = ::open(dst.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, (st.st_mode & 0777) | 0600);
    if (out < 0) {
        // Saved first, because close may change errno.
        const int err = errno;
        ::close(in);
        throw std::runtime_error(std::strerror(err));
    }
    // One chunk is 1 MiB. The stop flag is read once per chunk, so a cancel waits for at most the
    // read and write in progress.
    std::vector<char> buf(1 << 20);
    QString error;
    bool stopped = false;
    for (;;) {
        if (Terminated()) {
            stopped = true;
            break;
        }
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = QString::fromLocal8Bit(std::strerror(errno));
            break;
        }
        if (n == 0)
            break;
        // write may take only part of the data. If 600000 of 1048576 bytes go out, the next call
        // starts at offset 600000 with the remaining 448576.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buf.data() + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                error = QString::fromLocal8Bit(std::strerror(errno));
                break;
            }
            done += w;
        }
        if (!error.isEmpty())
            break;
    }
    ::close(in);
    // Closing can report a write error that was held back, so it counts as a failed copy. The call
    // stands first in the condition so that the descriptor is released in every case.
    if (::close(out) != 0 && error.isEmpty() && !stopped)
        error = QString::fromLocal8Bit(std::strerror(errno));
    // A stopped copy returns without an exception; the caller has to look at Terminated() to tell
    // it from a finished one.
    if (stopped || !error.isEmpty()) {
        ::unlink(dst.constData()); // never leave a partial copy
        if (!error.isEmpty())
            throw std::runtime_error(error.toStdString());
    }
}

void TCopyFilesThrd::Execute()
{
    const int count = int(FList.size());
    TProgressFrm* frm = FFrm;
    for (int i = 1; i <= count && !Terminated(); ++i) {
        // Counts the file about to be copied: with four files the bar shows 25 during the first
        // and 100 during the last.
        const double pct = double(i) * 100.0 / count;
        Sync([frm, pct] { frm->SetProgress(pct, QString()); });
        // The window may have been closed while Sync waited, so the flag is read again before a
        // file is touched.
        if (Terminated())
            break;
        const QString source = FList[i - 1];
        bool abort = false;
        for (;;) { // Retry copies the same file again
            try {
                QString target = FTargetDir;
                // The number is the place in the list, so the seventh file gets "007. " even when
                // an earlier one was skipped with Ignore.
                if (FAddNum)
                    target += QString::asprintf("%.3d. ", i);
                target += QFileInfo(source).fileName();
                CopyOne(source, target);
                // The target has been removed when the copy was stopped, so no track may be
                // recorded for it.
                if (Terminated())
                    break;
                if (TdmSQLite* db = dmSQLite())
                    TdmSQLiteTracks(*db).CopyTrack(source, target);
                break;
            } catch (const std::exception& e) {
                // Once the worker is told to stop, an error is dropped without a question.
                if (Terminated())
                    break;
                const QString text = QStringLiteral("Copy error. File: ") + source + QStringLiteral("\nError: ") +
                                     QString::fromUtf8(e.what());
                int answer = IDABORT;
                // False means the window closed and nobody answered, which counts as Abort.
                if (!Sync([&] {
                        auto& ask = TProgressFrm::AskHook();
                        answer = ask ? ask(text, QStringLiteral("Copy error"), MB_ABORTRETRYIGNORE | MB_ICONERROR)
                                     : MyMessageBox(text, QStringLiteral("Copy error"),
                                                    MB_ABORTRETRYIGNORE | MB_ICONERROR);
                    }))
                    answer = IDABORT;
                if (answer == IDRETRY)
                    continue;
                // Ignore goes on with the next file; an answer other than Retry or Ignore ends the
                // whole copy.
                abort = answer != IDIGNORE;
                break;
            }
        }
        if (abort)
            break;
    }
    // Reached after Abort as well, so that the window closes by itself.
    SignalDone();
}

// --- Window ---------------------------------------------------------------------------------

TProgressFrm::TProgressFrm(QWidget* AOwner) : QDialog(AOwner), FStartTime(TickCount64())
{
    setObjectName(QStringLiteral("ProgressFrm"));
    // A title bar without a close button: Esc is the way to cancel.
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    setWindowTitle(QStringLiteral("Progress"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(12, 10, 12, 12);
    v->setSpacing(6);
    auto* top = new QHBoxLayout;
    lbTitle = new QLabel(QStringLiteral("..."), this);
    lbTitle->setObjectName(QStringLiteral("lbTitle"));
    QFont bold = lbTitle->font();
    bold.setBold(true);
    lbTitle->setFont(bold);
    top->addWidget(lbTitle, 1);
    Label5 = new QLabel(QStringLiteral("Elapsed:"), this);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->setVisible(false);
    lbElapsed = new QLabel(QStringLiteral("00:00:00"), this);
    lbElapsed->setObjectName(QStringLiteral("lbElapsed"));
    top->addWidget(lbElapsed);
    v->addLayout(top);
    lbSubTitle = new QLabel(QStringLiteral("Press ESC to cancel"), this);
    lbSubTitle->setObjectName(QStringLiteral("lbSubTitle"));
    lbSubTitle->setMinimumWidth(360);
    v->addWidget(lbSubTitle);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    v->addWidget(ProgressBar1);
    resize(400, sizeHint().height());
}

TProgressFrm::~TProgressFrm()
{
    // Finish deletes the window without going through done(), so the worker is also stopped here,
    // while List, which a search appends to, still exists.
    FGuard.Revoke();
    StopThread();
}

std::function<void(TProgressFrm*)>& TProgressFrm::ShownHook()
{
    static std::function<void(TProgressFrm*)> hook;
    return hook;
}

std::function<int(const QString&, const QString&, uint32_t)>& TProgressFrm::AskHook()
{
    static std::function<int(const QString&, const QString&, uint32_t)> hook;
    return hook;
}

QString TProgressFrm::Title() const
{
    return lbTitle->text();
}

void TProgressFrm::SetTitle(const QString& AText)
{
    lbTitle->setText(AText);
}

// The leading folders give way to an ellipsis until the path fits AWidth.
static QString ShortenPath(const QString& AText, const QFontMetrics& AFm, int AWidth)
{
    // With no usable width there is nothing to fit into, and the text stays whole.
    if (AWidth <= 0 || AFm.horizontalAdvance(AText) <= AWidth)
        return AText;
    QStringList parts = AText.split(u'/');
    const QString ellipsis = QString(QChar(0x2026));
    // Keep the root part ("" for an absolute path) and drop the folders after it.
    while (parts.size() > 2) {
        // "/music/rock/a.mp3" splits into "", "music", "rock" and "a.mp3"; the first try is
        // "/…/rock/a.mp3", the next "/…/a.mp3".
        parts.removeAt(1);
        const QString candidate = parts.first() + u'/' + ellipsis + u'/' + parts.mid(1).join(u'/');
        if (AFm.horizontalAdvance(candidate) <= AWidth)
            return candidate;
    }
    // Reached when even the last name is too wide or the text has fewer than two slashes; then
    // single characters are cut from the left.
    return AFm.elidedText(AText, Qt::ElideLeft, AWidth);
}

void TProgressFrm::SetSubTitle(const QString& AText)
{
    FSubTitle = AText;
    lbSubTitle->setText(ShortenPath(AText, lbSubTitle->fontMetrics(), lbSubTitle->width()));
    // The elapsed time moves on only with calls like this one; no timer drives it.
    UpdateElapsed();
}

int TProgressFrm::ProgressMax() const
{
    return ProgressBar1->maximum();
}

void TProgressFrm::SetProgressMax(int AValue)
{
    ProgressBar1->setMaximum(AValue);
}

int TProgressFrm::ProgressPos() const
{
    return ProgressBar1->value();
}

void TProgressFrm::SetProgressPos(int AValue)
{
    ProgressBar1->setValue(AValue);
}

void TProgressFrm::SetProgress(double APercent, const QString& AText)
{
    // The fraction is cut off: the first of three files gives 33.33 and sets 33.
    if (APercent >= 0)
        ProgressBar1->setValue(int(APercent));
    SetSubTitle(AText);
}

QString TProgressFrm::ElapsedText(int64_t AMs)
{
    const int64_t s = AMs / 1000;
    // 3725000 ms are 3725 s, so h is 1, m is 62 % 60 = 2 and sec is 5: "1:02:05". 65000 ms give
    // "01:05".
    const int h = int(s / 3600), m = int(s / 60 % 60), sec = int(s % 60);
    return h > 0 ? QString::asprintf("%d:%.2d:%.2d", h, m, sec) : QString::asprintf("%.2d:%.2d", m, sec);
}

void TProgressFrm::UpdateElapsed()
{
    lbElapsed->setText(Label5->text() + u' ' + ElapsedText(TickCount64() - FStartTime));
}

TProgressFrm* TProgressFrm::Start(QWidget* AParentForm)
{
    auto* f = new TProgressFrm(AParentForm);
    f->FParentForm = AParentForm;
    f->SetTitle(QString());
    f->SetSubTitle(QString());
    f->show();
    f->raise();
    if (AParentForm)
        AParentForm->setEnabled(false);
    // Disabling the parent also disables its children, this window included. A child that is a
    // window can be enabled again on its own, so this must come last.
    f->setEnabled(true);
    return f;
}

void TProgressFrm::Finish(TProgressFrm* AProgress)
{
    if (!AProgress)
        return;
    // The destructor leaves the parent disabled, so it is enabled here before the window goes.
    if (AProgress->FParentForm)
        AProgress->FParentForm->setEnabled(true);
    delete AProgress;
}

void TProgressFrm::showEvent(QShowEvent* AEvent)
{
    TranslateForm(this, QStringLiteral("Progress.Captions"));
    ApplyAuxFont(this);
    // Centred on the main window (the owner), else on the screen.
    const QRect area = parentWidget() ? parentWidget()->window()->frameGeometry()
                                      : (screen() ? screen()->availableGeometry() : QRect());
    // Subtracting the window's own centre turns the area's centre into the top left corner to move
    // to.
    if (area.isValid())
        move(area.center() - rect().center());
    QDialog::showEvent(AEvent);
    if (auto& hook = ShownHook())
        hook(this);
}

void TProgressFrm::StopThread()
{
    // done() and the destructor both come here; the second call finds no worker and does nothing.
    if (!FThrd)
        return;
    FThrd->Terminate();
    // The worker's blocking calls are bound to the guard: revoked, they return at once,
    // so the join below cannot wait on this thread.
    FGuard.Revoke();
    FThrd->WaitFor();
    FThrd.reset();
}

void TProgressFrm::CancelProgress()
{
    if (FThrd) {
        FThrd->Terminate();
        done(QDialog::Rejected);
    } else {
        // This way out ends as Accepted, and a list still held goes to the callback.
        QueueToMainThread(FGuard, [this] { ProgressDone(); });
    }
}

void TProgressFrm::ProgressDone()
{
    if (Callback && List) {
        // The list is taken out of the window first, so a second done call cannot hand it over
        // again. The search has finished appending, because its done call is queued after the
        // walk.
        const std::unique_ptr<QStringList> list = std::move(List);
        Callback(*list);
    }
    done(QDialog::Accepted);
}

void TProgressFrm::closeEvent(QCloseEvent* AEvent)
{
    AEvent->accept();
    done(QDialog::Rejected);
}

void TProgressFrm::reject()
{
    CancelProgress();
}

void TProgressFrm::done(int AResult)
{
    // Every way out stops the worker first; the parent form takes input again.
    StopThread();
    if (FParentForm)
        FParentForm->setEnabled(true);
    QDialog::done(AResult);
}

// --- Routines ---------------------------------------------------------------------------------

static QWidget* ProgressOwner()
{
    if (TForm1* f = MainForm())
        return f;
    return QApplication::activeWindow();
}

void SearchFolderWithProgress(const QString& ATitle, const QString& AFolder, const TPFSearchReadyCallback& ACallback)
{
    TProgressFrm frm(ProgressOwner());
    frm.SetTitle(ATitle);
    frm.Callback = ACallback;
    // Must exist before the worker is created, which keeps the bare pointer. The later move of
    // List changes the owner, not the address.
    frm.List = std::make_unique<QStringList>();
    frm.SetThread(std::make_unique<TSearchDirThrd>(AFolder, frm.List.get(), &frm));
    // The worker may finish before exec() starts; its done call is queued and waits for the
    // dialog's event loop.
    frm.Thrd()->Start();
    frm.exec();
}

void CopyFilesWithProgress(const QString& ATitle, const QStringList& AList, const QString& ATargetDir, bool AAddNum)
{
    TProgressFrm frm(ProgressOwner());
    frm.SetTitle(ATitle);
    // No callback and no list are set, so the done call only closes the window.
    frm.SetThread(std::make_unique<TCopyFilesThrd>(ATargetDir, AList, AAddNum, &frm));
    frm.Thrd()->Start();
    frm.exec();
}
