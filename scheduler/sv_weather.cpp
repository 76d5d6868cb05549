/*
 * Fetches today's weather and tomorrow's forecast on a worker thread and turns them into a file of
 * name=value lines. The constructor copies service, key and host from the settings; Execute then
 * runs one of two fetches, with one retry, and reports the outcome on the main thread. The XML
 * path saves the raw replies and parses the saved files, so an older forecast can still serve when
 * its download fails. The JSON path keeps its values in memory and saves them once the whole read
 * has succeeded. One lock lets a single fetch run at a time.
 */
#include "scheduler/sv_weather.h"

#include "foundation/ansi_codepage.h"
#include "foundation/com_playerini.h"
#include "foundation/com_settings.h"
#include "foundation/file_utils.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_commands.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_report.h"
#include "foundation/sv_utils_titles.h"
#include "foundation/tdatetime.h"
#include "platform/net/net_http.h"
#include "platform/sys/sys_event.h"
#include "scheduler/sv_scheduler_links.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QXmlStreamReader>

#include <atomic>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// Milliseconds. These three are atomic because the setters and the worker threads may touch them
// at the same time.
std::atomic<int> GRetryDelay{10000};
std::atomic<int> GConnectTimeout{15000};
std::atomic<int> GReadTimeout{15000};
std::mutex GHookLock;
std::function<void(bool)> GDoneHook; // guarded by GHookLock
std::mutex GFetchLock;                // one fetch at a time
std::mutex GHostsLock;
TWeatherHosts GHosts; // guarded by GHostsLock

constexpr int64_t kMaxReply = 1024 * 1024;
// Miles per hour in one metre per second: 10 m/s gives 22.37, written as "22".
constexpr double kMph = 2.236936;

// An error line from the worker: queued, so the fetch never waits on the main thread for it.
void WeatherError(const QString& AText)
{
    // The text is captured by value, since the queued call runs after this function has returned.
    QueueToMainThread([AText] { SchedulerReportError(AText); });
}

QString Enc(const QString& AValue)
{
    // The values go into query strings and paths, where a space, a comma or an "&" would break the
    // address: "New York,US" becomes "New%20York%2CUS". The encoded result is plain ASCII, so
    // Latin-1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(AValue));
}

// The HTTP layer's failure as a message; never the address, which holds the key.
QString HttpErrorText(const TNetHttpResult& AR)
{
    switch (AR.Error) {
    case netErrScheme:
        return QStringLiteral("only https addresses are allowed");
    case netErrTimeout:
        return QStringLiteral("time-out");
    case netErrTls:
        return QStringLiteral("TLS handshake or certificate failed");
    case netErrStatus:
        return QStringLiteral("HTTP status %1").arg(AR.Status);
    case netErrTooLarge:
        return QStringLiteral("reply too large");
    case netErrAborted:
        return QStringLiteral("aborted");
    default:
        return QStringLiteral("connection failed");
    }
}

// A GET over https only: verified TLS 1.2+, the time-outs, a capped reply.
struct THttpError
{
    QString Message;
};
TNetHttpResult Get(const QString& AUrl)
{
    // The time-outs are read anew for each request, so a change takes effect from the next request
    // of a fetch already running.
    TNetHttpOptions o;
    o.ConnectTimeoutMs = GConnectTimeout;
    o.ReadTimeoutMs = GReadTimeout;
    o.MaxBytes = kMaxReply;
    o.HttpsOnly = true;
    TNetHttpResult r = NetHttpGet(AUrl, o);
    // A reply cut off at kMaxReply (1 MiB) still counts as Ok, so it is turned into an error here.
    // Callers therefore get complete bodies or an exception.
    if (r.Ok() && r.Truncated) {
        r.Error = netErrTooLarge;
    }
    if (!r.Ok())
        throw THttpError{HttpErrorText(r)};
    return r;
}

