#pragma once

// Base classes of everything the settings store streams: objects whose published
// properties (Q_PROPERTY, in declaration order) are written to and read from
// component object text and the binary component stream (foundation/com_stream.h).
//
// How a settings class is declared:
//
//   class TPlaylistTab : public TCollectionItem
//   {
//       Q_OBJECT
//       Q_PROPERTY(QString Caption MEMBER FCaption)
//       Q_PROPERTY(int AuxVolume MEMBER FAuxVolume)
//       Q_PROPERTY(TMyColumns* Cols READ Cols)            // owned collection: "<" item ... ">"
//       Q_PROPERTY(QStringList ScheduleMinGroups MEMBER FScheduleMinGroups)  // "ScheduleMinGroups.Strings"
//       SV_PROPERTY_DEFAULTS
//   public:
//       Q_INVOKABLE explicit TPlaylistTab(TCollection* collection = nullptr);
//       ...
//   };
//
//   const TPropDefaults& TPlaylistTab::ClassDefaults()
//   {
//       static const TPropDefaults d({
//           {"SearchSortDir", 1, pfDeclared},   // constructor value 1, not written while 1
//           {"AuxVolume", 1000, pfDeclared},
//           {"ScheduleSortColumn", -1, pfDeclared},
//       }, &TCollectionItem::ClassDefaults());
//       return d;
//   }
//   TPlaylistTab::TPlaylistTab(TCollection* collection) : TCollectionItem(collection)
//   {
//       ClassDefaults().Apply(this); // the constructor takes its values from the same table
//   }
//
// Property kinds and how they stream:
//   bool, int, uint, qint64                 integers / True, False
//   Q_ENUM enumerations                      identifiers
//   Q_FLAG flags (QFlags, one bit a member)  sets: [a, b]
//   TColor (uint32_t) marked pfColor         colour identifier or signed decimal
//   double (TDateTime too)                   18 decimals; extended in binary
//   float                                    a single: shortest text + "s"
//   QString                                  quoted pieces and #nnn codes
//   QStringList                              "<Name>.Strings = (...)"
//   QByteArray                               binary "{...}"
//   pointer to a TCollection                 collection "<item ... end>"
//   pointer to any other QObject             sub-object: its properties as "<Name>.<Sub>"
// Note: Qt 6.4's moc cannot give a MEMBER to a property whose Q_FLAG is declared in
// the same class (it generates broken code): give such flag properties READ/WRITE,
// or declare the flags with Q_FLAG_NS in a Q_NAMESPACE.
// A property declared STORED false is never written. QObject's own objectName is
// never streamed (an object's name goes into the header line).

#include <QList>
#include <QObject>
#include <QVariant>

#include <initializer_list>
#include <stdexcept>
#include <vector>

// Flags of one entry of a defaults table.
enum TPropFlag : unsigned {
    pfNone = 0,
    pfDeclared = 1, // declared default: the writer leaves the property out while it holds this value
    pfColor = 2,    // the integer property is a colour (written by identifier when it has one)
};

// One entry of a class's defaults table: the value its constructor gives the property.
struct TPropDefault
{
    const char* Name;
    QVariant Value;
    unsigned Flags = pfNone;
};

// The one table of defaults of a class. The constructor applies it, the writer asks
// it whether a property holds its declared default; so the two cannot drift apart.
// Dynamic defaults (a random id, a folder, a screen size) are set by constructor code
// after Apply and are never declared defaults.
class TPropDefaults
{
public:
    TPropDefaults(std::initializer_list<TPropDefault> items, const TPropDefaults* inherited = nullptr);

    // The entry for a property: this class's table first, then the inherited ones.
    const TPropDefault* Find(const char* name) const;
    // Sets this class's own entries (not the inherited ones, which the base
    // constructor has applied) through QObject::setProperty. An entry the object
    // refuses is a programming error: std::logic_error.
    void Apply(QObject* object) const;

    const std::vector<TPropDefault>& Items() const { return FItems; }
    const TPropDefaults* Inherited() const { return FInherited; }

private:
    std::vector<TPropDefault> FItems;
    const TPropDefaults* FInherited;
};

