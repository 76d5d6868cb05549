// The listener statistics reader: its thread, the per-output readings and the total/peak.
#include "broadcast/broadcast_stats.h"

#include "foundation/com_broadcast.h"
#include "foundation/com_playerini.h"
#include "foundation/qv_castserver.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_utils.h"
#include "platform/net/net_http.h"
#include "platform/sound/snd_encode.h"
#include "platform/sound/sound.h"
#include "platform/sys/sys_event.h"
#include "platform/sys/sys_thread.h"

#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace {

constexpr int kStopWaitMs = 250;

std::mutex GTimingsLock; // guards GTimings
TStatsReaderTimings GTimings;
std::atomic<int> GCycles{0};

std::shared_mutex GListenersLock; // guards GTotal and GPeak
int32_t GTotal = 0;
int32_t GPeak = 0;

std::mutex GClockLock; // guards GClock
TStatsClock GClock;

// Main thread.
TPlayerIni* GPlayerIni = nullptr;
class TStatsReaderThrd;
TStatsReaderThrd* GThread = nullptr;
int GBackgroundStops = 0;

// Repeats ReadStatsCycle, publishes its total and waits. The settings are borrowed and must
// outlive the thread, even one left to end in the background.
class TStatsReaderThrd : public TThread
{
public:
    explicit TStatsReaderThrd(TBroadcastSettings* ASettings) : TThread(QStringLiteral("StatsReader")), FSettings(ASettings) {}
    // The wait belongs here and not in the base class: Execute uses the members below, which are
    // destroyed before the base destructor runs.
    ~TStatsReaderThrd() override { TerminateAndWait(); }

    // Any thread: the flag, the requests in flight and the pending wait all end.
    void TerminateReader()
    {
        // The flags come before the event, so that a thread woken by it finds them already set and
        // does not start another round.
        Terminate();
        FAbort = true;
        FTerminateEvent.SetEvent();
    }

protected:
    void Execute() override
    {
        while (!Terminated()) {
            FTotalListeners = ReadStatsCycle(FSettings, &FAbort);
            // An interrupted ReadStatsCycle returns 0, which must not replace the last real total.
            if (Terminated())
                break;
            ++GCycles;
            {
                std::unique_lock g(GListenersLock);
                GTotal = FTotalListeners;
                if (FTotalListeners > GPeak)
                    GPeak = FTotalListeners;
            }
            // The wait starts after the round, so the period is the round's own time plus
            // CycleWaitMs, read afresh each time.
            FTerminateEvent.WaitFor(StatsReaderTimings().CycleWaitMs);
        }
    }

private:
    TBroadcastSettings* const FSettings;
    TEvent FTerminateEvent{false, false};
    std::atomic<bool> FAbort{false};
    int FTotalListeners = 0;
};

// The module's finalisation stops a reader the closing sequence left behind.
struct TStatsFinalizer
{
    // GFinalizer is defined after the locks and GClock and so is destroyed before them: the reader
    // can still use them while it is being stopped.
    ~TStatsFinalizer() { StopStatsReader(); }
} GFinalizer;

bool IsCaseless(const QString& AText, const char* APrefix)
{
    return AText.startsWith(QLatin1String(APrefix), Qt::CaseInsensitive);
}

QString Enc(const QString& AText)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(AText));
}

} // namespace

// ---------------------------------------------------------------- process-wide state

void StartStatsReader(TPlayerIni* APlayerIni)
{
    if (GThread || !APlayerIni)
        return;
    GPlayerIni = APlayerIni;
    GThread = new TStatsReaderThrd(APlayerIni);
    GThread->Start();
}

void StopStatsReader()
{
    if (!GThread)
        return;
    TStatsReaderThrd* t = GThread;
    GThread = nullptr;
    t->TerminateReader();
    if (t->WaitFor(kStopWaitMs) == wrSignaled)
        delete t;
    else {
        ++GBackgroundStops;
        TerminateThreadInBackground(t, INFINITE);
    }
}

bool StatsReaderRunning()
{
    return GThread != nullptr;
}

int StatsReaderBackgroundStops()
{
    return GBackgroundStops;
}

int StatsReaderCycles()
{
    return GCycles;
}

void SetStatsReaderTimings(const TStatsReaderTimings& ATimings)
{
    std::lock_guard g(GTimingsLock);
    GTimings = ATimings;
}

TStatsReaderTimings StatsReaderTimings()
{
    std::lock_guard g(GTimingsLock);
    return GTimings;
}

