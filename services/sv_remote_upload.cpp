// The advertisement package upload: unpacking under the archive rules, the package folder,
// the rebasing of the event file and playlists, and the import.
#include "services/sv_remote_upload.h"

#include "foundation/ansi_codepage.h"
#include "foundation/com_settings.h"
#include "foundation/file_utils.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_report.h"
#include "foundation/sv_services.h"
#include "foundation/sv_utils_m3u.h"
#include "scheduler/sv_scheduler.h"
#include "services/sv_backuparchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

// Turns a ZIP posted to the remote server into scheduler events whose files lie in a fresh folder
// under Temp. The handler lets one upload run at a time, picks a folder, unpacks into it while
// checking the entries, points the event file and its playlists at that folder, and then imports
// on the main thread. The rebasing has to precede the import, since the import reads the rewritten
// event file. A refused package loses its folder and gets a 400 reply.
std::mutex GPackageLimitsLock;
TPackageLimits GPackageLimits; // GPackageLimitsLock

// --- Reading the archive from the body's head and its file ---------------------------------

struct TSource
{
    // Head and the file form one stream: Pos counts from the start of Head, and the file begins at
    // Head.size(). Reading, seeking and skipping share Pos.
    QByteArray Head;
    int Fd = -1;
    int64_t FileSize = 0;
    int64_t Pos = 0;
    std::vector<char> Buf = std::vector<char>(256 * 1024);
    int64_t Total() const { return Head.size() + FileSize; }
};

// Hands out the rest of Head first, without copying, then blocks of the file. With a Head of 500
// bytes, Pos 500 reads file offset 0 and Pos 700 reads offset 200. Returning 0 tells libarchive
// that the data has ended.
la_ssize_t ReadCb(struct archive* a, void* d, const void** buf)
{
    auto* s = static_cast<TSource*>(d);
    if (s->Pos < s->Head.size()) {
        *buf = s->Head.constData() + s->Pos;
        const int64_t n = s->Head.size() - s->Pos;
        s->Pos += n;
        return la_ssize_t(n);
    }
    if (s->Fd < 0)
        return 0;
    // pread takes its offset from Pos, so a seek needs no call on the descriptor itself.
    const ssize_t n = ::pread(s->Fd, s->Buf.data(), s->Buf.size(), off_t(s->Pos - s->Head.size()));
    if (n < 0) {
        archive_set_error(a, errno, "read error");
        return -1;
    }
    s->Pos += n;
    *buf = s->Buf.data();
    return n;
}

la_int64_t SeekCb(struct archive*, void* d, la_int64_t AOffset, int AWhence)
{
    auto* s = static_cast<TSource*>(d);
    int64_t pos = AOffset;
    if (AWhence == SEEK_CUR)
        pos += s->Pos;
    else if (AWhence == SEEK_END)
        pos += s->Total();
    // The position just past the last byte is allowed, as a seek to the end needs it.
    if (pos < 0 || pos > s->Total())
        return ARCHIVE_FATAL;
    s->Pos = pos;
    return pos;
}

la_int64_t SkipCb(struct archive*, void* d, la_int64_t ARequest)
{
    auto* s = static_cast<TSource*>(d);
    // Cut to what is left, so Pos cannot pass the end; libarchive accepts a skip shorter than it
    // asked for.
    const int64_t n = std::min<int64_t>(ARequest, s->Total() - s->Pos);
    s->Pos += n;
    return n;
}

struct TArchiveCloser
{
    void operator()(struct archive* a) const { archive_read_free(a); }
};

} // namespace

void SetPackageLimits(const TPackageLimits& ALimits)
{
    std::lock_guard g(GPackageLimitsLock);
    GPackageLimits = ALimits;
}

