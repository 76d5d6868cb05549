#pragma once

// What the library panes (search, track information, file explorer) need of the
// layers above them. The library sits below the player, the pre-listen window and the
// audio engine, so it owns these two boundaries and the higher layers install them:
//
//  - TLibraryPlayerLink: the player control (TPlaybackControl) and its playlist frames as
//    a pane sees them: the current playlist index, the active playlist frame with its
//    focused row and items, and the frame edits InsertAfterSelected and InsertAtPos. One
//    per pane, set through the pane's PlayerLink property (its PlaybackControl).
//    The player's implementation lives beside the player control (playout/sv_librarylink.h).
//  - TLibraryPaneServices: process-wide calls upward: pre-listen, the track tool, the
//    duration probe, the playing network stream and the reload of the playlist views'
//    label definitions. Installed with InstallServices.
//
// Test stand-ins implement both.
#include "foundation/basetype.h"
#include "foundation/sv_services.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

// One playlist item as the track-information pane reads it.
struct TLibraryPaneItem
{
    QString FN;            // the item's text as the playlist holds it
    bool Playable = false; // a track rather than a comment
    // The main controller's current track, with the file its record names.
    bool IsCurrentTrack = false;
    QString CurrentTrackFile;
};

// Main thread only.
class TLibraryPlayerLink
{
public:
    virtual ~TLibraryPlayerLink() = default;

    // The player control's current playlist index; -1 when there is none.
    virtual int32_t PlaylistIdx() const = 0;
    // Whether the player control has an active playlist frame (PlaylistFr).
    virtual bool HasPlaylistFrame() const = 0;
    // The item at playlist index AIdx of the active frame, or of its focused row for -1.
    // False when there is no frame or no such item.
    virtual bool GetItem(int32_t AIdx, TLibraryPaneItem& AItem) const = 0;
    // The current playlist's frame: after its selection, or at APos (-1: the end).
    virtual void InsertAfterSelected(const QStringList& AFiles) = 0;
    virtual void InsertAtPos(const QStringList& AFiles, int32_t APos) = 0;
    // The track lists that choose the tracks of track-list items; null when none.
    virtual TTrackListBase* TrackList() const = 0;
    // Every item of the active frame's playlist naming AFile (ignoring case) reloads its
    // track information.
    virtual void ReloadTrackInfo(const QString& AFile) = 0;
};

// A network stream that the main player plays now.
struct TPlayingStreamInfo
{
    QByteArray Artwork; // the station's picture, may be empty
    QString SongTitle;  // the stream's current title
};

class TLibraryPaneServices
{
public:
    virtual ~TLibraryPaneServices() = default;

    // Main thread. Opens the pre-listen window on AFileName; AEnum walks next and previous.
    virtual void StartPrelisten(const QString& AFileName, IPrelistenTrackEnum* AEnum) = 0;
    // Main thread. Opens the file in the track tool.
    virtual void LaunchCuebench(const QString& AFileName) = 0;
    // Any thread; never on the main thread from the panes. The length in ms (0 unreadable).
    virtual int32_t TrackDuration(const QString& AFileName) = 0;
    // Main thread. True with the stream's artwork and title when the main player plays
    // AFileName as a network stream.
    virtual bool PlayingStream(const QString& AFileName, TPlayingStreamInfo& AInfo) = 0;
    // Main thread. Reloads the label definitions the playlist views paint their label
    // chips with (the main window's LoadTrackTagList); the track-information pane asks
    // after its label dialog, which may have added labels.
    virtual void LoadTrackTagList() {}
};

inline TLibraryPaneServices* LibraryPaneServices()
{
    return Services<TLibraryPaneServices>();
}
