/*
 * Gives the streamable test classes their default values. Each class builds one table on first use
 * and links it to the table of its base class, and its constructor applies that table to the new
 * object. Properties that a table leaves out keep the member initialisers from the header.
 */
#include "com_test_classes.h"

namespace StreamTest {

const TPropDefaults& TTestFont::ClassDefaults()
{
    static const TPropDefaults d(
        {
            {"Name", QStringLiteral("Tahoma")},
            {"Height", -11},
            {"Style", QVariant::fromValue(TRights()), pfDeclared},
        },
        &TPersistent::ClassDefaults());
    return d;
}

TTestFont::TTestFont(QObject* parent) : TPersistent(parent)
{
    // Runs after the member initialisers, so Height goes from 0 to -11. Size has no entry and
    // stays 0.
    ClassDefaults().Apply(this);
}

const TPropDefaults& TTestItem::ClassDefaults()
{
    // Overrides the initialiser 0 of FLevel, so a new item starts at -1.
    static const TPropDefaults d({{"Level", -1, pfDeclared}}, &TCollectionItem::ClassDefaults());
    return d;
}

TTestItem::TTestItem(TCollection* collection) : TCollectionItem(collection)
{
    ClassDefaults().Apply(this);
}

const TPropDefaults& TTestSettings::ClassDefaults()
{
    // Mixes entries with and without pfDeclared, such as Enabled and Mode, to cover both kinds.
    static const TPropDefaults d(
        {
            {"Enabled", true, pfDeclared},
            {"Volume", 1000, pfDeclared},
            {"Mode", QVariant::fromValue(mdSlow)},
            {"Rights", QVariant::fromValue(TRights(rtRead)), pfDeclared},
            {"Color", 0x1FFFFFFFu, pfColor},
            {"BackColor", 0x123456u, pfColor | pfDeclared},
            {"Threshold", 0.0177827941},
            {"Mix", 2.5f},
            {"Method", QStringLiteral("GET")},
            {"Folders", QStringList{QStringLiteral("/opt/vst/")}},
        },
        &TComponent::ClassDefaults());
    return d;
}

TTestSettings::TTestSettings(QObject* parent) : TComponent(parent)
{
    // MainFont needs no entry, because that member has already applied its own table.
    ClassDefaults().Apply(this);
}

const TPropDefaults& TTestStateItem::ClassDefaults()
{
    // These values repeat the header's initialisers, so change both together.
    static const TPropDefaults d({{"Played", false, pfDeclared},
                                  {"Scheduled", false, pfDeclared},
                                  {"CueIn", -1, pfDeclared},
                                  {"Mix", -1, pfDeclared}},
                                 &TCollectionItem::ClassDefaults());
    return d;
}

TTestStateItem::TTestStateItem(TCollection* collection) : TCollectionItem(collection)
{
    ClassDefaults().Apply(this);
}

} // namespace StreamTest
