#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class QFileInfo;
class TPlFileType;
template <class TItem> class TCollectionOf;
struct TPlaylistEntry;
struct TTeaser;
struct TVIParams;

// Helpers of the product: stream URLs, names taken from files, audio error texts,
// replay gain, item parameter texts and the process-wide playable-extension list.

// A stream URL: the text begins with http://, https://, ftp:// or mms:// in any case.
bool IsURL(const QString& text);
// The name after the last folder separator, "/" or "\" (stored names may use either).
QString FileNamePart(const QString& path);
// A URL whole; otherwise the file name without folder and extension ("\" and "/" both separate).
QString ExtractFileTitle(const QString& path);
void SplitArtistTitleFromFileName(const QString& path, QString& artist, QString& title);

QString GetAudioErrorText(int code, bool withCode = false);

double ParseReplayGainDb(const QString& text);
// type 1 track gain (album as fallback), 2 album gain (track as fallback).
bool GetReplayGain(const TPlaylistEntry& entry, int type, int preamp, int defaultGain, double& gain);

bool ParseTeaserItem(const QString& item, TTeaser& teaser);
bool ParseVIParams(const QString& text, TVIParams& params);

// Extensions are lower case without the dot.
const QStringList& AudioExtensions(); // 37 entries ("mp3" twice)
const QStringList& VideoExtensions(); // 12 entries
// The playable list: audio, then video when included, then "cmd". Starts with video included.
void BuildPlayableExtensionList(bool includeVideo);
QStringList PlayableExtensions();
bool IsPlayableFile(const QString& extWithDot);
bool IsExtensionInList(const QString& extWithDot, const QStringList& list);
bool IsPlayableSearchRec(const QFileInfo& entry);
bool IsPlayableSearchRec(const QString& fileName);
QString GetPlayableExtensionsFilter(); // "wav/mp3/...|*.wav;*.mp3;..."

// 0 "MP3" .. 6 "WMA"; anything else empty.
QString GetEncoderFormatName(int index);
// The time format of displayed times: 24 hours when the profile forces it, else the user's long time.
QString DisplayTimeFormat();
// A stored "yyyy-mm-dd hh:nn:ss" text as the user's short date and the display time;
// a text that does not parse comes back unchanged.
QString FormatStoredDateTime(const QString& text);

// --- File-type rules --------------------------------------------------------------
// The file-type rule of a track: index 2 or above of the rules when one matches
// (its folder, or the longest Id found in the identifier or title), else
// defaultIndex. Without rules the main profile's are used (none: defaultIndex).
int GetFileTypeIndex(const QString& fileName, const QString& title, const QString& identifier, int defaultIndex,
                     const TCollectionOf<TPlFileType>* rules = nullptr);
// The texts of a rules collection that decide a file type, rule by rule from index 0 (so
// indexes match): a plain copy, cheap as the texts are shared, that another thread may read.
// Without rules the main profile's (none: empty). On the thread that owns the rules.
struct TFileTypeRuleText
{
    QString Id, Folders;
    int IdentSearch = 0;
    bool operator==(const TFileTypeRuleText&) const = default;
};
using TFileTypeRuleTexts = std::vector<TFileTypeRuleText>;
TFileTypeRuleTexts FileTypeRuleTexts(const TCollectionOf<TPlFileType>* rules = nullptr);
// GetFileTypeIndex over such texts, prepared once (ids in lower case, folders cut).
class TFileTypeMatcher
{
public:
    // What a rule decides by: its folder cut at a NUL, and its Id in lower case.
    struct TKeys
    {
        QString Folder, Id;
        int IdentSearch = 0;
    };

    explicit TFileTypeMatcher(TFileTypeRuleTexts ARules);
    const TFileTypeRuleTexts& Rules() const { return FRules; }
    int Match(const QString& fileName, const QString& title, const QString& identifier, int defaultIndex) const;

private:
    TFileTypeRuleTexts FRules;
    std::vector<TKeys> FPrepared;
};
// The file lies directly in the voice-tracks folder ("\" and "/" alike, any case).
bool IsInVoiceTracksFolder(const QString& fileName);
