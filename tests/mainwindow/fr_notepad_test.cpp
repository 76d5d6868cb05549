// The notepad's rich text (reader over RichEdit-style fixtures, our writer read back,
// damaged and deeply nested input) and the notepad pane (untouched notes saved back as
// they came, TXT save, LoadTextOrFile).

#include "mainwindow/fr_notepad.h"
#include "mainwindow/rtf_subset.h"

#include "foundation/com_collections.h"
#include "foundation/com_settings.h"
#include "foundation/sv_report.h"
#include "platform/sys/sys_msgbox.h"
#include "playout/secondary_players_fixture.h"
#include "support/test_report.h"
#include "support/test_util.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextList>
#include <gtest/gtest.h>

namespace {

// One line per block: alignment, bullet, then the runs as [flags size family|text].
QString Describe(const QTextDocument& ADoc)
{
    // The result has one line for each block and no newline at the end, so two documents compare
    // equal only when their block counts match as well. An empty block still gives its two marks,
    // for example "L " when it is left-aligned and has no bullet.
    QStringList lines;
    for (QTextBlock b = ADoc.begin(); b.isValid(); b = b.next()) {
        QString line;
        // Centre is tested before right, and whatever is neither counts as left, so a block with
        // no alignment set reads "L".
        const Qt::Alignment a = b.blockFormat().alignment();
        line += a & Qt::AlignHCenter ? "C" : a & Qt::AlignRight ? "R" : "L";
        line += b.textList() ? "*" : " ";
        // Qt joins neighbouring characters of equal format into one fragment, so a run here is a
        // stretch of equal formatting and not a piece of the RTF source.
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            QString flags;
            if (f.fontWeight() >= QFont::Bold)
                flags += "b";
            if (f.fontItalic())
                flags += "i";
            if (f.fontUnderline())
                flags += "u";
            const QStringList fam = f.fontFamilies().toStringList();
            // Family and text go in through one two-argument arg call, which replaces both places
            // in a single pass; a percent sign with a digit in the text is therefore not taken for
            // a place marker. A run without a point size prints 0, and one without a family prints
            // an empty name.
            line += QString("[%1 %2 %3|%4]")
                        .arg(flags)
                        .arg(f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : 0)
                        .arg(fam.value(0), it.fragment().text());
        }
        lines << line;
    }
    return lines.join('\n');
}

// Each call reads into a document of its own, so nothing from an earlier case can show up in the
// next one's description.
QString Read(const QByteArray& ARtf)
{
    QTextDocument doc;
    ReadRtf(ARtf, &doc);
    return Describe(doc);
}

