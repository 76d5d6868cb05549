#pragma once

// The statistics database "EncoderStats.db" in the data folder: every five minutes one row
// per enabled output with its current listeners, and the average-listener queries per hour
// or per day of the statistics pane and the remote interface.
//
// Main thread only (the timer, the pane, the settings dialog, the remote interface's calls
// carried over). The broadcast lock is held only while the outputs' ids and counts are
// copied, never during SQL. Every operation runs in one transaction; a database error is
// reported through OnError, never shown, and the operation is dropped.
#include "foundation/tdatetime.h"
#include "platform/db/db.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>

#include <functional>
#include <memory>

class TBroadcastSettings;

enum TStatsResolution { srHour, srDay };

struct TStatsDataItem
{
    QString Date; // "yyyy-mm-dd"
    int Hour = 0;
    int L = 0; // average listeners
};
using TStatsData = QVector<TStatsDataItem>;

// One output's sample.
struct TListenerData
{
    QString EncoderID;
    int Listeners = 0;
};

// A statistics query: its text and the values of its named parameters travel together.
struct TStatsSQL
{
    QString SQL;
    TDbParams Params;
};

class Tdm_stats : public QObject
{
public:
    explicit Tdm_stats(QObject* AParent = nullptr);
    ~Tdm_stats() override;

    // Opens "<data folder>EncoderStats.db" (creating it and its tables) and starts the
    // five-minute collection, even when the opening failed: each operation retries it.
    void Start();
    // Closes the database and stops the collection; until the next Start nothing opens it.
    void Stop();

    // One collection (the timer's handler).
    void tmrCollectStatsTimer();
    static TStatsSQL CreateStatsSQL(TDateTime AFrom, TDateTime ATo, TStatsResolution AResolution,
                                    const QString& AEncoderID);
    // The rows of such a query; empty while stopped or on an error (rows read before it stay).
    TStatsData GetStats(const TStatsSQL& ASQL);
    void DeleteDataForEncoder(const QString& AEncoderID);

    // The module and the error text ("%s (%d)" of each engine error).
    std::function<void(Tdm_stats*, const QString&)> OnError;

    // The outputs sampled (null: the process's PlayerIni) and the program clock (null:
    // AdjustedNow); tests set their own.
    TBroadcastSettings* Settings = nullptr;
    std::function<TDateTime()> Clock;

    QTimer tmrCollectStats;
    QString DBPath() const { return FDBPath; }
    bool Connected() const { return FConnected; }
    bool DatabaseOpen() const;

    static constexpr int CollectIntervalMs = 300000;

private:
    void OpenDatabase();
    void CheckSchema();
    // Runs AOperation in one transaction (step by step as described above); false when it
    // did not run or failed.
    bool RunOperation(const std::function<void(TDbConnection&)>& AOperation);
    void ReportCurrentError();

    std::unique_ptr<TDbConnection> FDBConn;
    QString FDBPath;
    bool FConnected = false;
};

// The one instance, created by the program at start-up (null until then). Main thread.
Tdm_stats* dm_stats();
void SetDmStats(Tdm_stats* AInstance);
