#pragma once

// Request addresses hold keys: their masked form for lists, and the hosts of the
// outside services whose addresses the request wizard builds. Any thread.
#include <QString>

// The host of the station directory's now-playing interface (the request wizard writes
// it; the export splits "Artist - Title" file names for it).
inline constexpr const char* StationDirectoryHost = "nowplaying.stationdirectory.selvantro.net";

// AUrl with its user information replaced by "***" and every query value by "***"
// (names kept). A text without a scheme (an e-mail entry) comes back unchanged.
QString MaskUrlSecrets(const QString& AUrl);
