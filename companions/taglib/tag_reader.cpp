/*
 * Reads and writes the tags, cover picture and audio properties of many audio formats through
 * TagLib, and reports each outcome as a result code. The three file functions share one path:
 * OpenTagFile() installs the text handlers, opens a TTagFileStream and picks the TagLib reader,
 * then the caller works on the resulting file and everything is closed when TOpenedFile goes out
 * of scope. Texts cross between Qt and TagLib as UTF-8, while tags without a declared encoding
 * pass through the handlers, which consult the process-wide code page. Exceptions end in the
 * public functions as tlrError.
 */
#include "companions/taglib/tag_reader.h"

#include "companions/taglib/tag_file_stream.h"

#include "foundation/ansi_codepage.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asftag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/trueaudiofile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

// Shared by all files and read at each conversion, so a new value affects later conversions but
// not texts already decoded. Atomic, because it can be set while another thread is reading a tag.
std::atomic<uint32_t> GCodePage{0};

// Fixed-length fields such as those of ID3v1 are padded with zeros, so the text ends at the first
// one; without a zero all bytes count.
QByteArray CutAtZero(const TagLib::ByteVector& data)
{
    QByteArray bytes(data.data(), int(data.size()));
    const qsizetype zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.left(zero);
}

TagLib::String ToTagString(const QString& text)
{
    return TagLib::String(text.toUtf8().constData(), TagLib::String::UTF8);
}

QString FromTagString(const TagLib::String& text)
{
    // The pointer from toCString() belongs to the TagLib string; fromUtf8() copies the text at
    // once, so nothing refers to it afterwards.
    return QString::fromUtf8(text.toCString(true));
}

// Texts without a declared encoding: modern tools write UTF-8 into them, older
// ones the ANSI code page. Valid UTF-8 with bytes above ASCII is taken as UTF-8;
// such a sequence is very unlikely in an ANSI text.
QString DecodeUndeclared(const QByteArray& bytes)
{
    // Pure ASCII says nothing about the encoding and goes straight to the code page. The bytes C3
    // A9 are valid UTF-8 and become one letter, while a lone E9 is an error in UTF-8 and is
    // decoded with the code page.
    bool ascii = true;
    for (const char c : bytes)
        ascii = ascii && uchar(c) < 0x80;
    if (!ascii) {
        // Each call decodes one complete text, so no state is carried from one piece to the next.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(bytes);
        if (!utf8.hasError())
            return text;
    }
    return AnsiDecode(bytes, int(GCodePage.load()));
}

TagLib::String AnsiToTagString(const TagLib::ByteVector& data)
{
    // Trimming removes the spaces that some writers use as padding in place of zeros.
    return ToTagString(DecodeUndeclared(CutAtZero(data)).trimmed());
}

TagLib::ByteVector TagStringToAnsi(const TagLib::String& text)
{
    // The counterpart used when a tag is written: the text goes out in the code page, even if it
    // was read as UTF-8.
    const QByteArray bytes = AnsiEncode(FromTagString(text), int(GCodePage.load()));
    return TagLib::ByteVector(bytes.constData(), unsigned(bytes.size()));
}

// ID3v1, Latin-1 ID3v2 frames and RIFF INFO chunks: see DecodeUndeclared; written in the code page.
class TAnsiID3v1Handler : public TagLib::ID3v1::StringHandler
{
public:
    TagLib::String parse(const TagLib::ByteVector& data) const override { return AnsiToTagString(data); }
    TagLib::ByteVector render(const TagLib::String& s) const override { return TagStringToAnsi(s); }
};

// Unlike the other two handlers this one keeps leading and trailing spaces, since ID3v2 frames
// carry their own length and need no padding. It only parses: new frames are written as UTF-8.
class TAnsiID3v2Handler : public TagLib::ID3v2::Latin1StringHandler
{
public:
    TagLib::String parse(const TagLib::ByteVector& data) const override
    {
        return ToTagString(DecodeUndeclared(CutAtZero(data)));
    }
};

