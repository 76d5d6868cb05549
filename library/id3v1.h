#pragma once

// The 128-byte ID3v1 block at the end of a file, and the ID3v1 genre names. The
// system keeps the titles of its line inputs in such blocks ("line.in", "line2.in").

#include <QString>
#include <QStringList>

#include <array>

struct TPlaylistEntry;

// "TAG", title 30, artist 30, album 30, year 4, comment 30, genre 1 (255 = none);
// texts in the ANSI code page, zero-padded.
using TID3v1Record = std::array<char, 128>;

// The 148 genre names, indices 0 to 147.
const QStringList& ID3v1Genres();

// True when the file ends with a block that starts with "TAG". Record holds the
// file's last 128 bytes; zeros for a missing file or one shorter than a block.
bool ReadID3v1Record(const QString& FileName, TID3v1Record& Record);
// A record starting with "TAG" replaces the file's block or is appended; any other
// record removes the file's block. A missing file or one whose read-only mark
// cannot be cleared gives a message box ("TagEdit") and false; a file that cannot
// be written gives false and stays as it was.
bool WriteID3v1Record(const QString& FileName, const TID3v1Record& Record);

// Title, artist, album, year and comment from the block; the genre only when the
// block names one of the table (otherwise Entry.Genre stays).
void ID3v1RecordToEntry(const TID3v1Record& Record, TPlaylistEntry& Entry);
void EntryToID3v1Record(const TPlaylistEntry& Entry, TID3v1Record& Record);
