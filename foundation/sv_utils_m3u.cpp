#include "foundation/sv_utils_m3u.h"

#include "foundation/ansi_codepage.h"
#include "foundation/file_utils.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <atomic>
#include <utility>

const QString KExtM3U = QStringLiteral("#EXTM3U");
const QString KExtInf = QStringLiteral("#EXTINF:");

namespace {

std::atomic<bool> GLoadUTF8{false};

bool IsSeparator(QChar c)
{
    return c == u'/' || c == u'\\';
}

// Windows path forms: "D:..." or "\\server...".
bool IsWindowsAbsolute(const QString& path)
{
    return (path.size() >= 2 && path[1] == u':') || path.startsWith(QLatin1String("\\\\"));
}

// "D:" or "\\server\share" of a Windows path; "" for our own paths.
QString ExtractFileDrive(const QString& path)
{
    if (path.size() >= 2 && path[1] == u':')
        return path.left(2);
    if (path.startsWith(QLatin1String("\\\\"))) {
        qsizetype n = 0;
        for (qsizetype i = 2; i < path.size(); ++i) {
            if (IsSeparator(path[i]) && ++n == 2)
                return path.left(i);
        }
        return path;
    }
    return QString();
}

QString ExtractFileExt(const QString& path)
{
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (path[i] == u'.')
            return path.mid(i);
        if (IsSeparator(path[i]) || path[i] == u':')
            break;
    }
    return QString();
}

// The run time's integer reading: leading blanks, a sign, decimal or "$"/"0x" hex
// digits, nothing after them; anything else (overflow included) is not a number.
int32_t StrToIntDef(QStringView text, int32_t fallback)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    int base = 10;
    if (i < text.size() && text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    if (i >= text.size())
        return fallback;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        int d = -1;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        if (d < 0)
            return fallback;
        value = value * base + d;
        if (value > int64_t(INT32_MAX) + 1)
            return fallback;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        return fallback;
    return int32_t(value);
}

// Lines as the run time's string list takes a text: CR LF, CR and LF each end a
// line, and a break at the very end adds no empty line. A file's lines are decoded
// one at a time from its bytes (CR and LF are never part of another character in
// these encodings), so no decoded copy of the whole file is held.
class TLineReader
{
public:
    // The lines of a playlist text.
    explicit TLineReader(const QString& text) : FText(text), FKind(kText), FSize(text.size()) {}

    // The lines of a file's bytes; Open reads them.
    TLineReader() = default;

    int32_t Open(const QString& fileName, TPlaylistTextEncoding defaultEncoding)
    {
        if (!QFileInfo::exists(fileName))
            return plrNotFound;
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            return plrStreamError;
        const qint64 size = file.size();
        if (size > MaxPlaylistFileSize)
            return plrTooLarge;
        // A buffer of the file's own size; a file that grew since its size was taken
        // is read on, up to one byte beyond the cap, which tells it is too large.
        FBytes = QByteArray(size, Qt::Uninitialized);
        const qint64 got = file.read(FBytes.data(), size);
        if (got < 0)
            return plrStreamError;
        FBytes.resize(got);
        char chunk[65536];
        for (;;) {
            const qint64 n = file.read(chunk, qMin<qint64>(sizeof chunk, MaxPlaylistFileSize + 1 - FBytes.size()));
            if (n < 0)
                return plrStreamError;
            if (n == 0)
                break;
            FBytes.append(chunk, n);
            if (FBytes.size() > MaxPlaylistFileSize)
                return plrTooLarge;
        }
        if (fileName.endsWith(QLatin1String(".m3u8"), Qt::CaseInsensitive))
            defaultEncoding = pteUTF8;
        return ChooseEncoding(defaultEncoding) ? 0 : plrDecodeError;
    }

    // The next line into line; false at the end and on text that cannot be decoded (Failed).
    bool Next(QString& line)
    {
        if (FPos >= FSize || FFailed)
            return false;
        switch (FKind) {
        case kText: {
            const QChar* p = FText.constData();
            const qsizetype start = FPos;
            qsizetype i = FPos;
            while (i < FSize && p[i] != u'\r' && p[i] != u'\n')
                ++i;
            line = FText.mid(start, i - start);
            FPos = SkipBreak(i, [p](qsizetype k) { return p[k].unicode(); });
            return true;
        }
        case kAnsi:
        case kUtf8: {
            const char* p = FBytes.constData();
            const qsizetype start = FPos;
            qsizetype i = FPos;
            while (i < FSize && p[i] != '\r' && p[i] != '\n')
                ++i;
            FPos = SkipBreak(i, [p](qsizetype k) { return char16_t(uchar(p[k])); });
            if (FKind == kAnsi)
                line = AnsiDecode(QByteArray::fromRawData(p + start, i - start));
            else if (!Decode(QByteArrayView(p + start, i - start), line))
                return false;
            break;
        }
        case kUtf16LE:
        case kUtf16BE: {
            const uchar* p = reinterpret_cast<const uchar*>(FBytes.constData());
            const bool le = FKind == kUtf16LE;
            const auto unit = [p, le](qsizetype k) {
                return le ? char16_t(p[2 * k] | (p[2 * k + 1] << 8)) : char16_t((p[2 * k] << 8) | p[2 * k + 1]);
            };
            const qsizetype start = FPos;
            qsizetype i = FPos;
            while (i < FSize && unit(i) != u'\r' && unit(i) != u'\n')
                ++i;
            FPos = SkipBreak(i, unit);
            if (!Decode(QByteArrayView(FBytes.constData() + 2 * start, 2 * (i - start)), line))
                return false;
            break;
        }
        }
        line.replace(QChar(0), QChar(0x14));
        return true;
    }

