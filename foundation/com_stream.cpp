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

// Everything goes through one in-memory tree of the stream: the writers build it
// from an object and print it as text or bytes, the readers parse text or bytes
// into it completely before a single property is set.

namespace {

enum TValueType : uint8_t {
    vaNull = 0,
    vaList = 1,
    vaInt8 = 2,
    vaInt16 = 3,
    vaInt32 = 4,
    vaExtended = 5,
    vaString = 6,
    vaIdent = 7,
    vaFalse = 8,
    vaTrue = 9,
    vaBinary = 10,
    vaSet = 11,
    vaLString = 12,
    vaNil = 13,
    vaCollection = 14,
    vaSingle = 15,
    vaCurrency = 16,
    vaDate = 17,
    vaWString = 18,
    vaInt64 = 19,
    vaUTF8String = 20,
    vaDouble = 21,
};

struct TSProp;

// One value. Integer kinds are kept as vaInt64 here and narrowed when written;
// texts of every kind are vaString with the text in Str.
struct TSValue
{
    TValueType Type = vaNull;
    qint64 Int = 0;     // integers; currency in units of 1/10000
    double Float = 0;   // extended, double, date
    float Single = 0;   // single
    QString Str;        // texts, identifiers
    QByteArray Bytes;   // binary
    QStringList Idents; // set
    std::vector<TSValue> List;
    std::vector<std::vector<TSProp>> Items; // collection
};

struct TSProp
{
    QByteArray Name;
    TSValue Value;
};

struct TSObject
{
    QString ClassName;
    QString Name;
    std::vector<TSProp> Props;
    std::vector<TSObject> Children;
};

bool IsStringType(TValueType t)
{
    return t == vaString;
}

TSValue MakeInt(qint64 v)
{
    TSValue r;
    r.Type = vaInt64;
    r.Int = v;
    return r;
}

TSValue MakeString(const QString& s)
{
    TSValue r;
    r.Type = vaString;
    r.Str = s;
    return r;
}

TSValue MakeIdent(const QString& s)
{
    TSValue r;
    r.Type = vaIdent;
    r.Str = s;
    return r;
}

QString ShortClassName(const QMetaObject* mo)
{
    QString name = QString::fromLatin1(mo->className());
    int i = name.lastIndexOf(QLatin1String("::"));
    return i >= 0 ? name.mid(i + 2) : name;
}

bool IsAscii(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() > 127)
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// Object -> tree

const TPropDefaults* DefaultsOf(const QObject* object)
{
    auto* p = qobject_cast<const TPersistent*>(object);
    return p ? p->Defaults() : nullptr;
}

bool IsQObjectPointer(const QMetaProperty& p)
{
    return (p.metaType().flags() & QMetaType::PointerToQObject) != 0;
}

bool IsIntegerMetaType(int id)
{
    switch (id) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// Names ("Class.Property") of the non-finite numbers an object held, written as
// their defaults; the caller logs them.
using TNonFiniteList = QStringList;

void ObjectProps(const QObject* object, const QByteArray& prefix, std::vector<TSProp>& out, TNonFiniteList& nonFinite);

void CollectionItems(const TCollection* collection, TSValue& value, TNonFiniteList& nonFinite)
{
    value.Type = vaCollection;
    for (int i = 0; i < collection->Count(); ++i) {
        value.Items.emplace_back();
        ObjectProps(collection->ItemAt(i), QByteArray(), value.Items.back(), nonFinite);
    }
}

// NaN and infinities are never written: no reader takes them back, and none of the
// settings means anything by them. The property's default stands in.
template <class T>
T FiniteOrDefault(T f, const TPropDefault* d, const QObject* object, const QByteArray& name, TNonFiniteList& nonFinite)
{
    if (std::isfinite(f))
        return f;
    nonFinite << ShortClassName(object->metaObject()) + u'.' + QString::fromUtf8(name);
    return d ? d->Value.value<T>() : T(0);
}

void ObjectProps(const QObject* object, const QByteArray& prefix, std::vector<TSProp>& out, TNonFiniteList& nonFinite)
{
    const QMetaObject* mo = object->metaObject();
    const TPropDefaults* defaults = DefaultsOf(object);
    for (int i = QObject::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i) {
        QMetaProperty p = mo->property(i);
        if (!p.isStored() || !p.isReadable())
            continue;
        const TPropDefault* d = defaults ? defaults->Find(p.name()) : nullptr;
        const bool declared = d && (d->Flags & pfDeclared);
        const QByteArray name = prefix + p.name();
        const QVariant v = p.read(object);
        const int id = p.metaType().id();
        TSValue value;

        if (IsQObjectPointer(p)) {
            QObject* sub = v.value<QObject*>();
            if (!sub)
                continue;
            if (auto* collection = qobject_cast<TCollection*>(sub)) {
                CollectionItems(collection, value, nonFinite);
                out.push_back({name, std::move(value)});
            } else {
                ObjectProps(sub, name + ".", out, nonFinite);
            }
            continue;
        }
        if (p.isFlagType()) {
            const qint64 bits = v.toLongLong();
            if (declared && d->Value.toLongLong() == bits)
                continue;
            value.Type = vaSet;
            QMetaEnum e = p.enumerator();
            for (int k = 0; k < e.keyCount(); ++k) {
                const qint64 bit = e.value(k);
                if (bit != 0 && (bit & (bit - 1)) == 0 && (bits & bit))
                    value.Idents << QString::fromLatin1(e.key(k));
            }
        } else if (p.isEnumType()) {
            const qint64 n = v.toLongLong();
            if (declared && d->Value.toLongLong() == n)
                continue;
            const char* key = p.enumerator().valueToKey(int(n));
            value = key ? MakeIdent(QString::fromLatin1(key)) : MakeInt(n);
        } else if (id == QMetaType::Bool) {
            if (declared && d->Value.toBool() == v.toBool())
                continue;
            value.Type = v.toBool() ? vaTrue : vaFalse;
        } else if (IsIntegerMetaType(id)) {
            qint64 n = id == QMetaType::ULongLong ? qint64(v.toULongLong()) : v.toLongLong();
            if (declared && d->Value.toLongLong() == n)
                continue;
            QString ident;
            if (d && (d->Flags & pfColor)) {
                // Colours are signed 32-bit numbers in the stream (clWindow = -16777211).
                if (ColorToIdent(uint32_t(n), ident))
                    value = MakeIdent(ident);
                else
                    value = MakeInt(qint32(uint32_t(n)));
            } else {
                value = MakeInt(n);
            }
        } else if (id == QMetaType::Double) {
            const double f = FiniteOrDefault(v.toDouble(), d, object, name, nonFinite);
            if (f == 0 || (declared && d->Value.toDouble() == f))
                continue;
            value.Type = vaExtended;
            value.Float = f;
        } else if (id == QMetaType::Float) {
            const float f = FiniteOrDefault(v.toFloat(), d, object, name, nonFinite);
            if (f == 0 || (declared && d->Value.toFloat() == f))
                continue;
            value.Type = vaSingle;
            value.Single = f;
        } else if (id == QMetaType::QString) {
            const QString s = v.toString();
            if (s.isEmpty() || (declared && d->Value.toString() == s))
                continue;
            value = MakeString(s);
        } else if (id == QMetaType::QStringList) {
            const QStringList list = v.toStringList();
            if (list.isEmpty())
                continue;
            value.Type = vaList;
            for (const QString& s : list)
                value.List.push_back(MakeString(s));
            out.push_back({name + ".Strings", std::move(value)});
            continue;
        } else if (id == QMetaType::QByteArray) {
            const QByteArray bytes = v.toByteArray();
            if (bytes.isEmpty())
                continue;
            value.Type = vaBinary;
            value.Bytes = bytes;
        } else {
            continue; // a type the stream has no notation for
        }
        out.push_back({name, std::move(value)});
    }
}

QString SourceText(const QString& fileName)
{
    return fileName.isEmpty() ? QStringLiteral("component stream") : fileName;
}

// fileName only names the destination in the log.
TSObject ObjectTree(const QObject* object, const QString& fileName = QString())
{
    TSObject root;
    root.ClassName = ShortClassName(object->metaObject());
    root.Name = object->objectName();
    TNonFiniteList nonFinite;
    ObjectProps(object, QByteArray(), root.Props, nonFinite);
    for (const QString& name : std::as_const(nonFinite))
        ReportErrorSafe(QStringLiteral("Non-finite number not saved: %1 in %2; its default is written instead")
                            .arg(name, SourceText(fileName)));
    return root;
}

// ---------------------------------------------------------------------------
// Tree -> text

class TTextWriter
{
public:
    QByteArray Out;
    int Level = 0;

    void Indent() { Out.append(QByteArray(Level * 2, ' ')); }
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
        if (l == 0) {
            Write("''");
            return;
        }
        ++Level;
        if (l > LineLength)
            NewLine();
        int i = 0, k = 0;
        do {
            bool lineBreak = false;
            const char16_t c = w[i].unicode();
            if (c >= u' ' && c != u'\'' && c <= u'~') {
                const int j = i;
                do
                    ++i;
                while (i < l && w[i].unicode() >= u' ' && w[i].unicode() != u'\'' && w[i].unicode() <= u'~' &&
                       i - k < LineLength);
                if (i - k >= LineLength)
                    lineBreak = true;
                Out.append('\'');
                Out.append(w.mid(j, i - j).toLatin1());
                Out.append('\'');
            } else {
                Out.append('#');
                Out.append(QByteArray::number(int(c)));
                ++i;
                if (i - k >= LineLength)
                    lineBreak = true;
            }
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
            Write(FormatStreamDouble(v.Float));
            break;
        case vaDate:
            Write(FormatStreamDouble(v.Float).toUtf8() + "d");
            break;
        case vaCurrency:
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
                ++Level;
                for (const TSProp& p : item)
                    Property(p);
                --Level;
                Indent();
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

bool NamesAscii(const TSValue& v);

bool NamesAscii(const std::vector<TSProp>& props)
{
    for (const TSProp& p : props) {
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

QByteArray TreeToText(const TSObject& root)
{
    TTextWriter w;
    if (!NamesAscii(root))
        w.Out.append("\xEF\xBB\xBF");
    w.Object(root);
    return w.Out;
}

// ---------------------------------------------------------------------------
// Text -> tree

enum TToken { toEOF, toSymbol, toString, toInteger, toFloat, toIdent };

class TParser
{
public:
    explicit TParser(const QString& text) : FText(text) { Next(); }

    TToken Token = toEOF;
    QChar Symbol;
    QString Str; // identifier or text
    qint64 Int = 0;
    double Float = 0;
    float Single = 0;
    QChar FloatType; // '\0', 's', 'd' or 'c'

    [[noreturn]] void Error(const QString& message) const { throw EParserError(message, FTokenLine); }

    void Next()
    {
        SkipBlanks();
        FTokenLine = FLine;
        if (FPos >= FText.size()) {
            Token = toEOF;
            return;
        }
        const QChar c = FText[FPos];
        if (c.isLetter() || c == '_') {
            const qsizetype start = FPos;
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
    bool IsIdent(const char* word) const
    {
        return Token == toIdent && Str.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }
    QString ExpectIdent()
    {
        if (Token != toIdent)
            Error(QStringLiteral("Identifier expected"));
        QString s = Str;
        Next();
        return s;
    }

    // Hexadecimal digits of a binary value, up to the closing brace.
    QByteArray ReadBinary()
    {
        QByteArray hex;
        while (FPos < FText.size() && FText[FPos] != '}') {
            const QChar c = FText[FPos];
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
        if (hex.size() % 2)
            Error(QStringLiteral("Invalid binary value"));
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
        return at + 3 == FText.size() || !(FText[at + 3].isLetterOrNumber() || FText[at + 3] == '_');
    }

    static bool IsHexDigit(QChar c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    void SkipBlanks()
    {
        while (FPos < FText.size() && FText[FPos].unicode() <= ' ') {
            if (FText[FPos] == '\n')
                ++FLine;
            ++FPos;
        }
    }

    void ReadText()
    {
        QString s;
        for (;;) {
            if (FPos < FText.size() && FText[FPos] == '\'') {
                ++FPos;
                for (;;) {
                    if (FPos >= FText.size() || FText[FPos] == '\r' || FText[FPos] == '\n')
                        Error(QStringLiteral("Unterminated string"));
                    if (FText[FPos] == '\'') {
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
                const bool hex = FPos < FText.size() && FText[FPos] == '$';
                if (hex)
                    ++FPos;
                const qsizetype start = FPos;
                while (FPos < FText.size() && (hex ? IsHexDigit(FText[FPos]) : FText[FPos].isDigit()))
                    ++FPos;
                bool ok = false;
                const uint code = FText.mid(start, FPos - start).toUInt(&ok, hex ? 16 : 10);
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
        if (number.startsWith('+'))
            number.remove(0, 1);
        FloatType = QChar();
        if (FPos < FText.size()) {
            const QChar suffix = FText[FPos].toLower();
            if (suffix == 's' || suffix == 'd' || suffix == 'c') {
                FloatType = suffix;
                isFloat = true;
                ++FPos;
            }
        }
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
        if (r.ec == std::errc::result_out_of_range && r.ptr == last) {
            // Beyond the range of the type: an infinity, which the property then
            // refuses, or a zero; never an error that loses the whole file.
            const bool negative = number.startsWith('-');
            const qsizetype e = std::max(number.indexOf('e'), number.indexOf('E'));
            const bool tiny = e >= 0 ? number.at(e + 1) == '-' : number.contains('.') && !HasIntegerDigits(number);
            const double value = tiny ? 0.0 : HUGE_VAL;
            Float = negative ? -value : value;
            Single = float(Float);
        } else if (r.ec != std::errc() || r.ptr != last) {
            Error(QStringLiteral("Invalid floating point value"));
        }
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
    qsizetype FPos = 0;
    int FLine = 1;
    int FTokenLine = 1;
};

class TTextReader
{
public:
    explicit TTextReader(const QString& text) : P(text) {}

    TSObject Root()
    {
        TSObject o = Object();
        return o;
    }

private:
    TParser P;
    int FDepth = 0;

    // Nesting deep enough to exhaust the stack is never a real file.
    struct TDepth
    {
        int& D;
        TDepth(int& d, TParser& p) : D(d)
        {
            if (++D > 200)
                p.Error(QStringLiteral("Nesting too deep"));
        }
        ~TDepth() { --D; }
    };

    TSObject Object()
    {
        TDepth depth(FDepth, P);
        if (!P.IsIdent("object") && !P.IsIdent("inherited") && !P.IsIdent("inline"))
            P.Error(QStringLiteral("'object' expected"));
        P.Next();
        TSObject o;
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
            if (P.IsIdent("end")) {
                P.Next();
                return o;
            }
            if (P.IsIdent("object") || P.IsIdent("inherited") || P.IsIdent("inline")) {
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
                    v.Int = qint64(std::llround(P.Float * 10000.0));
                } else {
                    v.Type = vaExtended;
                    v.Float = P.Float;
                }
            } else {
                v.Type = vaExtended;
                v.Float = P.Float;
            }
            P.Next();
            return v;
        case toString: {
            QString s = P.Str;
            P.Next();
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
            P.Error(QStringLiteral("Unexpected end of file"));
        }
        if (P.IsSymbol('[')) {
            P.Next();
            v.Type = vaSet;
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

TSObject TextToTree(const QByteArray& text)
{
    TTextReader reader(DecodeText(text));
    return reader.Root();
}

// ---------------------------------------------------------------------------
// Tree -> binary

class TBinaryWriter
{
public:
    QByteArray Out;

    void Byte(uint8_t b) { Out.append(char(b)); }
    template <class T> void Raw(T v)
    {
        // The stream is little-endian, as is every machine this builds for.
        static_assert(std::endian::native == std::endian::little);
        Out.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    void ShortStr(const QByteArray& s)
    {
        if (s.size() > 255)
            throw EWriteError(QStringLiteral("Name too long for the stream: %1").arg(QString::fromUtf8(s)));
        Byte(uint8_t(s.size()));
        Out.append(s);
    }

    void Object(const TSObject& o)
    {
        ShortStr(o.ClassName.toUtf8());
        ShortStr(o.Name.toUtf8());
        Props(o.Props);
        Byte(vaNull);
        for (const TSObject& c : o.Children)
            Object(c);
        Byte(vaNull);
    }

    void Props(const std::vector<TSProp>& props)
    {
        for (const TSProp& p : props) {
            ShortStr(p.Name);
            Value(p.Value);
        }
    }

    void Integer(qint64 n)
    {
        if (n >= -128 && n <= 127) {
            Byte(vaInt8);
            Raw(qint8(n));
        } else if (n >= -32768 && n <= 32767) {
            Byte(vaInt16);
            Raw(qint16(n));
        } else if (n >= INT32_MIN && n <= INT32_MAX) {
            Byte(vaInt32);
            Raw(qint32(n));
        } else {
            Byte(vaInt64);
            Raw(qint64(n));
        }
    }

    // ASCII as short or long text; else UTF-8 when shorter than two bytes a unit, else UTF-16.
    void Text(const QString& s)
    {
        if (IsAscii(s)) {
            const QByteArray a = s.toLatin1();
            if (a.size() <= 255) {
                Byte(vaString);
                Byte(uint8_t(a.size()));
            } else {
                Byte(vaLString);
                Raw(quint32(a.size()));
            }
            Out.append(a);
            return;
        }
        const QByteArray u = s.toUtf8();
        if (u.size() < 2 * s.size()) {
            Byte(vaUTF8String);
            Raw(quint32(u.size()));
            Out.append(u);
        } else {
            Byte(vaWString);
            Raw(quint32(s.size()));
            for (QChar c : s)
                Raw(quint16(c.unicode()));
        }
    }

    void Value(const TSValue& v)
    {
        switch (v.Type) {
        case vaList:
            Byte(vaList);
            for (const TSValue& item : v.List)
                Value(item);
            Byte(vaNull);
            break;
        case vaInt8:
        case vaInt16:
        case vaInt32:
        case vaInt64:
            Integer(v.Int);
            break;
        case vaExtended: {
            uint8_t ext[10];
            DoubleToExtended(v.Float, ext);
            Byte(vaExtended);
            Out.append(reinterpret_cast<const char*>(ext), 10);
            break;
        }
        case vaDouble:
            Byte(vaDouble);
            Raw(v.Float);
            break;
        case vaDate:
            Byte(vaDate);
            Raw(v.Float);
            break;
        case vaCurrency:
            Byte(vaCurrency);
            Raw(v.Int);
            break;
        case vaSingle:
            Byte(vaSingle);
            Raw(v.Single);
            break;
        case vaString:
        case vaLString:
        case vaWString:
        case vaUTF8String:
            Text(v.Str);
            break;
        case vaIdent:
            Byte(vaIdent);
            ShortStr(v.Str.toUtf8());
            break;
        case vaFalse:
        case vaTrue:
        case vaNil:
        case vaNull:
            Byte(v.Type);
            break;
        case vaSet:
            Byte(vaSet);
            for (const QString& s : v.Idents)
                ShortStr(s.toUtf8());
            Byte(0);
            break;
        case vaBinary:
            Byte(vaBinary);
            Raw(quint32(v.Bytes.size()));
            Out.append(v.Bytes);
            break;
        case vaCollection:
            Byte(vaCollection);
            for (const auto& item : v.Items) {
                Byte(vaList);
                Props(item);
                Byte(vaNull);
            }
            Byte(vaNull);
            break;
        }
    }
};

QByteArray TreeToBinary(const TSObject& root)
{
    TBinaryWriter w;
    w.Out.append("TPF0");
    w.Object(root);
    return w.Out;
}

// ---------------------------------------------------------------------------
// Binary -> tree

class TBinaryReader
{
public:
    explicit TBinaryReader(const QByteArray& data) : FData(data) {}

    TSObject Root()
    {
        Need(4);
        if (std::memcmp(FData.constData(), "TPF0", 4) != 0)
            Fail(QStringLiteral("Invalid stream format"));
        FPos = 4;
        return Object();
    }

private:
    const QByteArray& FData;
    qsizetype FPos = 0;
    int FDepth = 0;

    [[noreturn]] void Fail(const QString& message) const { throw EReadError(message); }
    void Need(qsizetype n) const
    {
        if (n < 0 || FPos + n > FData.size())
            Fail(QStringLiteral("Stream read error"));
    }
    uint8_t Byte()
    {
        Need(1);
        return uint8_t(FData[FPos++]);
    }
    uint8_t PeekByte()
    {
        Need(1);
        return uint8_t(FData[FPos]);
    }
    template <class T> T Raw()
    {
        Need(sizeof(T));
        T v;
        std::memcpy(&v, FData.constData() + FPos, sizeof v);
        FPos += sizeof v;
        return v;
    }
    QByteArray Bytes(qsizetype n)
    {
        Need(n);
        QByteArray b = FData.mid(FPos, n);
        FPos += n;
        return b;
    }
    QByteArray ShortStr() { return Bytes(Byte()); }

    // Nesting deep enough to exhaust the stack is never a real file.
    struct TDepth
    {
        TBinaryReader& R;
        explicit TDepth(TBinaryReader& r) : R(r)
        {
            if (++R.FDepth > 200)
                R.Fail(QStringLiteral("Stream nesting too deep"));
        }
        ~TDepth() { --R.FDepth; }
    };

    TSObject Object()
    {
        TDepth depth(*this);
        TSObject o;
        uint8_t prefix = PeekByte();
        if ((prefix & 0xF0) == 0xF0) { // filer flags of inherited and inline children
            Byte();
            if (prefix & 0x02)
                Value(); // child position
        }
        o.ClassName = QString::fromUtf8(ShortStr());
        o.Name = QString::fromUtf8(ShortStr());
        while (PeekByte() != vaNull)
            o.Props.push_back(Property());
        Byte();
        while (PeekByte() != vaNull)
            o.Children.push_back(Object());
        Byte();
        return o;
    }

    TSProp Property()
    {
        TSProp p;
        p.Name = ShortStr();
        p.Value = Value();
        return p;
    }

    TSValue Value()
    {
        TDepth depth(*this);
        TSValue v;
        const uint8_t type = Byte();
        switch (type) {
        case vaNull:
            Fail(QStringLiteral("Invalid property value"));
        case vaList:
            v.Type = vaList;
            while (PeekByte() != vaNull)
                v.List.push_back(Value());
            Byte();
            return v;
        case vaInt8:
            return MakeInt(Raw<qint8>());
        case vaInt16:
            return MakeInt(Raw<qint16>());
        case vaInt32:
            return MakeInt(Raw<qint32>());
        case vaInt64:
            return MakeInt(Raw<qint64>());
        case vaExtended: {
            Need(10);
            uint8_t ext[10];
            std::memcpy(ext, FData.constData() + FPos, 10);
            FPos += 10;
            v.Type = vaExtended;
            v.Float = ExtendedToDouble(ext);
            return v;
        }
        case vaDouble:
        case vaDate:
            v.Type = TValueType(type);
            v.Float = Raw<double>();
            return v;
        case vaCurrency:
            v.Type = vaCurrency;
            v.Int = Raw<qint64>();
            return v;
        case vaSingle:
            v.Type = vaSingle;
            v.Single = Raw<float>();
            return v;
        case vaString:
            return MakeString(AnsiDecode(ShortStr()));
        case vaLString:
            return MakeString(AnsiDecode(Bytes(qsizetype(Raw<quint32>()))));
        case vaUTF8String:
            return MakeString(QString::fromUtf8(Bytes(qsizetype(Raw<quint32>()))));
        case vaWString: {
            const qsizetype n = qsizetype(Raw<quint32>());
            const QByteArray b = Bytes(n * 2);
            QString s(n, Qt::Uninitialized);
            for (qsizetype i = 0; i < n; ++i)
                s[i] = QChar(char16_t(uint8_t(b[2 * i]) | (uint8_t(b[2 * i + 1]) << 8)));
            return MakeString(s);
        }
        case vaIdent:
            return MakeIdent(QString::fromUtf8(ShortStr()));
        case vaFalse:
        case vaTrue:
        case vaNil:
            v.Type = TValueType(type);
            return v;
        case vaSet:
            v.Type = vaSet;
            for (;;) {
                QByteArray s = ShortStr();
                if (s.isEmpty())
                    break;
                v.Idents << QString::fromUtf8(s);
            }
            return v;
        case vaBinary:
            v.Type = vaBinary;
            v.Bytes = Bytes(qsizetype(Raw<quint32>()));
            return v;
        case vaCollection:
            v.Type = vaCollection;
            while (PeekByte() != vaNull) {
                const uint8_t t = PeekByte();
                if (t == vaInt8 || t == vaInt16 || t == vaInt32)
                    Value(); // an item's order number
                if (Byte() != vaList)
                    Fail(QStringLiteral("Invalid property value"));
                v.Items.emplace_back();
                while (PeekByte() != vaNull)
                    v.Items.back().push_back(Property());
                Byte();
            }
            Byte();
            return v;
        default:
            Fail(QStringLiteral("Invalid property value"));
        }
    }
};

TSObject BinaryToTree(const QByteArray& data)
{
    TBinaryReader reader(data);
    return reader.Root();
}

// ---------------------------------------------------------------------------
// Tree -> object

// A number property given NaN or an infinity.
class ENonFiniteValue : public std::runtime_error
{
public:
    ENonFiniteValue() : std::runtime_error("Non-finite number refused") {}
};

class TApplier
{
public:
    QStringList* Skipped = nullptr;
    QStringList NonFinite; // "Class.Property" of every refused non-finite number

    void Props(QObject* object, const std::vector<TSProp>& props)
    {
        for (const TSProp& p : props) {
            try {
                Property(object, p);
            } catch (const std::exception& e) {
                if (dynamic_cast<const ENonFiniteValue*>(&e))
                    NonFinite << ShortClassName(object->metaObject()) + u'.' + QString::fromUtf8(p.Name);
                // One bad property never stops the rest of the file.
                if (Skipped)
                    *Skipped << QStringLiteral("%1.%2: %3")
                                    .arg(ShortClassName(object->metaObject()), QString::fromUtf8(p.Name),
                                         QString::fromUtf8(e.what()));
            }
        }
    }

private:
    [[noreturn]] static void Fail(const QString& message) { throw std::runtime_error(message.toStdString()); }

    static int FindProperty(const QMetaObject* mo, const QByteArray& name)
    {
        int i = mo->indexOfProperty(name.constData());
        if (i >= QObject::staticMetaObject.propertyCount())
            return i;
        // Property names are not case-sensitive in the stream.
        for (int k = QObject::staticMetaObject.propertyCount(); k < mo->propertyCount(); ++k)
            if (qstricmp(mo->property(k).name(), name.constData()) == 0)
                return k;
        return -1;
    }

    void Property(QObject* object, const TSProp& prop)
    {
        const QList<QByteArray> parts = prop.Name.split('.');
        QObject* current = object;
        for (qsizetype i = 0; i < parts.size(); ++i) {
            const QMetaObject* mo = current->metaObject();
            const int index = FindProperty(mo, parts[i]);
            if (index < 0)
                Fail(QStringLiteral("Property %1 does not exist").arg(QString::fromUtf8(prop.Name)));
            QMetaProperty p = mo->property(index);
            const bool last = i == parts.size() - 1;
            if (!last) {
                if (p.metaType().id() == QMetaType::QStringList && i == parts.size() - 2 &&
                    qstricmp(parts[i + 1].constData(), "Strings") == 0) {
                    SetStringList(current, p, prop.Value);
                    return;
                }
                if (!IsQObjectPointer(p))
                    Fail(QStringLiteral("Property %1 does not exist").arg(QString::fromUtf8(prop.Name)));
                current = p.read(current).value<QObject*>();
                if (!current)
                    Fail(QStringLiteral("Property %1 is nil").arg(QString::fromUtf8(parts[i])));
                continue;
            }
            SetValue(current, p, prop.Value);
        }
    }

    void SetStringList(QObject* object, const QMetaProperty& p, const TSValue& v)
    {
        if (v.Type != vaList)
            Fail(QStringLiteral("Invalid property value"));
        QStringList list;
        for (const TSValue& item : v.List) {
            if (!IsStringType(item.Type))
                Fail(QStringLiteral("Invalid property value"));
            list << item.Str;
        }
        Write(object, p, list);
    }

    static void Write(QObject* object, const QMetaProperty& p, const QVariant& value)
    {
        if (!p.isWritable() || !p.write(object, value))
            Fail(QStringLiteral("Invalid property value"));
    }

    static double FloatOf(const TSValue& v)
    {
        switch (v.Type) {
        case vaExtended:
        case vaDouble:
        case vaDate:
            return v.Float;
        case vaSingle:
            return v.Single;
        case vaCurrency:
            return double(v.Int) / 10000.0;
        case vaInt64:
            return double(v.Int);
        case vaIdent:
            // What FormatStreamDouble writes for NaN and the infinities.
            if (v.Str.compare(u"NAN", Qt::CaseInsensitive) == 0 || v.Str.compare(u"-NAN", Qt::CaseInsensitive) == 0 ||
                v.Str.compare(u"+NAN", Qt::CaseInsensitive) == 0)
                return std::nan("");
            if (v.Str.compare(u"INF", Qt::CaseInsensitive) == 0 || v.Str.compare(u"+INF", Qt::CaseInsensitive) == 0)
                return HUGE_VAL;
            if (v.Str.compare(u"-INF", Qt::CaseInsensitive) == 0)
                return -HUGE_VAL;
            Fail(QStringLiteral("Invalid property value"));
        default:
            Fail(QStringLiteral("Invalid property value"));
        }
    }

    void SetValue(QObject* object, const QMetaProperty& p, const TSValue& v)
    {
        const int id = p.metaType().id();
        if (IsQObjectPointer(p)) {
            if (v.Type == vaNil)
                return;
            auto* collection = qobject_cast<TCollection*>(p.read(object).value<QObject*>());
            if (!collection || v.Type != vaCollection)
                Fail(QStringLiteral("Invalid property value"));
            collection->Clear();
            for (const auto& item : v.Items)
                Props(collection->AddItem(), item);
            return;
        }
        if (p.isFlagType()) {
            if (v.Type != vaSet)
                Fail(QStringLiteral("Invalid property value"));
            QMetaEnum e = p.enumerator();
            qint64 bits = 0;
            for (const QString& ident : v.Idents)
                bits |= EnumValue(e, ident);
            Write(object, p, QVariant(int(bits)));
            return;
        }
        if (p.isEnumType()) {
            QString ident;
            if (v.Type == vaIdent)
                ident = v.Str;
            else if (v.Type == vaFalse || v.Type == vaTrue)
                ident = v.Type == vaTrue ? QStringLiteral("True") : QStringLiteral("False");
            else
                Fail(QStringLiteral("Invalid property value"));
            Write(object, p, QVariant(int(EnumValue(p.enumerator(), ident))));
            return;
        }
        if (id == QMetaType::Bool) {
            if (v.Type == vaTrue || v.Type == vaFalse)
                Write(object, p, v.Type == vaTrue);
            else if (v.Type == vaIdent && v.Str.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
                Write(object, p, true);
            else if (v.Type == vaIdent && v.Str.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
                Write(object, p, false);
            else
                Fail(QStringLiteral("Invalid property value"));
            return;
        }
        if (IsIntegerMetaType(id)) {
            qint64 n = 0;
            if (v.Type == vaInt64) {
                n = v.Int;
            } else if (v.Type == vaIdent) {
                uint32_t color = 0;
                if (!IdentToColor(v.Str, color))
                    Fail(QStringLiteral("Invalid property value"));
                n = color;
            } else {
                Fail(QStringLiteral("Invalid property value"));
            }
            WriteInteger(object, p, n);
            return;
        }
        // A NaN level or threshold would pass every clamp behind it: refused, the
        // property keeps its value.
        if (id == QMetaType::Double) {
            const double f = FloatOf(v);
            if (!std::isfinite(f))
                throw ENonFiniteValue();
            Write(object, p, f);
            return;
        }
        if (id == QMetaType::Float) {
            const double f = v.Type == vaSingle ? v.Single : FloatOf(v);
            if (!std::isfinite(f) || std::fabs(f) > double(std::numeric_limits<float>::max()))
                throw ENonFiniteValue();
            Write(object, p, float(f));
            return;
        }
        if (id == QMetaType::QString) {
            if (!IsStringType(v.Type))
                Fail(QStringLiteral("Invalid property value"));
            Write(object, p, v.Str);
            return;
        }
        if (id == QMetaType::QByteArray) {
            if (v.Type != vaBinary)
                Fail(QStringLiteral("Invalid property value"));
            Write(object, p, v.Bytes);
            return;
        }
        Fail(QStringLiteral("Invalid property value"));
    }

    static void WriteInteger(QObject* object, const QMetaProperty& p, qint64 n)
    {
        switch (p.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::Long:
            if (n < INT32_MIN || n > INT32_MAX)
                Fail(QStringLiteral("Integer out of range"));
            Write(object, p, int(n));
            return;
        case QMetaType::UInt:
        case QMetaType::ULong:
            // Unsigned 32-bit values (colours among them) may come as signed numbers.
            if (n < INT32_MIN || n > UINT32_MAX)
                Fail(QStringLiteral("Integer out of range"));
            Write(object, p, uint(uint32_t(n)));
            return;
        case QMetaType::LongLong:
            Write(object, p, n);
            return;
        case QMetaType::ULongLong:
            Write(object, p, quint64(n));
            return;
        case QMetaType::Short:
            if (n < -32768 || n > 32767)
                Fail(QStringLiteral("Integer out of range"));
            Write(object, p, int(n));
            return;
        case QMetaType::UShort:
            if (n < 0 || n > 65535)
                Fail(QStringLiteral("Integer out of range"));
            Write(object, p, int(n));
            return;
        default:
            if (n < -128 || n > 255)
                Fail(QStringLiteral("Integer out of range"));
            Write(object, p, int(n));
            return;
        }
    }

    static qint64 EnumValue(const QMetaEnum& e, const QString& ident)
    {
        for (int k = 0; k < e.keyCount(); ++k)
            if (ident.compare(QLatin1String(e.key(k)), Qt::CaseInsensitive) == 0)
                return e.value(k);
        Fail(QStringLiteral("Invalid property value %1").arg(ident));
    }
};

// fileName only names the source in the log.
void ApplyTree(QObject* object, const TSObject& root, QStringList* skipped, const QString& fileName = QString())
{
    TApplier applier;
    applier.Skipped = skipped;
    applier.Props(object, root.Props);
    for (const QString& name : std::as_const(applier.NonFinite))
        ReportErrorSafe(QStringLiteral("Non-finite number refused: %1 in %2; the property keeps its value")
                            .arg(name, SourceText(fileName)));
}

QByteArray ReadWholeFile(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, f.errorString()));
    QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw EReadError(QStringLiteral("Error reading file \"%1\". %2").arg(fileName, f.errorString()));
    return data;
}

} // namespace

// ---------------------------------------------------------------------------
// Public entry points

EParserError::EParserError(const QString& message, int line)
    : EStreamError(QStringLiteral("%1 on line %2").arg(message).arg(line)), FLine(line)
{
}

QByteArray ComponentToText(const QObject* object)
{
    return TreeToText(ObjectTree(object));
}

QByteArray ComponentToBinary(const QObject* object)
{
    return TreeToBinary(ObjectTree(object));
}

void TextToComponent(QObject* object, const QByteArray& text, QStringList* skipped)
{
    const TSObject root = TextToTree(text);
    ApplyTree(object, root, skipped);
}

void BinaryToComponent(QObject* object, const QByteArray& data, QStringList* skipped)
{
    const TSObject root = BinaryToTree(data);
    ApplyTree(object, root, skipped);
}

QByteArray ObjectTextToBinary(const QByteArray& text)
{
    return TreeToBinary(TextToTree(text));
}

QByteArray ObjectBinaryToText(const QByteArray& binary)
{
    return TreeToText(BinaryToTree(binary));
}

void SaveComponentToTextFile(const QObject* object, const QString& fileName, bool privateFile)
{
    WriteFileAtomic(fileName, TreeToText(ObjectTree(object, fileName)), privateFile);
}

void LoadComponentFromTextFile(QObject* object, const QString& fileName, QStringList* skipped)
{
    const TSObject root = TextToTree(ReadWholeFile(fileName));
    ApplyTree(object, root, skipped, fileName);
}

void SaveComponentToBinaryFile(const QObject* object, const QString& fileName, bool privateFile)
{
    WriteFileAtomic(fileName, TreeToBinary(ObjectTree(object, fileName)), privateFile);
}

void LoadComponentFromBinaryFile(QObject* object, const QString& fileName, QStringList* skipped)
{
    const TSObject root = BinaryToTree(ReadWholeFile(fileName));
    ApplyTree(object, root, skipped, fileName);
}

void DoubleToExtended(double value, uint8_t out[10])
{
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    const uint16_t sign = uint16_t(bits >> 63);
    const int exponent = int((bits >> 52) & 0x7FF);
    const uint64_t fraction = bits & ((uint64_t(1) << 52) - 1);
    uint64_t mantissa = 0;
    int e = 0;
    if (exponent == 0 && fraction == 0) {
        // zero keeps only its sign
    } else if (exponent == 0x7FF) {
        e = 0x7FFF;
        mantissa = (uint64_t(1) << 63) | (fraction << 11);
    } else if (exponent == 0) {
        // A subnormal double is a normal extended.
        const int top = 63 - std::countl_zero(fraction); // bit index of the leading one
        mantissa = fraction << (63 - top);
        e = top - 1074 + 16383;
    } else {
        e = exponent - 1023 + 16383;
        mantissa = (uint64_t(1) << 63) | (fraction << 11);
    }
    for (int i = 0; i < 8; ++i)
        out[i] = uint8_t(mantissa >> (8 * i));
    const uint16_t se = uint16_t((sign << 15) | e);
    out[8] = uint8_t(se);
    out[9] = uint8_t(se >> 8);
}

double ExtendedToDouble(const uint8_t in[10])
{
    uint64_t mantissa = 0;
    for (int i = 0; i < 8; ++i)
        mantissa |= uint64_t(in[i]) << (8 * i);
    const uint16_t se = uint16_t(in[8] | (in[9] << 8));
    const bool negative = se & 0x8000;
    const int e = se & 0x7FFF;
    double r;
    if (e == 0x7FFF) {
        r = (mantissa << 1) == 0 ? HUGE_VAL : std::nan("");
    } else if (mantissa == 0) {
        r = 0;
    } else {
        // The conversion of the 64-bit mantissa rounds to nearest; ldexp scales exactly
        // (to infinity beyond the double range).
        r = std::ldexp(double(mantissa), (e == 0 ? 1 : e) - 16383 - 63);
    }
    return negative ? -r : r;
}

QString FormatStreamDouble(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    char buffer[400];
    // The shortest decimal that reads back as the same double, shown with 18 decimals;
    // where 18 decimals cannot hold it, the shortest scientific form.
    if (std::fabs(value) < 1e18) {
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
        if (ec == std::errc()) {
            QByteArray s(buffer, int(end - buffer));
            int dot = int(s.indexOf('.'));
            int decimals = dot < 0 ? 0 : int(s.size()) - dot - 1;
            if (decimals <= 18) {
                if (dot < 0)
                    s.append('.');
                s.append(QByteArray(18 - decimals, '0'));
                return QString::fromLatin1(s);
            }
        }
    }
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    return QString::fromLatin1(buffer, int(end - buffer)).toUpper();
}

QString FormatStreamSingle(float value)
{
    if (!std::isfinite(value))
        return FormatStreamDouble(value); // the reader takes these for any number property
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, int(end - buffer)).toUpper() + QLatin1Char('s');
}
