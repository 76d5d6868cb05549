// Reading and writing the notepad's rich text.
#include "mainwindow/rtf_subset.h"

#include "foundation/ansi_codepage.h"

#include <QHash>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <vector>

namespace {

// Reads a subset of RTF into a QTextDocument and writes a document in a form the reader accepts.
// TRtfReader::Run goes through the bytes once: braces push and pop a TRtfState, ControlWord cuts
// out a control word for Word to carry out, and characters end up in Text, which inserts them in
// the format of the top state. Alignment and bullets lie outside that stack and are applied when a
// paragraph ends. WriteRtf emits a \pard for each block and a {\plain ...} group for each run of
// text.
constexpr int KMaxDepth = 200;

// One state for each open group. A group starts with a copy of its parent's state, so a setting
// ends at the closing brace: in {\b x}y only x is bold.
struct TRtfState
{
    bool Bold = false, Italic = false, Underline = false;
    int Font = -1;
    int HalfPoints = 0; // 0: not set
    int UC = 1;
    bool Skip = false;      // inside a destination whose text is not shown
    bool FontTable = false; // inside \fonttbl
};

class TRtfReader
{
public:
    TRtfReader(const QByteArray& AData, QTextDocument* ADoc) : D(AData), Doc(ADoc), Cur(ADoc) {}

    void Run()
    {
        Doc->clear();
        Cur = QTextCursor(Doc);
        // The base state is never popped, so S() stays valid even if the data has more closing
        // braces than opening ones.
        States.push_back({});
        bool first = true;
        while (P < D.size()) {
            const char c = D[P];
            if (c == '{') {
                ++P;
                // Depth counts the pushed groups, so the stack holds at most 201 states with the
                // base one. A group that is not pushed must be counted in SkipDepth, or its
                // closing brace would pop an outer state.
                if (Depth >= KMaxDepth || Skipping()) {
                    // Too deep, or inside skipped text: counted, not pushed.
                    ++SkipDepth;
                    continue;
                }
                ++Depth;
                States.push_back(States.back());
                GroupStart = true;
                continue;
            }
            if (c == '}') {
                ++P;
                if (SkipDepth > 0) {
                    --SkipDepth;
                    continue;
                }
                if (States.size() > 1) {
                    // Stores a font name that the group closes without the usual semicolon.
                    if (States.back().FontTable && !FontName.isEmpty())
                        EndFontName();
                    States.pop_back();
                    --Depth;
                }
                GroupStart = false;
                continue;
            }
            if (SkipDepth > 0) {
                SkipInGroup();
                continue;
            }
            if (c == '\\') {
                ControlWord();
                GroupStart = false;
                continue;
            }
            GroupStart = false;
            ++P;
            if (c == '\r' || c == '\n')
                continue;
            Text(QString(QChar(uchar(c))), QByteArray(1, c));
        }
        (void)first;
        // length() includes the block separator, so 1 means an empty block. After one\par the
        // document holds "one" and an empty block, which is merged away here; after one\par two
        // the last block has text and is flushed below.
        if (Cur.block().length() <= 1 && Doc->blockCount() > 1) {
            // The last \par ends the last paragraph; it opens no empty one.
            Cur.deletePreviousChar();
            return;
        }
        FlushParagraph(false);
    }

private:
    TRtfState& S() { return States.back(); }
    bool Skipping() const { return States.back().Skip; }

    // Inside a group skipped for depth: escapes still have to be stepped over.
    void SkipInGroup()
    {
        // Stepping over both characters keeps an escaped brace such as \} from being counted as
        // the end of a group.
        if (D[P] == '\\' && P + 1 < D.size())
            P += 2;
        else
            ++P;
    }