const QByteArray KHeader = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang1033{\\fonttbl{\\f0\\fnil\\fcharset0 "
                           "Calibri;}{\\f1\\fnil\\fcharset2 Symbol;}{\\f2\\fswiss\\fcharset0 Arial;}}\r\n"
                           "{\\colortbl ;\\red255\\green0\\blue0;}\r\n"
                           "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n";

} // namespace

TEST(RtfSubset, ReadsWhatRichEditWrites)
{
    // RTF gives font sizes in half points, so \fs22 in a body is expected as 11 and \fs28 as 14.
    // The closing \par of a body ends its paragraph without adding an empty one, which is why the
    // "plain" case expects a single line.
    const struct
    {
        const char* Name;
        // Appended to KHeader before reading; it must close the group the header leaves open.
        QByteArray Body;
        // The text Describe gives for the document read, with one line per paragraph.
        QString Expected;
    } cases[] = {
        {"plain", "\\pard\\sa200\\sl276\\slmult1\\f0\\fs22 Hello\\par\r\n}", "L [ 11 Calibri|Hello]"},
        {"code page", "\\pard\\f0\\fs20 Caf\\'e9\\par\r\n}", "L [ 10 Calibri|Caf\u00e9]"},
        {"unicode", "\\pard\\f0\\fs20 Euro \\u8364?\\par\r\n}", "L [ 10 Calibri|Euro \u20ac]"},
        {"runs", "\\pard\\f0\\fs20 a \\b bold\\b0  \\i it\\i0  \\ul un\\ulnone  \\f2\\fs28 big\\par\r\n}",
         "L [ 10 Calibri|a ][b 10 Calibri|bold][ 10 Calibri| ][i 10 Calibri|it][ 10 Calibri| ][u 10 Calibri|un][ 10 "
         "Calibri| ][ 14 Arial|big]"},
        {"alignment", "\\pard\\qc\\f0\\fs20 mid\\par\r\n\\pard\\qr right\\par\r\n}",
         "C [ 10 Calibri|mid]\nR [ 10 Calibri|right]"},
        {"bullets",
         "\\pard{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}\\fi-360\\li720\\f0\\fs20 "
         "one\\par\r\n{\\pntext\\f1\\'B7\\tab}two\\par\r\n\\pard after\\par\r\n}",
         "L*[ 10 Calibri|one]\nL*[ 10 Calibri|two]\nL [ 10 Calibri|after]"},
        {"picture and object skipped",
         "\\pard\\f0\\fs20 a{\\pict{\\*\\picprop}\\wmetafile8\\picw10 0102ff}b{\\object\\objemb{\\*\\objdata 01}}c\\par\r\n}",
         "L [ 10 Calibri|abc]"},
        {"table keeps its text", "\\trowd\\cellx1000\\cellx2000\\pard\\intbl\\f0\\fs20 x\\cell y\\cell\\row\r\n}",
         "L [ 10 Calibri|x\ty\t]"},
        {"line and tab", "\\pard\\f0\\fs20 a\\line b\\tab c}", "L [ 10 Calibri|a\u2028b\tc]"},
        {"escapes", "\\pard\\f0\\fs20 \\{x\\}\\\\}", "L [ 10 Calibri|{x}\\]"},
        {"uc0 and uc2", "\\pard\\f0\\fs20\\uc0\\u233 x\\uc2\\u233\\'e9\\'e9y}", "L [ 10 Calibri|\u00e9x\u00e9y]"},
        // The writer has no form for control characters: the reader takes none either.
        {"control characters dropped", "\\pard\\f0\\fs20 a\\u0?b\\'01c\\u31?d\\'0ae\\u9?f}",
         "L [ 10 Calibri|abcde\tf]"},
    };
    // EXPECT is used so that one failing case does not hide the others, and the case name tells
    // which one it was.
    for (const auto& c : cases)
        EXPECT_EQ(Read(KHeader + c.Body).toStdString(), c.Expected.toStdString()) << c.Name;
}

TEST(RtfSubset, OurWriterReadsBackEqual)
{
    // The source mixes alignment, bullets, two fonts, the three character styles, a tab, a line
    // break, a character outside the code page and escaped braces and backslash, so the writer has
    // to produce a form of each that the reader understands.
    QTextDocument doc;
    ReadRtf(KHeader + "\\pard\\qc\\f2\\fs28\\b Title \\u8364?\\b0\\par\r\n"
                      "\\pard{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}\\f0\\fs20 "
                      "\\i first\\i0\\par\r\n{\\pntext\\f1\\'B7\\tab}\\ul second {braces}\\\\\\ulnone\\par\r\n"
                      "\\pard\\qr a\\tab b\\line c}",
            &doc);
    const QByteArray written = WriteRtf(&doc);
    EXPECT_TRUE(IsRtf(written));
    QTextDocument back;
    ReadRtf(written, &back);
    // The descriptions are compared and not the bytes: the writer may word its RTF differently as
    // long as alignment, bullets, fonts, sizes, styles and text come back.
    EXPECT_EQ(Describe(back), Describe(doc));

    // An empty last paragraph comes back too (a fuzz finding).
    QTextDocument empty;
    ReadRtf(KHeader + "\\pard\\f0\\fs20 one\\par\r\n\\par\r\n\\par\r\n}", &empty);
    // A block's length counts its separator, so 1 means an empty paragraph. The check makes sure
    // that the input really ends in one; otherwise the comparisons below would prove nothing.
    ASSERT_EQ(empty.lastBlock().length(), 1);
    QTextDocument emptyBack;
    ReadRtf(WriteRtf(&empty), &emptyBack);
    EXPECT_EQ(emptyBack.blockCount(), empty.blockCount());
    // Writing the document that was read back must give the same bytes again, so repeated loading
    // and saving does not make the text drift.
    EXPECT_EQ(WriteRtf(&emptyBack), WriteRtf(&empty));
}

// Damaged, truncated and deeply nested input: the reader ends and keeps what it can.
TEST(RtfSubset, DamagedInputNeverBreaksTheReader)
{
    QTextDocument doc;
    // The word inside the 100000 nested groups is not kept, but the closing braces must still be
    // matched up: only then is the text after them back at the outer level, where it is read as "
    // after".
    ReadRtf("{\\rtf1 " + QByteArray(100000, '{') + "deep" + QByteArray(100000, '}') + " after}", &doc);
    EXPECT_EQ(doc.toPlainText(), " after");
    // Nothing is compared for these inputs. They end in the middle of an escape or a group, carry
    // numbers too large for an int or close more groups than they open; the test passes if the
    // reader returns.
    for (const QByteArray& bad : {QByteArray("{\\rtf1 \\'"), QByteArray("{\\rtf1 \\u"), QByteArray("{\\rtf1 \\u-99999999999 x"),
                                  QByteArray("{\\rtf1 }}}}} x"), QByteArray("{\\rtf1 \\fs99999999 x"),
                                  QByteArray("{\\rtf1 {\\fonttbl{\\f0 unterminated")})
        ReadRtf(bad, &doc);
    const QByteArray seed = KHeader + "\\pard\\qc\\f0\\fs20 a\\b b\\'e9\\u8364?{\\pntext x}\\par}";
    // The fixed seed makes the run repeat exactly, so an input that breaks the reader turns up
    // again at the same n.
    QRandomGenerator rng(43);
    for (int n = 0; n < 3000; ++n) {
        QByteArray m = seed;
        for (int k = 0; k < 4; ++k) {
            // The four changes build on each other, so the size is asked anew for each. They can
            // remove at most 28 bytes together, far less than the seed holds, so the bound never
            // reaches zero.
            const int pos = int(rng.bounded(m.size()));
            switch (rng.bounded(3)) {
            case 0: m[pos] = char(rng.bounded(256)); break;
            // Takes out 0 to 7 bytes; QByteArray stops at its end when fewer are left.
            case 1: m.remove(pos, int(rng.bounded(8))); break;
            // Puts in one of the seven characters that mean something to an RTF reader, picked by
            // an index from 0 to 6, so the literal's closing zero is never chosen.
            default: m.insert(pos, "{\\*\\x\\'"[rng.bounded(7)]);
            }
        }
        // The same document is used for the whole run, so each read also starts from whatever the
        // damaged input before it left there.
        ReadRtf(m, &doc);
    }
}

namespace {

// Gives each test a pane tied to one playlist tab, a data folder of its own and a record of the
// message boxes shown. TearDown takes back the log and the hook, which are global and would
// otherwise reach into the next test.
class NotepadPane : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetDataFolder(Dir.path());
        // With no one to answer it, a message box that waited for a click would stop the test run;
        // its text goes to the hook set next.
        SetMessageBoxNonInteractive(true);
        // The hook keeps a pointer to this fixture, so TearDown has to remove it before the
        // fixture is destroyed.
        SetMessageBoxLogHook([this](const QString& t, const QString& c, int) { Boxes << c + ": " + t; });
        CreateMainLog();
        Report.emplace();
        // The pane gets its tab before Init, and LoadSettings and SaveSettings then work on that
        // tab's NotepadContents.
        Fr.Tab = &Tab;
        Fr.resize(420, 300);
        Fr.Init();
    }
    void TearDown() override
    {
        // The report object was made after the main log, so it goes before the log is freed.
        Report.reset();
        FreeMainLog();
        SetMessageBoxLogHook(nullptr);
    }
    QTemporaryDir Dir;
    TPlaylistTabs Tabs;
    // This reference is set from Tabs.Add(), so Tabs must stay declared above it: members are
    // initialised in the order of their declaration.
    TPlaylistTab& Tab = *Tabs.Add();
    TNotepadFr Fr;
    // One entry for each box shown, as "caption: text".
    QStringList Boxes;
    // An optional, so that SetUp can create the object after the main log and TearDown can end it
    // before the log goes, whatever the order of the members.
    std::optional<TReportToMainLog> Report;
};

} // namespace

