/*
 * Checks conversion between Qt strings and the Windows code pages 1250 to 1258, one byte per
 * character. The first three tests name the code page in each call; the last one mostly leaves it
 * out and so goes through the process-wide setting. That test expects to find 1252 there, and its
 * fallback step puts 1252 back, so later tests in the same process start from the same state.
 */
#include "foundation/ansi_codepage.h"

#include <gtest/gtest.h>

#include <set>

TEST(AnsiCodePage, EveryByteRoundTripsInEveryCodePage)
{
    QByteArray all(256, Qt::Uninitialized);
    for (int b = 0; b < 256; ++b)
        all[b] = char(b);
    for (int cp = 1250; cp <= 1258; ++cp) {
        const QString text = AnsiDecode(all, cp);
        ASSERT_EQ(text.size(), 256) << cp;
        // 256 distinct characters mean that no two bytes decode alike; otherwise the way back
        // could not tell them apart.
        EXPECT_EQ(std::set<char16_t>(text.utf16(), text.utf16() + 256).size(), 256u) << cp;
        EXPECT_EQ(AnsiEncode(text, cp), all) << cp;
        for (int b = 0; b < 128; ++b)
            ASSERT_EQ(text[b].unicode(), b) << cp;
    }
}

TEST(AnsiCodePage, KnownMappings)
{
    struct Case
    {
        int CodePage;
        unsigned char Byte;
        char16_t Char;
    } cases[] = {
        {1252, 0x80, 0x20AC},
        {1250, 0xA5, 0x0104},
        {1251, 0xC0, 0x0410},
        {1253, 0xC1, 0x0391},
        {1255, 0xE0, 0x05D0},
        {1256, 0xC7, 0x0627},
        {1252, 0xE9, 0x00E9},
        // undefined bytes keep their value, as Windows does
        {1252, 0x81, 0x0081},
        {1252, 0x9D, 0x009D},
        {1253, 0xAA, 0x00AA},
    };
    for (const Case& c : cases) {
        const QByteArray byte(1, char(c.Byte));
        EXPECT_EQ(AnsiDecode(byte, c.CodePage), QString(QChar(c.Char))) << c.CodePage << " " << int(c.Byte);
        EXPECT_EQ(AnsiEncode(QString(QChar(c.Char)), c.CodePage), byte) << c.CodePage << " " << int(c.Byte);
    }
}

TEST(AnsiCodePage, CharactersWithoutByteBecomeQuestionMarks)
{
    EXPECT_EQ(AnsiEncode(QString::fromUtf8("a\u0410b"), 1252), QByteArray("a?b"));
    EXPECT_EQ(AnsiEncode(QString::fromUtf8("x\U0001F600y"), 1252), QByteArray("x?y")); // one per code point
    EXPECT_EQ(AnsiEncode(QString(QChar(0xD800)), 1252), QByteArray("?"));              // lone surrogate
    EXPECT_EQ(AnsiEncode(QString(), 1252), QByteArray());
}

TEST(AnsiCodePage, ProcessWideCodePageAndFallback)
{
    EXPECT_EQ(AnsiCodePage(), 1252);
    EXPECT_TRUE(IsSupportedAnsiCodePage(1250));
    EXPECT_TRUE(IsSupportedAnsiCodePage(1258));
    EXPECT_FALSE(IsSupportedAnsiCodePage(1249));
    EXPECT_FALSE(IsSupportedAnsiCodePage(65001));

    const QByteArray c0("\xC0");
    SetAnsiCodePage(1251);
    EXPECT_EQ(AnsiCodePage(), 1251);
    EXPECT_EQ(AnsiDecode(c0), QString(QChar(0x0410)));
    EXPECT_EQ(AnsiEncode(QString(QChar(0x0410))), c0);

    // 437 is not supported, so the setting drops to 1252 instead of staying at 1251: byte C0 now
    // reads as U+00C0, no longer as U+0410.
    SetAnsiCodePage(437);
    EXPECT_EQ(AnsiCodePage(), 1252);
    EXPECT_EQ(AnsiDecode(c0), QString(QChar(0x00C0)));
    // an unsupported number passed directly reads as 1252 too
    EXPECT_EQ(AnsiDecode(c0, 866), QString(QChar(0x00C0)));
}
