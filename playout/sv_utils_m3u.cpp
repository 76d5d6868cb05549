/*
 * Reads M3U playlists and folders into TPlaylistEntry records, and writes a TPlaylist back as M3U
 * text or a file. Reading runs in stages: ReadPlaylistFileLines loads the bytes, decodes them and
 * splits them into lines, LoadM3UEntries pairs each #EXTINF line with the location after it, and
 * ResolvePlaylistLine bases a relative location on the playlist's own folder. One process-wide
 * flag chooses UTF-8 or ANSI for these loads and has to be set before a load begins. Writing goes
 * the other way: it can cut the playlist's folder off the locations and add a state file whose
 * items match the entries by position.
 */
#include "playout/sv_utils_m3u.h"

#include "foundation/ansi_codepage.h"
#include "foundation/com_stream.h"
#include "foundation/file_utils.h"
#include "foundation/sv_utils.h"
#include "playout/audio_playback_playlist.h"
#include "playout/sv_utils_items.h"
#include "playout/sv_utils_playliststate.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <atomic>

namespace {

// Read once at the start of a load in LoadM3UEntries, so a change during a load has no effect on
// it. GetM3UTotalSeconds ignores it and passes ANSI. Atomic, so threads may set and read it
// without a data race.
std::atomic<bool> GLoadUTF8{false};

// The header has to be the whole line once trimmed, while the #EXTINF tag is searched for anywhere
// in a line. Both are case-sensitive.
const QString KExtM3U = QStringLiteral("#EXTM3U");
const QString KExtInf = QStringLiteral("#EXTINF:");

bool IsSeparator(QChar c)
{
    return c == u'/' || c == u'\\';
}

// Windows path forms: "D:..." or "\\server...".
bool IsWindowsAbsolute(const QString& path)
{
    // Only the colon in second place is tested, not the drive letter before it. The network form
    // needs two backslashes; "//server" does not count.
    return (path.size() >= 2 && path[1] == u':') || path.startsWith(QLatin1String("\\\\"));
}

// The folder part with its trailing separator ("" when there is none); a drive
// colon ends the folder part as well, as on Windows.
QString ExtractFilePath(const QString& path)
{
    // Searched from the end: "D:\a\b.mp3" gives "D:\a\", and "D:b.mp3" gives "D:".
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (IsSeparator(path[i]) || path[i] == u':')
            return path.left(i + 1);
    }
    return QString();
}

// "D:" or "\\server\share" of a Windows path; "" for our own paths.
QString ExtractFileDrive(const QString& path)
{
    if (path.size() >= 2 && path[1] == u':')
        return path.left(2);
    if (path.startsWith(QLatin1String("\\\\"))) {
        // Counts separators after the leading two. In "\\srv\music\a.mp3" the second one stands
        // before "a.mp3", so the result is "\\srv\music"; with fewer than two the whole path is
        // the drive.
        qsizetype n = 0;
        for (qsizetype i = 2; i < path.size(); ++i) {
            if (IsSeparator(path[i]) && ++n == 2)
                return path.left(i);
        }
        return path;
    }
    return QString();
}

// The extension with its dot. A separator or colon ends the search, so the dot of a folder does
// not count: "/a.b/song" gives "".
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
    // A sign or hex prefix with no digit after it, or an empty text, is not a number.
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
        // Tested after every digit, so the 64-bit value cannot overflow however long the text is.
        // The limit lies one above INT32_MAX to let "-2147483648" through; the range check after
        // the sign is applied then refuses a positive 2147483648.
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
        // Two separate tests take CR LF as one break, yet leave a second break for the next round:
        // "a", CR LF, CR LF, "b" gives "a", "" and "b".
        if (p < end && *p == u'\r')
            ++p;
        if (p < end && *p == u'\n')
            ++p;
    }
}

// A byte-order mark wins over defaultEncoding and is not part of the text. False means the bytes
// are not valid in the chosen encoding; text may have been assigned by then and must not be used.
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
    // UTF-16 units take two bytes, so an odd length means the last one is cut off.
    if (encoding != QStringConverter::Utf8 && body.size() % 2 != 0)
        return false;
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    text = decoder.decode(body);
    return !decoder.hasError();
}

QString OneLine(QString text)
{
    if (text.contains(u'\r') || text.contains(u'\n')) {
        // The pair goes first, otherwise CR LF would become two blanks.
        text.replace(QLatin1String("\r\n"), QLatin1String(" "));
        text.replace(u'\r', u' ');
        text.replace(u'\n', u' ');
    }
    return text;
}