TEST_F(NotepadPane, AnUntouchedNoteIsSavedBackAsItCame)
{
    // The note holds a picture, indents and a colour on purpose: a picture leaves no trace in the
    // text shown, so the note could not be rebuilt from what the pane displays. The bytes are
    // carried in a QString one character per byte, hence fromLatin1 here and toLatin1 below.
    const QString original = QString::fromLatin1(KHeader) +
                             "{\\pict\\wmetafile8 00ff}\\pard\\fi100\\li200\\cf1\\f0\\fs20 colored \\'e9\\par\r\n}";
    Tab.NotepadContents = original;
    Fr.LoadSettings();
    EXPECT_EQ(Fr.RichEdit1->toPlainText(), QString("colored \u00e9"));
    // Saving without an edit must hand back the loaded string itself, not a new rendering of the
    // document.
    Fr.SaveSettings();
    EXPECT_EQ(Tab.NotepadContents, original);

    // The text goes in through the editor, as typing would, and from then on the note is written
    // anew from the document. The read back below checks that this new form still holds the text.
    Fr.RichEdit1->moveCursor(QTextCursor::End);
    Fr.RichEdit1->insertPlainText("more");
    Fr.SaveSettings();
    EXPECT_NE(Tab.NotepadContents, original);
    QTextDocument back;
    ReadRtf(Tab.NotepadContents.toLatin1(), &back);
    EXPECT_EQ(back.toPlainText(), Fr.RichEdit1->toPlainText());

    // Contents that do not start as RTF are shown as plain text and not run through the reader.
    Tab.NotepadContents = "just text, not RTF";
    Fr.LoadSettings();
    EXPECT_EQ(Fr.RichEdit1->toPlainText(), "just text, not RTF");
}

