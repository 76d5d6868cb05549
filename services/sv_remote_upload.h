#pragma once

// The advertisement package upload: the binary POST body of type 1, a ZIP with Events.sdl,
// its playlists and their audio files, unpacked into a package folder of its own under the
// data folder's Temp, rebased onto that folder and imported into the scheduler.
//
// Threading: the handler runs on a server worker; uploads are serialised in arrival order.
// The in-use question and the import run on the main thread.
#include "services/sv_remote.h"

#include <QString>

#include <cstdint>

// Registers the handler with the remote server. Any thread, once at start-up.
void InstallRemoteUpload();

// What the unpacking accepts.
struct TPackageLimits
{
    int64_t MaxEntries = 10000;
    int64_t MaxTotalBytes = int64_t(2) << 30;
    int64_t RatioFloorBytes = int64_t(10) << 20; // beyond it an entry may not outgrow 100 x its packed size
    int64_t MaxRatio = 100;
};
void SetPackageLimits(const TPackageLimits& ALimits); // tests

// Unpacks AArchive into AFolder (which exists). Empty when done, else the rule it broke
// ("unsafe entry name", "link entry", "too many entries" ...); on a refusal the caller
// removes the folder. AHead: bytes of the archive ahead of the file's.
QString UnpackPackage(const QByteArray& AHead, const QString& AArchiveFile, const QString& AFolder,
                      const TPackageLimits& ALimits);

// "<ATemp>AdsRemote", then "AdsRemote01" ... "AdsRemote99": the first name whose folder does
// not exist or could be deleted (a folder in use is skipped); created. Empty when none is free.
QString NewPackageFolder(const QString& ATemp);

// Points every event's FileName into AFolder (its name part after the last "/" or "\"),
// rewriting the package's playlists that events name. Lines for the log go to AWarnings.
void RebaseEventFile(const QString& AEventFile, const QString& AFolder, QStringList& AWarnings);
// Rewrites a playlist as "#EXTM3U" and its entries' name parts in AFolder, CR LF, atomically.
void RebasePlaylist(const QString& APlaylist, const QString& AFolder, QStringList& AWarnings);