class TAnsiInfoHandler : public TagLib::RIFF::Info::StringHandler
{
public:
    TagLib::String parse(const TagLib::ByteVector& data) const override { return AnsiToTagString(data); }
    TagLib::ByteVector render(const TagLib::String& s) const override { return TagStringToAnsi(s); }
};

void InstallHandlers()
{
    // TagLib keeps plain pointers to the handlers, so they are static and live on after this call.
    // The once flag makes the first caller install them while other threads wait, so no file is
    // parsed with only some of them in place.
    static std::once_flag once;
    std::call_once(once, [] {
        static TAnsiID3v1Handler id3v1;
        static TAnsiID3v2Handler id3v2;
        static TAnsiInfoHandler info;
        TagLib::ID3v1::Tag::setStringHandler(&id3v1);
        TagLib::ID3v2::Tag::setLatin1StringHandler(&id3v2);
        TagLib::RIFF::Info::Tag::setStringHandler(&info);
        // Latin-1 frames would read back through the code page: new frames are UTF-8.
        TagLib::ID3v2::FrameFactory::instance()->setDefaultTextEncoding(TagLib::String::UTF8);
    });
}

// An open file: the stream outlives the TagLib file that reads it.
struct TOpenedFile
{
    // The order of the members matters: they are destroyed in reverse, so Ref and the TagLib file
    // it owns go first, while the stream they point to still exists.
    std::unique_ptr<TTagFileStream> Stream;
    TagLib::FileRef Ref;
};

// Opens the file with the reader its extension calls for. ".ogg" may also hold
// Opus, FLAC or Speex; ".wave" is a WAV file under another name.
int32_t OpenTagFile(const QString& FileName, bool ReadProperties, bool Writable, TOpenedFile& Opened)
{
    // Must come before any reader is created, because the readers parse the tags while they are
    // being constructed.
    InstallHandlers();
    const QFileInfo info(FileName);
    if (!info.isFile())
        return tlrFileNotFound;
    Opened.Stream = std::make_unique<TTagFileStream>(FileName, Writable);
    // The file is known to exist here, so a failed open for writing is reported as read-only; a
    // failed open for reading gets the same code as a missing file.
    if (!Opened.Stream->isOpen())
        return Writable ? tlrReadOnly : tlrFileNotFound;
    TagLib::IOStream* stream = Opened.Stream.get();
    const auto style = TagLib::AudioProperties::Average;
    const QString ext = info.suffix().toLower();
    if (ext == u"ogg" || ext == u"oga") {
        // Each reader is tried on the same stream until one accepts the file. The readers only
        // borrow the stream, so dropping a rejected one leaves it open for the next.
        std::unique_ptr<TagLib::File> file(new TagLib::Ogg::Vorbis::File(stream, ReadProperties, style));
        if (!file->isValid())
            file.reset(new TagLib::Ogg::Opus::File(stream, ReadProperties, style));
        if (!file->isValid())
            file.reset(new TagLib::Ogg::FLAC::File(stream, ReadProperties, style));
        if (!file->isValid())
            file.reset(new TagLib::Ogg::Speex::File(stream, ReadProperties, style));
        // FileRef takes over ownership of the reader, hence release(). If the last try was
        // rejected as well, the invalid reader is still handed over, and the isNull() test below
        // catches it.
        Opened.Ref = TagLib::FileRef(file.release());
    } else if (ext == u"wave") {
        Opened.Ref = TagLib::FileRef(new TagLib::RIFF::WAV::File(stream, ReadProperties, style));
    } else {
        Opened.Ref = TagLib::FileRef(stream, ReadProperties, style);
    }
    return Opened.Ref.isNull() ? tlrUnsupported : tlrOk;
}

