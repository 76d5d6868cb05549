#pragma once

// The in-memory tree of a component stream, shared by the stream's writers and readers
// (com_stream*.cpp): the writers build it from an object and print it as text or bytes,
// the readers parse text or bytes into it completely before a single property is set.
// Internal to the stream code; com_stream.h is the interface.

#include <QByteArray>
#include <QMetaObject>
#include <QMetaProperty>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace StreamTree {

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

inline bool IsStringType(TValueType t)
{
    return t == vaString;
}

inline TSValue MakeInt(qint64 v)
{
    TSValue r;
    r.Type = vaInt64;
    r.Int = v;
    return r;
}

inline TSValue MakeString(const QString& s)
{
    TSValue r;
    r.Type = vaString;
    r.Str = s;
    return r;
}

inline TSValue MakeIdent(const QString& s)
{
    TSValue r;
    r.Type = vaIdent;
    r.Str = s;
    return r;
}

inline QString ShortClassName(const QMetaObject* mo)
{
    QString name = QString::fromLatin1(mo->className());
    int i = name.lastIndexOf(QLatin1String("::"));
    return i >= 0 ? name.mid(i + 2) : name;
}

inline bool IsAscii(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() > 127)
            return false;
    return true;
}

// Names ("Class.Property") of the non-finite numbers an object held, written as
// their defaults; the caller logs them.
using TNonFiniteList = QStringList;

// Object -> tree (com_stream_objtree.cpp). fileName only names the destination in the log.
TSObject ObjectTree(const QObject* object, const QString& fileName = QString());
bool IsQObjectPointer(const QMetaProperty& p);
bool IsIntegerMetaType(int id);
QString SourceText(const QString& fileName);
// Tree -> text and text -> tree (com_stream_textwrite.cpp, com_stream_textread.cpp).
QByteArray TreeToText(const TSObject& root);
TSObject TextToTree(const QByteArray& text);
// Tree -> binary and binary -> tree (com_stream_binwrite.cpp, com_stream_binread.cpp).
QByteArray TreeToBinary(const TSObject& root);
TSObject BinaryToTree(const QByteArray& data);
// Tree -> object (com_stream_apply.cpp). fileName only names the source in the log.
void ApplyTree(QObject* object, const TSObject& root, QStringList* skipped, const QString& fileName = QString());
QByteArray ReadWholeFile(const QString& fileName);

} // namespace StreamTree
