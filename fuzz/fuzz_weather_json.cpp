// The JSON weather service's replies (the location search, the current conditions and
// tomorrow's forecast: the input split at its first two NUL bytes), read as a fetch
// reads them: every number taken is a whole number in range, a wind name is clean, and
// a reading that succeeds has every current token.
#include "fuzz_common.h"
#include "platform/net/net_http.h"
#include "scheduler/sv_weather.h"

#include <QRegularExpression>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
    fuzz::InitQt();
    const QList<QByteArray> parts = fuzz::Bytes(AData, ASize).split('\0');
    qsizetype asked = 0;
    const TWeatherGet get = [&](const QString&) {
        TNetHttpResult r;
        r.Status = 200;
        r.Body = parts.value(asked++);
        return r;
    };
    QStringList names;
    const bool ok = ReadJsonWeather(QStringLiteral("weather Paris,fr"), QStringLiteral("https://relay/"), QString(),
                                    true, get, [&](const QString& AName, const QString& AValue) {
        static const QRegularExpression number(QStringLiteral("^-?[0-9]{1,8}$"));
        names << AName;
        if (AName.startsWith(QLatin1String("?wind_name")))
            FUZZ_CHECK(AValue.size() <= 64 && !AValue.contains(u'=') &&
                           !AValue.contains(QRegularExpression(QStringLiteral("[\\x00-\\x1f]"))),
                       AValue);
        else
            FUZZ_CHECK(AValue.isEmpty() || number.match(AValue).hasMatch(), AName + u'=' + AValue);
    });
    if (ok)
        for (const char* name : {"?temp", "?temp_f", "?humidity", "?wind_speed", "?wind_speed_m", "?wind_name"})
            FUZZ_CHECK(names.contains(QLatin1String(name)), names.join(u' '));
    // The error lines queued for the main thread go nowhere here.
    QCoreApplication::removePostedEvents(nullptr);
    return 0;
}
