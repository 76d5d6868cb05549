#pragma once

// "Send Bug Reports": lists the crash handler's "bugreport*.txt" files of the data
// folder and, only when the user presses "Send", packs them into one ZIP and uploads
// it (TBugreportSender, a thread of its own). Report files are deleted only after a
// successful upload. Main thread, except the sender's run.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

#include "platform/wnd/wnd_types.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

// The endpoint's base address ("https://host[:port]"); empty: reports cannot be sent.
QString BugReportEndpoint();
void SetBugReportEndpoint(const QString& AValue); // tests
// The report files of the data folder, sorted by name.
QStringList ListBugReports();
// Senders whose thread still runs (tests wait for 0).
int RunningBugReportSenders();

struct TBugreportSenderState;

// The sender: packs and uploads on its own thread; lines and the error box reach the
// window through its handle, so nothing arrives once the window is gone.
class TBugreportSender
{
public:
    TBugreportSender(HWND AWnd, const QStringList& AFiles, const QString& AEndpoint);
    ~TBugreportSender(); // asks the thread to stop and lets it end in the background
    void Start();
    void Stop();

    static constexpr UINT WM_BR_LINE = 0x8000 + 0x51;  // lParam: const QString*
    static constexpr UINT WM_BR_ERROR = 0x8000 + 0x52; // lParam: const QString*
    static constexpr UINT WM_BR_DONE = 0x8000 + 0x53;  // wParam: 1 success

private:
    std::shared_ptr<TBugreportSenderState> FState;
};

class TSendBugReportsFrm : public QDialog
{
public:
    explicit TSendBugReportsFrm(QWidget* AParent = nullptr);
    ~TSendBugReportsFrm() override;

    void Send();

    QTreeWidget* lvFiles = nullptr;
    QPlainTextEdit* memoReport = nullptr; // the selected file's text
    QPlainTextEdit* Memo1 = nullptr;      // the progress lines
    QLabel* lbNoEndpoint = nullptr;
    QPushButton* btSend = nullptr;
    QPushButton* Button1 = nullptr; // "OK"
    bool Finished = false;
    bool Succeeded = false;

protected:
    void done(int AResult) override;

private:
    void AddLine(const QString& ALine);
    void ShowSelected();

    HWND FWnd = 0;
    QStringList FFiles;
    std::unique_ptr<TBugreportSender> FSender;
};

// Help > "Send bug reports".
void ShowSendBugReportsWindow();
