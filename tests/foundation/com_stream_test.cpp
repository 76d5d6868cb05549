// Component object text and the binary component stream.
#include "com_test_classes.h"

#include "foundation/com_stream.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <random>

using namespace StreamTest;

namespace {

// Ends every line with CR LF, the last one included, which is how the component text is written.
QByteArray Lines(std::initializer_list<const char*> lines)
{
    QByteArray r;
    for (const char* l : lines)
        r += QByteArray(l) + "\r\n";
    return r;
}

// Every property set away from its defaults.
void FillAll(TTestSettings& s)
{
    s.FEnabled = false;
    s.FVisible = true;
    s.FCount = -11;
    s.FVolume = 48000;
    // Too large for a signed 32-bit number, which ends at 2147483647, so it shows that the
    // property is handled as unsigned.
    s.FSpeakers = 4000000000u;
    // Needs more than 32 bits, so it exercises the 64-bit form in both notations.
    s.FBig = 5000000000LL;
    s.FMode = mdFast;
    s.FRights = rtRead | rtAdmin;
    // This colour has no name and is written as the decimal number 1193046, whereas the next one
    // is written by its name.
    s.FColor = 0x123456;
    s.FBackColor = 0xFF000005; // clWindow
    s.FThreshold = -2.5;
    s.FWhen = 45000.5;
    s.FMix = 0.1f;
    // 150 characters are cut into pieces of 64, 64 and 22 in the text form.
    s.FTitle = QString(150, QChar('x'));
    s.FMethod = QStringLiteral("Ünïcode's");
    // The empty entry in the middle must survive as an entry of its own, and the last one contains
    // a quote.
    s.FFolders = QStringList{QStringLiteral("a"), QString(), QStringLiteral("it's")};
    // The bytes wrap around at 256: the last is 39 * 7 = 273, stored as 17 or hex 11. The data
    // includes a zero byte, so it must not be treated as a C string.
    for (int i = 0; i < 40; ++i)
        s.FData.append(char(i * 7));
    s.FMainFont.FName = QStringLiteral("Arial");
    s.FMainFont.FHeight = -13;
    s.FMainFont.FStyle = rtRead | rtWrite;
    // The size is never written, so this 99 must not turn up in an object that is read back.
    s.FMainFont.FSize = 99;
    // Each item has only one property set, so the text shows that an item writes just what differs
    // from its defaults.
    s.Items()->Add()->FCaption = QStringLiteral("One");
    s.Items()->Add()->FLevel = 3;
    // Goes straight into the field, past the setter. Reading the value back does use the setter,
    // so 12 has to be a value that the setter accepts.
    s.FClamped = 12;
}

// Compares field by field so that a mismatch names the property. The font size is left out because
// it is not stored.
void ExpectSameValues(TTestSettings& a, TTestSettings& b)
{
    EXPECT_EQ(a.FEnabled, b.FEnabled);
    EXPECT_EQ(a.FVisible, b.FVisible);
    EXPECT_EQ(a.FCount, b.FCount);
    EXPECT_EQ(a.FVolume, b.FVolume);
    EXPECT_EQ(a.FSpeakers, b.FSpeakers);
    EXPECT_EQ(a.FBig, b.FBig);
    EXPECT_EQ(a.FMode, b.FMode);
    EXPECT_EQ(a.FRights, b.FRights);
    EXPECT_EQ(a.FColor, b.FColor);
    EXPECT_EQ(a.FBackColor, b.FBackColor);
    EXPECT_EQ(a.FThreshold, b.FThreshold);
    EXPECT_EQ(a.FWhen, b.FWhen);
    EXPECT_EQ(a.FMix, b.FMix);
    EXPECT_EQ(a.FTitle, b.FTitle);
    EXPECT_EQ(a.FMethod, b.FMethod);
    EXPECT_EQ(a.FFolders, b.FFolders);
    EXPECT_EQ(a.FData, b.FData);
    EXPECT_EQ(a.FMainFont.FName, b.FMainFont.FName);
    EXPECT_EQ(a.FMainFont.FHeight, b.FMainFont.FHeight);
    EXPECT_EQ(a.FMainFont.FStyle, b.FMainFont.FStyle);
    // A different count leaves this function at once, because the loop below would ask b for items
    // it may not have. The calling test goes on.
    ASSERT_EQ(a.Items()->Count(), b.Items()->Count());
    for (int i = 0; i < a.Items()->Count(); ++i) {
        EXPECT_EQ(a.Items()->GetItem(i)->FCaption, b.Items()->GetItem(i)->FCaption);
        EXPECT_EQ(a.Items()->GetItem(i)->FLevel, b.Items()->GetItem(i)->FLevel);
    }
    EXPECT_EQ(a.FClamped, b.FClamped);
}

} // namespace

