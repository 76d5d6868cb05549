#include "foundation/com_classes.h"

#include <QMetaProperty>

#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------------------
// Defaults tables

TPropDefaults::TPropDefaults(std::initializer_list<TPropDefault> items, const TPropDefaults* inherited)
    : FItems(items), FInherited(inherited)
{
}

const TPropDefault* TPropDefaults::Find(const char* name) const
{
    for (const TPropDefaults* t = this; t; t = t->FInherited)
        for (const TPropDefault& d : t->FItems)
            if (std::strcmp(d.Name, name) == 0)
                return &d;
    return nullptr;
}

void TPropDefaults::Apply(QObject* object) const
{
    const QMetaObject* mo = object->metaObject();
    for (const TPropDefault& d : FItems) {
        int index = mo->indexOfProperty(d.Name);
        if (index < 0)
            throw std::logic_error(std::string("default for unknown property ") + mo->className() + "." + d.Name);
        QMetaProperty p = mo->property(index);
        if (!p.write(object, d.Value))
            throw std::logic_error(std::string("default refused by property ") + mo->className() + "." + d.Name);
    }
}

// ---------------------------------------------------------------------------
// TPersistent

TPersistent::TPersistent(QObject* parent) : QObject(parent) {}

const TPropDefaults& TPersistent::ClassDefaults()
{
    static const TPropDefaults d({});
    return d;
}

void TPersistent::Assign(const TPersistent* source)
{
    if (!source)
        throw std::invalid_argument("Cannot assign a nil object");
    if (!source->metaObject()->inherits(metaObject()))
        throw std::invalid_argument(std::string("Cannot assign a ") + source->metaObject()->className() + " to a " +
                                    metaObject()->className());
    const QMetaObject* mo = metaObject();
    for (int i = QObject::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i) {
        QMetaProperty p = mo->property(i);
        if (!p.isStored() || !p.isReadable())
            continue;
        QVariant value = p.read(source);
        if (p.metaType().flags() & QMetaType::PointerToQObject) {
            auto* dst = qobject_cast<TPersistent*>(p.read(this).value<QObject*>());
            auto* src = qobject_cast<TPersistent*>(value.value<QObject*>());
            if (dst && src && dst != src)
                dst->Assign(src);
            continue;
        }
        if (p.isWritable())
            p.write(this, value);
    }
}

// ---------------------------------------------------------------------------
// TComponent

TComponent::TComponent(QObject* parent) : TPersistent(parent) {}

// ---------------------------------------------------------------------------
// Collections

EListError::EListError(int index) : std::out_of_range("List index out of bounds (" + std::to_string(index) + ")") {}

TCollectionItem::TCollectionItem(TCollection* collection) : TPersistent(collection)
{
    if (collection)
        collection->Attach(this);
}

TCollectionItem::~TCollectionItem()
{
    if (FCollection)
        FCollection->Detach(this);
}

int TCollectionItem::Index() const
{
    return FCollection ? FCollection->IndexOf(this) : -1;
}

TCollection::TCollection(QObject* parent) : TPersistent(parent) {}

TCollection::~TCollection()
{
    // Items must go while the list still exists: QObject would free them later.
    Clear();
}

void TCollection::Attach(TCollectionItem* item)
{
    item->FCollection = this;
    FItems.push_back(item);
}

void TCollection::Detach(TCollectionItem* item)
{
    // Items mostly go from the back: search from there.
    auto it = std::find(FItems.rbegin(), FItems.rend(), item);
    if (it != FItems.rend())
        FItems.erase(std::next(it).base());
    item->FCollection = nullptr;
}

TCollectionItem* TCollection::AddItem()
{
    TCollectionItem* item = CreateItem();
    if (item->FCollection != this) // an item class that did not pass the collection on
        Attach(item);
    return item;
}

TCollectionItem* TCollection::InsertItem(int index)
{
    if (index < 0 || index > Count())
        throw EListError(index);
    TCollectionItem* item = AddItem();
    Move(Count() - 1, index);
    return item;
}

TCollectionItem* TCollection::ItemAt(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError(index);
    return FItems[size_t(index)];
}

void TCollection::Delete(int index)
{
    delete ItemAt(index);
}

TCollectionItem* TCollection::Extract(int index)
{
    TCollectionItem* item = ItemAt(index);
    Detach(item);
    item->setParent(nullptr);
    return item;
}

void TCollection::Reinsert(int index, TCollectionItem* item)
{
    item->setParent(this);
    Attach(item);
    Move(Count() - 1, std::clamp(index, 0, Count() - 1));
}

