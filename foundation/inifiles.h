#pragma once

// Plain INI files ("[Section]", "Key=Value", ";" comments), read and written whole
// through an in-memory object, as the small settings files and presets are.
// Section and key names compare without regard to case; names and values are
// trimmed of blanks; the order of sections and keys is kept.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class TCustomIniFile
{
public:
    TCustomIniFile() = default;
    virtual ~TCustomIniFile() = default;

    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    void WriteString(const QString& section, const QString& key, const QString& value);
    // Numbers: decimal or "$"/"0x" hexadecimal; a value that is not one gives the default.
    int32_t ReadInteger(const QString& section, const QString& key, int32_t defaultValue) const;
    void WriteInteger(const QString& section, const QString& key, int32_t value);
    int64_t ReadInt64(const QString& section, const QString& key, int64_t defaultValue) const;
    void WriteInt64(const QString& section, const QString& key, int64_t value);
    // "0" is false, any other number true; other texts give the default. Written as "1"/"0".
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;
    void WriteBool(const QString& section, const QString& key, bool value);
    // "." as the decimal separator.
    double ReadFloat(const QString& section, const QString& key, double defaultValue) const;
    void WriteFloat(const QString& section, const QString& key, double value);

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QStringList ReadSections() const;
    QStringList ReadSection(const QString& section) const;       // the keys
    QStringList ReadSectionValues(const QString& section) const; // "key=value" lines
    void EraseSection(const QString& section);
    void DeleteKey(const QString& section, const QString& key);
    void Clear();

    // The INI text, lines ending with CR LF, an empty line after each section.
    QString Text() const;
    void SetText(const QString& text);

protected:
    struct TEntry
    {
        QString Key;
        QString Value;
    };
    struct TSection
    {
        QString Name;
        std::vector<TEntry> Entries;
    };
    const TSection* FindSection(const QString& name) const;
    TSection* FindSection(const QString& name);
    std::vector<TSection> FSections;
};

// An INI file held in memory: the constructor reads the file (a missing file is
// empty), UpdateFile writes it back whole (atomically, see WriteFileAtomic).
// Reading detects a UTF-8 or UTF-16 byte-order mark, takes valid UTF-8 as such and
// anything else as the ANSI code page; writing uses UTF-8 without a byte-order mark
// unless told otherwise.
class TMemIniFile : public TCustomIniFile
{
public:
    enum TEncoding { ieUtf8, ieUtf8Bom, ieUtf16, ieAnsi };

    explicit TMemIniFile(const QString& fileName, TEncoding encoding = ieUtf8);

    QString FileName() const { return FFileName; }
    // Throws EStreamError (EFCreateError / EWriteError) when the file cannot be written.
    void UpdateFile(bool privateFile = false) const;
    // The file's bytes as UpdateFile writes them, in the file's encoding.
    QByteArray Bytes() const;
    // Throws EFOpenError when an existing file cannot be read (the constructor does not).
    void Reload();

private:
    QString FFileName;
    TEncoding FEncoding;
};
