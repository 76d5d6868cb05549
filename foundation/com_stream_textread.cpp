// A component stream: text parsed into the tree.
#include "foundation/com_stream_tree.h"
#include "foundation/com_stream.h"

#include "foundation/ansi_codepage.h"
#include "foundation/com_classes.h"
#include "foundation/sv_report.h"

#include <QFile>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QStringDecoder>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace StreamTree {

namespace {

// Turns bytes of text into a tree in three steps: DecodeText finds the encoding, TParser cuts the
// characters into tokens, and TTextReader builds objects and values by recursive descent. The
// reader looks at one current token, held in the parser's public fields, and Next overwrites them,
// so a value must be copied before moving on. Binary values are the exception: ReadBinary takes
// their characters directly. An error throws EParserError with a line number, and the tree built
// so far is dropped.
enum TToken { toEOF, toSymbol, toString, toInteger, toFloat, toIdent };

// Only the fields that belong to the current Token mean anything: Str for texts and identifiers,
// Int for integers, and Float, Single and FloatType for floats. The others keep what earlier
// tokens left there.
class TParser
{
public:
    // The position fields have their initial values before the body runs, so Next can load the
    // first token here and the reader never sees a parser without one.
    explicit TParser(const QString& text) : FText(text) { Next(); }

    TToken Token = toEOF;
    QChar Symbol;
    QString Str; // identifier or text
    qint64 Int = 0;
    double Float = 0;
    // Parsed straight from the text when the suffix is 's', so the number is rounded once and not
    // a second time by way of double.
    float Single = 0;
    QChar FloatType; // '\0', 's', 'd' or 'c'

    // Gives the line where the current token began. For a fault inside a binary value that is the
    // line of the opening brace, however many lines were read since.
    [[noreturn]] void Error(const QString& message) const { throw EParserError(message, FTokenLine); }

    void Next()
    {
        SkipBlanks();
        // Taken after the blanks and before the token, so that it is the line of the token's first
        // character.
        FTokenLine = FLine;
        if (FPos >= FText.size()) {
            // FPos stays at the end, so further calls keep giving toEOF.
            Token = toEOF;
            return;
        }
        const QChar c = FText[FPos];
        if (c.isLetter() || c == '_') {
            const qsizetype start = FPos;
            // Dots belong to the identifier, so a property name such as "Font.Size" arrives as one
            // token.
            while (FPos < FText.size() && (FText[FPos].isLetterOrNumber() || FText[FPos] == '_' || FText[FPos] == '.'))
                ++FPos;
            Str = FText.mid(start, FPos - start);
            Token = toIdent;
        } else if (c == '\'' || c == '#') {
            ReadText();
        } else if (c == '$') {
            ++FPos;
            const qsizetype start = FPos;
            while (FPos < FText.size() && IsHexDigit(FText[FPos]))
                ++FPos;
            bool ok = false;
            // $FF gives 255. A lone '$' fails the conversion, and so does anything above
            // 7FFFFFFFFFFFFFFF.
            Int = FText.mid(start, FPos - start).toLongLong(&ok, 16);
            if (!ok)
                Error(QStringLiteral("Invalid integer value"));
            Token = toInteger;
        } else if (c.isDigit() || ((c == '-' || c == '+') && FPos + 1 < FText.size() && FText[FPos + 1].isDigit())) {
            ReadNumber();
        } else if ((c == '-' || c == '+') && IsNonFiniteWord(FPos + 1)) {
            // "-INF" as an earlier version wrote it: one identifier, so that only
            // its property is skipped.
            Str = FText.mid(FPos, 4);
            FPos += 4;
            Token = toIdent;
        } else {
            // Any other character is passed on as a symbol; the reader decides whether it may
            // stand there.
            Symbol = c;
            ++FPos;
            Token = toSymbol;
        }
    }

