#pragma once

// Start-up playback ("autoexec.ini") and the resume point ("Profile/resumeplayback.ini"):
// what the program does once it has started, and where it goes on after a restart.
// Main thread only.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class TPlaylist;
class TPlaylistFrameBase;

// The main player as start-up playback and the resume point see it.
class IResumeTarget
{
public:
    virtual ~IResumeTarget() = default;
    virtual TPlaylist* CurrentPlaylist() = 0;
    // The player control's play: the focused row of the current view, else its first.
    virtual void DoPlay() = 0;
    // Plays the current item of the current playlist, no fade, not a manual start.
    virtual void Play() = 0;
    virtual void SetPlaybackPos(int64_t AMs) = 0;
    // The first engine's position in ms; 0 without an engine.
    virtual int64_t PlaybackPos() = 0;
    // The main-zone tab index of the current playlist and its frame; -1 / null when none.
    virtual int CurrentPlaylistTabIndex() = 0;
    virtual TPlaylistFrameBase* CurrentPlaylistFrame() = 0;
};

// Acts on the first line of autoexec.ini that is "startplaylist" or "resumeplaylist"
// (any case, not trimmed); AResume is the resume procedure.
void RunAutoexec(IResumeTarget& ATarget, const std::function<void()>& AResume);
// Resumes the main player from the resume point; sets ResumePointInUse.
void ResumePlaylistFromLastPoint(IResumeTarget& ATarget);

// The writer of the resume point, kept by the player data module.
class TResumePointWriter
{
public:
    explicit TResumePointWriter(IResumeTarget* ATarget);
    ~TResumePointWriter(); // writes what is still pending
    TResumePointWriter(const TResumePointWriter&) = delete;
    TResumePointWriter& operator=(const TResumePointWriter&) = delete;

    // Writes the resume point (AEmpty: "nothing to resume") and its backup, and the
    // current playlist beside the profile when it changed since it was last written.
    // Nothing unless ResumePointInUse or the system setting IsWatchdog is on. The file
    // and its backup are flushed to disk on the writer's own thread (a flush takes
    // milliseconds and comes at every track); the newest point wins.
    void SetPlaylistResumePoint(bool AEmpty);
    // The current playlist changed: the next resume write saves it again.
    void ResumePlaylistSavedReset() { FSavedPlaylist = nullptr; }
    // Waits until the last resume point is on disk. Main thread (close sequence, tests).
    void Flush();

private:
    struct TFileWriter;

    IResumeTarget* FTarget;
    const TPlaylist* FSavedPlaylist = nullptr; // the playlist as last written, until it changes
    int FSavedTab = -1;
    std::unique_ptr<TFileWriter> FWriter;
};

// The bytes of resumeplayback.ini: UTF-16 with byte-order mark, one section.
QByteArray ResumePointFileBytes(const QString& AFileName, int64_t APosMs, int AIndex);