void TCollection::Clear()
{
    // Detach all first, then free from the front: both the item list and the QObject
    // child list then shrink at their cheap end, so clearing stays linear.
    std::vector<TCollectionItem*> items;
    items.swap(FItems);
    for (TCollectionItem* item : items)
        item->FCollection = nullptr;
    for (TCollectionItem* item : items)
        delete item;
}

void TCollection::Move(int from, int to)
{
    if (from < 0 || from >= Count())
        throw EListError(from);
    if (to < 0 || to >= Count())
        throw EListError(to);
    TCollectionItem* item = FItems[size_t(from)];
    FItems.erase(FItems.begin() + from);
    FItems.insert(FItems.begin() + to, item);
}

int TCollection::IndexOf(const TCollectionItem* item) const
{
    auto it = std::find(FItems.begin(), FItems.end(), item);
    return it == FItems.end() ? -1 : int(it - FItems.begin());
}

void TCollection::Assign(const TPersistent* source)
{
    auto* src = qobject_cast<const TCollection*>(source);
    if (!src)
        throw std::invalid_argument("Cannot assign to a collection");
    if (src == this)
        return;
    Clear();
    for (int i = 0; i < src->Count(); ++i)
        AddItem()->Assign(src->ItemAt(i));
}

// ---------------------------------------------------------------------------
// Colour identifiers, in the order of the window library's table.

namespace {
struct TColorIdent
{
    uint32_t Value;
    const char* Name;
};
constexpr TColorIdent ColorIdents[] = {
    {0x000000, "clBlack"},
    {0x000080, "clMaroon"},
    {0x008000, "clGreen"},
    {0x008080, "clOlive"},
    {0x800000, "clNavy"},
    {0x800080, "clPurple"},
    {0x808000, "clTeal"},
    {0x808080, "clGray"},
    {0xC0C0C0, "clSilver"},
    {0x0000FF, "clRed"},
    {0x00FF00, "clLime"},
    {0x00FFFF, "clYellow"},
    {0xFF0000, "clBlue"},
    {0xFF00FF, "clFuchsia"},
    {0xFFFF00, "clAqua"},
    {0xFFFFFF, "clWhite"},
    {0xC0DCC0, "clMoneyGreen"},
    {0xF0CAA6, "clSkyBlue"},
    {0xF0FBFF, "clCream"},
    {0xA4A0A0, "clMedGray"},
    {0xFF00000A, "clActiveBorder"},
    {0xFF000002, "clActiveCaption"},
    {0xFF00000C, "clAppWorkSpace"},
    {0xFF000001, "clBackground"},
    {0xFF00000F, "clBtnFace"},
    {0xFF000014, "clBtnHighlight"},
    {0xFF000010, "clBtnShadow"},
    {0xFF000012, "clBtnText"},
    {0xFF000009, "clCaptionText"},
    {0x20000000, "clDefault"},
    {0xFF00001B, "clGradientActiveCaption"},
    {0xFF00001C, "clGradientInactiveCaption"},
    {0xFF000011, "clGrayText"},
    {0xFF00000D, "clHighlight"},
    {0xFF00000E, "clHighlightText"},
    {0xFF00001A, "clHotLight"},
    {0xFF00000B, "clInactiveBorder"},
    {0xFF000003, "clInactiveCaption"},
    {0xFF000013, "clInactiveCaptionText"},
    {0xFF000018, "clInfoBk"},
    {0xFF000017, "clInfoText"},
    {0xFF000004, "clMenu"},
    {0xFF00001E, "clMenuBar"},
    {0xFF00001D, "clMenuHighlight"},
    {0xFF000007, "clMenuText"},
    {0x1FFFFFFF, "clNone"},
    {0xFF000000, "clScrollBar"},
    {0xFF000015, "cl3DDkShadow"},
    {0xFF000016, "cl3DLight"},
    {0xFF000005, "clWindow"},
    {0xFF000006, "clWindowFrame"},
    {0xFF000008, "clWindowText"},
};
} // namespace

bool ColorToIdent(uint32_t color, QString& ident)
{
    for (const TColorIdent& c : ColorIdents)
        if (c.Value == color) {
            ident = QString::fromLatin1(c.Name);
            return true;
        }
    return false;
}

bool IdentToColor(const QString& ident, uint32_t& color)
{
    for (const TColorIdent& c : ColorIdents)
        if (ident.compare(QLatin1String(c.Name), Qt::CaseInsensitive) == 0) {
            color = c.Value;
            return true;
        }
    return false;
}
