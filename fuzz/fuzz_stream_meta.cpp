// ICY and stream metadata: the title of a metadata block, the same title from the bytes
// recovered out of the sound library's text of the block, Ogg comments and the station
// name from header lines (the input's lines).
#include "audio/audio_netstream_meta.h"
#include "fuzz_common.h"
#include "platform/sound/snd_decoder_source.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
    const QByteArray block = fuzz::Bytes(AData, ASize);
    const QString title = IcyStreamTitle(block);
    QByteArray upToNul = block;
    if (const qsizetype nul = upToNul.indexOf('\0'); nul >= 0)
        upToNul.truncate(nul);
    // The library decodes the block as text; the bytes recovered from it give the same title.
    // (Not for C1 controls sent as UTF-8: their text reads as Latin-1 bytes, which the code
    // page maps otherwise.)
    const QString text = SndDecodeTagText(upToNul);
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x80 && c.unicode() <= 0x9F; }))
        FUZZ_CHECK(IcyStreamTitle(IcyBlockBytes(text)) == title, title);

    QStringList lines;
    for (const QByteArray& l : block.split('\n'))
        lines << QString::fromUtf8(l);
    OggStreamTitle(lines);
    StreamStationName(lines, lines, true, QString::fromUtf8(block.left(64)));
    IsShoutcastV2(lines);
    const QString art = ShoutcastArtworkUrl(QString::fromUtf8(block));
    FUZZ_CHECK(art.isEmpty() || art.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                   art.startsWith(QLatin1String("https://"), Qt::CaseInsensitive),
               art);
    return 0;
}