TEST_F(NotepadPane, SaveAsTxtAddsTheExtensionAndKeepsRichText)
{
    Fr.SetText(QString::fromLatin1(KHeader) + "\\pard\\b bold\\b0\\par line 2}");
    // The second argument picks the format: 2 saves text and adds ".txt", 1 saves rich text and
    // adds ".rtf". The name is given without an extension both times.
    ASSERT_TRUE(Fr.SaveFile(Dir.path() + "/out", 2));
    // The text file starts with the UTF-8 mark and uses CR LF. The literal is split after \xBF
    // because the "b" of "bold" is a hex digit and would be read as part of the escape.
    EXPECT_EQ(TestUtil::ReadFile(Dir.path() + "/out.txt"), QByteArray("\xEF\xBB\xBF" "bold\r\nline 2"));
    // Saving as text must not turn the pane itself into a plain-text one: the bold run has to be
    // there for the rich save that follows.
    EXPECT_TRUE(Fr.RichEdit1->acceptRichText());
    EXPECT_EQ(Fr.RichEdit1->document()->begin().begin().fragment().charFormat().fontWeight(), QFont::Bold);
    ASSERT_TRUE(Fr.SaveFile(Dir.path() + "/out", 1));
    EXPECT_TRUE(IsRtf(TestUtil::ReadFile(Dir.path() + "/out.rtf")));

    EXPECT_FALSE(Fr.OpenFile(Dir.path() + "/none.rtf"));
    ASSERT_EQ(Boxes.size(), 1);
    // Only the start is compared, since the words in the brackets after the name are not fixed by
    // this test.
    EXPECT_TRUE(Boxes[0].startsWith("Error: Unable to open file " + Dir.path() + "/none.rtf ("));
    EXPECT_TRUE(Fr.OpenFile(Dir.path() + "/out.rtf"));
    EXPECT_EQ(Fr.RichEdit1->toPlainText(), "bold\nline 2");
}

