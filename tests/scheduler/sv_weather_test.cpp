// The weather fetcher against a real HTTPS server on loopback (python3's ssl, with a
// throwaway CA made by openssl), for both services and the relay.
#include "foundation/ansi_codepage.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_report.h"
#include "foundation/tdatetime.h"
#include "platform/net/net_http.h"
#include "scheduler/sv_weather.h"
#include "support/test_receivers.h"
#include <string_view>
#include "support/test_report.h"
#include "support/test_util.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

using TestUtil::PumpUntil;

namespace {

// Runs complete weather fetches against a local HTTPS server and checks the requests it received,
// the weather.ini that was written and the lines that were reported. A test sets the data source
// and key, scripts the server's replies with Routes(), then calls Fetch(), which starts a
// TWeatherThread and pumps the event loop until the done hook fires. Value() then looks up single
// tokens in the file. The server is shared by the whole suite, while hosts, timeouts, hook, ini
// and log are process-wide settings that SetUp installs and TearDown puts back.
QByteArray ReadAll(const QString& APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The ASSERT only leaves this helper, so a failed open marks the test as failed but does not stop
// it. The file is closed, and so flushed, on return.
void WriteAll(const QString& APath, const QByteArray& AData)
{
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(AData);
}

// The server lives for the whole suite; each test writes its routes.
class WeatherTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Srv = new THttpReceiver;
        ASSERT_TRUE(Srv->Start());
        // Known only once the server has started, as is the CA file that lets the client accept
        // its certificate.
        Base = Srv->HttpsUrl(QString());
        NetSetCaFile(Srv->CaFile());
    }
    static void TearDownTestSuite()
    {
        // The CA setting is global and names a file of this server, so it is reset before the
        // server goes.
        NetSetCaFile(QString());
        delete Srv;
    }

    void SetUp() override
    {
        Data = Tmp.path() + "/";
        SetDataFolder(Data);
        SetPlayerIni(new TPlayerIni);
        SetMainProfile(&Profile);
        CreateMainLog();
        // The three services share one server; a request's path tells which of them was addressed,
        // with /relay marking the relay.
        TWeatherHosts hosts;
        hosts.OpenWeatherMapApiHost = Base;
        hosts.AccuWeatherApiHost = Base;
        hosts.WeatherRelayUrl = Base + "/relay";
        SetWeatherHosts(hosts);
        // Failed fetches are tried again after this delay in ms; the 10000 restored in TearDown
        // would hold up each failure case by ten seconds.
        SetWeatherRetryDelay(10);
        SetWeatherHttpTimeouts(2000, 2000);
        // The server still holds requests from earlier tests, and the tests check exact counts.
        Srv->ClearRequests();
        // Some tests place files in Temp before any fetch has run, so the folder must already
        // exist.
        QDir().mkpath(Data + "Temp");
    }
    void TearDown() override
    {
        // The hook refers to local variables of the code that set it, so it must not outlive the
        // test.
        SetWeatherDoneHook({});
        SetWeatherHosts(TWeatherHosts());
        SetWeatherRetryDelay(10000);
        SetWeatherHttpTimeouts(15000, 15000);
        FreeMainLog();
        SetMainProfile(nullptr);
        SetPlayerIni(nullptr);
    }

    void Routes(const QJsonObject& ARoutes)
    {
        Srv->SetRoutes(ARoutes);
    }
    // The body travels inside a JSON object, so it has to be text; a size or delay is scripted
    // with extra members instead.
    static QJsonObject Reply(const QByteArray& ABody, int AStatus = 200)
    {
        return QJsonObject{{"status", AStatus}, {"body", QString::fromUtf8(ABody)}};
    }
    QStringList Requests() const
    {
        QStringList out;
        // Path includes the query string, so tests can check the parameters as well.
        for (const THttpReceiver::TRequest& r : Srv->Requests())
            out << QString::fromUtf8(r.Path);
        return out;
    }

