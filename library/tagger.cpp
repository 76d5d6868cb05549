/*
 * Reads and writes audio file tags through one process-wide back end, GTagLoader, whose four
 * operations are std::functions that may be empty. StartTagLoader has to run before a tagger is
 * used, as GetTagLoader throws while there is no back end. A tagger turns its QString fields into
 * BSTRs, calls the back end under TagLibLock and turns the answer back into fields. TOggVorbis
 * adds a second pass that unpacks the cover from base64 and a FLAC picture block.
 */
#include "library/tagger.h"

#include "foundation/com_systemini.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_utils.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>

#include <dlfcn.h>

namespace {

TTagLibLoaderBase* GTagLoader = nullptr; // written at start-up and at the end only
TTagHelperFactory GHelperFactory;
QString GLibraryPath;

// A BSTR made for one call and freed when the call is over, also by an exception.
class TBstrHolder
{
public:
    explicit TBstrHolder(const QString& Text)
        : FText(SysAllocStringLen(reinterpret_cast<const SvWideChar*>(Text.utf16()), uint32_t(Text.size())))
    {
    }
    ~TBstrHolder() { SysFreeString(FText); }
    TBstrHolder(const TBstrHolder&) = delete;
    TBstrHolder& operator=(const TBstrHolder&) = delete;
    const SvWideChar* Get() const { return FText; }

private:
    BSTR FText;
};

QString BstrToText(const SvWideChar* Text)
{
    // The length comes from the BSTR's own prefix, so Text must be a real BSTR; a plain
    // zero-terminated string has no such prefix.
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(Text), SysStringLen(Text));
}

// Texts of the back end end at their first zero character.
QString BstrToCutText(const SvWideChar* Text)
{
    QString result = BstrToText(Text);
    const qsizetype zero = result.indexOf(QChar(0));
    if (zero >= 0)
        result.truncate(zero);
    return result;
}

BSTR TextToBstr(const QString& Text)
{
    return SysAllocStringLen(reinterpret_cast<const SvWideChar*>(Text.utf16()), uint32_t(Text.size()));
}

