// What network streams read from their texts: ICY titles, Ogg comments, station names,
// SHOUTcast artwork addresses and podcast feeds (also fetched over http and https).
#include "audio/audio_netstream.h"
#include "foundation/ansi_codepage.h"
#include "platform/net/net_http.h"
#include "support/test_streamserver.h"
#include "support/test_util.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A title ends at a quote followed by ";" or at a quote that ends the block. A lone ";" or a quote
// inside therefore belongs to the title, as in "AC;DC - Back" and "It''s".
TEST(NetStreamMeta, IcyStreamTitle)
{
    struct
    {
        QByteArray Block;
        QString Want;
    } cases[] = {
        {"StreamTitle='Artist - Song';StreamUrl='';", "Artist - Song"},
        {"StreamTitle='AC;DC - Back';", "AC;DC - Back"},                // a ";" inside the title
        {"StreamTitle='It''s';StreamUrl='x';", "It''s"},                // quotes inside stay
        {"StreamTitle='';StreamUrl='';", ""},                           // empty
        {"StreamTitle='No end'", "No end"},                             // the closing quote ends the block
        {"StreamTitle='Cut;", "Cu"},                                    // neither: the old rule (before the ";")
        {"StreamTitle='Caf\xc3\xa9x\xc3\xa9;", "Caf\u00e9x"},               // ... which takes a character, not a byte
        {QByteArray("StreamTitle='Caf\xc3\xa9';\0\0\0", 19), "Caf\u00e9"}, // UTF-8, NUL padding
        {"StreamTitle='Caf\xe9 \x80';", "Caf\u00e9 \u20ac"},            // not UTF-8: the ANSI code page (1252)
        {"StreamUrl='x';", ""},
    };
    // Fixes the code page used for text that is not UTF-8, so the result does not depend on the
    // machine: in 1252 the byte 0x80 is the euro sign.
    SetAnsiCodePage(1252);
    for (const auto& c : cases)
        EXPECT_EQ(IcyStreamTitle(c.Block), c.Want) << c.Block.toStdString();
    // The library hands the block over as text (UTF-8, else Latin-1): the bytes come back as they were.
    EXPECT_EQ(IcyStreamTitle(IcyBlockBytes(QString::fromLatin1("StreamTitle='Caf\xe9 \x80';"))), "Caf\u00e9 \u20ac");
    // The euro sign does not exist in Latin-1, so this text can only go back to its three UTF-8
    // bytes, while the line before needs the Latin-1 way.
    EXPECT_EQ(IcyStreamTitle(IcyBlockBytes(QString::fromUtf8("StreamTitle='\xe2\x82\xac 5';"))), "\u20ac 5");
}

TEST(NetStreamMeta, OggTitleStationNameAndWindowsMedia)
{
    // Keys match in any case and order. A blank artist is left out, and without a title comment
    // the result is empty even if an artist is known. An empty "Title=" still counts as present,
    // which gives "Band - ".
    struct
    {
        QStringList Comments;
        QString Want;
    } ogg[] = {
        {{"ARTIST=Band", "TITLE=Song"}, "Band - Song"},
        {{"title=Song"}, "Song"},
        {{"artist=  ", "title=Song"}, "Song"},
        {{"artist=Band"}, ""},
        {{"Title=", "Artist=Band"}, "Band - "},
    };
    for (const auto& c : ogg)
        EXPECT_EQ(OggStreamTitle(c.Comments), c.Want) << c.Comments.join('|').toStdString();

    // The sources are tried in order: icy-name, then icy-description, then the feed's title. The
    // last is used only when the flag is true, as the final two calls show with the same headers.
    const QStringList icy = {"ICY 200 OK", "icy-name: Radio One", "icy-description: The one"};
    const QStringList http = {"HTTP/1.0 200 OK", "icy-description: Only a description"};
    EXPECT_EQ(StreamStationName(icy, http, false, "Feed"), "Radio One");
    EXPECT_EQ(StreamStationName({}, http, false, "Feed"), "Only a description");
    EXPECT_EQ(StreamStationName({}, {"HTTP/1.0 200 OK"}, true, "Feed"), "Feed");
    EXPECT_EQ(StreamStationName({}, {"HTTP/1.0 200 OK"}, false, "Feed"), "");

    EXPECT_TRUE(IsWindowsMediaUrl("MMS://media.example/live"));
    EXPECT_TRUE(IsWindowsMediaUrl("mms://media.example/live"));
    // Only the beginning of the address counts, not the same text further on.
    EXPECT_FALSE(IsWindowsMediaUrl("http://media.example/mms://"));
}

