#pragma once

// The work zones' state in the profile: the cart walls of a tab list's cart pages,
// kept in a cart set and restored from it, and the cart walls' font. Main thread only.

#include "foundation/com_collections.h"
#include "foundation/com_profile.h"

class TQVPageControl2;
class TCartMachineFr;
class TWebBrowserFr;

// The cart machine frame on page AIndex of APages; null when none.
TCartMachineFr* ZoneCartFrame(TQVPageControl2* APages, int AIndex);

// Appends one set item per tab record (empty caption); cart tabs get their panel's grid,
// carts, hot-key base and one-at-a-time flag.
void SaveZoneCartWalls(TPlaylistTabs* ATabs, TQVPageControl2* APages, TCartPanelSet* ASet);
// Cart tabs take set item i. A tab without an item, or whose item's grid lies outside
// 1..20, keeps its panel as built (the second with a log line).
void LoadZoneCartWalls(TPlaylistTabs* ATabs, TQVPageControl2* APages, const TCartPanelSet* ASet);
// Every cart machine frame of APages takes the profile's CartWallFont.
void ChangeZoneCartFonts(TQVPageControl2* APages);

// The web browser frame on page AIndex of APages; null when none.
TWebBrowserFr* ZoneWebFrame(TQVPageControl2* APages, int AIndex);
// Web tabs whose page holds a browser: FileName = its last navigated address.
void SaveZoneWebAddresses(TPlaylistTabs* ATabs, TQVPageControl2* APages);
// Web tabs (a browser made in a page that has none): Init (the history), then open FileName.
void InitZoneWebBrowsers(TPlaylistTabs* ATabs, TQVPageControl2* APages);