// Base64 as it may stand in a Vorbis comment: any padding or none, line breaks allowed.
// Empty when the text is not base64.
QByteArray DecodeBase64Lenient(const QString& Text)
{
    QByteArray compact;
    compact.reserve(Text.size());
    for (const QChar c : Text) {
        if (c == u'\r' || c == u'\n' || c == u' ' || c == u'\t')
            continue;
        // The cast below keeps 8 bits, so U+0141 would otherwise turn into 0x41, a valid 'A'.
        if (c.unicode() > 0x7F)
            return {};
        compact.append(char(c.unicode()));
    }
    // Padding is taken off and rebuilt, so QQ, QQ= and QQ== end up alike as QQ==.
    while (compact.endsWith('='))
        compact.chop(1);
    // Four characters carry three bytes; a remainder of one holds just 6 bits, less than a byte,
    // so no padding can complete it. Remainders of 2 and 3 get two and one padding signs.
    if (compact.size() % 4 == 1)
        return {};
    while (compact.size() % 4 != 0)
        compact.append('=');
    const auto decoded =
        QByteArray::fromBase64Encoding(compact, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

// The image data of a FLAC METADATA_BLOCK_PICTURE; false when the block is truncated.
bool ParseFlacPictureBlock(const QByteArray& Block, QByteArray& Image)
{
    // pos never passes the end of Block, because both lambdas test the rest before they advance.
    // The counts are compared as unsigned values, so a length field of 4294967295 is refused and
    // does not wrap.
    qsizetype pos = 0;
    auto readLength = [&](quint32& value) {
        if (Block.size() - pos < 4)
            return false;
        const auto* p = reinterpret_cast<const uchar*>(Block.constData() + pos);
        value = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
        pos += 4;
        return true;
    };
    auto skip = [&](quint64 count) {
        if (quint64(Block.size() - pos) < count)
            return false;
        pos += qsizetype(count);
        return true;
    };
    quint32 length = 0;
    // The layout is a 4-byte picture type, a MIME type and a description with their lengths in
    // front, then five 4-byte numbers: width, height, depth, colour count and data length. With
    // both texts empty that is 4 + 4 + 4 + 20 = 32 bytes. The image is whatever follows; a block
    // that ends right there gives true with an empty image.
    if (!skip(4) || !readLength(length) || !skip(length) || !readLength(length) || !skip(length) || !skip(20))
        return false;
    Image = Block.mid(pos);
    return true;
}

} // namespace

// ---- Back ends -----------------------------------------------------------------

void TTagLibLoader::SetLibraryPath(const QString& Path)
{
    GLibraryPath = Path;
}

QString TTagLibLoader::LibraryPath()
{
    return GLibraryPath;
}

TTagLibLoader::TTagLibLoader()
{
    QString error;
    QString path = GLibraryPath;
    if (path.isEmpty()) {
        // The program folder first, then the system's library search path.
        const QString beside = QCoreApplication::applicationDirPath() + u'/' + QStringLiteral(SV_TAGLIB_FILENAME);
        path = QFileInfo::exists(beside) ? beside : QStringLiteral(SV_TAGLIB_FILENAME);
    }
    hDLL = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!hDLL) {
        error = QString::fromLocal8Bit(dlerror());
    } else {
        // The first failure is kept in error and stops the lookups after it: with WriteTag
        // missing, ReadTag is set while WriteTag, ReadAudioProperties and SetCodePage stay empty.
        auto resolve = [&](const char* name) -> void* {
            if (!error.isEmpty())
                return nullptr;
            // Clears an older error, so that the text read after a failed dlsym belongs to this
            // lookup.
            dlerror();
            void* proc = dlsym(hDLL, name);
            if (!proc) {
                const char* text = dlerror();
                error = text ? QString::fromLocal8Bit(text) : QStringLiteral("%1: symbol not found").arg(name);
            }
            return proc;
        };
        if (auto* proc = reinterpret_cast<TReadTagProc>(resolve("ReadTag")))
            ReadTag = proc;
        if (auto* proc = reinterpret_cast<TWriteTagProc>(resolve("WriteTag")))
            WriteTag = proc;
        if (auto* proc = reinterpret_cast<TReadPropertiesProc>(resolve("ReadAudioProperties")))
            ReadAudioProperties = proc;
        if (auto* proc = reinterpret_cast<TTagLibSetCodePageProc>(resolve("TagLib_SetTagCodePage")))
            SetCodePage = proc;
    }
    if (!error.isEmpty())
        MyMessageBox(QStringLiteral(SV_TAGLIB_FILENAME) + QStringLiteral(" loading error: ") + error,
                     QStringLiteral("Error"), MB_ICONERROR);
}

TTagLibLoader::~TTagLibLoader()
{
    if (hDLL)
        dlclose(hDLL);
}

std::recursive_mutex& TagLibLock()
{
    // Recursive, so a thread that already holds the lock can enter the back end again without
    // blocking itself.
    static std::recursive_mutex lock;
    return lock;
}

void SetTagHelperFactory(TTagHelperFactory Factory)
{
    GHelperFactory = std::move(Factory);
}

void InitTagLoader()
{
    // The global is cleared before the delete, so while the old back end shuts down GetTagLoader
    // throws instead of handing it out. The old one is also gone before its successor is built.
    TTagLibLoaderBase* old = GTagLoader;
    GTagLoader = nullptr;
    delete old;
    const TSystemIni* ini = SystemIni();
    const bool helper = ini && ini->TagReadHelper;
    if (helper && GHelperFactory) {
        // release() moves ownership to the raw global, which InitTagLoader and FreeTagLoader
        // delete. A factory that returns null falls through to the library.
        GTagLoader = GHelperFactory().release();
        if (GTagLoader)
            return;
    }
    if (helper)
        DebugLogFmt("Tag helper back end not available, using the tag library");
    GTagLoader = new TTagLibLoader();
}

