// A playlist file the user opens (M3U, M3U8, with or without a byte-order mark): its lines
// hold no line break; a file that is valid UTF-8 reads as its whole text decoded at once
// and split at CR LF, CR and LF; the entries come one for each that was counted, and
// the list reader gives the same entries.
#include "foundation/sv_utils_m3u.h"
#include "fuzz_common.h"

#include <QFile>
#include <QStringDecoder>

#include <optional>

namespace {

// The lines of a UTF-8 file decoded whole: one mark goes with the file's, the decoder
// drops one more at the start; NUL becomes U+0014; a final break adds no line. Null
// when the bytes are no UTF-8.
std::optional<QStringList> WholeTextLines(QByteArray ABytes)
{
    if (ABytes.startsWith("\xEF\xBB\xBF"))
        ABytes.remove(0, 3);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(ABytes);
    if (decoder.hasError())
        return std::nullopt;
    text.replace(QChar(0), QChar(0x14));
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r' && text[i] != u'\n')
            continue;
        lines << text.mid(start, i - start);
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
    fuzz::InitQt();
    if (ASize < 1)
        return 0;
    // The first byte picks the kind: ".m3u8" (UTF-8 without a mark) or ".m3u" (ANSI).
    const bool utf8 = AData[0] & 1;
    const QByteArray bytes = fuzz::Bytes(AData + 1, ASize - 1);
    const QString file = fuzz::Put(utf8 ? QStringLiteral("list.m3u8") : QStringLiteral("list.m3u"), bytes);

    QStringList lines;
    const int32_t read = ReadPlaylistFileLines(file, pteAnsi, lines);
    if (read >= 0) {
        for (const QString& line : std::as_const(lines))
            FUZZ_CHECK(!line.contains(u'\r') && !line.contains(u'\n'), line);
    } else {
        FUZZ_CHECK(lines.isEmpty(), QString::number(read));
    }
    const bool utf16 = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    if (utf8 && !utf16) {
        if (const std::optional<QStringList> whole = WholeTextLines(bytes)) {
            FUZZ_CHECK(read >= 0, QString::number(read));
            FUZZ_CHECK(lines == *whole, lines.join(u'|') + QStringLiteral(" / ") + whole->join(u'|'));
        }
    }

    qsizetype counted = -1, given = 0;
    QStringList names;
    const int32_t res = ReadM3UEntries(
        file, false, [&](qsizetype ACount) { counted = ACount; },
        [&](TPlaylistEntry& AEntry) {
            ++given;
            names << AEntry.Filename;
        });
    if (res < 0) {
        FUZZ_CHECK(counted == -1 && given == 0, QString::number(res));
    } else {
        FUZZ_CHECK(counted == given, QStringLiteral("%1 counted, %2 given").arg(counted).arg(given));
    }
    TPlaylistEntryArr entries;
    const int32_t listed = LoadM3UEntries(file, entries);
    FUZZ_CHECK(listed == res, QStringLiteral("%1 against %2").arg(listed).arg(res));
    FUZZ_CHECK(entries.size() == names.size(), QString::number(entries.size()));
    for (qsizetype i = 0; i < names.size() && i < qsizetype(entries.size()); ++i)
        FUZZ_CHECK(entries[i].Filename == names[i], names[i]);
    return 0;
}
