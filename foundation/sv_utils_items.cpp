/*
 * Recognises, takes apart and writes the text forms of playlist entries that are not plain files.
 * A kind is told by a head such as "tts=", by an ending such as ".comment", or by the name after
 * the last separator. Most parsers then cut at fixed places or at the last blank without testing
 * the kind again, so a caller asks the matching predicate first. The Format functions write the
 * layouts the parsers count on, so both sides have to change together. No state is kept here; the
 * clock is read in GetTtsText, and LoadTtsTextFile also reads a file.
 */
#include "foundation/sv_utils_items.h"

#include "foundation/ansi_codepage.h"
#include "foundation/basetype.h"
#include "foundation/sv_commands.h"
#include "foundation/sv_utils.h"

#include <QFile>
#include <QLocale>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>

namespace {

// The name after the last "\" or ":" as the Windows program cuts it; "/" too,
// except in a URL, whose "/" belong to the address rather than to a local path.
QStringView ItemNameView(const QString& text)
{
    // Without a separator the position stays -1 and the whole text is the name.
    qsizetype sep = std::max(text.lastIndexOf(u'\\'), text.lastIndexOf(u':'));
    if (!IsURL(text))
        sep = std::max(sep, text.lastIndexOf(u'/'));
    // The view points into the caller's string, which has to outlive it.
    return QStringView(text).mid(sep + 1);
}

QString ItemNamePart(const QString& text)
{
    return ItemNameView(text).toString();
}

// Extension with its dot, lower-cased, of the last path component.
QString LowerExtension(const QString& fileName)
{
    // Cutting the folder first keeps a dot in a folder name out: "D:\a.b\song" has no extension.
    const QString name = ItemNamePart(fileName);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

bool StartsWithAnyCase(const QString& text, QLatin1String head)
{
    return text.startsWith(head, Qt::CaseInsensitive);
}

bool IsUpperHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F');
}

// Text files named by a spoken-text entry: a byte-order mark decides, else ANSI.
bool ReadTextWithBom(const QString& fileName, QString& text)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    // readAll cannot report a failure itself, so a partial read shows only in the file's error
    // state.
    if (file.error() != QFileDevice::NoError)
        return false;
    if (auto encoding = QStringConverter::encodingForData(bytes)) {
        // With this flag the decoder keeps the byte-order mark as a character, which is why it is
        // removed below.
        QStringDecoder decoder(*encoding, QStringDecoder::Flag::ConvertInitialBom);
        QString decoded = decoder.decode(bytes);
        if (!decoded.isEmpty() && decoded.front() == QChar(0xFEFF))
            decoded.remove(0, 1);
        text = decoded;
        return true;
    }
    text = AnsiDecode(bytes);
    return true;
}

} // namespace

int LastPos(const QString& sub, const QString& text)
{
    // Qt finds an empty text at the end of any string, which would look like a match here.
    if (sub.isEmpty())
        return 0;
    return int(text.lastIndexOf(sub)) + 1;
}

// The blank belongs to the head, so "pause.mp3" stays a file. The whole text is tried first, as a
// separator further on would move the name part past the head; the name part then catches
// "D:\data\pause #5".
bool IsPauseItem(const QString& text)
{
    const QLatin1String head("pause ");
    return StartsWithAnyCase(text, head) || ItemNameView(text).startsWith(head, Qt::CaseInsensitive);
}

// Only the start of the name is compared, because a duration may follow: "D:\data\line2.in #60"
// gives 2.
int GetLineInputNumber(const QString& text)
{
    const QString name = ItemNamePart(text);
    if (StartsWithAnyCase(name, QLatin1String("line.in")))
        return 1;
    if (StartsWithAnyCase(name, QLatin1String("line2.in")))
        return 2;
    return 0;
}

bool IsLineInput(const QString& text)
{
    return GetLineInputNumber(text) > 0;
}

bool IsTtsItem(const QString& text)
{
    return StartsWithAnyCase(text, QLatin1String("tts="));
}

bool IsTimeAnnouncementItem(const QString& text)
{
    return StartsWithAnyCase(text, QLatin1String("saytime="));
}

bool IsDtmfItem(const QString& text)
{
    return StartsWithAnyCase(text, QLatin1String("dtmf="));
}

bool IsTeaserItem(const QString& text)
{
    return StartsWithAnyCase(text, QLatin1String("teaser="));
}

