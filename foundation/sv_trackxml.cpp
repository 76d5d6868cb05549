// The "<TRACK .../>" element of a track record.
#include "foundation/sv_trackxml.h"

#include "foundation/basetype.h"
#include "foundation/qv_utils.h"

#include <QDateTime>

#include <algorithm>
#include <charconv>

namespace {

// AValue goes in as it is, so callers must escape free text first. The two-argument arg() fills
// both places in one pass, which keeps a "%1" inside a value from being taken for a place marker.
QString Attr(const char* AName, const QString& AValue)
{
    return QStringLiteral(" %1=\"%2\"").arg(QLatin1String(AName), AValue);
}

// NUL dropped, every other character below a blank made a blank.
QString CleanControls(QString AText)
{
    // Must come before the loop, which would otherwise turn each NUL into a blank.
    AText.remove(QChar(0));
    for (QChar& c : AText)
        if (c.unicode() < 0x20)
            c = QLatin1Char(' ');
    return AText;
}

} // namespace

// The hour decides the form: 3725000 ms is 3725 s and gives "1:02:05", while 59999 ms is 59 s and
// gives "00:59". A positive length below one second gives "00:00", not the dashes.
void AppendTrackXmlDuration(std::string& AOut, int64_t AMs)
{
    if (AMs <= 0) {
        AOut += "\u2013\u2013:\u2013\u2013";
        return;
    }
    const int64_t s = AMs / 1000;
    const auto two = [&](int AValue) { // as "%.2d" for 0..99
        AOut += char('0' + AValue / 10);
        AOut += char('0' + AValue % 10);
    };
    if (s >= 3600) {
        char digits[16];
        // to_chars writes no terminating NUL; its returned pointer marks the end of the digits.
        AOut.append(digits, std::to_chars(digits, digits + sizeof digits, int(s / 3600)).ptr);
        AOut += ':';
        two(int(s / 60 % 60));
    } else {
        // Below 3600 s the minutes are at most 59, within the two digits that the helper can
        // write.
        two(int(s / 60));
    }
    AOut += ':';
    two(int(s % 60));
}

QString FormatTrackXmlDuration(int64_t AMs)
{
    std::string text;
    AppendTrackXmlDuration(text, AMs);
    return QString::fromStdString(text);
}

QString FormatTrackXml(const TPlaylistEntry& ATrack, bool AWithStarted)
{
    const TPlaylistEntry& t = ATrack;
    QString x = QStringLiteral("<TRACK");
    x += Attr("ARTIST", XmlEscape(t.Artist.trimmed()));
    x += Attr("TITLE", XmlEscape(t.Title.trimmed()));
    x += Attr("ALBUM", XmlEscape(t.Album.trimmed()));
    x += Attr("YEAR", XmlEscape(t.Year.trimmed()));
    x += Attr("GENRE", XmlEscape(t.Genre.trimmed()));
    x += Attr("COMMENT", XmlEscape(t.Comment.trimmed()));
    x += Attr("FILENAME", XmlEscape(t.Filename));
    x += Attr("DURATION", FormatTrackXmlDuration(t.Duration));
    x += QLatin1Char(' '); // two blanks before STARTED, or before PLAYCOUNT without it
    if (AWithStarted)
        x += Attr("STARTED", QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    x += Attr("PLAYCOUNT", QString::number(t.PlayCount));
    x += Attr("LASTPLAYED", XmlEscape(t.DateLastPlayed));
    // QString::asprintf ignores the locale: always a decimal point. A point that is not set
    // (-1) reads 0, not "-0.00".
    x += Attr("INTRO", QString::asprintf("%.2f", std::max(0, t.Intro) / 1000.0));
    x += Attr("OUTRO", QString::asprintf("%.2f", std::max(0, t.Outro) / 1000.0));
    x += Attr("LANGUAGE", XmlEscape(t.Language));
    // SVField[0] to SVField[4] become F1 to F5.
    for (int i = 0; i < 5; ++i)
        x += QStringLiteral(" F%1=\"%2\"").arg(i + 1).arg(XmlEscape(t.SVField[size_t(i)]));
    // AddTrackXmlAttr looks for exactly this ending, blank included, so the two must change
    // together.
    x += QStringLiteral(" />");
    // Cleaning the finished text covers every attribute at once, so a line break in a comment
    // cannot split the element over two lines.
    return CleanControls(x);
}

QString AddTrackXmlAttr(const QString& AElement, const char* AName, const QString& AValue)
{
    QString x = AElement;
    // Takes off the three characters of the ending so that the new attribute lands inside the
    // element. A text without that ending is kept whole and still gets one.
    if (x.endsWith(QLatin1String(" />")))
        x.chop(3);
    return CleanControls(x + Attr(AName, XmlEscape(AValue)) + QStringLiteral(" />"));
}
