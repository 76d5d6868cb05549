// The now-playing export: texts built on the main thread, one writer per output.
#include "services/sv_export.h"

#include "controls/qv_picture.h"
#include "foundation/ansi_codepage.h"
#include "foundation/basetype.h"
#include "foundation/com_collections.h"
#include "foundation/com_playerini.h"
#include "foundation/com_settings.h"
#include "foundation/file_utils.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_report.h"
#include "foundation/sv_services.h"
#include "foundation/sv_trackxml.h"
#include "foundation/sv_urlsecrets.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_titles.h"
#include "platform/net/net_ftp.h"
#include "platform/net/net_http.h"
#include "platform/sys/sys_thread.h"
#include "playout/sv_relay.h"
#include "services/sv_writer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringEncoder>
#include <QUrl>

#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// The artwork of one export, scaled and encoded once, by the first writer that needs it.
struct TArtwork
{
    QByteArray Source; // empty: none
    // Pixel size handed to the resize; MakeArtwork puts 300 here when the setting is zero or
    // negative.
    int Size = 0;
    // The artwork, FTP and HTTP writers share one TArtwork on different threads; the flag lets one
    // of them encode while the others wait for its result.
    std::once_flag Once;
    QByteArray Png;
    // Runs on a writer thread, so the main thread does not pay for scaling. An empty result means
    // there is no picture to send. The reference points into this object, so the caller must hold
    // its TArtworkPtr while using it.
    const QByteArray& Get()
    {
        std::call_once(Once, [this] {
            if (!Source.isEmpty())
                Png = ResizeImageToPngStream(&Source, Size);
        });
        return Png;
    }
};
using TArtworkPtr = std::shared_ptr<TArtwork>;

// A copy of one configured request, taken on the main thread so that the HTTP writer does not read
// the settings. ExportNowPlaying fills it by position, so the order of the fields matters.
struct THttpEntry
{
    bool Enabled = true;
    QString Url;
    bool NotifyPlayback = false;
    // 0 expands the title macros as UTF-8; another value leaves the tmUtf8 flag out.
    int HttpEncoding = 0;
    // Compared trimmed and in upper case; SendHttpRequests skips an entry that is neither GET nor
    // POST.
    QString ReqType;
};

std::mutex GExportHookLock;
TExportTestHooks GHooks; // guarded by GExportHookLock

// Returns a copy, so the caller reads the hooks without holding the lock.
TExportTestHooks Hooks()
{
    std::lock_guard g(GExportHookLock);
    return GHooks;
}

// Counts successful now-playing file writes only, not artwork or uploads. Atomic because the file
// writer increments it while ExportFileWrites may read it on another thread.
std::atomic<int> GFileWrites{0};

// Main-thread state.
QString GCurrentCastTitle;
// The picture the exports use. MakeArtwork treats no value and an empty array alike: both lead to
// an empty Source.
std::optional<QByteArray> GExportArtwork;
// Kept apart from GExportArtwork: only GetPlayingArtwork reads it, the exports do not.
std::optional<QByteArray> GPlayingArtwork;
// Limits the slow-write message to one per episode; the next export that finds no write running
// clears it.
bool GSlowWriteReported = false;

// Writer-side episode flags (each touched only by its own writer thread).
bool GArtworkFailing = false;
// HTTP jobs dropped from the full queue since the queue last ran empty.
std::atomic<int> GHttpDropped{0};

// File, artwork and FTP jobs each replace the same target, so a newer job makes a waiting one
// pointless. HTTP requests announce individual tracks, so they are queued instead, with a limit of
// 10.
struct TWriters
{
    TOrderedWriter File{QStringLiteral("NowPlaying file"), TOrderedWriter::wpNewestOnly};
    TOrderedWriter Artwork{QStringLiteral("NowPlaying artwork"), TOrderedWriter::wpNewestOnly};
    TOrderedWriter Ftp{QStringLiteral("NowPlaying FTP"), TOrderedWriter::wpNewestOnly};
    TOrderedWriter Http{QStringLiteral("NowPlaying HTTP"), TOrderedWriter::wpQueue, 10};
};
// Guards the pointer only, not the work done through it.
std::mutex GWritersLock;
std::unique_ptr<TWriters> GWriters; // guarded by GWritersLock; made at the first export

