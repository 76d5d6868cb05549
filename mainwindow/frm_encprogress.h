#pragma once

// "Encoding files...": converts the files of "Convert file..." one after another with
// the conversion helper (selvantro_helper, started here as an argument list and
// watched), which reports through WM_SV_STARTENCODING. Stays on top; hidden while a
// stop waits for the current file to end, freed after. Main thread only.

#include "foundation/sv_mainmessages.h"

#include <QStringList>
#include <QWidget>

#include <memory>

class QLabel;
class QProcess;
class QProgressBar;
class TIpcWindow;
class TPlaylistFr;

class TProgFrm : public QWidget
{
public:
    TProgFrm(QWidget* AOwner, const QStringList& AFiles);
    ~TProgFrm() override;

    // The window other processes send WM_SV_STARTENCODING to.
    HWND GlobalHandle() const;
    HWND Handle() const;
    // WM_SV_STARTENCODING: 0 maximum, 1 position (answers 1 when a stop was requested),
    // 2 the current file is done.
    LRESULT StartEncodingMessage(WPARAM AParam, LPARAM AValue);
    void UpdateCaption();
    // The helper's arguments for the current file (after the program).
    QStringList HelperArguments() const;
    // The helper program (the program folder's selvantro_helper unless set).
    QString HelperProgram;

    QLabel* Label1;
    QProgressBar* ProgressBar1;
    QStringList FilesList;
    int curfile = 0;
    int maxfile = 0;
    bool EncStopFlag = false;
    bool Interrupted = false;
    QString FN, cmd, outdir, ext, preset;

protected:
    void closeEvent(QCloseEvent* AEvent) override;

private:
    void StartEncoding();
    void HelperFinished(QProcess* AProcess, int ACode);
    std::unique_ptr<TIpcWindow> FWnd;
    QProcess* FHelper = nullptr; // the helper of the current file
    bool FDoneReceived = false;  // its wParam 2 arrived
};

// "Convert file..." of a playlist view: the converter dialog, then a progress window
// over the selected rows' files. Main thread.
void ConvertSelectedFiles(TPlaylistFr* AFrame);
// The progress window of a conversion in work, or nullptr (the last one made).
TProgFrm* EncodingProgressWindow();