// Returns the front cover if there is one, otherwise the first picture of any type: with a back
// cover followed by a front cover, the second is chosen. Accepts a null tag, so callers can pass
// one for a file without ID3v2. The frame stays the tag's.
const TagLib::ID3v2::AttachedPictureFrame* FindID3v2Picture(TagLib::ID3v2::Tag* tag)
{
    if (!tag)
        return nullptr;
    const TagLib::ID3v2::FrameList& frames = tag->frameListMap()["APIC"];
    const TagLib::ID3v2::AttachedPictureFrame* first = nullptr;
    for (const TagLib::ID3v2::Frame* frame : frames) {
        // The frame ID alone does not guarantee the class: a frame TagLib could not parse as a
        // picture may be stored under the same ID as another type, and is skipped.
        auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (!picture)
            continue;
        if (picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover)
            return picture;
        if (!first)
            first = picture;
    }
    return first;
}

QByteArray ToBytes(const TagLib::ByteVector& data)
{
    return QByteArray(data.data(), int(data.size()));
}

// Same preference as FindID3v2Picture(): front cover, then the first, then null. The pointer stays
// owned by the file or comment the list came from, so it must be used while that is open.
const TagLib::FLAC::Picture* ChooseFlacPicture(const TagLib::List<TagLib::FLAC::Picture*>& pictures)
{
    for (const TagLib::FLAC::Picture* picture : pictures)
        if (picture->type() == TagLib::FLAC::Picture::FrontCover)
            return picture;
    return pictures.isEmpty() ? nullptr : pictures.front();
}

// Finds out the format by casting, and each recognised format returns from its own branch, even
// without a picture. The result is empty when there is none. The order matters for Ogg: Vorbis
// files are also Ogg::File objects, so their special branch must stand before the general one.
QByteArray ReadPicture(TagLib::File* file)
{
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        // The tag object can exist without a tag in the file, so hasID3v2Tag() decides whether
        // there is anything to search.
        if (auto* frame = FindID3v2Picture(mpeg->hasID3v2Tag() ? mpeg->ID3v2Tag() : nullptr))
            return ToBytes(frame->picture());
        return {};
    }
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
        if (auto* frame = FindID3v2Picture(wav->hasID3v2Tag() ? wav->ID3v2Tag() : nullptr))
            return ToBytes(frame->picture());
        return {};
    }
    if (auto* tta = dynamic_cast<TagLib::TrueAudio::File*>(file)) {
        if (auto* frame = FindID3v2Picture(tta->hasID3v2Tag() ? tta->ID3v2Tag() : nullptr))
            return ToBytes(frame->picture());
        return {};
    }
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        if (auto* picture = ChooseFlacPicture(flac->pictureList()))
            return ToBytes(picture->data());
        return {};
    }
    if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) {
        // Vorbis hands out the comment's own form: the base64 text of the picture
        // block, as UTF-16. The tagger decodes it.
        TagLib::Ogg::XiphComment* comment = vorbis->tag();
        const TagLib::FLAC::Picture* picture = comment ? ChooseFlacPicture(comment->pictureList()) : nullptr;
        if (!picture)
            return {};
        const QString text = QString::fromLatin1(ToBytes(picture->render().toBase64()));
        // The size is in bytes, two for each UTF-16 unit: 4 base64 characters give 8 bytes. The
        // constructor copies them, so the result does not depend on the local text.
        return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    }
    // Opus, Speex and FLAC in Ogg arrive here and hand out the plain image bytes, unlike Vorbis.
    // The tag is cast because the base class only promises a general one.
    if (auto* ogg = dynamic_cast<TagLib::Ogg::File*>(file)) {
        auto* comment = dynamic_cast<TagLib::Ogg::XiphComment*>(ogg->tag());
        const TagLib::FLAC::Picture* picture = comment ? ChooseFlacPicture(comment->pictureList()) : nullptr;
        return picture ? ToBytes(picture->data()) : QByteArray();
    }
    if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
        TagLib::MP4::Tag* tag = mp4->tag();
        if (tag && tag->contains("covr")) {
            const TagLib::MP4::CoverArtList covers = tag->item("covr").toCoverArtList();
            // MP4 covers carry no picture type, so the first is taken.
            if (!covers.isEmpty())
                return ToBytes(covers.front().data());
        }
        return {};
    }
    if (auto* asf = dynamic_cast<TagLib::ASF::File*>(file)) {
        TagLib::ASF::Tag* tag = asf->tag();
        if (tag && tag->contains("WM/Picture")) {
            const TagLib::ASF::AttributeList list = tag->attribute("WM/Picture");
            // Here the first picture is taken too, without looking at its type.
            if (!list.isEmpty())
                return ToBytes(list.front().toPicture().picture());
        }
        return {};
    }
    // APE tags (Monkey's Audio, Musepack, WavPack): "<file name>\0<image>".
    TagLib::APE::Tag* ape = nullptr;
    if (auto* f = dynamic_cast<TagLib::APE::File*>(file))
        ape = f->hasAPETag() ? f->APETag() : nullptr;
    else if (auto* f = dynamic_cast<TagLib::MPC::File*>(file))
        ape = f->hasAPETag() ? f->APETag() : nullptr;
    else if (auto* f = dynamic_cast<TagLib::WavPack::File*>(file))
        ape = f->hasAPETag() ? f->APETag() : nullptr;
    if (ape) {
        const TagLib::APE::ItemListMap& items = ape->itemListMap();
        // TagLib stores APE item keys in upper case, so the key has to be spelled that way to be
        // found.
        const auto it = items.find("COVER ART (FRONT)");
        if (it != items.end()) {
            const QByteArray data = ToBytes(it->second.binaryData());
            const qsizetype zero = data.indexOf('\0');
            // For "cover.jpg", a zero and the image, the zero is at index 9 and the image starts
            // at 10. Data without a zero does not have the expected form and counts as no picture.
            if (zero >= 0)
                return data.mid(zero + 1);
        }
    }
    return {};
}

