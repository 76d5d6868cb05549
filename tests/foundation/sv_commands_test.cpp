/*
 * Checks how a command text is recognised and taken apart. ClassifyCommand turns a text into a
 * numeric id, with 0 for no command; CommandArgument and CommandWord work from that id, and
 * ParseCommand delivers id, argument, words and number in one record. TableRows feeds both the id
 * test and the argument test, so a new command needs a row there and a new count of ids.
 */
#include "foundation/sv_commands.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <set>

namespace {

// A text and the id it has to be classified as; 0 stands for no command.
struct TRow
{
    const char* text;
    int id;
};

// Every word of the table with a typical argument, in the table's order.
const TRow TableRows[] = {
    {"stop", 1},
    {"next 2000", 2},
    {"profile Morning", 4},
    {"setvol 80 500", 5},
    {"playrequestedsong 30", 29},
    {"playlist Evening", 44},
    {"play 3", 6},
    {"set shuffle on", 7},
    {"clr repeat_list", 7},
    {"load show.m3u", 8},
    {"poweroff", 9},
    {"reboot", 10},
    {"clearplaylist", 12},
    {"getrandomplaylist /music", 13},
    {"fadeout 3000", 14},
    {"generate [pro] hits", 16},
    {"pause", 17},
    {"connect 2", 18},
    {"disconnect", 19},
    {"scheduler on", 20},
    {"run /usr/bin/true", 21},
    {"streamarchive on", 22},
    {"makelibrary job", 23},
    {"adsupdate", 24},
    {"createbackup b?yyyy?.zip", 25},
    {"download http://x/y.mp3", 26},
    {"setencodersource 1", 27},
    {"silencedetector off", 28},
    {"getfile /music/ids", 30},
    {"weather now", 31},
    {"series advance x", 32},
    {"send com1 x", 33},
    {"setdtmfsource 2", 34},
    {"stopoverlays", 35},
    {"enablegroup news", 36},
    {"disablegroup news", 37},
    {"enablevo", 38},
    {"disablevo", 39},
    {"autointro enable a", 40},
    {"relaystart 1", 41},
    {"relaystop", 42},
    {"eqpreset flat", 43},
    {"resetplayedstate", 45},
    {"adsremote", 46},
};

TEST(CommandWordsTest, EveryTableRow)
{
    // The 44 rows give 43 different ids, because "set" and "clr" share id 7. The set therefore
    // shows that no other two rows have the same id.
    std::set<int> ids;
    for (const TRow& r : TableRows) {
        EXPECT_EQ(ClassifyCommand(r.text), r.id) << r.text;
        ids.insert(r.id);
    }
    // Every id 1..46 but the three unassigned ones.
    EXPECT_EQ(ids.size(), 43u);
    for (int unassigned : {3, 11, 15})
        EXPECT_EQ(ids.count(unassigned), 0u);
}

// The argument of every row is what follows the blank after its word; the word the
// table spells for the row's id begins the text ("clr" is answered by "set ").
TEST(CommandWordsTest, ArgumentBeginsAfterTheWord)
{
    for (const TRow& r : TableRows) {
        const QString text = QString::fromLatin1(r.text);
        // The expected argument is worked out from the row itself: "next 2000" has its blank at 4,
        // so the argument starts at 5. A row without a blank expects an empty argument.
        const qsizetype blank = text.indexOf(QLatin1Char(' '));
        EXPECT_EQ(CommandArgument(text, r.id), blank < 0 ? QString() : text.mid(blank + 1)) << r.text;
        // The "clr" row is left out, since the word for id 7 is "set " and cannot begin that text.
        // The other rows are written in lower case, which this case-sensitive comparison relies
        // on.
        if (!text.startsWith(QLatin1String("clr "))) {
            EXPECT_TRUE(text.startsWith(CommandWord(r.id))) << r.text;
        }
    }
    EXPECT_EQ(CommandWord(cmdSetClr), QLatin1String("set "));
    EXPECT_TRUE(CommandWord(cmdNone).isEmpty());
    EXPECT_TRUE(CommandWord(3).isEmpty());
}

TEST(CommandWordsTest, OrderQuotesCaseAndExactWords)
{
    const TRow cases[] = {
        // Quotes, case, blanks.
        {"STOP", 1},
        {"\"stop\"", 1},
        {"'stop'", 1},
        {"\"stop'", 0},
        {"stop now", 0},
        {" stop", 0},
        {"", 0},
        {"nonsense", 0},
        // Longer words tested before the shorter words they begin with.
        {"Playlist Evening", 44},
        {"playlists", 6},
        {"playrequestedsongs", 29},
        {"play", 6},
        {"stopoverlays", 35},
        {"disconnect 1", 19},
        {"connectx", 18},
        {"nextfoo", 2},
        {"fadeoutnow", 14},
        {"poweroffx", 9},
        {"relaystopped", 42},
        {"enablevox", 38},
        // Words that must equal the whole text.
        {"resetplayedstate now", 0},
        {"adsupdate", 24},
        {"adsupdate now", 0},
        {"adsremote x", 0},
        {"clearplaylist now", 0},
        // Words with their trailing blank.
        {"profile", 0},
        {"setvol", 0},
        {"load", 0},
        {"getfile", 0},
        // A timed pause item is no pause command.
        {"pause 10", 0},
        {"Pause #15", 0},
        {"pausex", 17},
        {"pause", 17},
        // Set and clear of a switch.
        {"set shuffle off", 7},
        {"clr shuffle", 7},
        {"set shuffle", 7},
    };
    // The text is printed in quotes on a failure, which makes the empty case and leading blanks
    // visible.
    for (const TRow& c : cases)
        EXPECT_EQ(ClassifyCommand(c.text), c.id) << '"' << c.text << '"';
}

TEST(CommandWordsTest, LowerCasingIgnoresTheLocale)
{
    const QLocale old;
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    EXPECT_EQ(ClassifyCommand("DISABLEVO"), 39);
    EXPECT_EQ(ClassifyCommand("RELAYSTART 1"), 41);
    // The default locale holds for the whole process, so it is put back for later tests. The
    // checks above are EXPECT, not ASSERT, so a failed one still reaches this line.
    QLocale::setDefault(old);
}

TEST(CommandWordsTest, HelpersAroundTheId)
{
    EXPECT_TRUE(IsCommand("Next"));
    EXPECT_FALSE(IsCommand("hello"));

    // The ending counts in either case, but it has to be the end of the file name with its dot:
    // neither a file called "command" nor a folder ending in ".command" is enough.
    EXPECT_TRUE(IsCommandFile("/lists/Break.COMMAND"));
    EXPECT_TRUE(IsCommandFile("C:\\lists\\stop.command"));
    EXPECT_FALSE(IsCommandFile("/lists/command"));
    EXPECT_FALSE(IsCommandFile("/lists.command/a.mp3"));

    // The ids are those of getrandomplaylist, playrequestedsong and getfile. The range starts at 0
    // and runs past 46 to cover numbers that belong to no command.
    for (int id = 0; id <= 50; ++id)
        EXPECT_EQ(IsTrackInsertingCommandId(id), id == 13 || id == 29 || id == 30) << id;
    EXPECT_TRUE(IsTrackInsertingCommand("getfile /ids"));
    EXPECT_TRUE(IsTrackInsertingCommand("PlayRequestedSong"));
    EXPECT_FALSE(IsTrackInsertingCommand("play 1"));
}

// The record parsed once: the argument comes split and typed.
TEST(CommandWordsTest, ParsedRecordSplitsAndTypesTheArgument)
{
    // The quotes go, and so does the one blank after the word. Arg keeps the remaining blanks,
    // while Words skips them and holds just "50" and "1000"; an index past the end gives the
    // fallback.
    const TCommand vol = ParseCommand("\"SetVol  50  1000 \"");
    EXPECT_EQ(vol.Id, cmdSetVol);
    EXPECT_EQ(vol.Arg, QStringLiteral(" 50  1000 "));
    EXPECT_EQ(vol.Words, QStringList({"50", "1000"}));
    EXPECT_EQ(vol.WordNumberOr(0, -1), 50);
    EXPECT_EQ(vol.WordNumberOr(1, -1), 1000);
    EXPECT_EQ(vol.WordNumberOr(2, -1), -1);
    EXPECT_FALSE(vol.Number.has_value()); // two words are no number

    // A blank after the number does no harm. A missing argument and one that is not a number, such
    // as "x3", both give the caller's fallback.
    const TCommand next = ParseCommand("next 1500 ");
    EXPECT_EQ(next.NumberOr(0), 1500);
    const TCommand bare = ParseCommand("next");
    EXPECT_TRUE(bare.Arg.isEmpty());
    EXPECT_TRUE(bare.Words.isEmpty());
    EXPECT_EQ(bare.NumberOr(7), 7);
    EXPECT_EQ(ParseCommand("play x3").NumberOr(1), 1);

    const TCommand group = ParseCommand("EnableGroup Morning News");
    EXPECT_EQ(group.LowerArg, QStringLiteral("morning news"));
    EXPECT_EQ(group.Arg, QStringLiteral("Morning News"));
}

} // namespace