// A text is left out only if it is empty, not if it equals what the constructor set. That is why a
// fresh object still writes Method = 'GET' and its font name.
TEST(ComponentText, DefaultsAreLeftOutAsDeclared)
{
    TTestSettings s;
    // Declared defaults (Enabled, Volume, Rights, BackColor, MainFont.Style) and
    // empty texts, zero doubles, empty lists and binaries are left out; ordinals
    // without a declared default are always written; the collection always is.
    EXPECT_EQ(ComponentToText(&s).toStdString(), Lines({
                                                           "object TTestSettings",
                                                           "  Visible = False",
                                                           "  Count = 0",
                                                           "  Speakers = 0",
                                                           "  Big = 0",
                                                           "  Mode = mdSlow",
                                                           "  Color = clNone",
                                                           "  Threshold = 0.017782794100000000",
                                                           "  Mix = 2.5s",
                                                           "  Method = 'GET'",
                                                           "  Folders.Strings = (",
                                                           "    '/opt/vst/')",
                                                           "  MainFont.Name = 'Tahoma'",
                                                           "  MainFont.Height = -11",
                                                           "  Items = <>",
                                                           "  Clamped = 0",
                                                           "end",
                                                       })
                                                     .toStdString());
}

TEST(ComponentText, EveryNotationAsWritten)
{
    TTestSettings s;
    // With a name set, the first line becomes "object Main: TTestSettings"; without one it holds
    // the class alone.
    s.setObjectName(QStringLiteral("Main"));
    FillAll(s);
    // Layout details count here: "Title = " keeps its trailing space before the line break, binary
    // data is broken after 32 bytes, and the closing bracket of a list or collection follows its
    // last entry on the same line.
    EXPECT_EQ(ComponentToText(&s).toStdString(),
              Lines({
                        "object Main: TTestSettings",
                        "  Enabled = False",
                        "  Visible = True",
                        "  Count = -11",
                        "  Volume = 48000",
                        "  Speakers = 4000000000",
                        "  Big = 5000000000",
                        "  Mode = mdFast",
                        "  Rights = [rtRead, rtAdmin]",
                        "  Color = 1193046",
                        "  BackColor = clWindow",
                        "  Threshold = -2.500000000000000000",
                        "  When = 45000.500000000000000000",
                        "  Mix = 0.1s",
                        "  Title = ",
                        "    'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx' +",
                        "    'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx' +",
                        "    'xxxxxxxxxxxxxxxxxxxxxx'",
                        "  Method = #220'n'#239'code'#39's'",
                        "  Folders.Strings = (",
                        "    'a'",
                        "    ''",
                        "    'it'#39's')",
                        "  Data = {",
                        "    00070E151C232A31383F464D545B626970777E858C939AA1A8AFB6BDC4CBD2D9",
                        "    E0E7EEF5FC030A11}",
                        "  MainFont.Name = 'Arial'",
                        "  MainFont.Height = -13",
                        "  MainFont.Style = [rtRead, rtWrite]",
                        "  Items = <",
                        "    item",
                        "      Caption = 'One'",
                        "    end",
                        "    item",
                        "      Level = 3",
                        "    end>",
                        "  Clamped = 12",
                        "end",
                    })
                  .toStdString());
}