QString FirstProperty(const TagLib::PropertyMap& properties, const char* key)
{
    // A property holds a list of values; only the first is used, and a missing key or an empty
    // list gives an empty text.
    const auto it = properties.find(key);
    if (it == properties.end() || it->second.isEmpty())
        return {};
    return FromTagString(it->second.front());
}

void GetFields(const TagLib::Tag* tag, TTagLibTagData& Data)
{
    Data.Artist = FromTagString(tag->artist());
    Data.Album = FromTagString(tag->album());
    Data.Title = FromTagString(tag->title());
    Data.Genre = FromTagString(tag->genre());
    Data.Comment = FromTagString(tag->comment());
    Data.Year = tag->year();
}

void SetFields(TagLib::Tag* tag, const TTagLibTagData& Data)
{
    // All six values are set, so an empty text or year 0 clears what the tag held before; nothing
    // is merged with the old contents.
    tag->setArtist(ToTagString(Data.Artist));
    tag->setAlbum(ToTagString(Data.Album));
    tag->setTitle(ToTagString(Data.Title));
    tag->setGenre(ToTagString(Data.Genre));
    tag->setComment(ToTagString(Data.Comment));
    tag->setYear(Data.Year);
}

} // namespace

// Collects everything in a local record and moves it to Data only at the end, so on any failure
// the caller's record keeps its contents.
int32_t TagLibReadTag(const QString& FileName, bool NeedPicture, TTagLibTagData& Data)
{
    try {
        TOpenedFile opened;
        if (const int32_t result = OpenTagFile(FileName, false, false, opened); result != tlrOk)
            return result;
        TagLib::File* file = opened.Ref.file();
        TTagLibTagData data;
        if (const TagLib::Tag* tag = file->tag())
            GetFields(tag, data);
        // A WAV file's tag() is its ID3v2 tag alone; the INFO chunk fills what that lacks.
        if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file); wav && wav->hasInfoTag()) {
            TTagLibTagData info;
            GetFields(wav->InfoTag(), info);
            // Goes through the text fields by member pointer and fills only the empty ones. If the
            // ID3v2 tag has just a title and INFO has a title and an artist, the title stays and
            // the artist comes from INFO.
            for (auto field : {&TTagLibTagData::Artist, &TTagLibTagData::Album, &TTagLibTagData::Title,
                               &TTagLibTagData::Genre, &TTagLibTagData::Comment})
                if ((data.*field).isEmpty())
                    data.*field = info.*field;
            if (data.Year == 0)
                data.Year = info.Year;
        }
        // The property map gives the gain values the same key whatever the format, so no branch
        // for each kind of tag is needed.
        const TagLib::PropertyMap properties = file->properties();
        data.ReplayGain_T = FirstProperty(properties, "REPLAYGAIN_TRACK_GAIN");
        data.ReplayGain_A = FirstProperty(properties, "REPLAYGAIN_ALBUM_GAIN");
        if (NeedPicture)
            data.Picture = ReadPicture(file);
        Data = std::move(data);
        return tlrOk;
    } catch (...) {
        return tlrError;
    }
}