    // Runs one fetch to its end on the main thread; true when it succeeded.
    bool Fetch(const QString& ACmd)
    {
        bool done = false, ok = false;
        // A test may fetch several times, and a failure left from the previous run would spoil the
        // comparison at the end.
        Failed = false;
        // Captures locals by reference; the next Fetch replaces the hook and TearDown clears it.
        SetWeatherDoneHook([&](bool AOk) {
            done = true;
            ok = AOk;
        });
        (new TWeatherThread(ACmd, [this] { Failed = true; }))->Start();
        // Thirty seconds is only an upper limit for a hung fetch; pumping ends as soon as the hook
        // has fired.
        EXPECT_TRUE(PumpUntil([&] { return done; }, 30000));
        TestUtil::Pump(10); // error lines queued before the end
        // The failure callback and the hook's flag must agree: the callback runs when the fetch
        // failed and stays silent when it succeeded.
        EXPECT_EQ(Failed, !ok);
        return ok;
    }
    QString Ini() const { return AnsiDecode(ReadAll(Data + "Temp/weather.ini")); }
    QString Value(const QString& AName) const
    {
        for (const QString& line : Ini().split("\r\n"))
            if (line.startsWith(AName + "="))
                return line.mid(AName.size() + 1);
        return "<none>";
    }
    static QString Tomorrow()
    {
        // Same clock and format as the day attribute of the forecast, so the generated entry
        // matches the day the parser looks for.
        return DateTimeToQt(AdjustedNow() + 1).toString("yyyy-MM-dd");
    }

    static inline THttpReceiver* Srv = nullptr;
    static inline QString Base;
    QTemporaryDir Tmp;
    QString Data;
    TProfileStd Profile;
    bool Failed = false;
};

// The defaults give 293.15 K, which is 20 degrees Celsius. The wind name goes in unescaped, so a
// test can pass character references for the parser to decode.
QByteArray CurrentXml(const QByteArray& ATemp = "293.15", const QByteArray& AWindName = "Gentle Breeze")
{
    return "<current><city name=\"London\"/><temperature value=\"" + ATemp +
           "\" unit=\"kelvin\"/><humidity value=\"81\" unit=\"%\"/><wind><speed value=\"4.1\" name=\"" + AWindName +
           "\"/><direction value=\"200\"/></wind></current>";
}

// The entry for the year 2000 comes first as a decoy: a parser that took the first entry instead
// of the matching day would report 250 K, that is -23 degrees, rather than 24.
QByteArray ForecastXml(const QString& ADay)
{
    return "<weatherdata><forecast><time day=\"2000-01-01\"><temperature day=\"250\"/></time><time day=\"" +
           ADay.toLatin1() +
           "\"><temperature day=\"297.15\" min=\"280\"/><humidity value=\"64\"/>"
           "<windSpeed mps=\"3.0\" name=\"Light breeze\"/></time></forecast></weatherdata>";
}

TEST_F(WeatherTest, XmlServiceWritesTheTokensAndQueriesThePlaceCompacted)
{
    PlayerIni()->WeatherDataSource = 0;
    // The spaces around the key must be trimmed; the query below has to carry just k3y.
    PlayerIni()->OpenWeatherMapApiKey = "  k3y  ";
    // The wind name decodes to a carriage return, a line feed and "=" inside the text. Written as
    // it is, it would break the line-based name=value format of weather.ini.
    Routes({{"/data/2.5/forecast/daily", Reply(ForecastXml(Tomorrow()))},
            {"/data/2.5/weather", Reply(CurrentXml("293.15", "Strong&#13;&#10;=Wind"))}});
    TReportLog log;
    ASSERT_TRUE(Fetch("weather London, uk"));
    const QStringList req = Requests();
    ASSERT_EQ(req.size(), 2);
    for (const QString& r : req) {
        const QUrlQuery q(QUrl(r).query());
        // Only the space after the comma is dropped; the case of the place stays as typed.
        EXPECT_EQ(q.queryItemValue("q", QUrl::FullyDecoded), "London,uk") << r.toStdString();
        EXPECT_EQ(q.queryItemValue("APPID"), "k3y");
        EXPECT_EQ(q.queryItemValue("mode"), "xml");
    }
    EXPECT_EQ(Value("?temp"), "20");
    // 20 * 1.8 + 32 = 68.
    EXPECT_EQ(Value("?temp_f"), "68");
    EXPECT_EQ(Value("?humidity"), "81");
    EXPECT_EQ(Value("?wind_speed"), "4");
    // 4.1 m/s * 2.237 = 9.17 mph, rounded to 9, while ?wind_speed keeps the rounded m/s value 4.
    EXPECT_EQ(Value("?wind_speed_m"), "9");
    EXPECT_EQ(Value("?wind_name"), "StrongWind"); // no line break, no "=" reaches the file
    EXPECT_EQ(Value("?temp_tom"), "24");
    // 297.15 K is 24 degrees, and 24 * 1.8 + 32 = 75.2, rounded to 75.
    EXPECT_EQ(Value("?temp_tom_f"), "75");
    EXPECT_EQ(Value("?humidity_tom"), "64");
    EXPECT_EQ(Value("?wind_speed_tom"), "3");
    // 3.0 * 2.237 = 6.7, rounded up to 7.
    EXPECT_EQ(Value("?wind_speed_tom_m"), "7");
    EXPECT_EQ(Value("?wind_name_tom"), "Light breeze");
    EXPECT_EQ(Value("today_data_valid"), "1");
    EXPECT_EQ(Value("tomorrow_data_valid"), "1");
    EXPECT_TRUE(log.Lines.isEmpty()) << log.Lines.join('\n').toStdString();
    // The size test comes first because back() on an empty list is undefined.
    EXPECT_TRUE(MainLog()->List().size() >= 1 && MainLog()->List().back().Event == "Weather data updated.");
}

