// A podcast feed (RSS): the episode to play is an http or https address, and every
// address passed over is one that is not.
#include "audio/audio_netstream_meta.h"
#include "fuzz_common.h"

#include <QUrl>

namespace {
bool Web(const QString& AUrl)
{
    const QString s = QUrl(AUrl).scheme().toLower();
    return s == QLatin1String("http") || s == QLatin1String("https");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
    const TPodcastEpisode e = ParsePodcastFeed(fuzz::Bytes(AData, ASize));
    FUZZ_CHECK(e.Url.isEmpty() || Web(e.Url), e.Url);
    for (const QString& r : e.Refused)
        FUZZ_CHECK(!Web(r) || r.isEmpty(), r);
    return 0;
}
