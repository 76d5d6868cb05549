// A component stream: the tree printed as text.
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

// Prints a tree in the notation that TTextReader parses. TreeToText first checks the names for
// characters outside ASCII, writes a UTF-8 mark if it finds one, and then lets Object print
// itself, its properties and its children by recursion. Value calls itself for list items and
// Property for the contents of collection items. Level is shared by them all: whoever raises it
// must lower it again, since Indent and NewLine turn it into two spaces a step.
class TTextWriter
{
public:
    QByteArray Out;
    int Level = 0;

    void Indent() { Out.append(QByteArray(Level * 2, ' ')); }
    // Indents by the Level of the moment, so Level has to be changed before the call.
    void NewLine()
    {
        Out.append("\r\n");
        Indent();
    }
    void Write(const char* s) { Out.append(s); }
    void Write(const QByteArray& s) { Out.append(s); }
    void Write(const QString& s) { Out.append(s.toUtf8()); }

    void Object(const TSObject& o)
    {
        Indent();
        Write("object ");
        // Without a name the colon goes too; the reader then takes the one identifier for the
        // class.
        if (!o.Name.isEmpty()) {
            Write(o.Name);
            Write(": ");
        }
        Write(o.ClassName);
        Write("\r\n");
        ++Level;
        for (const TSProp& p : o.Props)
            Property(p);
        for (const TSObject& c : o.Children)
            Object(c);
        --Level;
        Indent();
        Write("end\r\n");
    }

    void Property(const TSProp& p)
    {
        Indent();
        Write(p.Name);
        Write(" = ");
        Value(p.Value);
        Write("\r\n");
    }

    // Texts: quoted runs of ' '..'~' except the quote, "#n" for every other unit,
    // cut into pieces of at most 64 units joined by " +" at line ends.
    void Text(const QString& w)
    {
        constexpr int LineLength = 64;
        const int l = int(w.size());
        // The loop below looks at a unit before it tests the length, so an empty text must be
        // settled here.
        if (l == 0) {
            Write("''");
            return;
        }
        ++Level;
        if (l > LineLength)
            NewLine();
        // i is the next unit to write and k the unit where the current piece began.
        int i = 0, k = 0;
        do {
            bool lineBreak = false;
            const char16_t c = w[i].unicode();
            if (c >= u' ' && c != u'\'' && c <= u'~') {
                const int j = i;
                do
                    ++i;
                // Stops a run when the piece reaches 64 units. For 100 letters the first run ends
                // at i = 64 and k moves there; the second holds the other 36.
                while (i < l && w[i].unicode() >= u' ' && w[i].unicode() != u'\'' && w[i].unicode() <= u'~' &&
                       i - k < LineLength);
                if (i - k >= LineLength)
                    lineBreak = true;
                Out.append('\'');
                Out.append(w.mid(j, i - j).toLatin1());
                Out.append('\'');
            } else {
                // A quote is also written this way, as #39, so a quoted run never holds one that
                // needs doubling: It's becomes 'It'#39's'.
                Out.append('#');
                Out.append(QByteArray::number(int(c)));
                ++i;
                if (i - k >= LineLength)
                    lineBreak = true;
            }
            // No " +" after the last unit, because the reader demands another text behind it. A
            // text of exactly 64 units therefore stays in one piece.
            if (lineBreak && i < l) {
                Write(" +");
                NewLine();
                k = i;
            }
        } while (i < l);
        --Level;
    }