// Ordered name=value pairs; a later value of a name replaces the earlier one in place.
class TValues
{
public:
    void Set(const QString& AName, const QString& AValue)
    {
        for (auto& [n, v] : FItems)
            if (n == AName) {
                v = AValue;
                return;
            }
        FItems.emplace_back(AName, AValue);
    }
    QString Get(const QString& AName) const
    {
        for (const auto& [n, v] : FItems)
            if (n == AName)
                return v;
        return QString();
    }
    // The whole file, replaced at once in the ANSI code page.
    void Save() const
    {
        // Empty values are written too, as "name=" with nothing behind it. The names and values
        // must hold no line break and no extra "=", which is why texts from the services pass
        // through CleanWeatherText first.
        QString text;
        for (const auto& [n, v] : FItems)
            text += n + QLatin1Char('=') + v + QStringLiteral("\r\n");
        QString path;
        GetWeatherFilePath(2, path);
        QDir().mkpath(QFileInfo(path).absolutePath());
        WriteFileAtomic(path, AnsiEncode(text));
    }

private:
    std::vector<std::pair<QString, QString>> FItems;
};

// No weather figure (temperature in kelvin, pressure, wind, humidity) comes near this:
// a value beyond it is a read error, checked before any conversion.
constexpr double kMaxWeatherValue = 1e6;
bool InWeatherRange(double AValue)
{
    return std::isfinite(AValue) && std::fabs(AValue) <= kMaxWeatherValue;
}

// Numbers with "." as the separator; a text that is no number, or one out of range,
// gives an empty value.
bool ToNumber(const QString& AText, double& AValue)
{
    bool ok = false;
    AValue = AText.trimmed().toDouble(&ok);
    return ok && InWeatherRange(AValue);
}
QString NoDecimals(double AValue)
{
    return QString::number(AValue, 'f', 0);
}
// "295.4" gives 22.25 and so "22". Going through an integer also drops the sign of a negative
// zero: "273" gives -0.15, which rounds to -0 and is written as "0".
QString KelvinToC(const QString& AText)
{
    double v;
    return ToNumber(AText, v) ? QString::number(int64_t(std::nearbyint(v - 273.15))) : QString();
}
QString KelvinToF(const QString& AText)
{
    double v;
    return ToNumber(AText, v) ? QString::number(int64_t(std::nearbyint((v - 273.15) * 9 / 5 + 32))) : QString();
}
// With a factor of 1 this only checks and rounds the number.
QString Scaled(const QString& AText, double AFactor)
{
    double v;
    return ToNumber(AText, v) ? NoDecimals(v * AFactor) : QString();
}
// "72" gives 40 * 5 / 9 = 22.2 and so "22". An empty text stays empty.
QString FahrenheitToC(const QString& AText)
{
    double v;
    return ToNumber(AText, v) ? NoDecimals((v - 32) * 5 / 9) : QString();
}