TEST(ComponentText, TextPieces)
{
    struct TCase
    {
        QString Text;
        QByteArray Line; // what follows "Title = "
    };
    const QByteArray x64(64, 'x');
    // Quotes, control characters and characters beyond ASCII are written as # and their decimal
    // code, outside the quotes. The euro sign U+20AC becomes #8364. Pieces on one line follow each
    // other directly; a plus sign is used only where a line is broken.
    const TCase cases[] = {
        {QStringLiteral("a'b"), "'a'#39'b'"},
        {QStringLiteral("\t~\x7F"), "#9'~'#127"},
        {QStringLiteral("\u20AC1"), "#8364'1'"},
        {QString(64, QChar('x')), "'" + x64 + "'"},                      // 64 stays on the line
        {QString(65, QChar('x')), "\r\n    '" + x64 + "' +\r\n    'x'"}, // 65 does not
    };
    for (const TCase& c : cases) {
        TTestSettings s, back;
        s.FTitle = c.Text;
        const QByteArray text = ComponentToText(&s);
        EXPECT_NE(text.indexOf("  Title = " + c.Line + "\r\n"), -1) << text.toStdString();
        // Reading the text into a second object shows that the cut pieces join up to the same
        // string.
        TextToComponent(&back, text);
        EXPECT_EQ(back.FTitle, c.Text);
    }
}

TEST(ComponentText, SmallBinaryStaysOnItsLineAndNonAsciiNamesGetBom)
{
    TTestSettings s;
    s.FData = QByteArray::fromHex("0A0B");
    EXPECT_TRUE(ComponentToText(&s).contains("  Data = {0A0B}\r\n"));
    // No byte order mark is written while the text is pure ASCII. Texts in properties cannot
    // change that, since their other characters are escaped as numbers; the object name below is
    // written as it is.
    EXPECT_FALSE(ComponentToText(&s).startsWith("\xEF\xBB\xBF"));
    s.setObjectName(QStringLiteral("Käse"));
    const QByteArray text = ComponentToText(&s);
    EXPECT_TRUE(text.startsWith("\xEF\xBB\xBF"
                                "object K\xC3\xA4se: TTestSettings\r\n"));
}

TEST(ComponentText, RoundTripOfEveryKindThroughTextAndBinary)
{
    TTestSettings written;
    FillAll(written);

    TTestSettings fromText;
    // Receives a note for each property that the reader could not use. Both reads share the list,
    // and it has to stay empty throughout.
    QStringList skipped;
    TextToComponent(&fromText, ComponentToText(&written), &skipped);
    EXPECT_TRUE(skipped.isEmpty()) << skipped.join('\n').toStdString();
    ExpectSameValues(written, fromText);
    // The written object holds 99 here, so the 0 shows that the size never entered the stream.
    EXPECT_EQ(fromText.FMainFont.FSize, 0); // not stored

    TTestSettings fromBinary;
    BinaryToComponent(&fromBinary, ComponentToBinary(&written), &skipped);
    EXPECT_TRUE(skipped.isEmpty()) << skipped.join('\n').toStdString();
    ExpectSameValues(written, fromBinary);

    // Both notations describe the same stream.
    const QByteArray text = ComponentToText(&written);
    // Converts between the two notations without any component, so nothing but the text itself can
    // supply the kinds of the values.
    EXPECT_EQ(ObjectBinaryToText(ObjectTextToBinary(text)), text);
    // The opposite direction has to give identical bytes, which requires the text to keep the
    // kinds apart, for example by the "s" behind a single.
    EXPECT_EQ(ObjectTextToBinary(ObjectBinaryToText(ComponentToBinary(&written))), ComponentToBinary(&written));
}

