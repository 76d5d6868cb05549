/*
 * Turns templates into finished titles, file names and weather lines. Track and clock macros start
 * with "%" and are gathered with their values in one table, which a single pass replaces; weather
 * tokens start with "?" and use the same pass. Date masks go through stages, each working on the
 * text the one before it left: weather tokens, time offsets, the masks themselves, then the file
 * wildcard. ExpandTitleMacros and ExpandDateMasks supply AdjustedNow to their "At" forms, which do
 * the work. The show name, the clock weather text and the next-track provider are shared between
 * threads under one lock.
 */
#include "foundation/sv_utils_titles.h"

#include "foundation/ansi_codepage.h"
#include "foundation/basetype.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/qv_utils.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_services.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <mutex>
#include <utility>
#include <vector>

namespace {

// Held just long enough to copy or assign one value. std::mutex is not recursive, so code that
// holds it must not call GetShowName or another function that locks it.
std::mutex StateLock; // the show name, the clock weather text and the next-track provider
QString ShowName;
QString ClockWeatherText;
TNextTrackProvider NextTrackProvider;

using TReplacement = std::pair<QString, QString>;

// Replaces every macro of text once, left to right; at each place the first
// macro of the list that is written there wins, so longer forms go first.
QString ReplaceOnce(const QString& text, const std::vector<TReplacement>& table, QChar lead, Qt::CaseSensitivity cs)
{
    // The scan reads text alone and result is only appended to, so an inserted value cannot be
    // taken for a macro.
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == lead) {
            const TReplacement* hit = nullptr;
            // Near the end of text the slice comes out shorter than the macro and compares
            // unequal, so no separate length check is needed.
            for (const TReplacement& r : table)
                if (QStringView(text).mid(i, r.first.size()).compare(r.first, cs) == 0) {
                    hit = &r;
                    break;
                }
            if (hit) {
                result += hit->second;
                i += hit->first.size();
                continue;
            }
        }
        // A lead character with no macro behind it is plain text: "100%" comes through whole.
        result += text[i++];
    }
    return result;
}