// True for lines that LoadM3UEntries must keep as they stand instead of putting a folder before
// them. The heads match as prefixes in any letter case, while the two extensions must match
// exactly.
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

// Returns 0 or one of the plr codes. The list is emptied first and filled only at the very end, so
// it is empty after every failure.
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
    // A read may deliver less than the size asked for; this drops the uninitialised rest before
    // anything decodes it.
    bytes.resize(got);
    char chunk[65536];
    for (;;) {
        // At most MaxPlaylistFileSize bytes are held here, so at least one byte is always asked
        // for and a result of 0 can only mean the end of the file.
        const qint64 n = file.read(chunk, qMin<qint64>(sizeof chunk, MaxPlaylistFileSize + 1 - bytes.size()));
        if (n < 0)
            return plrStreamError;
        if (n == 0)
            break;
        bytes.append(chunk, n);
        if (bytes.size() > MaxPlaylistFileSize)
            return plrTooLarge;
    }

    // The extension overrides the caller's choice, but a byte-order mark still overrides both in
    // DecodeText.
    if (fileName.endsWith(QLatin1String(".m3u8"), Qt::CaseInsensitive))
        defaultEncoding = pteUTF8;
    QString text;
    if (!DecodeText(bytes, defaultEncoding, text))
        return plrDecodeError;
    text.replace(QChar(0), QChar(0x14));
    SplitLines(text, lines);
    return 0;
}

// A single leading backslash still counts as relative, because ResolvePlaylistLine has to add the
// playlist's drive to it. Texts shorter than two characters count too, and that method hands them
// back unchanged.
bool IsRelativePlaylistPath(const QString& text)
{
    if (IsURL(text))
        return false;
    if (text.size() < 2)
        return true;
    return !text.startsWith(u'/') && !IsWindowsAbsolute(text);
}

// With "D:\lists\day.m3u", "jingles\a.mp3" becomes "D:\lists\jingles\a.mp3" and "\music\a.mp3"
// becomes "D:\music\a.mp3". With "/srv/lists/day.m3u" the first becomes
// "/srv/lists/jingles/a.mp3". The parts are only joined; ".." is not worked out.
QString ResolvePlaylistLine(const QString& line, const QString& playlistFile)
{
    if (line.size() < 2)
        return line;
    // A Windows playlist keeps its own separators; ours get "/" throughout.
    const bool windowsBase = IsWindowsAbsolute(playlistFile);
    const QChar sep = windowsBase ? u'\\' : u'/';
    QString rest = line;
    QString base;
    // A rooted location keeps only the drive or share of the playlist. Our own paths have none, so
    // the base is then just "/".
    if (IsSeparator(line[0])) {
        rest = line.mid(1);
        base = ExtractFileDrive(playlistFile) + sep;
    } else {
        base = ExtractFilePath(playlistFile);
        if (!windowsBase)
            base.replace(u'\\', u'/');
    }
    if (!windowsBase)
        rest.replace(u'\\', u'/');
    return base + rest;
}

// The source is the M3U text itself with isText, otherwise a file name. Returns 0, or the negative
// code of the failed read with entries left empty.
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
    // Has to skip and pair lines just as the loop below does: an #EXTINF line and the line after
    // it make one entry, and header lines make none.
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
        // "#EXTINF:215,Artist - Song" gives 215 seconds and the title "Artist - Song". Without a
        // comma the whole rest is the title and the duration stays 0, as it does when the part
        // before the comma is not a plain integer.
        const qsizetype inf = line.indexOf(KExtInf);
        if (inf >= 0) {
            QString rest = line.mid(inf + KExtInf.size());
            const qsizetype comma = rest.indexOf(u',');
            if (comma >= 0) {
                seconds = StrToIntDef(rest.left(comma), 0);
                rest = rest.mid(comma + 1);
            }
            e.Title = rest;
            // Moving the index on keeps the location from being read again as an entry of its own.
            // An #EXTINF on the last line leaves the location empty.
            if (i + 1 < lines.size())
                location = lines[++i];
        } else {
            location = line;
            SplitArtistTitleFromFileName(location, e.Artist, e.Title);
        }
        // Pasted text has no folder to start from, so its locations stay as written.
        if (!isText && IsRelativePlaylistPath(location) && !IsSpecialForResolving(location))
            location = ResolvePlaylistLine(location, source);
        // Widened before the multiplication, since seconds near the 32-bit limit would overflow as
        // milliseconds.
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

