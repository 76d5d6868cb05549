// The weather service's XML replies (today's and tomorrow's, split at the input's first
// NUL byte), parsed into the title macros' file: every number written is empty or a
// whole number in range.
#include "foundation/ansi_codepage.h"
#include "foundation/com_settings.h"
#include "fuzz_common.h"
#include "scheduler/sv_weather.h"

#include <QFile>
#include <QRegularExpression>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
    fuzz::InitQt();
    // Runs once per process: the folder must exist and be set as the data folder before the first
    // parse, and later inputs reuse it.
    static const QString data = [] {
        const QString d = fuzz::Scratch() + QStringLiteral("weather/");
        QDir().mkpath(d + QStringLiteral("Temp"));
        SetDataFolder(d);
        return d;
    }();
    const QByteArray in = fuzz::Bytes(AData, ASize);
    // Only the first NUL splits: "a\0b\0c" gives "a" and "b\0c". Without one, the whole input is
    // today's reply and tomorrow's is empty.
    const qsizetype nul = in.indexOf('\0');
    const QByteArray today = nul < 0 ? in : in.left(nul);
    const QByteArray tomorrow = nul < 0 ? QByteArray() : in.mid(nul + 1);
    // Both files are truncated on every run, even for an empty part, so no reply from an earlier
    // input remains.
    for (const auto& [name, bytes] : {std::pair{"Temp/weather.txt", today}, std::pair{"Temp/weather-tomorrow.txt", tomorrow}}) {
        QFile f(data + QLatin1String(name));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(bytes);
    }
    ParseXmlWeatherFiles(QStringLiteral("2030-01-02"));
    QFile ini(data + QStringLiteral("Temp/weather.ini"));
    if (!ini.open(QIODevice::ReadOnly))
        return 0;
    // An optional minus and one to eight digits: "-12" passes, "1.5" and "+3" do not.
    static const QRegularExpression number(QStringLiteral("^-?[0-9]{1,8}$"));
    for (const QString& line : AnsiDecode(ini.readAll()).split(QStringLiteral("\r\n"))) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString name = line.left(eq), value = line.mid(eq + 1);
        // Prefixes also cover longer names such as "?temp_f"; other names, wind names among them,
        // go unchecked.
        if (name.startsWith(QLatin1String("?temp")) || name.startsWith(QLatin1String("?humidity")) ||
            name.startsWith(QLatin1String("?wind_speed")))
            FUZZ_CHECK(value.isEmpty() || number.match(value).hasMatch(), line);
    }
    return 0;
}
