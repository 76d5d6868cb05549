// Reading and writing autoexec.ini for the settings dialog.
#include "settings_dialogs/sd_autoexec.h"

#include "foundation/ansi_codepage.h"
#include "foundation/com_settings.h"
#include "foundation/file_utils.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>

namespace {

// Finds, adds and removes two command words in a text file while keeping its other lines and its
// encoding. LoadLines decodes the file into lines and remembers its byte order mark.
// LoadAutoexecFlags only looks the words up, while SaveAutoexec edits the list and encodes it
// again according to that mark.
const QString StartWord = QStringLiteral("startplaylist");
const QString ResumeWord = QStringLiteral("resumeplaylist");

enum class TBom { None, Utf8, Utf16LE, Utf16BE };

struct TLoaded
{
    QStringList Lines;
    TBom Bom = TBom::None;
};

TLoaded LoadLines(const QString& AFileName)
{
    TLoaded r;
    QFile f(AFileName);
    // A missing file yields no lines and no mark, so both flags read as false and a save starts
    // from an empty list.
    if (!f.open(QIODevice::ReadOnly))
        return r;
    QByteArray data = f.readAll();
    QString text;
    if (data.startsWith("\xEF\xBB\xBF")) {
        r.Bom = TBom::Utf8;
        text = QString::fromUtf8(data.mid(3));
    } else if (data.startsWith("\xFF\xFE")) {
        r.Bom = TBom::Utf16LE;
        text = QStringDecoder(QStringDecoder::Utf16LE).decode(data.mid(2));
    } else if (data.startsWith("\xFE\xFF")) {
        r.Bom = TBom::Utf16BE;
        text = QStringDecoder(QStringDecoder::Utf16BE).decode(data.mid(2));
    } else {
        text = AnsiDecode(data);
    }
    // Pairs must go first: replacing single CRs before them would turn each CR LF into two breaks
    // and add blank lines.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace('\r', '\n');
    r.Lines = text.split('\n');
    // "a" plus a line break splits into "a" and an empty string; kept, that would grow the file by
    // a blank line at each save.
    if (!r.Lines.isEmpty() && r.Lines.last().isEmpty())
        r.Lines.removeLast(); // the line break of the last line
    return r;
}

int IndexOfWord(const QStringList& ALines, const QString& AWord)
{
    // The whole line must match, in any letter case: "StartPlaylist" counts, but a line with a
    // leading space does not.
    for (int i = 0; i < ALines.size(); ++i)
        if (ALines[i].compare(AWord, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

QString AutoexecFileName()
{
    return GetDataFolder() + QStringLiteral("autoexec.ini");
}

TAutoexecFlags LoadAutoexecFlags(const QString& AFileName)
{
    const QStringList lines = LoadLines(AFileName).Lines;
    return {IndexOfWord(lines, StartWord) >= 0, IndexOfWord(lines, ResumeWord) >= 0};
}

void SaveAutoexec(const QString& AFileName, TAutoexecFlags AFlags)
{
    // The two words exclude each other and resuming wins, so with both ticked the loop below takes
    // out an existing startplaylist line.
    if (AFlags.StartPlaylist && AFlags.ResumePlaylist)
        AFlags.StartPlaylist = false;
    TLoaded file = LoadLines(AFileName);
    for (const auto& [word, ticked] : {std::pair{StartWord, AFlags.StartPlaylist}, std::pair{ResumeWord, AFlags.ResumePlaylist}}) {
        const int i = IndexOfWord(file.Lines, word);
        if (!ticked && i >= 0)
            file.Lines.removeAt(i);
        else if (ticked && i < 0)
            file.Lines.append(word);
    }
    QString text;
    // Every line ends in CR LF, the last one too, whatever breaks the file had before.
    for (const QString& line : file.Lines)
        text += line + QStringLiteral("\r\n");
    QByteArray data;
    switch (file.Bom) {
    case TBom::None:
        data = AnsiEncode(text);
        break;
    case TBom::Utf8:
        data = "\xEF\xBB\xBF" + text.toUtf8();
        break;
    case TBom::Utf16LE:
        // The encoder writes no mark by default, so it is put in front by hand.
        data = QByteArray("\xFF\xFE", 2) + QStringEncoder(QStringEncoder::Utf16LE).encode(text);
        break;
    case TBom::Utf16BE:
        data = QByteArray("\xFE\xFF", 2) + QStringEncoder(QStringEncoder::Utf16BE).encode(text);
        break;
    }
    WriteFileAtomic(AFileName, data);
}