// Returns the number of entries, not a result code. Subfolders are skipped, not searched.
int32_t LoadFolderEntries(const QString& folder, TPlaylistEntryArr& entries)
{
    entries.clear();
    QString base = folder;
    // An empty folder name gets no separator, so the file names stay bare instead of pointing to
    // the root.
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

// Adds up the #EXTINF seconds without building entries. The result is 0 for a file that cannot be
// read or whose first line is not the header; seconds that are not a number add 0.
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

// Holds for later loads on every thread until ResetPlaylistLoadUTF8. Calls do not nest: one reset
// undoes any number of sets.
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

// --- Writing -------------------------------------------------------------------

QString GetCommonPath(const TPlaylist& playlist)
{
    if (playlist.Count() == 0)
        return QString();
    const QString first = playlist[0]->FN;
    // n is the length of the beginning shared by all names seen so far and can only shrink.
    // "/m/rock/a.mp3" and "/m/rocky/b.mp3" share "/m/rock", which the last loop cuts back to the
    // folder "/m/".
    qsizetype n = first.size();
    for (int32_t i = 1; i < playlist.Count() && n > 1; ++i) {
        const QString& name = playlist[i]->FN;
        n = std::min(n, name.size());
        for (qsizetype p = 0; p < n; ++p) {
            if (first[p] != name[p]) {
                n = p;
                break;
            }
        }
    }
    for (qsizetype p = n - 1; p >= 0; --p) {
        if (IsSeparator(first[p]))
            return first.left(p + 1);
    }
    return QString();
}

namespace {

// The order decides: the broadcast title if it is not blank, then the command text of a pause,
// then nothing for a URL, and the track title for the rest.
QString ExtInfTitle(const TPlaylistItem& item)
{
    const QString broadcast = item.BroadcastTitle.trimmed();
    if (!broadcast.isEmpty())
        return broadcast;
    if (IsPauseItem(item.FN))
        return item.FN.trimmed();
    if (IsURL(item.FN))
        return QString();
    return item.TrackTitle;
}

} // namespace

QString SavePlaylistM3U(const TPlaylist& playlist, const QString& fileName, TSavePlaylistFlags flags)
{
    const bool toFile = !fileName.isEmpty();
    const bool saveState = toFile && flags.testFlag(spSaveState);
    TPlaylistState state;

    // Number of characters cut from every location. It stays 0 unless the common folder lies in or
    // below the playlist's folder, so that no name loses characters that are not that folder.
    qsizetype baseLength = 0;
    if (toFile && flags.testFlag(spUseCommonPath)) {
        const QString folder = ExtractFilePath(fileName);
        if (!folder.isEmpty() && GetCommonPath(playlist).startsWith(folder))
            baseLength = folder.size();
    }

    int32_t first = 0;
    // The current track itself is left out. When it is not found in the list, writing starts at
    // the first item.
    if (flags.testFlag(spFromPlaying) && playlist.CurrentTrack()) {
        const int32_t current = playlist.IndexOf(playlist.CurrentTrack());
        if (current >= 0)
            first = current + 1;
    }

    QString text;
    text.reserve(qsizetype(playlist.Count() - first) * 160 + 16);
    text += KExtM3U;
    text += QLatin1String("\r\n");
    for (int32_t i = first; i < playlist.Count(); ++i) {
        const TPlaylistItem& item = *playlist[i];
        text += KExtInf;
        text += QString::number(item.GetDuration() / 1000); // towards zero, sign kept
        text += u',';
        text += OneLine(ExtInfTitle(item));
        text += QLatin1String("\r\n");
        // Cut before trimming, because baseLength was measured on the untrimmed names.
        text += OneLine(item.FN.mid(baseLength).trimmed());
        text += QLatin1String("\r\n");
        if (saveState) {
            // Added in the same round as the entry's two lines, which keeps state item and entry
            // at the same position.
            TPlaylistStateItem* s = state.C->Add();
            s->Played = item.Played;
            s->Scheduled = item.Scheduled;
            s->CueIn = item.CueIn;
            s->FadeIn = item.FadeIn;
            s->FadeOut = item.FadeOut;
            s->CueOut = item.CueOut;
            s->Mix = item.Mix;
            s->Level = item.Level;
        }
    }
    if (!toFile)
        return text;

    QByteArray bytes;
    if (fileName.endsWith(QLatin1String(".m3u"), Qt::CaseInsensitive) && !flags.testFlag(spForceUTF8))
        bytes = AnsiEncode(text);
    else
        bytes = QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
    // The playlist goes first; if this raises, the state file is not touched.
    WriteFileAtomic(fileName, bytes);
    if (saveState)
        SaveComponentToBinaryFile(&state, PlaylistStateFileName(fileName));
    return QString();
}
