#pragma once

// Title macros ("%artist - %title"), date masks ("news?yyyy?mm?dd?-1d.mp3") and
// weather tokens ("?temp"), and the show name that "%showname" reads.

#include "foundation/tdatetime.h"

#include <QString>

#include <functional>

struct TPlaylistEntry;

// Flags of ExpandTitleMacros.
constexpr int tmUrlEncode = 1;       // percent-encode every track value as a URL query value
constexpr int tmUtf8 = 2;            // with tmUrlEncode: over UTF-8 bytes, else over the ANSI code page
constexpr int tmNoFileNameTitle = 4; // keep artist and title empty when the record has neither

// Replaces the track macros (%artist ... %nextsong) and then the clock macros
// (%yyyy ... %ampm, from AdjustedNow) in the template. Each macro of the template
// is replaced once: a value that itself holds a macro ("%d" in a title) stays as
// it is. Any thread.
QString ExpandTitleMacros(const QString& tmpl, const TPlaylistEntry& entry, int flags);
QString ExpandTitleMacrosAt(const QString& tmpl, const TPlaylistEntry& entry, int flags, TDateTime now);

// The display title of a track; an empty template takes the profile's TitleFormat.
QString FormatTrackTitle(const TPlaylistEntry& entry, const QString& tmpl = QString());

// Asked for "%nextsong": the next track's title. Until one is registered the macro
// stays in the text.
using TNextTrackProvider = std::function<QString()>;
void SetNextTrackProvider(TNextTrackProvider provider);

QString GetShowName();
void SetShowName(const QString& name);

// Date masks, after the weather tokens: offsets "?-N<unit>" / "?+N<unit>" (units y,
// m, d, h, n) move the time (AdjustedNow, plus the preload time when preloading),
// then ?yyyy ?yy ?mm ?dd ?hh ?nn ?dw ?wd are filled in (any case), then "?any"
// picks a matching file. With honourNoEval a text holding "?noeval" is returned
// without it and without anything else done.
QString ExpandDateMasks(const QString& text, bool honourNoEval);
QString ExpandDateMasksAt(const QString& text, bool honourNoEval, TDateTime now);

// The first file of the path's folder (sorted by name, any case) whose whole name
// matches the path's file name, with "?any" (any case) standing for any text and
// every other character for itself; without a match the path without its "?any"
// marks.
QString ResolveAnyWildcard(const QString& path);

// Fills in the weather tokens from "Temp/weather.ini" of the data folder (a token
// the file has no value for is removed). Without the file the text is unchanged;
// an unreadable file gives "error".
QString ExpandWeatherTokens(const QString& text);
// kind 0 "Temp/weather.txt", 1 "Temp/weather-tomorrow.txt", 2 "Temp/weather.ini";
// any other kind leaves path as it was.
void GetWeatherFilePath(int kind, QString& path);

// The main window clock's weather text, from the profile's WeatherUnit.
void UpdateClockWeatherText(bool raw);
QString GetClockWeatherText();
