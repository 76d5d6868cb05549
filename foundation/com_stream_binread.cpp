// A component stream: bytes parsed into the tree.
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

// A recursive reader with a single cursor, FPos, that moves only forward. An object is its class
// name, its name, its properties up to a vaNull byte and its child objects up to another. Those
// loops peek because a byte that is not vaNull already belongs to the next entry. FData is a
// reference, so the array must outlive the reader.
class TBinaryReader
{
public:
    explicit TBinaryReader(const QByteArray& data) : FData(data) {}

    // Reading ends with the root object; bytes after it are not looked at.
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
    // Lengths come from the data itself, so this has to run before bytes are touched or memory is
    // taken for them: a string claiming four billion bytes in a short stream ends here.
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
    // memcpy is used because the cursor can stand at any address, aligned or not. The bytes are
    // taken in the machine's own order.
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
            // Objects and values share the count, so a list item inside a property of the root is
            // at level 3. Level 200 still passes and 201 fails. The destructor lowers the count on
            // the way out, so siblings do not add up.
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
        // The same byte may be the length of the class name, so names of 240 bytes or more cannot
        // be told from flags. With 0xF2 a position value follows and is read only to move past it;
        // with 0xF1 the class name follows directly.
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

    // Reads the type byte and then the content that type calls for. The four integer widths all go
    // through MakeInt.
    TSValue Value()
    {
        TDepth depth(*this);
        TSValue v;
        const uint8_t type = Byte();
        switch (type) {
        case vaNull:
            // vaNull closes lists, so it cannot be a value itself.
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
            // The length counts bytes, not characters, as it does for vaUTF8String; only the
            // decoding differs.
            return MakeString(AnsiDecode(Bytes(qsizetype(Raw<quint32>()))));
        case vaUTF8String:
            return MakeString(QString::fromUtf8(Bytes(qsizetype(Raw<quint32>()))));
        case vaWString: {
            // Here the length counts UTF-16 units, so 3 units take 6 bytes. Bytes comes before the
            // QString so that a false length fails before the string is allocated. Each unit is
            // put together low byte first: AC 20 gives U+20AC.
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
            // A set has no count and no vaNull test: a name of length zero ends it.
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
            // Each item is an optional order number, a vaList byte and properties up to vaNull;
            // one more vaNull closes the collection. The order number is dropped and items keep
            // the order of the stream.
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
            // The length of an unknown type is not known either, so it cannot be stepped over and
            // the whole stream is refused.
            Fail(QStringLiteral("Invalid property value"));
        }
    }
};

} // namespace

// A failure throws EReadError and drops the half-built tree, so a caller never gets part of a
// stream.
TSObject BinaryToTree(const QByteArray& data)
{
    TBinaryReader reader(data);
    return reader.Root();
}

} // namespace StreamTree
