#pragma once

// The teaser of coming tracks: a decoding 48 kHz mixer that plays a start piece,
// then the hooks of several tracks with transitions between them, then an end
// piece. CreateTeaserStream places the start piece and starts a TTeaserLoader
// thread that prepares every further piece; each piece's mix sync, on the mixing
// thread, hands the mixer the next one.
//
// The mixing thread never waits: it takes the next piece only with a try-lock. When
// none is ready it asks for one (FWanted) and keeps the mixer running on up to
// TeaserWaitMs of silence; the loader hands the piece over itself as soon as it is
// ready. A teaser that waits longer ends.
#include "foundation/basetype.h"
#include "platform/sound/snd_handle.h"
#include "platform/sys/sys_thread.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

class TTrackListBase;

constexpr int TeaserWaitMs = 1500;   // the longest a teaser waits for a late piece
constexpr int TeaserMaxHookMs = 20999;
constexpr int TeaserMaxBadHooks = 29; // after this many rejected hooks the steps become transitions
constexpr int TeaserMaxSteps = 50;

class TTeaserLoader final : public TThread
{
public:
    // One prepared piece.
    struct TChan
    {
        uint32_t H = 0;        // decoding channel
        uint32_t MS = 0;       // how long the mixer plays it (0 = to the end of the file)
        uint32_t FullLen = 0;  // ms of its sound from StartPos on
        uint32_t StartPos = 0; // ms into the file where it starts
    };

    TTeaserLoader(const TTeaser& ATeaser, TSndHandle AMixer, TTrackListBase* ATrackList);
    ~TTeaserLoader() override; // frees the pieces never handed over

    // Mixing thread: the next prepared piece, without waiting; false when none is ready (the loader then
    // hands the next one to the mixer itself), or when no more will come.
    bool NextChannel(TChan& AChan);
    // Takes the loader off the registry and asks it to end. Any thread.
    void StopThread();

    TSndHandle Mixer() const { return FMixer; }
    bool Prepared() const { return FEndChan.load() != 0; } // every piece is prepared
    // GetTeaserPlayState's reading. Main thread.
    bool PlayState(int64_t& APos, int64_t& AEnd);
    // Mixing thread, from the mixer's syncs: the next-piece step.
    void NextStep(bool AFromEnd);
    // Settings copied at creation.
    int RGType = 0, GainRG = 0, GainNoRG = 0;
    // Test hook: runs on the loader thread before each piece is queued (a test may hold it back there).
    static std::function<void(int AStep)>& BeforeQueueHook();

protected:
    void Execute() override;

private:
    // Opens a start, transition or end file (resolving folders and playlists); 0 when there is none.
    TSndHandle OpenPiece(const QString& ASource, bool ARandom, TPlaylistEntry& AEntry, uint8_t AFlags);
    QString NextTeaserTrack();
    void Queue(const TChan& AChan);
    void HandOver(); // loader thread: the mixer asked for a piece
    void AddToMixer(const TChan& AChan, bool AFromEnd);

    TTeaser Q;
    TTrackListBase* FTrackList;
    TSndHandle FMixer;
    QStringList FUpcoming;
    // The queue the mixer takes from. The mixing thread only try-locks it; the loader holds it briefly.
    std::mutex FLock;
    std::deque<TChan> FChanList; // guarded by FLock
    std::atomic<bool> FWanted{false};   // the mixer found no piece and waits on silence
    std::atomic<TSndHandle> FGap{0};    // the silence it waits on
    std::atomic<bool> FTimedOut{false}; // it waited in vain: the teaser has ended
    // Every piece prepared, for the play state; its own lock keeps the main thread off FLock.
    std::mutex FLock2;
    std::vector<TChan> FChanList2; // guarded by FLock2
    std::atomic<bool> FComplete{false};
    std::atomic<int64_t> FEndChan{0}; // 0 loading, -1 nothing prepared, else the last piece's channel
};

// The teaser mixer of a "TEASER=" entry, or 0 with GetTeaserLastError set (901 syntax, 902 too few coming
// tracks, or the library's code). AUpcoming: the coming tracks, one a line; ATrackList chooses from folders
// and playlists (none: such sources give nothing); ACutSilence: the profile's, for the start piece. Main thread.
TSndHandle CreateTeaserStream(const QString& AItemText, uint32_t AFlags, const QString& AUpcoming,
                              TTrackListBase* ATrackList = nullptr, bool ACutSilence = false);
// Where the end piece of the teaser on AMixer stands (see TTeaserLoader::PlayState); false without a loader.
bool GetTeaserPlayState(TSndHandle AMixer, int64_t& APos, int64_t& AEnd);
int GetTeaserLastError(); // of the calling thread
QString TeaserDisplayText(const TTeaser& ATeaser);
int TeaserLoaderCount(); // live loaders (tests)
bool TeaserPrepared(TSndHandle AMixer); // the loader of AMixer has prepared every piece (tests)

// One line of the teaser log ("Log/teaser.log" in the data folder, while the player setting TeaserLog is on),
// written by one writer thread; callable from any thread, the mixing thread among them.
void TeaserLog(const QString& AText);
// Waits until every line queued so far is written (tests).
void FlushTeaserLog();
