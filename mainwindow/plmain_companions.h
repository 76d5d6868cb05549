#pragma once

// The jingle buttons' durations, probed on a worker so that nothing on the main thread
// waits for a file: each answer comes back to the main thread, is kept by the file's
// path and time stamp, and fills its hint then. Main thread, but for the probes.

#include "foundation/qv_utils_thread.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QThreadPool>

#include <functional>

class TJingleDurations
{
public:
    TJingleDurations();
    // Revokes the answers still queued and waits for the probe running now.
    ~TJingleDurations();
    // The file's duration in ms when known; otherwise starts its probe (once) and
    // answers -1: ADone runs on the main thread when the answer is in.
    int64_t Get(const QString& AFile, const std::function<void()>& ADone);
    int Pending() const { return int(FPending.size()); }

private:
    static QString Key(const QString& AFile);
    QHash<QString, int64_t> FCache;
    QHash<QString, QList<std::function<void()>>> FPending; // the callers waiting for each probe
    QThreadPool FPool;
    TLifetimeGuard FGuard;
};