    void ControlWord()
    {
        ++P; // the backslash
        if (P >= D.size())
            return;
        const char c = D[P];
        if (!std::isalpha(uchar(c))) {
            ++P;
            switch (c) {
            case '\\':
            case '{':
            case '}':
                Text(QString(QChar(c)), QByteArray(1, c));
                break;
            case '~':
                Text(QString(QChar(0xA0)), {});
                break;
            case '_':
                Text(QString(QChar(0x2011)), {});
                break;
            case '*':
                // Has an effect only as the first item of a group. The group's text is dropped,
                // but its control words still reach Word, which needs that for \pnlvlblt.
                if (GroupStart)
                    S().Skip = true;
                break;
            case '\'': {
                const QByteArray hex = D.mid(P, 2);
                // Near the end of the data fewer than two characters may be left, so P stops at
                // the end. A pair that is not hexadecimal is dropped.
                P += std::min<qsizetype>(2, D.size() - P);
                bool ok = false;
                const int v = hex.toInt(&ok, 16);
                if (ok)
                    Byte(char(v));
                break;
            }
            // A backslash before a line break means the same as \par.
            case '\r':
            case '\n':
                Paragraph();
                break;
            default:
                break;
            }
            return;
        }
        const qsizetype start = P;
        while (P < D.size() && std::isalpha(uchar(D[P])) && P - start < 32)
            ++P;
        const QByteArray word = D.mid(start, P - start);
        bool hasArg = false;
        int arg = 0;
        const qsizetype argStart = P;
        // At most 11 characters are taken, sign included, which fits a long long; the value is
        // then clamped to int. So 99999999999 becomes 2147483647, and a minus sign without digits
        // counts as no argument.
        if (P < D.size() && (D[P] == '-' || std::isdigit(uchar(D[P])))) {
            ++P;
            while (P < D.size() && std::isdigit(uchar(D[P])) && P - argStart < 11)
                ++P;
            bool ok = false;
            const long long v = D.mid(argStart, P - argStart).toLongLong(&ok);
            hasArg = ok;
            arg = ok ? int(std::clamp<long long>(v, -2147483647LL, 2147483647LL)) : 0;
        }
        // One space after a control word is its delimiter and not text; a second one is kept as
        // text.
        if (P < D.size() && D[P] == ' ')
            ++P;
        const bool wasGroupStart = GroupStart;
        GroupStart = false;
        Word(word, hasArg, arg, wasGroupStart);
    }

    void Word(const QByteArray& W, bool AHasArg, int AArg, bool AGroupStart)
    {
        // A switch without an argument is on, and an argument of 0 turns it off: \b and \b1 set
        // bold, \b0 clears it.
        const bool on = !AHasArg || AArg != 0;
        static const QList<QByteArray> skipped = {"colortbl", "stylesheet", "info", "pict", "object", "header",
                                                  "footer", "headerl", "headerr", "footerl", "footerr", "pntext",
                                                  "listtable", "listoverridetable", "themedata", "colorschememapping",
                                                  "latentstyles", "datastore", "xmlnstbl", "rsidtbl", "generator",
                                                  "nonshppict", "shppict", "field", "fldinst", "bkmkstart",
                                                  "bkmkend", "footnote", "annotation", "pn"};
        // These words name a destination only at the start of a group. Elsewhere they fall through
        // and are ignored, and the text around them is kept.
        if (AGroupStart && skipped.contains(W)) {
            if (W == "pn") {
                // The old bullet form: {\*\pn\pnlvlblt ...}; the group itself is skipped.
                PnGroup = true;
            }
            S().Skip = true;
            if (W != "pn")
                return;
        }
        // Tested before Skipping(), because the word stands inside a group that is being skipped
        // and would otherwise never mark the paragraph as a bullet.
        if (W == "pnlvlblt") {
            Bullet = true;
            return;
        }
        if (Skipping())
            return;
        if (W == "fonttbl") {
            S().FontTable = true;
        } else if (W == "f") {
            // Inside the font table \f names the entry being defined; in the text it selects one.
            if (S().FontTable)
                FontIdx = AArg;
            else
                S().Font = AArg;
        } else if (W == "ansicpg") {
            CodePage = IsSupportedAnsiCodePage(AArg) ? AArg : 1252;
        } else if (W == "b") {
            S().Bold = on;
        } else if (W == "i") {
            S().Italic = on;
        } else if (W == "ul") {
            S().Underline = on;
        } else if (W == "ulnone") {
            S().Underline = false;
        } else if (W == "fs") {
            // The unit is half points, so \fs24 gives 12 points. 0 means that no size is set on
            // the text.
            S().HalfPoints = std::clamp(AArg, 0, 3276);
        } else if (W == "plain") {
            // Resets the character format but carries over UC and FontTable, which are not
            // formatting.
            const int uc = S().UC;
            const bool ft = S().FontTable;
            S() = {};
            S().UC = uc;
            S().FontTable = ft;
        } else if (W == "pard") {
            Align = Qt::AlignLeft;
            Bullet = false;
        } else if (W == "ql") {
            Align = Qt::AlignLeft;
        } else if (W == "qc") {
            Align = Qt::AlignHCenter;
        } else if (W == "qr") {
            Align = Qt::AlignRight;
        } else if (W == "qj") {
            Align = Qt::AlignJustify;
        } else if (W == "ls") {
            // Whatever its list number, the paragraph becomes a bullet; the lists themselves are
            // not read.
            Bullet = true;
        } else if (W == "par" || W == "row") {
            Paragraph();
        } else if (W == "line") {
            Text(QString(QChar(QChar::LineSeparator)), {});
        } else if (W == "tab" || W == "cell") {
            Text(QString(QChar('\t')), {});
        } else if (W == "uc") {
            S().UC = std::clamp(AArg, 0, 10);
        } else if (W == "u") {
            // The argument is a signed 16-bit number, so -1279 stands for 65536 - 1279 = 64257.
            // PendingSkip is set after the call, because Text would otherwise drop this very
            // character.
            Text(QString(QChar(ushort(AArg < 0 ? AArg + 65536 : AArg))), {});
            PendingSkip = S().UC;
        } else if (W == "emdash") {
            Text(QString(QChar(0x2014)), {});
        } else if (W == "endash") {
            Text(QString(QChar(0x2013)), {});
        } else if (W == "lquote") {
            Text(QString(QChar(0x2018)), {});
        } else if (W == "rquote") {
            Text(QString(QChar(0x2019)), {});
        } else if (W == "ldblquote") {
            Text(QString(QChar(0x201C)), {});
        } else if (W == "rdblquote") {
            Text(QString(QChar(0x201D)), {});
        } else if (W == "bullet") {
            Text(QString(QChar(0x2022)), {});
        }
    }