    void Value(const TSValue& v)
    {
        switch (v.Type) {
        case vaList:
            Write("(");
            ++Level;
            for (const TSValue& item : v.List) {
                NewLine();
                Value(item);
            }
            // The bracket follows the last item on the same line, so there is no NewLine here.
            --Level;
            Write(")");
            break;
        case vaInt8:
        case vaInt16:
        case vaInt32:
        case vaInt64:
            Write(QByteArray::number(v.Int));
            break;
        case vaExtended:
        case vaDouble:
            // The text has no mark to tell these two types apart.
            Write(FormatStreamDouble(v.Float));
            break;
        case vaDate:
            // The suffix is what makes the reader give back a date; 'c' below does the same for
            // currency.
            Write(FormatStreamDouble(v.Float).toUtf8() + "d");
            break;
        case vaCurrency:
            // Undoes the scaling by ten thousand: 15000 is printed as the number 1.5.
            Write(FormatStreamDouble(double(v.Int) / 10000.0).toUtf8() + "c");
            break;
        case vaSingle:
            Write(FormatStreamSingle(v.Single));
            break;
        case vaString:
        case vaLString:
        case vaWString:
        case vaUTF8String:
            Text(v.Str);
            break;
        case vaIdent:
            Write(v.Str);
            break;
        case vaFalse:
            Write("False");
            break;
        case vaTrue:
            Write("True");
            break;
        case vaNil:
            Write("nil");
            break;
        case vaSet:
            Write("[");
            Write(v.Idents.join(QLatin1String(", ")));
            Write("]");
            break;
        case vaBinary: {
            constexpr int BytesPerLine = 32;
            Write("{");
            ++Level;
            // Up to 31 bytes stay on the line of the property. From 32 on, each row starts on its
            // own line: 40 bytes give rows of 32 and 8.
            const bool multiLine = v.Bytes.size() >= BytesPerLine;
            for (qsizetype pos = 0; pos < v.Bytes.size(); pos += BytesPerLine) {
                if (multiLine)
                    NewLine();
                Write(v.Bytes.mid(pos, BytesPerLine).toHex().toUpper());
            }
            --Level;
            Write("}");
            break;
        }
        case vaCollection:
            Write("<");
            ++Level;
            for (const std::vector<TSProp>& item : v.Items) {
                NewLine();
                Write("item\r\n");
                // Raised a second time, so an item's properties stand one step deeper than its
                // "item" and "end".
                ++Level;
                for (const TSProp& p : item)
                    Property(p);
                --Level;
                Indent();
                // No line break here: either the next item's NewLine or the closing '>' follows.
                Write("end");
            }
            --Level;
            Write(">");
            break;
        case vaNull:
            break;
        }
    }
};

// Declared ahead because values and property lists contain each other.
bool NamesAscii(const TSValue& v);

bool NamesAscii(const std::vector<TSProp>& props)
{
    for (const TSProp& p : props) {
        // The name is held as UTF-8, where every byte of a character outside ASCII is above 127.
        // The cast matters because char may be signed.
        for (char c : p.Name)
            if (uchar(c) > 127)
                return false;
        if (!NamesAscii(p.Value))
            return false;
    }
    return true;
}

bool NamesAscii(const TSValue& v)
{
    // Str counts only for identifiers, which are printed as they are. Text turns other strings
    // into character codes, so these need no mark.
    if (v.Type == vaIdent && !IsAscii(v.Str))
        return false;
    for (const QString& s : v.Idents)
        if (!IsAscii(s))
            return false;
    for (const TSValue& item : v.List)
        if (!NamesAscii(item))
            return false;
    for (const auto& item : v.Items)
        if (!NamesAscii(item))
            return false;
    return true;
}

bool NamesAscii(const TSObject& o)
{
    if (!IsAscii(o.ClassName) || !IsAscii(o.Name) || !NamesAscii(o.Props))
        return false;
    for (const TSObject& c : o.Children)
        if (!NamesAscii(c))
            return false;
    return true;
}

} // namespace

QByteArray TreeToText(const TSObject& root)
{
    TTextWriter w;
    // The mark has to come before everything else, since DecodeText looks for it only at the
    // start. Files with plain names go without it.
    if (!NamesAscii(root))
        w.Out.append("\xEF\xBB\xBF");
    w.Object(root);
    return w.Out;
}

} // namespace StreamTree
