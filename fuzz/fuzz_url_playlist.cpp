// A playlist fetched by URL (PLS or M3U): the entry taken is an http or https address,
// and an address line of its own is taken as it stands.
#include "fuzz_common.h"
#include "platform/sound/snd_decoder.h"

#include <QUrl>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
    const QByteArray body = fuzz::Bytes(AData, ASize);
    const QString entry = FirstPlaylistEntry(body, QStringLiteral("http://station.example/lists/radio.pls"));
    if (!entry.isEmpty()) {
        const QString scheme = QUrl(entry).scheme().toLower();
        FUZZ_CHECK(scheme == QLatin1String("http") || scheme == QLatin1String("https"), entry);
    }
    // An M3U of one absolute address, "=" or not, gives that address.
    const QString line = QString::fromUtf8(body).trimmed();
    const QUrl u(line, QUrl::StrictMode);
    if (u.isValid() && (u.scheme() == QLatin1String("http") || u.scheme() == QLatin1String("https")) &&
        !u.host().isEmpty() && !line.contains(QLatin1Char('\n')) && !line.contains(QLatin1Char('\r')) &&
        !line.contains(QChar(0)) && line.toUtf8() == line.toLatin1() && !line.contains(QLatin1Char(' ')))
        FUZZ_CHECK(!FirstPlaylistEntry("#EXTM3U\n" + line.toUtf8() + "\n", QStringLiteral("http://x/")).isEmpty(),
                   line);
    return 0;
}