    // A byte of text in the code page (after \'hh).
    void Byte(char AByte)
    {
        Text(QString(), QByteArray(1, AByte));
    }

    // AChar: a character; or ABytes alone: bytes in the code page.
    void Text(QString AChar, const QByteArray& ABytes)
    {
        if (PendingSkip > 0) {
            --PendingSkip;
            return;
        }
        if (Skipping())
            return;
        // Below 0x80 the character passed in is already right; from 0x80 on its meaning depends on
        // the code page, so the byte is decoded.
        if (AChar.isEmpty() || (!ABytes.isEmpty() && uchar(ABytes[0]) >= 0x80))
            AChar = AnsiDecode(ABytes, CodePage);
        // Control characters (NUL included) have no place in a note: the writer has no
        // form for them, so the reader takes none. \tab gives '\t'.
        AChar.removeIf([](QChar c) { return c.unicode() < 0x20 && c != QLatin1Char('\t'); });
        if (AChar.isEmpty())
            return;
        // Text in the font table is collected as a name and never reaches the document. A
        // semicolon ends the name.
        if (S().FontTable) {
            if (AChar == QLatin1String(";"))
                EndFontName();
            else
                FontName += AChar;
            return;
        }
        QTextCharFormat f;
        f.setFontWeight(S().Bold ? QFont::Bold : QFont::Normal);
        f.setFontItalic(S().Italic);
        f.setFontUnderline(S().Underline);
        if (S().HalfPoints > 0)
            f.setFontPointSize(S().HalfPoints / 2.0);
        // A font number missing from the table sets no family, and the text keeps the document's
        // default.
        if (const auto it = Fonts.constFind(S().Font); it != Fonts.constEnd())
            f.setFontFamilies({*it});
        Cur.insertText(AChar, f);
        HasText = true;
    }

    void EndFontName()
    {
        Fonts.insert(FontIdx, FontName.trimmed());
        FontName.clear();
    }

    void FlushParagraph(bool ANewBlock)
    {
        // Applied at the end of the paragraph, when the words setting alignment and bullet have
        // all been read.
        QTextBlockFormat bf = Cur.blockFormat();
        bf.setAlignment(Align);
        Cur.setBlockFormat(bf);
        if (Bullet) {
            // Bullet paragraphs in a row join one list. A plain paragraph sets List to null, so
            // the next bullet starts a new list.
            if (!List || List->format().style() != QTextListFormat::ListDisc) {
                QTextListFormat lf;
                lf.setStyle(QTextListFormat::ListDisc);
                List = Cur.createList(lf);
            } else {
                List->add(Cur.block());
            }
        } else {
            if (QTextList* l = Cur.block().textList())
                l->remove(Cur.block());
            List = nullptr;
        }
        if (ANewBlock) {
            // An empty format is passed so that the new block does not take over the alignment and
            // list of the one before.
            QTextBlockFormat plain;
            Cur.insertBlock(plain);
        }
    }