bool IsCommentItem(const QString& text)
{
    return text.endsWith(QLatin1String(".comment"), Qt::CaseInsensitive);
}

// Accepts a "*" followed by one or two upper-case hex digits at the very end: "C:\Music\*1F"
// passes, while "*", "*1f" and "*123" do not.
bool IsTrackListItem(const QString& text)
{
    const int p = LastPos(QStringLiteral("*"), text);
    if (p == 0 || p < text.size() - 2)
        return false;
    const QString tail = text.mid(p - 1);
    if (tail.size() < 2 || tail.size() > 3)
        return false;
    for (qsizetype i = 1; i < tail.size(); ++i)
        if (!IsUpperHexDigit(tail[i]))
            return false;
    return true;
}

bool IsM3UPlaylist(const QString& fileName)
{
    // LowerExtension's test without its copy: nothing but ASCII lowers to these.
    const QStringView name = ItemNameView(fileName);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    const QStringView ext = name.sliced(dot);
    return ext.compare(QLatin1String(".m3u"), Qt::CaseInsensitive) == 0 ||
           ext.compare(QLatin1String(".m3u8"), Qt::CaseInsensitive) == 0;
}

bool IsCDTrack(const QString& fileName)
{
    return LowerExtension(fileName) == QLatin1String(".cda");
}

bool IsVideoFile(const QString& fileName)
{
    const QString ext = LowerExtension(fileName);
    // The list holds extensions without the dot, so it is dropped before the lookup.
    return !ext.isEmpty() && VideoExtensions().contains(ext.mid(1));
}

bool IsSpecialItem(const QString& item)
{
    return IsURL(item) || IsCommand(item) || IsCommandFile(item) || IsTrackListItem(item) ||
           IsTimeAnnouncementItem(item) || IsLineInput(item) || IsPauseItem(item) || IsTtsItem(item) ||
           IsDtmfItem(item) || IsTeaserItem(item) || IsCommentItem(item);
}

// Each kind tested here is also in IsSpecialItem; a kind added here belongs there too.
bool IsGeneratedItem(const QString& item)
{
    return IsCommand(item) || IsCommandFile(item) || IsTtsItem(item) || IsTimeAnnouncementItem(item) ||
           IsDtmfItem(item) || IsTeaserItem(item);
}

int64_t GetItemDurationMs(const QString& text)
{
    const qsizetype blank = text.lastIndexOf(u' ');
    if (blank < 0)
        return 0;
    const QString part = text.mid(blank + 1).trimmed();
    bool ok = false;
    if (part.startsWith(u'#')) {
        const int64_t seconds = part.mid(1).toInt(&ok);
        return ok ? seconds * 1000 : 0;
    }
    const int64_t minutes = part.toInt(&ok);
    return ok ? minutes * 60000 : 0;
}

QString StripItemDuration(const QString& text)
{
    const qsizetype blank = text.lastIndexOf(u' ');
    return blank < 0 ? text : text.left(blank).trimmed();
}

// The word has to stand between two blanks, directly before the duration, as FormatUrlItem writes
// it.
bool IsPodcastItem(const QString& text)
{
    const qsizetype blank = text.lastIndexOf(u' ');
    if (blank < 0)
        return false;
    const QString head = text.left(blank).trimmed();
    const qsizetype inner = head.lastIndexOf(u' ');
    if (inner < 0)
        return false;
    return head.mid(inner + 1).compare(QLatin1String("podcast"), Qt::CaseInsensitive) == 0;
}

// Reads the sign and digit after the 4-character "TTS=": "TTS=+3;Hello" gives 3.
int GetTtsRate(const QString& text)
{
    bool ok = false;
    const int rate = text.mid(4, 2).toInt(&ok);
    return ok ? rate : 0;
}

QString GetTtsTextAt(const QString& text, TDateTime now)
{
    const QLocale locale = QLocale::system();
    int hour, minute, second, msec;
    DecodeTime(now, hour, minute, second, msec);
    QString result = text.mid(7);
    // Replacing is case-sensitive, which keeps %M (month) apart from %m (minute). Numbers get no
    // leading zero: "%h:%m" at five past nine becomes "9:5".
    result.replace(QLatin1String("%M"), locale.monthName(MonthOf(now), QLocale::LongFormat));
    result.replace(QLatin1String("%D"), QString::number(DayOf(now)));
    result.replace(QLatin1String("%dw"), locale.dayName(DayOfTheWeek(now), QLocale::LongFormat));
    result.replace(QLatin1String("%h"), QString::number(hour));
    result.replace(QLatin1String("%m"), QString::number(minute));
    result.replace(QLatin1String("%s"), QString::number(second));
    return result;
}

