#pragma once

// Tag reading and writing on TagLib: the work behind the tag library's exports,
// shared by the library and the tag helper program. No function throws; a failure
// is a non-zero result. A write that fails (a full disk ...) is reported and stops
// at the failing step without damaging the file (see tag_file_stream.h).

#include <QByteArray>
#include <QString>

#include <cstdint>

enum TTagLibResult : int32_t {
    tlrOk = 0,
    tlrFileNotFound = 1, // missing, or not a regular file
    tlrUnsupported = 2,  // no reader for the format, or the file does not parse
    tlrReadOnly = 3,     // the file cannot be opened for writing
    tlrWriteFailed = 4,  // TagLib could not save the file
    tlrError = 5         // anything else (out of memory ...)
};

struct TTagLibTagData
{
    QString Artist;
    QString Album;
    QString Title;
    QString Genre;
    QString Comment;
    uint32_t Year = 0; // 0 = none
    QString ReplayGain_T;
    QString ReplayGain_A;
    // The cover: the image file's bytes; for Ogg Vorbis the base64 text of the
    // METADATA_BLOCK_PICTURE comment as UTF-16LE bytes. Empty when there is none or
    // none was asked for.
    QByteArray Picture;
};

struct TTagLibAudioProperties
{
    int32_t Length = 0;     // ms
    int32_t Bitrate = 0;    // kbit/s
    int32_t SampleRate = 0; // Hz
    int32_t Channels = 0;
};

int32_t TagLibReadTag(const QString& FileName, bool NeedPicture, TTagLibTagData& Data);
// Writes artist, album, title, genre, comment and year; nothing else changes.
int32_t TagLibWriteTag(const QString& FileName, const TTagLibTagData& Data);
int32_t TagLibReadAudioProperties(const QString& FileName, TTagLibAudioProperties& Properties);

// The ANSI code page for ID3v1, Latin-1 ID3v2 frames and RIFF INFO texts (0 = the
// process's default ANSI code page); such texts that are valid UTF-8 are read as
// UTF-8. Process-wide.
void TagLibSetCodePage(uint32_t CodePage);
uint32_t TagLibCodePage();
