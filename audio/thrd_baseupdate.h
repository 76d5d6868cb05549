#pragma once

// The library builder: the "makelibrary" command fills a named track library from
// folders and playlists on a thread of its own, reading each file's tag and extra
// information and, when asked, measuring loudness, silence, mix point and tempo.
// Several builds may run at once, one thread each.
#include "platform/sys/sys_thread.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class TBaseIni;
struct TPlaylistEntry;

struct TMakeLibraryParams
{
    bool Valid = false; // an option block was given; without it no analysis runs
    bool Normalize = false;
    double NormalizeTarget = 0; // LUFS
    bool NormalizeSkip = false;
    bool Silence = false;
    bool SilenceSkip = false;
    bool Mixpoint = false;
    double MixpointThreshold = 0; // dB
    bool MixpointSkip = false;
    bool Bpm = false;
    bool BpmSkip = false;

    bool operator==(const TMakeLibraryParams&) const = default;
};

// Takes a leading "<options>" block off AText (left trimmed) into AParams.
void ParseMakeLibraryOptions(QString& AText, TMakeLibraryParams& AParams);
// "name|source|source...": items trimmed, one pair of quotes removed, trimmed again.
void ParseMakeLibrarySources(const QString& AText, QString& AName, QStringList& ASources);
// The library name of a whole command text ("makelibrary " and the options dropped).
QString GetMakeLibraryName(const QString& AText);

// Main thread: starts a build for the text after "makelibrary "; returns at once.
void StartMakeLibrary(const QString& AText);
// Main thread, by the close sequence once ProgramClosing is set: waits at most 21 x
// 50 ms for the builds; then, beyond that when it must, for a tag or library write
// already under way (never for a measurement), and says so in the log.
void WaitForLibraryUpdates();
// Builder threads between their start and their end. Any thread.
int32_t LibraryUpdatesRunning();

// Decides whether a source may be read (its resolved path); IsPathAllowed(path, true)
// unless set otherwise. Main thread, before builds start.
void SetMakeLibraryPathCheck(std::function<bool(const QString& APath)> ACheck);

// A write of a builder (extra information or library insert) is let start only
// while the program is not closing; the close waits for those under way. Any thread.
bool BeginLibraryWrite();
void EndLibraryWrite();

class TBaseUpdateThrd : public TThread
{
public:
    // On the caller's thread: the library is looked up, and created when missing;
    // base.ini is read (a failure is logged and the defaults are used).
    TBaseUpdateThrd(const QString& ALibraryName, const QStringList& ADirs, const TMakeLibraryParams& AParams);
    ~TBaseUpdateThrd() override;

    int32_t LibraryId() const { return FLibraryId; }

    // The analysis of one record (its FileName) as the build runs it; true when a
    // value was stored in the record. AStop answers whether to give up; a
    // measurement it cut short stores nothing.
    static bool AnalyseTrack(TPlaylistEntry& T, const TMakeLibraryParams& AParams, const std::function<bool()>& AStop);

protected:
    void Execute() override;

private:
    void ScanFolder(const QString& ADir);
    void ScanPlaylist(const QString& AFN);
    // Reads a track's tags and queues it for analysis; its rows are stored in walk order
    // once it and the tracks before it are analysed. Build thread.
    void AddTrack(const QString& AFN);
    struct TQueued;
    // Waits for the oldest queued track's analysis and stores its rows; a stop ends the
    // build here (EBuildEnded), so nothing is stored after it. Build thread.
    void StoreNext();
    void StoreAll();
    // A queued track's analysis, on a helper (or the build thread when there is none).
    void Analyse(TQueued& AQ) const;
    // False when a row was not stored (the caller asks the database why).
    bool StoreTrack(const TQueued& AQ);
    // Runs AStore; when it fails because the track database went away, waits for
    // the database and runs it once more. A database that stays away (or a stop
    // while waiting) ends the build as failed; false when the database refused.
    bool Store(const std::function<bool()>& AStore) const;
    bool StopRequested() const;

    int32_t FLibraryId = -1;
    QString FLibraryName;
    std::unique_ptr<TBaseIni> BaseIni;
    QStringList FSources;
    TMakeLibraryParams FParams;
    QStringList FExt;
    struct TVisited;
    std::unique_ptr<TVisited> FVisited; // folders entered, by device and inode
    // The analyses run side by side on helper threads, one file each.
    struct TPipe;
    std::unique_ptr<TPipe> FPipe;
    void StartHelpers();
    void EndHelpers();
};