// Makes the set on first use, also when the first use comes after ShutdownExport. The pointer is
// valid until ShutdownExport destroys the set, so fetch it anew rather than storing it.
TWriters* Writers()
{
    std::lock_guard g(GWritersLock);
    if (!GWriters)
        GWriters = std::make_unique<TWriters>();
    return GWriters.get();
}

// An entry with "@" but no ":" is an e-mail address, not a URL. "name@host" matches; a URL with
// user information does not, because its scheme already brings a colon.
bool IsEmailEntry(const QString& AUrl)
{
    return !AUrl.contains(QLatin1Char(':')) && AUrl.contains(QLatin1Char('@'));
}

// Writes AData to AFileName through a temporary file in the same folder.
bool WriteFileAtomically(const QString& AFileName, const QByteArray& AData, QString& AError)
{
    QSaveFile f(AFileName);
    // The tests short-circuit, so commit() is reached only after a complete write. On an earlier
    // failure QSaveFile discards its temporary file and the old target stays as it was.
    if (!f.open(QIODevice::WriteOnly) || f.write(AData) != AData.size() || !f.commit()) {
        AError = f.errorString();
        return false;
    }
    return true;
}

// Replaces one character by one, so the length is unchanged; line breaks in a server's reply would
// otherwise split the log line.
QString BlankControls(QString AText)
{
    for (QChar& c : AText)
        if (c.unicode() < 0x20)
            c = QLatin1Char(' ');
    return AText;
}

// --- The writers' jobs -------------------------------------------------------------