QString GetTtsText(const QString& text)
{
    return GetTtsTextAt(text, Now());
}

void LoadTtsTextFile(QString& text)
{
    // Placeholders are filled in before the path test, so a file name may contain them, as in
    // "/news/%h.txt". Those inside the loaded contents stay until GetTtsText reads the new entry.
    const QString name = GetTtsText(text);
    const bool windowsPath = name.mid(1, 2) == QLatin1String(":\\") || name.startsWith(QLatin1String("\\\\"));
    const bool localPath = name.startsWith(u'/');
    if (!windowsPath && !localPath)
        return;
    QString contents;
    const QString head = text.left(7);
    text = ReadTextWithBom(name, contents) ? head + contents.trimmed() : head;
}

QString GetDtmfDigits(const QString& text)
{
    return text.mid(5).toUpper();
}

int GetTrackListFlags(const QString& text)
{
    if (!IsTrackListItem(text))
        return 0;
    bool ok = false;
    // LastPos counts from 1, so its result is the 0-based index just after the "*": "*5" gives 5,
    // tlfRandom with tlfSubfolders.
    const int flags = text.mid(LastPos(QStringLiteral("*"), text)).toInt(&ok, 16);
    return ok ? flags : 0;
}

QString GetTrackListSource(const QString& text)
{
    if (!IsTrackListItem(text))
        return QString();
    return text.left(LastPos(QStringLiteral("*"), text) - 1);
}

QString FormatUrlItem(const QString& url, int seconds, bool podcast)
{
    return url + (podcast ? QStringLiteral(" podcast #") : QStringLiteral(" #")) + QString::number(seconds);
}

QString FormatPauseItem(int seconds)
{
    return QStringLiteral("pause #") + QString::number(seconds);
}

QString FormatLineInputItem(const QString& dataFolder, int input, int seconds)
{
    return dataFolder + (input == 2 ? QStringLiteral("line2.in") : QStringLiteral("line.in")) + QStringLiteral(" #") +
           QString::number(seconds);
}

QString FormatTtsItem(int rate, const QString& text)
{
    // One digit at most keeps the rate two characters wide, so the text starts at index 7, where
    // GetTtsTextAt cuts.
    rate = std::clamp(rate, -9, 9);
    const QString rateText = rate < 0 ? QString::number(rate) : QStringLiteral("+") + QString::number(rate);
    QString oneLine = text;
    // A line break would end the entry early in a playlist read line by line.
    oneLine.remove(u'\r');
    oneLine.remove(u'\n');
    return QStringLiteral("TTS=") + rateText + u';' + oneLine;
}

QString FormatTimeAnnouncementItem(const QString& folder)
{
    return QStringLiteral("saytime=") + folder;
}

QString FormatDtmfItem(const QString& digits)
{
    return QStringLiteral("DTMF=") + digits;
}

QString FormatTeaserItem(const TTeaser& t)
{
    const auto flag = [](bool on) { return on ? QStringLiteral("R") : QStringLiteral("S"); };
    // Fields are told apart only by their place, so their order is part of the format.
    const QStringList fields{t.S,
                             t.T,
                             t.E,
                             t.TrackSrcType,
                             QString::number(t.TrackAhead),
                             t.TrackSrc,
                             QString::number(t.Cnt),
                             flag(t.Shuffle),
                             QString::number(t.AutoHook),
                             flag(t.ShuffleTransition)};
    return QStringLiteral("TEASER=") + fields.join(u'|');
}

QString FormatCommentItem(const QString& comment)
{
    return comment + QStringLiteral(".comment");
}

QString FormatCommandItem(const QString& command)
{
    return command + QStringLiteral(".command");
}

QString FormatTrackListItem(const QString& source, int flags)
{
    // The mask leaves at most two digits, the most IsTrackListItem accepts; flags 21 give "*15".
    return source + u'*' + QString::number(flags & 0xFF, 16).toUpper();
}