    bool IsSymbol(char c) const { return Token == toSymbol && Symbol == QLatin1Char(c); }
    void ExpectSymbol(char c)
    {
        if (!IsSymbol(c))
            Error(QStringLiteral("'%1' expected").arg(QLatin1Char(c)));
        Next();
    }
    // Ignores case, so "END" closes an object just as "end" does.
    bool IsIdent(const char* word) const
    {
        return Token == toIdent && Str.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }
    QString ExpectIdent()
    {
        if (Token != toIdent)
            Error(QStringLiteral("Identifier expected"));
        // Copied first, because Next replaces Str.
        QString s = Str;
        Next();
        return s;
    }

    // Hexadecimal digits of a binary value, up to the closing brace.
    QByteArray ReadBinary()
    {
        // Must be called while '{' is still the current token, with FPos just behind it. Reading
        // the digits as tokens would not work: "12AB" would be refused as a number. Blanks are
        // dropped, so a line may even end in the middle of a byte.
        QByteArray hex;
        while (FPos < FText.size() && FText[FPos] != '}') {
            const QChar c = FText[FPos];
            // SkipBlanks does not see these characters, so the lines have to be counted here.
            if (c == '\n')
                ++FLine;
            if (IsHexDigit(c))
                hex.append(char(c.unicode()));
            else if (!c.isSpace())
                Error(QStringLiteral("Invalid binary value"));
            ++FPos;
        }
        if (FPos >= FText.size())
            Error(QStringLiteral("'}' expected"));
        // Two digits make a byte; an odd count means one is lacking.
        if (hex.size() % 2)
            Error(QStringLiteral("Invalid binary value"));
        // Steps over the brace and loads the next token, so the caller must not call Next again.
        ++FPos; // the brace
        Next();
        return QByteArray::fromHex(hex);
    }

private:
    bool IsNonFiniteWord(qsizetype at) const
    {
        if (at + 3 > FText.size())
            return false;
        const QStringView word = QStringView(FText).mid(at, 3);
        if (word.compare(u"INF", Qt::CaseInsensitive) != 0 && word.compare(u"NAN", Qt::CaseInsensitive) != 0)
            return false;
        // The word has to end here: "-INF" matches, while "-INFO" does not and leaves the '-' as a
        // symbol.
        return at + 3 == FText.size() || !(FText[at + 3].isLetterOrNumber() || FText[at + 3] == '_');
    }

