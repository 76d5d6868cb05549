/*
 * Picks titles, station names, artwork addresses and podcast episodes out of raw bytes, header
 * lines and XML. The byte-level functions share one strict UTF-8 test: IcyBlockBytes uses it to
 * undo a library's decoding, and IcyStreamTitle uses it to choose how a title's bytes become text.
 * The header lookups share one prefix search in which the first match wins. The feed parser goes
 * forward once, keeping the newest dated item and the last usable enclosure side by side, and
 * chooses between them only at the end.
 */
#include "audio/audio_netstream_meta.h"

#include "foundation/ansi_codepage.h"

#include <QDateTime>
#include <QStringDecoder>
#include <QXmlStreamReader>

const char* const kPodcastUserAgent = "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 7.1; Trident/5.0)";

namespace {

bool IsValidUtf8(const QByteArray& ABytes)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for a next call.
    QStringDecoder d(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = d(ABytes); // the decoder works only when its answer is taken
    return !d.hasError();
}

QString ValueAfter(const QStringList& ALines, QLatin1String AKey)
{
    // The first matching line decides even when its value is blank, so callers cannot tell a blank
    // header from an absent one.
    for (const QString& l : ALines)
        if (l.startsWith(AKey, Qt::CaseInsensitive))
            return l.mid(AKey.size()).trimmed();
    return {};
}

} // namespace

QByteArray IcyBlockBytes(const QString& ATagText)
{
    // A character above 0xFF cannot come from a Latin-1 fallback, so the text must have been
    // UTF-8.
    for (QChar c : ATagText)
        if (c.unicode() > 0xFF)
            return ATagText.toUtf8();
    // Only Latin-1 characters: either UTF-8 that decoded to them, or bytes that were not UTF-8.
    const QByteArray latin = ATagText.toLatin1();
    // U+00E9 alone gives the byte E9, which is not valid UTF-8, so that byte is returned. U+00C3
    // U+00A9 gives C3 A9, which is valid and would have been decoded to U+00E9, so the text came
    // from longer UTF-8 and is encoded again.
    return IsValidUtf8(latin) ? ATagText.toUtf8() : latin;
}

QString IcyStreamTitle(const QByteArray& ABlock)
{
    QByteArray b = ABlock;
    if (const int nul = b.indexOf('\0'); nul >= 0)
        b.truncate(nul);
    const QByteArray key = "StreamTitle=";
    const int at = b.indexOf(key);
    if (at < 0)
        return {};
    QByteArray rest = b.mid(at + key.size());
    QByteArray v;
    bool dropLast = false; // the old rule: the character before the ";" is taken for the quote
    if (rest.startsWith('\'')) {
        // The closing forms are tried from strict to loose. 'A;B'; yields A;B because only a quote
        // directly before a semicolon ends the value; a quote at the very end of the block comes
        // next, then a bare semicolon.
        rest.remove(0, 1);
        // A ";" may stand inside the title: the value ends at the quote that a ";" follows.
        if (const int end = rest.indexOf("';"); end >= 0)
            v = rest.left(end);
        else if (rest.endsWith('\''))
            v = rest.chopped(1);
        else if (const int semi = rest.indexOf(';'); semi > 0) {
            // For Song"; after the opening quote, v becomes Song" and the last character is
            // dropped after decoding, leaving Song. A semicolon position above 0 means there is a
            // character to drop.
            v = rest.left(semi);
            dropLast = true; // a character, not a byte: a UTF-8 sequence is never cut
        }
        else
            v = rest;
    } else {
        const int semi = rest.indexOf(';');
        v = semi >= 0 ? rest.left(semi) : rest;
    }
    // An empty value leaves here, so the code below has at least one byte to decode.
    if (v.isEmpty())
        return {};
    // Only the value is tested, so odd bytes in other fields of the block do not change how the
    // title is decoded.
    QString title = IsValidUtf8(v) ? QString::fromUtf8(v) : AnsiDecode(v);
    // A character outside the basic plane takes two UTF-16 units; both go, or half a pair would
    // remain.
    if (dropLast)
        title.chop(title.size() >= 2 && title.back().isLowSurrogate() && title[title.size() - 2].isHighSurrogate() ? 2 : 1);
    return title;
}

QString OggStreamTitle(const QStringList& AComments)
{
    QString title, artist;
    bool hasTitle = false;
    // There is no early exit, so with repeated names the last title and the last artist win.
    for (const QString& c : AComments) {
        if (c.startsWith(QLatin1String("title="), Qt::CaseInsensitive)) {
            title = c.mid(6);
            hasTitle = true;
        } else if (c.startsWith(QLatin1String("artist="), Qt::CaseInsensitive))
            artist = c.mid(7);
    }
    // A separate flag tells a missing title from an empty one: an empty title with artist X still
    // gives "X - ".
    if (!hasTitle)
        return {};
    return artist.trimmed().isEmpty() ? title : artist + QLatin1String(" - ") + title;
}

QString StreamStationName(const QStringList& AIcyLines, const QStringList& AHttpLines, bool AIsPodcast,
                          const QString& AFeedTitle)
{
    // The choice is made for the whole list: as soon as one ICY line exists, the HTTP lines are
    // not consulted, even if the ICY lines hold no name.
    const QStringList& lines = AIcyLines.isEmpty() ? AHttpLines : AIcyLines;
    const QString name = ValueAfter(lines, QLatin1String("icy-name:"));
    if (!name.isEmpty())
        return name;
    const QString description = ValueAfter(lines, QLatin1String("icy-description:"));
    if (!description.isEmpty() || !AIsPodcast)
        return description;
    return AFeedTitle;
}

