/*
 * Pins down the exact results of small text, date, XML, URL, sorting, colour and random helpers,
 * mostly with tables of inputs and expected outputs walked by a loop. Rows sit on the borders
 * where behaviour changes, so a changed row means a changed rule for the callers. Some helpers are
 * held against each other: the UTF-8 escaper against XmlEscape, and the XML item writer against
 * its reader. Two tests touch state shared by the process, the random seed and the data folder,
 * and the latter is reset before its test ends.
 */
#include "foundation/com_settings.h"
#include "foundation/qv_utils.h"

#include "foundation/ansi_codepage.h"
#include "foundation/random.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include "support/test_util.h"

using namespace TestUtil;

namespace {

} // namespace

TEST(QvUtils, FormatDurations)
{
    // Hours appear once a full hour is reached and days once 24 hours are; below an hour the text
    // is minutes and seconds. 90061000 ms is 86400000 + 3661000, so one day and 1:01:01.
    // Milliseconds are cut, not rounded: 999 still gives 00:00.
    struct Case
    {
        int64_t Ms;
        const char* Text;
    } cases[] = {
        {90061000, "1d 1:01:01"},
        {(59 * 60 + 59) * 1000, "59:59"},
        {3600000, "1:00:00"},
        {-1, "error"},
        {0, "00:00"},
        {999, "00:00"},
        {86399999, "23:59:59"},
        {86400000LL * 12 + 5000, "12d 0:00:05"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatDurationMs(c.Ms, QStringLiteral("d")), QString::fromLatin1(c.Text)) << c.Ms;
    // The day suffix is the caller's own text and goes in unchanged, so a translated, non-Latin
    // letter must survive.
    EXPECT_EQ(FormatDurationMs(90061000, QString::fromUtf8("\u0434")), QString::fromUtf8("1\u0434 1:01:01"));

    // Minutes do not roll over into hours here: 3725900 ms is 62 minutes, 5 seconds and 9 tenths.
    // Tenths are cut, so 61050 gives 01:01.0. A negative time becomes zero, while FormatDurationMs
    // answers "error" for it.
    struct Tenths
    {
        int64_t Ms;
        const char* Text;
    } tenths[] = {
        {(62 * 60 + 5) * 1000 + 900, "62:05.9"},
        {0, "00:00.0"},
        {999, "00:00.9"},
        {61050, "01:01.0"},
        {-400, "00:00.0"},
    };
    for (const Tenths& c : tenths)
        EXPECT_EQ(FormatMsMinSecTenths(c.Ms), QString::fromLatin1(c.Text)) << c.Ms;
}

TEST(QvUtils, IsoDateTimes)
{
    struct Case
    {
        const char* Text;
        bool Ok;
        // Counts days from 1899-12-30. Below zero the fraction still runs forward through the day:
        // -1.25 is one day back, 1899-12-29, plus a quarter day, 06:00.
        TDateTime Value;
    } cases[] = {
        {"2024-03-05", true, EncodeDate(2024, 3, 5)},
        {"2024-03-05 07:08", true, EncodeDateTime(2024, 3, 5, 7, 8, 0, 0)},
        {"2024-03-05 07:08:09", true, EncodeDateTime(2024, 3, 5, 7, 8, 9, 0)},
        {"1899-12-29 06:00:00", true, -1.25},
        {"2023-02-29", false, 0},
        {"2024-03-05 24:00:00", false, 0},
        {"2024-03-05 07", false, 0},
        {"2024-03-05x", false, 0},
        {"07:08:09", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        // No row expects this value, so a parse that reports success without storing a result
        // fails the comparison below.
        TDateTime v = -99;
        EXPECT_EQ(TryParseIsoDateTime(QString::fromLatin1(c.Text), v), c.Ok) << c.Text;
        if (c.Ok) {
            EXPECT_DOUBLE_EQ(v, c.Value) << c.Text;
        }
    }
    // The 600 ms are cut; rounding would have given second 10.
    EXPECT_EQ(FormatIsoDateTime(EncodeDateTime(2024, 3, 5, 7, 8, 9, 600)), "2024-03-05 07:08:09");
    EXPECT_EQ(FormatIsoDateTime(-1.25), "1899-12-29 06:00:00");

    EXPECT_EQ(IsoDateTimeToDisplay("not a date"), QString());
    // Order, separators and the 12- or 24-hour clock depend on the locale, so just the minutes and
    // seconds are looked for.
    const QString shown = IsoDateTimeToDisplay("2024-03-05 13:45:56");
    EXPECT_TRUE(shown.contains("45") && shown.contains("56")) << shown.toStdString();
    // In a Qt time format the letter t stands for the time zone, which the display is not to show.
    EXPECT_FALSE(LocaleLongTimeFormat().contains(u't'));
}

TEST(QvUtils, YearlyRanges)
{
    // The years of the two dates play no part. When the start's month and day come after the
    // end's, the range wraps over New Year: from 12-01 to 01-31, 12/15 and 1/10 are in and 2/1 is
    // out. Both ends belong to the range. A date that cannot be read, such as one with month 00,
    // lets any day pass.
    struct Case
    {
        const char* Start;
        const char* End;
        int Month, Day;
        bool In;
    } cases[] = {
        {"2020-12-01", "2021-01-31", 12, 15, true}, {"2020-12-01", "2021-01-31", 1, 10, true},
        {"2020-12-01", "2021-01-31", 2, 1, false},  {"2020-12-01", "2021-01-31", 11, 30, false},
        {"2020-00-01", "2021-01-31", 7, 7, true},   {"", "", 7, 7, true},
        {"2020-xx-01", "2020-05-05", 7, 7, true},   {"2020-03-01", "2020-03-31", 3, 31, true},
        {"2020-03-10", "2020-03-05", 3, 7, false},  {"2020-03-10", "2020-03-05", 3, 12, true},
        {"2020-06-01", "2020-08-31", 5, 31, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsDateInYearlyRange(c.Start, c.End, c.Month, c.Day), c.In)
            << c.Start << " " << c.End << " " << c.Month << "/" << c.Day;
}

TEST(QvUtils, MinuteLists)
{
    QList<int> m;
    EXPECT_TRUE(ParseMinuteList("0, 15, 30,45", m));
    EXPECT_EQ(m, QList<int>({0, 15, 30, 45}));
    EXPECT_TRUE(ParseMinuteList("59", m));
    EXPECT_EQ(m, QList<int>({59}));
    // An empty entry fails the list just as a wrong number does, whether it comes from a double
    // comma, a trailing comma or an empty text. The highest minute is 59.
    for (const char* bad : {"0,60", "", "5,,10", "a", "-1", "10,"})
        EXPECT_FALSE(ParseMinuteList(bad, m)) << bad;
    // Entries that fail still take a place in the list, so it has three items here although the
    // text is refused.
    ParseMinuteList("0,60,x", m);
    EXPECT_EQ(m.size(), 3);
}

TEST(QvUtils, PlainTextHelpers)
{
    // The length is passed because the text holds a zero character. The cut at the zero has to
    // come before the trimming, or the \r\n in front of it would stay. The control character
    // inside the text is kept.
    EXPECT_EQ(TrimAtNull(QString::fromUtf16(u" \tabc \x01 def\r\n\0rest", 18)), "abc \x01 def");
    EXPECT_EQ(TrimAtNull(QString::fromUtf16(u"\0abc", 4)), "");
    EXPECT_EQ(TrimAtNull("  "), "");

    // One pair is removed, and only if both ends carry the same quote character. A lone quote is
    // not a pair and stays, while two quotes with nothing between them give an empty text.
    struct Quote
    {
        const char* In;
        const char* Out;
    } quotes[] = {{"\"abc\"", "abc"}, {"'abc'", "abc"}, {"\"\"x\"\"", "\"x\""}, {"\"abc'", "\"abc'"},
                  {"\"", "\""},       {"''", ""},       {"abc", "abc"},         {"\"a\"b", "\"a\"b"}};
    for (const Quote& q : quotes) {
        QString s = q.In;
        StripQuotes(s);
        EXPECT_EQ(s, q.Out) << q.In;
    }

    // The nine characters that Windows forbids in names are removed without a substitute, so
    // different names can end up the same.
    EXPECT_EQ(RemoveInvalidFileNameChars(QString::fromUtf8("a\"b*c/d:e<f>g?h\\i|j \u00e9\u4e2d.mp3")),
              QString::fromUtf8("abcdefghij \u00e9\u4e2d.mp3"));
}

// AppendXmlEscapedUtf8 has to give byte for byte what XmlEscape gives after conversion to UTF-8. A
// rule changed in one of the two must be changed in the other.
TEST(QvUtils, XmlEscapingToUtf8MatchesXmlEscape)
{
    // U+07FF is the last character with a two-byte form and U+0800 the first with three. In the
    // last row, 253 single bytes put the four-byte character at offsets 253 to 256, across the
    // 256-byte mark.
    const QString texts[] = {
        QString(),
        "plain ascii",
        "&starts and ends<",
        "a&b<c>d\"e'f\rg\nh\ti",
        QString::fromUtf16(u"x\0y\fz\xFFFEw", 8),                     // dropped inside
        QChar(0x01) + QStringLiteral("ab") + QChar(0x1F),             // dropped at both ends
        QString::fromUtf8("\u00e9t\u00e9 \u4e2d\u6587 \u0800\u07FF"), // two- and three-byte forms
        QString::fromUtf8("\U0001F3B5 ok \U0010FFFF"),                // pairs, one at the end
        QString(QChar(0xDC00)) + "a" + QChar(0xD800),                 // lone halves at both ends
        QString(QChar(0xDC00)) + QChar(0xD800) + "&",                 // halves in the wrong order
        QString::fromUtf16(u"\xD7FF\xE000\xFFFD\xFFFF", 4),
        QString::fromUtf8("\u00e9\U0001F3B5x&\u4e2d").repeated(100), // longer than a piece
        QString(253, u'a') + QString::fromUtf8("\U0001F3B5\u4e2d"),
    };
    for (const QString& t : texts) {
        // The text already in the string shows that the function appends and does not overwrite.
        std::string out = "kept:";
        AppendXmlEscapedUtf8(out, t);
        EXPECT_EQ(out, "kept:" + XmlEscape(t).toStdString()) << t.toStdString();
    }
}

TEST(QvUtils, XmlEscapingAndItems)
{
    // Tab, line feed and carriage return become character references because an XML parser turns
    // the raw characters in an attribute value into spaces, and the values could not be read back
    // unchanged.
    EXPECT_EQ(XmlEscape("a&b<c>d\"e'f\rg\nh\ti"), "a&amp;b&lt;c&gt;d&quot;e&#39;f&#13;g&#10;h&#09;i");
    // NUL, form feed and U+FFFE are dropped; a whole surrogate pair is a valid character
    EXPECT_EQ(XmlEscape(QString::fromUtf16(u"x\0y\fz\xFFFEw", 8)), "xyzw");
    EXPECT_EQ(XmlEscape(QString::fromUtf8("\U0001F3B5 ok")), QString::fromUtf8("\U0001F3B5 ok"));
    EXPECT_EQ(XmlEscape(QString(QChar(0xDC00)) + "a"), "a");

    // The function sees one UTF-16 unit at a time, so either half of a surrogate pair is invalid
    // here, even though XmlEscape keeps a complete pair.
    for (char16_t c : {u'\t', u'\n', u'\r', u' ', u'\xD7FF', u'\xE000', u'\xFFFD'})
        EXPECT_TRUE(IsValidXmlChar(QChar(c))) << int(c);
    for (char16_t c : {u'\0', u'\x1F', u'\xD800', u'\xDFFF', u'\xFFFE', u'\xFFFF'})
        EXPECT_FALSE(IsValidXmlChar(QChar(c))) << int(c);

    // The first equals sign separates name and value, so "eq=a=b" has the value "a=b". An empty
    // value is kept, and the order of the pairs survives the way there and back.
    const QStringList pairs = {"title=Rock & \"Roll\"", "artist=A<B>'C'", "empty=", "multi=line1\r\nline2\tx",
                               "eq=a=b"};
    const QString item = StringsToXmlItem(pairs);
    EXPECT_TRUE(item.startsWith("<item title=\"Rock &amp; &quot;Roll&quot;\" ")) << item.toStdString();
    EXPECT_TRUE(item.endsWith("\" />"));
    EXPECT_EQ(XmlItemToStrings(item), pairs);
    EXPECT_EQ(StringsToXmlItem({}), "<item />");
    // An entry with no equals sign or no name cannot form an attribute and is left out without
    // failing the rest.
    EXPECT_EQ(StringsToXmlItem({"no separator", "=nameless", "ok=1"}), "<item ok=\"1\" />");

    // Items are found at any depth, while the attributes of other elements and the text inside an
    // item are ignored.
    const QString doc = "<?xml version=\"1.0\"?><root a=\"x\"><item n=\"1\" m=\"2\"/><other n=\"9\"/>"
                        "<group><item n=\"3\">text</item></group></root>";
    EXPECT_EQ(XmlItemToStrings(doc), QStringList({"n=1", "m=2", "n=3"}));
    // Several items in a row without a common root are accepted, although that is no well-formed
    // XML document.
    EXPECT_EQ(XmlItemToStrings("<item a=\"1\"/> <item b=\"&lt;2&#10;\"/>"), QStringList({"a=1", "b=<2\n"}));
    EXPECT_EQ(XmlItemToStrings("<item a=\"1\"/><item b=\"2\" <<<"), QStringList({"a=1"})); // up to the error
    EXPECT_TRUE(XmlItemToStrings("not xml <<<").isEmpty());
    EXPECT_TRUE(XmlItemToStrings("").isEmpty());
}

TEST(QvUtils, UrlEncoding)
{
    // A blank becomes a plus sign, other bytes outside the kept set become % and two lower-case
    // hex digits. The tilde is encoded too.
    EXPECT_EQ(UrlEncodeAnsi(AnsiEncode("Rock & Roll")), "Rock+%26+Roll");
    EXPECT_EQ(UrlEncodeAnsi("AZaz09!$'()*-.@_"), "AZaz09!$'()*-.@_");
    EXPECT_EQ(UrlEncodeAnsi("a/b?c=d~%"), "a%2fb%3fc%3dd%7e%25");
    // The encoder works on bytes, so the caller's choice of encoding shows: the same letter is %e9
    // in code page 1252 and %c3%a9 in UTF-8.
    EXPECT_EQ(UrlEncodeAnsi(AnsiEncode(QString::fromUtf8("caf\u00e9"), 1252)), "caf%e9");
    EXPECT_EQ(UrlEncodeAnsi(QString::fromUtf8("\u00e9").toUtf8()), "%c3%a9");
    EXPECT_EQ(UrlEncodeAnsi(QByteArray("a\0b", 3)), "a%00b");
}

TEST(QvUtils, FixedBuffers)
{
    // The length passed is one less than the number of units the buffer holds. With 4, a text of
    // five or more characters fills all five cells and leaves no room for the zero, so a reader
    // must not rely on finding one.
    const int n = 4; // buffers of n + 1 units, one spare cell to see overruns
    struct Case
    {
        const char* Text;
        const char* Expect; // n + 2 cells; '#' = untouched
    } cases[] = {
        {"abcde", "abcde#"},    // n + 1 characters: full, no terminating zero
        {"abcd", "abcd\0#"},    // n characters: the zero follows
        {"abcdefgh", "abcde#"}, // cut
        {"", "\0#####"},
    };
    for (const Case& c : cases) {
        char16_t wide[n + 2];
        char ansi[n + 2];
        std::fill(std::begin(wide), std::end(wide), u'#');
        std::fill(std::begin(ansi), std::end(ansi), '#');
        StrToWideBuf(c.Text, wide, n);
        StrToAnsiBuf(c.Text, ansi, n);
        for (int i = 0; i < n + 2; ++i) {
            EXPECT_EQ(wide[i], char16_t(c.Expect[i])) << c.Text << " at " << i;
            EXPECT_EQ(ansi[i], c.Expect[i]) << c.Text << " at " << i;
        }
    }
    // The euro sign is byte 0x80 in code page 1252, and the Cyrillic letter, which has no place
    // there, becomes a question mark. With length 2 the zero lands in the third cell and the
    // fourth is untouched.
    char ansi[4] = {'#', '#', '#', '#'};
    StrToAnsiBuf(QString::fromUtf8("\u20ac\u0410"), ansi, 2);
    EXPECT_EQ(QByteArray(ansi, 4), QByteArray("\x80?\0#", 4));
    StrToWideBuf("x", nullptr, 3); // no buffer: nothing happens
    StrToAnsiBuf("x", ansi, -1);
    EXPECT_EQ(ansi[0], '\x80');
}

TEST(QvUtils, Comparisons)
{
    // Runs of digits compare by value, so 2 comes before 10, and case is ignored. For equal values
    // the one with more leading zeros comes first. The 20-digit numbers exceed a signed 64-bit
    // integer, so the runs cannot simply be converted to one.
    struct Case
    {
        const char* A;
        const char* B;
        int Sign;
    } logical[] = {
        {"file2", "file10", -1},
        {"file10", "file2", 1},
        {"File2", "file2", 0},
        {"a", "B", -1},
        {"ab", "abc", -1},
        {"9", "10", -1},
        {"x1y2", "x1y10", -1},
        {"", "", 0},
        {"", "a", -1},
        {"track 007", "track 7", -1},
        {"12345678901234567890", "12345678901234567891", -1},
    };
    // The size of the result is not part of the contract, just its sign.
    auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
    for (const Case& c : logical)
        EXPECT_EQ(sign(CompareTextLogical(c.A, c.B)), c.Sign) << c.A << " vs " << c.B;

    EXPECT_EQ(CompareTextNoAccents(QString::fromUtf8("R\u00e9sum\u00e9"), "resume"), 0);
    EXPECT_EQ(CompareTextNoAccents(QString::fromUtf8("\u00c5ngstr\u00f6m"), "ANGSTROM"), 0);
    EXPECT_EQ(CompareTextNoAccents("apple", "Banana"), -1);
    EXPECT_EQ(CompareTextNoAccents("banana", "Apple"), 1);
}

TEST(QvUtils, ConvertTextCharsFromATable)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString utf8 = dir.filePath("textconversion.txt");
    // Covers what a table may hold: blanks around the equals sign, mixed line ends, a line without
    // an equals sign, an empty replacement and a repeated key. The x in the input stays, so
    // neither "x=" nor the x=y of the other section takes effect.
    WriteFile(utf8, QString::fromUtf8("; characters the export cannot carry\n[Other]\nx=y\n\n[Convert]\n"
                                      "\u00e4=ae\r\n\u00d6 = OE\nss\n\u00df=ss\nx=\n\u00e4=first wins\n")
                        .toUtf8());
    // Keys match without regard to case, but the replacement goes in as written: a capital Ä gives
    // "ae" and a small ö gives "OE".
    EXPECT_EQ(ConvertTextChars(QString::fromUtf8("\u00c4x \u00f6\u00df!"), utf8), QString::fromUtf8("aex OEss!"));

    const QString ansi = dir.filePath("ansi.txt"); // the Windows program's files are ANSI
    // Byte 0xE9 followed by an equals sign is not valid UTF-8, so the file has to be read as ANSI.
    // The section name is found in lower case as well.
    WriteFile(ansi, QByteArray("[convert]\n\xE9=e\n"));
    EXPECT_EQ(ConvertTextChars(QString::fromUtf8("caf\u00e9"), ansi), "cafe");

    const QString utf16 = dir.filePath("utf16.txt");
    const QString text16 = QString::fromUtf8("[Convert]\n\u00f1=n\n");
    // FF FE marks little-endian UTF-16. The units are copied from memory as they lie, which fits
    // on a little-endian machine.
    WriteFile(utf16,
              QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(text16.utf16()), text16.size() * 2));
    EXPECT_EQ(ConvertTextChars(QString::fromUtf8("Espa\u00f1a"), utf16), "Espana");

    const QString noSection = dir.filePath("none.txt");
    WriteFile(noSection, "[Other]\na=b\n");
    for (const QString& file : {noSection, dir.filePath("missing.txt")})
        EXPECT_EQ(ConvertTextChars("abc", file), "abc") << file.toStdString();
    // Without a file name the data folder's table is used.
    SetDataFolder(dir.path() + "/");
    EXPECT_EQ(ConvertTextChars(QString::fromUtf8("ö"), QString()), "OE");
    // The data folder is shared by the whole process, and the temporary one disappears at the end
    // of this test.
    SetDataFolder(QString());
    EXPECT_EQ(ReadIniSectionPairs(utf8, "Other"), QStringList({"x=y"}));
}

TEST(QvUtils, RandomTextsAndShuffles)
{
    // A fixed seed makes the draws below repeat from run to run.
    Randomize(7);
    std::set<QChar> seen;
    const QString text = RandomUpperCaseText(5000);
    ASSERT_EQ(text.size(), 5000);
    for (const QChar c : text)
        seen.insert(c);
    // The letters run from A to Y; Z is not among them. With 5000 draws, missing one of the 25 by
    // chance is practically impossible.
    EXPECT_EQ(seen.size(), 25u);
    EXPECT_EQ(*seen.begin(), u'A');
    EXPECT_EQ(*seen.rbegin(), u'Y');
    EXPECT_EQ(RandomUpperCaseText(0), "");
    EXPECT_EQ(RandomUpperCaseText(-3), "");

    QStringList list;
    for (int i = 0; i < 50; ++i)
        list << QString::number(i);
    QStringList shuffled = list;
    ShuffleStrings(shuffled);
    EXPECT_NE(shuffled, list);
    QStringList sorted = shuffled;
    // Sorting by number brings back 0 to 49, which proves that nothing was lost or doubled. Sorted
    // as text, "10" would come before "2".
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    EXPECT_EQ(sorted, list);
    QStringList one = {"x"}, none;
    ShuffleStrings(one);
    ShuffleStrings(none);
    EXPECT_EQ(one, QStringList({"x"}));
}

TEST(QvUtils, NumbersAndColours)
{
    // The formula is 20 times the base-10 logarithm of the amplitude over the reference, so half
    // gives -6.02 dB and 2 over 2 gives 0. Where no logarithm exists, for a zero or negative
    // amplitude or a zero reference, the result is -101.
    EXPECT_NEAR(AmplitudeToDb(0.5), -6.0206, 1e-4);
    EXPECT_NEAR(AmplitudeToDb(2, 2), 0, 1e-12);
    EXPECT_EQ(AmplitudeToDb(0), -101);
    EXPECT_EQ(AmplitudeToDb(-1), -101);
    EXPECT_EQ(AmplitudeToDb(1, 0), -101);
    EXPECT_NEAR(DbToAmplitude(-70), 0.000316227766016838, 1e-15);
    EXPECT_NEAR(DbToAmplitude(AmplitudeToDb(0.3)), 0.3, 1e-12);

    EXPECT_NEAR(ColorLuminance(0x00FFFFFF), 255, 1e-9);
    EXPECT_NEAR(ColorLuminance(0x000000FF), 0.2126 * 255, 1e-9); // red is the low byte
    EXPECT_NEAR(ColorLuminance(0x00FF0000), 0.0722 * 255, 1e-9);

    // Each channel is multiplied by 1 + Factor and held at 255. With factor 1, C8 would become 400
    // and stops at FF, while 64 becomes C8 and 32 becomes 64. Black therefore stays black at any
    // factor, and the top byte is dropped.
    struct Case
    {
        uint32_t Colour;
        double Factor;
        uint32_t Result;
    } cases[] = {
        {0x00C86432, -1, 0x000000},     {0x00C86432, 1, 0x00FFC864}, {0x00C86432, 0, 0x00C86432},
        {0x00C86432, -0.5, 0x00643219}, {0x00000000, 5, 0x000000},   {0x0A0B0C0D, 0, 0x000B0C0D},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChangeColorBrightness(c.Colour, c.Factor), c.Result) << std::hex << c.Colour << " " << c.Factor;

    // system colours resolve; away from the GUI thread to Windows' defaults
    uint32_t windowText = 1, highlight = 1;
    // Joined before the results are read, so plain variables are enough.
    std::thread([&] {
        windowText = ColorToRGB(0xFF000008);
        highlight = ColorToRGB(0xFF00000D);
    }).join();
    EXPECT_EQ(windowText, 0u);
    EXPECT_EQ(highlight, 0x00D77800u);
    EXPECT_EQ(ColorToRGB(0xFF0000FF), 0u);
    EXPECT_EQ(ColorToRGB(0x1FFFFFFF), 0x00FFFFFFu);
    // The palette depends on the desktop, so the one thing that can be tested is that no bit above
    // the three colour bytes is set.
    EXPECT_LE(ColorToRGB(0xFF000005), 0x00FFFFFFu); // on the GUI thread: the palette
}

TEST(QvUtils, TickCountAdvances)
{
    const int64_t a = TickCount64();
    QThread::msleep(30);
    const int64_t b = TickCount64();
    EXPECT_GT(a, 0);
    // The sleep is 30 ms; the slack allows for a coarse clock. The upper limit catches a wrong
    // unit, as nanoseconds would give about 30000000.
    EXPECT_GE(b - a, 25);
    EXPECT_LT(b - a, 60000);
    EXPECT_EQ(DebugLogFmt("%s %d", "x", 1), 0);
}