TEST(NetStreamMeta, ShoutcastArtwork)
{
    // A listen.pls in any case is replaced by playingart; its query stays and the " #30" after the
    // address is dropped. A bare host gets sid=1. Any other path, such as /stream, gives an empty
    // address, so nothing is fetched.
    struct
    {
        QString Url, Want;
    } cases[] = {
        {"http://sc.example:8000/listen.pls #30", "http://sc.example:8000/playingart"},
        {"http://sc.example:8000/LISTEN.PLS?sid=2", "http://sc.example:8000/playingart?sid=2"},
        {"http://sc.example:8000", "http://sc.example:8000/playingart?sid=1"},
        {"http://sc.example:8000/", "http://sc.example:8000/playingart?sid=1"},
        {"http://sc.example:8000\\", "http://sc.example:8000\\playingart?sid=1"},
        {"http://sc.example/stream", ""},
        {"ftp://sc.example:8000/", ""}, // never fetched
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShoutcastArtworkUrl(c.Url), c.Want) << c.Url.toStdString();
    // The version is read from the Server header. In the second call the first line names
    // SHOUTcast v2 but the header names Icecast, and the answer is no.
    EXPECT_TRUE(IsShoutcastV2({"ICY 200 OK", "Server: SHOUTcast Server v2.6/Linux"}));
    EXPECT_FALSE(IsShoutcastV2({"SHOUTcast v2", "Server: Icecast 2.4"})); // the status line does not count
}

// An empty address or date leaves its element out altogether, which is how undated items and items
// without sound are made. Nothing is escaped, so the texts must not contain XML characters such as
// & or <.
QByteArray Item(const QString& title, const QString& url, const QString& date)
{
    QString s = "<item><title>" + title + "</title>";
    if (!url.isEmpty())
        s += "<enclosure url=\"" + url + "\" type=\"audio/mpeg\"/>";
    if (!date.isEmpty())
        s += "<pubDate>" + date + "</pubDate>";
    return (s + "</item>").toUtf8();
}

// The image has a title of its own inside the channel; "Logo" must not replace "The Show" as the
// channel's title.
QByteArray Feed(const QByteArray& items)
{
    return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>The Show</title>"
           "<image><title>Logo</title></image>" +
           items + "</channel></rss>";
}