TEST(ComponentText, DoublesKeepEveryBitAndSinglesReadBackExactly)
{
    // 0.1 + 0.2 needs 17 significant digits to be told from 0.3. For 1e-30, a fixed 18 decimals
    // would leave nothing but zeros, so small values need more than that format.
    for (double v : {0.0177827941, 0.19952623149688797, 1.6499998092651367, 0.000316227766016838, 1e-30, 1e300,
                     -123456789.125, 0.1 + 0.2}) {
        TTestSettings a, b;
        a.FThreshold = v;
        TextToComponent(&b, ComponentToText(&a));
        EXPECT_EQ(b.FThreshold, v) << FormatStreamDouble(v).toStdString();
    }
    // Shows the plain form: the shortest digits that identify the double, filled up with zeros to
    // 18 decimals.
    EXPECT_EQ(FormatStreamDouble(1.6499998092651367), QStringLiteral("1.649999809265136700"));
    // 16777216 is 2 to the power of 24, the point from which a single can no longer hold every
    // whole number.
    for (float v : {0.1f, 3.14159274f, 1e-10f, 16777216.0f, -2.5f}) {
        TTestSettings a, b;
        a.FMix = v;
        TextToComponent(&b, ComponentToText(&a));
        EXPECT_EQ(b.FMix, v) << FormatStreamSingle(v).toStdString();
    }
}

TEST(ComponentText, ReaderAcceptsAnyOrderCuttingAndSkipsWhatItCannotUse)
{
    // The class name in the text does not match the object's class, and the reader accepts it all
    // the same.
    TTestSettings s;
    QStringList skipped;
    TextToComponent(&s,
                    "object Whatever\r\n"
                    "  Clamped = -5\r\n"                      // through the setter: 750
                    "  Unknown = 'x'\r\n"                     // no such property
                    "  Title = 'ab' + 'c'#100 +\r\n  'e'\r\n" // pieces cut anywhere
                    "  Count = 'text'\r\n"                    // wrong kind
                    "  Mode = mdNowhere\r\n"                  // no such identifier
                    "  mainfont.name = 'Courier'\r\n"         // names are not case-sensitive
                    "  Color = clred\r\n"
                    "  Volume = $10\r\n"
                    "  Rights = []\r\n"
                    "  Items = <\r\n    item\r\n      Level = 7\r\n      Bogus = 1\r\n    end>\r\n"
                    "  Threshold = 3\r\n" // an integer for a double
                    "  Mix = 1.5\r\n"     // a double for a single
                    "end\r\n",
                    &skipped);
    EXPECT_EQ(s.FClamped, 750);
    EXPECT_EQ(s.FTitle, QStringLiteral("abcde"));
    // A text offered to an integer is skipped, and the property keeps the value it had.
    EXPECT_EQ(s.FCount, 0);
    EXPECT_EQ(s.FMode, mdSlow);
    EXPECT_EQ(s.FMainFont.FName, QStringLiteral("Courier"));
    // Red is in the lowest byte of a colour, so clRed is 0x0000FF.
    EXPECT_EQ(s.FColor, 0x0000FFu);
    // The dollar sign marks a hexadecimal number: $10 is 16.
    EXPECT_EQ(s.FVolume, 16);
    EXPECT_EQ(s.FRights, TRights());
    ASSERT_EQ(s.Items()->Count(), 1);
    // The unknown property in the same item is skipped without losing the item or its level.
    EXPECT_EQ(s.Items()->GetItem(0)->FLevel, 7);
    EXPECT_EQ(s.FThreshold, 3.0);
    EXPECT_EQ(s.FMix, 1.5f);
    // The four are Unknown, Count, Mode and the Bogus property inside the item. Properties within
    // items are counted too.
    EXPECT_EQ(skipped.size(), 4) << skipped.join('\n').toStdString();
}

