#include "library/apetag.h"

#include "foundation/ansi_codepage.h"
#include "foundation/qv_utils.h"
#include "platform/sys/sys_fileio.h"

#include <QFile>
#include <QStringDecoder>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr qsizetype FooterSize = 32;
constexpr qsizetype ID3v1Size = 128;
constexpr uint32_t MaxItems = 500;
constexpr qsizetype MaxKeyBytes = 512;
constexpr int32_t MaxValueSize = 20971520;
constexpr uint32_t HeaderFlags = 0xA0000000u;
constexpr uint32_t FooterFlags = 0x80000000u;
constexpr char StreamAttribute[] = "user.selvantroinfo";
constexpr qint64 CopyChunk = 1048576;

uint32_t GetLE32(const char* p)
{
    const auto* u = reinterpret_cast<const uchar*>(p);
    return uint32_t(u[0]) | (uint32_t(u[1]) << 8) | (uint32_t(u[2]) << 16) | (uint32_t(u[3]) << 24);
}

void PutLE32(QByteArray& out, uint32_t value)
{
    const char bytes[4] = {char(value & 0xFF), char((value >> 8) & 0xFF), char((value >> 16) & 0xFF),
                           char((value >> 24) & 0xFF)};
    out.append(bytes, 4);
}

// Where the tag bytes live: the file itself, or a file's extended attribute that
// stands in for its extra-information stream. Both read by offset and change their
// end in one step that either succeeds or leaves the old end in place.
class TTagTarget
{
public:
    virtual ~TTagTarget() = default;
    virtual bool Open() = 0;
    virtual qint64 Size() const = 0;
    virtual bool Read(qint64 Offset, char* Buffer, qint64 Length) = 0;
    // The content becomes its first Start bytes followed by Tail.
    virtual bool ReplaceTail(qint64 Start, const QByteArray& Tail) = 0;
};

class TFileTarget : public TTagTarget
{
public:
    explicit TFileTarget(const QString& FileName) : FName(QFile::encodeName(FileName)) {}
    ~TFileTarget() override
    {
        if (FFd >= 0)
            ::close(FFd);
    }

    bool Open() override
    {
        FFd = ::open(FName.constData(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (FFd < 0 || ::fstat(FFd, &st) != 0 || !S_ISREG(st.st_mode))
            return false;
        FSize = st.st_size;
        return true;
    }

    qint64 Size() const override { return FSize; }

    bool Read(qint64 Offset, char* Buffer, qint64 Length) override
    {
        if (Offset < 0 || Length < 0 || Offset + Length > FSize)
            return false;
        return PReadAll(FFd, Offset, Buffer, Length);
    }

    bool ReplaceTail(qint64 Start, const QByteArray& Tail) override
    {
        if (Start < 0 || Start > FSize)
            return false;
        const int fd = ::open(FName.constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat st;
        bool ok = ::fstat(fd, &st) == 0 && st.st_size == FSize;
        // The old end, to put back when the new one cannot be written whole.
        QByteArray old;
        if (ok) {
            old.resize(FSize - Start);
            ok = PReadAll(fd, Start, old.data(), old.size());
        }
        const qint64 newSize = Start + Tail.size();
        // Room first: a full disk then fails before any old byte is touched.
        if (ok && newSize > FSize && ::posix_fallocate(fd, FSize, newSize - FSize) != 0) {
            Truncate(fd, FSize);
            ok = false;
        } else if (ok) {
            if (!PWriteAll(fd, Start, Tail.constData(), Tail.size()) ||
                (newSize < FSize && ::ftruncate(fd, newSize) != 0)) {
                PWriteAll(fd, Start, old.constData(), old.size());
                Truncate(fd, FSize);
                ok = false;
            }
        }
        if (::close(fd) != 0)
            ok = false;
        if (ok)
            FSize = newSize;
        return ok;
    }

private:
    // Putting the old end back after a failure: a further failure leaves nothing to try.
    static void Truncate(int fd, qint64 Size)
    {
        if (::ftruncate(fd, Size) != 0)
            return;
    }

    QByteArray FName;
    int FFd = -1;
    qint64 FSize = 0;
};

class TStreamTarget : public TTagTarget
{
public:
    explicit TStreamTarget(const QString& BaseName) : FName(QFile::encodeName(BaseName)) {}

    // errno ENODATA (or ENOTSUP, ENOENT) when there is no stream.
    static bool Exists(const QByteArray& Name)
    {
        return ::getxattr(Name.constData(), StreamAttribute, nullptr, 0) >= 0;
    }
    bool Exists() const { return Exists(FName); }
    bool Create() { return ::setxattr(FName.constData(), StreamAttribute, "", 0, XATTR_CREATE) == 0 || Exists(); }

    bool Open() override
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const ssize_t size = ::getxattr(FName.constData(), StreamAttribute, nullptr, 0);
            if (size < 0)
                return false;
            FData.resize(size);
            const ssize_t got = ::getxattr(FName.constData(), StreamAttribute, FData.data(), size_t(size));
            if (got >= 0) {
                FData.resize(got);
                return true;
            }
            if (errno != ERANGE) // grew in between: ask again
                return false;
        }
        return false;
    }

    qint64 Size() const override { return FData.size(); }

    bool Read(qint64 Offset, char* Buffer, qint64 Length) override
    {
        if (Offset < 0 || Length < 0 || Offset + Length > FData.size())
            return false;
        std::memcpy(Buffer, FData.constData() + Offset, size_t(Length));
        return true;
    }

    // Replacing an attribute is one step: it is the old or the new value.
    bool ReplaceTail(qint64 Start, const QByteArray& Tail) override
    {
        if (Start < 0 || Start > FData.size())
            return false;
        const QByteArray data = FData.left(Start) + Tail;
        if (::setxattr(FName.constData(), StreamAttribute, data.constData(), size_t(data.size()), 0) != 0)
            return false;
        FData = data;
        return true;
    }

private:
    QByteArray FName;
    QByteArray FData;
};

bool IsStreamName(const QString& FN)
{
    return FN.endsWith(QStringView(APEStreamSuffix));
}

QString StreamBaseName(const QString& FN)
{
    return FN.left(FN.size() - QStringView(APEStreamSuffix).size());
}

// The end of a file as the tag code sees it.
struct TTagLocation
{
    char Footer[FooterSize] = {};
    uint8_t ID3v1Size = 0;
    uint64_t FileSize = 0;

