/*
 * Gives TagLib random access to one regular file through a descriptor and positioned reads and
 * writes, so the current position lives in FPos and not in the kernel's file offset. Every
 * changing call first passes CanChange(), then takes the room a longer file needs with Reserve(),
 * then shifts the tail with MoveData() where needed, and writes the new bytes last. A failing step
 * sets FFailed, which is never cleared, so one check of Failed() after a save covers the whole
 * series of changes.
 */
#include "companions/taglib/tag_file_stream.h"

#include "platform/sys/sys_fileio.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// Upper limit in bytes for one copy step in MoveData(), and so for its buffer, however long the
// tail is.
constexpr long long Chunk = 1048576;
}

TTagFileStream::TTagFileStream(const QString& FileName, bool Writable)
    : FName(QFile::encodeName(FileName)), FWritable(Writable)
{
    FFd = ::open(FName.constData(), (Writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    struct stat st;
    // A directory can be opened for reading too, so only a regular file is accepted; for anything
    // else the descriptor goes back to -1, which is what isOpen() tests.
    if (FFd >= 0 && (::fstat(FFd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(FFd);
        FFd = -1;
    }
}

TTagFileStream::~TTagFileStream()
{
    if (FFd >= 0)
        ::close(FFd);
}

TagLib::FileName TTagFileStream::name() const
{
    return FName.constData();
}

bool TTagFileStream::isOpen() const
{
    return FFd >= 0;
}

bool TTagFileStream::readOnly() const
{
    return !FWritable || FFd < 0;
}

bool TTagFileStream::CanChange()
{
    if (FFd < 0 || !FWritable || FFailed) {
        // A refused change counts as a failure itself, so a write on a stream opened for reading
        // also shows up in Failed().
        FFailed = true;
        return false;
    }
    return true;
}

bool TTagFileStream::ReadAt(long long Offset, char* Buffer, long long Length)
{
    return PReadAll(FFd, Offset, Buffer, Length);
}

bool TTagFileStream::WriteAt(long long Offset, const char* Buffer, long long Length)
{
    return PWriteAll(FFd, Offset, Buffer, Length);
}

// Room for a longer file, taken before any byte moves. On failure the file keeps its length.
bool TTagFileStream::Reserve(long long NewLength)
{
    const long long old = length();
    if (old < 0)
        return false;
    if (NewLength <= old)
        return true;
    // Takes only the part beyond the present end and lengthens the file with it: from 1000 to 1500
    // bytes it asks for 500 at offset 1000. The call returns its error code directly, so any value
    // but 0 is a failure.
    if (::posix_fallocate(FFd, old, NewLength - old) == 0)
        return true;
    // An attempt that failed halfway may already have lengthened the file, so the old length is
    // set again.
    if (::ftruncate(FFd, old) != 0) {
        // the length is what it is; the caller reports the failure
    }
    return false;
}

// Copies Length bytes from From to To within the file; overlapping ranges are fine.
bool TTagFileStream::MoveData(long long From, long long To, long long Length)
{
    if (Length <= 0 || From == To)
        return true;
    std::vector<char> buffer(size_t(std::min(Length, Chunk)));
    // Moving towards the end copies the last chunk first; starting at the front would overwrite
    // source bytes not yet read. With Length 2500000 the first step takes 1048576 bytes at From +
    // 1451424, and the last one ends at From.
    if (To > From) {
        for (long long done = 0; done < Length;) {
            const long long n = std::min(Chunk, Length - done);
            const long long at = From + Length - done - n;
            if (!ReadAt(at, buffer.data(), n) || !WriteAt(at + (To - From), buffer.data(), n))
                return false;
            done += n;
        }
    } else {
        // Moving towards the start is the mirror case: front to back, each write lands on bytes
        // already copied.
        for (long long done = 0; done < Length;) {
            const long long n = std::min(Chunk, Length - done);
            if (!ReadAt(From + done, buffer.data(), n) || !WriteAt(To + done, buffer.data(), n))
                return false;
            done += n;
        }
    }
    return true;
}

TagLib::ByteVector TTagFileStream::readBlock(unsigned long length)
{
    if (FFd < 0 || length == 0)
        return {};
    const long long size = this->length();
    if (size < 0 || FPos >= size)
        return {};
    // A request past the end is cut to what is there, so the block may be shorter than asked; at
    // or behind the end it is empty.
    const long long n = std::min<long long>(length, size - FPos);
    TagLib::ByteVector data(static_cast<unsigned int>(n), 0);
    if (!ReadAt(FPos, data.data(), n))
        return {};
    FPos += n;
    return data;
}

void TTagFileStream::writeBlock(const TagLib::ByteVector& data)
{
    if (!CanChange())
        return;
    if (!Reserve(FPos + data.size()) || !WriteAt(FPos, data.data(), data.size())) {
        FFailed = true;
        return;
    }
    FPos += data.size();
}

void TTagFileStream::insert(const TagLib::ByteVector& data, unsigned long start, unsigned long replace)
{
    if (!CanChange())
        return;
    const long long size = length();
    const long long dataSize = data.size();
    // from is where the kept tail starts now, to is where it must start afterwards. In a 1000-byte
    // file with start 100, replace 50 and 80 new bytes, from is 150 and to is 180: the 850-byte
    // tail moves by 30 and the file grows to 1030.
    const long long from = std::min<long long>(size, (long long)start + (long long)replace);
    const long long to = (long long)start + dataSize;
    bool ok = size >= 0 && (long long)start <= size;
    if (ok && to > from) {
        // Growing: the room first, then the rest of the file moves back from its end.
        ok = Reserve(size + (to - from)) && MoveData(from, to, size - from);
    } else if (ok && to < from) {
        // Shrinking moves the tail forward before cutting the end, since the cut would otherwise
        // remove bytes still to be moved. With 20 new bytes in the same example, to is 120 and the
        // file ends at 970.
        ok = MoveData(from, to, size - from) && ::ftruncate(FFd, size - (from - to)) == 0;
    }
    // Comes after the move, because the new data may cover the place where the tail began.
    ok = ok && WriteAt(start, data.data(), dataSize);
    if (!ok) {
        FFailed = true;
        return;
    }
    FPos = to;
}

void TTagFileStream::removeBlock(unsigned long start, unsigned long length)
{
    if (!CanChange())
        return;
    const long long size = this->length();
    const long long from = std::min<long long>(size, (long long)start + (long long)length);
    if (size < 0 || (long long)start > size) {
        FFailed = true;
        return;
    }
    // A block that reaches past the end leaves no tail: from equals size, MoveData() has nothing
    // to do, and the file is simply cut at start.
    if (!MoveData(from, start, size - from) || ::ftruncate(FFd, size - (from - (long long)start)) != 0)
        FFailed = true;
}

void TTagFileStream::seek(long offset, Position p)
{
    long long base = 0;
    if (p == Current)
        base = FPos;
    else if (p == End)
        base = length();
    // A target before the start is ignored and the position stays. One behind the end is accepted;
    // readBlock() then returns nothing.
    const long long pos = base + offset;
    if (pos >= 0)
        FPos = pos;
}

long TTagFileStream::tell() const
{
    return long(FPos);
}

long TTagFileStream::length()
{
    // Asked of the file each time, so it is right after every change made here without a stored
    // size to keep in step.
    struct stat st;
    if (FFd < 0 || ::fstat(FFd, &st) != 0)
        return 0;
    return long(st.st_size);
}

void TTagFileStream::truncate(long length)
{
    if (!CanChange())
        return;
    // Works both ways: for a shorter length Reserve() returns at once and ftruncate() cuts, for a
    // longer one Reserve() has already extended the file.
    if (!Reserve(length) || ::ftruncate(FFd, length) != 0)
        FFailed = true;
}