// Two is the least width, not a limit: 7 gives "07", 123 stays "123".
QString Pad2(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Looks for both separators because paths may be in Windows form. Without a separator sep is -1
// and the whole text is the name.
QString FileNameWithExt(const QString& path)
{
    const qsizetype sep = qMax(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(sep + 1);
}

// Dashes stand for an unknown length (zero or negative). Fractions of a second are cut off and
// hours appear only when there are some: 125900 ms gives "02:05", 3725000 ms gives "1:02:05".
QString DurationText(int64_t ms)
{
    if (ms <= 0)
        return QStringLiteral("\u2013\u2013:\u2013\u2013");
    const int64_t s = ms / 1000;
    const int64_t m = s / 60;
    const int64_t h = m / 60;
    if (h == 0)
        return Pad2(int(m % 60)) + u':' + Pad2(int(s % 60));
    return QString::number(h) + u':' + Pad2(int(m % 60)) + u':' + Pad2(int(s % 60));
}

// A byte-order mark decides first. Without one the bytes are tried as UTF-8, and a decoding error
// means they are read in the ANSI code page instead; the order matters because the ANSI reading
// has no such error test here.
QString DecodeWeatherFile(const QByteArray& data)
{
    if (data.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(data.mid(3));
    if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(data.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        return decoder.decode(data.mid(2));
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(data);
    return utf8.hasError() ? AnsiDecode(data) : text;
}

// Moves by calendar months and keeps the time of day. The day is cut to the length of the target
// month: 31 January 2024 plus 1 gives total 24289, so year 2024, month 2, and day 29.
TDateTime AddMonths(TDateTime dt, int64_t months)
{
    int y, m, d, hh, nn, ss, ms;
    DecodeDate(dt, y, m, d);
    DecodeTime(dt, hh, nn, ss, ms);
    if (y == 0)
        return dt;
    const int64_t total = int64_t(y) * 12 + (m - 1) + months;
    // Rounds down for negative totals too, where plain division would round towards zero. That
    // keeps nm within 1 to 12: total -1 gives year -1, month 12.
    const int64_t ny = total >= 0 ? total / 12 : -((-total + 11) / 12);
    const int nm = int(total - ny * 12) + 1;
    if (ny < 1 || ny > 9999)
        return dt; // beyond the calendar: the offset is ignored
    TDateTime result = dt;
    return TryEncodeDate(int(ny), nm, qMin(d, DaysInMonth(int(ny), nm)), result)
               ? EncodeDateTime(int(ny), nm, qMin(d, DaysInMonth(int(ny), nm)), hh, nn, ss, ms)
               : dt;
}

// Tells ExpandDateMasksAt whether a moved time may replace the current one.
bool InCalendar(TDateTime dt)
{
    const int y = YearOf(dt);
    return y >= 1 && y <= 9999;
}

} // namespace

// ---------------------------------------------------------------- show name

QString GetShowName()
{
    std::lock_guard<std::mutex> guard(StateLock);
    return ShowName;
}

void SetShowName(const QString& name)
{
    std::lock_guard<std::mutex> guard(StateLock);
    ShowName = name;
}

void SetNextTrackProvider(TNextTrackProvider provider)
{
    std::lock_guard<std::mutex> guard(StateLock);
    NextTrackProvider = std::move(provider);
}

// ---------------------------------------------------------------- title macros

QString ExpandTitleMacros(const QString& tmpl, const TPlaylistEntry& entry, int flags)
{
    return ExpandTitleMacrosAt(tmpl, entry, flags, AdjustedNow());
}

QString ExpandTitleMacrosAt(const QString& tmpl, const TPlaylistEntry& entry, int flags, TDateTime now)
{
    // A copy, because artist and title may be filled in from the file name below while the
    // caller's record must stay as it is.
    TPlaylistEntry t = entry;
    // Both must be blank before the file name steps in; a record with just a title keeps its empty
    // artist.
    if (!(flags & tmNoFileNameTitle) && TrimAtNull(t.Artist).isEmpty() && TrimAtNull(t.Title).isEmpty()) {
        t.Title = ExtractFileTitle(t.Filename);
        SplitArtistTitleFromFileName(t.Filename, t.Artist, t.Title);
    }
    // Encodes values before they enter the table, so the template's own text is left unencoded.
    // tmUtf8 has no effect without tmUrlEncode.
    const auto enc = [flags](const QString& value) {
        if (!(flags & tmUrlEncode))
            return value;
        return UrlEncodeAnsi(flags & tmUtf8 ? value.toUtf8() : AnsiEncode(value));
    };

    // Order counts where one macro begins another: "%filename_ext" must precede "%filename", or
    // its "_ext" would be left in the text. The same holds for the clock macros added below.
    std::vector<TReplacement> table = {
        {QStringLiteral("%artist"), enc(TrimAtNull(t.Artist))},
        {QStringLiteral("%title"), enc(TrimAtNull(t.Title))},
        {QStringLiteral("%album"), enc(TrimAtNull(t.Album))},
        {QStringLiteral("%year"), enc(TrimAtNull(t.Year))},
        {QStringLiteral("%len"), enc(DurationText(t.Duration))},
        {QStringLiteral("%comment"), enc(t.Comment)},
        {QStringLiteral("%genre"), enc(t.Genre)},
        {QStringLiteral("%filename_ext"), enc(FileNameWithExt(t.Filename))},
        {QStringLiteral("%filename"), enc(ExtractFileTitle(t.Filename))},
        {QStringLiteral("%seconds"), enc(QString::number(t.Duration / 1000))},
        {QStringLiteral("%playcount"), enc(QString::number(t.PlayCount))},
        {QStringLiteral("%bpm"), enc(t.BPM)},
    };
    // The services are asked only when the template needs the count; with no services it is 0.
    if (tmpl.contains(QLatin1String("%listeners"))) {
        TBroadcastServices* broadcast = BroadcastServices();
        table.push_back(
            {QStringLiteral("%listeners"), QString::number(broadcast ? broadcast->GetTotalListeners() : 0)});
    }
    table.push_back({QStringLiteral("%path"), enc(t.Filename)});
    table.push_back({QStringLiteral("%showname"), enc(GetShowName())});
    // "%user1" to "%user5" read SVField[0] to SVField[4].
    for (int i = 0; i < 5; ++i)
        table.push_back({QStringLiteral("%user") + QString::number(i + 1), enc(t.SVField[i])});
    if (tmpl.contains(QLatin1String("%nextsong"))) {
        // The provider is copied under the lock and called after its release. Called inside, a
        // provider that reads the show name would wait for a lock its own thread holds.
        TNextTrackProvider provider;
        {
            std::lock_guard<std::mutex> guard(StateLock);
            provider = NextTrackProvider;
        }
        if (provider)
            table.push_back({QStringLiteral("%nextsong"), enc(provider())});
    }

    int year, month, day, hour, minute, second, msec;
    DecodeDate(now, year, month, day);
    DecodeTime(now, hour, minute, second, msec);
    QString ampm;
    // Writing "%ampm" anywhere in the template also switches "%h" and "%hh" to the 12-hour clock.
    // AM or PM must be settled before the hour is reduced: 0 becomes 12 AM, 13 becomes 1 PM.
    if (tmpl.contains(QLatin1String("%ampm"))) {
        ampm = hour >= 12 ? QStringLiteral("PM") : QStringLiteral("AM");
        hour %= 12;
        if (hour == 0)
            hour = 12;
    }
    // Longer forms come first again. A short one also matches the head of a longer word: on the
    // 5th, "%date" gives "5ate".
    table.insert(table.end(), {
                                  {QStringLiteral("%yyyy"), QString::number(year)},
                                  {QStringLiteral("%yy"), Pad2(year % 100)},
                                  {QStringLiteral("%mm"), Pad2(month)},
                                  {QStringLiteral("%m"), QString::number(month)},
                                  {QStringLiteral("%dd"), Pad2(day)},
                                  {QStringLiteral("%d"), QString::number(day)},
                                  {QStringLiteral("%hh"), Pad2(hour)},
                                  {QStringLiteral("%h"), QString::number(hour)},
                                  {QStringLiteral("%nn"), Pad2(minute)},
                                  {QStringLiteral("%ss"), Pad2(second)},
                                  {QStringLiteral("%ampm"), ampm},
                              });
    return ReplaceOnce(tmpl, table, u'%', Qt::CaseSensitive);
}

QString FormatTrackTitle(const TPlaylistEntry& entry, const QString& tmpl)
{
    QString format = tmpl;
    // The fixed texts for time announcements and teasers apply only when no template was passed;
    // with an explicit template such items are treated like other tracks.
    if (format.isEmpty()) {
        format = MainProfile() ? MainProfile()->TitleFormat : QStringLiteral("%artist - %title");
        if (IsTimeAnnouncementItem(entry.Filename))
            return PlayerIni() ? PlayerIni()->StrTimeAnnouncement : QStringLiteral("(Time Announcement)");
        if (IsTeaserItem(entry.Filename))
            return PlayerIni() ? PlayerIni()->StrTeaser : QStringLiteral("(Teaser)");
    }
    QString result;
    // Tags win over the file name. An untagged URL is shown as it is, less its duration part, and
    // ignores the template.
    if (!TrimAtNull(entry.Artist).isEmpty() || !TrimAtNull(entry.Title).isEmpty()) {
        result = ExpandTitleMacros(format, entry, 0);
    } else if (IsURL(entry.Filename)) {
        result = StripItemDuration(entry.Filename);
    } else {
        // If the split leaves both fields blank, ExpandTitleMacrosAt makes a second attempt from
        // the file title.
        TPlaylistEntry t = entry;
        SplitArtistTitleFromFileName(t.Filename, t.Artist, t.Title);
        result = ExpandTitleMacros(format, t, 0);
    }
    // Removes separators left by empty fields: with no artist, "%artist - %title" gives " - News",
    // which becomes "News". A text of nothing but spaces and hyphens ends up empty.
    qsizetype from = 0;
    qsizetype to = result.size();
    while (from < to && (result[from] == u' ' || result[from] == u'-'))
        ++from;
    while (to > from && (result[to - 1] == u' ' || result[to - 1] == u'-'))
        --to;
    return result.mid(from, to - from);
}

// ---------------------------------------------------------------- date masks

QString ExpandDateMasks(const QString& text, bool honourNoEval)
{
    return ExpandDateMasksAt(text, honourNoEval, AdjustedNow());
}

QString ExpandDateMasksAt(const QString& text, bool honourNoEval, TDateTime now)
{
    if (honourNoEval && text.contains(QLatin1String("?noeval"))) {
        QString result = text;
        return result.remove(QStringLiteral("?noeval"), Qt::CaseInsensitive);
    }
    // Runs first, so offsets and masks inside a weather value are processed as well.
    const QString expanded = ExpandWeatherTokens(text);

    // When preloading, the masks describe the moment after the preload time: at 23:59:58 with 5000
    // ms they already give the next day.
    TDateTime base = now;
    if (const TPlayerIni* player = PlayerIni(); player && player->Preload)
        base = IncMilliSecond(base, player->PreloadTime);

    // Offsets, left to right; the text keeps what lies between them.
    QString s;
    // All offsets are taken out and summed into base before a mask is filled, so an offset also
    // affects masks to its left. On 1 March 2024 "news?yyyy?mm?dd?-1d.mp3" gives
    // "news20240229.mp3".
    qsizetype pos = 0;
    while (true) {
        const qsizetype minus = expanded.indexOf(QLatin1String("?-"), pos);
        const qsizetype plus = expanded.indexOf(QLatin1String("?+"), pos);
        // The nearer of the two marks; -1 means that kind does not occur again.
        const qsizetype at = minus < 0 ? plus : plus < 0 ? minus : qMin(minus, plus);
        if (at < 0) {
            s += QStringView(expanded).mid(pos);
            break;
        }
        s += QStringView(expanded).mid(pos, at - pos);
        qsizetype j = at + 2;
        int64_t n = 0;
        while (j < expanded.size() && expanded[j].isDigit() && expanded[j].unicode() < 128) {
            // Capping at each step also keeps a long run of digits from overflowing. Without
            // digits n stays 0.
            n = qMin<int64_t>(n * 10 + (expanded[j].unicode() - '0'), 100000000); // beyond any calendar
            ++j;
        }
        if (j >= expanded.size())
            break; // digits up to the end: the offset goes, nothing is added
        if (expanded[at + 1] == u'-')
            n = -n;
        TDateTime moved = base;
        // Each offset starts from the result of the one before, so order matters. From 31 January
        // 2024 "?+1m?-1d" gives 28 February, "?-1d?+1m" gives 29 February. Unit letters are lower
        // case.
        switch (expanded[j].unicode()) {
        case 'y':
            moved = AddMonths(base, n * 12);
            break;
        case 'm':
            moved = AddMonths(base, n);
            break;
        case 'd':
            moved = IncHour(base, n * 24);
            break;
        case 'h':
            moved = IncMinute(base, n * 60);
            break;
        case 'n':
            moved = IncSecond(base, n * 60);
            break;
        // An unknown unit moves nothing, yet the offset and that letter still vanish from the
        // text.
        default:
            break;
        }
        // A move that leaves years 1 to 9999 is dropped, and later offsets go on from the old
        // time.
        if (InCalendar(moved))
            base = moved;
        pos = j + 1;
    }

    int year, month, day, hour, minute, second, msec;
    DecodeDate(base, year, month, day);
    DecodeTime(base, hour, minute, second, msec);
    // Used for both "?dw" and "?wd"; the profile of the week decides which day counts as the
    // first.
    const int weekDay = WeekStartsMonday() ? DayOfTheWeek(base) : DayOfWeek(base);
    // Must come before "?yy", which would otherwise turn "?yyyy" into "24yy".
    s.replace(QStringLiteral("?yyyy"), QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0')), Qt::CaseInsensitive);
    s.replace(QStringLiteral("?yy"), Pad2(year % 100), Qt::CaseInsensitive);
    s.replace(QStringLiteral("?mm"), Pad2(month), Qt::CaseInsensitive);
    s.replace(QStringLiteral("?dd"), Pad2(day), Qt::CaseInsensitive);
    s.replace(QStringLiteral("?hh"), Pad2(hour), Qt::CaseInsensitive);
    s.replace(QStringLiteral("?nn"), Pad2(minute), Qt::CaseInsensitive);
    s.replace(QStringLiteral("?dw"), Pad2(weekDay), Qt::CaseInsensitive);
    s.replace(QStringLiteral("?wd"), Pad2(weekDay), Qt::CaseInsensitive);

    // Comes last because the search on disk needs the final folder and name.
    if (s.contains(QLatin1String("?any")))
        s = ResolveAnyWildcard(s);
    return s;
}

namespace {

// The whole name, matched case-sensitively: the literal pieces in order, the first
// at the start and the last at the end; what lies between them is free.
bool MatchesAnyPieces(const QString& name, const QStringList& pieces)
{
    // A single piece means there was no wildcard, so the names must be equal.
    if (pieces.size() == 1)
        return name == pieces[0];
    const QString& first = pieces.first();
    const QString& last = pieces.last();
    // The length test keeps first and last from sharing characters: "ab?anyba" must not match
    // "aba".
    if (name.size() < first.size() + last.size() || !name.startsWith(first) || !name.endsWith(last))
        return false;
    qsizetype pos = first.size();
    const qsizetype end = name.size() - last.size();
    // Taking the earliest place for each middle piece leaves the most room for the rest, so no
    // retry is needed. For "news?any-?any.mp3" and "news1-2.mp3", pos is 4 and end 7; "-" is found
    // at 5 and fits.
    for (qsizetype i = 1; i + 1 < pieces.size(); ++i) {
        const qsizetype at = name.indexOf(pieces[i], pos);
        if (at < 0 || at + pieces[i].size() > end)
            return false;
        pos = at + pieces[i].size();
    }
    return true;
}

} // namespace

QString ResolveAnyWildcard(const QString& path)
{
    QString plain = path;
    plain.remove(QStringLiteral("?any"), Qt::CaseInsensitive);

    // Only the last path component is matched; the folder part is used literally.
    const qsizetype sep = qMax(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    const QString folder = path.left(sep + 1);
    // File names hold "(", "[", "+" and "." as plain characters: only "?any" is a wildcard.
    const QStringList pieces = path.mid(sep + 1).split(QStringLiteral("?any"), Qt::KeepEmptyParts, Qt::CaseInsensitive);

    // A bare name is searched in the current folder, but the result is returned without a folder
    // as well.
    QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names)
        if (MatchesAnyPieces(name, pieces))
            return folder + name;
    return plain;
}

// ---------------------------------------------------------------- weather

void GetWeatherFilePath(int kind, QString& path)
{
    static const char* const names[] = {"Temp/weather.txt", "Temp/weather-tomorrow.txt", "Temp/weather.ini"};
    if (kind >= 0 && kind <= 2)
        path = GetDataFolder() + QLatin1String(names[kind]);
}

QString ExpandWeatherTokens(const QString& text)
{
    QString fileName;
    GetWeatherFilePath(2, fileName);
    QFile file(fileName);
    // Tested apart from opening, since a missing file and an unreadable one give different
    // results.
    if (!file.exists())
        return text;
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("error");
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return QStringLiteral("error");
    QStringList lines = DecodeWeatherFile(data).split(u'\n');
    for (QString& line : lines)
        if (line.endsWith(u'\r'))
            line.chop(1);

    // Longer tokens precede those they begin with; otherwise "?temp_tom" would become the value of
    // "?temp" followed by "_tom".
    static const char* const tokens[] = {"?wind_speed_tom_m", "?wind_speed_m", "?wind_name_tom", "?wind_speed_tom",
                                         "?temp_tom_f",       "?temp_f",       "?temp_tom",      "?temp",
                                         "?wind_name",        "?wind_speed",   "?humidity_tom",  "?humidity"};
    std::vector<TReplacement> table;
    for (const char* token : tokens) {
        const QString name = QLatin1String(token);
        if (!text.contains(name))
            continue;
        // Names in the file carry the "?" too, as in "?temp=21". The value is everything after the
        // first "=", later ones included.
        QString value; // the first line of that name, as a name=value list finds it
        for (const QString& line : lines) {
            const qsizetype eq = line.indexOf(u'=');
            if (eq > 0 && QStringView(line).left(eq).compare(name, Qt::CaseInsensitive) == 0) {
                value = line.mid(eq + 1);
                break;
            }
        }
        table.push_back({name, value});
    }
    return table.empty() ? text : ReplaceOnce(text, table, u'?', Qt::CaseInsensitive);
}

void UpdateClockWeatherText(bool raw)
{
    // Unit 0 shows Celsius, 1 Fahrenheit, and other values leave the clock text empty. Without a
    // profile it is Celsius.
    const int unit = MainProfile() ? MainProfile()->WeatherUnit : 0;
    QString text;
    if (unit == 0)
        text = QStringLiteral("?temp\u00b0C ?humidity%");
    else if (unit == 1)
        text = QStringLiteral("?temp_f\u00b0F ?humidity%");
    if (!raw)
        text = ExpandWeatherTokens(text);
    // Locked only after the weather file has been read, so GetClockWeatherText does not wait for
    // the disk.
    std::lock_guard<std::mutex> guard(StateLock);
    ClockWeatherText = text;
}

QString GetClockWeatherText()
{
    std::lock_guard<std::mutex> guard(StateLock);
    return ClockWeatherText;
}