// Copies each output's data under the broadcast lock, asks the servers without it, then takes it
// again to store the answers. Returns the sum over the outputs still valid, or 0 when AStop
// interrupts; a null AStop never does.
int ReadStatsCycle(TBroadcastSettings* ASettings, const std::atomic<bool>* AStop)
{
    auto stopped = [AStop] { return AStop && AStop->load(); };
    int total = 0;
    int count = 0;
    {
        TBroadcastLock lock;
        count = ASettings ? ASettings->BOutputs->Count() : 0;
    }
    std::vector<std::unique_ptr<TStatReader>> readers;
    std::vector<int> indexes;
    for (int i = 0; i < count; ++i) {
        if (stopped())
            return total;
        auto r = std::make_unique<TStatReader>(ASettings);
        if (r->SetStatsServer(i) != 0)
            continue;
        readers.push_back(std::move(r));
        indexes.push_back(i);
    }
    std::vector<TStatReader*> all;
    for (auto& r : readers)
        all.push_back(r.get());
    // No broadcast lock is held here, so a slow server does not block other users of the settings;
    // the outputs may change meanwhile.
    TStatReader::ReadAll(all, AStop);
    if (stopped())
        return total;
    TBroadcastLock lock;
    for (size_t k = 0; k < readers.size(); ++k) {
        TStatReader& r = *readers[k];
        const int i = indexes[k];
        // An output deleted, replaced or moved during the requests gets no answer and adds nothing
        // to the total.
        if (!r.EncoderValid(i))
            continue;
        // Must precede the sum: for an internal server it is this call that fills FListeners.
        r.UpdateEncoderData(i);
        total = int(std::min<int64_t>(int64_t(total) + r.FListeners, INT32_MAX));
        TBroadcastOutput* o = ASettings->BOutputs->GetItem(i);
        const TDateTime now = StatsNow(); // read once: the minute and the stamp agree
        const int minute = MinuteOf(now);
        // Adds one history entry per change of minute: rounds at 10:15:05 and 10:15:35 give at
        // most one, the next at 10:16:05 another.
        if (minute != o->LastQMinute) {
            o->LastQMinute = minute;
            o->Q->Add(TBOListeners{o->Listeners, now});
        }
    }
    return total;
}

int32_t GetTotalListeners()
{
    std::shared_lock g(GListenersLock);
    return GTotal;
}

int32_t GetPeakListeners()
{
    std::shared_lock g(GListenersLock);
    return GPeak;
}

void SetTotalListeners(int32_t AValue)
{
    std::unique_lock g(GListenersLock);
    GTotal = AValue;
}

void SetPeakListeners(int32_t AValue)
{
    std::unique_lock g(GListenersLock);
    GPeak = AValue;
}

void SetStatsClock(TStatsClock AClock)
{
    std::lock_guard g(GClockLock);
    GClock = std::move(AClock);
}

// The clock runs with GClockLock held, so it must not call StatsNow or SetStatsClock itself: the
// mutex is not recursive. With an empty clock the time comes from Now().
TDateTime StatsNow()
{
    {
        std::lock_guard g(GClockLock);
        if (GClock)
            return GClock();
    }
    return Now();
}

// ---------------------------------------------------------------- XML answers

int StatsCount(const QString& AText)
{
    bool ok = false;
    const int v = AText.trimmed().toInt(&ok);
    return ok && v >= 0 ? v : 0; // a count below 0 is no count
}

// The result has one entry per name in the same order, null where nothing was found, so callers
// may index it unchecked. The first non-blank text wins: listeners elements holding 7 and then 9
// give 7. Broken XML ends the loop and keeps the earlier finds.
QStringList StatsXmlValues(const QByteArray& AXml, const QStringList& ANames)
{
    QStringList values;
    for (qsizetype i = 0; i < ANames.size(); ++i)
        values << QString();
    std::vector<bool> found(ANames.size(), false);
    qsizetype finds = 0;
    QXmlStreamReader x(AXml);
    QStringList open; // names of the enclosing elements
    while (finds < ANames.size() && !x.atEnd()) {
        switch (x.readNext()) {
        case QXmlStreamReader::StartElement:
            open << x.name().toString();
            break;
        case QXmlStreamReader::EndElement:
            if (!open.isEmpty())
                open.removeLast();
            break;
        case QXmlStreamReader::Characters:
            if (!x.isWhitespace() && !open.isEmpty())
                for (qsizetype i = 0; i < ANames.size(); ++i)
                    if (!found[i] && open.last().compare(ANames[i], Qt::CaseInsensitive) == 0) {
                        values[i] = x.text().toString();
                        found[i] = true;
                        ++finds;
                    }
            break;
        default:
            break;
        }
    }
    return values;
}

