// A component stream: an object's published properties and children read into the tree.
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

// Reads a live object through Qt's meta-object system and builds the property list of a tree node.
// ObjectTree starts ObjectProps on the root object; ObjectProps calls itself for sub-objects,
// adding a dotted prefix to their names, and goes through CollectionItems for collections.
// Properties equal to a declared default are left out. One list of non-finite numbers is passed by
// reference through the whole walk, and ObjectTree logs it at the end.
const TPropDefaults* DefaultsOf(const QObject* object)
{
    auto* p = qobject_cast<const TPersistent*>(object);
    return p ? p->Defaults() : nullptr;
}


// Declared ahead because CollectionItems and ObjectProps call each other.
void ObjectProps(const QObject* object, const QByteArray& prefix, std::vector<TSProp>& out, TNonFiniteList& nonFinite);

void CollectionItems(const TCollection* collection, TSValue& value, TNonFiniteList& nonFinite)
{
    value.Type = vaCollection;
    for (int i = 0; i < collection->Count(); ++i) {
        // The entry is added before the item is read, so an item with nothing to save still
        // counts. The empty prefix keeps property names relative to the item.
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
    // The name carries its prefix, so a number inside a sub-object is logged with its dotted path
    // after the class name of the object that holds it.
    nonFinite << ShortClassName(object->metaObject()) + u'.' + QString::fromUtf8(name);
    // The default record is used here whether or not it has pfDeclared; without a record the
    // substitute is zero.
    return d ? d->Value.value<T>() : T(0);
}

void ObjectProps(const QObject* object, const QByteArray& prefix, std::vector<TSProp>& out, TNonFiniteList& nonFinite)
{
    const QMetaObject* mo = object->metaObject();
    const TPropDefaults* defaults = DefaultsOf(object);
    // Starts after the properties of QObject itself. That leaves out objectName, which ObjectTree
    // stores as the node's name.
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
                // A collection is stored even when it has no items, unlike a string list or byte
                // array, which is dropped when empty.
                CollectionItems(collection, value, nonFinite);
                out.push_back({name, std::move(value)});
            } else {
                // A sub-object gets no node of its own. Its properties join the same vector under
                // a longer name: Size inside Font becomes "Font.Size".
                ObjectProps(sub, name + ".", out, nonFinite);
            }
            continue;
        }
        // Tested before isEnumType, which is also true for flag types; in the other order a
        // combination of flags would be taken for a single enum value.
        if (p.isFlagType()) {
            const qint64 bits = v.toLongLong();
            if (declared && d->Value.toLongLong() == bits)
                continue;
            value.Type = vaSet;
            QMetaEnum e = p.enumerator();
            for (int k = 0; k < e.keyCount(); ++k) {
                const qint64 bit = e.value(k);
                // Takes only keys that stand for exactly one bit. With bits 5 and keys of values
                // 1, 4 and 5, the first two are listed; 5 & 4 is not zero, so the combined key is
                // passed over.
                if (bit != 0 && (bit & (bit - 1)) == 0 && (bits & bit))
                    value.Idents << QString::fromLatin1(e.key(k));
            }
        } else if (p.isEnumType()) {
            const qint64 n = v.toLongLong();
            if (declared && d->Value.toLongLong() == n)
                continue;
            const char* key = p.enumerator().valueToKey(int(n));
            // A value without a key is kept as a plain number rather than lost.
            value = key ? MakeIdent(QString::fromLatin1(key)) : MakeInt(n);
        } else if (id == QMetaType::Bool) {
            if (declared && d->Value.toBool() == v.toBool())
                continue;
            value.Type = v.toBool() ? vaTrue : vaFalse;
        } else if (IsIntegerMetaType(id)) {
            // An unsigned value above the signed maximum keeps its bits and so appears as a
            // negative number.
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
            // Stored under a longer name, so it is pushed here and skips the common push at the
            // end: Lines becomes "Lines.Strings".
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
        // The value is moved out; it is declared afresh for each property, so nothing carries over
        // to the next one.
        out.push_back({name, std::move(value)});
    }
}

} // namespace

// Goes by the metatype's flag, so it holds for a pointer to any QObject subclass that Qt knows as
// such, not just QObject* itself.
bool IsQObjectPointer(const QMetaProperty& p)
{
    return (p.metaType().flags() & QMetaType::PointerToQObject) != 0;
}

// Bool is not in the list; ObjectProps deals with it, and with enums and flags, before asking
// here.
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

QString SourceText(const QString& fileName)
{
    return fileName.isEmpty() ? QStringLiteral("component stream") : fileName;
}

// fileName only names the destination in the log.
TSObject ObjectTree(const QObject* object, const QString& fileName)
{
    // The object must not be null, as its meta-object is read at once.
    TSObject root;
    root.ClassName = ShortClassName(object->metaObject());
    root.Name = object->objectName();
    TNonFiniteList nonFinite;
    ObjectProps(object, QByteArray(), root.Props, nonFinite);
    // Logged after the walk and never thrown: a bad number does not stop the rest of the object
    // from being saved. as_const keeps the loop from detaching the Qt list.
    for (const QString& name : std::as_const(nonFinite))
        ReportErrorSafe(QStringLiteral("Non-finite number not saved: %1 in %2; its default is written instead")
                            .arg(name, SourceText(fileName)));
    return root;
}

} // namespace StreamTree
