#pragma once

// The ".state" file kept beside a saved playlist ("<playlist file>.state"): per
// entry, in file order, what the M3U lines cannot carry (played and scheduled
// marks, cue, fade, mix and level overrides), and a hash of the entry's file name,
// so that a state saved with another version of the playlist (a save cut between
// its two files) is applied only to the entries it belongs to. Stored as the binary
// component stream of a TPlaylistState.

#include "foundation/com_classes.h"

#include <QByteArray>
#include <QString>

#include <span>

// One entry's values of a state file, the properties of a TPlaylistStateItem.
struct TPlaylistStateValues
{
    bool Played = false;
    bool Scheduled = false;
    int CueIn = -1;
    int FadeIn = -1;
    int FadeOut = -1;
    int CueOut = -1;
    int Mix = -1;
    double Level = 0;
    int FileHash = 0; // PlaylistStateFileHash of the entry's file; 0 in files written without it
};

// The hash of a file's name (the part after the last "/" or "\"), never 0: FNV-1a of
// its UTF-8 bytes. The same on every platform and run.
int PlaylistStateFileHash(const QString& AFileName);

class TPlaylistStateItem : public TCollectionItem, public TPlaylistStateValues
{
    Q_OBJECT
    Q_PROPERTY(bool Played MEMBER Played)
    Q_PROPERTY(bool Scheduled MEMBER Scheduled)
    Q_PROPERTY(int CueIn MEMBER CueIn)
    Q_PROPERTY(int FadeIn MEMBER FadeIn)
    Q_PROPERTY(int FadeOut MEMBER FadeOut)
    Q_PROPERTY(int CueOut MEMBER CueOut)
    Q_PROPERTY(int Mix MEMBER Mix)
    Q_PROPERTY(double Level MEMBER Level)
    Q_PROPERTY(int FileHash MEMBER FileHash)
    SV_PROPERTY_DEFAULTS
public:
    Q_INVOKABLE explicit TPlaylistStateItem(TCollection* collection = nullptr);
};

class TPlaylistStateItemCol : public TCollectionOf<TPlaylistStateItem>
{
public:
    using TCollectionOf<TPlaylistStateItem>::TCollectionOf;
};

class TPlaylistState : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(TPlaylistStateItemCol* C READ GetC)
public:
    Q_INVOKABLE explicit TPlaylistState(QObject* parent = nullptr);

    TPlaylistStateItemCol* GetC() const { return C; }

    TPlaylistStateItemCol* const C;
};

// "<playlist file>.state".
QString PlaylistStateFileName(const QString& playlistFile);

// Reads a state file into state (cleared first). False, with state empty, when the
// file is missing, cannot be read or is damaged; values of single properties that
// do not fit are skipped as the component reader does (a non-finite Level among
// them: refused, and the file and property logged).
bool LoadPlaylistState(const QString& fileName, TPlaylistState& state);

// The bytes SaveComponentToBinaryFile writes for a TPlaylistState of these entries,
// built directly. A non-finite Level is written as its default and logged with
// AFileName, as the component writer does. Any thread.
QByteArray PlaylistStateBytes(std::span<const TPlaylistStateValues> AItems, const QString& AFileName);
