// The playlist view's file writing (M3U with its state file, ANSI with a UTF-8
// fallback) and its printed page from the HTML template.

#include "mainwindow/fr_playlist.h"

#include "foundation/ansi_codepage.h"
#include "foundation/com_settings.h"
#include "foundation/file_utils.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_report.h"
#include "foundation/sv_savestatus.h"
#include "foundation/sv_utils_titles.h"
#include "foundation/tdatetime.h"
#include "playout/sv_utils_m3u_save.h"
#include "playout/tracklistbase.h"
#include "scheduler/sv_scheduler_print.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {

// Text the ANSI code page holds without loss.
bool AnsiHolds(const QString& AText)
{
    return AnsiDecode(AnsiEncode(AText)) == AText;
}

// Each source character is looked at once, so the ampersand of an entity just added is not escaped
// again. Both kinds of quote are covered, which lets the text stand inside an attribute value.
QString HtmlEscape(const QString& AText)
{
    QString s;
    s.reserve(AText.size());
    for (const QChar c : AText) {
        switch (c.unicode()) {
        case '&':
            s += QLatin1String("&amp;");
            break;
        case '<':
            s += QLatin1String("&lt;");
            break;
        case '>':
            s += QLatin1String("&gt;");
            break;
        case '"':
            s += QLatin1String("&quot;");
            break;
        case '\'':
            s += QLatin1String("&#39;");
            break;
        default:
            s += c;
        }
    }
    return s;
}

// The record with every text escaped, so that the macros put no markup in the page.
TPlaylistEntry EscapedEntry(const TPlaylistEntry& AEntry)
{
    // Works on a copy, so the playlist keeps its plain text. A text field missing from the list
    // below would reach the page unescaped.
    TPlaylistEntry e = AEntry;
    for (QString* f : {&e.Title, &e.Artist, &e.Album, &e.Year, &e.Comment, &e.Genre, &e.Filename, &e.BPM,
                       &e.DateAdded, &e.DateLastPlayed, &e.Language, &e.Identifier, &e.TagsList})
        *f = HtmlEscape(*f);
    for (QString& f : e.SVField)
        f = HtmlEscape(f);
    return e;
}

// A file the writer puts in the ANSI code page.
bool AnsiFile(const QString& AFN, TSavePlaylistFlags AFlags)
{
    return AFN.endsWith(QLatin1String(".m3u"), Qt::CaseInsensitive) && !AFlags.testFlag(spForceUTF8);
}

} // namespace

// For an ANSI file the list's text is produced once just to test that it fits, before the target
// is written. Returns false after reporting an EStreamError; other exceptions pass to the caller.
bool TPlaylistFr::SavePlaylistFile(const QString& AFN, int AFlags)
{
    TSavePlaylistFlags flags(AFlags);
    if (AnsiFile(AFN, flags) && !AnsiHolds(SavePlaylistM3U(*FPlaylist, QString(), flags))) {
        // "?" in a file name loses the track: such a list goes in UTF-8 with its BOM.
        LogEvent(QStringLiteral("Playlist saved in UTF-8, its text does not fit the ANSI code page: ") + AFN, rtSystem);
        flags |= spForceUTF8;
    }
    try {
        SavePlaylistM3U(*FPlaylist, AFN, flags);
        // Reached only when the writer did not throw, so a failed save is not noted as saved.
        NoteSaved(AFN);
        return true;
    } catch (const EStreamError& e) {
        NotePlaylistSaveFailed(AFN, e);
        return false;
    }
}

void TPlaylistFr::SavePlaylistFileInBackground(const QString& AFN, int AFlags)
{
    const TSavePlaylistFlags flags(AFlags);
    // An ANSI file needs the fit test and perhaps the switch to UTF-8, so it is saved before this
    // returns: "show.m3u" without spForceUTF8 takes this path, "show.m3u8" goes to the background.
    if (AnsiFile(AFN, flags)) {
        SavePlaylistFile(AFN, AFlags);
        return;
    }
    SavePlaylistM3UInBackground(*FPlaylist, AFN, flags);
}

// Cuts the template at its two markers into head, row and foot, and repeats the row for each item.
// Without the start marker the head is empty; without the end marker the row is empty and the rest
// becomes the foot, so a template with neither is returned with no items in it.
QString TPlaylistFr::BuildPrintPage(const QString& ATemplate) const
{
    static const QString start = QStringLiteral("<!--PLAYLISTITEMSTART-->");
    static const QString end = QStringLiteral("<!--PLAYLISTITEMEND-->");
    QString s = ATemplate;
    qsizetype p = s.indexOf(start);
    const QString head = p < 0 ? QString() : s.left(p);
    // The extra 1 also drops the character after the marker, such as its line break.
    s.remove(0, p < 0 ? 0 : p + start.size() + 1);
    p = s.indexOf(end);
    const QString row = p < 0 ? QString() : s.left(p);
    const QString foot = p < 0 ? s : s.mid(p + end.size());

    QString page = head;
    for (int32_t i = 0; i < FPlaylist->Count(); ++i) {
        const TPlaylistItem* item = FPlaylist->GetPlaylistItem(i);
        QString r = ExpandTitleMacros(row, EscapedEntry(item->T), 0).trimmed();
        // Replaced after the title macros; numbering starts at 1.
        r.replace(QLatin1String("%index"), QString::number(i + 1));
        r.replace(QLatin1String("%starttime"),
                  item->StartTime == -1 ? QString() : DateTimeToQt(item->StartTime).toString(LocaleLongTimeFormat()));
        r.replace(QLatin1String("%lastplayed"),
                  item->LastPlayed == 0
                      ? QString()
                      : DateTimeToQt(item->LastPlayed)
                            .toString(LocaleShortDateFormat() + QLatin1Char(' ') + LocaleLongTimeFormat()));
        // The track title belongs to the item, not to its record, so EscapedEntry has not covered
        // it.
        r.replace(QLatin1String("%tracktitle"), HtmlEscape(item->TrackTitle));
        page += r;
    }
    page += foot;
    return page;
}

void TPlaylistFr::PrintPlaylist()
{
    const QString tmpl = GetDataFolder() + QStringLiteral("Templates/PrintPlaylist.htm");
    // Without the template the user gets a message and nothing is written.
    if (!QFileInfo::exists(tmpl)) {
        MyMessageBox(QStringLiteral("Template file not found!"), QStringLiteral("Error"), MB_OK | MB_ICONERROR);
        return;
    }
    try {
        QFile f(tmpl);
        if (!f.open(QIODevice::ReadOnly))
            throw EStreamError(QStringLiteral("Cannot open file \"%1\".").arg(tmpl));
        const QString page = BuildPrintPage(ReadTemplateText(f.readAll()));
        const QString folder = GetDataFolder() + QStringLiteral("Temp/");
        QDir().mkpath(folder);
        // The name is fixed, so each print replaces the page of the one before.
        const QString out = folder + QStringLiteral("Playlist.htm");
        // The UTF-8 byte order mark tells the browser the encoding, whatever the template
        // declares.
        WriteFileAtomic(out, QByteArrayLiteral("\xEF\xBB\xBF") + page.toUtf8());
        ShowPrintDialog(QUrl::fromLocalFile(out).toString(), tmpl);
    } catch (const std::exception& e) {
        MyMessageBox(QStringLiteral("Failed to create HTML file for playlist. Error: ") + QString::fromUtf8(e.what()),
                     QStringLiteral("Error"), MB_OK | MB_ICONERROR);
    }
}