// AKind picks the file: 0 for the current weather, 1 for the forecast. Kind 2 is the values file
// that TValues::Save writes. The folder is created first because it may not exist yet.
void SaveReply(int AKind, const QByteArray& ABody)
{
    QString path;
    GetWeatherFilePath(AKind, path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    WriteFileAtomic(path, ABody);
}

// --- JSON replies ---------------------------------------------------------------------------------

struct TJsonError
{
    QString Message;
};

// Walks a dotted path one object at a time: "Wind.Speed.Metric.Value" needs three nested objects
// before the value. A missing name yields an undefined value, which fails either at the next step
// or at the final check, so the result is never null or undefined. Array indexes are not
// supported; callers pass in the array's item.
QJsonValue Member(const QJsonValue& AValue, const QString& APath)
{
    QJsonValue v = AValue;
    for (const QString& part : APath.split(QLatin1Char('.'))) {
        if (!v.isObject())
            throw TJsonError{QStringLiteral("missing value ") + APath};
        v = v.toObject().value(part);
    }
    if (v.isUndefined() || v.isNull())
        throw TJsonError{QStringLiteral("missing value ") + APath};
    return v;
}
// Rounds to a whole number, 71.6 to "72". A number sent as a JSON string is refused, not
// converted.
QString NumberAt(const QJsonValue& AValue, const QString& APath)
{
    const QJsonValue v = Member(AValue, APath);
    if (!v.isDouble())
        throw TJsonError{QStringLiteral("not a number: ") + APath};
    if (!InWeatherRange(v.toDouble()))
        throw TJsonError{QStringLiteral("out of range: ") + APath};
    return NoDecimals(v.toDouble());
}
QString TextAt(const QJsonValue& AValue, const QString& APath)
{
    const QJsonValue v = Member(AValue, APath);
    if (!v.isString())
        throw TJsonError{QStringLiteral("not a text: ") + APath};
    return CleanWeatherText(v.toString());
}
// An empty array passes, so callers have to test isEmpty before they use first().
QJsonArray ArrayReply(const QByteArray& ABody)
{
    QJsonParseError e;
    const QJsonDocument doc = QJsonDocument::fromJson(ABody, &e);
    if (e.error != QJsonParseError::NoError)
        throw TJsonError{QStringLiteral("reply is not JSON: ") + e.errorString()};
    if (!doc.isArray())
        throw TJsonError{QStringLiteral("reply is not a JSON array")};
    return doc.array();
}

} // namespace

// Returns a copy made under the lock, so a thread being set up never sees half-replaced hosts.
TWeatherHosts WeatherHosts()
{
    std::lock_guard g(GHostsLock);
    return GHosts;
}

// Affects threads created from now on; an existing one keeps the host that its constructor copied.
void SetWeatherHosts(const TWeatherHosts& AHosts)
{
    std::lock_guard g(GHostsLock);
    GHosts = AHosts;
}

void SetWeatherRetryDelay(int AMs)
{
    GRetryDelay = AMs;
}

void SetWeatherHttpTimeouts(int AConnectMs, int AReadMs)
{
    GConnectTimeout = AConnectMs;
    GReadTimeout = AReadMs;
}

// The hook runs on the main thread at the end of each update, with the outcome as its argument. An
// empty function removes it.
void SetWeatherDoneHook(std::function<void(bool)> AHook)
{
    std::lock_guard g(GHookLock);
    GDoneHook = std::move(AHook);
}

// Makes a service's text fit for one name=value line: "N=W" followed by a line break becomes "NW".
// The cut to 64 characters comes last, so removed characters do not count.
QString CleanWeatherText(const QString& AText)
{
    QString out;
    for (const QChar c : AText)
        if (c.category() != QChar::Other_Control && c != QLatin1Char('='))
            out += c;
    return out.left(64);
}

// --- TWeatherThread --------------------------------------------------------------------------------

TWeatherThread::TWeatherThread(const QString& ACommand, TWeatherErrorNotify AOnError)
    : TThread(QStringLiteral("WeatherUpdate")), C(ACommand), FOnError(std::move(AOnError))
{
    FreeOnTerminate = true;
    const TPlayerIni* ini = PlayerIni();
    if (!ini)
        return;
    const TWeatherHosts hosts = WeatherHosts();
    // The settings are read here once, so Execute works on the thread's own copies. A source other
    // than 0 or 1 sets no API type.
    if (ini->WeatherDataSource == 0) {
        // No key is built in: an empty one means no weather from this service.
        FApiKey = ini->OpenWeatherMapApiKey.trimmed();
        FApiType = 1;
        FHost = hosts.OpenWeatherMapApiHost.trimmed();
    } else if (ini->WeatherDataSource == 1) {
        FApiKey = ini->AccuWeatherApiKey.trimmed();
        FApiType = 2;
        // Without a key of the user's own the requests go to the relay, whose addresses carry no
        // key.
        FRelay = FApiKey.isEmpty();
        FHost = FRelay ? hosts.WeatherRelayUrl.trimmed() : hosts.AccuWeatherApiHost.trimmed();
        // The relay's paths are appended without a leading slash, so its address has to end in
        // one.
        if (FRelay && !FHost.isEmpty() && !FHost.endsWith(QLatin1Char('/')))
            FHost += QLatin1Char('/');
    }
    // The direct services' paths begin with a slash, so trailing ones are removed from the host
    // here. The relay is left out because it needs its slash.
    while (!FRelay && FHost.endsWith(QLatin1Char('/')))
        FHost.chop(1);
}