// Finds the source element whose mount attribute equals AMount, then returns the next listeners
// count. Element names ignore case, the mount does not. Without that mount or a count after it the
// answer is 0.
int StatsXmlMountListeners(const QByteArray& AXml, const QString& AMount)
{
    QXmlStreamReader x(AXml);
    bool inMount = false;
    QString current;
    while (!x.atEnd()) {
        switch (x.readNext()) {
        case QXmlStreamReader::StartElement:
            current = x.name().toString();
            if (!inMount && current.compare(QLatin1String("source"), Qt::CaseInsensitive) == 0 &&
                x.attributes().value(QLatin1String("mount")) == AMount)
                inMount = true;
            break;
        case QXmlStreamReader::EndElement:
            current.clear();
            break;
        case QXmlStreamReader::Characters:
            if (inMount && !x.isWhitespace() && current.compare(QLatin1String("listeners"), Qt::CaseInsensitive) == 0)
                return StatsCount(x.text().toString());
            break;
        default:
            break;
        }
    }
    return 0;
}

// ---------------------------------------------------------------- one output

TStatReader::TStatReader(TBroadcastSettings* ASettings) : FSettings(ASettings ? ASettings : GPlayerIni) {}

// Copies what the requests need while the lock is held, so that Prepare and TakeAnswer can run
// without it. Returns 0 when ready, 1 when the output or broadcasting is off, 2 without settings
// or such an index.
int TStatReader::SetStatsServer(int AIndex)
{
    TBroadcastLock lock;
    if (!FSettings || AIndex < 0 || AIndex >= FSettings->BOutputs->Count())
        return 2;
    TBroadcastOutput* o = FSettings->BOutputs->GetItem(AIndex);
    if (!o->bEnabled || !FSettings->bEnableBroadcast)
        return 1;
    // The output may be deleted during the requests, so FInEncoder must not be used before
    // EncoderValid has confirmed it. The ID tells a new output at the same address from the old
    // one.
    FInEncoder = o;
    FInEncoderID = o->ID;
    FhEncoder = o->hEncoder;
    FServer = o->sServer;
    if (IsCaseless(FServer, "http://"))
        FServer = FServer.mid(7);
    else if (IsCaseless(FServer, "https://"))
        FServer = FServer.mid(8);
    FPassword = o->bUseRelay ? o->sAdminPassword : o->sPassword;
    FRelayServer = o->sRelayAddress;
    FRelayMount = o->sRelayMount;
    FRelayType = o->bUseRelay ? o->iRelayType : -1;
    return 0;
}

TStatReader::TAnswerKind TStatReader::Prepare(TNetHttpRequest& ARequest)
{
    FListeners = 0;
    FPeakListeners = -1;
    FIntSrv = false;
    FStatError.clear();
    const int timeout = StatsReaderTimings().RequestTimeoutMs;
    ARequest.Options.ConnectTimeoutMs = timeout;
    ARequest.Options.ReadTimeoutMs = timeout;
    ARequest.Options.UserAgent = QStringLiteral("Mozilla/4.0 (compatible; Selvantro)");
    ARequest.Options.MaxBytes = 4 * 1024 * 1024;

    auto shoutcast = [&](const QString& AServer) {
        // The stream id may follow a comma: host:8000,2 gives host:8000 with sid 2, and host:8000
        // alone gives sid 1.
        const int comma = AServer.indexOf(u',');
        const QString host = comma < 0 ? AServer : AServer.left(comma);
        const QString sid = comma < 0 ? QStringLiteral("1") : AServer.mid(comma + 1);
        // The password in the query is SHOUTcast's own protocol.
        ARequest.Url = QStringLiteral("http://%1/admin.cgi?pass=%2&mode=viewxml&page=1&sid=%3")
                           .arg(host, Enc(FPassword), Enc(sid));
        return akShoutcast;
    };

    switch (FRelayType) {
    case -1:
        if (FServer.startsWith(QLatin1String("[I"))) {
            FIntSrv = true;
            return akNone;
        }
        switch (GetCastServerType(FServer)) {
        case 0:
        case 2:
            return shoutcast(FServer);
        case 1:
            return akCast;
        default: // Windows Media: no such encoder here
            return akNone;
        }
    case 0:
        // For this relay type the mount field holds the sid, joined so that the lambda can split
        // it off again.
        return shoutcast(FRelayMount.isEmpty() ? FRelayServer : FRelayServer + u',' + FRelayMount);
    case 1:
        // The prefix selects the server's own statistics, with the rest as the password: admin:xyz
        // logs in as admin with xyz. Without it the request is for one mount, as user source.
        if (FPassword.startsWith(QLatin1String("admin:"))) {
            ARequest.Options.User = QStringLiteral("admin");
            ARequest.Options.Password = FPassword.mid(6);
            ARequest.Url = QStringLiteral("http://%1/admin/stats").arg(FRelayServer);
            return akIceStats;
        }
        ARequest.Options.User = QStringLiteral("source");
        ARequest.Options.Password = FPassword;
        ARequest.Url = QStringLiteral("http://%1/admin/listclients?mount=%2").arg(FRelayServer, Enc(FRelayMount));
        return akIceListClients;
    default:
        return akNone;
    }
}