TTagLibLoaderBase* GetTagLoader()
{
    if (!GTagLoader)
        throw ETagLoaderError("Tag loader not initialized.");
    return GTagLoader;
}

void FreeTagLoader()
{
    TTagLibLoaderBase* old = GTagLoader;
    GTagLoader = nullptr;
    delete old;
}

void StartTagLoader()
{
    InitTagLoader();
    const TSystemIni* ini = SystemIni();
    // Comes after InitTagLoader because SetTagLoaderCodePage needs a back end; without system
    // settings the code page is 0.
    SetTagLoaderCodePage(ini ? ini->AnsiCodePage : 0);
    // The read alone is replaced; WriteTag and ReadAudioProperties still go to the back end.
    if (ini && ini->DisableTags)
        GTagLoader->ReadTag = ReadTagFromFileName;
}

void SetTagLoaderCodePage(uint32_t CodePage)
{
    TTagLibLoaderBase* loader = GetTagLoader();
    if (!loader->SetCodePage)
        return;
    std::lock_guard<std::recursive_mutex> guard(TagLibLock());
    loader->SetCodePage(CodePage);
}

int32_t ReadTagFromFileName(const SvWideChar* fn, int32_t /*NeedPicture*/, BSTR* pictureData, BSTR* artist, BSTR* album,
                            BSTR* title, BSTR* genre, BSTR* comment, uint32_t* year, BSTR* ReplayGain_T,
                            BSTR* ReplayGain_A)
{
    // Each text output gets a BSTR of its own, also the empty ones, since
    // TTagLibTagger::ReadFromFile frees the eight pointers one by one.
    QString artistText;
    QString titleText;
    // Texts passed in end at their zero; they need not carry a BSTR's length.
    SplitArtistTitleFromFileName(fn ? QString::fromUtf16(reinterpret_cast<const char16_t*>(fn)) : QString(), artistText,
                                 titleText);
    *artist = TextToBstr(artistText);
    *title = TextToBstr(titleText);
    *album = TextToBstr({});
    *genre = TextToBstr({});
    *comment = TextToBstr({});
    *ReplayGain_T = TextToBstr({});
    *ReplayGain_A = TextToBstr({});
    *pictureData = TextToBstr({});
    *year = 0;
    return 0;
}

int32_t GetAudioProperties(const QString& FileName, int32_t& Length, int32_t& Bitrate, int32_t& SampleRate,
                           int32_t& Channels)
{
    TTagLibLoaderBase* loader = GetTagLoader();
    // The four outputs keep the caller's values on this path.
    if (!loader->ReadAudioProperties)
        return -5;
    TBstrHolder fn(FileName);
    std::lock_guard<std::recursive_mutex> guard(TagLibLock());
    return loader->ReadAudioProperties(fn.Get(), &Length, &Bitrate, &SampleRate, &Channels);
}

QString ChannelsToText(int32_t Channels)
{
    if (Channels == 1)
        return QStringLiteral("Mono");
    if (Channels == 2)
        return QStringLiteral("Stereo");
    return QStringLiteral("%1 ch").arg(Channels);
}

QString GetAudioPropertiesText(const QString& FileName)
{
    // Zeros stay when the read sets nothing, which gives "0 ch 0kbps 0.0kHz". The sample rate is
    // in Hz, so 44100 prints as 44.1kHz.
    int32_t length = 0;
    int32_t bitrate = 0;
    int32_t sampleRate = 0;
    int32_t channels = 0;
    GetAudioProperties(FileName, length, bitrate, sampleRate, channels);
    return QString::asprintf("%s %dkbps %.1fkHz", qUtf8Printable(ChannelsToText(channels)), bitrate,
                             sampleRate / 1000.0);
}

// ---- Taggers ---------------------------------------------------------------------

TTagger::TTagger() = default;

TTagger::~TTagger() = default;

