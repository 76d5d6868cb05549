#pragma once

// The written forms of playlist entries that are not plain files (stream URLs,
// pauses, line inputs, spoken text, time announcements, DTMF tones, teasers,
// comments, commands, track lists) and the predicates and parsers that read them.
// All are pure functions of the text and run on any thread.
//
// Entries written by the Windows program carry "\" paths and drive letters; the
// file-name part of an entry ends at the last "\", ":" or (outside URLs) "/", so
// both path forms are recognised.

#include "foundation/tdatetime.h"

#include <QString>

#include <cstdint>

struct TTeaser;

// 1-based position of the last occurrence of sub in text, 0 when there is none.
int LastPos(const QString& sub, const QString& text);

// --- Kinds -------------------------------------------------------------------
bool IsPauseItem(const QString& text);
// 1 for "line.in", 2 for "line2.in" (file-name part, any case), else 0.
int GetLineInputNumber(const QString& text);
bool IsLineInput(const QString& text);
bool IsTtsItem(const QString& text);
bool IsTimeAnnouncementItem(const QString& text);
bool IsDtmfItem(const QString& text);
bool IsTeaserItem(const QString& text);
bool IsCommentItem(const QString& text);
bool IsTrackListItem(const QString& text);
bool IsM3UPlaylist(const QString& fileName);
bool IsCDTrack(const QString& fileName);
bool IsVideoFile(const QString& fileName);
// Every item that is not a plain file: URL, command text, ".command" file, track
// list, time announcement, line input, pause, spoken text, DTMF, teaser, comment.
bool IsSpecialItem(const QString& item);
// Items made at play time rather than read from a file: command text, ".command"
// file, spoken text, time announcement, DTMF, teaser.
bool IsGeneratedItem(const QString& item);

// --- Duration suffix of URL, pause and line-input entries ----------------------
// " #<seconds>" or " <minutes>" after the last blank; 0 means endless.
int64_t GetItemDurationMs(const QString& text);
QString StripItemDuration(const QString& text);
bool IsPodcastItem(const QString& text);

// --- Text-to-speech ------------------------------------------------------------
int GetTtsRate(const QString& text);
// The text after the 7-character head with the local time filled in.
QString GetTtsText(const QString& text);
QString GetTtsTextAt(const QString& text, TDateTime now);
// When the entry's text names a text file, the entry becomes its head followed by
// the file's trimmed contents (nothing when the file cannot be read).
void LoadTtsTextFile(QString& text);

// --- DTMF and track lists --------------------------------------------------------
QString GetDtmfDigits(const QString& text);
int GetTrackListFlags(const QString& text);
QString GetTrackListSource(const QString& text);

// Track-list flag bits.
constexpr int tlfRandom = 1;
constexpr int tlfSubfolders = 4;
constexpr int tlfIgnoreRepeatRules = 8;
constexpr int tlfSeries = 16;

// --- Writers: the forms the item editors produce -------------------------------
QString FormatUrlItem(const QString& url, int seconds, bool podcast);
QString FormatPauseItem(int seconds);
// dataFolder ends with its separator; input 2 gives "line2.in", any other "line.in".
QString FormatLineInputItem(const QString& dataFolder, int input, int seconds);
// Rates -9..9 as "-9".."-1", "+0", "+1".."+9"; line breaks are removed from the text.
QString FormatTtsItem(int rate, const QString& text);
QString FormatTimeAnnouncementItem(const QString& folder);
QString FormatDtmfItem(const QString& digits);
QString FormatTeaserItem(const TTeaser& teaser);
QString FormatCommentItem(const QString& comment);
QString FormatCommandItem(const QString& command);
QString FormatTrackListItem(const QString& source, int flags);
