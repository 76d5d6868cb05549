#include "foundation/sv_utils_m3u.h"

#include "foundation/ansi_codepage.h"
#include "foundation/file_utils.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <atomic>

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
int32_t StrToIntDef(const QString& text, int32_t fallback)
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
// line, and a break at the very end adds no empty line.
void SplitLines(const QString& text, QStringList& lines)
{
    lines.clear();
    const QChar* p = text.constData();
    const QChar* end = p + text.size();
    while (p < end) {
        const QChar* start = p;
        while (p < end && *p != u'\r' && *p != u'\n')
            ++p;
        lines.append(QString(start, p - start));
        if (p < end && *p == u'\r')
            ++p;
        if (p < end && *p == u'\n')
            ++p;
    }
}

bool DecodeText(const QByteArray& bytes, TPlaylistTextEncoding defaultEncoding, QString& text)
{
    QStringConverter::Encoding encoding;
    qsizetype skip = 0;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        encoding = QStringConverter::Utf8;
        skip = 3;
    } else if (bytes.startsWith("\xFF\xFE")) {
        encoding = QStringConverter::Utf16LE;
        skip = 2;
    } else if (bytes.startsWith("\xFE\xFF")) {
        encoding = QStringConverter::Utf16BE;
        skip = 2;
    } else if (defaultEncoding == pteUTF8) {
        encoding = QStringConverter::Utf8;
    } else {
        text = AnsiDecode(bytes); // every byte has a character
        return true;
    }
    const QByteArrayView body(bytes.constData() + skip, bytes.size() - skip);
    if (encoding != QStringConverter::Utf8 && body.size() % 2 != 0)
        return false;
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    text = decoder.decode(body);
    return !decoder.hasError();
}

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
    QByteArray bytes(size, Qt::Uninitialized);
    const qint64 got = file.read(bytes.data(), size);
    if (got < 0)
        return plrStreamError;
    bytes.resize(got);
    char chunk[65536];
    for (;;) {
        const qint64 n = file.read(chunk, qMin<qint64>(sizeof chunk, MaxPlaylistFileSize + 1 - bytes.size()));
        if (n < 0)
            return plrStreamError;
        if (n == 0)
            break;
        bytes.append(chunk, n);
        if (bytes.size() > MaxPlaylistFileSize)
            return plrTooLarge;
    }

    if (fileName.endsWith(QLatin1String(".m3u8"), Qt::CaseInsensitive))
        defaultEncoding = pteUTF8;
    QString text;
    if (!DecodeText(bytes, defaultEncoding, text))
        return plrDecodeError;
    text.replace(QChar(0), QChar(0x14));
    SplitLines(text, lines);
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

int32_t LoadM3UEntries(const QString& source, TPlaylistEntryArr& entries, bool isText)
{
    entries.clear();
    QStringList lines;
    if (isText) {
        SplitLines(source, lines);
    } else {
        const int32_t res = ReadPlaylistFileLines(source, GLoadUTF8 ? pteUTF8 : pteAnsi, lines);
        if (res < 0)
            return res;
    }

    // The exact count first: records are large, and regrowing the array moves them all.
    qsizetype count = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].contains(KExtInf))
            ++i;
        else if (lines[i].trimmed() == KExtM3U)
            continue;
        ++count;
    }
    entries.reserve(count);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.trimmed() == KExtM3U)
            continue;

        TPlaylistEntry e;
        QString location;
        int32_t seconds = 0;
        const qsizetype inf = line.indexOf(KExtInf);
        if (inf >= 0) {
            QString rest = line.mid(inf + KExtInf.size());
            const qsizetype comma = rest.indexOf(u',');
            if (comma >= 0) {
                seconds = StrToIntDef(rest.left(comma), 0);
                rest = rest.mid(comma + 1);
            }
            e.Title = rest;
            if (i + 1 < lines.size())
                location = lines[++i];
        } else {
            location = line;
            SplitArtistTitleFromFileName(location, e.Artist, e.Title);
        }
        if (!isText && IsRelativePlaylistPath(location) && !IsSpecialForResolving(location))
            location = ResolvePlaylistLine(location, source);
        e.Duration = int64_t(seconds) * 1000;
        e.Filename = location;
        e.TrackId = -1;
        entries.append(std::move(e));
    }
    return 0;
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
    QStringList lines;
    if (ReadPlaylistFileLines(fileName, pteAnsi, lines) < 0)
        return 0;
    if (lines.isEmpty() || lines[0].trimmed() != KExtM3U)
        return 0;
    int64_t total = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype inf = lines[i].indexOf(KExtInf);
        if (inf < 0)
            continue;
        const QString rest = lines[i].mid(inf + KExtInf.size());
        const qsizetype comma = rest.indexOf(u',');
        if (comma >= 0)
            total += StrToIntDef(rest.left(comma), 0);
        ++i; // the entry line
    }
    return total;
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
