#pragma once

// What a network stream's texts say: the now-playing title from ICY metadata or
// Ogg comments, the station name from the reply headers, the SHOUTcast v2 artwork
// address, and the newest episode of a podcast feed. Pure functions, any thread.
#include <QByteArray>
#include <QString>
#include <QStringList>

// The StreamTitle value of one ICY metadata block as sent (bytes up to the first NUL);
// UTF-8, or the ANSI code page when the bytes are not UTF-8. Empty without a StreamTitle.
QString IcyStreamTitle(const QByteArray& ABlock);
// The raw bytes behind a metadata text the sound library decoded (UTF-8, else Latin-1).
QByteArray IcyBlockBytes(const QString& ATagText);
// "artist - title" from Ogg comments ("name=value", names in any case); the title alone
// without an artist; empty without a title.
QString OggStreamTitle(const QStringList& AComments);
// From the ICY header lines, or the HTTP ones when there are none: icy-name, else
// icy-description, else (a podcast) the feed's channel title.
QString StreamStationName(const QStringList& AIcyLines, const QStringList& AHttpLines, bool AIsPodcast,
                          const QString& AFeedTitle);
// A header line after the first holds "shoutcast" and "v2".
bool IsShoutcastV2(const QStringList& AHeaderLines);
// The artwork address of a SHOUTcast v2 stream address; empty when it has none, or when it
// would not be http/https.
QString ShoutcastArtworkUrl(const QString& AUrl);
// Windows Media addresses ("mms:" in any case): they cannot be played here.
bool IsWindowsMediaUrl(const QString& AUrl);

struct TPodcastEpisode
{
    QString Url;          // the enclosure; empty when the feed offers none that may be played
    QString ChannelTitle; // the feed's title
    QString EpisodeTitle;
    QStringList Refused; // enclosure addresses passed over (not http/https)
};
// The newest dated enclosure of an RSS document, or else the last one. A document cut off
// anywhere gives what was read up to there. No external entity is ever read.
TPodcastEpisode ParsePodcastFeed(const QByteArray& AXml);

// Feed and picture downloads.
constexpr int64_t kPodcastFeedMaxBytes = 0x1400000; // 20 MiB
constexpr int64_t kArtworkMaxBytes = 0x1000000;     // 16 MiB
constexpr int kNetFetchTimeoutMs = 15000;
extern const char* const kPodcastUserAgent;