// Works through the entries in archive order and stops at the first broken rule. Files written up
// to then stay in the folder, which is why the caller has to remove it after a refusal.
QString UnpackPackage(const QByteArray& AHead, const QString& AArchiveFile, const QString& AFolder,
                      const TPackageLimits& ALimits)
{
    TSource src;
    src.Head = AHead;
    if (!AArchiveFile.isEmpty()) {
        src.Fd = ::open(QFile::encodeName(AArchiveFile).constData(), O_RDONLY | O_CLOEXEC);
        if (src.Fd < 0)
            return QStringLiteral("unreadable body");
        struct stat st {};
        ::fstat(src.Fd, &st);
        src.FileSize = st.st_size;
    }
    // Declared before the archive handle, so it is destroyed after it: the descriptor stays open
    // for as long as libarchive may still call ReadCb.
    struct TFdCloser
    {
        int& Fd;
        ~TFdCloser()
        {
            if (Fd >= 0)
                ::close(Fd);
        }
    } closeFd{src.Fd};

    std::unique_ptr<struct archive, TArchiveCloser> a(archive_read_new());
    archive_read_support_format_zip(a.get());
    archive_read_set_read_callback(a.get(), ReadCb);
    archive_read_set_seek_callback(a.get(), SeekCb);
    archive_read_set_skip_callback(a.get(), SkipCb);
    archive_read_set_callback_data(a.get(), &src);
    if (archive_read_open1(a.get()) != ARCHIVE_OK)
        return QStringLiteral("not a ZIP archive");

    const QString root = QDir(AFolder).absolutePath() + QLatin1Char('/');
    int64_t entries = 0;
    int64_t total = 0;
    struct archive_entry* entry = nullptr;
    for (;;) {
        const int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
            return QStringLiteral("damaged archive");
        // Folder entries count too. With a limit of 10000, entry 10001 is refused before its name
        // is looked at.
        if (++entries > ALimits.MaxEntries)
            return QStringLiteral("too many entries");
        const char* utf8 = archive_entry_pathname_utf8(entry);
        // libarchive gives no UTF-8 name when it cannot convert the stored one; the raw bytes are
        // then read in the local encoding.
        const QString raw = utf8 ? QString::fromUtf8(utf8) : QString::fromLocal8Bit(archive_entry_pathname(entry));
        QString why;
        const QString name = CheckedEntryName(raw, {0, 0, true}, why);
        if (name.isEmpty())
            return QStringLiteral("unsafe entry name");
        if (archive_entry_hardlink(entry) || archive_entry_symlink(entry))
            return QStringLiteral("link entry");
        const mode_t type = archive_entry_filetype(entry);
        if (type == AE_IFDIR) {
            // mkpath also succeeds on a folder that exists, so a folder entry may repeat or follow
            // files inside it.
            if (!QDir().mkpath(root + name))
                return QStringLiteral("cannot create a folder");
            continue;
        }
        if (type != AE_IFREG)
            return QStringLiteral("special file entry");
        const QString path = root + name;
        // A ZIP need not list a folder ahead of its files, so the parent is made here.
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return QStringLiteral("cannot create a folder");
        // The folders below root are our own (links are refused), so nothing leads outside.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              0644);
        // O_EXCL makes a second entry of the same name fail instead of overwriting the first.
        if (fd < 0)
            return errno == EEXIST ? QStringLiteral("duplicate entry") : QStringLiteral("cannot write a file");
        int64_t written = 0;
        // The count of archive bytes consumed so far; the difference to it later gives the packed
        // size of this entry alone.
        const int64_t readBefore = archive_filter_bytes(a.get(), -1);
        QString refusal;
        for (;;) {
            const void* buf = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            const int rb = archive_read_data_block(a.get(), &buf, &size, &offset);
            if (rb == ARCHIVE_EOF)
                break;
            if (rb != ARCHIVE_OK && rb != ARCHIVE_WARN) {
                refusal = QStringLiteral("damaged archive");
                break;
            }
            // The sizes come from the data really unpacked, not from the entry's header, and the
            // limits are checked before the block is written.
            written += int64_t(size);
            total += int64_t(size);
            // At least 1, so that data arriving before the counter moves is not compared with
            // zero.
            const int64_t packed = std::max<int64_t>(1, archive_filter_bytes(a.get(), -1) - readBefore);
            if (total > ALimits.MaxTotalBytes) {
                refusal = QStringLiteral("package too large");
                break;
            }
            // Both conditions must hold. With the default limits, 50 KB packed growing to 8 MB
            // passes because it is under the 10 MB floor, while 50 KB growing to 12 MB is refused,
            // as 100 times the packed size is about 5 MB.
            if (written > ALimits.RatioFloorBytes && written > packed * ALimits.MaxRatio) {
                refusal = QStringLiteral("entry expands too much");
                break;
            }
            // Written at the offset libarchive reports, so a gap between blocks stays a gap in the
            // file. A short write counts as a failure.
            if (::pwrite(fd, buf, size, off_t(offset)) != ssize_t(size)) {
                refusal = QStringLiteral("cannot write a file");
                break;
            }
        }
        ::close(fd);
        // The inner loop only breaks on a refusal, so that the descriptor is closed before the
        // return.
        if (!refusal.isEmpty())
            return refusal;
    }
    return QString();
}