TEST(ComponentText, SyntaxErrorChangesNothing)
{
    struct TCase
    {
        const char* Name;
        const char* Text;
    };
    // All but the empty text contain a valid Count = 5. It must not reach the object, so the
    // reader has to get through the whole text before it assigns anything.
    const TCase cases[] = {
        {"empty", ""},
        {"no end", "object T\r\n  Count = 5\r\n  Title = 'x'\r\n"},
        {"open text", "object T\r\n  Count = 5\r\n  Title = 'abc\r\nend\r\n"},
        {"no value", "object T\r\n  Count = 5\r\n  Title =\r\nend\r\n"},
        {"plus without piece", "object T\r\n  Count = 5\r\n  Title = 'a' +\r\nend\r\n"},
        {"bad binary", "object T\r\n  Count = 5\r\n  Data = {0A0}\r\nend\r\n"},
        {"open list", "object T\r\n  Count = 5\r\n  Folders.Strings = ('a'\r\nend\r\n"},
        {"open collection", "object T\r\n  Count = 5\r\n  Items = <\r\n    item\r\n      Level = 2\r\n"},
        {"bad set", "object T\r\n  Count = 5\r\n  Rights = [rtRead rtWrite]\r\nend\r\n"},
        {"not an object", "Count = 5\r\n"},
    };
    for (const TCase& c : cases) {
        TTestSettings s;
        EXPECT_THROW(TextToComponent(&s, c.Text), EParserError) << c.Name;
        // A fresh object has a Count of 0; a 5 here would mean that a value was applied before the
        // error was found.
        EXPECT_EQ(s.FCount, 0) << c.Name;
        EXPECT_EQ(s.FTitle, QString()) << c.Name;
        EXPECT_EQ(s.Items()->Count(), 0) << c.Name;
    }
}

TEST(ComponentText, HostileNestingFailsCleanly)
{
    TTestSettings s;
    // A reader that called itself for every bracket without a limit could use up the stack, which
    // no exception handler can catch. The nesting therefore has to end in an ordinary parser
    // error.
    const QByteArray deepList = "object T\r\n  Folders.Strings = " + QByteArray(100000, '(');
    EXPECT_THROW(TextToComponent(&s, deepList), EParserError);
    // The same demand for objects inside objects, which are nested by another rule of the grammar
    // than lists.
    QByteArray deepObjects;
    for (int i = 0; i < 100000; ++i)
        deepObjects += "object T\r\n";
    EXPECT_THROW(TextToComponent(&s, deepObjects), EParserError);
    // Builds a valid start by hand: the signature, the class name "T" with its length, an empty
    // object name, and a property "X". What follows is its value, where a byte of 1 opens a list.
    QByteArray deepBinary = QByteArray("TPF0") + char(1) + 'T' + char(0) + char(1) + 'X';
    deepBinary += QByteArray(100000, char(1)); // lists in lists
    EXPECT_THROW(BinaryToComponent(&s, deepBinary), EReadError);
}

TEST(ComponentText, ErrorNamesTheLine)
{
    TTestSettings s;
    try {
        TextToComponent(&s, "object T\r\n  Count = 5\r\n  Title = ?\r\nend\r\n");
        // Reached only if no exception came, which would otherwise let the test pass without
        // checking anything.
        FAIL();
    } catch (const EParserError& e) {
        // Lines are counted from 1, and the question mark is on the third.
        EXPECT_EQ(e.Line(), 3);
    }
}

TEST(ComponentText, ReadingReplacesCollectionsAndLists)
{
    TTestSettings s;
    s.Items()->Add();
    s.Items()->Add();
    TextToComponent(&s, "object T\r\n  Items = <>\r\n  Folders.Strings = (\r\n    'x')\r\nend\r\n");
    // Two items existed before. An empty collection in the text removes them and is not taken as
    // "nothing to read".
    EXPECT_EQ(s.Items()->Count(), 0);
    // The list starts with the constructor's entry, which has to be gone: the values that are read
    // replace it and are not appended.
    EXPECT_EQ(s.FFolders, QStringList{QStringLiteral("x")});
}