    bool HasPreamble() const { return std::memcmp(Footer, "APETAGEX", 8) == 0; }
    uint32_t TagSize() const { return GetLE32(Footer + 12); }
    uint32_t ItemCount() const { return GetLE32(Footer + 16); }
    // The tag (items and footer) fits in front of the ID3v1 block. A larger size
    // would point before the start of the file: such a footer is not taken as a tag.
    bool SizeFits() const { return TagSize() >= FooterSize && TagSize() <= FileSize - ID3v1Size; }
    bool IsTag() const { return HasPreamble() && SizeFits(); }
    qint64 FirstItem() const { return qint64(FileSize) - ID3v1Size - TagSize(); }
};

// Opens the target of FN and reads the end of it. Result false when it cannot be
// opened or read; true with Target null for a stream that does not exist (and is
// not to be created).
bool ReadTagLocation(const QString& FN, bool CreateStream, TTagLocation& Location, std::unique_ptr<TTagTarget>& Target)
{
    Location = TTagLocation();
    Target.reset();
    std::unique_ptr<TTagTarget> target;
    if (IsStreamName(FN)) {
        auto stream = std::make_unique<TStreamTarget>(StreamBaseName(FN));
        if (!stream->Exists()) {
            if (!CreateStream)
                return true;
            if (!stream->Create())
                return false;
        }
        target = std::move(stream);
    } else {
        target = std::make_unique<TFileTarget>(FN);
    }
    if (!target->Open())
        return false;
    const qint64 size = target->Size();
    Location.FileSize = uint64_t(size);
    // A footer at the very end means no ID3v1 block follows. It is looked for first:
    // "TAG" 128 bytes from the end may lie inside the tag itself (in the "APETAGEX"
    // of the header of a 131-byte tag, or in an item's value).
    if (size > FooterSize) {
        if (!target->Read(size - FooterSize, Location.Footer, FooterSize))
            return false;
        if (Location.HasPreamble()) {
            Target = std::move(target);
            return true;
        }
        std::memset(Location.Footer, 0, FooterSize);
    }
    if (size > ID3v1Size) {
        char id[3];
        if (!target->Read(size - ID3v1Size, id, 3))
            return false;
        if (std::memcmp(id, "TAG", 3) == 0)
            Location.ID3v1Size = ID3v1Size;
    }
    if (Location.ID3v1Size && size - Location.ID3v1Size > FooterSize &&
        !target->Read(size - Location.ID3v1Size - FooterSize, Location.Footer, FooterSize))
        return false;
    Target = std::move(target);
    return true;
}

// Where the old tag begins: its first item, or its header when one lies right
// before the items. The bytes decide, not the footer's "has header" flag: a flag
// without a header (a damaged tag, another writer's) must not cost audio bytes.
qint64 TagStart(const TTagLocation& Location, TTagTarget& Target)
{
    qint64 start = Location.FirstItem();
    char header[8];
    if (start >= FooterSize && Target.Read(start - FooterSize, header, 8) && std::memcmp(header, "APETAGEX", 8) == 0)
        start -= FooterSize;
    return start;
}

// Windows' read-only attribute is the owner's missing write permission here.
bool ClearReadOnly(const QString& FileName)
{
    const QByteArray name = QFile::encodeName(FileName);
    struct stat st;
    if (::stat(name.constData(), &st) != 0)
        return true; // a missing file fails later, when it is opened
    if (st.st_mode & S_IWUSR)
        return true;
    return ::chmod(name.constData(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

// Keys are ASCII by the format. Other bytes: UTF-8 when they form valid UTF-8 (as
// this code writes them), else characters of the ANSI code page.
QString DecodeKey(const QByteArray& Raw)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(Raw);
    return utf8.hasError() ? AnsiDecode(Raw) : text;
}

// Delphi's general float format: "1.5", "1E20", "1E-5".
QString FormatGeneralFloat(double Value)
{
    QString text = QString::number(Value, 'g', 15);
    const qsizetype e = text.indexOf(u'e');
    if (e < 0)
        return text;
    QString mantissa = text.left(e);
    QString exponent = text.mid(e + 1);
    QString sign;
    if (exponent.startsWith(u'-'))
        sign = QStringLiteral("-");
    exponent.remove(u'+').remove(u'-');
    while (exponent.size() > 1 && exponent.startsWith(u'0'))
        exponent.remove(0, 1);
    return mantissa + u'E' + sign + exponent;
}

} // namespace

bool TAPETag::ReadFromFile(const QString& FN)
{
    FFields.clear();
    FExists = false;
    TTagLocation location;
    std::unique_ptr<TTagTarget> target;
    if (!ReadTagLocation(FN, false, location, target))
        return false;
    if (!target || !location.IsTag() || location.ItemCount() >= MaxItems)
        return true;
    FExists = true;
    // Items lie between the first item and the footer; nothing is read beyond. An
    // item that would run past the footer ends the read as a damaged tag does: the
    // items before it are kept and the read succeeds. Only a failed read fails.
    qint64 pos = location.FirstItem();
    const qint64 end = qint64(location.FileSize) - location.ID3v1Size - FooterSize;
    for (uint32_t i = 0; i < location.ItemCount(); ++i) {
        char head[8];
        if (pos + 8 > end)
            break;
        if (!target->Read(pos, head, 8))
            return false;
        pos += 8;
        const int32_t valueSize = int32_t(GetLE32(head));
        QByteArray raw;
        qsizetype keyBytes = 0; // the key's length as UTF-8 from the code page
        bool keyTooLong = false;
        bool damaged = false;
        for (;;) {
            char c;
            if (pos >= end) {
                damaged = true;
                break;
            }
            if (!target->Read(pos, &c, 1))
                return false;
            ++pos;
            if (c == 0)
                break;
            raw.append(c);
            keyBytes += uchar(c) < 0x80 ? 1 : AnsiDecode(QByteArray(1, c)).toUtf8().size();
            if (keyBytes > MaxKeyBytes) {
                keyTooLong = true;
                break;
            }
        }
        if (damaged || valueSize > MaxValueSize || valueSize < 0 || keyTooLong || valueSize > end - pos)
            break;
        TField field;
        field.Name = TrimLowChars(DecodeKey(raw)).toUtf8();
        field.Value.resize(valueSize);
        if (!target->Read(pos, field.Value.data(), valueSize))
            return false;
        pos += valueSize;
        FFields.append(field);
    }
    return true;
}

bool TAPETag::WriteToFile(const QString& FN)
{
    const QString realFile = IsStreamName(FN) ? StreamBaseName(FN) : FN;
    if (!ClearReadOnly(realFile))
        return false;
    TTagLocation location;
    std::unique_ptr<TTagTarget> target;
    if (!ReadTagLocation(FN, true, location, target) || !target)
        return false;
    const qint64 size = qint64(location.FileSize);
    // The new tail replaces everything from cut on: old header, items, footer and
    // ID3v1 block. The ID3v1 block goes back after the new tag.
    qint64 cut = size;
    QByteArray id3v1;
    if (location.ID3v1Size == ID3v1Size) {
        id3v1.resize(ID3v1Size);
        if (!target->Read(size - ID3v1Size, id3v1.data(), ID3v1Size))
            return false;
        cut = size - ID3v1Size;
    }
    if (location.IsTag())
        cut = TagStart(location, *target);

    quint64 total = FooterSize;
    for (const TField& field : std::as_const(FFields))
        total += quint64(field.Name.size()) + quint64(field.Value.size()) + 9;
    if (total > 0xFFFFFFFFu)
        return false;
    auto headerOrFooter = [&](uint32_t flags) {
        QByteArray block("APETAGEX", 8);
        PutLE32(block, 2000);
        PutLE32(block, uint32_t(total));
        PutLE32(block, uint32_t(FFields.size()));
        PutLE32(block, flags);
        block.append(8, '\0');
        return block;
    };
    QByteArray tail;
    qint64 start = cut;
    // A WMA file must not end in a zero byte.
    if (FN.endsWith(QStringLiteral(".wma"), Qt::CaseInsensitive) && cut > 0) {
        char last = 1;
        if (target->Read(cut - 1, &last, 1) && last == 0) {
            start = cut - 1;
            tail.append(char(0x1E));
        }
    }
    tail.reserve(qsizetype(total) + FooterSize + id3v1.size() + 1);
    tail += headerOrFooter(HeaderFlags);
    for (const TField& field : std::as_const(FFields)) {
        PutLE32(tail, uint32_t(field.Value.size()));
        PutLE32(tail, 0);
        tail += field.Name;
        tail.append('\0');
        tail += field.Value;
    }
    tail += headerOrFooter(FooterFlags);
    tail += id3v1;
    return target->ReplaceTail(start, tail);
}

bool TAPETag::RemoveTagFromFile(const QString& sFile)
{
    TTagLocation location;
    std::unique_ptr<TTagTarget> target;
    if (!ReadTagLocation(sFile, false, location, target))
        return false;
    if (!target || !location.IsTag())
        return true;
    const qint64 size = qint64(location.FileSize);
    QByteArray id3v1;
    if (location.ID3v1Size == ID3v1Size) {
        id3v1.resize(ID3v1Size);
        if (!target->Read(size - ID3v1Size, id3v1.data(), ID3v1Size))
            return false;
    }
    return target->ReplaceTail(TagStart(location, *target), id3v1);
}

int TAPETag::FindField(const QByteArray& Name) const
{
    const QString name = QString::fromUtf8(Name);
    for (int i = 0; i < FFields.size(); ++i)
        if (QString::fromUtf8(FFields[i].Name).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void TAPETag::EditField(const QByteArray& Name, const QByteArray& Value)
{
    if (Name.isEmpty() || Value.isEmpty())
        return;
    const int i = FindField(Name);
    if (i >= 0)
        FFields[i] = TField{Name, Value};
    else
        FFields.append(TField{Name, Value});
}

void TAPETag::EditField(const QString& Name, int32_t Value)
{
    EditField(Name.toUtf8(), QByteArray::number(Value));
}

void TAPETag::EditField(const QString& Name, double Value)
{
    EditField(Name.toUtf8(), FormatGeneralFloat(Value).toUtf8());
}

void TAPETag::DeleteField(const QString& Name)
{
    const int i = FindField(Name.toUtf8());
    if (i >= 0)
        FFields.removeAt(i);
}

QByteArray TAPETag::SeekField(const QByteArray& Field) const
{
    const QString field = QString::fromUtf8(Field).toUpper();
    for (const TField& item : FFields)
        if (QString::fromUtf8(item.Name).toUpper() == field)
            return item.Value;
    return {};
}

double TAPETag::SeekFieldD(const QByteArray& Field, bool* NonFinite) const
{
    bool ok = false;
    // toDouble takes "nan" and "inf" too; overflow ("1e999") answers infinity, not ok.
    const double value = QString::fromUtf8(SeekField(Field)).trimmed().toDouble(&ok);
    const bool finite = std::isfinite(value);
    if (NonFinite)
        *NonFinite = !finite;
    return ok && finite ? value : 0;
}
