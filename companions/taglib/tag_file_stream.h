#pragma once

// A file for TagLib that notices failed writes and never damages the file by one.
// TagLib's own file stream ignores write errors, so a full disk could cut the end
// off an audio file while the save reported success. Here every write that makes
// the file longer first reserves the room; when that fails the file stays as it
// was. After the first failure the stream refuses every further change, and
// Failed() tells the caller.

#include <QByteArray>
#include <QString>

#include <taglib/tiostream.h>

class TTagFileStream : public TagLib::IOStream
{
public:
    TTagFileStream(const QString& FileName, bool Writable);
    ~TTagFileStream() override;
    TTagFileStream(const TTagFileStream&) = delete;
    TTagFileStream& operator=(const TTagFileStream&) = delete;

    bool Failed() const { return FFailed; }

    TagLib::FileName name() const override;
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector& data) override;
    void insert(const TagLib::ByteVector& data, unsigned long start = 0, unsigned long replace = 0) override;
    void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override;
    bool isOpen() const override;
    void seek(long offset, Position p = Beginning) override;
    long tell() const override;
    long length() override;
    void truncate(long length) override;

private:
    bool CanChange();
    bool Reserve(long long NewLength);
    bool ReadAt(long long Offset, char* Buffer, long long Length);
    bool WriteAt(long long Offset, const char* Buffer, long long Length);
    bool MoveData(long long From, long long To, long long Length);

    QByteArray FName;
    int FFd = -1;
    bool FWritable = false;
    bool FFailed = false;
    long long FPos = 0;
};