TEST(ComponentText, TextDecodings)
{
    // A hand-edited file may carry characters inside the quotes: UTF-8 or the ANSI code page.
    TTestSettings utf8, ansi, utf16;
    // C3 A4 is the UTF-8 form of the a with two dots.
    TextToComponent(&utf8, "object T\r\n  Title = 'K\xC3\xA4se'\r\nend\r\n");
    EXPECT_EQ(utf8.FTitle, QStringLiteral("Käse"));
    // A lone E4 followed by "s" is not valid UTF-8, so the reader has to fall back to the code
    // page, where E4 is the same letter.
    TextToComponent(&ansi, "object T\r\n  Title = 'K\xE4se'\r\nend\r\n");
    EXPECT_EQ(ansi.FTitle, QStringLiteral("Käse"));
    const QString text = QStringLiteral("object T\r\n  Title = 'Käse'\r\nend\r\n");
    // FF FE marks UTF-16 with the low byte first. The characters are copied in the machine's own
    // byte order, which matches the mark on little-endian machines.
    QByteArray bytes("\xFF\xFE");
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    TextToComponent(&utf16, bytes);
    EXPECT_EQ(utf16.FTitle, QStringLiteral("Käse"));
}

// ---------------------------------------------------------------------------
// Binary stream

TEST(ComponentBinary, PlaylistStateBytesAsDocumented)
{
    TPlaylistState state;
    TTestStateItem* item = state.C()->Add();
    item->FPlayed = true;
    // 2000 is hex 07D0. It is stored with the low byte first, as 208 and 7.
    item->FMix = 2000;
    state.C()->Add(); // all defaults: just 1, 0
    // Names carry their length in front: 14 before the class name, 1 before "C". The 14 after "C"
    // is the kind for a collection, and the 9 after "Played" stands for True. The zeros at the end
    // close the second item, the collection, the property list and the list of child objects, in
    // this order.
    const QByteArray expected = QByteArray("TPF0") + char(14) + "TPlaylistState" + char(0) + char(1) + "C" + char(14) +
                                char(1) + char(6) + "Played" + char(9) + char(3) + "Mix" + char(3) + char(208) +
                                char(7) + char(0) + char(1) + char(0) + char(0) + char(0) + char(0);
    // Compared as hex text so that a mismatch can be read byte by byte.
    EXPECT_EQ(ComponentToBinary(&state).toHex(' ').toStdString(), expected.toHex(' ').toStdString());

    TPlaylistState back;
    BinaryToComponent(&back, expected);
    ASSERT_EQ(back.C()->Count(), 2);
    EXPECT_TRUE(back.C()->GetItem(0)->FPlayed);
    EXPECT_EQ(back.C()->GetItem(0)->FMix, 2000);
    // CueIn was not in the stream, so it keeps the -1 that a new item starts with.
    EXPECT_EQ(back.C()->GetItem(0)->FCueIn, -1);
    EXPECT_EQ(back.C()->GetItem(1)->FMix, -1);
}

TEST(ComponentBinary, ValueKindsChosenBySize)
{
    struct TCase
    {
        qint64 Value;
        const char* Bytes; // kind and data
    };
    // Integers take the smallest of kinds 2, 3, 4; beyond 32 bits kind 19.
    const TCase ints[] = {
        {127, "02 7f"},       {-128, "02 80"},           {128, "03 80 00"},
        {-32768, "03 00 80"}, {40000, "04 40 9c 00 00"}, {5000000000LL, "13 00 f2 05 2a 01 00 00 00"},
    };
    for (const TCase& c : ints) {
        TTestSettings s;
        s.FBig = c.Value;
        const QByteArray data = ComponentToBinary(&s);
        // A property name is stored as a length byte and its characters, so this is the byte 3
        // followed by "Big". The kind of the value comes directly after it.
        const QByteArray prop = QByteArray(1, 3) + "Big";
        const qsizetype at = data.indexOf(prop) + prop.size();
        const QByteArray want = QByteArray::fromHex(QByteArray(c.Bytes).replace(' ', ""));
        EXPECT_EQ(data.mid(at, want.size()).toHex(' '), want.toHex(' ')) << c.Value;
    }

    // Texts: ASCII short or long, UTF-8 when shorter than two bytes a unit, else UTF-16.
    struct TTextCase
    {
        QString Text;
        int Kind;
    };
    // The short form has a one-byte length and ends at 255 characters, so 300 need the long one.
    // "Käse" takes 5 bytes in UTF-8 against 8 in UTF-16, so UTF-8 is chosen. The three Japanese
    // characters take 9 against 6, so UTF-16 is.
    const TTextCase texts[] = {
        {QStringLiteral("abc"), 6},
        {QString(300, QChar('a')), 12},
        {QStringLiteral("Käse"), 20},
        {QStringLiteral("日本語"), 18},
    };
    for (const TTextCase& c : texts) {
        TTestSettings s, back;
        s.FTitle = c.Text;
        const QByteArray data = ComponentToBinary(&s);
        const QByteArray prop = QByteArray(1, 5) + "Title";
        EXPECT_EQ(int(data[data.indexOf(prop) + prop.size()]), c.Kind) << c.Text.toStdString();
        // Whichever kind was chosen, reading has to give the same text again.
        BinaryToComponent(&back, data);
        EXPECT_EQ(back.FTitle, c.Text);
    }
}

