#pragma once

// APEv2 tags at the end of a file, before a trailing ID3v1 block: read into a list
// of items, edited, written back and removed. A file name ending in
// ":selvantroinfo" names the extra-information stream of the file before it, kept
// here in the file's extended attribute "user.selvantroinfo".
//
// Writes never leave a file without a tag when they fail: the new end of the file
// is written in full before anything is cut, and a failed write puts the old end
// back. A tag whose size does not fit in the file is no tag.

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

struct TField
{
    QByteArray Name;  // UTF-8, the key as stored
    QByteArray Value; // the value's bytes as stored (text is UTF-8)
};

class TAPETag
{
public:
    TAPETag() = default;

    bool ReadFromFile(const QString& FN);
    bool WriteToFile(const QString& FN);
    bool RemoveTagFromFile(const QString& sFile);

    // Names compare without regard to case; only the first match counts.
    void EditField(const QByteArray& Name, const QByteArray& Value); // nothing when either is empty
    void EditField(const QString& Name, int32_t Value);
    void EditField(const QString& Name, double Value); // up to 15 significant digits, "." separator
    void DeleteField(const QString& Name);
    QByteArray SeekField(const QByteArray& Field) const; // empty when missing
    // 0 when missing or not a number. A non-finite number ("nan", "inf") is none
    // either: it reads as 0, and NonFinite, when given, tells the caller so.
    double SeekFieldD(const QByteArray& Field, bool* NonFinite = nullptr) const;

    bool Exists() const { return FExists; }
    const QList<TField>& Fields() const { return FFields; }

private:
    int FindField(const QByteArray& Name) const;

    QList<TField> FFields;
    bool FExists = false;
};

// The suffix that names a file's extra-information stream.
inline constexpr char16_t APEStreamSuffix[] = u":selvantroinfo";
