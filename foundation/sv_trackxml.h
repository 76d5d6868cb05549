#pragma once

// The one-line "<TRACK .../>" element of a track record, shared by the now-playing
// export, the remote-control replies and the daily report. Any thread.
#include <QString>

#include <cstdint>
#include <string>

struct TPlaylistEntry;

// The element; AWithStarted adds STARTED with the local clock at the time of the call.
QString FormatTrackXml(const TPlaylistEntry& ATrack, bool AWithStarted);
// AElement with one more attribute before its closing " />" (AValue is escaped here).
QString AddTrackXmlAttr(const QString& AElement, const char* AName, const QString& AValue);
// "h:mm:ss" with whole hours, else "mm:ss" (seconds truncated); two en dashes, a
// colon and two en dashes for a length of 0 or less.
QString FormatTrackXmlDuration(int64_t AMs);
// The same as UTF-8, appended to AOut.
void AppendTrackXmlDuration(std::string& AOut, int64_t AMs);
