// A component stream: the tree applied to an object's properties and children.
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

// A number property given NaN or an infinity.
class ENonFiniteValue : public std::runtime_error
{
public:
    // A type of its own lets Props tell this refusal from other failures and note it for the log.
    ENonFiniteValue() : std::runtime_error("Non-finite number refused") {}
};

// Sets the properties of one tree node on a live object. Props is the way in, and SetValue calls
// it again for each collection item, so one applier gathers the skipped and refused properties of
// all levels.
class TApplier
{
public:
    QStringList* Skipped = nullptr;
    QStringList NonFinite; // "Class.Property" of every refused non-finite number

    // Each property has its own try block, so exceptions from the checks below end here. Failures
    // inside a collection item are caught by the inner Props call, which keeps the item and goes
    // on with its next property.
    void Props(QObject* object, const std::vector<TSProp>& props)
    {
        for (const TSProp& p : props) {
            try {
                Property(object, p);
            } catch (const std::exception& e) {
                // Noted even when the caller passed no Skipped list, because ApplyTree logs these
                // in any case.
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
    // Ends the current property only; the message travels as UTF-8 and becomes the tail of the
    // Skipped line. Being noreturn, it also lets FloatOf and EnumValue end without a return value.
    [[noreturn]] static void Fail(const QString& message) { throw std::runtime_error(message.toStdString()); }

    // Returns the property index, or -1. An exact match wins over one that differs in case.
    static int FindProperty(const QMetaObject* mo, const QByteArray& name)
    {
        int i = mo->indexOfProperty(name.constData());
        // Lower indexes belong to QObject itself, so objectName is never set from a stream: an
        // exact hit on it is rejected here and the loop below starts after it.
        if (i >= QObject::staticMetaObject.propertyCount())
            return i;
        // Property names are not case-sensitive in the stream.
        for (int k = QObject::staticMetaObject.propertyCount(); k < mo->propertyCount(); ++k)
            if (qstricmp(mo->property(k).name(), name.constData()) == 0)
                return k;
        return -1;
    }

    // Follows a dotted name from object to object and sets the last part. For "A.B", A must be an
    // object pointer that is not null, and B is then set on that object in place, without calling
    // the setter of A. A failure on the way leaves the target unchanged.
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
                // A string list is stored under the extra name part "Strings", as in "A.Strings".
                // This test must precede the pointer test, which would refuse A because a
                // QStringList is no object.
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

    // The new list is built completely before Write, so one item that is no string leaves the old
    // list in place. An empty list value clears the property.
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

    // The one place where properties are written. A read-only property and a value Qt cannot
    // convert to the property's type both count as failures.
    static void Write(QObject* object, const QMetaProperty& p, const QVariant& value)
    {
        if (!p.isWritable() || !p.write(object, value))
            Fail(QStringLiteral("Invalid property value"));
    }

    // Widens the accepted number kinds to double; callers must check the result with isfinite.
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
            // Currency is a whole number of ten-thousandths: 12500 gives 1.25.
            return double(v.Int) / 10000.0;
        case vaInt64:
            return double(v.Int);
        // These words are turned into real non-finite values instead of failing here, so that
        // SetValue raises ENonFiniteValue and the refusal reaches the log. Other identifiers are
        // plain invalid values.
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

    // The property's type picks the branch, and the value's kind must then suit it. Kinds are
    // checked before anything is written, so a refused value leaves the property as it was.
    void SetValue(QObject* object, const QMetaProperty& p, const TSValue& v)
    {
        const int id = p.metaType().id();
        if (IsQObjectPointer(p)) {
            // A nil value is accepted without a change: the object the property points to stays.
            if (v.Type == vaNil)
                return;
            auto* collection = qobject_cast<TCollection*>(p.read(object).value<QObject*>());
            if (!collection || v.Type != vaCollection)
                Fail(QStringLiteral("Invalid property value"));
            // Items replace the old contents and are not merged with them, so an empty collection
            // in the stream empties this one. The kind check above has to come first, or a wrong
            // value would still clear the collection. Properties that an item lacks or that are
            // refused keep what AddItem gave them.
            collection->Clear();
            for (const auto& item : v.Items)
                Props(collection->AddItem(), item);
            return;
        }
        // Must come before the enum branch, because Qt counts a flag type as an enum type too.
        if (p.isFlagType()) {
            if (v.Type != vaSet)
                Fail(QStringLiteral("Invalid property value"));
            QMetaEnum e = p.enumerator();
            // Starts from zero, so flags not named in the set are turned off: names with the
            // values 1 and 4 give 5, and an empty set gives 0. An unknown name throws before Write
            // and the old flags stay.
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
                // The colour is unsigned and widens to 64 bits without turning negative:
                // 0x80000000 becomes 2147483648, which a uint property takes and an int property
                // refuses as out of range.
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
            // The range test has to precede the cast: 1e39 is finite as a double but beyond the
            // largest float, so it is refused like an infinity.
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
        // There is no branch for QStringList above; such a property is set only through the
        // "Strings" path in Property.
        Fail(QStringLiteral("Invalid property value"));
    }

    // Checks the range before narrowing, so a number too large for the property is skipped and not
    // wrapped: 70000 for a short fails and the old value stays.
    static void WriteInteger(QObject* object, const QMetaProperty& p, qint64 n)
    {
        switch (p.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::Long:
            // The 32-bit range holds for long too, even where the platform's long is wider.
            if (n < INT32_MIN || n > INT32_MAX)
                Fail(QStringLiteral("Integer out of range"));
            Write(object, p, int(n));
            return;
        case QMetaType::UInt:
        case QMetaType::ULong:
            // Unsigned 32-bit values (colours among them) may come as signed numbers.
            if (n < INT32_MIN || n > UINT32_MAX)
                Fail(QStringLiteral("Integer out of range"));
            // The cast keeps the low 32 bits, so -1 is written as 4294967295.
            Write(object, p, uint(uint32_t(n)));
            return;
        case QMetaType::LongLong:
            Write(object, p, n);
            return;
        case QMetaType::ULongLong:
            // No range check: the 64 bits are kept as they are, so -1 becomes
            // 18446744073709551615.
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
            // One range covers the signed and unsigned 8-bit types together.
            if (n < -128 || n > 255)
                Fail(QStringLiteral("Integer out of range"));
            Write(object, p, int(n));
            return;
        }
    }

    // Looks the name up among the enum's keys without regard to case; the first match in
    // declaration order wins. Numbers are not accepted in place of names.
    static qint64 EnumValue(const QMetaEnum& e, const QString& ident)
    {
        for (int k = 0; k < e.keyCount(); ++k)
            if (ident.compare(QLatin1String(e.key(k)), Qt::CaseInsensitive) == 0)
                return e.value(k);
        Fail(QStringLiteral("Invalid property value %1").arg(ident));
    }
};

} // namespace

// fileName only names the source in the log.
void ApplyTree(QObject* object, const TSObject& root, QStringList* skipped, const QString& fileName)
{
    // Only root.Props is used: the class name in the tree is not compared with the object's, and
    // the properties are matched by name alone.
    TApplier applier;
    applier.Skipped = skipped;
    applier.Props(object, root.Props);
    // Runs after all properties are set and logs one line for each refusal, those inside
    // collection items included.
    for (const QString& name : std::as_const(applier.NonFinite))
        ReportErrorSafe(QStringLiteral("Non-finite number refused: %1 in %2; the property keeps its value")
                            .arg(name, SourceText(fileName)));
}

// An empty file gives an empty array and no exception; judging the contents is left to the parser.
QByteArray ReadWholeFile(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, f.errorString()));
    QByteArray data = f.readAll();
    // readAll has no error result of its own, so without this test a file that broke off during
    // reading would be parsed as if it were whole.
    if (f.error() != QFileDevice::NoError)
        throw EReadError(QStringLiteral("Error reading file \"%1\". %2").arg(fileName, f.errorString()));
    return data;
}

} // namespace StreamTree