void WriteNowPlayingFile(const QString& AFileName, const QByteArray& ABytes)
{
    // Read when the job runs, not when it is posted, so a changed hook also affects jobs already
    // waiting.
    if (const int delay = Hooks().FileWriteDelayMs; delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    QString error;
    if (!WriteFileAtomically(AFileName, ABytes, error))
        ReportErrorNoNotify(QStringLiteral("NowPlaying can not be updated: ") + error);
    else
        ++GFileWrites;
}

// With a picture the file is replaced; without one an existing file is deleted, so the previous
// track's artwork does not stay behind. No picture and no file counts as success.
void WriteArtworkFile(const QString& AFileName, const TArtworkPtr& AArt)
{
    const QByteArray png = AArt ? AArt->Get() : QByteArray();
    QString error;
    bool ok = true;
    if (!png.isEmpty()) {
        ok = WriteFileAtomically(AFileName, png, error);
    } else if (QFile::exists(AFileName)) {
        QFile f(AFileName);
        ok = f.remove();
        error = f.errorString();
    }
    // Only the first failure in a row is logged. A success clears the flag, so a later failure is
    // reported again.
    if (!ok && !GArtworkFailing)
        ReportErrorNoNotify(QStringLiteral("Artwork can not be written: ") + error);
    GArtworkFailing = !ok;
}

// Holds everything the upload needs, so the FTP writer does not touch the settings. An empty
// ArtworkName skips the artwork step altogether.
struct TFtpJob
{
    TNetFtpOptions Options;
    QString Dir, ExportName, ArtworkName;
    QByteArray Content; // UTF-8, no byte-order mark
    // When false the upload acts as if there were no picture, which removes artwork left on the
    // server.
    bool WithArtwork = false;
    TArtworkPtr Art;
};

// Sends the text first, then the artwork over the same session; a failing step ends the job, and
// its error is the one reported.
void UploadFtp(TFtpJob& AJob, const std::atomic<bool>& AAbort)
{
    // The abort flag is only known once the writer runs the job, and it must be set before the
    // session is made from the options.
    AJob.Options.Abort = &AAbort;
    TNetFtpSession s(AJob.Options);
    bool ok = s.Upload(AJob.Dir, AJob.ExportName, AJob.Content);
    if (ok && !AJob.ArtworkName.isEmpty()) {
        const QByteArray png = AJob.WithArtwork && AJob.Art ? AJob.Art->Get() : QByteArray();
        if (!png.isEmpty()) {
            ok = s.Upload(AJob.Dir, AJob.ArtworkName, png);
        } else {
            // The folder is listed first so that a file that is not there does not become a delete
            // error. The name must match in case: "Cover.png" is left alone when the setting says
            // "cover.png".
            QStringList names;
            ok = s.List(AJob.Dir, names);
            if (ok && names.contains(AJob.ArtworkName, Qt::CaseSensitive))
                ok = s.Delete(AJob.Dir, AJob.ArtworkName);
        }
    }
    // A transfer cut off by the shutdown is expected and not logged.
    if (!ok && !AAbort)
        ReportErrorNoNotify(QStringLiteral("FTP error: %1").arg(s.ErrorText()));
}

// One export's data for all configured requests. The URLs are still unexpanded here; the HTTP
// writer fills in the macros for each entry.
struct THttpJob
{
    QList<THttpEntry> Entries;
    QString UserAgent;
    TPlaylistEntry Track;
    QString CastTitle;
    QString Document;
    TArtworkPtr Art;
    // An entry whose URL contains this text gets its title split into artist and title when the
    // artist is empty.
    QString DirectoryHost;
};

// Replaces %casttitle, %xmldata and %artwork in one pass (a value is never looked at again).
QString ExpandExportMacros(const QString& AUrl, const THttpJob& AJob, bool& AUsesArtwork)
{
    // The positions matter: 0, 1 and 2 select the value below. No name is a prefix of another, so
    // the order does not change what matches. Matching is case-sensitive.
    static const QString names[] = {QStringLiteral("%casttitle"), QStringLiteral("%xmldata"),
                                    QStringLiteral("%artwork")};
    QString out;
    qsizetype i = 0;
    while (i < AUrl.size()) {
        int which = -1;
        if (AUrl[i] == QLatin1Char('%'))
            for (int k = 0; k < 3; ++k)
                if (QStringView(AUrl).mid(i).startsWith(names[k])) {
                    which = k;
                    break;
                }
        // A "%" that starts none of the names is copied as it stands, so escapes such as "%20"
        // from the title macros survive.
        if (which < 0) {
            out += AUrl[i++];
            continue;
        }
        QByteArray value;
        if (which == 0)
            value = AJob.CastTitle.toUtf8();
        else if (which == 1)
            value = AJob.Document.toUtf8();
        else {
            // Set even when there is no picture, and never reset here, so the caller must start
            // with false.
            AUsesArtwork = true;
            // Base64 may contain "+", "/" and "=", which have a meaning in a query, so it is
            // URL-encoded below like the other values.
            value = AJob.Art ? AJob.Art->Get().toBase64() : QByteArray();
        }
        out += UrlEncodeAnsi(value);
        i += names[which].size();
    }
    return out;
}

// Only a bad HTTP status has a reply worth quoting; other errors return the client's own text.
QString HttpErrorText(const TNetHttpResult& AResult)
{
    if (AResult.Error != netErrStatus)
        return AResult.ErrorText;
    // Cutting to 800 bytes avoids decoding a long body. Even 800 bytes of three-byte characters
    // give 266, so a character split at the cut lies beyond the 200 that are kept.
    QString reply = QString::fromUtf8(AResult.Body.left(800)).left(200);
    return AResult.ErrorText + QStringLiteral(" \"") + BlankControls(reply) + QLatin1Char('"');
}

// Sends the entries one after another. A failed request is logged and the next one still goes out;
// the abort flag is checked before each.
void SendHttpRequests(const THttpJob& AJob, const std::atomic<bool>& AAbort)
{
    for (int n = 0; n < AJob.Entries.size() && !AAbort; ++n) {
        const THttpEntry& e = AJob.Entries[n];
        if (!e.Enabled || !e.NotifyPlayback || IsEmailEntry(e.Url))
            continue;
        const bool unicode = e.HttpEncoding == 0;
        // A copy for each entry, because the split below must not change the track that later
        // entries see.
        TPlaylistEntry track = AJob.Track;
        if (e.Url.contains(AJob.DirectoryHost, Qt::CaseInsensitive) && track.Artist.isEmpty() &&
            !track.Title.isEmpty()) {
            // The split writes to track.Title, so its input is a separate copy.
            const QString title = track.Title;
            SplitArtistTitleFromFileName(title, track.Artist, track.Title);
        }
        // The title macros are expanded first and the export macros on the result, so a cast title
        // or document that contains a title macro's name is not expanded again.
        QString url = ExpandTitleMacros(e.Url, track, tmUrlEncode | (unicode ? tmUtf8 : 0));
        bool usesArtwork = false;
        url = ExpandExportMacros(url, AJob, usesArtwork);
        TNetHttpOptions o;
        // The request must use the returned URL: user name and password have been moved from it
        // into the options.
        url = OutgoingHttpRequest(url, AJob.UserAgent, AAbort, o);
        const QString type = e.ReqType.trimmed().toUpper();
        TNetHttpResult r;
        if (type == QLatin1String("GET")) {
            // Measured in UTF-8 bytes after expansion: 8192 is still sent, 8193 is refused. Base64
            // makes a picture a third larger, so artwork easily passes this.
            const qsizetype bytes = url.toUtf8().size();
            if (bytes > 8192) {
                ReportErrorNoNotify(QStringLiteral("HTTP Request (#%1) error: URL too long for GET (%2 bytes); use "
                                                   "POST for %artwork")
                                        .arg(n + 1)
                                        .arg(bytes));
                continue;
            }
            r = NetHttpGet(url, o);
        } else if (type == QLatin1String("POST")) {
            // The expanded query becomes the form body, so the GET length limit does not apply.
            QString base, query;
            SplitPostUrl(url, base, query);
            r = NetHttpPost(base, TNetHttpBody::FromRaw(query.toUtf8(), "application/x-www-form-urlencoded"), o);
        } else {
            continue;
        }
        // The number is the entry's place in the whole list, skipped entries included, so it
        // matches the configured order.
        if (!r.Ok() && !AAbort)
            ReportErrorNoNotify(QStringLiteral("HTTP Request (#%1) error: %2").arg(n + 1).arg(HttpErrorText(r)));
    }
}

// Main thread only, as it reads the settings and GExportArtwork. Null means artwork export is off;
// an object with an empty Source means it is on but there is no picture, which makes the writers
// remove the old one.
TArtworkPtr MakeArtwork()
{
    const TPlayerIni* ps = PlayerIni();
    if (!ps || !ps->ArtworkExport)
        return nullptr;
    auto art = std::make_shared<TArtwork>();
    if (GExportArtwork)
        art->Source = *GExportArtwork;
    art->Size = ps->ArtworkSize > 0 ? ps->ArtworkSize : 300;
    return art;
}

// Posts the artwork job; the picture for the other writers (null with ArtworkExport off).
TArtworkPtr PostArtwork()
{
    TArtworkPtr art = MakeArtwork();
    if (!art)
        return nullptr;
    QString fileName, error;
    // PlayerIni() needs no check here: MakeArtwork returns a picture only when the settings exist.
    const QString setting = PlayerIni()->ArtworkExportFileName;
    // Without a file name no local file is written, but FTP and HTTP can still use the picture.
    if (setting.trimmed().isEmpty())
        return art;
    if (!ResolveExportFileName(setting, fileName, error)) {
        ReportErrorNoNotify(QStringLiteral("Artwork can not be written: ") + error);
        return art;
    }
    if (TWriters* w = Writers())
        w->Artwork.Post([fileName, art](const std::atomic<bool>&) { WriteArtworkFile(fileName, art); });
    return art;
}

// Joins the parts with CR LF, without one at the end. The broadcast title goes to the current
// track only; the next and previous tracks carry their own Identifier as CASTTITLE. AIncludeNext
// governs the next track alone: a previous track is written whenever one is passed.
QString BuildDocument(const TPlaylistEntry& ACurrent, const TPlaylistEntry* ANext, const TPlaylistEntry* APrevious,
                      const QString& ABroadcastTitle, bool AIncludeNext)
{
    QStringList lines;
    lines << QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    const QString version =
        QCoreApplication::instance() ? GetFileVersionStr(QCoreApplication::applicationFilePath()) : QString();
    lines << QStringLiteral("<PLAYER name=\"Selvantro\" version=\"%1\">").arg(version);
    lines << FormatTrackXmlEx(ACurrent, true, ABroadcastTitle);
    if (AIncludeNext && ANext)
        lines << QStringLiteral("<NEXTTRACK>") + AddTrackXmlAttr(FormatTrackXml(*ANext, true), "CASTTITLE",
                                                                 ANext->Identifier) +
                     QStringLiteral("</NEXTTRACK>");
    if (APrevious)
        lines << QStringLiteral("<PREVTRACK>") +
                     AddTrackXmlAttr(FormatTrackXml(*APrevious, true), "CASTTITLE", APrevious->Identifier) +
                     QStringLiteral("</PREVTRACK>");
    lines << QStringLiteral("</PLAYER>");
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace

// Fills the options shared by outgoing requests and returns the address without its user
// information. AOptions keeps a pointer to AAbort, so the flag must outlive the request.
QString OutgoingHttpRequest(const QString& AUrl, const QString& AUserAgent, const std::atomic<bool>& AAbort,
                            TNetHttpOptions& AOptions)
{
    AOptions.UserAgent = AUserAgent;
    AOptions.ConnectTimeoutMs = 15000;
    AOptions.ReadTimeoutMs = 15000;
    AOptions.TotalTimeoutMs = 60000;
    AOptions.MaxBytes = 64 * 1024;
    AOptions.Abort = &AAbort;
    // User information of the address goes to the client's authentication instead.
    const QString url = NetSplitUserInfo(AUrl, AOptions.User, AOptions.Password);
    // A user name switches basic authentication on; a password alone does not.
    AOptions.BasicAuth = !AOptions.User.isEmpty();
    return url;
}

// LISTENERS is written in any case, as 0 without broadcast services, while SHOWNAME is left out
// when there is no show name.
QString FormatTrackXmlEx(const TPlaylistEntry& ATrack, bool AWithStarted, const QString& ACastTitle)
{
    QString x = AddTrackXmlAttr(FormatTrackXml(ATrack, AWithStarted), "CASTTITLE", ACastTitle);
    TBroadcastServices* b = BroadcastServices();
    x = AddTrackXmlAttr(x, "LISTENERS", QString::number(b ? b->GetTotalListeners() : 0));
    const QString show = GetShowName();
    if (!show.isEmpty())
        x = AddTrackXmlAttr(x, "SHOWNAME", show);
    return x;
}

QString CurrentCastTitle()
{
    return GCurrentCastTitle;
}

// Stores the title for CurrentCastTitle only; ExportNowPlaying asks the broadcast services for its
// own.
void SetCurrentCastTitle(const QString& ATitle)
{
    GCurrentCastTitle = ATitle;
}

// Null clears the picture. Takes effect with the next export, since jobs already posted hold their
// own copy.
void SetExportArtwork(const QByteArray* APicture)
{
    GExportArtwork = APicture ? std::optional<QByteArray>(*APicture) : std::nullopt;
}

void SavePlayingArtwork(const QByteArray* APicture)
{
    GPlayingArtwork = APicture ? std::optional<QByteArray>(*APicture) : std::nullopt;
}

QByteArray GetPlayingArtwork()
{
    return GPlayingArtwork.value_or(QByteArray());
}

// Refreshes the local artwork file only; FTP and HTTP get the picture with the next
// ExportNowPlaying.
void ExportArtwork()
{
    PostArtwork();
}

// Turns a setting into a path: "/srv/now.txt" stays as it is, while "texts\now.txt" and "\now.txt"
// go below the data folder. AFileName is set only on success, AError only on failure.
bool ResolveExportFileName(const QString& ASetting, QString& AFileName, QString& AError)
{
    QString name = ASetting.trimmed();
    if (name.contains(QLatin1String("://"))) {
        AError = QStringLiteral("the file name is a URL");
        return false;
    }
    if (name.size() >= 2 && name[1] == QLatin1Char(':')) {
        AError = QStringLiteral("the file name has a drive letter");
        return false;
    }
    // Must be tested before the backslashes are replaced; afterwards "\\server\x" would read
    // "//server/x" and pass as an absolute path.
    if (name.startsWith(QLatin1String("\\\\"))) {
        AError = QStringLiteral("the file name is a network path");
        return false;
    }
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A setting of slashes alone ends up empty here and is refused below.
    while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    if (name.isEmpty()) {
        AError = QStringLiteral("no file name");
        return false;
    }
    // After the replacement "\now.txt" also starts with "/", so the original setting decides: only
    // a real leading "/" makes the path absolute.
    if (name.startsWith(QLatin1Char('/')) && !ASetting.trimmed().startsWith(QLatin1Char('\\'))) {
        AFileName = name;
        return true;
    }
    while (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    QString folder = GetDataFolder();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    AFileName = folder + name;
    return true;
}

// "host/a?x=1#f" gives the base "host/a#f" and the query "x=1". The fragment is cut off first so
// that a "?" inside it is not taken for the query; only the first "?" splits, later ones stay in
// the query.
void SplitPostUrl(const QString& AUrl, QString& ABase, QString& AQuery)
{
    QString fragment;
    QString url = AUrl;
    if (const qsizetype hash = url.indexOf(QLatin1Char('#')); hash >= 0) {
        fragment = url.mid(hash);
        url.truncate(hash);
    }
    const qsizetype q = url.indexOf(QLatin1Char('?'));
    AQuery = q < 0 ? QString() : url.mid(q + 1);
    ABase = (q < 0 ? url : url.left(q)) + fragment;
}

// Callable from any thread: a writer's message is queued to the main thread, where the log is
// looked up when the message runs. The text is captured by value because the caller may have
// returned by then.
void ReportErrorNoNotify(const QString& AText)
{
    auto log = [AText] {
        if (TMainLog* log = MainLog())
            log->LogNoNotify(AText, rtError);
    };
    if (TThread::IsMainThread())
        log();
    else
        QueueToMainThread(log);
}

QString ConvertExportText(const QString& AText)
{
    return ConvertTextChars(AText, QString());
}

// Runs on the main thread: builds the texts, copies the settings into jobs and posts them, so slow
// disks or servers do not hold up the caller. Each output has its own switch, and an error in one
// does not stop the others.
void ExportNowPlaying(const TPlaylistEntry& ACurrent, const TPlaylistEntry* ANext, const TPlaylistEntry* APrevious,
                      bool AStopped)
{
    const TPlayerIni* ps = PlayerIni();
    TWriters* w = Writers();
    if (!ps || !w)
        return;
    TBroadcastServices* b = BroadcastServices();
    const QString broadcastTitle = b ? b->GetBroadcastTitle() : QString();
    // Stopping changes the text output and %casttitle only; the document keeps the broadcast
    // title.
    const QString castTitle = AStopped ? ps->StrNowPlayingEmpty : broadcastTitle;
    const bool includeNext = ps->IncludeNextTrack && ANext;
    // Built whenever an output may use them (the HTTP requests' macros included).
    const QString document = BuildDocument(ACurrent, ANext, APrevious, broadcastTitle, ps->IncludeNextTrack);
    QString content;
    // Format 0 is the XML document; the others are plain text, with the next track's title on a
    // second line if wanted.
    if (ps->iExportFormat == 0) {
        content = document;
    } else {
        content = ConvertExportText(castTitle);
        if (includeNext)
            content += QStringLiteral("\r\n") + ConvertExportText(FormatTrackTitle(*ANext));
        content.replace(QChar(0x2013), QLatin1Char('-'));
    }

    if (ps->bEnableExport && !ps->XMLExportFileName.trimmed().isEmpty()) {
        QString fileName, error;
        if (!ResolveExportFileName(ps->XMLExportFileName, fileName, error)) {
            ReportErrorNoNotify(QStringLiteral("NowPlaying can not be updated: ") + error);
        } else {
            // 0 counts as no write running. The message is only a notice: the new text is posted
            // either way.
            const qint64 running = w->File.RunningMs();
            if (running == 0)
                GSlowWriteReported = false;
            else if (running > Hooks().SlowWriteMs && !GSlowWriteReported) {
                GSlowWriteReported = true;
                ReportErrorNoNotify(
                    QStringLiteral("NowPlaying can not be updated: the previous write has not finished."));
            }
            // Format 1 is written in the ANSI code page; the others, XML included, as UTF-8 with a
            // byte-order mark. The FTP job encodes the content itself, without the mark.
            const QByteArray bytes = ps->iExportFormat == 1 ? AnsiEncode(content)
                                                            : QByteArray("\xEF\xBB\xBF") + content.toUtf8();
            w->File.Post([fileName, bytes](const std::atomic<bool>&) { WriteNowPlayingFile(fileName, bytes); });
        }
    }

    // Posted even when the text file export is off. FTP and HTTP below share the result, so the
    // picture is encoded once for all three.
    const TArtworkPtr art = PostArtwork();

    if (ps->bFTPOn) {
        auto job = std::make_shared<TFtpJob>();
        job->Options.Host = ps->sFTPServer;
        job->Options.Port = ps->iFTPPort;
        job->Options.User = ps->sFTPUser;
        job->Options.Password = ps->sFTPPassword;
        job->Options.Passive = ps->bFTPPasv;
        job->Dir = ps->sFTPDir;
        job->ExportName = FileNamePart(ps->XMLExportFileName);
        job->ArtworkName = FileNamePart(ps->ArtworkExportFileName);
        job->Content = content.toUtf8();
        job->WithArtwork = ps->ArtworkExport;
        job->Art = art;
        if (job->ExportName.isEmpty())
            job->ExportName = QStringLiteral("nowplaying.txt");
        w->Ftp.Post([job](const std::atomic<bool>& AAbort) { UploadFtp(*job, AAbort); });
    }

    // A negative hook asks the real relay state, 0 forces it off and a positive value forces it
    // on.
    const int relayHook = Hooks().RelayActive;
    const bool relay = relayHook < 0 ? RelayIsActive() : relayHook > 0;
    if (ps->bHTTPOn && (!relay || ps->HTTPReqForRelay)) {
        auto job = std::make_shared<THttpJob>();
        if (const THTTPRequests* list = ps->GetHTTPReq())
            for (int i = 0; i < list->Count(); ++i) {
                const THTTPRequest* r = list->GetItem(i);
                job->Entries << THttpEntry{r->Enabled, r->URL, r->NotifyPlayback, r->HttpEncoding, r->RequestType};
            }
        job->UserAgent = ps->HTTPRequestUserAgent;
        job->Track = ACurrent;
        job->CastTitle = castTitle;
        job->Document = document;
        job->Art = art;
        const QString host = Hooks().StationDirectoryHost;
        job->DirectoryHost = host.isEmpty() ? QString::fromLatin1(StationDirectoryHost) : host;
        const int dropped = w->Http.Post([job](const std::atomic<bool>& AAbort) {
            SendHttpRequests(*job, AAbort);
            // One line per episode, once the queue has run empty.
            TWriters* writers = Writers();
            if (writers && writers->Http.WaitingCount() == 0)
                if (const int n = GHttpDropped.exchange(0); n > 0)
                    ReportErrorNoNotify(QStringLiteral("NowPlaying HTTP requests dropped: %1").arg(n));
        });
        GHttpDropped += dropped;
    }
}

void ExportNowPlayingStopped()
{
    // An entry with just the configured "empty" text as its Filename, so the document still has a
    // current track.
    TPlaylistEntry empty;
    if (const TPlayerIni* ps = PlayerIni())
        empty.Filename = ps->StrNowPlayingEmpty;
    ExportNowPlaying(empty, nullptr, nullptr, true);
}

// Stops the writers within one shared time limit and returns the sum of what RequestStop (HTTP,
// FTP) and Shutdown (artwork, file) report.
int ShutdownExport(int ATimeoutMs)
{
    std::unique_ptr<TWriters> w;
    {
        // Only the hand-over happens under the lock. A running HTTP job calls Writers(), so
        // holding the lock through the waits below would block the job being waited for.
        std::lock_guard g(GWritersLock);
        w = std::move(GWriters);
    }
    if (!w)
        return 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
    // The time left until the common deadline, never negative: with 5000 ms in all, an HTTP stop
    // that takes 2000 leaves 3000 for the rest.
    auto left = [&] {
        return int(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now())
                                            .count()));
    };
    // Transfers abort (what was running is not sent); a file write in progress finishes.
    int notDone = w->Http.RequestStop(true) + w->Ftp.RequestStop(true);
    // Both transfers have been told to stop by now, so they wind down side by side while this
    // waits for one after the other.
    w->Http.Shutdown(left());
    w->Ftp.Shutdown(left());
    for (TOrderedWriter* o : {&w->Artwork, &w->File})
        notDone += o->Shutdown(left());
    return notDone;
}

void SetExportTestHooks(const TExportTestHooks& AHooks)
{
    std::lock_guard g(GExportHookLock);
    GHooks = AHooks;
}

// The limit applies to each writer in turn, so 1000 may take up to about 4000 ms in all. False as
// soon as one of them is not idle in time.
bool WaitExportIdle(int ATimeoutMs)
{
    TWriters* w = Writers();
    if (!w)
        return true;
    for (TOrderedWriter* o : {&w->File, &w->Artwork, &w->Ftp, &w->Http})
        if (!o->WaitIdle(ATimeoutMs))
            return false;
    return true;
}

int ExportFileWrites()
{
    return GFileWrites;
}