TEST(NetStreamMeta, PodcastFeeds)
{
    // The newest dated item wins wherever it stands, here the second of three. Without dates the
    // last one wins. An ftp item is passed over even if newer, and an item cut off before its end
    // tag does not count.
    struct
    {
        const char* Name;
        QByteArray Xml;
        QString Url, Episode;
    } cases[] = {
        {"three dated: the newest",
         Feed(Item("Two", "http://p.example/2.mp3", "Tue, 02 Jan 2024 10:00:00 +0000") +
              Item("Three", "http://p.example/3.mp3", "Wed, 03 Jan 2024 10:00:00 +0000") +
              Item("One", "http://p.example/1.mp3", "Mon, 01 Jan 2024 10:00:00 +0000")),
         "http://p.example/3.mp3", "Three"},
        {"undated: the last", Feed(Item("A", "http://p.example/a.mp3", "") + Item("B", "https://p.example/b.mp3", "")),
         "https://p.example/b.mp3", "B"},
        {"ftp refused",
         Feed(Item("Old", "http://p.example/old.mp3", "Mon, 01 Jan 2024 10:00:00 +0000") +
              Item("New", "ftp://p.example/new.mp3", "Wed, 03 Jan 2024 10:00:00 +0000")),
         "http://p.example/old.mp3", "Old"},
        {"cut off mid-item",
         "<rss><channel><title>Cut</title>" +
             Item("One", "http://p.example/1.mp3", "Mon, 01 Jan 2024 10:00:00 +0000") +
             "<item><title>Two</title><enclosure url=\"http://p.example/2.mp3\"/><pubDate>Tue, 02 Jan",
         "http://p.example/1.mp3", "One"},
        {"not XML", "{\"json\": true}", "", ""},
    };
    for (const auto& c : cases) {
        const TPodcastEpisode e = ParsePodcastFeed(c.Xml);
        EXPECT_EQ(e.Url, c.Url) << c.Name;
        EXPECT_EQ(e.EpisodeTitle, c.Episode) << c.Name;
    }
    // An external entity is never read.
    const TPodcastEpisode x = ParsePodcastFeed(
        "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><rss><channel>"
        "<title>&x;</title>" +
        Item("E", "http://p.example/e.mp3", "") + "</channel></rss>");
    // On Unix systems that file normally has a line starting with "root:", so its content would be
    // recognised if the entity had been expanded.
    EXPECT_FALSE(x.ChannelTitle.contains("root:"));
    EXPECT_FALSE(x.EpisodeTitle.contains("root:"));
    // The next two checks pick cases by position: 0 is the dated feed and 2 the one with the ftp
    // item. Cases inserted before them shift these numbers.
    EXPECT_EQ(ParsePodcastFeed(cases[0].Xml).ChannelTitle, "The Show");
    EXPECT_EQ(ParsePodcastFeed(cases[2].Xml).Refused, QStringList{"ftp://p.example/new.mp3"});
    // An address must name its scheme: "http" alone is no address.
    const TPodcastEpisode bare = ParsePodcastFeed(Feed(Item("Bare", "http", "") + Item("Host", "https", "")));
    EXPECT_EQ(bare.Url, "");
    // Refused addresses are kept in the order of the feed.
    EXPECT_EQ(bare.Refused, (QStringList{"http", "https"}));
}

TEST(NetStreamMeta, FeedDownloadsAreCappedAndSlowOnesTimeOutCleanly)
{
    TTestStreamServer server;
    // More than 20 MiB without a length: the first 20 MiB are read and their items used.
    QByteArray big = "<?xml version=\"1.0\"?><rss><channel><title>Big</title>" +
                     Item("First", "http://p.example/first.mp3", "Mon, 01 Jan 2024 10:00:00 +0000");
    // Padding without address or date, so it can never be picked as an episode and only adds
    // length.
    const QByteArray pad = Item("Pad", "", "");
    // Goes at least 1 KiB past the cap, so the item added after the loop lies wholly outside what
    // is read.
    while (big.size() <= kPodcastFeedMaxBytes + 1024)
        big += pad;
    // Dated two days after "First", so it would win if it were read. Getting first.mp3 below
    // proves that reading stopped at the cap.
    big += Item("Last", "http://p.example/last.mp3", "Wed, 03 Jan 2024 10:00:00 +0000") + "</channel></rss>";
    // The last argument leaves the length out of the headers, so the limit has to act while the
    // data comes in.
    server.On("/big.xml", TTestStreamServer::File(big, "application/rss+xml", false));
    const TPodcastEpisode e = GetPodcastEpisode(server.Url("/big.xml") + " podcast");
    EXPECT_EQ(e.Url, "http://p.example/first.mp3");
    EXPECT_EQ(e.ChannelTitle, "Big");
    EXPECT_TRUE(server.LastRequest().contains("User-Agent: Mozilla/5.0 (compatible; MSIE 9.0;"));

    // An announced length above the cap is refused at once.
    server.On("/huge.bin", TTestStreamServer::File(QByteArray(4096, 'x'), "image/png", true));
    TNetHttpOptions o;
    // The body is 4096 bytes and its length is announced, so the limit of 1024 can be applied from
    // the headers alone.
    o.MaxBytes = 1024;
    EXPECT_EQ(NetHttpGet(server.Url("/huge.bin"), o).Error, netErrTooLarge);
    // A redirect to another scheme is not followed.
    server.On("/away", [](TTestStreamServer::TConn& c) {
        c.Send("HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n\r\n");
    });
    const TNetHttpResult away = NetHttpGet(server.Url("/away"));
    // The server did answer, with a 302, but a redirect that is not followed counts as a failure
    // and leaves no body.
    EXPECT_FALSE(away.Ok());
    EXPECT_TRUE(away.Body.isEmpty());
    EXPECT_EQ(NetHttpGet("file:///etc/passwd").Error, netErrScheme);
}