void TStatReader::TakeAnswer(TAnswerKind AKind, const TNetHttpResult& AResult)
{
    // The counts stay as Prepare left them, so a failed request shows 0 listeners and leaves the
    // output's peak alone.
    if (!AResult.Ok()) {
        FStatError = AResult.ErrorText;
        return;
    }
    switch (AKind) {
    case akShoutcast: {
        const QStringList v = StatsXmlValues(AResult.Body, {QStringLiteral("CURRENTLISTENERS"), QStringLiteral("PEAKLISTENERS")});
        FListeners = StatsCount(v[0]);
        FPeakListeners = StatsCount(v[1]);
        break;
    }
    case akIceStats:
        FListeners = FRelayMount.isEmpty() ? StatsCount(StatsXmlValues(AResult.Body, {QStringLiteral("listeners")})[0])
                                           : StatsXmlMountListeners(AResult.Body, FRelayMount);
        break;
    case akIceListClients:
        FListeners = StatsCount(StatsXmlValues(AResult.Body, {QStringLiteral("Listeners")})[0]);
        break;
    default:
        break;
    }
}

void TStatReader::ReadCast()
{
    // Icecast mount statistics through the cast, with the output's own password.
    const QByteArray xml = SndEncodeCastGetStats(FhEncoder, sndStatsIce, QByteArray());
    // Caught here because an exception leaving a std::thread's function ends the process.
    try {
        if (xml.isEmpty())
            throw EStatParseError(
                QStringLiteral("%1 (CastGetStats)").arg(GetAudioErrorText(SndErrorGetCode(), true)).toStdString());
        FListeners = StatsCount(StatsXmlValues(xml, {QStringLiteral("Listeners")})[0]);
    } catch (const EStatParseError& e) {
        FStatError = QString::fromStdString(e.what());
    }
}

void TStatReader::ReadStatsInfo(const std::atomic<bool>* AAbort)
{
    ReadAll({this}, AAbort);
}

// HTTP requests run as one batch while each cast blocks a thread of its own. AAbort reaches only
// the batch; a cast call already begun is waited out, which can make a stop take longer.
void TStatReader::ReadAll(const std::vector<TStatReader*>& AReaders, const std::atomic<bool>* AAbort)
{
    QList<TNetHttpRequest> requests;
    std::vector<std::pair<TStatReader*, TAnswerKind>> asked;
    std::vector<std::thread> casts;
    for (TStatReader* r : AReaders) {
        TNetHttpRequest q;
        const TAnswerKind kind = r->Prepare(q);
        if (kind == akCast)
            casts.emplace_back([r] { r->ReadCast(); }); // the library's call blocks: one thread each
        else if (kind != akNone) {
            requests << q;
            asked.emplace_back(r, kind);
        }
    }
    const QList<TNetHttpResult> results = NetHttpGetMany(requests, AAbort);
    for (size_t k = 0; k < asked.size(); ++k)
        asked[k].first->TakeAnswer(asked[k].second, results[qsizetype(k)]);
    // Needed before returning: the threads still write to the readers, and destroying a joinable
    // std::thread ends the process.
    for (std::thread& t : casts)
        t.join();
}

bool TStatReader::EncoderValid(int I) const
{
    // The caller holds the broadcast lock. The pointer is compared first, so FInEncoder is read
    // only when it is still in the list.
    return FSettings && I >= 0 && I < FSettings->BOutputs->Count() && FSettings->BOutputs->GetItem(I) == FInEncoder &&
           FInEncoder->ID == FInEncoderID;
}

void TStatReader::UpdateEncoderData(int AIndex)
{
    TBroadcastOutput* o = FSettings->BOutputs->GetItem(AIndex);
    if (FIntSrv)
        FListeners = o->Listeners;
    // A server's higher peak is adopted: 10 stored and 25 reported gives 25. Otherwise the stored
    // peak moves only when the current count passes it: 10 stored, none reported and 12 listening
    // gives 12.
    if (FPeakListeners == -1 || o->PeakListeners >= FPeakListeners) {
        if (FListeners > o->PeakListeners)
            o->SetPeakListeners(FListeners);
    } else
        o->SetPeakListeners(FPeakListeners);
    o->SetListeners(FListeners);
    // Stored on success too, where the empty text clears an earlier error.
    o->StatsError = FStatError;
}