TEST_F(WeatherTest, XmlForecastCases)
{
    PlayerIni()->WeatherDataSource = 0;
    PlayerIni()->OpenWeatherMapApiKey = "k";
    TReportLog log;
    // No entry for tomorrow: still valid, no tomorrow values; a text that is no number: empty, and on.
    Routes({{"/data/2.5/forecast/daily", Reply(ForecastXml("1999-01-01"))},
            {"/data/2.5/weather", Reply(CurrentXml("warm"))}});
    ASSERT_TRUE(Fetch("weather paris,fr"));
    // The flag says that the forecast was parsed, not that a matching day was found, so it is 1
    // although the tomorrow tokens are missing.
    EXPECT_EQ(Value("tomorrow_data_valid"), "1");
    EXPECT_EQ(Value("?temp_tom"), "<none>");
    // The line is present but empty; the bad temperature does not stop the parser from reading the
    // humidity after it.
    EXPECT_EQ(Value("?temp"), "");
    EXPECT_EQ(Value("?humidity"), "81");

    // A failed forecast keeps the old forecast file, which is parsed again.
    WriteAll(Data + "Temp/weather-tomorrow.txt", ForecastXml(Tomorrow()));
    Routes({{"/data/2.5/forecast/daily", Reply("busy", 500)}, {"/data/2.5/weather", Reply(CurrentXml())}});
    ASSERT_TRUE(Fetch("weather paris,fr"));
    EXPECT_EQ(ReadAll(Data + "Temp/weather-tomorrow.txt"), ForecastXml(Tomorrow()));
    EXPECT_EQ(Value("?temp_tom"), "24");
    EXPECT_EQ(Value("?temp"), "20");
    // The log spans both fetches, so a single line also shows that the first one reported nothing,
    // and that the failed forecast caused no retry.
    ASSERT_EQ(log.Lines.size(), 1);
    EXPECT_EQ(log.Lines[0], "Weather (tomorrow) update error: HTTP status 500");
}

TEST_F(WeatherTest, XmlNumbersOutOfRangeGiveEmptyValues)
{
    // Calls the parser directly on prepared files; no request is involved.
    WriteAll(Data + "Temp/weather.txt", CurrentXml("1e300"));
    QByteArray tomorrow = ForecastXml(Tomorrow());
    // -9e18 would still fit a 64-bit integer, yet the Celsius token must be empty as well, so the
    // accepted range is narrower than that type.
    tomorrow.replace("297.15", "-9e18");
    WriteAll(Data + "Temp/weather-tomorrow.txt", tomorrow);
    ParseXmlWeatherFiles(Tomorrow());
    EXPECT_EQ(Value("?temp"), "");
    EXPECT_EQ(Value("?temp_f"), "");
    EXPECT_EQ(Value("?temp_tom"), "");
    EXPECT_EQ(Value("?temp_tom_f"), "");
    EXPECT_EQ(Value("?humidity"), "81"); // the values in range stay
}