// Declares the defaults table of a class (put it after Q_OBJECT and the properties).
#define SV_PROPERTY_DEFAULTS                                                                                           \
public:                                                                                                                \
    static const TPropDefaults& ClassDefaults();                                                                       \
    const TPropDefaults* Defaults() const override                                                                     \
    {                                                                                                                  \
        return &ClassDefaults();                                                                                       \
    }                                                                                                                  \
                                                                                                                       \
private:

// An object with published properties.
class TPersistent : public QObject
{
    Q_OBJECT
public:
    explicit TPersistent(QObject* parent = nullptr);

    static const TPropDefaults& ClassDefaults(); // empty table: the root of every chain
    // The class's defaults table (SV_PROPERTY_DEFAULTS overrides it).
    virtual const TPropDefaults* Defaults() const { return &ClassDefaults(); }

    // Copies every stored published property of source into this object (sub-objects
    // and collections item by item). Classes that copy less override it. Throws
    // std::invalid_argument when the source is not of this object's class or a class
    // derived from it.
    virtual void Assign(const TPersistent* source);
};

// Root object of a settings file: "object <Name>: <Class>" or "object <Class>".
class TComponent : public TPersistent
{
    Q_OBJECT
public:
    explicit TComponent(QObject* parent = nullptr);
    QString Name() const { return objectName(); }
    void SetName(const QString& name) { setObjectName(name); }
};

class TCollection;

// One item of a collection. Its constructor adds it to the collection at the end,
// so a derived constructor already sees its siblings (Collection(), Index()).
class TCollectionItem : public TPersistent
{
    Q_OBJECT
public:
    explicit TCollectionItem(TCollection* collection = nullptr);
    ~TCollectionItem() override; // leaves its collection

    TCollection* Collection() const { return FCollection; }
    int Index() const; // -1 outside a collection

private:
    friend class TCollection;
    TCollection* FCollection = nullptr;
};

// An ordered list that owns its items. Use TCollectionOf<TItem> for a typed one.
class TCollection : public TPersistent
{
    Q_OBJECT
public:
    explicit TCollection(QObject* parent = nullptr);
    ~TCollection() override;

    int Count() const { return int(FItems.size()); }
    TCollectionItem* AddItem();               // a new item from CreateItem, at the end
    TCollectionItem* InsertItem(int index);   // a new item at index (0..Count)
    TCollectionItem* ItemAt(int index) const; // throws EListError outside 0..Count-1
    void Delete(int index);                   // frees the item; throws EListError outside the range
    void Clear();
    void Move(int from, int to);
    int IndexOf(const TCollectionItem* item) const;
    // Takes the item at index out without freeing it: the caller owns it until it frees it or
    // hands it back through Reinsert. Throws EListError outside the range.
    TCollectionItem* Extract(int index);
    // Puts an item taken out by Extract back at index, clamped to 0..Count.
    void Reinsert(int index, TCollectionItem* item);

    // Clears this collection and adds a copy of every item of source (Assign item by item).
    void Assign(const TPersistent* source) override;

protected:
    virtual TCollectionItem* CreateItem() = 0; // the item constructor adds it

private:
    friend class TCollectionItem;
    void Attach(TCollectionItem* item);
    void Detach(TCollectionItem* item);
    std::vector<TCollectionItem*> FItems;
    bool FClearing = false;
};

// The run time's list-index error: "List index out of bounds (%d)".
class EListError : public std::out_of_range
{
public:
    explicit EListError(int index);
};

// A collection of items of one class. TItem must have a constructor taking TCollection*.
template <class TItem> class TCollectionOf : public TCollection
{
public:
    explicit TCollectionOf(QObject* parent = nullptr) : TCollection(parent) {}

    TItem* Add() { return static_cast<TItem*>(AddItem()); }
    TItem* Insert(int index) { return static_cast<TItem*>(InsertItem(index)); }
    TItem* GetItem(int index) const { return static_cast<TItem*>(ItemAt(index)); }
    // SetItem copies the value into the item at index.
    void SetItem(int index, const TItem* value) { GetItem(index)->Assign(value); }
    TItem* operator[](int index) const { return GetItem(index); }

protected:
    TCollectionItem* CreateItem() override { return new TItem(this); }
};

// Colour identifiers (the window library's standard table): identifier <-> value.
// ColorToIdent gives the first identifier of the table with that value.
bool ColorToIdent(uint32_t color, QString& ident);
bool IdentToColor(const QString& ident, uint32_t& color); // case-insensitive
