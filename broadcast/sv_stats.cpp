// The statistics database: opening and schema, the five-minute collection, the queries.
#include "broadcast/sv_stats.h"

#include "foundation/com_broadcast.h"
#include "foundation/com_playerini.h"
#include "foundation/com_settings.h"
#include "foundation/sv_paths.h"

#include <QDate>
#include <QDateTime>

#include <cmath>

namespace {

Tdm_stats* GInstance = nullptr;

const QString kCreateStats =
    QStringLiteral("CREATE TABLE stats (eid TEXT NOT NULL, listeners INT,date INT, hour INT, minute INT)");

// The whole day count of a date-time, as the queries and the rows store it.
double DayCount(TDateTime AValue)
{
    return std::trunc(std::round(AValue * 1e8) / 1e8);
}

} // namespace

Tdm_stats* dm_stats()
{
    return GInstance;
}

void SetDmStats(Tdm_stats* AInstance)
{
    GInstance = AInstance;
}

Tdm_stats::Tdm_stats(QObject* AParent) : QObject(AParent)
{
    tmrCollectStats.setInterval(CollectIntervalMs);
    connect(&tmrCollectStats, &QTimer::timeout, this, [this] { tmrCollectStatsTimer(); });
}

Tdm_stats::~Tdm_stats()
{
    if (GInstance == this)
        GInstance = nullptr;
}

bool Tdm_stats::DatabaseOpen() const
{
    return FDBConn && FDBConn->Connected();
}

void Tdm_stats::Start()
{
    FDBPath = GetDataFolder() + QStringLiteral("EncoderStats.db");
    OpenDatabase();
    tmrCollectStats.setInterval(CollectIntervalMs);
    tmrCollectStats.start();
}

void Tdm_stats::Stop()
{
    if (FDBConn)
        FDBConn->Close();
    FConnected = false;
    tmrCollectStats.stop();
}

void Tdm_stats::ReportCurrentError()
{
    QString text;
    try {
        throw;
    } catch (const EDbEngineError& e) {
        text = e.FormatErrors();
    } catch (const EDatabaseError& e) {
        text = e.Message();
    }
    if (OnError)
        OnError(this, text);
}

void Tdm_stats::OpenDatabase()
{
    FConnected = true;
    try {
        // The connection is defined once, with the path of the first Start.
        if (!FDBConn) {
            TDbConnectParams p;
            p.Driver = TDbDriver::SQLite;
            p.Database = FDBPath;
            p.JournalMode = QStringLiteral("WAL");
            p.Synchronous = QStringLiteral("NORMAL");
            p.BusyTimeout = 10000;
            p.PageSize = 4096;
            FDBConn = TDbConnection::Create(p);
        }
        if (!FDBConn->Connected())
            FDBConn->Open();
        CheckSchema();
    } catch (const EDatabaseError&) {
        ReportCurrentError();
    }
}