TEST(ComponentBinary, ExtendedRealBytes)
{
    struct TCase
    {
        double Value;
        const char* Hex;
    };
    // Ten bytes, low byte first: a 64-bit mantissa whose leading 1 is stored, then 15 bits of
    // exponent offset by 16383, with the sign on top. -2.5 is -1.25 times 2: the mantissa starts
    // with A0, and the exponent 4000 becomes C000 with the sign.
    const TCase cases[] = {
        {0.0, "00000000000000000000"},   {1.0, "0000000000000080ff3f"}, {-2.5, "00000000000000a000c0"},
        {1e300, "00e0ac0340e421bfe343"}, {0.1, "00d0ccccccccccccfb3f"},
    };
    for (const TCase& c : cases) {
        uint8_t ext[10];
        DoubleToExtended(c.Value, ext);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(ext), 10).toHex(), QByteArray(c.Hex)) << c.Value;
        // Every double fits into the wider format exactly, so the way back must not lose anything.
        EXPECT_EQ(ExtendedToDouble(ext), c.Value);
    }
    // Extended values beyond a double: rounding and range.
    const uint8_t third[10] = {0xAB, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xFD, 0x3F}; // 1/3 in 64 bits
    // The 64-bit mantissa has to be rounded to the 53 bits of a double, and the result must be the
    // same as that of the division.
    EXPECT_EQ(ExtendedToDouble(third), 1.0 / 3.0);
    const uint8_t huge[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7E}; // 2^16128
    // A double ends just below 2^1024, so a larger value becomes infinity and raises no error.
    EXPECT_TRUE(std::isinf(ExtendedToDouble(huge)));
    double tiny = 4.9406564584124654e-324; // the smallest subnormal double survives both ways
    uint8_t t[10];
    // The extended format has a wider exponent range, so a number that is subnormal as a double
    // becomes a normal one here and has to be shifted back when read.
    DoubleToExtended(tiny, t);
    EXPECT_EQ(ExtendedToDouble(t), tiny);
}

TEST(ComponentBinary, DamagedStreamChangesNothing)
{
    TTestSettings full;
    FillAll(full);
    const QByteArray data = ComponentToBinary(&full);
    // Every truncation of the stream fails whole.
    for (qsizetype n = 0; n < data.size(); n += 7) {
        TTestSettings s;
        EXPECT_THROW(BinaryToComponent(&s, data.left(n)), EReadError) << n;
        // The full stream holds a Count of -11 and two items, so a partly applied stream would
        // show up in these two checks.
        EXPECT_EQ(s.FCount, 0);
        EXPECT_EQ(s.Items()->Count(), 0);
    }
    TTestSettings s;
    QByteArray bad = data;
    // The sum skips the signature (4), the length and the 13 characters of the class name, the
    // empty object name (1), and the length and the 7 characters of "Enabled". That gives 27, the
    // position of the kind byte. Enabled comes first because FillAll set it away from its default.
    bad[4 + 1 + 13 + 1 + 1 + 7] = char(99); // the first value's kind
    EXPECT_THROW(BinaryToComponent(&s, bad), EReadError);
    EXPECT_THROW(BinaryToComponent(&s, "TPF1"), EReadError);
    // The stream says False for Enabled, so True means that neither damaged stream reached the
    // object.
    EXPECT_TRUE(s.FEnabled);
}