// The wait has to happen in this destructor: by the time the base class's runs, the strings and
// the callback that Execute uses are already destroyed.
TWeatherThread::~TWeatherThread()
{
    TerminateAndWait();
}

// Missing settings are reported without a retry, since a second try could not succeed. A fetch
// gets two attempts. Whatever the reason for a failure, the closing call on the main thread still
// runs, with ok false.
void TWeatherThread::Execute()
{
    // Held until the end, through the retry pause as well: fetches replace the same files, so a
    // second thread waits here until the first is done.
    std::lock_guard serial(GFetchLock);
    bool ok = false;
    if (FApiType == 0) {
        WeatherError(QStringLiteral("Weather: API type not set"));
    } else if (FApiType == 1 && FApiKey.isEmpty()) {
        WeatherError(QStringLiteral("Weather: no API key set for the weather service"));
    } else if (FApiType == 2 && FHost.isEmpty()) {
        WeatherError(QStringLiteral("Weather: no API key and no weather relay set"));
    } else {
        for (int attempt = 0; attempt < 2 && !ok; ++attempt) {
            if (attempt == 1) {
                WeatherError(QStringLiteral("Weather update failed - retry"));
                // Nothing sets this event, so the wait is simply the retry delay, 10 s unless
                // changed.
                TEvent pause(true, false);
                pause.WaitFor(GRetryDelay);
            }
            ok = FApiType == 1 ? XmlFetch() : JsonFetch();
        }
    }
    // The closure takes copies instead of this, so it does not depend on the thread object still
    // being there.
    TWeatherErrorNotify onError = FOnError;
    RunInMainThread([ok, onError] {
        if (ok) {
            UpdateClockWeatherText(false);
            LogEvent(QStringLiteral("Weather data updated."), rtScheduler);
        } else if (onError) {
            onError();
        }
        std::function<void(bool)> hook;
        {
            // The hook is copied under the lock and called after it is released. Called inside, a
            // hook that itself calls SetWeatherDoneHook would lock the same mutex twice and hang.
            std::lock_guard g(GHookLock);
            hook = GDoneHook;
        }
        if (hook)
            hook(ok);
    });
}

// Two downloads of different weight: a failed forecast is only reported, while failed current
// weather fails the attempt. In that case the parse is skipped and the values file stays as it
// was, even if a new forecast has just been saved.
bool TWeatherThread::XmlFetch()
{
    try {
        // The place is sent as one text without a space after the comma: "London, GB" becomes
        // "London,GB".
        QString place = CommandArgument(C, cmdWeather).trimmed();
        place.replace(QStringLiteral("  "), QStringLiteral(" "));
        place.replace(QStringLiteral(", "), QStringLiteral(","));
        try {
            const TNetHttpResult r = Get(FHost + QStringLiteral("/data/2.5/forecast/daily?q=%1&mode=xml&APPID=%2")
                                                     .arg(Enc(place), Enc(FApiKey)));
            SaveReply(1, r.Body);
        } catch (const THttpError& e) {
            // The old forecast stays and is parsed again.
            WeatherError(QStringLiteral("Weather (tomorrow) update error: ") + e.Message);
        }
        const TNetHttpResult r =
            Get(FHost + QStringLiteral("/data/2.5/weather?q=%1&mode=xml&APPID=%2").arg(Enc(place), Enc(FApiKey)));
        SaveReply(0, r.Body);
        // A date-time counts in days, so + 1 is the same time tomorrow. The format must match the
        // "day" attribute, which is compared as text.
        ParseXmlWeatherFiles(DateTimeToQt(AdjustedNow() + 1).toString(QStringLiteral("yyyy-MM-dd")));
        return true;
    } catch (const THttpError& e) {
        WeatherError(QStringLiteral("Weather update error: ") + e.Message);
    } catch (const std::exception& e) {
        WeatherError(QStringLiteral("Weather update error: ") + QString::fromUtf8(e.what()));
    }
    return false;
}