// Opens the file for writing, sets the fields in the tags that suit the format and saves.
// ReplayGain values and the picture in Data are not written.
int32_t TagLibWriteTag(const QString& FileName, const TTagLibTagData& Data)
{
    try {
        TOpenedFile opened;
        if (const int32_t result = OpenTagFile(FileName, false, true, opened); result != tlrOk)
            return result;
        TagLib::File* file = opened.Ref.file();
        if (file->readOnly())
            return tlrReadOnly;
        bool saved = false;
        if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
            // Only ID3v2 (and an ID3v1 block already there) are written: an APE tag in
            // the file holds the system's extra information and stays byte for byte.
            int tags = TagLib::MPEG::File::ID3v2;
            // The argument true creates the ID3v2 tag if the file has none, so the pointer can be
            // used without a test.
            SetFields(mpeg->ID3v2Tag(true), Data);
            if (mpeg->hasID3v1Tag()) {
                SetFields(mpeg->ID3v1Tag(), Data);
                tags |= TagLib::MPEG::File::ID3v1;
            }
            // StripNone keeps the tags not named in the mask, and DoNotDuplicate stops TagLib from
            // copying values between ID3v1 and ID3v2. Version 2.4 is needed because the new frames
            // are UTF-8, an encoding that older ID3v2 versions do not have.
            saved = mpeg->save(tags, TagLib::File::StripNone, TagLib::ID3v2::v4, TagLib::File::DoNotDuplicate);
        } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
            // Both tags are written, so neither keeps an old value.
            SetFields(wav->ID3v2Tag(), Data);
            SetFields(wav->InfoTag(), Data);
            saved = wav->save();
        } else {
            TagLib::Tag* tag = file->tag();
            if (!tag)
                return tlrUnsupported;
            SetFields(tag, Data);
            saved = file->save();
        }
        // TagLib's result alone misses failed writes; the stream saw every one.
        return saved && !opened.Stream->Failed() ? tlrOk : tlrWriteFailed;
    } catch (...) {
        return tlrError;
    }
}

// Opens with ReadProperties set, since otherwise TagLib would not analyse the audio and there
// would be nothing to return. Properties is written only once the values are available.
int32_t TagLibReadAudioProperties(const QString& FileName, TTagLibAudioProperties& Properties)
{
    try {
        TOpenedFile opened;
        if (const int32_t result = OpenTagFile(FileName, true, false, opened); result != tlrOk)
            return result;
        const TagLib::AudioProperties* audio = opened.Ref.audioProperties();
        if (!audio)
            return tlrUnsupported;
        Properties.Length = audio->lengthInMilliseconds();
        Properties.Bitrate = audio->bitrate();
        Properties.SampleRate = audio->sampleRate();
        Properties.Channels = audio->channels();
        return tlrOk;
    } catch (...) {
        return tlrError;
    }
}

void TagLibSetCodePage(uint32_t CodePage)
{
    // Takes effect with the next text converted; the handlers need not be installed again, as they
    // load the value on each use.
    GCodePage.store(CodePage);
}

uint32_t TagLibCodePage()
{
    return GCodePage.load();
}
