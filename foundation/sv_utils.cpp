/*
 * Cuts and tidies file names, parses "|"-separated item texts, and decides which files are
 * playable and which file type rule fits an entry. Most functions work on their arguments alone;
 * some also consult the player settings, the main profile or the system locale. The list of
 * playable extensions is replaced at run time and is therefore read and written under its own
 * lock. Rule matching has one implementation, MatchFileType, fed either straight from a rule list
 * or from the keys that TFileTypeMatcher prepares once for many calls.
 */
#include "foundation/sv_utils.h"

#include "foundation/basetype.h"
#include "foundation/com_collections.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/file_utils.h"
#include "foundation/qv_utils.h"
#include "foundation/sv_commands.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_utils_items.h"

#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <mutex>

// Accepts both separators, whichever stands last. Without one lastIndexOf gives -1, so mid(0)
// returns the whole text.
QString FileNamePart(const QString& path)
{
    const qsizetype sep = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(sep + 1);
}

namespace {

// Only the last dot counts: "a.b.mp3" gives "a.b", and a name that starts with its only dot gives
// an empty text.
QString WithoutExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

QString ExtensionWithDot(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot);
}

// Blanks and control characters off both ends.
QString TrimControl(const QString& text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

// Two passes shrink a run of up to four blanks to one: four become two, then one. "%20" and
// underscores are turned into blanks before that, so runs made of them shrink too.
QString TidyNamePart(QString part)
{
    part.replace(QLatin1String("%20"), QLatin1String(" "));
    part.replace(u'_', u' ');
    for (int pass = 0; pass < 2; ++pass)
        part.replace(QLatin1String("  "), QLatin1String(" "));
    return TrimControl(part);
}

// Blanks around the number are allowed. On failure value is overwritten with 0, so a caller with
// another default has to look at the result, as ParseVIParams does.
bool TryInt(const QString& text, int& value)
{
    bool ok = false;
    value = text.trimmed().toInt(&ok);
    return ok;
}

// Lock guards Extensions; hold it for each read or write of the list.
struct TPlayableList
{
    std::mutex Lock;
    QStringList Extensions;
};

TPlayableList& PlayableList()
{
    // Created on first use, which the language makes thread-safe, and never deleted, so it is
    // still there for calls made while the program shuts down. Until BuildPlayableExtensionList
    // runs, video files count as playable.
    static TPlayableList* list = [] {
        auto* l = new TPlayableList;
        l->Extensions = AudioExtensions() + VideoExtensions() + QStringList{QStringLiteral("cmd")};
        return l;
    }();
    return *list;
}

} // namespace

bool IsURL(const QString& text)
{
    for (const char* scheme : {"http://", "https://", "ftp://", "mms://"})
        if (text.startsWith(QLatin1String(scheme), Qt::CaseInsensitive))
            return true;
    return false;
}

QString ExtractFileTitle(const QString& path)
{
    // An address is returned whole: its slashes and dots do not mark a folder or an extension.
    if (IsURL(path))
        return path;
    return WithoutExtension(FileNamePart(path));
}

// Splits the bare file name at one separator and tidies both halves. Without a separator the whole
// name becomes the artist and the title is empty; an address goes into artist untouched.
void SplitArtistTitleFromFileName(const QString& path, QString& artist, QString& title)
{
    if (IsURL(path)) {
        artist = path;
        title.clear();
        return;
    }
    const QString name = ExtractFileTitle(path);
    // The first entry found anywhere in the name wins, even if another separator stands further
    // left, so the order matters. "AC-DC - Song" is split at " - " into "AC-DC" and "Song"; were
    // "-" tried first, it would give "AC" and "DC - Song".
    static const QString separators[] = {
        QStringLiteral(" - "),     QStringLiteral("_-_"),     QStringLiteral("-"),     QStringLiteral(" _ "),
        QStringLiteral("_ "),      QStringLiteral(" _"),      QStringLiteral("_"),     QStringLiteral(" \u2013 "),
        QStringLiteral(" \u2013"), QStringLiteral("\u2013 "), QStringLiteral("\u2013")};
    artist = name;
    title.clear();
    for (const QString& sep : separators) {
        const qsizetype at = name.indexOf(sep);
        if (at >= 0) {
            artist = name.left(at);
            title = name.mid(at + sep.size());
            break;
        }
    }
    // Tidying has to wait until after the split, because it turns underscores into blanks and the
    // separators with "_" would no longer be found.
    artist = TidyNamePart(artist);
    title = TidyNamePart(title);
}

