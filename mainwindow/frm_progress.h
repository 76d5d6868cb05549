#pragma once

// The small progress window over a folder search or a file copy that runs on a worker
// thread, cancelled with Esc; also usable without modality by a caller that reports
// its own progress (Start/Finish). The window and its labels belong to the main
// thread; the workers reach it only through blocking calls bound to its lifetime.

#include "foundation/qv_utils_thread.h"

#include <QDialog>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QLabel;
class QProgressBar;
class TProgressFrm;

// Receives the search result on the main thread.
using TPFSearchReadyCallback = std::function<void(const QStringList& AList)>;

// A worker under the window: started once, told to stop through its flag, joined by
// the window's close.
class TProgressThrd
{
public:
    explicit TProgressThrd(TProgressFrm* AFrm);
    virtual ~TProgressThrd(); // joins
    void Start();
    void Terminate() { FTerminated.store(true); } // any thread
    bool Terminated() const { return FTerminated.load(); }
    void WaitFor();

protected:
    virtual void Execute() = 0;
    // Runs AProc on the main thread while the worker waits; false when the window has
    // closed (AProc did not run).
    bool Sync(const std::function<void()>& AProc);
    // The closing message: the sub-title "Please wait..." and the done call, queued.
    void SignalDone();
    TProgressFrm* FFrm;
    TLifetimeToken FToken;

private:
    std::atomic<bool> FTerminated{false};
    std::thread FThread;
};

// Walks a folder tree for playable files (sorted listings, link loops cut).
class TSearchDirThrd : public TProgressThrd
{
public:
    TSearchDirThrd(const QString& ADir, QStringList* AList, TProgressFrm* AFrm);

protected:
    void Execute() override;

private:
    void SearchDir(const QString& ADir);
    void ShowFolder(const QString& ADir); // any folder walked: queued to the sub-title
    QString FDir;
    QStringList* FList; // not owned; touched only by this thread until it ends
    QString FCurDir;
    QStringList FExt;   // own copy of the playable extensions
    std::vector<std::pair<uint64_t, uint64_t>> FPath; // (device, inode) of the folders walked into
    std::mutex FShowLock; // guards FShowDir and FShowQueued
    QString FShowDir;
    bool FShowQueued = false;
};

// Copies files into a folder, numbered on request; an existing target is an error.
class TCopyFilesThrd : public TProgressThrd
{
public:
    TCopyFilesThrd(const QString& ATargetDir, const QStringList& AList, bool AAddNum, TProgressFrm* AFrm);

protected:
    void Execute() override;

private:
    // Copies in chunks, checking the stop flag between them; a stopped or failed copy
    // removes its partial target. Raises with the error text.
    void CopyOne(const QString& ASource, const QString& ATarget);
    QString FTargetDir; // with a trailing slash
    QStringList FList;
    bool FAddNum;
};

class TProgressFrm : public QDialog
{
public:
    explicit TProgressFrm(QWidget* AOwner);
    ~TProgressFrm() override;

    QString Title() const;
    void SetTitle(const QString& AText);
    QString SubTitle() const { return FSubTitle; } // the full text last set
    // Shortened to the label's width as a path, then the elapsed time.
    void SetSubTitle(const QString& AText);
    QWidget* ParentForm() const { return FParentForm; }
    void SetParentForm(QWidget* AForm) { FParentForm = AForm; }
    int ProgressMax() const;
    void SetProgressMax(int AValue);
    int ProgressPos() const;
    void SetProgressPos(int AValue);
    // A negative percentage keeps the bar; then the sub-title.
    void SetProgress(double APercent, const QString& AText);
    void UpdateElapsed();
    // "%d:%.2d:%.2d" from an hour on, else "%.2d:%.2d".
    static QString ElapsedText(int64_t AMs);

    // Without modality: owned by and shown above AParentForm, which is disabled until
    // Finish, which frees the window.
    static TProgressFrm* Start(QWidget* AParentForm);
    static void Finish(TProgressFrm* AProgress);

    // Esc: the worker is told to stop and the window closes, handing nothing over;
    // without a worker the done call is queued.
    void CancelProgress();
    // The done call: the list goes to the callback, then the window closes.
    void ProgressDone();

    // The worker (owned); the window's close stops and joins it.
    void SetThread(std::unique_ptr<TProgressThrd> AThrd) { FThrd = std::move(AThrd); }
    TProgressThrd* Thrd() const { return FThrd.get(); }
    TPFSearchReadyCallback Callback;
    std::unique_ptr<QStringList> List; // owned until handed to the callback
    const TLifetimeGuard& Guard() const { return FGuard; }
    int64_t StartTime() const { return FStartTime; }

    QLabel* lbTitle;
    QLabel* Label5; // "Elapsed:", hidden; the prefix of the elapsed time
    QLabel* lbElapsed;
    QLabel* lbSubTitle;
    QProgressBar* ProgressBar1;

    // Tests: called when a window shows, and the copy error question (MyMessageBox
    // unless set); both on the main thread.
    static std::function<void(TProgressFrm*)>& ShownHook();
    static std::function<int(const QString& AText, const QString& ACaption, uint32_t AFlags)>& AskHook();

protected:
    void showEvent(QShowEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;
    void reject() override; // Esc
    void done(int AResult) override;

private:
    void StopThread();
    TLifetimeGuard FGuard;
    std::unique_ptr<TProgressThrd> FThrd;
    QWidget* FParentForm = nullptr;
    QString FSubTitle;
    int64_t FStartTime;
};

// A modal search under a window owned by the main window; ACallback gets the files
// when the search ends (not when it is cancelled).
void SearchFolderWithProgress(const QString& ATitle, const QString& AFolder, const TPFSearchReadyCallback& ACallback);
// A modal copy of AList into ATargetDir ("%.3d. " numbering with AAddNum).
void CopyFilesWithProgress(const QString& ATitle, const QStringList& AList, const QString& ATargetDir,
                           bool AAddNum);
