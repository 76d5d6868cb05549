#pragma once

// The now-playing export: at every track start (and when playback stops) the document
// or text goes to a file, to an FTP server and to the HTTP requests, and the track's
// artwork to a picture file and the same servers. Each output has one writer thread
// working in order (services/sv_writer.h); the main thread only builds texts and
// hands copies over. Also the "<TRACK .../>" element with the cast title and the
// listeners, and the kept artwork pictures.
//
// Threading: the functions are for the main thread unless they say otherwise.
#include <QByteArray>
#include <QString>
#include <atomic>

struct TNetHttpOptions;

struct TPlaylistEntry;

// The element of foundation/sv_trackxml.h with CASTTITLE, LISTENERS and, when a show
// name is set, SHOWNAME. Any thread.
QString FormatTrackXmlEx(const TPlaylistEntry& ATrack, bool AWithStarted, const QString& ACastTitle);

// The cast title last built for the broadcast outputs.
QString CurrentCastTitle();
void SetCurrentCastTitle(const QString& ATitle);

// The picture the artwork export sends (null: none); a copy is kept.
void SetExportArtwork(const QByteArray* APicture);
// The playing track's own artwork, kept to restore it after a relay.
void SavePlayingArtwork(const QByteArray* APicture);
QByteArray GetPlayingArtwork(); // empty: none
// With ArtworkExport on, hands the export artwork to the artwork writer, which scales it
// into an ArtworkSize PNG and writes the artwork file (or deletes it without a picture).
// Nothing is scaled on the calling thread.
void ExportArtwork();

// Builds the document and the text of the tracks (ANext, APrevious: null for none) and
// hands them to the writers. AStopped: playback stopped (the cast title is StrNowPlayingEmpty).
void ExportNowPlaying(const TPlaylistEntry& ACurrent, const TPlaylistEntry* ANext, const TPlaylistEntry* APrevious,
                      bool AStopped);
// The stopped form: an empty record whose file name is StrNowPlayingEmpty.
void ExportNowPlayingStopped();

// Logs AText as an error that sends no notification. Any thread: from a worker the
// line is queued to the main thread (never waited for); nothing without a program log.
void ReportErrorNoNotify(const QString& AText);
// ConvertTextChars with the data folder's table. Any thread.
QString ConvertExportText(const QString& AText);
// The options of the notification and export requests (time-outs, reply cap, abort flag);
// answers the address without its user information, which goes to AOptions.
QString OutgoingHttpRequest(const QString& AUrl, const QString& AUserAgent, const std::atomic<bool>& AAbort,
                            TNetHttpOptions& AOptions);

// The now-playing file's or artwork file's full name from its setting: a name that is
// not absolute lies in the data folder; a drive path or a URL is refused (false, AError).
bool ResolveExportFileName(const QString& ASetting, QString& AFileName, QString& AError);
// Value pairs of a request's query for a POST body, and the address without the query.
void SplitPostUrl(const QString& AUrl, QString& ABase, QString& AQuery);

// Close: waiting jobs are dropped, transfers abort, a file write in progress finishes;
// waits up to ATimeoutMs in all. Returns how many jobs were not done.
int ShutdownExport(int ATimeoutMs);

// For tests and the benchmark. Any thread.
struct TExportTestHooks
{
    int FileWriteDelayMs = 0;     // the file writer sleeps this long before each write
    QString StationDirectoryHost; // replaces the built-in host when not empty
    int RelayActive = -1;         // -1: ask the relay; 0 or 1: taken as its state
    int SlowWriteMs = 10000;      // a file write running this long is reported
};
void SetExportTestHooks(const TExportTestHooks& AHooks);
// Waits until every writer is idle; false on time-out.
bool WaitExportIdle(int ATimeoutMs);
// Writes of the now-playing file done since start.
int ExportFileWrites();