    static bool IsHexDigit(QChar c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    void SkipBlanks()
    {
        // All control characters count as blanks. Only '\n' raises the line number, so a CR LF
        // pair counts once.
        while (FPos < FText.size() && FText[FPos].unicode() <= ' ') {
            if (FText[FPos] == '\n')
                ++FLine;
            ++FPos;
        }
    }

    // Quoted runs and character codes that touch form one text: 'a'#13#10'b' gives four
    // characters. A blank between them ends the token.
    void ReadText()
    {
        QString s;
        for (;;) {
            if (FPos < FText.size() && FText[FPos] == '\'') {
                ++FPos;
                for (;;) {
                    // A quoted run cannot cross a line; longer texts are joined with '+' by the
                    // reader.
                    if (FPos >= FText.size() || FText[FPos] == '\r' || FText[FPos] == '\n')
                        Error(QStringLiteral("Unterminated string"));
                    if (FText[FPos] == '\'') {
                        // Two quotes in a row stand for one quote and do not end the run.
                        if (FPos + 1 < FText.size() && FText[FPos + 1] == '\'') {
                            s += '\'';
                            FPos += 2;
                            continue;
                        }
                        ++FPos;
                        break;
                    }
                    s += FText[FPos++];
                }
            } else if (FPos < FText.size() && FText[FPos] == '#') {
                ++FPos;
                // Codes may be decimal or hexadecimal: #13 and #$0D are the same character.
                const bool hex = FPos < FText.size() && FText[FPos] == '$';
                if (hex)
                    ++FPos;
                const qsizetype start = FPos;
                while (FPos < FText.size() && (hex ? IsHexDigit(FText[FPos]) : FText[FPos].isDigit()))
                    ++FPos;
                bool ok = false;
                const uint code = FText.mid(start, FPos - start).toUInt(&ok, hex ? 16 : 10);
                // Each code is one UTF-16 unit, so a character above FFFF takes two of them:
                // #55357#56832 is U+1F600. A '#' without digits fails here as well.
                if (!ok || code > 0xFFFF)
                    Error(QStringLiteral("Invalid character code"));
                s += QChar(char16_t(code));
            } else {
                break;
            }
        }
        Str = s;
        Token = toString;
    }

    void ReadNumber()
    {
        const qsizetype start = FPos;
        if (FText[FPos] == '-' || FText[FPos] == '+')
            ++FPos;
        bool isFloat = false;
        while (FPos < FText.size() && FText[FPos].isDigit())
            ++FPos;
        if (FPos < FText.size() && FText[FPos] == '.') {
            isFloat = true;
            ++FPos;
            while (FPos < FText.size() && FText[FPos].isDigit())
                ++FPos;
        }
        if (FPos < FText.size() && (FText[FPos] == 'e' || FText[FPos] == 'E')) {
            // Looks ahead with p and moves FPos only when a digit follows. In "1e" the letter
            // therefore stays unread, and the check for trailing letters below rejects it.
            qsizetype p = FPos + 1;
            if (p < FText.size() && (FText[p] == '-' || FText[p] == '+'))
                ++p;
            if (p < FText.size() && FText[p].isDigit()) {
                isFloat = true;
                FPos = p;
                while (FPos < FText.size() && FText[FPos].isDigit())
                    ++FPos;
            }
        }
        QByteArray number = FText.mid(start, FPos - start).toLatin1();
        // from_chars accepts a leading minus but not a plus.
        if (number.startsWith('+'))
            number.remove(0, 1);
        // Cleared for every number, or the suffix of an earlier one would still apply.
        FloatType = QChar();
        if (FPos < FText.size()) {
            // A suffix makes the number a float even without a decimal point, so "10c" is not an
            // integer.
            const QChar suffix = FText[FPos].toLower();
            if (suffix == 's' || suffix == 'd' || suffix == 'c') {
                FloatType = suffix;
                isFloat = true;
                ++FPos;
            }
        }
        // Refuses "12abc" as a whole instead of splitting it into a number and an identifier.
        if (FPos < FText.size() && (FText[FPos].isLetterOrNumber() || FText[FPos] == '_'))
            Error(QStringLiteral("Invalid number"));
        const char* first = number.constData();
        const char* last = first + number.size();
        if (!isFloat) {
            auto [ptr, ec] = std::from_chars(first, last, Int);
            if (ec == std::errc() && ptr == last) {
                Token = toInteger;
                return;
            }
            // Too big for 64 bits: read on as a float.
        }
        std::from_chars_result r;
        if (FloatType == 's')
            r = std::from_chars(first, last, Single);
        else
            r = std::from_chars(first, last, Float);
        // from_chars reports too large and too small with the same code and stores nothing, so the
        // result has to be worked out from the text.
        if (r.ec == std::errc::result_out_of_range && r.ptr == last) {
            // Beyond the range of the type: an infinity, which the property then
            // refuses, or a zero; never an error that loses the whole file.
            const bool negative = number.startsWith('-');
            // indexOf gives -1 for the letter that is absent, so the larger result is the position
            // of the one present, or -1 for neither.
            const qsizetype e = std::max(number.indexOf('e'), number.indexOf('E'));
            // With an exponent its sign decides: 1e-400 is tiny and becomes 0, 1e400 becomes
            // infinity. Without one, the number is tiny if it has a point and only zeros before
            // it.
            const bool tiny = e >= 0 ? number.at(e + 1) == '-' : number.contains('.') && !HasIntegerDigits(number);
            const double value = tiny ? 0.0 : HUGE_VAL;
            Float = negative ? -value : value;
            Single = float(Float);
        } else if (r.ec != std::errc() || r.ptr != last) {
            Error(QStringLiteral("Invalid floating point value"));
        }
        // Brings Float into line with the rounded Single, so both fields agree for an 's' number.
        if (FloatType == 's')
            Float = Single;
        Token = toFloat;
    }

    // A non-zero digit before the decimal point.
    static bool HasIntegerDigits(const QByteArray& number)
    {
        for (char c : number) {
            if (c == '.')
                return false;
            if (c >= '1' && c <= '9')
                return true;
        }
        return false;
    }

    QString FText;
    // Index of the first character not yet read, just behind the current token.
    qsizetype FPos = 0;
    int FLine = 1;
    int FTokenLine = 1;
};

// Object, Property and Value share one contract: on entry the current token is the first of the
// construct, and on return it is the first one after it. A new branch must keep to this, or its
// caller goes on from the wrong token.
class TTextReader
{
public:
    explicit TTextReader(const QString& text) : P(text) {}