TEST_F(WeatherTest, WithoutAKeyOrRelayNothingIsSent)
{
    struct TCase
    {
        int Source;
        const char* Line;
    } cases[] = {{0, "Weather: no API key set for the weather service"},
                 {1, "Weather: no API key and no weather relay set"},
                 {5, "Weather: API type not set"}};
    // The third member is the relay address; leaving it empty closes the way that source 1 takes
    // when it has no key.
    SetWeatherHosts(TWeatherHosts{Base, Base, QString()});
    for (const TCase& c : cases) {
        PlayerIni()->WeatherDataSource = c.Source;
        TReportLog log;
        EXPECT_FALSE(Fetch("weather london,gb"));
        // Exactly one line, with no "retry" after it: a missing setting ends the fetch at once,
        // since a second attempt could not change it.
        EXPECT_EQ(log.Lines, QStringList{c.Line});
    }
    // Checked after the loop, so it covers the three cases together.
    EXPECT_TRUE(Requests().isEmpty());
}

// AWind is pasted in as raw JSON, so the caller supplies the quotes and can use escapes.
QByteArray CurrentJson(const QByteArray& AWind = "\"NW\"")
{
    return "[{\"Temperature\":{\"Metric\":{\"Value\":21.6},\"Imperial\":{\"Value\":70.9}},\"RelativeHumidity\":60,"
           "\"Wind\":{\"Direction\":{\"English\":" +
           AWind + "},\"Speed\":{\"Metric\":{\"Value\":9.0},\"Imperial\":{\"Value\":5.6}}}}]";
}
const QByteArray kForecastJson = "{\"DailyForecasts\":[{\"Temperature\":{\"Maximum\":{\"Value\":75}},"
                                 "\"Day\":{\"Wind\":{\"Speed\":{\"Value\":7},\"Direction\":{\"English\":\"SSE\"}}}}]}";

TEST_F(WeatherTest, JsonServiceWithAKeyAndThroughTheRelay)
{
    PlayerIni()->WeatherDataSource = 1;
    PlayerIni()->AccuWeatherApiKey = "key";
    // The location key comes back with spaces around it and a space and slash inside. It is
    // trimmed and then encoded, so " 12 3/4 " must appear as 12%203%2F4; left raw, the slash would
    // split the path.
    Routes({{"/locations/v1/cities/GB/search", Reply("[{\"Key\":\" 12 3/4 \"}]")},
            {"/currentconditions/v1/12%203%2F4", Reply(CurrentJson("\"N\\r\\n=W\""))},
            {"/forecasts/v1/daily/1day/12%203%2F4", Reply(kForecastJson)},
            {"/relay/weather_lc", Reply("[{\"Key\":\"99\"}]")},
            {"/relay/weather_current", Reply(CurrentJson())},
            {"/relay/weather_tomorrow", Reply(kForecastJson)}});
    TReportLog log;
    ASSERT_TRUE(Fetch("weather london,gb"));
    QStringList req = Requests();
    ASSERT_EQ(req.size(), 3) << req.join('\n').toStdString();
    // The country is upper-cased and moves into the path, while the city goes into the query.
    EXPECT_EQ(req[0], "/locations/v1/cities/GB/search?apikey=key&q=london");
    // The location key from the reply is URL-encoded like every other value.
    EXPECT_EQ(req[1], "/currentconditions/v1/12%203%2F4?apikey=key&details=true");
    EXPECT_EQ(req[2], "/forecasts/v1/daily/1day/12%203%2F4?apikey=key&details=true");
    // 21.6 rounds to 22, and 70.9 to 71 for the Fahrenheit token, which is taken from the reply
    // and not converted.
    EXPECT_EQ(Value("?temp"), "22");
    EXPECT_EQ(Value("?temp_f"), "71");
    EXPECT_EQ(Value("?humidity"), "60");
    EXPECT_EQ(Value("?wind_speed"), "6");
    EXPECT_EQ(Value("?wind_speed_m"), "9");
    // The reply held a line break and "=" between N and W; both are stripped here just as for the
    // XML service.
    EXPECT_EQ(Value("?wind_name"), "NW");
    EXPECT_EQ(Value("?temp_tom_f"), "75");
    // The forecast gives Fahrenheit only: (75 - 32) / 1.8 = 23.9, rounded to 24.
    EXPECT_EQ(Value("?temp_tom"), "24");
    EXPECT_EQ(Value("?wind_speed_tom"), "7");
    EXPECT_EQ(Value("?wind_speed_tom_m"), "16");
    EXPECT_EQ(Value("?wind_name_tom"), "SSE");
    // The two validity flags are written for the XML service; after a JSON fetch the line is
    // absent.
    EXPECT_EQ(Value("today_data_valid"), "<none>");
    EXPECT_TRUE(log.Lines.isEmpty()) << log.Lines.join('\n').toStdString();

    // With no key but a relay address set, the same source goes through the relay, which receives
    // no apikey parameter.
    PlayerIni()->AccuWeatherApiKey.clear();
    Srv->ClearRequests();
    ASSERT_TRUE(Fetch("weather london, gb"));
    req = Requests();
    ASSERT_EQ(req.size(), 3);
    EXPECT_EQ(req[0], "/relay/weather_lc?country=GB&city=london");
    EXPECT_EQ(req[1], "/relay/weather_current?location=99");
    EXPECT_EQ(req[2], "/relay/weather_tomorrow?location=99");
    EXPECT_EQ(Value("?wind_name"), "NW");
}