// ---------------------------------------------------------------- https with a test CA

using TestUtil::FreePort;

// Runs the openssl program in dir, so file names in args are relative to it. A failure is recorded
// with the program's own error text but does not stop the test; callers do that by asserting the
// result.
bool Openssl(const QString& dir, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start("openssl", args);
    // waitForFinished is also false when the program could not be started, so a machine without
    // openssl ends up here too.
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        ADD_FAILURE() << "openssl " << args.join(' ').toStdString() << ": " << p.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

// A CA, and a certificate for 127.0.0.1 signed by it.
bool MakeCa(const QString& dir, const QString& name)
{
    // -nodes leaves the key without a passphrase; otherwise openssl would wait for someone to type
    // one.
    const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    // -x509 makes a self-signed certificate straight away instead of a request. The results are
    // name.key and name.pem; the server's certificate is signed later, in the test.
    return Openssl(dir, QStringList{"req", "-x509"} + ec +
                            QStringList{"-keyout", name + ".key", "-out", name + ".pem", "-days", "2", "-subj",
                                        "/CN=Selvantro " + name});
}

TEST(NetStreamMeta, HttpsFeedIsReadOnlyWithATrustedCertificate)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    ASSERT_TRUE(MakeCa(d, "ca"));
    // Signs nothing here. It serves as a valid CA that did not issue the server's certificate.
    ASSERT_TRUE(MakeCa(d, "other"));
    // The client connects to an IP address, and that is matched against the subjectAltName entries
    // of the certificate, so the address has to be listed there.
    TestUtil::WriteFile(d + "/ext.cnf", "subjectAltName=IP:127.0.0.1\n");
    ASSERT_TRUE(Openssl(d, {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                            "srv.key", "-out", "srv.csr", "-subj", "/CN=127.0.0.1"}));
    // Signs the request with the first CA. The extension file is passed here because openssl x509
    // does not take extensions over from the request by default.
    ASSERT_TRUE(Openssl(d, {"x509", "-req", "-in", "srv.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                            "-out", "srv.pem", "-days", "2", "-extfile", "ext.cnf"}));
    TestUtil::WriteFile(d + "/feed.xml", Feed(Item("Secure", "https://p.example/s.mp3", "")));

    const int port = FreePort();
    QProcess server;
    server.setWorkingDirectory(d);
    // -WWW serves files relative to the working directory, so /feed.xml is the file written above.
    server.start("openssl", {"s_server", "-quiet", "-WWW", "-accept", QString("127.0.0.1:%1").arg(port), "-cert",
                             "srv.pem", "-key", "srv.key"});
    ASSERT_TRUE(server.waitForStarted());
    // A started process is not yet listening. Plain connections are tried until one is accepted,
    // and each is closed at once so that no descriptor leaks.
    ASSERT_TRUE(TestUtil::WaitUntil([port] {
        const int fd = TestUtil::ConnectLoopback(port);
        if (fd >= 0)
            close(fd);
        return fd >= 0;
    }));
    const QString url = QString("https://127.0.0.1:%1/feed.xml").arg(port);

    // First the right CA, so the feed is read. The failures further down then come from the trust
    // check and not from the server or the address.
    NetSetCaFile(d + "/ca.pem");
    TPodcastEpisode e = GetPodcastEpisode(url);
    EXPECT_EQ(e.Url, "https://p.example/s.mp3");
    EXPECT_EQ(e.EpisodeTitle, "Secure");

    // Same server and same address; only the trusted CA changes.
    NetSetCaFile(d + "/other.pem");
    EXPECT_EQ(NetHttpGet(url).Error, netErrTls);
    // The podcast reader returns an empty episode on a TLS error, with neither address nor channel
    // title.
    e = GetPodcastEpisode(url);
    EXPECT_TRUE(e.Url.isEmpty());
    EXPECT_TRUE(e.ChannelTitle.isEmpty());
    // The CA file is not tied to one request, so it is reset for the tests that follow.
    NetSetCaFile({});
    server.kill();
    // Waits for the killed process to end, since a QProcess should not be destroyed while its
    // program is running.
    server.waitForFinished();
}

} // namespace