// --- Folders -------------------------------------------------------------------------------

namespace {

// Main thread: played or queued by the player, or named by an event of the scheduler.
bool FolderInUseMain(const QString& AFolder)
{
    if (IRemoteTarget* target = RemoteTarget())
        if (target->IsFolderInUse(AFolder))
            return true;
    // The closing slash keeps "AdsRemote" from matching files in "AdsRemote01".
    const QString prefix = QDir(AFolder).absolutePath() + QLatin1Char('/');
    const TScheduleList& list = SchedulerEvents();
    for (int32_t i = 0; i < list.Count(); ++i)
        if (list[i]->FileName.startsWith(prefix))
            return true;
    return false;
}

bool FolderInUse(const QString& AFolder)
{
    // Starts as true, so the folder counts as used unless the main thread has answered otherwise.
    bool used = true;
    RunInMainThread([&] { used = FolderInUseMain(AFolder); });
    return used;
}

QString PackageFolderName(const QString& ATemp, int AIndex)
{
    // Index 0 gives "AdsRemote", 7 gives "AdsRemote07" and 42 gives "AdsRemote42".
    return ATemp + QStringLiteral("AdsRemote") + (AIndex == 0 ? QString() : QStringLiteral("%1").arg(AIndex, 2, 10, QLatin1Char('0')));
}

} // namespace

QString NewPackageFolder(const QString& ATemp)
{
    for (int i = 0; i < 100; ++i) {
        const QString folder = PackageFolderName(ATemp, i);
        if (QFileInfo::exists(folder)) {
            // A folder that is in use or not fully deleted is passed over, so old files cannot mix
            // with the new package.
            if (FolderInUse(folder) || !DeleteDirectoryTree(folder) || QFileInfo::exists(folder))
                continue;
        }
        // The result ends in a slash, and callers append file names to it directly.
        if (QDir().mkpath(folder))
            return folder + QLatin1Char('/');
    }
    return QString();
}

// --- Rebasing ------------------------------------------------------------------------------

namespace {

enum class TTextCoding { Ansi, Utf8Bom, Utf16Bom };

// Recognises the coding by its byte order mark, drops the mark and reports the coding, so that
// EncodeText can write the text back in the same form. Without a mark the text is taken as ANSI.
QString DecodeText(const QByteArray& ABytes, TTextCoding& ACoding)
{
    if (ABytes.startsWith("\xEF\xBB\xBF")) {
        ACoding = TTextCoding::Utf8Bom;
        return QString::fromUtf8(ABytes.mid(3));
    }
    if (ABytes.startsWith("\xFF\xFE")) {
        ACoding = TTextCoding::Utf16Bom;
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(ABytes.constData() + 2), (ABytes.size() - 2) / 2);
    }
    ACoding = TTextCoding::Ansi;
    return AnsiDecode(ABytes, AnsiCodePage());
}

QByteArray EncodeText(const QString& AText, TTextCoding ACoding)
{
    switch (ACoding) {
    case TTextCoding::Utf8Bom:
        return QByteArray("\xEF\xBB\xBF") + AText.toUtf8();
    case TTextCoding::Utf16Bom:
        return QByteArray("\xFF\xFE") +
               QByteArray(reinterpret_cast<const char*>(AText.utf16()), AText.size() * 2);
    case TTextCoding::Ansi:
        break;
    }
    return AnsiEncode(AText, AnsiCodePage());
}

// The name part after the last "/" or "\".
QString NamePart(const QString& APath)
{
    // Both separators count, whichever comes last: "C:\Ads/spot.mp3" gives "spot.mp3". With no
    // separator lastIndexOf returns -1, and mid(0) keeps the whole text.
    const qsizetype sep = std::max(APath.lastIndexOf(QLatin1Char('/')), APath.lastIndexOf(QLatin1Char('\\')));
    return APath.mid(sep + 1);
}