// Codes that are not in the table give "No description", so withCode is what keeps them apart: an
// unknown code 7 then reads "No description (7)".
QString GetAudioErrorText(int code, bool withCode)
{
    static const struct
    {
        int Code;
        const char* Text;
    } texts[] = {
        {2, "unable to open the file/invalid server address"},
        {3, "unable to find a free sound driver"},
        {5, "invalid handle"},
        {6, "unsupported sample format"},
        {17, "no audio track present"},
        {19, "illegal type"},
        {20, "illegal parameter, please check settings"},
        {23, "wrong device selected, please check settings"},
        {25, "illegal sample rate"},
        {27, "the stream is not a file stream"},
        {37, "data not available"},
        {39, "a sufficient DirectX version is not installed"},
        {40, "network timeout"},
        {41, "unsupported file format"},
        {42, "unavailable speaker"},
        {44, "codec is not available/supported"},
        {46, "the device is busy"},
        {900, "teaser error"},
        {901, "teaser syntax invalid"},
        {902, "too few upcoming tracks"},
        {1002, "invalid user name/password"},
        {2100, "invalid password"},
        {3001, "speech synthesis failed or gave no sound"},
        {3002, "hour file not found"},
        {3003, "minute file not found"},
    };
    QString result = QStringLiteral("No description");
    for (const auto& t : texts)
        if (t.Code == code) {
            result = QLatin1String(t.Text);
            break;
        }
    if (withCode)
        result += QStringLiteral(" (%1)").arg(code);
    return result;
}

// Reads texts such as "+3.20 dB": unit, blanks and plus sign are removed and "3.20" is parsed with
// a decimal point whatever the system locale. Unreadable text counts as 0 dB, and the result stays
// within -100 to 100.
double ParseReplayGainDb(const QString& text)
{
    QString s = text;
    s.remove(QLatin1String("db"), Qt::CaseInsensitive);
    s.remove(u' ');
    s.remove(u'+');
    s = TrimAtNull(s);
    bool ok = false;
    const double v = QLocale::c().toDouble(s, &ok);
    // "nan" can parse successfully and would pass through clamp unchanged, so it is caught here.
    if (!ok || std::isnan(v))
        return 0;
    return std::clamp(v, -100.0, 100.0);
}

// Type 1 prefers ReplayGain_T and type 2 ReplayGain_A, each falling back to the other when its own
// is empty. With "-6.5 dB" and a preamp of 3 the gain is -3.5 and the result true. Other types, or
// two empty texts, give defaultGain without the preamp and false; gain is set in both cases.
bool GetReplayGain(const TPlaylistEntry& entry, int type, int preamp, int defaultGain, double& gain)
{
    QString text;
    if (type == 1 || type == 2) {
        const QString first = TrimAtNull(type == 1 ? entry.ReplayGain_T : entry.ReplayGain_A);
        text = first.isEmpty() ? TrimAtNull(type == 1 ? entry.ReplayGain_A : entry.ReplayGain_T) : first;
    }
    if (text.isEmpty()) {
        gain = defaultGain;
        return false;
    }
    gain = ParseReplayGainDb(text) + preamp;
    return true;
}

