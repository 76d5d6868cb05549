#pragma once

// Small streamable classes for the settings-store tests: one of every property kind.

#include "foundation/com_classes.h"

#include <QByteArray>
#include <QStringList>

namespace StreamTest {
Q_NAMESPACE
enum TMode { mdOff, mdSlow, mdFast };
Q_ENUM_NS(TMode)
enum TRight { rtRead = 1, rtWrite = 2, rtAdmin = 4 };
Q_DECLARE_FLAGS(TRights, TRight)
Q_FLAG_NS(TRights)
} // namespace StreamTest
Q_DECLARE_OPERATORS_FOR_FLAGS(StreamTest::TRights)

// In a namespace so that no name clashes with the program's own classes; the
// stream shows the class name without it.
namespace StreamTest {

// A font-like sub-object, streamed as dotted names.
class TTestFont : public TPersistent
{
    Q_OBJECT
    Q_PROPERTY(QString Name MEMBER FName)
    Q_PROPERTY(int Height MEMBER FHeight)
    Q_PROPERTY(StreamTest::TRights Style MEMBER FStyle)
    Q_PROPERTY(int Size MEMBER FSize STORED false)
    SV_PROPERTY_DEFAULTS
public:
    explicit TTestFont(QObject* parent = nullptr);
    QString FName;
    int FHeight = 0;
    StreamTest::TRights FStyle;
    int FSize = 0;
};

class TTestItem : public TCollectionItem
{
    Q_OBJECT
    Q_PROPERTY(QString Caption MEMBER FCaption)
    Q_PROPERTY(int Level MEMBER FLevel)
    SV_PROPERTY_DEFAULTS
public:
    explicit TTestItem(TCollection* collection = nullptr);
    QString FCaption;
    int FLevel = 0;
};

class TTestItems : public TCollectionOf<TTestItem>
{
    Q_OBJECT
public:
    using TCollectionOf::TCollectionOf;
};

// Every property kind, with constructor defaults and a few declared defaults.
class TTestSettings : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(bool Enabled MEMBER FEnabled)
    Q_PROPERTY(bool Visible MEMBER FVisible)
    Q_PROPERTY(int Count MEMBER FCount)
    Q_PROPERTY(int Volume MEMBER FVolume)
    Q_PROPERTY(uint Speakers MEMBER FSpeakers)
    Q_PROPERTY(qint64 Big MEMBER FBig)
    Q_PROPERTY(StreamTest::TMode Mode MEMBER FMode)
    Q_PROPERTY(StreamTest::TRights Rights MEMBER FRights)
    Q_PROPERTY(uint Color MEMBER FColor)
    Q_PROPERTY(uint BackColor MEMBER FBackColor)
    Q_PROPERTY(double Threshold MEMBER FThreshold)
    Q_PROPERTY(double When MEMBER FWhen)
    Q_PROPERTY(float Mix MEMBER FMix)
    Q_PROPERTY(QString Title MEMBER FTitle)
    Q_PROPERTY(QString Method MEMBER FMethod)
    Q_PROPERTY(QStringList Folders MEMBER FFolders)
    Q_PROPERTY(QByteArray Data MEMBER FData)
    Q_PROPERTY(TTestFont* MainFont READ MainFont)
    Q_PROPERTY(TTestItems* Items READ Items)
    Q_PROPERTY(int Clamped READ Clamped WRITE SetClamped)
    SV_PROPERTY_DEFAULTS
public:
    explicit TTestSettings(QObject* parent = nullptr);

    TTestFont* MainFont() { return &FMainFont; }
    TTestItems* Items() { return &FItems; }
    int Clamped() const { return FClamped; }
    void SetClamped(int v) { FClamped = v < 0 ? 750 : v; } // setters run when reading

    bool FEnabled = false;
    bool FVisible = false;
    int FCount = 0;
    int FVolume = 0;
    uint FSpeakers = 0;
    qint64 FBig = 0;
    StreamTest::TMode FMode = StreamTest::mdOff;
    StreamTest::TRights FRights;
    uint FColor = 0;
    uint FBackColor = 0;
    double FThreshold = 0;
    double FWhen = 0;
    float FMix = 0;
    QString FTitle;
    QString FMethod;
    QStringList FFolders;
    QByteArray FData;
    TTestFont FMainFont;
    TTestItems FItems;
    int FClamped = 0;
};

// The binary form of a playlist state file: a collection of items whose integers
// default to -1 (declared) and a double level.
class TTestStateItem : public TCollectionItem
{
    Q_OBJECT
    Q_PROPERTY(bool Played MEMBER FPlayed)
    Q_PROPERTY(bool Scheduled MEMBER FScheduled)
    Q_PROPERTY(int CueIn MEMBER FCueIn)
    Q_PROPERTY(int Mix MEMBER FMix)
    Q_PROPERTY(double Level MEMBER FLevel)
    SV_PROPERTY_DEFAULTS
public:
    explicit TTestStateItem(TCollection* collection = nullptr);
    bool FPlayed = false;
    bool FScheduled = false;
    int FCueIn = -1;
    int FMix = -1;
    double FLevel = 0;
};

class TTestStateItems : public TCollectionOf<TTestStateItem>
{
    Q_OBJECT
public:
    using TCollectionOf::TCollectionOf;
};

class TPlaylistState : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(TTestStateItems* C READ C)
public:
    TTestStateItems* C() { return &FC; }
    TTestStateItems FC;
};
} // namespace StreamTest
