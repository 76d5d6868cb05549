// A statistics server's answer (SHOUTcast admin XML, Icecast stats and list-clients):
// one value per name asked, and listener counts never below 0.
#include "broadcast/broadcast_stats.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
    const QByteArray xml = fuzz::Bytes(AData, ASize);
    const QStringList names{QStringLiteral("CURRENTLISTENERS"), QStringLiteral("PEAKLISTENERS"),
                            QStringLiteral("listeners"), QStringLiteral("Listeners")};
    const QStringList values = StatsXmlValues(xml, names);
    FUZZ_CHECK(values.size() == names.size(), QString::number(values.size()));
    for (const QString& v : values)
        FUZZ_CHECK(StatsCount(v) >= 0, v);
    FUZZ_CHECK(StatsXmlMountListeners(xml, QStringLiteral("/live.mp3")) >= 0, QString());
    FUZZ_CHECK(StatsCount(QString::fromUtf8(xml.left(32))) >= 0, QString::fromUtf8(xml.left(32)));
    return 0;
}
