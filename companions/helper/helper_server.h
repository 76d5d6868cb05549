#pragma once

// The helper program's message window and its work: tag requests answered through
// the owner's pipe ("--info"), pictures scaled and sent back to the owner's window
// ("--picresize"). Requests are checked when they arrive and done right after the
// message has been answered, one at a time, on the program's main thread.
#include "platform/wnd/wnd_types.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <deque>
#include <memory>
#include <thread>

class QObject;
class TIpcWindow;

enum THelperMode { hmInfo, hmPicResize };

// "--info <handle>" or "--picresize <handle>" (the handle in decimal); false otherwise.
bool ParseHelperCommandLine(const QStringList& Args, THelperMode& Mode, HWND& Owner);

class THelperServer
{
public:
    THelperServer(THelperMode Mode, HWND Owner);
    ~THelperServer();
    THelperServer(const THelperServer&) = delete;
    THelperServer& operator=(const THelperServer&) = delete;

    // Registers the window and announces it to the owner; starts the watch that
    // ends the program once the owner's window is gone. False with a reason.
    bool Start(QString& Error);

private:
    struct TJob
    {
        UINT Kind;
        uint32_t RequestId;
        QByteArray Data;
    };

    LRESULT WndProc(UINT Msg, WPARAM wParam, LPARAM lParam, bool& Handled);
    LRESULT AcceptCopyData(const COPYDATASTRUCT& Cds);
    void RunJobs();
    void RunTagJob(const TJob& Job);
    void RunPictureJob(const TJob& Job);
    void WatchOwner();

    THelperMode FMode;
    HWND FOwner;
    QString FPipeName;
    std::unique_ptr<TIpcWindow> FWnd;
    std::deque<TJob> FJobs;
    bool FJobsQueued = false;
    std::unique_ptr<QObject> FJobsContext; // a queued run of the jobs dies with the server
    std::atomic<bool> FStopWatch{false};
    std::thread FWatch;
};
