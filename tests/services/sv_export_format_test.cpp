// The "<TRACK .../>" element and its extended form: attribute order, the double blank,
// durations, escaping, control characters and the decimal point under any locale.
#include "foundation/basetype.h"
#include "foundation/sv_report.h"
#include "foundation/sv_services.h"
#include "foundation/sv_trackxml.h"
#include "foundation/sv_urlsecrets.h"
#include "foundation/sv_utils_titles.h"
#include "services/sv_export.h"
#include "services/sv_exportservices.h"

#include <QLocale>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// The values are picked to need treatment: outer blanks to trim, a line break, markup characters
// and quotes, and in Comment a NUL and a 0x01 that have to vanish, leaving "ab".
TPlaylistEntry Track()
{
    TPlaylistEntry t;
    t.Artist = "  Ann & Bo ";
    t.Title = "Line1\nLine2";
    t.Album = "Al<b>";
    t.Year = "1999";
    t.Genre = "Pop";
    t.Comment = QString("a") + QChar(0) + "b\x01";
    t.Filename = "/m/\"x\".mp3";
    t.Duration = 3725900; // 1:02:05.9
    t.PlayCount = 7;
    t.DateLastPlayed = "2024-01-02 03:04:05";
    // Points are held in milliseconds and written as seconds with two decimals, so 12500 reads
    // 12.50.
    t.Intro = 12500;
    t.Outro = 3000;
    t.Language = "fr";
    t.SVField = {"f1", "f'2", "", "", "f5"};
    return t;
}

TEST(TrackXml, ElementExactly)
{
    const QLocale saved;
    // With this default a locale-aware conversion would write 12,50. The default holds for the
    // whole process, so it is put back before the assertion runs.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); // a decimal comma
    const QString x = FormatTrackXml(Track(), false);
    QLocale::setDefault(saved);
    EXPECT_EQ(x.toStdString(), "<TRACK ARTIST=\"Ann &amp; Bo\" TITLE=\"Line1&#10;Line2\" ALBUM=\"Al&lt;b&gt;\" YEAR=\"1999\" "
                 "GENRE=\"Pop\" COMMENT=\"ab\" FILENAME=\"/m/&quot;x&quot;.mp3\" DURATION=\"1:02:05\"  "
                 "PLAYCOUNT=\"7\" LASTPLAYED=\"2024-01-02 03:04:05\" INTRO=\"12.50\" OUTRO=\"3.00\" LANGUAGE=\"fr\" "
                 "F1=\"f1\" F2=\"f&#39;2\" F3=\"\" F4=\"\" F5=\"f5\" />");
}

TEST(TrackXml, PointsThatAreNotSetReadZero)
{
    TPlaylistEntry t = Track();
    t.UnsetPoints();
    const QString x = FormatTrackXml(t, false);
    EXPECT_TRUE(x.contains("INTRO=\"0.00\" OUTRO=\"0.00\"")) << x.toStdString();
}

TEST(TrackXml, DurationsAndStarted)
{
    // Part seconds are cut, not rounded: 59999 ms stays 00:59. Hours appear once there are any and
    // have no leading zero, and zero or negative lengths give dashes in place of digits.
    const struct
    {
        int64_t ms;
        const char* text;
    } cases[] = {{3725900, "1:02:05"}, {65000, "01:05"}, {0, "\u2013\u2013:\u2013\u2013"}, {-5, "\u2013\u2013:\u2013\u2013"},
                 {59999, "00:59"}, {36000000, "10:00:00"}};
    for (const auto& c : cases)
        EXPECT_EQ(FormatTrackXmlDuration(c.ms), QString::fromUtf8(c.text)) << c.ms;

    const QString x = FormatTrackXml(Track(), true);
    // STARTED goes in right after the double blank that follows DURATION. Its value is the current
    // time, so the pattern checks the shape and not the digits.
    const QRegularExpression started(" DURATION=\"1:02:05\"  STARTED=\"\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\" "
                                     "PLAYCOUNT=\"7\"");
    EXPECT_TRUE(started.match(x).hasMatch()) << x.toStdString();
}

// A remote services stand-in for the listener count only.
struct TListeners : TBroadcastServices
{
    int32_t GetTotalListeners() override { return 42; }
    void StartBroadcastOutput(int32_t) override {}
};

TEST(TrackXml, ExtendedFormAddsCastTitleListenersAndShow)
{
    // A local object is installed as the service here, so it has to be uninstalled before the test
    // returns.
    TListeners listeners;
    InstallServices<TBroadcastServices>(&listeners);
    TPlaylistEntry t;
    t.Title = "T";
    SetShowName({});
    // The tab is not stripped like other control characters but written as &#09;. With an empty
    // show name the element ends after LISTENERS, without a SHOWNAME attribute.
    QString x = FormatTrackXmlEx(t, false, "Cast \"1\"\t");
    EXPECT_TRUE(x.endsWith(" F5=\"\" CASTTITLE=\"Cast &quot;1&quot;&#09;\" LISTENERS=\"42\" />")) << x.toStdString();
    SetShowName("Morning <Show>");
    x = FormatTrackXmlEx(t, false, "C");
    EXPECT_TRUE(x.endsWith(" CASTTITLE=\"C\" LISTENERS=\"42\" SHOWNAME=\"Morning &lt;Show&gt;\" />"))
        << x.toStdString();
    // Show name and service outlive the test body, so both are reset for whatever runs next.
    SetShowName({});
    InstallServices<TBroadcastServices>(nullptr);
}

TEST(TrackXml, TheReportUsesTheSameElement)
{
    // With and without the services installed, the report's element ends in the export's.
    TPlaylistEntry t = Track();
    const QString element = FormatTrackXml(t, false);
    const QString plain = ReportTrackElement(t);
    InstallServices<TRemoteServices>(NotifyExportServices());
    const QString viaServices = ReportTrackElement(t);
    InstallServices<TRemoteServices>(nullptr);
    EXPECT_EQ(plain, viaServices);
    // The comparison starts behind "<TRACK", which leaves the report room for attributes of its
    // own ahead of the shared ones.
    EXPECT_TRUE(plain.endsWith(element.mid(QString("<TRACK").size()))) << plain.toStdString();
}

TEST(UrlSecrets, Masked)
{
    // Parameter names stay readable while values become ***, and a whole user:password part
    // becomes one ***. Flags without "=", empty values and the fragment stay as they are, and text
    // that is no URL, such as a list of mail addresses, comes back unchanged.
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"https://api.example.org/np?partnerId=1&partnerKey=abc&t=%title",
         "https://api.example.org/np?partnerId=***&partnerKey=***&t=***"},
        {"http://u:pw@127.0.0.1:8080/n?m=%msgtext", "http://***@127.0.0.1:8080/n?m=***"},
        {"http://host/path#frag", "http://host/path#frag"},
        {"http://host/p?flag&k=&x=1#f", "http://host/p?flag&k=&x=***#f"},
        {"ops@example.org, b@x", "ops@example.org, b@x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MaskUrlSecrets(c.in), c.out) << c.in;
}

} // namespace