TEST_F(WeatherTest, BadJsonRepliesFailAndKeepTheOldFile)
{
    PlayerIni()->WeatherDataSource = 1;
    PlayerIni()->AccuWeatherApiKey = "key";
    // Known content to compare byte for byte: a failed fetch must leave the previous weather.ini
    // untouched.
    const QByteArray old = "?temp=5\r\n";
    struct TCase
    {
        const char* Name;
        QJsonObject Location, Current;
        // Matched as a prefix, because the parser's own message may follow it.
        const char* Line; // the first error line
    };
    const QJsonObject loc = Reply("[{\"Key\":\"1\"}]");
    // The cases break either the location step or the current-conditions step. A 203 carries a
    // usable body but is still refused, because only 200 counts. The time-out case delays the
    // reply by 1.5 s against a read limit of 300 ms, and the oversized one pads it with 2 MiB.
    const TCase cases[] = {
        {"location not JSON", Reply("<html>"), Reply(CurrentJson()), "Weather update error: reply is not JSON: "},
        {"current an object", loc, Reply("{\"a\":1}"), "Weather update error: reply is not a JSON array"},
        {"current member missing", loc, Reply("[{\"Temperature\":{}}]"),
         "Weather update error: missing value Temperature.Metric.Value"},
        {"location status 500", Reply("[]", 500), Reply(CurrentJson()), "Weather update error: HTTP status 500"},
        {"location empty", Reply("[]"), Reply(CurrentJson()), "Weather: unable to get location code"},
        {"location 203", Reply("[{\"Key\":\"1\"}]", 203), Reply(CurrentJson()),
         "Weather: unable to get location code (response: 203)"},
        {"current empty", loc, Reply("[]"), "Weather update error: no items in response"},
        {"temperature out of range", loc, Reply(R"([{"Temperature":{"Metric":{"Value":1e300}}}])"),
         "Weather update error: out of range: Temperature.Metric.Value"},
        {"time-out", loc, QJsonObject{{"status", 200}, {"body", "[]"}, {"delay", 1.5}},
         "Weather update error: time-out"},
        {"oversized", loc, QJsonObject{{"status", 200}, {"body", "[]"}, {"pad", 2 * 1024 * 1024}},
         "Weather update error: reply too large"},
    };
    for (const TCase& c : cases) {
        // A short read time-out only where the time-out is the case: a 2 MiB reply may
        // pause longer than that between reads on a busy machine.
        SetWeatherHttpTimeouts(2000, std::string_view(c.Name) == "time-out" ? 300 : 5000);
        // Written anew for each case, so damage done by one case cannot show up in the next.
        WriteAll(Data + "Temp/weather.ini", old);
        Routes({{"/locations/v1/cities/GB/search", c.Location}, {"/currentconditions/v1/1", c.Current}});
        TReportLog log;
        EXPECT_FALSE(Fetch("weather london,gb")) << c.Name;
        EXPECT_EQ(ReadAll(Data + "Temp/weather.ini"), old) << c.Name;
        // The error, the retry notice, and the error of the second attempt: a fetch is tried twice
        // before it gives up.
        ASSERT_EQ(log.Lines.size(), 3) << c.Name << log.Lines.join('\n').toStdString();
        EXPECT_TRUE(log.Lines[0].startsWith(c.Line)) << c.Name << ": " << log.Lines[0].toStdString();
        EXPECT_EQ(log.Lines[1], "Weather update failed - retry") << c.Name;
    }
    // A place without a comma fails both attempts without a message of its own.
    TReportLog log;
    EXPECT_FALSE(Fetch("weather london"));
    // The retry notice alone shows that two attempts were made and that neither reported a reason.
    EXPECT_EQ(log.Lines, QStringList{"Weather update failed - retry"});
    // Failed writes must not leave temporary files beside weather.ini either.
    EXPECT_TRUE(QDir(Data + "Temp").entryList({"*.tmp*", "*~*"}, QDir::Files).isEmpty());
}