bool IsPackagePlaylist(const QString& AName)
{
    return AName.endsWith(QLatin1String(".m3u"), Qt::CaseInsensitive) ||
           AName.endsWith(QLatin1String(".m3u8"), Qt::CaseInsensitive);
}

} // namespace

void RebasePlaylist(const QString& APlaylist, const QString& AFolder, QStringList& AWarnings)
{
    // The entries as written: the planner's paths name files of its own machine, so they are
    // taken by their name part whether or not such a file exists here.
    QStringList read;
    if (ReadPlaylistFileLines(APlaylist, pteAnsi, read) < 0) {
        AWarnings << QStringLiteral("Osmerander: %1 cannot be read as a playlist and is left as it is")
                         .arg(QFileInfo(APlaylist).fileName());
        return;
    }
    QStringList lines{QStringLiteral("#EXTM3U")};
    for (const QString& entry : read) {
        const QString t = entry.trimmed();
        // Comment lines go, #EXTINF titles included; only the file entries are carried over.
        if (t.isEmpty() || t.startsWith(QLatin1Char('#')))
            continue;
        // AFolder must end in a slash. "D:\Spots\a.mp3" becomes AFolder followed by "a.mp3";
        // subfolders of the old path are dropped.
        lines << AFolder + NamePart(t);
    }
    const QString text = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    QByteArray bytes;
    if (APlaylist.endsWith(QLatin1String(".m3u8"), Qt::CaseInsensitive)) {
        bytes = EncodeText(text, TTextCoding::Utf8Bom);
    } else {
        bytes = EncodeText(text, TTextCoding::Ansi);
        // Decoding the bytes again shows whether a character was lost in the ANSI code page. If
        // so, the playlist is written as UTF-8 with a mark.
        if (AnsiDecode(bytes, AnsiCodePage()) != text) {
            bytes = EncodeText(text, TTextCoding::Utf8Bom);
            AWarnings << QStringLiteral("Osmerander: %1 written in UTF-8: a name does not fit the ANSI code page")
                             .arg(QFileInfo(APlaylist).fileName());
        }
    }
    WriteFileAtomic(APlaylist, bytes);
}

// Goes through the file line by line, remembering the section it is in, and replaces the value of
// each FileName key. The other lines keep their text. The file is written back in the coding it
// was read in, with CR LF line ends.
void RebaseEventFile(const QString& AEventFile, const QString& AFolder, QStringList& AWarnings)
{
    QFile f(AEventFile);
    // The exception passes through ProcessOsmerandRemote to the installed handler, which ends the
    // upload's turn and throws it on.
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read Events.sdl");
    TTextCoding coding = TTextCoding::Ansi;
    const QString text = DecodeText(f.readAll(), coding);
    f.close();
    QStringList lines = text.split(QStringLiteral("\r\n"));
    // A single piece means that no CR LF was found, so the file is split at plain line feeds.
    if (lines.size() == 1)
        lines = text.split(QLatin1Char('\n'));
    QString section;
    for (QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            section = trimmed.mid(1, trimmed.size() - 2);
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Keys ahead of the first section are left alone, and the key is compared without regard
        // to case or to blanks around it.
        if (section.isEmpty() || eq < 0 || line.left(eq).trimmed().compare(QLatin1String("FileName"), Qt::CaseInsensitive) != 0)
            continue;
        const QString value = line.mid(eq + 1).trimmed();
        const QString name = NamePart(value);
        // An empty value, or one ending in a separator, names no file and keeps its text.
        if (name.isEmpty())
            continue;
        const QString target = AFolder + name;
        // The line is changed before the file is checked, so an event whose file is absent still
        // points into the package folder and is only reported.
        line = line.left(eq + 1) + target;
        const QFileInfo info(target);
        if (!info.exists() || !info.isFile() || info.isSymLink()) {
            AWarnings << QStringLiteral("Osmerander: event %1 names %2, which the package does not hold").arg(section, value);
            continue;
        }
        // Only the package's playlists are rewritten; an audio file is left as it is.
        if (IsPackagePlaylist(name))
            RebasePlaylist(target, AFolder, AWarnings);
    }
    WriteFileAtomic(AEventFile, EncodeText(lines.join(QStringLiteral("\r\n")), coding));
}

// --- The upload ----------------------------------------------------------------------------