    bool Failed() const { return FFailed; }

    // Back to the first line.
    void Rewind()
    {
        FPos = FStart;
        FFailed = false;
        FFirst = true;
    }

    // At least the number of lines: the breaks (CR LF counted once) plus one.
    qsizetype MaxLines() const
    {
        if (FKind != kAnsi && FKind != kUtf8)
            return 0; // not counted: UTF-16 files are rare
        const char* p = FBytes.constData();
        qsizetype n = 1;
        for (qsizetype i = FStart; i < FSize; ++i)
            n += p[i] == '\n' || (p[i] == '\r' && (i + 1 == FSize || p[i + 1] != '\n'));
        return n;
    }

private:
    enum TKind { kText, kAnsi, kUtf8, kUtf16LE, kUtf16BE };

    bool ChooseEncoding(TPlaylistTextEncoding defaultEncoding)
    {
        FSize = FBytes.size();
        if (FBytes.startsWith("\xEF\xBB\xBF")) {
            FKind = kUtf8;
            FStart = 3;
        } else if (FBytes.startsWith("\xFF\xFE")) {
            FKind = kUtf16LE;
            FStart = 2;
        } else if (FBytes.startsWith("\xFE\xFF")) {
            FKind = kUtf16BE;
            FStart = 2;
        } else {
            FKind = defaultEncoding == pteUTF8 ? kUtf8 : kAnsi; // every ANSI byte has a character
        }
        if (FKind == kUtf16LE || FKind == kUtf16BE) {
            if ((FSize - FStart) % 2 != 0)
                return false;
            // Positions count code units from here on.
            FSize = (FSize - FStart) / 2 + 1;
            FStart = 1;
        }
        FPos = FStart;
        return true;
    }

    // Past the CR LF, CR or LF at i.
    template <class F> qsizetype SkipBreak(qsizetype i, F at) const
    {
        if (i < FSize && at(i) == u'\r')
            ++i;
        if (i < FSize && at(i) == u'\n')
            ++i;
        return i;
    }

    // Only the first line may begin with a byte-order mark that goes (as when the text
    // is decoded whole); a later line keeps one as its character.
    bool Decode(QByteArrayView bytes, QString& line)
    {
        const QStringConverter::Encoding encoding = FKind == kUtf8      ? QStringConverter::Utf8
                                                    : FKind == kUtf16LE ? QStringConverter::Utf16LE
                                                                        : QStringConverter::Utf16BE;
        QStringDecoder decoder(encoding,
                               FFirst ? QStringConverter::Flag::Stateless
                                      : QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        FFirst = false;
        line = decoder.decode(bytes);
        FFailed = decoder.hasError();
        return !FFailed;
    }

    QString FText;
    QByteArray FBytes;
    TKind FKind = kAnsi;
    qsizetype FStart = 0; // the first line's position
    qsizetype FPos = 0;   // the next line's: a character, byte or code unit (UTF-16, from 1)
    qsizetype FSize = 0;
    bool FFirst = true;
    bool FFailed = false;
};

bool IsSpecialForResolving(const QString& line)
{
    const QString ext = ExtractFileExt(line);
    if (ext == QLatin1String(".command") || ext == QLatin1String(".comment"))
        return true;
    static const char* const heads[] = {"tts", "saytime", "dtmf", "teaser", "pause"};
    const QString lower = line.toLower();
    for (const char* head : heads) {
        if (lower.startsWith(QLatin1String(head)))
            return true;
    }
    return false;
}

} // namespace

int32_t ReadPlaylistFileLines(const QString& fileName, TPlaylistTextEncoding defaultEncoding, QStringList& lines)
{
    lines.clear();
    TLineReader reader;
    const int32_t res = reader.Open(fileName, defaultEncoding);
    if (res < 0)
        return res;
    lines.reserve(reader.MaxLines());
    QString line;
    while (reader.Next(line))
        lines.append(std::move(line));
    if (reader.Failed()) {
        lines.clear();
        return plrDecodeError;
    }
    return 0;
}

QString PlaylistFolderPart(const QString& path)
{
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (IsSeparator(path[i]) || path[i] == u':')
            return path.left(i + 1);
    }
    return QString();
}