TEST_F(WeatherTest, ForecastFailuresKeepTheFetch)
{
    PlayerIni()->WeatherDataSource = 1;
    PlayerIni()->AccuWeatherApiKey = "key";
    const QJsonObject loc = Reply("[{\"Key\":\"1\"}]");
    // The current conditions are good in each case and only the forecast fails: an empty list, a
    // status other than 200, the wrong JSON type, and a server error.
    struct TCase
    {
        QJsonObject Forecast;
        const char* Line;
    } cases[] = {{Reply("{\"DailyForecasts\":[]}"), "Weather (tomorrow) update error: no items in response"},
                 {Reply("{\"DailyForecasts\":[]}", 202), "Weather (tomorrow) update HTTP error: 202"},
                 {Reply("[1]"), "Weather (tomorrow) update error: invalid forecast reply"},
                 {Reply("x", 500), "Weather (tomorrow) update error: HTTP status 500"}};
    for (const TCase& c : cases) {
        Routes({{"/locations/v1/cities/GB/search", loc},
                {"/currentconditions/v1/1", Reply(CurrentJson())},
                {"/forecasts/v1/daily/1day/1", c.Forecast}});
        TReportLog log;
        EXPECT_TRUE(Fetch("weather london,gb"));
        // One line means one attempt: a forecast failure is reported but neither fails the fetch
        // nor triggers the retry.
        EXPECT_EQ(log.Lines, QStringList{c.Line});
        EXPECT_EQ(Value("?temp"), "22");
        // The tomorrow tokens are left out, not written empty, while today's values are still
        // saved.
        EXPECT_EQ(Value("?temp_tom"), "<none>");
    }
}

TEST_F(WeatherTest, FetchesRunOneAtATime)
{
    PlayerIni()->WeatherDataSource = 1;
    PlayerIni()->AccuWeatherApiKey = "key";
    QJsonObject slow = Reply(CurrentJson());
    // Holds the first fetch in its middle step for 0.3 s, long enough for the second one to get
    // its requests in between if the two were not serialised.
    slow["delay"] = 0.3;
    Routes({{"/locations/v1/cities/GB/search", Reply("[{\"Key\":\"1\"}]")},
            {"/currentconditions/v1/1", slow},
            {"/forecasts/v1/daily/1day/1", Reply(kForecastJson)}});
    // A plain int is enough because the hook runs on the thread that pumps the events; it must
    // count both fetches before the requests are read.
    int done = 0;
    SetWeatherDoneHook([&](bool) { ++done; });
    (new TWeatherThread("weather london,gb", nullptr))->Start();
    (new TWeatherThread("weather london,gb", nullptr))->Start();
    ASSERT_TRUE(PumpUntil([&] { return done == 2; }, 30000));
    const QStringList req = Requests();
    ASSERT_EQ(req.size(), 6);
    // Each fetch sends location, current and forecast in this order, so two fetches in turn repeat
    // the pattern at indexes 0-2 and 3-5. An overlap would put, say, a second /locations at index
    // 1.
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(req[i].startsWith(i % 3 == 0 ? "/locations" : i % 3 == 1 ? "/currentconditions" : "/forecasts"))
            << req.join('\n').toStdString();
}

} // namespace
