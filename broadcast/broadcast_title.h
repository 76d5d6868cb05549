#pragma once

// Broadcast titles and artwork: each output's next title, the remembered title and track, and
// the updater thread "TitleUpdate" that sends titles, SHOUTcast v2 artwork and the station logo
// to every connected output in the form its server kind expects.
//
// Locks, outermost first: the broadcast lock (TBroadcastLock), the title module's lock, the
// updater's picture lock. The title module's lock is never held while the broadcast lock is
// requested; the updater holds the broadcast lock only for its snapshot and write-backs, never
// during a send.
#include "platform/sound/snd_handle.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

struct TPlaylistEntry;

// Main thread. Every output's NewTitle := the output's custom title format applied to ATrack
// (when the output uses one and a track is given), else AText; remembers the track (or "no
// track") and calls SetBroadcastTitle(AText).
void UpdateBroadcastTitle(const QString& AText, const TPlaylistEntry* ATrack);
// Any thread. Starts the updater when none runs, wakes it and remembers AText.
void SetBroadcastTitle(const QString& AText);
// Any thread. Wakes the updater when one runs (a title was set), so that an output that has
// just connected gets the present title at once.
void WakeBroadcastTitleUpdater();
// Any thread. The last title handed to SetBroadcastTitle.
QString GetBroadcastTitle();
// Any thread. The remembered track; false after a title without a track.
bool GetBroadcastTitleTrack(TPlaylistEntry& ATrack);
// Any thread. A copy of the picture (null: none) for the next title round; does not wake it.
void SetBroadcastArtwork(const QByteArray* APicture);
// Any thread but the updater. Asks the updater to end and waits for it, 50 ms at a time, at
// most 21 times.
void StopTitleThread();

// The picture type of a SHOUTcast v2 picture by its signature: 0 JPEG, 1 PNG, 2 BMP, 3 GIF;
// anything else counts as JPEG.
int ArtworkPictureType(const QByteArray& APicture);
// The data and type sent for a picture: up to kArtworkScaleBytes as it is; larger pictures
// scaled to a 400-pixel PNG when they decode within the image allocation limit, else as they
// are below kArtworkEmptyBytes and empty from there on.
QByteArray PrepareArtwork(const QByteArray& APicture, int& AType);
constexpr qsizetype kArtworkScaleBytes = 523680;
constexpr qsizetype kArtworkEmptyBytes = 12582912;
// Sends APicture prepared as above as SHOUTcast v2 metadata ABase + type. Blocks.
bool SendArtworkMeta(const QByteArray& APicture, uint32_t ABase, int AIndex, TSndHandle AEncoder);
constexpr uint32_t kMetaStationLogo = 0x4000;
constexpr uint32_t kMetaArtwork = 0x4100;

// The bytes of a title for a server kind (GetCastServerType), iEncoding and iFormat: ANSI in the
// configured code page, UTF-8 or (Windows Media) UTF-16. An iEncoding outside 0..2 counts as 0.
QByteArray CastTitleBytes(const QString& ATitle, int AServerType, int AEncoding, int AFormat);

// Ogg outputs (Vorbis, FLAC, Opus). On Icecast their title travels in the stream: the encoder is
// restarted with the title as its comment (OggTitleCommandLine), which starts a new chained
// logical stream on the same connection.
bool IsOggFormat(int AFormat);
QString OggTitleCommandLine(const QString& ACommandLine, int AFormat, const QString& ATitle);

// Title rounds the updater finished since the program started (for tests and diagnostics).
int TitleRoundsDone();
