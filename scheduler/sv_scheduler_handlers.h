#pragma once

// Scheduler-side handlers that the command interpreter and the sweeper placement
// call: the "autointro" switch of the profile's rules and the sweepers' repeat
// protection against the played-tracks history. Main thread only.

#include <QString>

struct TPlaylistEntry;

// "autointro enable|disable <names>": switches the main profile's auto-intro rules by name.
void ProcessAutoIntroCommand(const QString& ACmd);
// False when the sweeper's artist played within the repeat-protection time.
bool SweeperArtistNotRepeated(const TPlaylistEntry& ASweeper);
// False when the sweeper's file played within the repeat-protection time.
bool SweeperTrackNotRepeated(const TPlaylistEntry& ASweeper);