TEST_F(NotepadPane, LoadTextOrFile)
{
    // The colon in the text must not make it pass for a path: no such file exists, so the string
    // itself becomes the note.
    Fr.LoadTextOrFile("Read the weather at :30");
    EXPECT_EQ(Fr.RichEdit1->toPlainText(), "Read the weather at :30");
    const QString file = Dir.path() + "/script.txt";
    // The bytes are "hi" in UTF-16 little endian behind its byte order mark. The length 6 is given
    // because the data holds zero bytes, and without it the array would end at the first of them.
    TestUtil::WriteFile(file, QByteArray("\xFF\xFE" "h\0i\0", 6));
    Fr.LoadTextOrFile(file);
    EXPECT_EQ(Fr.RichEdit1->toPlainText(), "hi");
}

TEST_F(NotepadPane, PopupEnablingAndScreen)
{
    Fr.SetText(QString::fromLatin1(KHeader) +
               "\\pard\\qc\\f2\\fs28\\b Morning show\\b0\\par\\pard\\f0\\fs20 Guests: \\i Anna\\i0 , "
               "\\ul Ben\\ulnone\\par{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}"
               "Weather at :30\\par{\\pntext\\f1\\'B7\\tab}Traffic at :45\\par}");
    Fr.UpdatePopup();
    // With nothing selected there is nothing to cut, and the text set by SetText must not count as
    // a step the user could undo.
    EXPECT_FALSE(Fr.miCut->isEnabled());
    EXPECT_FALSE(Fr.miUndo->isEnabled());
    Fr.RichEdit1->selectAll();
    Fr.UpdatePopup();
    EXPECT_TRUE(Fr.miCopy->isEnabled());
    // Moving the cursor drops the selection, so that the saved picture shows the formatting and
    // not a highlight.
    Fr.RichEdit1->moveCursor(QTextCursor::Start);
    Fr.show();
    SecondaryTest::SaveScreen(Fr, "notepad");
}

// Another style's palette recolours the text that took the window-text colour at loading,
// and leaves an untouched note untouched; text the user coloured keeps its colour.
TEST_F(NotepadPane, ANewPaletteRecoloursTheLoadedText)
{
    // A cursor's charFormat is the format of the character before it, so the cursor is put one
    // place past the character asked for.
    const auto colourAt = [&](int APos) {
        QTextCursor c(Fr.RichEdit1->document());
        c.setPosition(APos + 1);
        return c.charFormat().foreground().color();
    };
    Fr.SetText("On air at nine");
    const QColor before = Fr.RichEdit1->palette().color(QPalette::Text);
    ASSERT_EQ(colourAt(0), before);
    // The palette is set on the pane and not on the editor, so the change has to reach RichEdit1
    // as a style change would, through its parent.
    QPalette dark = Fr.palette();
    dark.setColor(QPalette::Text, QColor(0xE0, 0xE0, 0xE0));
    Fr.setPalette(dark);
    EXPECT_EQ(colourAt(0), QColor(0xE0, 0xE0, 0xE0));
    // The text has 14 characters, so 13 is the last one: the whole run must be recoloured, not
    // only its start.
    EXPECT_EQ(colourAt(13), QColor(0xE0, 0xE0, 0xE0));
    EXPECT_FALSE(Fr.RichEdit1->document()->isModified());

    QTextCursor c(Fr.RichEdit1->document());
    c.setPosition(10);
    c.setPosition(14, QTextCursor::KeepAnchor); // "nine"
    QTextCharFormat red;
    red.setForeground(Qt::red);
    // Merging sets the foreground alone and leaves the rest of the format, so "nine" differs from
    // its surroundings by nothing but its own colour.
    c.mergeCharFormat(red);
    // The default palette ends the dark one. The plain text must follow it once more, while the
    // "i" of "nine" at 11 has to stay red.
    Fr.setPalette(QPalette());
    EXPECT_EQ(colourAt(0), Fr.RichEdit1->palette().color(QPalette::Text));
    EXPECT_EQ(colourAt(11), QColor(Qt::red));
}
