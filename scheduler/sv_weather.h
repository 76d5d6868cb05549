#pragma once

// The weather fetcher: one short-lived thread "WeatherUpdate" per "weather" command
// fetches the current weather and tomorrow's forecast for a place from the XML service
// or the JSON service (or the station's relay, which answers in the JSON forms) and
// writes the values as "Temp/weather.ini" for the weather tokens.
//
// Threading: the thread touches only its own fields, the settings copied at creation
// and the weather files; fetches run one at a time (a second waits for the first). The
// result is handed to the main thread, where the clock text is rebuilt or the failure
// callback runs. Every weather file is replaced whole (temporary file and rename).

#include "platform/sys/sys_thread.h"

#include <QString>

#include <functional>

using TWeatherErrorNotify = std::function<void()>;

class TWeatherThread final : public TThread
{
public:
    // Created suspended; frees itself when it ends. The caller starts it.
    TWeatherThread(const QString& ACommand, TWeatherErrorNotify AOnError);
    ~TWeatherThread() override;

protected:
    void Execute() override;

private:
    bool XmlFetch();
    bool JsonFetch();

    QString C; // the command text: "weather <place>"
    QString FApiKey;
    int FApiType = 0; // 1 XML service, 2 JSON service, 0 none
    QString FHost;    // the service's API host, or the relay's address (JSON without a key)
    bool FRelay = false;
    TWeatherErrorNotify FOnError;
};

// The services' API hosts and the station's weather relay (https addresses; an empty
// relay means none). Any thread; copied by each fetch at its creation.
struct TWeatherHosts
{
    QString OpenWeatherMapApiHost = QStringLiteral("https://api.openweathermap.org");
    QString AccuWeatherApiHost = QStringLiteral("https://dataservice.accuweather.com");
    QString WeatherRelayUrl;
};
TWeatherHosts WeatherHosts();
void SetWeatherHosts(const TWeatherHosts& AHosts);

// What tests change: the pause between the two attempts (10000 ms) and the HTTP
// time-outs (15000 ms each).
void SetWeatherRetryDelay(int AMs);
void SetWeatherHttpTimeouts(int AConnectMs, int AReadMs);
// Called on the main thread after every fetch with its outcome (tests wait on it).
void SetWeatherDoneHook(std::function<void(bool AOk)> AHook);

// Parses the saved replies of the XML service into "Temp/weather.ini" (the parse step of
// the XML fetch; ATomorrow is tomorrow's date as "yyyy-mm-dd").
void ParseXmlWeatherFiles(const QString& ATomorrow);

// The JSON service's walk for a "weather <city>,<country>" command: the location search,
// the current conditions and tomorrow's forecast, each asked through AGet (the fetch's
// HTTP GET; tests and the fuzz target answer themselves). Each token read goes to ASet in
// order; false, with the error logged, when the location or the current conditions
// cannot be read. A number out of range or of the wrong type is a read error.
struct TNetHttpResult;
using TWeatherGet = std::function<TNetHttpResult(const QString& AUrl)>;
bool ReadJsonWeather(const QString& ACommand, const QString& AHost, const QString& AKey, bool ARelay,
                     const TWeatherGet& AGet, const std::function<void(const QString&, const QString&)>& ASet);

// A wind name as it may stand in a name=value line and a command: no control
// characters, no "=", at most 64 characters.
QString CleanWeatherText(const QString& AText);