bool IsRelativePlaylistPath(const QString& text)
{
    if (IsURL(text))
        return false;
    if (text.size() < 2)
        return true;
    return !text.startsWith(u'/') && !IsWindowsAbsolute(text);
}

QString ResolvePlaylistLine(const QString& line, const QString& playlistFile)
{
    if (line.size() < 2)
        return line;
    // A Windows playlist keeps its own separators; ours get "/" throughout.
    const bool windowsBase = IsWindowsAbsolute(playlistFile);
    const QChar sep = windowsBase ? u'\\' : u'/';
    QString rest = line;
    QString base;
    if (IsSeparator(line[0])) {
        rest = line.mid(1);
        base = ExtractFileDrive(playlistFile) + sep;
    } else {
        base = PlaylistFolderPart(playlistFile);
        if (!windowsBase)
            base.replace(u'\\', u'/');
    }
    if (!windowsBase)
        rest.replace(u'\\', u'/');
    return base + rest;
}

int32_t ReadM3UEntries(const QString& source, bool isText, const std::function<void(qsizetype count)>& onCount,
                       const std::function<void(TPlaylistEntry& entry)>& onEntry)
{
    TLineReader reader(isText ? source : QString());
    if (!isText) {
        const int32_t res = reader.Open(source, GLoadUTF8 ? pteUTF8 : pteAnsi);
        if (res < 0)
            return res;
    }

    // A first pass decodes every line and counts the entries: a file that cannot be
    // decoded gives none, and the caller can size its list exactly.
    QString line;
    qsizetype count = 0;
    while (reader.Next(line)) {
        if (line.contains(KExtInf)) {
            QString location;
            reader.Next(location);
        } else if (line.trimmed() == KExtM3U) {
            continue;
        }
        ++count;
    }
    if (reader.Failed())
        return plrDecodeError;
    if (onCount)
        onCount(count);

    reader.Rewind();
    while (reader.Next(line)) {
        if (line.trimmed() == KExtM3U)
            continue;

        TPlaylistEntry e;
        QString location;
        int32_t seconds = 0;
        const qsizetype inf = line.indexOf(KExtInf);
        if (inf >= 0) {
            QStringView rest = QStringView(line).mid(inf + KExtInf.size());
            const qsizetype comma = rest.indexOf(u',');
            if (comma >= 0) {
                seconds = StrToIntDef(rest.left(comma), 0);
                rest = rest.mid(comma + 1);
            }
            e.Title = rest.toString();
            reader.Next(location);
        } else {
            location = std::move(line);
            SplitArtistTitleFromFileName(location, e.Artist, e.Title);
        }
        if (!isText && IsRelativePlaylistPath(location) && !IsSpecialForResolving(location))
            location = ResolvePlaylistLine(location, source);
        e.Duration = int64_t(seconds) * 1000;
        e.Filename = std::move(location);
        e.TrackId = -1;
        onEntry(e);
    }
    return 0;
}

int32_t LoadM3UEntries(const QString& source, TPlaylistEntryArr& entries, bool isText)
{
    entries.clear();
    return ReadM3UEntries(
        source, isText, [&](qsizetype count) { entries.reserve(count); },
        [&](TPlaylistEntry& e) { entries.append(std::move(e)); });
}

int32_t LoadM3UFile(const QString& fileName, TPlaylistEntryArr& entries)
{
    return LoadM3UEntries(fileName, entries, false);
}

int32_t LoadFolderEntries(const QString& folder, TPlaylistEntryArr& entries)
{
    entries.clear();
    QString base = folder;
    if (!base.isEmpty() && !IsSeparator(base.back()))
        base += u'/';
    for (const QFileInfo& info : ListFolderEntries(folder)) {
        if (info.isDir())
            continue;
        const QString name = info.fileName();
        if (!IsPlayableFile(ExtractFileExt(name)))
            continue;
        TPlaylistEntry e;
        e.Filename = base + name;
        e.Artist = ExtractFileTitle(name);
        entries.append(std::move(e));
    }
    return int32_t(entries.size());
}

int64_t GetM3UTotalSeconds(const QString& fileName)
{
    TLineReader reader;
    if (reader.Open(fileName, pteAnsi) < 0)
        return 0;
    QString line;
    if (!reader.Next(line) || line.trimmed() != KExtM3U)
        return 0;
    int64_t total = 0;
    while (reader.Next(line)) {
        const qsizetype inf = line.indexOf(KExtInf);
        if (inf < 0)
            continue;
        const QStringView rest = QStringView(line).mid(inf + KExtInf.size());
        const qsizetype comma = rest.indexOf(u',');
        if (comma >= 0)
            total += StrToIntDef(rest.left(comma), 0);
        reader.Next(line); // the entry line
    }
    return reader.Failed() ? 0 : total;
}

void SetPlaylistLoadUTF8()
{
    GLoadUTF8 = true;
}

void ResetPlaylistLoadUTF8()
{
    GLoadUTF8 = false;
}

bool IsPlaylistLoadUTF8()
{
    return GLoadUTF8;
}