// Rebuilds the values file from the two saved replies alone, so it needs no network. ATomorrow is
// a date such as "2024-05-01"; when the forecast has no such day, the names for tomorrow are left
// out.
void ParseXmlWeatherFiles(const QString& ATomorrow)
{
    TValues values;
    QString tomorrowFile, todayFile;
    GetWeatherFilePath(1, tomorrowFile);
    GetWeatherFilePath(0, todayFile);
    const bool tomorrowValid = QFile::exists(tomorrowFile);
    const bool todayValid = QFile::exists(todayFile);
    // A missing attribute gives an empty text, which the converters pass on as an empty value.
    auto attr = [](const QXmlStreamReader& AX, const char* AName) {
        return AX.attributes().value(QLatin1String(AName)).toString();
    };
    if (tomorrowValid) {
        QFile f(tomorrowFile);
        if (f.open(QIODevice::ReadOnly)) {
            QXmlStreamReader x(&f);
            bool inForecast = false;
            // atEnd also becomes true on an XML error, so a damaged file ends the loops; values
            // read before that point are kept.
            while (!x.atEnd()) {
                x.readNext();
                if (!x.isStartElement())
                    continue;
                if (x.name() == QLatin1String("forecast")) {
                    inForecast = true;
                } else if (inForecast && x.name() == QLatin1String("time") && attr(x, "day") == ATomorrow) {
                    // Reads on to the closing "time" tag, so only this day's elements are taken.
                    // atEnd is tested before each readNext, which keeps a file that breaks off
                    // inside the element from looping forever.
                    while (!x.atEnd() && !(x.readNext() == QXmlStreamReader::EndElement &&
                                           x.name() == QLatin1String("time"))) {
                        if (!x.isStartElement())
                            continue;
                        if (x.name() == QLatin1String("temperature")) {
                            values.Set(QStringLiteral("?temp_tom"), KelvinToC(attr(x, "day")));
                            values.Set(QStringLiteral("?temp_tom_f"), KelvinToF(attr(x, "day")));
                        } else if (x.name() == QLatin1String("humidity")) {
                            values.Set(QStringLiteral("?humidity_tom"), Scaled(attr(x, "value"), 1));
                        } else if (x.name() == QLatin1String("windSpeed")) {
                            // The source is in metres per second: "5" is stored as "5" here and as
                            // "11" in miles per hour (11.18).
                            values.Set(QStringLiteral("?wind_speed_tom"), Scaled(attr(x, "mps"), 1));
                            values.Set(QStringLiteral("?wind_speed_tom_m"), Scaled(attr(x, "mps"), kMph));
                            values.Set(QStringLiteral("?wind_name_tom"), CleanWeatherText(attr(x, "name")));
                        }
                    }
                }
            }
        }
    }
    if (todayValid) {
        QFile f(todayFile);
        if (f.open(QIODevice::ReadOnly)) {
            QXmlStreamReader x(&f);
            while (!x.atEnd()) {
                x.readNext();
                if (!x.isStartElement())
                    continue;
                if (x.name() == QLatin1String("temperature")) {
                    values.Set(QStringLiteral("?temp"), KelvinToC(attr(x, "value")));
                    values.Set(QStringLiteral("?temp_f"), KelvinToF(attr(x, "value")));
                } else if (x.name() == QLatin1String("humidity")) {
                    values.Set(QStringLiteral("?humidity"), Scaled(attr(x, "value"), 1));
                } else if (x.name() == QLatin1String("wind")) {
                    // "speed" is looked for only inside "wind", up to its closing tag.
                    while (!x.atEnd() &&
                           !(x.readNext() == QXmlStreamReader::EndElement && x.name() == QLatin1String("wind"))) {
                        if (x.isStartElement() && x.name() == QLatin1String("speed")) {
                            values.Set(QStringLiteral("?wind_speed"), Scaled(attr(x, "value"), 1));
                            values.Set(QStringLiteral("?wind_speed_m"), Scaled(attr(x, "value"), kMph));
                            values.Set(QStringLiteral("?wind_name"), CleanWeatherText(attr(x, "name")));
                        }
                    }
                }
            }
        }
    }
    // These flags record whether each file existed when the parse began, not whether values were
    // found in it.
    values.Set(QStringLiteral("today_data_valid"), todayValid ? QStringLiteral("1") : QStringLiteral("0"));
    values.Set(QStringLiteral("tomorrow_data_valid"), tomorrowValid ? QStringLiteral("1") : QStringLiteral("0"));
    values.Save();
}

