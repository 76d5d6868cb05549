#pragma once

// Files named by remote requests: resolved as the file system resolves them, then checked
// by the path check and, where an action needs a file, for kind and type. Any thread.
#include <QString>

// Absolute, without "." and "..", links followed as far as the path exists.
QString RemoteResolvePath(const QString& APath);

enum class TRemoteFileCheck { Ok, NotAllowed, NotAFile, WrongType };
enum class TRemoteFileKind { Playable, PlayableOrPlaylist };

// Resolves APath into AResolved and checks it: the path check, an existing regular file
// (no folder, device, FIFO or socket), and the type the action needs.
TRemoteFileCheck CheckRemoteFile(const QString& APath, TRemoteFileKind AKind, QString& AResolved);

// The libraries' folders in the path rule: every folder that holds a track of a library of
// the track database, resolved. A worker reads them from the database when what it has is
// older than a few seconds; the main thread takes what was read last and never waits.
// Installed into the path rule while the server runs.
void SetLibraryFoldersInRule(bool AOn);
// Reads them now unless what is held is fresh. Worker threads.
void RefreshLibraryFolders();