void TTagger::SetPictureBytes(const QByteArray& Bytes)
{
    if (!FPicture)
        FPicture = std::make_unique<QBuffer>();
    // QBuffer ignores setData while it is open, so it is closed first. The QBuffer object itself
    // is reused, which keeps a pointer from Picture() valid over a second call.
    FPicture->close();
    FPicture->setData(Bytes);
    FPicture->open(QIODevice::ReadWrite);
    FPicture->seek(0);
}

bool TTagLibTagger::ReadFromFile(const QString& FileName)
{
    TTagLibLoaderBase* loader = GetTagLoader();
    if (!loader->ReadTag)
        return false;
    TBstrHolder fn(FileName);
    BSTR picture = nullptr, artist = nullptr, album = nullptr, title = nullptr, genre = nullptr, comment = nullptr,
         gainT = nullptr, gainA = nullptr;
    uint32_t year = 0;
    int32_t result;
    {
        std::lock_guard<std::recursive_mutex> guard(TagLibLock());
        result = loader->ReadTag(fn.Get(), FNeedPicture ? SV_TAGLIB_TRUE : SV_TAGLIB_FALSE, &picture, &artist, &album,
                                 &title, &genre, &comment, &year, &gainT, &gainA);
    }
    if (result != 0)
        return false;
    FExists = true;
    FArtist = BstrToCutText(artist);
    FAlbum = BstrToCutText(album);
    FTitle = BstrToCutText(title);
    FGenre = BstrToCutText(genre);
    FComment = BstrToCutText(comment);
    // 0 stands for no year and becomes an empty text, not "0".
    FYear = year != 0 ? QString::number(year) : QString();
    FReplayGain_T = BstrToText(gainT);
    FReplayGain_A = BstrToText(gainA);
    if (FNeedPicture) {
        // Counted in bytes, because image data may have an odd size that a length in 16-bit
        // characters would cut.
        const uint32_t size = SysStringByteLen(picture);
        SetPictureBytes(QByteArray(reinterpret_cast<const char*>(picture), qsizetype(size)));
        // The same bytes seen as UTF-16: a cover returned as base64 text ending in == is
        // recognised here and kept for TOggVorbis.
        const QString text = BstrToText(picture);
        if (text.endsWith(QStringLiteral("==")))
            FBase64Picture = text;
    }
    for (BSTR text : {picture, artist, album, title, genre, comment, gainT, gainA})
        SysFreeString(text);
    return true;
}

bool TTagLibTagger::SaveToFile(const QString& FileName)
{
    TTagLibLoaderBase* loader = GetTagLoader();
    if (!loader->WriteTag)
        return false;
    // A year that is not a number, or is negative, is written as none.
    bool ok = false;
    // " 1999 " gives 1999; "circa 1999" does not convert and is written as 0.
    const uint32_t year = FYear.trimmed().toUInt(&ok);
    TBstrHolder fn(FileName), artist(FArtist), album(FAlbum), title(FTitle), genre(FGenre), comment(FComment);
    std::lock_guard<std::recursive_mutex> guard(TagLibLock());
    return loader->WriteTag(fn.Get(), artist.Get(), album.Get(), title.Get(), genre.Get(), comment.Get(),
                            ok ? year : 0) == 0;
}

bool TOggVorbis::ReadFromFile(const QString& FileName)
{
    const bool result = TTagLibTagger::ReadFromFile(FileName);
    if (!FNeedPicture || !FPicture)
        return result;
    // The comment's base64 is decoded whatever its padding; a text that is not
    // base64, or a block that does not parse, leaves the bytes as they came.
    QString text = FBase64Picture;
    if (text.isEmpty()) {
        // FBase64Picture is set just for texts ending in ==. With one padding sign or none, the
        // text still sits in the picture bytes, two bytes to a character.
        const QByteArray& raw = FPicture->data();
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.constData()), raw.size() / 2);
    }
    const QByteArray block = DecodeBase64Lenient(text);
    QByteArray image;
    if (!block.isEmpty() && ParseFlacPictureBlock(block, image))
        SetPictureBytes(image);
    return result;
}