void Tdm_stats::CheckSchema()
{
    TDbConnection& c = *FDBConn;
    int version = 0;
    if (c.OpenSQL(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name='version'")).IsEmpty()) {
        c.ExecSQL(QStringLiteral("CREATE TABLE version (ver INT)"));
        c.ExecSQL(QStringLiteral("DELETE FROM version"));
        c.ExecSQL(QStringLiteral("INSERT INTO version (ver) VALUES (:v)"), {{QStringLiteral("v"), 1}});
        version = 0;
    } else {
        const TDbResult r = c.OpenSQL(QStringLiteral("SELECT ver FROM version"));
        version = r.IsEmpty() ? 0 : int(DbAsInt64(r.Value(0, 0)));
    }
    if (version >= 1)
        return; // a newer schema is left as it is
    c.ExecSQL(kCreateStats);
    c.ExecSQL(QStringLiteral("UPDATE version SET ver=:v"), {{QStringLiteral("v"), 1}});
}

bool Tdm_stats::RunOperation(const std::function<void(TDbConnection&)>& AOperation)
{
    if (!FConnected)
        return false; // stopped: nothing opens the file
    try {
        if (!DatabaseOpen()) {
            if (FDBConn)
                FDBConn->Close();
            OpenDatabase();
        }
        if (!DatabaseOpen())
            return false;
        TDbConnection& c = *FDBConn;
        c.StartTransaction();
        try {
            AOperation(c);
            c.Commit();
        } catch (...) {
            c.Rollback();
            throw;
        }
        return true;
    } catch (const EDatabaseError&) {
        ReportCurrentError();
        return false;
    }
}

void Tdm_stats::tmrCollectStatsTimer()
{
    QVector<TListenerData> data;
    {
        TBroadcastLock lock;
        TBroadcastSettings* s = Settings ? Settings : static_cast<TBroadcastSettings*>(PlayerIni());
        for (int i = 0; s && i < s->BOutputs->Count(); ++i) {
            const TBroadcastOutput* o = s->BOutputs->GetItem(i);
            TListenerData d;
            if (o->bEnabled) {
                d.EncoderID = o->EncoderID;
                d.Listeners = o->Listeners;
            }
            data << d;
        }
    }
    // The clock is read once, so the date, hour and minute belong to one moment.
    const TDateTime now = Clock ? Clock() : AdjustedNow();
    const int date = int(DayCount(now));
    const int hour = HourOf(now);
    const int minute = MinuteOf(now);
    RunOperation([&](TDbConnection& c) {
        auto st = c.Prepare(
            QStringLiteral("INSERT INTO stats (eid, listeners, date, hour, minute) VALUES (:p1, :p2, :p3, :p4, :p5)"));
        for (const TListenerData& d : data) {
            if (d.EncoderID.isEmpty())
                continue;
            st->Bind(QStringLiteral("p1"), d.EncoderID);
            st->Bind(QStringLiteral("p2"), qint32(d.Listeners));
            st->Bind(QStringLiteral("p3"), qint32(date));
            st->Bind(QStringLiteral("p4"), qint32(hour));
            st->Bind(QStringLiteral("p5"), qint32(minute));
            st->Exec();
        }
    });
}

TStatsSQL Tdm_stats::CreateStatsSQL(TDateTime AFrom, TDateTime ATo, TStatsResolution AResolution,
                                    const QString& AEncoderID)
{
    TStatsSQL q;
    QString s = QStringLiteral("SELECT eid, date, hour, round(avg(listeners)) av FROM stats WHERE ");
    if (!AEncoderID.isEmpty()) {
        s += QStringLiteral("eid = :eid AND ");
        q.Params.insert(QStringLiteral("eid"), AEncoderID);
    }
    s += QStringLiteral("((date = :fromdate AND hour >= :fromhour) OR (date > :fromdate)) AND ");
    s += QStringLiteral("((date = :todate AND hour <= :tohour) OR (date < :todate)) ");
    s += AResolution == srHour ? QStringLiteral("GROUP BY eid, date, hour") : QStringLiteral("GROUP BY eid, date");
    q.Params.insert(QStringLiteral("fromdate"), qint64(DayCount(AFrom)));
    q.Params.insert(QStringLiteral("fromhour"), HourOf(AFrom));
    q.Params.insert(QStringLiteral("todate"), qint64(DayCount(ATo)));
    q.Params.insert(QStringLiteral("tohour"), HourOf(ATo));
    if (AEncoderID.isEmpty())
        s = AResolution == srHour
                ? QStringLiteral("SELECT date, hour, sum(av) av FROM (%1) GROUP BY date, hour ORDER BY date, hour ASC").arg(s)
                : QStringLiteral("SELECT date, hour, sum(av) av FROM (%1) GROUP BY date ORDER BY date ASC").arg(s);
    q.SQL = s;
    return q;
}

TStatsData Tdm_stats::GetStats(const TStatsSQL& ASQL)
{
    TStatsData data;
    RunOperation([&](TDbConnection& c) {
        const TDbResult r = c.OpenSQL(ASQL.SQL, ASQL.Params);
        const int cDate = r.ColumnIndex(QStringLiteral("date"));
        const int cHour = r.ColumnIndex(QStringLiteral("hour"));
        const int cAv = r.ColumnIndex(QStringLiteral("av"));
        data.resize(r.RowCount());
        for (int i = 0; i < r.RowCount(); ++i) {
            const QDateTime day = DateTimeToQt(TDateTime(DbAsInt64(r.Value(i, cDate))));
            data[i].Date = day.isValid() ? day.date().toString(QStringLiteral("yyyy-MM-dd")) : QString();
            data[i].Hour = int(DbAsInt64(r.Value(i, cHour)));
            data[i].L = int(std::llround(DbAsDouble(r.Value(i, cAv))));
        }
    });
    return data;
}

void Tdm_stats::DeleteDataForEncoder(const QString& AEncoderID)
{
    RunOperation([&](TDbConnection& c) {
        c.ExecSQL(QStringLiteral("DELETE FROM stats WHERE eid=:p1"), {{QStringLiteral("p1"), AEncoderID}});
    });
}