// Skips the first seven characters and expects nine or ten fields after them. The three numbers
// are parsed into locals first, so teaser is left untouched whenever the result is false.
bool ParseTeaserItem(const QString& item, TTeaser& teaser)
{
    // Most items are no teasers: counted before anything is split.
    const qsizetype bars = QStringView(item).mid(7).count(u'|');
    if (bars != 8 && bars != 9)
        return false;
    const QStringList f = item.mid(7).split(u'|');
    if (f.size() != 9 && f.size() != 10)
        return false;
    int ahead, cnt, hook;
    if (!TryInt(f[4], ahead) || !TryInt(f[6], cnt) || !TryInt(f[8], hook))
        return false;
    teaser.S = f[0];
    teaser.T = f[1];
    teaser.E = f[2];
    teaser.TrackSrcType = f[3];
    teaser.TrackAhead = ahead;
    teaser.TrackSrc = f[5];
    teaser.Cnt = cnt;
    teaser.Shuffle = f[7] == QLatin1String("R");
    teaser.AutoHook = hook;
    // The tenth field is optional; an item with nine fields gets true here.
    teaser.ShuffleTransition = f.size() == 9 || f[9] == QLatin1String("R");
    return true;
}

// params is reset even when the text is refused, so old values do not survive a false result. An
// unreadable number does not refuse the text: "a|x|50" gives position 0 and probability 50, and an
// unreadable probability becomes 100.
bool ParseVIParams(const QString& text, TVIParams& params)
{
    params.Init();
    const QStringList f = text.split(u'|');
    if (f.size() != 3)
        return false;
    int v;
    params.Path = f[0];
    params.Position = TryInt(f[1], v) ? v : 0;
    params.Probability = TryInt(f[2], v) ? v : 100;
    return true;
}

// Entries must be lower case and without a dot, as IsExtensionInList compares them that way.
const QStringList& AudioExtensions()
{
    static const QStringList list = QStringLiteral("wav mp3 ogg wma wmv cda spx aac mp4 ac3 alac mpc ofr tta wv mp2 "
                                                   "m4a m4b flac mp3 ape mac mp+ mpp ofs fla oga "
                                                   "midi mid rmi kar opus aif aiff aifc dff dsf")
                                        .split(u' ');
    return list;
}

const QStringList& VideoExtensions()
{
    static const QStringList list = QStringLiteral("3gp avi divx flv mkv mov mpeg mpg vob wmv mp4 m2ts").split(u' ');
    return list;
}

// The new list is complete before the lock is taken, so readers see either the old list or the new
// one and wait only for the assignment.
void BuildPlayableExtensionList(bool includeVideo)
{
    QStringList list = AudioExtensions();
    if (includeVideo)
        list += VideoExtensions();
    list += QStringLiteral("cmd");
    TPlayableList& playable = PlayableList();
    std::lock_guard guard(playable.Lock);
    playable.Extensions = list;
}

// Returns a copy, which the caller can walk through without the lock while another thread replaces
// the list.
QStringList PlayableExtensions()
{
    TPlayableList& playable = PlayableList();
    std::lock_guard guard(playable.Lock);
    return playable.Extensions;
}

bool IsExtensionInList(const QString& extWithDot, const QStringList& list)
{
    if (extWithDot.isEmpty())
        return false;
    // Drops the dot and lowers the case: ".MP3" is looked up as "mp3".
    return list.contains(extWithDot.mid(1).toLower());
}

bool IsPlayableFile(const QString& extWithDot)
{
    return IsExtensionInList(extWithDot, PlayableExtensions());
}

bool IsPlayableSearchRec(const QString& fileName)
{
    return IsPlayableFile(ExtensionWithDot(FileNamePart(fileName)));
}

bool IsPlayableSearchRec(const QFileInfo& entry)
{
    return IsPlayableSearchRec(entry.fileName());
}

// Joins a readable list and the patterns with a bar: for wav and mp3 the result is
// "wav/mp3|*.wav;*.mp3".
QString GetPlayableExtensionsFilter()
{
    const QStringList list = PlayableExtensions();
    QStringList patterns;
    for (const QString& ext : list)
        patterns.append(QLatin1String("*.") + ext);
    return list.join(u'/') + u'|' + patterns.join(u';');
}

