/*
 * Moves a playlist entry's texts and genre to and from the tag block at the end of a file. Loading
 * runs from ReadID3v1Record to ID3v1RecordToEntry, saving from EntryToID3v1Record to
 * WriteID3v1Record, and the caller holds the record in between. Its first three bytes steer both
 * ways: they give the result of a read and choose whether a write stores or removes a block. Both
 * conversions share the field offsets and the genre table.
 */
#include "library/id3v1.h"

#include "foundation/ansi_codepage.h"
#include "foundation/qv_utils.h"
#include "platform/sys/sys_fileio.h"
#include "foundation/basetype.h"
#include "foundation/qv_utils_thread.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 BlockSize = 128;
constexpr int TitleOffset = 3;
constexpr int ArtistOffset = 33;
constexpr int AlbumOffset = 63;
constexpr int YearOffset = 93;
constexpr int CommentOffset = 97;
constexpr int GenreOffset = 127;
constexpr int TextLength = 30;
constexpr int YearLength = 4;
constexpr uchar NoGenre = 255;

bool StartsWithTAG(const char* data)
{
    return std::memcmp(data, "TAG", 3) == 0;
}

// Takes the bytes up to the first zero, or the whole field if there is none: "1999" fills the four
// year bytes, so n is 4 and the search stops at the field's end.
QString ReadText(const TID3v1Record& Record, int Offset, int Length)
{
    const char* start = Record.data() + Offset;
    const char* zero = static_cast<const char*>(std::memchr(start, 0, size_t(Length)));
    const qsizetype n = zero ? zero - start : Length;
    return TrimLowChars(AnsiDecode(QByteArray(start, n)));
}

// Cuts by encoded bytes, not characters, and writes no terminator. Needs a zeroed record, since
// the bytes after a shorter text are not touched.
void WriteText(TID3v1Record& Record, int Offset, int Length, const QString& Text)
{
    const QByteArray bytes = AnsiEncode(Text);
    const qsizetype n = std::min<qsizetype>(bytes.size(), Length);
    std::memcpy(Record.data() + Offset, bytes.constData(), size_t(n));
    // The rest of the field is already zero.
}

} // namespace

const QStringList& ID3v1Genres()
{
    // The position here is the byte kept in the block, and EntryToID3v1Record finds it by name.
    // Moving or respelling an entry would change what stored blocks mean or stop names from
    // matching.
    static const QStringList genres = {
        // The published list (0-79).
        "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal", "New Age",
        "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial", "Alternative", "Ska",
        "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion",
        "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise", "AlternRock",
        "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic",
        "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy",
        "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave",
        "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro",
        "Musical", "Rock & Roll", "Hard Rock",
        // The Winamp extensions (80-147).
        "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic",
        "Bluegrass", "Avantgarde", "Gothic Rock", "Progessive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock",
        "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera", "Chamber Music",
        "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba",
        "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo",
        "A capella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore", "Terror", "Indie",
        "BritPop", "Negerpunk", "Polsk Punk", "Beat", "Christian Gangsta Rap", "Heavy Metal", "Black Metal",
        "Crossover", "Contemporary Christian", "Christian Rock", "Merengue", "Salsa", "Trash Metal", "Anime", "JPop",
        "Synthpop"};
    return genres;
}

bool ReadID3v1Record(const QString& FileName, TID3v1Record& Record)
{
    Record.fill(0);
    QFile file(FileName);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    if (file.size() < BlockSize || !file.seek(file.size() - BlockSize))
        return false;
    // A local block keeps a short read from leaving Record half filled. After a full read Record
    // gets the bytes even when the result is false for want of "TAG".
    TID3v1Record block;
    if (file.read(block.data(), BlockSize) != BlockSize)
        return false;
    Record = block;
    return StartsWithTAG(Record.data());
}

