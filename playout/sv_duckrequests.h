#pragma once

// The requests that turn the main playlist down or pause it while something plays on
// top of it: overlay players, cart-wall buttons and the stream relay each hold one.
// The overlay manager keeps the list; parts that hold a request of their own (the relay,
// the cart wall) reach it through IDuckRequests, so they don't depend on the overlay
// windows. Main thread only.

#include <functional>

class TOverlayPlaybackFr;

// One duck request, owned by the list that handed it out.
struct TOverlayItem
{
    TOverlayPlaybackFr* Frame = nullptr; // the overlay frame, or nullptr for other holders
    int PlaylistVol = 100;               // main playlist volume in percent this request needs
    bool PlaylistPause = false;          // the main playlist must pause
    bool WMCloseSent = false;            // a close was already posted to the frame
    bool IsRelay = false;                // the request belongs to the stream relay
};

class IDuckRequests
{
public:
    virtual ~IDuckRequests() = default;
    // Appends a new request and returns it; the list owns it.
    virtual TOverlayItem* AddToList(int APlaylistVol, bool APlaylistPause, TOverlayPlaybackFr* AFrame) = 0;
    // Removes and frees AItem when it is in the list (nothing for nullptr); with
    // AUpdateTabs the overlay tabs are brought up to date.
    virtual void DelFromList(TOverlayItem* AItem, bool AUpdateTabs) = 0;
    // The lowest PlaylistVol of the list (100 when empty), skipping AExclude's request.
    virtual int GetPlaylistVolume(const TOverlayPlaybackFr* AExclude) const = 0;
    virtual void UpdateOverlayTabs() = 0;
};

// The list in use: the overlay manager registers itself when it is made and clears
// this when it goes. nullptr while there is none.
IDuckRequests* DuckRequests();
void SetDuckRequests(IDuckRequests* AList);

// Whether the stream relay is attached now. Answers false until the relay installs
// its answer (it does so on its first start).
bool DuckRelayActive();
void SetDuckRelayActiveHook(std::function<bool()> AHook);