bool IsShoutcastV2(const QStringList& AHeaderLines)
{
    // Both words must stand in the same line. Starting at 1 also makes an empty list or a lone
    // first line answer false.
    for (qsizetype i = 1; i < AHeaderLines.size(); ++i)
        if (AHeaderLines[i].contains(QLatin1String("shoutcast"), Qt::CaseInsensitive) &&
            AHeaderLines[i].contains(QLatin1String("v2"), Qt::CaseInsensitive))
            return true;
    return false;
}

QString ShoutcastArtworkUrl(const QString& AUrl)
{
    QString u = AUrl;
    // Anything from a space followed by # is cut first, because the tests below look at the last
    // character of the address.
    if (const qsizetype hash = u.indexOf(QLatin1String(" #")); hash >= 0)
        u.truncate(hash);
    u = u.trimmed();
    const QString pls = QStringLiteral("listen.pls");
    // The name is replaced in place, so a query survives: listen.pls?sid=2 becomes
    // playingart?sid=2. Otherwise an address ending in 8000 gets 8000/playingart?sid=1, and one
    // already ending in a slash gets no second one.
    if (u.contains(pls, Qt::CaseInsensitive))
        u.replace(pls, QStringLiteral("playingart"), Qt::CaseInsensitive);
    else if (!u.isEmpty() && (u.back().isDigit() || u.back() == u'/' || u.back() == u'\\')) {
        if (u.back() != u'/' && u.back() != u'\\')
            u += u'/';
        u += QLatin1String("playingart?sid=1");
    } else
        return {};
    // Without a colon, section returns the whole text, which then fails the comparison like a
    // foreign scheme does.
    const QString scheme = u.section(u':', 0, 0).toLower();
    if (scheme != u"http" && scheme != u"https")
        return {};
    return u;
}

bool IsWindowsMediaUrl(const QString& AUrl)
{
    return AUrl.trimmed().startsWith(QLatin1String("mms:"), Qt::CaseInsensitive);
}

TPodcastEpisode ParsePodcastFeed(const QByteArray& AXml)
{
    TPodcastEpisode r;
    QXmlStreamReader x(AXml);
    bool inItem = false, channelTitleSet = false;
    QString itemUrl, itemTitle, lastUrl, lastTitle;
    QDateTime itemDate, best;
    // Besides answering, this records each address it turns down in Refused, so it is called once
    // per enclosure.
    auto webUrl = [&r](const QString& AUrl) {
        // "scheme:" and nothing less: "http" alone is a relative name, no address.
        const QString t = AUrl.trimmed();
        const qsizetype colon = t.indexOf(u':');
        const QString scheme = colon > 0 ? t.left(colon).toLower() : QString();
        if (scheme == u"http" || scheme == u"https")
            return true;
        r.Refused << AUrl;
        return false;
    };
    // atEnd also turns true after a parse error, so a damaged document ends the loop and keeps
    // what was gathered.
    while (!x.atEnd()) {
        const auto t = x.readNext();
        if (t == QXmlStreamReader::StartElement) {
            const auto name = x.name();
            if (name == u"item") {
                inItem = true;
                // Each item starts blank, or an item without an enclosure or date would inherit
                // those of the one before.
                itemUrl.clear();
                itemTitle.clear();
                itemDate = {};
            } else if (name == u"enclosure" && inItem) {
                const QString url = x.attributes().value(QLatin1String("url")).toString().trimmed();
                if (!url.isEmpty() && webUrl(url)) {
                    itemUrl = url;
                    // The fallback is noted at once rather than at the item's end, so it survives
                    // a document cut off inside the item.
                    lastUrl = url;
                    lastTitle = itemTitle;
                }
            } else if (name == u"pubDate" && inItem) {
                const QString text = x.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
                itemDate = QDateTime::fromString(text, Qt::RFC2822Date);
            } else if (name == u"title") {
                const QString text = x.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
                if (inItem) {
                    itemTitle = text;
                    // The title may follow the enclosure; the fallback then still holds the
                    // earlier title and is brought up to date here.
                    if (!itemUrl.isEmpty() && itemUrl == lastUrl)
                        lastTitle = text;
                } else if (!channelTitleSet) {
                    // Only the first title outside an item counts, so a later one, such as that of
                    // a channel image, does not replace it.
                    r.ChannelTitle = text;
                    channelTitleSet = true;
                }
            }
        } else if (t == QXmlStreamReader::EndElement && x.name() == u"item") {
            inItem = false;
            // The comparison is strict, so of two items with equal dates the first in the document
            // stays.
            if (!itemUrl.isEmpty() && itemDate.isValid() && (!best.isValid() || itemDate > best)) {
                best = itemDate;
                r.Url = itemUrl;
                r.EpisodeTitle = itemTitle;
            }
        }
    }
    // No item had both a usable enclosure and a readable date, so document order decides.
    if (!best.isValid()) {
        r.Url = lastUrl;
        r.EpisodeTitle = lastTitle;
    }
    return r;
}