bool WriteID3v1Record(const QString& FileName, const TID3v1Record& Record)
{
    const QByteArray name = QFile::encodeName(FileName);
    struct stat st;
    if (::stat(name.constData(), &st) != 0) {
        MyMessageBox(QStringLiteral("Error: file %1 not found!").arg(FileName), QStringLiteral("TagEdit"),
                     MB_ICONERROR);
        return false;
    }
    // Windows' read-only attribute is the owner's missing write permission here.
    if (!(st.st_mode & S_IWUSR) && ::chmod(name.constData(), (st.st_mode & 07777) | S_IWUSR) != 0) {
        MyMessageBox(QStringLiteral("Access denied: %1").arg(FileName), QStringLiteral("TagEdit"), MB_ICONERROR);
        return false;
    }
    const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Takes type and size from the opened descriptor, as the name may lead to another file since
    // stat.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const qint64 size = st.st_size;
    bool hasBlock = false;
    // A file shorter than a block cannot hold one. If reading the three bytes fails, ok goes false
    // and nothing is written.
    if (ok && size >= BlockSize) {
        char id[3];
        ok = PReadAll(fd, size - BlockSize, id, 3);
        hasBlock = ok && StartsWithTAG(id);
    }
    const bool giveBlock = StartsWithTAG(Record.data());
    // With a block in a 1000-byte file, a "TAG" record overwrites from 872; without one it is
    // appended at 1000, giving 1128 bytes. Any other record cuts the block off, leaving 872, or
    // does nothing and succeeds when there is none.
    if (ok) {
        if (giveBlock && hasBlock) {
            ok = PWriteAll(fd, size - BlockSize, Record.data(), BlockSize);
        } else if (giveBlock) {
            ok = PWriteAll(fd, size, Record.data(), BlockSize);
            if (!ok && ::ftruncate(fd, size) != 0) {
                // a part of a block is no block; nothing more to try
            }
        } else if (hasBlock) {
            ok = ::ftruncate(fd, size - BlockSize) == 0;
        }
    }
    // A write error may be reported only at close, so its result counts too.
    if (::close(fd) != 0)
        ok = false;
    return ok;
}

// Does not test for "TAG", so call it after ReadID3v1Record returned true: a zeroed record would
// empty the texts and set genre 0, "Blues".
void ID3v1RecordToEntry(const TID3v1Record& Record, TPlaylistEntry& Entry)
{
    Entry.Title = ReadText(Record, TitleOffset, TextLength);
    Entry.Artist = ReadText(Record, ArtistOffset, TextLength);
    Entry.Album = ReadText(Record, AlbumOffset, TextLength);
    Entry.Year = ReadText(Record, YearOffset, YearLength);
    Entry.Comment = ReadText(Record, CommentOffset, TextLength);
    // Without the cast, byte 147 would be -109 where char is signed, and would pass the test below
    // as a negative index.
    const auto genre = uchar(Record[GenreOffset]);
    if (genre < ID3v1Genres().size())
        Entry.Genre = ID3v1Genres()[genre];
}

void EntryToID3v1Record(const TPlaylistEntry& Entry, TID3v1Record& Record)
{
    Record.fill(0);
    std::memcpy(Record.data(), "TAG", 3);
    WriteText(Record, TitleOffset, TextLength, Entry.Title);
    WriteText(Record, ArtistOffset, TextLength, Entry.Artist);
    WriteText(Record, AlbumOffset, TextLength, Entry.Album);
    WriteText(Record, YearOffset, YearLength, Entry.Year);
    WriteText(Record, CommentOffset, TextLength, Entry.Comment);
    // Stays 255 when the loop finds no match, so a genre outside the table is lost. Case is
    // ignored: "ROCK" gives 17.
    Record[GenreOffset] = char(NoGenre);
    const QString genre = TrimLowChars(Entry.Genre).toLower();
    const QStringList& genres = ID3v1Genres();
    for (int i = 0; i < genres.size(); ++i) {
        if (genres[i].toLower() == genre) {
            Record[GenreOffset] = char(i);
            break;
        }
    }
}