// The values are collected first and saved only on success, so a read that fails halfway leaves
// the previous file untouched.
bool TWeatherThread::JsonFetch()
{
    TValues values;
    const bool ok = ReadJsonWeather(C, FHost, FApiKey, FRelay, Get, [&](const QString& AName, const QString& AValue) {
        values.Set(AName, AValue);
    });
    if (ok)
        values.Save();
    return ok;
}

// Makes three requests in a row: the place's location key, then the current conditions and
// tomorrow's forecast for that key. The first two must succeed for a true result. AHost must end
// in a slash for the relay and must not for the direct service, as the constructor arranges.
// Requests go through AGet and values out through ASet, so the function itself touches no file.
// ASet may already have been called when false is returned.
bool ReadJsonWeather(const QString& ACommand, const QString& AHost, const QString& AKey, bool ARelay,
                     const TWeatherGet& AGet, const std::function<void(const QString&, const QString&)>& ASet)
{
    const QStringList parts = CommandArgument(ACommand, cmdWeather).split(QLatin1Char(','));
    // Both city and country are needed: "Paris, fr" gives "Paris" and "FR", while "Paris" alone
    // ends here without a message. Anything after a second comma is ignored.
    if (parts.size() < 2)
        return false;
    const QString city = parts[0].trimmed();
    const QString country = parts[1].trimmed().toUpper();
    try {
        // Location.
        const QString locUrl =
            ARelay ? AHost + QStringLiteral("weather_lc?country=%1&city=%2").arg(Enc(country), Enc(city))
                   : AHost + QStringLiteral("/locations/v1/cities/%1/search?apikey=%2&q=%3")
                                 .arg(Enc(country), Enc(AKey), Enc(city));
        TNetHttpResult r = AGet(locUrl);
        QJsonArray a = ArrayReply(r.Body);
        // The body is parsed before the status is looked at, so a reply that is no JSON array is
        // reported as such whatever its status.
        if (r.Status != 200) {
            WeatherError(QStringLiteral("Weather: unable to get location code (response: %1)").arg(r.Status));
            return false;
        }
        if (a.isEmpty()) {
            WeatherError(QStringLiteral("Weather: unable to get location code"));
            return false;
        }
        // Going through a variant accepts the key as a JSON string or as a number.
        const QString location = Member(a.first(), QStringLiteral("Key")).toVariant().toString().trimmed();

        // Current conditions.
        const QString curUrl = ARelay ? AHost + QStringLiteral("weather_current?location=%1").arg(Enc(location))
                                      : AHost + QStringLiteral("/currentconditions/v1/%1?apikey=%2&details=true")
                                                    .arg(Enc(location), Enc(AKey));
        r = AGet(curUrl);
        a = ArrayReply(r.Body);
        if (r.Status != 200) {
            WeatherError(QStringLiteral("Weather update error (response: %1)").arg(r.Status));
            return false;
        }
        if (a.isEmpty()) {
            WeatherError(QStringLiteral("Weather update error: no items in response"));
            return false;
        }
        const QJsonValue cur = a.first();
        ASet(QStringLiteral("?temp"), NumberAt(cur, QStringLiteral("Temperature.Metric.Value")));
        ASet(QStringLiteral("?temp_f"), NumberAt(cur, QStringLiteral("Temperature.Imperial.Value")));
        ASet(QStringLiteral("?humidity"), NumberAt(cur, QStringLiteral("RelativeHumidity")));
        ASet(QStringLiteral("?wind_speed"), NumberAt(cur, QStringLiteral("Wind.Speed.Imperial.Value")));
        ASet(QStringLiteral("?wind_speed_m"), NumberAt(cur, QStringLiteral("Wind.Speed.Metric.Value")));
        ASet(QStringLiteral("?wind_name"), TextAt(cur, QStringLiteral("Wind.Direction.English")));

        // Tomorrow: its failures leave tomorrow's values out, nothing more.
        const QString fcUrl = ARelay ? AHost + QStringLiteral("weather_tomorrow?location=%1").arg(Enc(location))
                                     : AHost + QStringLiteral("/forecasts/v1/daily/1day/%1?apikey=%2&details=true")
                                                   .arg(Enc(location), Enc(AKey));
        // The inner try keeps forecast errors away from the outer handlers, which would turn the
        // good current values into a failure.
        try {
            r = AGet(fcUrl);
            QJsonParseError e;
            const QJsonDocument doc = QJsonDocument::fromJson(r.Body, &e);
            // This reply is an object holding the array of days, so ArrayReply does not fit here.
            if (e.error != QJsonParseError::NoError || !doc.isObject() ||
                !doc.object().value(QStringLiteral("DailyForecasts")).isArray())
                throw TJsonError{QStringLiteral("invalid forecast reply")};
            const QJsonArray days = doc.object().value(QStringLiteral("DailyForecasts")).toArray();
            if (r.Status != 200) {
                WeatherError(QStringLiteral("Weather (tomorrow) update HTTP error: %1").arg(r.Status));
            } else if (days.isEmpty()) {
                WeatherError(QStringLiteral("Weather (tomorrow) update error: no items in response"));
            } else {
                const QJsonValue day = days.first();
                // All three are read before the first ASet, so a missing member leaves out
                // tomorrow as a whole instead of half of it.
                const QString tempF = NumberAt(day, QStringLiteral("Temperature.Maximum.Value"));
                const QString wind = NumberAt(day, QStringLiteral("Day.Wind.Speed.Value"));
                const QString windName = TextAt(day, QStringLiteral("Day.Wind.Direction.English"));
                ASet(QStringLiteral("?temp_tom_f"), tempF);
                // Calculated from the rounded Fahrenheit text: 71.6 is stored as "72" and gives
                // "22".
                ASet(QStringLiteral("?temp_tom"), FahrenheitToC(tempF));
                ASet(QStringLiteral("?wind_speed_tom"), wind);
                ASet(QStringLiteral("?wind_speed_tom_m"), Scaled(wind, kMph));
                ASet(QStringLiteral("?wind_name_tom"), windName);
            }
        } catch (const THttpError& e) {
            WeatherError(QStringLiteral("Weather (tomorrow) update error: ") + e.Message);
        } catch (const TJsonError& e) {
            WeatherError(QStringLiteral("Weather (tomorrow) update error: ") + e.Message);
        }
        return true;
    } catch (const THttpError& e) {
        // THttpError and TJsonError do not derive from std::exception, so each needs a handler of
        // its own; without one it would escape into the thread.
        WeatherError(QStringLiteral("Weather update error: ") + e.Message);
    } catch (const TJsonError& e) {
        WeatherError(QStringLiteral("Weather update error: ") + e.Message);
    } catch (const std::exception& e) {
        WeatherError(QStringLiteral("Weather update error: ") + QString::fromUtf8(e.what()));
    }
    return false;
}