    // Reads a single object. One token is loaded after its closing "end"; the text behind that is
    // not looked at.
    TSObject Root()
    {
        TSObject o = Object();
        return o;
    }

private:
    TParser P;
    // Shared by objects and values: a list in a property of the root object stands at depth 3 for
    // its items.
    int FDepth = 0;

    // Nesting deep enough to exhaust the stack is never a real file.
    struct TDepth
    {
        // A reference to the reader's counter, so that the destructor lowers it again on every way
        // out of Object or Value.
        int& D;
        TDepth(int& d, TParser& p) : D(d)
        {
            // Level 200 is still accepted; the next one throws.
            if (++D > 200)
                p.Error(QStringLiteral("Nesting too deep"));
        }
        ~TDepth() { --D; }
    };

    TSObject Object()
    {
        TDepth depth(FDepth, P);
        // The three words are treated alike, and the tree does not keep which one was used.
        if (!P.IsIdent("object") && !P.IsIdent("inherited") && !P.IsIdent("inline"))
            P.Error(QStringLiteral("'object' expected"));
        P.Next();
        TSObject o;
        // Whether this is the name or the class shows only at the next token: "object A: B" has
        // the name A and the class B, while "object B" has a class and no name.
        QString first = P.ExpectIdent();
        if (P.IsSymbol(':')) {
            P.Next();
            o.Name = first;
            o.ClassName = P.ExpectIdent();
        } else {
            o.ClassName = first;
        }
        if (P.IsSymbol('[')) { // position of an inherited child: not ours, read over it
            P.Next();
            if (P.Token != toInteger)
                P.Error(QStringLiteral("Integer expected"));
            P.Next();
            P.ExpectSymbol(']');
        }
        for (;;) {
            // This and the test for a nested object must come before Property, since the lexer
            // gives these words as ordinary identifiers and Property would take them for names.
            if (P.IsIdent("end")) {
                P.Next();
                return o;
            }
            if (P.IsIdent("object") || P.IsIdent("inherited") || P.IsIdent("inline")) {
                // Children and properties may be mixed in the text; they land in separate vectors,
                // each in the order read.
                o.Children.push_back(Object());
                continue;
            }
            if (P.Token == toEOF)
                P.Error(QStringLiteral("'end' expected"));
            o.Props.push_back(Property());
        }
    }

    TSProp Property()
    {
        TSProp p;
        p.Name = P.ExpectIdent().toUtf8();
        P.ExpectSymbol('=');
        p.Value = Value();
        return p;
    }

