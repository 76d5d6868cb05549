/* The C interface of the tag library libselvantro_taglib.so: four functions with
 * the C calling convention, loaded by name (dlopen/dlsym) by the main program.
 *
 * Texts are UTF-16 (host byte order, little-endian here). Texts passed in are
 * zero-terminated and stay the caller's. Texts handed out are BSTRs: the library
 * allocates them with SysAlloc*, the caller frees them with SysFreeString. A BSTR
 * points at its data; the 32-bit byte count lies just before it and two zero
 * bytes follow the data. The allocators are defined here, inline, on the C heap,
 * so the library and every caller agree on the layout by construction.
 *
 * This header is plain C and the ABI is fixed: do not change a type or the order
 * of an argument. */
#ifndef SELVANTRO_TAGLIB_H
#define SELVANTRO_TAGLIB_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(SELVANTRO_TAGLIB_BUILD)
#define SV_TAGLIB_API __attribute__((visibility("default")))
#else
#define SV_TAGLIB_API
#endif

typedef uint16_t SvWideChar; /* one UTF-16 code unit */
typedef SvWideChar* BSTR;

/* The 32-bit Boolean of the interface: all bits set is true, 0 is false. */
#define SV_TAGLIB_TRUE ((int32_t)-1)
#define SV_TAGLIB_FALSE ((int32_t)0)

/* The library file, looked up in the program folder, then by the loader's search. */
#define SV_TAGLIB_FILENAME "libselvantro_taglib.so"

static inline BSTR SysAllocStringByteLen(const void* data, uint32_t byteLen)
{
    unsigned char* block = (unsigned char*)malloc(sizeof(uint32_t) + (size_t)byteLen + 2);
    if (!block)
        return NULL;
    memcpy(block, &byteLen, sizeof(uint32_t));
    if (data && byteLen)
        memcpy(block + sizeof(uint32_t), data, byteLen);
    else if (byteLen)
        memset(block + sizeof(uint32_t), 0, byteLen);
    block[sizeof(uint32_t) + byteLen] = 0;
    block[sizeof(uint32_t) + byteLen + 1] = 0;
    return (BSTR)(void*)(block + sizeof(uint32_t));
}

static inline BSTR SysAllocStringLen(const SvWideChar* text, uint32_t length)
{
    return SysAllocStringByteLen(text, length * 2u);
}

static inline BSTR SysAllocString(const SvWideChar* text)
{
    uint32_t length = 0;
    if (!text)
        return NULL;
    while (text[length])
        ++length;
    return SysAllocStringLen(text, length);
}

static inline uint32_t SysStringByteLen(const SvWideChar* text)
{
    uint32_t byteLen = 0;
    if (text)
        memcpy(&byteLen, (const unsigned char*)text - sizeof(uint32_t), sizeof(uint32_t));
    return byteLen;
}

static inline uint32_t SysStringLen(const SvWideChar* text)
{
    return SysStringByteLen(text) / 2u;
}

static inline void SysFreeString(BSTR text)
{
    if (text)
        free((unsigned char*)text - sizeof(uint32_t));
}

/* ReadTag: 0 = success, then every out value is set and the caller frees the eight
 * BSTRs (any of them may be NULL). Any other value is a failure: nothing was
 * allocated and the out values are untouched. pictureData holds the cover bytes;
 * for Ogg Vorbis it holds the UTF-16 text of the base64 METADATA_BLOCK_PICTURE
 * comment. year 0 = no year. */
typedef int32_t (*TReadTagProc)(const SvWideChar* fn, int32_t NeedPicture, BSTR* pictureData, BSTR* artist, BSTR* album,
                                BSTR* title, BSTR* genre, BSTR* comment, uint32_t* year, BSTR* ReplayGain_T,
                                BSTR* ReplayGain_A);
/* WriteTag: writes the six values (year 0 clears the year); 0 = success. */
typedef int32_t (*TWriteTagProc)(const SvWideChar* fn, const SvWideChar* artist, const SvWideChar* album,
                                 const SvWideChar* title, const SvWideChar* genre, const SvWideChar* comment,
                                 uint32_t year);
/* ReadAudioProperties: length in ms, bitrate in kbit/s, sample rate in Hz; 0 = success. */
typedef int32_t (*TReadPropertiesProc)(const SvWideChar* fn, int32_t* length, int32_t* bitrate, int32_t* samplerate,
                                       int32_t* channels);
/* The ANSI code page for tags that carry no encoding of their own (0: the default). */
typedef void (*TTagLibSetCodePageProc)(uint32_t new_cp);

SV_TAGLIB_API int32_t ReadTag(const SvWideChar* fn, int32_t NeedPicture, BSTR* pictureData, BSTR* artist, BSTR* album,
                              BSTR* title, BSTR* genre, BSTR* comment, uint32_t* year, BSTR* ReplayGain_T,
                              BSTR* ReplayGain_A);
SV_TAGLIB_API int32_t WriteTag(const SvWideChar* fn, const SvWideChar* artist, const SvWideChar* album,
                               const SvWideChar* title, const SvWideChar* genre, const SvWideChar* comment,
                               uint32_t year);
SV_TAGLIB_API int32_t ReadAudioProperties(const SvWideChar* fn, int32_t* length, int32_t* bitrate, int32_t* samplerate,
                                          int32_t* channels);
SV_TAGLIB_API void TagLib_SetTagCodePage(uint32_t new_cp);

#ifdef __cplusplus
}
#endif

#endif