// Indexes 0 to 6 are built in and 7 is the first custom encoder, so 9 reads custom item 2. A
// negative index, one past the custom list, or missing settings gives an empty name. A new
// built-in format shifts all three uses of this boundary.
QString GetEncoderFormatName(int index)
{
    static const char* const names[] = {"MP3", "OGG", "AAC", "AAC+", "FLAC", "OPUS", "WMA"};
    if (index >= 0 && index <= 6)
        return QLatin1String(names[index]);
    // Custom encoders of the player settings follow the built-in formats.
    const TPlayerIni* ini = PlayerIni();
    if (index < 7 || !ini)
        return QString();
    const TCustomEncoders* encoders = ini->GetCustomEncoders();
    return index - 7 < encoders->Count() ? encoders->GetItem(index - 7)->Name : QString();
}

namespace {

// The folder part of a path ("\" read as "/"), without the trailing separator.
QString FolderOfPath(const QString& path)
{
    QString p = path;
    p.replace(u'\\', u'/');
    const qsizetype sep = p.lastIndexOf(u'/');
    return sep < 0 ? QString() : p.left(sep);
}

QString WithoutTrailingSeparators(QString path)
{
    path.replace(u'\\', u'/');
    // The length test keeps a lone "/" from being reduced to an empty text.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

const TFileTypesArray* ProfileFileTypes()
{
    const TProfileStd* profile = MainProfile();
    return profile ? profile->FileTypes : nullptr;
}

} // namespace

namespace {

using TRuleKeys = TFileTypeMatcher::TKeys;

// The result is filled by position with the folder first, unlike the order of the parameters. The
// Id is put in lower case because the matching compares it with lower-case text.
TRuleKeys KeysOf(const QString& AId, const QString& AFolders, int AIdentSearch)
{
    return {TrimAtNull(AFolders), AId.toLower(), AIdentSearch};
}

// The matching of GetFileTypeIndex over ACount rules; ARuleAt(i) gives rule i's keys.
template <class TRuleAt>
int MatchFileType(const QString& fileName, const QString& title, const QString& identifier, int defaultIndex,
                  int ACount, const TRuleAt& ARuleAt)
{
    // Rules 0 and 1 are never matched, here or in the loop, so fewer than three leave nothing to
    // search.
    if (ACount < 3)
        return defaultIndex;

    const QString name = fileName.toLower();
    // The identifier is searched for rule Ids, and the title stands in when there is none.
    // titleSearch remembers this for the rules that refuse a title.
    QString key = TrimAtNull(identifier).toLower();
    const bool titleSearch = key.isEmpty();
    if (titleSearch)
        key = title.toLower();
    if (IsCommandFile(fileName) || IsCommentItem(fileName))
        key = name;

    const bool isUrl = IsURL(fileName);
    // Generated and streamed items have no tags: their rule Id is looked for in the entry text.
    const bool idInName = isUrl || IsTtsItem(fileName) || IsTimeAnnouncementItem(fileName) || IsTeaserItem(fileName) ||
                          IsDtmfItem(fileName) || IsLineInput(fileName);
    // A track list's own source counts as the folder its tracks lie in.
    QString fileFolder;
    // For an address the folder stays empty, which switches off the folder test below.
    if (!isUrl)
        fileFolder = IsTrackListItem(fileName) ? WithoutTrailingSeparators(GetTrackListSource(fileName))
                                               : FolderOfPath(fileName);

    int answer = defaultIndex;
    qsizetype bestLength = -1;
    // A folder match ends the search at once and beats Id matches found before it. Among Id
    // matches the longest Id wins, and the earlier rule on equal length: for "Jingle Xmas", Id
    // "jingle xmas" at 3 beats "jingle" at 2.
    for (int i = 2; i < ACount; ++i) {
        // The reference holds only until the next ARuleAt call, since GetFileTypeIndex reuses one
        // object for all rules.
        const TRuleKeys& rule = ARuleAt(i);
        if (!fileFolder.isEmpty() && IsAbsolutePath(rule.Folder) && IsPathInFolder(fileFolder, rule.Folder))
            return i;
        // An empty Id has to be skipped because contains() finds an empty text in every key. Rules
        // with IdentSearch 1 accept a real identifier, not a title.
        if (rule.Id.isEmpty() || (titleSearch && rule.IdentSearch == 1))
            continue;
        const QString& id = rule.Id;
        // An address is judged by its own text alone; its identifier and title are ignored.
        const bool match = (!isUrl && key.contains(id)) || (idInName && name.contains(id));
        if (match && id.size() > bestLength) {
            bestLength = id.size();
            answer = i;
        }
    }
    return answer;
}

} // namespace

// A null rules means those of the main profile; if there are none either, defaultIndex comes back.
// Keys are built afresh for each rule visited, which TFileTypeMatcher avoids for repeated calls.
int GetFileTypeIndex(const QString& fileName, const QString& title, const QString& identifier, int defaultIndex,
                     const TFileTypesArray* rules)
{
    if (!rules)
        rules = ProfileFileTypes();
    if (!rules)
        return defaultIndex;
    TRuleKeys keys;
    return MatchFileType(fileName, title, identifier, defaultIndex, rules->Count(), [&](int i) -> const TRuleKeys& {
        const TPlFileType* rule = rules->GetItem(i);
        keys = KeysOf(rule->Id, rule->FileTypeFolders, rule->IdentSearch);
        return keys;
    });
}

// Copies the texts in rule order, so an index returned by a matcher built from them is also the
// index in the rule list. Without rules the result is empty, and such a matcher answers with its
// default.
TFileTypeRuleTexts FileTypeRuleTexts(const TFileTypesArray* rules)
{
    if (!rules)
        rules = ProfileFileTypes();
    TFileTypeRuleTexts texts;
    if (!rules)
        return texts;
    texts.reserve(size_t(rules->Count()));
    for (int i = 0; i < rules->Count(); ++i) {
        const TPlFileType* rule = rules->GetItem(i);
        texts.push_back({rule->Id, rule->FileTypeFolders, rule->IdentSearch});
    }
    return texts;
}

TFileTypeMatcher::TFileTypeMatcher(TFileTypeRuleTexts ARules) : FRules(std::move(ARules))
{
    FPrepared.reserve(FRules.size());
    // Loops over FRules, since ARules has been moved from by now. FPrepared keeps the same order
    // and size, on which the index in Match relies.
    for (const TFileTypeRuleText& r : FRules)
        FPrepared.push_back(KeysOf(r.Id, r.Folders, r.IdentSearch));
}

int TFileTypeMatcher::Match(const QString& fileName, const QString& title, const QString& identifier,
                            int defaultIndex) const
{
    return MatchFileType(fileName, title, identifier, defaultIndex, int(FPrepared.size()),
                         [&](int i) -> const TRuleKeys& { return FPrepared[size_t(i)]; });
}

// True only for files directly in the folder, not in its subfolders. An empty folder setting must
// be ruled out first, or a bare file name, whose folder is also empty, would match.
bool IsInVoiceTracksFolder(const QString& fileName)
{
    const QString voiceFolder = WithoutTrailingSeparators(GetVoiceTracksFolder());
    return !voiceFolder.isEmpty() && FolderOfPath(fileName).compare(voiceFolder, Qt::CaseInsensitive) == 0;
}

QString DisplayTimeFormat()
{
    const TProfileStd* profile = MainProfile();
    return profile && profile->ForceClock24h ? QStringLiteral("HH:mm:ss") : LocaleLongTimeFormat();
}

// Text that does not parse as an ISO date is shown as stored. Otherwise the date follows the
// system locale and the time follows DisplayTimeFormat, so a forced 24-hour clock applies here
// too.
QString FormatStoredDateTime(const QString& text)
{
    TDateTime dt;
    if (!TryParseIsoDateTime(text, dt))
        return text;
    const QDateTime q = DateTimeToQt(dt);
    const QLocale locale = QLocale::system();
    return locale.toString(q.date(), LocaleShortDateFormat()) + u' ' + locale.toString(q.time(), DisplayTimeFormat());
}
