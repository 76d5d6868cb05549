// Windows-style command lines split into argument lists.
#include "platform/sys/sys_cmdline.h"

#include <gtest/gtest.h>

namespace {
struct TCase
{
    const char* Line;
    QStringList Args;
};
} // namespace

TEST(CommandLine, SplitsWithTheWindowsQuotingRules)
{
    const TCase cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"lame", {"lame"}},
        {"  lame  -r   -s 44.1 ", {"lame", "-r", "-s", "44.1"}},
        {"lame -r -s 44.1 \"/music/My Song.wav\"", {"lame", "-r", "-s", "44.1", "/music/My Song.wav"}},
        {"\"/opt/My Tools/enc\" -a", {"/opt/My Tools/enc", "-a"}},
        {"prog a\tb", {"prog", "a", "b"}},
        {"prog \"\"", {"prog", ""}},
        {"prog \"\" x", {"prog", "", "x"}},
        {"prog ab\"c d\"ef", {"prog", "abc def"}},
        {"prog \"a\\\"b\"", {"prog", "a\"b"}},            // \" is a literal quote
        {"prog a\\\\\"b c\"", {"prog", "a\\b c"}},        // \\" is a backslash, then a grouping quote
        {"prog a\\\\\\\"b", {"prog", "a\\\"b"}},          // \\\" is a backslash and a literal quote
        {"prog a\\b c\\\\d", {"prog", "a\\b", "c\\\\d"}}, // backslashes not before a quote stay
        {"prog \"c:\\dir\\\\\" x", {"prog", "c:\\dir\\", "x"}},
        {"prog \"a\"\"b\"", {"prog", "a\"b"}},     // doubled quote inside quotes
        {"prog \"a\"\"b c\"", {"prog", "a\"b c"}}, // ... and the quotes go on
        {"prog \"\"\"a\"\"\"", {"prog", "\"a\""}},
        {"prog a\"\"b", {"prog", "ab"}}, // outside quotes: an empty group
        {"prog \"unterminated arg", {"prog", "unterminated arg"}},
        {"prog trailing\\", {"prog", "trailing\\"}},
        {"c:\\dir\\prog.exe x", {"c:\\dir\\prog.exe", "x"}}, // the program keeps its backslashes
        {"\"c:\\my dir\\\"prog x", {"c:\\my dir\\prog", "x"}},
        {"a\"b c\"d e", {"ab cd", "e"}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(SplitCommandLine(QString::fromUtf8(c.Line)), c.Args) << c.Line;
}

TEST(CommandLine, ParametersAloneAreAllArguments)
{
    EXPECT_EQ(SplitCommandLineArguments("\"a b\" c\\\"d"), (QStringList{"a b", "c\"d"}));
    EXPECT_EQ(SplitCommandLineArguments("  "), QStringList());
}

TEST(CommandLine, QuotedArgumentsSplitBackUnchanged)
{
    const QStringList args = {"plain",         "with space", "",   "quote\"inside", "trail\\",
                              "trail space\\", "a\\\\\"b",   "\t", "ünï cødé",      "\\\\server\\share dir\\"};
    QString line = "prog";
    for (const QString& a : args)
        line += " " + QuoteCommandLineArgument(a);
    EXPECT_EQ(SplitCommandLine(line), QStringList{"prog"} + args) << qPrintable(line);
    EXPECT_EQ(QuoteCommandLineArgument("plain"), "plain");
    EXPECT_EQ(QuoteCommandLineArgument("a b"), "\"a b\"");
}