namespace {

// Uploads one after the other, in the order their handlers started.
class TTicketLock
{
public:
    uint64_t Take()
    {
        std::lock_guard g(FLock);
        return FNext++;
    }
    void Wait(uint64_t ATicket)
    {
        std::unique_lock l(FLock);
        FCv.wait(l, [&] { return FServing == ATicket; });
    }
    void Done()
    {
        std::lock_guard g(FLock);
        ++FServing;
        // All are woken because each waits for a number of its own; waking just one could pick a
        // thread whose turn has not come.
        FCv.notify_all();
    }

private:
    std::mutex FLock;
    std::condition_variable FCv;
    uint64_t FNext = 0;    // FLock
    uint64_t FServing = 0; // FLock
};

TTicketLock& Uploads()
{
    static TTicketLock lock;
    return lock;
}

// An empty AFolder skips the deletion. The broken rule goes into both the log and the reply.
TRemoteReply Refused(const QString& AFolder, const QString& ARule, const QString& APeer)
{
    if (!AFolder.isEmpty())
        DeleteDirectoryTree(AFolder);
    RemoteLog(QStringLiteral("Remote (API): advertisement package refused: %1 [%2]").arg(ARule, APeer), rtError);
    return TRemoteReply::MakeText(QStringLiteral("E: package refused: ") + ARule, 400);
}

void ProcessOsmerandRemote(const TRemoteBinaryPost& APost, TRemoteReply& AReply)
{
    QString data;
    // The data folder is asked for on the main thread, since this code runs on a server worker.
    RunInMainThread([&] { data = GetDataFolder(); });
    const QString temp = data + QStringLiteral("Temp/");
    QDir().mkpath(temp);
    const QString folder = NewPackageFolder(temp);
    if (folder.isEmpty()) {
        RemoteLog(QStringLiteral("Remote (API): no free package folder [%1]").arg(APost.Peer), rtError);
        AReply = TRemoteReply::MakeText(QStringLiteral("E: internal error"), 500);
        return;
    }
    TPackageLimits limits;
    {
        // Copied under the lock, so the lock is not held while unpacking.
        std::lock_guard g(GPackageLimitsLock);
        limits = GPackageLimits;
    }
    const QString rule = UnpackPackage(APost.Rest, APost.BodyFile, folder, limits);
    if (!rule.isEmpty()) {
        AReply = Refused(folder, rule, APost.Peer);
        return;
    }
    const QString events = folder + QStringLiteral("Events.sdl");
    if (!QFileInfo(events).isFile()) {
        AReply = Refused(folder, QStringLiteral("no Events.sdl"), APost.Peer);
        return;
    }
    QStringList warnings;
    RebaseEventFile(events, folder, warnings);
    for (const QString& w : warnings)
        RemoteLog(w, rtError);
    RunInMainThread([&] {
        ImportOsmerandEvents(events);
        // Earlier packages go once nothing uses them.
        const QDir tempDir(temp);
        // The use check and the deletion follow each other on the main thread, where the player
        // and the scheduler are asked. The names are built as in NewPackageFolder, closing slash
        // included, so the comparison spares the package just imported.
        for (const QString& name : tempDir.entryList({QStringLiteral("AdsRemote*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString other = temp + name + QLatin1Char('/');
            if (other != folder && !FolderInUseMain(other))
                DeleteDirectoryTree(other);
        }
    });
    // Without the closing slash fileName() yields the folder's name; with it the result would be
    // empty.
    RemoteLog(QStringLiteral("Remote (API): advertisement package imported into %1 [%2]")
                  .arg(QFileInfo(folder.chopped(1)).fileName(), APost.Peer),
              rtSystem);
    AReply = TRemoteReply(); // the default page
}

} // namespace

void InstallRemoteUpload()
{
    SetRemoteBinaryHandler([](const TRemoteBinaryPost& APost, TRemoteReply& AReply) {
        // Other types are refused before a number is taken, so they do not wait behind a running
        // upload.
        if (APost.Type != 1) {
            AReply = TRemoteReply::MakeText(QStringLiteral("E: Incorrect type"), 400);
            return;
        }
        const uint64_t ticket = Uploads().Take();
        Uploads().Wait(ticket);
        try {
            ProcessOsmerandRemote(APost, AReply);
        } catch (...) {
            // Done has to run on an exception too, or every later upload would wait for this
            // number.
            Uploads().Done();
            throw;
        }
        Uploads().Done();
    });
}
