// The four exports of libselvantro_taglib.so over the shared tag code.
#include "companions/taglib/selvantro_taglib.h"
#include "companions/taglib/tag_reader.h"

namespace {

// The text must end in a zero unit, since no length is passed. A null pointer becomes a null
// QString, so an omitted text or file name goes on as an empty one.
QString FromWide(const SvWideChar* text)
{
    return text ? QString::fromUtf16(reinterpret_cast<const char16_t*>(text)) : QString();
}

// An empty text still yields an allocated, zero-length BSTR. A null result therefore means a
// failed allocation, which the check in ReadTag relies on.
BSTR ToBstr(const QString& text)
{
    return SysAllocStringLen(reinterpret_cast<const SvWideChar*>(text.utf16()), uint32_t(text.size()));
}

} // namespace

// On success the caller owns the returned strings and frees them with SysFreeString. On a failure
// no output is written, the year included.
extern "C" SV_TAGLIB_API int32_t ReadTag(const SvWideChar* fn, int32_t NeedPicture, BSTR* pictureData, BSTR* artist,
                                         BSTR* album, BSTR* title, BSTR* genre, BSTR* comment, uint32_t* year,
                                         BSTR* ReplayGain_T, BSTR* ReplayGain_A)
{
    // Every output is required and checked before the file is read, so the assignments at the end
    // need no tests of their own.
    if (!pictureData || !artist || !album || !title || !genre || !comment || !year || !ReplayGain_T || !ReplayGain_A)
        return tlrError;
    TTagLibTagData data;
    if (const int32_t result = TagLibReadTag(FromWide(fn), NeedPicture != 0, data); result != tlrOk)
        return result;
    // Slot 0 is the picture, 1 to 5 artist to comment, 6 and 7 the ReplayGain texts. The picture
    // is allocated by byte count, so an odd number of image bytes keeps its length; null stands
    // for no picture.
    BSTR out[8] = {data.Picture.isEmpty()
                       ? nullptr
                       : SysAllocStringByteLen(data.Picture.constData(), uint32_t(data.Picture.size())),
                   ToBstr(data.Artist),
                   ToBstr(data.Album),
                   ToBstr(data.Title),
                   ToBstr(data.Genre),
                   ToBstr(data.Comment),
                   ToBstr(data.ReplayGain_T),
                   ToBstr(data.ReplayGain_A)};
    // All or nothing: the caller takes nothing back from a failure.
    bool complete = data.Picture.isEmpty() || out[0];
    // Starts at 1 because a null in slot 0 is a failure only when there was a picture, which the
    // line before has settled.
    for (int i = 1; i < 8; ++i)
        complete = complete && out[i];
    if (!complete) {
        // SysFreeString ignores null, so the loop need not know which allocation failed.
        for (BSTR text : out)
            SysFreeString(text);
        return tlrError;
    }
    *pictureData = out[0];
    *artist = out[1];
    *album = out[2];
    *title = out[3];
    *genre = out[4];
    *comment = out[5];
    *year = data.Year;
    *ReplayGain_T = out[6];
    *ReplayGain_A = out[7];
    return tlrOk;
}

// ReplayGain and picture stay at their empty defaults in the data; the write does not use them.
extern "C" SV_TAGLIB_API int32_t WriteTag(const SvWideChar* fn, const SvWideChar* artist, const SvWideChar* album,
                                          const SvWideChar* title, const SvWideChar* genre, const SvWideChar* comment,
                                          uint32_t year)
{
    TTagLibTagData data;
    data.Artist = FromWide(artist);
    data.Album = FromWide(album);
    data.Title = FromWide(title);
    data.Genre = FromWide(genre);
    data.Comment = FromWide(comment);
    data.Year = year;
    return TagLibWriteTag(FromWide(fn), data);
}

extern "C" SV_TAGLIB_API int32_t ReadAudioProperties(const SvWideChar* fn, int32_t* length, int32_t* bitrate,
                                                     int32_t* samplerate, int32_t* channels)
{
    TTagLibAudioProperties properties;
    const int32_t result = TagLibReadAudioProperties(FromWide(fn), properties);
    // Unlike in ReadTag, each output may be null here, and a failed read leaves the caller's
    // values as they were.
    if (result == tlrOk) {
        if (length)
            *length = properties.Length;
        if (bitrate)
            *bitrate = properties.Bitrate;
        if (samplerate)
            *samplerate = properties.SampleRate;
        if (channels)
            *channels = properties.Channels;
    }
    return result;
}

extern "C" SV_TAGLIB_API void TagLib_SetTagCodePage(uint32_t new_cp)
{
    TagLibSetCodePage(new_cp);
}