TEST(ComponentBinary, RandomDamageGivesStreamErrorsOnly)
{
    TTestSettings full;
    FillAll(full);
    // The order matters: the flag below is used as the index, false for the text and true for the
    // binary form.
    const QByteArray streams[] = {ComponentToText(&full), ComponentToBinary(&full)};
    // A fixed seed repeats the same damage at each run, so a failing round can be reproduced.
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        const bool binary = round % 2;
        QByteArray data = streams[binary];
        // Between one and four bytes are replaced. The new byte may happen to equal the old one.
        const int hits = 1 + int(rng() % 4);
        for (int h = 0; h < hits; ++h)
            data[qsizetype(rng() % data.size())] = char(rng() % 256);
        TTestSettings s;
        // Two results are accepted: the load succeeds, because a changed letter inside a text is
        // still valid, or it throws an EStreamError. Other exceptions leave the test and fail it,
        // so the parser and read errors both have to derive from that class.
        try {
            if (binary)
                BinaryToComponent(&s, data);
            else
                TextToComponent(&s, data);
        } catch (const EStreamError&) {
            // the expected failure
        }
    }
}

TEST(ComponentFiles, SaveAndLoadBothFormsAndReportMissingFiles)
{
    QTemporaryDir dir;
    // b is filled from the text file and c from the binary one, so each form is compared with the
    // original on its own.
    TTestSettings a, b, c;
    FillAll(a);
    const QString text = dir.filePath(QStringLiteral("a.ini"));
    const QString bin = dir.filePath(QStringLiteral("a.state"));
    SaveComponentToTextFile(&a, text);
    SaveComponentToBinaryFile(&a, bin);
    LoadComponentFromTextFile(&b, text);
    LoadComponentFromBinaryFile(&c, bin);
    ExpectSameValues(a, b);
    ExpectSameValues(a, c);
    EXPECT_THROW(LoadComponentFromTextFile(&b, dir.filePath(QStringLiteral("none"))), EFOpenError);
    // A save does not create missing folders. It raises a different class than a failed load, so
    // callers can tell the two apart.
    EXPECT_THROW(SaveComponentToTextFile(&a, dir.filePath(QStringLiteral("no/such/folder/x.ini"))), EFCreateError);
}

TEST(Collections, ItemsKnowTheirPlaceAndIndexErrorsRaise)
{
    TTestItems items;
    TTestItem* a = items.Add();
    TTestItem* b = items.Add();
    // Inserting at 0 moves the others up: the order is now c, a, b.
    TTestItem* c = items.Insert(0);
    EXPECT_EQ(c->Index(), 0);
    EXPECT_EQ(a->Index(), 1);
    EXPECT_EQ(b->Collection(), &items);
    // Three items are numbered from 0 to 2, so 3 is the first index past the end.
    EXPECT_THROW(items.GetItem(3), EListError);
    EXPECT_THROW(items.GetItem(-1), EListError);
    delete a; // an item leaves its collection when freed
    EXPECT_EQ(items.Count(), 2);
    // With a gone, the order is c, b, and b has moved from index 2 to 1.
    EXPECT_EQ(items.GetItem(1), b);

    b->FCaption = QStringLiteral("B");
    b->FLevel = 4;
    // The values go into c, which stays at index 0. b is neither moved nor handed over, so the two
    // remain separate items with equal values.
    items.SetItem(0, b); // copies the values
    EXPECT_EQ(items.GetItem(0)->FCaption, QStringLiteral("B"));
    EXPECT_EQ(items.GetItem(0)->FLevel, 4);

    TTestItems copy;
    // Makes as many items as the source has and copies their values, so the second one has the
    // level 4 of b.
    copy.Assign(&items);
    EXPECT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy.GetItem(1)->FLevel, 4);
}