    TSValue Value()
    {
        TDepth depth(FDepth, P);
        TSValue v;
        switch (P.Token) {
        case toInteger:
            v = MakeInt(P.Int);
            P.Next();
            return v;
        case toFloat:
            if (P.FloatType == 's') {
                v.Type = vaSingle;
                v.Single = P.Single;
            } else if (P.FloatType == 'd') {
                v.Type = vaDate;
                v.Float = P.Float;
            } else if (P.FloatType == 'c') {
                v.Type = vaCurrency;
                // Beyond 64 bits: as a plain number, which the property judges.
                if (std::fabs(P.Float * 10000.0) < 9.2e18) {
                    // The value is held in ten-thousandths: 1.5c becomes 15000. The bound lies
                    // just below the 64-bit maximum of about 9.22e18, so llround cannot overflow,
                    // and an infinity fails the test and takes the other branch.
                    v.Int = qint64(std::llround(P.Float * 10000.0));
                } else {
                    v.Type = vaExtended;
                    v.Float = P.Float;
                }
            } else {
                v.Type = vaExtended;
                // Integers too big for 64 bits also end up here, as ReadNumber hands them over
                // without a suffix.
                v.Float = P.Float;
            }
            P.Next();
            return v;
        case toString: {
            QString s = P.Str;
            P.Next();
            // Joins the pieces into which TTextWriter cuts a long text. After a '+' another text
            // is required.
            while (P.IsSymbol('+')) {
                P.Next();
                if (P.Token != toString)
                    P.Error(QStringLiteral("String expected"));
                s += P.Str;
                P.Next();
            }
            return MakeString(s);
        }
        case toIdent:
            if (P.IsIdent("False"))
                v.Type = vaFalse;
            else if (P.IsIdent("True"))
                v.Type = vaTrue;
            else if (P.IsIdent("nil"))
                v.Type = vaNil;
            else
                v = MakeIdent(P.Str);
            P.Next();
            return v;
        case toSymbol:
            break;
        case toEOF:
            // Error does not return, so this case cannot run on into the code below.
            P.Error(QStringLiteral("Unexpected end of file"));
        }
        if (P.IsSymbol('[')) {
            P.Next();
            v.Type = vaSet;
            // Handles "[]" apart, because the loop wants an identifier first. For the same reason
            // "[a,]" is an error.
            if (!P.IsSymbol(']')) {
                for (;;) {
                    v.Idents << P.ExpectIdent();
                    if (P.IsSymbol(']'))
                        break;
                    P.ExpectSymbol(',');
                }
            }
            P.Next();
            return v;
        }
        if (P.IsSymbol('(')) {
            P.Next();
            v.Type = vaList;
            // Items have no separator; each begins where the one before ended. ('a' 'b') holds two
            // items, while ('a' + 'b') holds one.
            while (!P.IsSymbol(')')) {
                if (P.Token == toEOF)
                    P.Error(QStringLiteral("')' expected"));
                v.List.push_back(Value());
            }
            P.Next();
            return v;
        }
        if (P.IsSymbol('{')) {
            v.Type = vaBinary;
            // No Next before this call: it would read the digits as tokens. ReadBinary also moves
            // on to the token after the brace.
            v.Bytes = P.ReadBinary();
            return v;
        }
        if (P.IsSymbol('<')) {
            P.Next();
            v.Type = vaCollection;
            while (!P.IsSymbol('>')) {
                if (!P.IsIdent("item"))
                    P.Error(QStringLiteral("'item' expected"));
                P.Next();
                if (P.IsSymbol('[')) { // an item's order number: read over it
                    P.Next();
                    if (P.Token != toInteger)
                        P.Error(QStringLiteral("Integer expected"));
                    P.Next();
                    P.ExpectSymbol(']');
                }
                // Added before its properties are read, so an empty item is kept.
                v.Items.emplace_back();
                while (!P.IsIdent("end")) {
                    if (P.Token == toEOF)
                        P.Error(QStringLiteral("'end' expected"));
                    v.Items.back().push_back(Property());
                }
                P.Next();
            }
            P.Next();
            return v;
        }
        P.Error(QStringLiteral("Invalid property value"));
    }
};

// Tries the surest sign first: a byte order mark, then text that decodes as UTF-8 without error,
// then the ANSI code page. Plain ASCII passes the UTF-8 test, so the last step is for bytes that
// are not valid UTF-8. The marks are cut off, as the parser would take them for symbols.
QString DecodeText(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder d(QStringDecoder::Utf16LE);
        return d.decode(bytes.mid(2));
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString s = utf8.decode(bytes);
    if (!utf8.hasError())
        return s;
    return AnsiDecode(bytes); // an old hand-edited file in the ANSI code page
}

} // namespace

TSObject TextToTree(const QByteArray& text)
{
    TTextReader reader(DecodeText(text));
    return reader.Root();
}

} // namespace StreamTree