    void Paragraph()
    {
        if (Skipping() || S().FontTable)
            return;
        FlushParagraph(true);
    }

    // A reference, so the data must outlive the reader. ReadRtf uses the reader within a single
    // expression, which meets this.
    const QByteArray& D;
    QTextDocument* Doc;
    QTextCursor Cur;
    qsizetype P = 0;
    std::vector<TRtfState> States;
    int Depth = 0, SkipDepth = 0, PendingSkip = 0;
    bool GroupStart = false, HasText = false, Bullet = false, PnGroup = false;
    Qt::Alignment Align = Qt::AlignLeft;
    int CodePage = 1252;
    QHash<int, QString> Fonts;
    int FontIdx = 0;
    QString FontName;
    QTextList* List = nullptr;
};

void AppendText(QByteArray& AOut, const QString& AText)
{
    for (const QChar ch : AText) {
        const ushort u = ch.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            AOut += '\\';
            AOut += char(u);
        } else if (u == '\t') {
            AOut += "\\tab ";
        } else if (u == QChar::LineSeparator || u == '\n') {
            AOut += "\\line ";
        } else if (u >= 0x20 && u < 0x80) {
            AOut += char(u);
        } else if (u < 0x20) {
            continue;
        } else {
            AOut += "\\u" + QByteArray::number(int(short(u))) + '?';
        }
    }
}

} // namespace

bool IsRtf(const QByteArray& AData)
{
    // Compares only the first bytes, so data with a blank or a byte order mark in front does not
    // count as RTF.
    return AData.startsWith("{\\rtf");
}

void ReadRtf(const QByteArray& AData, QTextDocument* ADoc)
{
    TRtfReader(AData, ADoc).Run();
}

QByteArray WriteRtf(const QTextDocument* ADoc)
{
    // The font table first: every family the text uses.
    QStringList fonts{ADoc->defaultFont().family()};
    // Only the first family of a run is collected, and only that one is written. The default
    // family is at index 0, matching \deff0.
    for (QTextBlock b = ADoc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QStringList fam = it.fragment().charFormat().fontFamilies().toStringList();
            if (!fam.isEmpty() && !fonts.contains(fam.first()))
                fonts << fam.first();
        }
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl";
    for (int i = 0; i < fonts.size(); ++i) {
        out += "{\\f" + QByteArray::number(i) + "\\fnil ";
        AppendText(out, fonts[i]);
        out += ";}";
    }
    out += "}\r\n\\uc1";
    for (QTextBlock b = ADoc->begin(); b.isValid(); b = b.next()) {
        // Resets the reader to left alignment without a bullet, which is why no word is written
        // for left below.
        out += "\\pard";
        const Qt::Alignment a = b.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
        if (a & Qt::AlignHCenter)
            out += "\\qc";
        else if (a & Qt::AlignRight)
            out += "\\qr";
        else if (a & Qt::AlignJustify)
            out += "\\qj";
        // The first group is the bullet as text, for programs that know no lists; this reader
        // skips it and takes the bullet from \pnlvlblt in the second.
        if (b.textList())
            out += "{\\pntext\\f0\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf0\\pnindent0{\\pntxtb\\'B7}}\\fi-360\\li360";
        // Ends the last control word; the reader swallows it, so the paragraph does not begin with
        // a blank.
        out += ' ';
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            const QTextCharFormat f = frag.charFormat();
            const QStringList fam = f.fontFamilies().toStringList();
            // A run without a family of its own gets index 0, the default font. \plain clears what
            // was inherited, so each group states its format in full.
            out += "{\\plain\\f" + QByteArray::number(std::max<qsizetype>(0, fam.isEmpty() ? 0 : fonts.indexOf(fam.first())));
            // RTF counts in half points: 10.5 points are written as \fs21.
            if (f.hasProperty(QTextFormat::FontPointSize))
                out += "\\fs" + QByteArray::number(qRound(f.fontPointSize() * 2));
            if (f.fontWeight() >= QFont::Bold)
                out += "\\b";
            if (f.fontItalic())
                out += "\\i";
            if (f.fontUnderline())
                out += "\\ul";
            out += ' ';
            AppendText(out, frag.text());
            out += '}';
        }
        // The reader drops the empty paragraph a last \par opens: an empty last
        // paragraph gets a \par of its own, so that it comes back.
        if (b.next().isValid() || (b.length() <= 1 && b != ADoc->begin()))
            out += "\\par\r\n";
    }
    out += "}\r\n";
    return out;
}
