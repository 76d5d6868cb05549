// A component stream: the tree written as bytes.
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

// Serialises a TSObject tree into one growing byte buffer. TreeToBinary appends a four-byte
// signature and then calls Object, which writes the names, the properties and, by recursion, the
// children. Value puts a type byte before the payload and calls itself for lists and Props for
// collection items. Bytes are only appended and nothing is patched later, so the order of the
// calls is the layout of the stream.
class TBinaryWriter
{
public:
    QByteArray Out;

    void Byte(uint8_t b) { Out.append(char(b)); }
    // The width on the stream is sizeof(T), which is why the callers cast to an exact type first.
    template <class T> void Raw(T v)
    {
        // The stream is little-endian, as is every machine this builds for.
        static_assert(std::endian::native == std::endian::little);
        Out.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    // The limit counts UTF-8 bytes, not characters: 128 two-byte letters make 256 bytes and throw.
    // An empty string becomes a single zero byte.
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
        // Ends the properties; the second vaNull below ends the children. Both are written even
        // when there are none, since no counts are stored.
        Byte(vaNull);
        for (const TSObject& c : o.Children)
            Object(c);
        Byte(vaNull);
    }

    // Writes no terminator: Object and the collection case each add their own vaNull afterwards.
    void Props(const std::vector<TSProp>& props)
    {
        for (const TSProp& p : props) {
            ShortStr(p.Name);
            Value(p.Value);
        }
    }

    // Picks the narrowest type that holds the number: 127 goes out as vaInt8, 128 as vaInt16 and
    // 40000 as vaInt32.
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
        // Both sides are byte counts, as size() of a QString counts 16-bit units. One letter of
        // two UTF-8 bytes gives 2 < 2 and goes out as UTF-16; with an ASCII letter beside it, 3 <
        // 4 selects UTF-8.
        if (u.size() < 2 * s.size()) {
            Byte(vaUTF8String);
            Raw(quint32(u.size()));
            Out.append(u);
        } else {
            Byte(vaWString);
            // The length here is in 16-bit units, while vaUTF8String stores a length in bytes.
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
            // The width named by v.Type is ignored; Integer chooses it again from the number.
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
            // The number of ten-thousandths, unscaled: 1.5 is held as 15000.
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
            // The zero length of an empty name ends the set, so no identifier in it may be empty.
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
                // Each item is framed like a list, from vaList to vaNull; the further vaNull after
                // the loop closes the collection itself.
                Byte(vaList);
                Props(item);
                Byte(vaNull);
            }
            Byte(vaNull);
            break;
        }
    }
};

} // namespace

// ShortStr may throw halfway through; the buffer is local, so the caller then gets no partial
// stream.
QByteArray TreeToBinary(const TSObject& root)
{
    TBinaryWriter w;
    w.Out.append("TPF0");
    w.Object(root);
    return w.Out;
}

} // namespace StreamTree
