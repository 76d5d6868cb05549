/*
 * Tracks files whose last save failed, with at most one standing failure for each. NoteSaveFailed
 * records and logs a failure, NoteSaved removes it, and both then queue the change callback to the
 * main thread. GLock guards the list; the depth counter and callback belong to the main thread.
 */
#include "foundation/sv_savestatus.h"

#include "foundation/qv_utils_thread.h"
#include "foundation/sv_processflags.h"
#include "foundation/sv_report.h"
#include "platform/sys/sys_thread.h"

#include <QList>
#include <QPair>

#include <cstdio>
#include <mutex>

namespace {

int GBackgroundDepth = 0; // main thread
std::mutex GLock;
QList<QPair<QString, QString>> GFailures; // file, text; newest last; GLock
std::function<void()> GChanged;           // main thread

void Changed()
{
    // The callback is read when the queued call runs, so workers do not touch GChanged.
    QueueToMainThread([] {
        if (GChanged)
            GChanged();
    });
}

} // namespace

TBackgroundSaves::TBackgroundSaves()
{
    ++GBackgroundDepth;
}

TBackgroundSaves::~TBackgroundSaves()
{
    --GBackgroundDepth;
}

bool BackgroundSaves()
{
    // The thread test comes first, so a worker does not read the unguarded counter.
    return (TThread::IsMainThread() && GBackgroundDepth > 0) || ProgramClosing();
}

void NoteSaveFailed(const QString& AFile, const QString& AText)
{
    if (ProgramClosing()) {
        // What the close could not save is said on its way out: the log may be gone or
        // unwritable by then.
        std::fprintf(stderr, "%s\n", qUtf8Printable(AText));
        std::fflush(stderr);
    }
    {
        std::lock_guard lock(GLock);
        for (qsizetype i = 0; i < GFailures.size(); ++i)
            if (GFailures[i].first == AFile) {
                if (GFailures[i].second == AText)
                    return; // already logged and shown
                // A new text moves the file to the end, making it the failure SaveFailureText
                // shows.
                GFailures.removeAt(i);
                break;
            }
        GFailures.append({AFile, AText});
    }
    // Runs after GLock is released, since on the main thread it sends a window message and waits.
    ReportErrorSafe(AText);
    Changed();
}

void NoteSaved(const QString& AFile)
{
    {
        std::lock_guard lock(GLock);
        const qsizetype before = GFailures.size();
        GFailures.removeIf([&](const QPair<QString, QString>& f) { return f.first == AFile; });
        if (GFailures.size() == before)
            return;
    }
    Changed();
}

QString SaveFailureText()
{
    std::lock_guard lock(GLock);
    return GFailures.isEmpty() ? QString() : QStringLiteral("Not saved: ") + GFailures.last().second;
}

void SetSaveStatusChanged(std::function<void()> AProc)
{
    GChanged = std::move(AProc);
}

void ResetSaveStatus()
{
    std::lock_guard lock(GLock);
    GFailures.clear();
}
