#include "foundation/inifiles.h"

#include "foundation/ansi_codepage.h"
#include "foundation/file_utils.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>

const TCustomIniFile::TSection* TCustomIniFile::FindSection(const QString& name) const
{
    for (const TSection& s : FSections)
        if (s.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

TCustomIniFile::TSection* TCustomIniFile::FindSection(const QString& name)
{
    return const_cast<TSection*>(static_cast<const TCustomIniFile*>(this)->FindSection(name));
}

QString TCustomIniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    if (const TSection* s = FindSection(section))
        for (const TEntry& e : s->Entries)
            if (e.Key.compare(key, Qt::CaseInsensitive) == 0)
                return e.Value;
    return defaultValue;
}

void TCustomIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    TSection* s = FindSection(section);
    if (!s) {
        FSections.push_back({section.trimmed(), {}});
        s = &FSections.back();
    }
    for (TEntry& e : s->Entries)
        if (e.Key.compare(key, Qt::CaseInsensitive) == 0) {
            e.Value = value;
            return;
        }
    s->Entries.push_back({key.trimmed(), value});
}

static bool ParseInt64(QString text, int64_t& value)
{
    text = text.trimmed();
    bool ok = false;
    if (text.startsWith('$'))
        value = text.mid(1).toLongLong(&ok, 16);
    else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = text.mid(2).toLongLong(&ok, 16);
    else
        value = text.toLongLong(&ok, 10);
    return ok;
}

int32_t TCustomIniFile::ReadInteger(const QString& section, const QString& key, int32_t defaultValue) const
{
    int64_t v = 0;
    if (!ParseInt64(ReadString(section, key, QString()), v) || v < INT32_MIN || v > UINT32_MAX)
        return defaultValue;
    return int32_t(uint32_t(v)); // "$FFFFFFFF" reads as -1, as hexadecimal numbers do
}

void TCustomIniFile::WriteInteger(const QString& section, const QString& key, int32_t value)
{
    WriteString(section, key, QString::number(value));
}

int64_t TCustomIniFile::ReadInt64(const QString& section, const QString& key, int64_t defaultValue) const
{
    int64_t v = 0;
    return ParseInt64(ReadString(section, key, QString()), v) ? v : defaultValue;
}

void TCustomIniFile::WriteInt64(const QString& section, const QString& key, int64_t value)
{
    WriteString(section, key, QString::number(value));
}

bool TCustomIniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const
{
    int64_t v = 0;
    return ParseInt64(ReadString(section, key, QString()), v) ? v != 0 : defaultValue;
}

void TCustomIniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

double TCustomIniFile::ReadFloat(const QString& section, const QString& key, double defaultValue) const
{
    bool ok = false;
    double v = ReadString(section, key, QString()).trimmed().toDouble(&ok);
    return ok ? v : defaultValue;
}

void TCustomIniFile::WriteFloat(const QString& section, const QString& key, double value)
{
    WriteString(section, key, QString::number(value, 'g', 17));
}

bool TCustomIniFile::SectionExists(const QString& section) const
{
    return FindSection(section) != nullptr;
}

bool TCustomIniFile::ValueExists(const QString& section, const QString& key) const
{
    if (const TSection* s = FindSection(section))
        for (const TEntry& e : s->Entries)
            if (e.Key.compare(key, Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

QStringList TCustomIniFile::ReadSections() const
{
    QStringList r;
    for (const TSection& s : FSections)
        r << s.Name;
    return r;
}

QStringList TCustomIniFile::ReadSection(const QString& section) const
{
    QStringList r;
    if (const TSection* s = FindSection(section))
        for (const TEntry& e : s->Entries)
            r << e.Key;
    return r;
}

QStringList TCustomIniFile::ReadSectionValues(const QString& section) const
{
    QStringList r;
    if (const TSection* s = FindSection(section))
        for (const TEntry& e : s->Entries)
            r << e.Key + '=' + e.Value;
    return r;
}

void TCustomIniFile::EraseSection(const QString& section)
{
    for (auto it = FSections.begin(); it != FSections.end(); ++it)
        if (it->Name.compare(section, Qt::CaseInsensitive) == 0) {
            FSections.erase(it);
            return;
        }
}

void TCustomIniFile::DeleteKey(const QString& section, const QString& key)
{
    if (TSection* s = FindSection(section))
        for (auto it = s->Entries.begin(); it != s->Entries.end(); ++it)
            if (it->Key.compare(key, Qt::CaseInsensitive) == 0) {
                s->Entries.erase(it);
                return;
            }
}

void TCustomIniFile::Clear()
{
    FSections.clear();
}

QString TCustomIniFile::Text() const
{
    QString out;
    for (const TSection& s : FSections) {
        out += '[' + s.Name + "]\r\n";
        for (const TEntry& e : s.Entries)
            out += e.Key + '=' + e.Value + "\r\n";
        out += QLatin1String("\r\n");
    }
    return out;
}

void TCustomIniFile::SetText(const QString& text)
{
    FSections.clear();
    TSection* current = nullptr;
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            current = FindSection(name);
            if (!current) {
                FSections.push_back({name, {}});
                current = &FSections.back();
            }
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (!current || eq <= 0)
            continue; // a line before the first section, or not a key: not part of the data
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        bool found = false;
        for (const TEntry& e : current->Entries)
            if (e.Key.compare(key, Qt::CaseInsensitive) == 0) {
                found = true; // the first of duplicate keys wins, as the platform's reader has it
                break;
            }
        if (!found)
            current->Entries.push_back({key, value});
    }
}

// ---------------------------------------------------------------------------

TMemIniFile::TMemIniFile(const QString& fileName, TEncoding encoding) : FFileName(fileName), FEncoding(encoding)
{
    try {
        Reload();
    } catch (const EStreamError&) {
        // An unreadable file reads as an empty one; saving reports the real problem.
    }
}

void TMemIniFile::Reload()
{
    Clear();
    QFile f(FFileName);
    if (!f.exists())
        return;
    if (!f.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(FFileName, f.errorString()));
    const QByteArray bytes = f.readAll();
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(bytes.mid(3));
    } else if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder d(QStringDecoder::Utf16LE);
        text = d.decode(bytes.mid(2));
    } else if (bytes.startsWith("\xFE\xFF")) {
        QStringDecoder d(QStringDecoder::Utf16BE);
        text = d.decode(bytes.mid(2));
    } else {
        QStringDecoder utf8(QStringDecoder::Utf8);
        text = utf8.decode(bytes);
        if (utf8.hasError())
            text = AnsiDecode(bytes);
    }
    SetText(text);
}

void TMemIniFile::UpdateFile(bool privateFile) const
{
    WriteFileAtomic(FFileName, Bytes(), privateFile);
}

QByteArray TMemIniFile::Bytes() const
{
    const QString text = Text();
    QByteArray bytes;
    switch (FEncoding) {
    case ieUtf8:
        bytes = text.toUtf8();
        break;
    case ieUtf8Bom:
        bytes = "\xEF\xBB\xBF" + text.toUtf8();
        break;
    case ieUtf16: {
        QStringEncoder e(QStringEncoder::Utf16LE);
        bytes = "\xFF\xFE" + QByteArray(e.encode(text));
        break;
    }
    case ieAnsi:
        bytes = AnsiEncode(text);
        break;
    }
    return bytes;
}
