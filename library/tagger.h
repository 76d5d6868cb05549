#pragma once

// The tag front end: taggers for one file each, over one process-wide back end
// chosen at start-up (the tag library loaded into the process, or the tag helper
// process), with the file-name read in place of the tag when tags are disabled.

#include "companions/taglib/selvantro_taglib.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

class QBuffer;

// The four operations of a back end; an empty one is unavailable. The arguments
// and ownership rules are those of the library's exports (selvantro_taglib.h).
using TReadTag = std::function<int32_t(const SvWideChar* fn, int32_t NeedPicture, BSTR* pictureData, BSTR* artist,
                                       BSTR* album, BSTR* title, BSTR* genre, BSTR* comment, uint32_t* year,
                                       BSTR* ReplayGain_T, BSTR* ReplayGain_A)>;
using TWriteTag =
    std::function<int32_t(const SvWideChar* fn, const SvWideChar* artist, const SvWideChar* album,
                          const SvWideChar* title, const SvWideChar* genre, const SvWideChar* comment, uint32_t year)>;
using TReadProperties = std::function<int32_t(const SvWideChar* fn, int32_t* length, int32_t* bitrate,
                                              int32_t* samplerate, int32_t* channels)>;
using TTagLibSetCodePage = std::function<void(uint32_t new_cp)>;

class TTagLibLoaderBase
{
public:
    virtual ~TTagLibLoaderBase() = default;

    TReadTag ReadTag;
    TWriteTag WriteTag;
    TReadProperties ReadAudioProperties;
    TTagLibSetCodePage SetCodePage;
};

// The tag library loaded into the process. A failure to load it, or a missing
// export, shows one message box; the operations not resolved stay empty.
class TTagLibLoader : public TTagLibLoaderBase
{
public:
    TTagLibLoader();
    ~TTagLibLoader() override;

    void* hDLL = nullptr;

    // Where the library is loaded from: empty (the default) means the program
    // folder first, then the loader's search path. Tests point it elsewhere.
    static void SetLibraryPath(const QString& Path);
    static QString LibraryPath();
};

// Raised by GetTagLoader before InitTagLoader.
class ETagLoaderError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Serialises every call into the back end, in the whole process. The helper's own
// request lock is always taken inside it, never the other way round.
std::recursive_mutex& TagLibLock();

// Creates the helper back end; set by the helper module before InitTagLoader. Without
// one, the in-process library serves when the system setting asks for the helper.
using TTagHelperFactory = std::function<std::unique_ptr<TTagLibLoaderBase>()>;
void SetTagHelperFactory(TTagHelperFactory Factory);

// Frees the active back end, then creates the helper back end when the system
// setting TagReadHelper is on, else the in-process library.
void InitTagLoader();
// The active back end; raises ETagLoaderError "Tag loader not initialized." without one.
TTagLibLoaderBase* GetTagLoader();
// Module end: frees the back end (the library is unloaded, the helper machinery stopped).
void FreeTagLoader();

// The start-up sequence: InitTagLoader, the code page from the system setting
// AnsiCodePage, and with DisableTags the file-name read in place of ReadTag.
void StartTagLoader();
// Passes a new ANSI code page to the back end (the helper ignores it).
void SetTagLoaderCodePage(uint32_t CodePage);

// The read used while tags are disabled: artist and title from the file name,
// everything else empty. Always 0.
int32_t ReadTagFromFileName(const SvWideChar* fn, int32_t NeedPicture, BSTR* pictureData, BSTR* artist, BSTR* album,
                            BSTR* title, BSTR* genre, BSTR* comment, uint32_t* year, BSTR* ReplayGain_T,
                            BSTR* ReplayGain_A);

// The back end's result (0 = success); -5 when the back end cannot read properties.
int32_t GetAudioProperties(const QString& FileName, int32_t& Length, int32_t& Bitrate, int32_t& SampleRate,
                           int32_t& Channels);
QString ChannelsToText(int32_t Channels); // "Mono", "Stereo", "%d ch"
// "Stereo 320kbps 44.1kHz"; whatever came back, also after a failure.
QString GetAudioPropertiesText(const QString& FileName);

// One file's tag. A tagger is made for one read or one write, then freed.
class TTagger
{
public:
    TTagger();
    virtual ~TTagger();
    TTagger(const TTagger&) = delete;
    TTagger& operator=(const TTagger&) = delete;

    virtual bool ReadFromFile(const QString& FileName) = 0;
    virtual bool SaveToFile(const QString& FileName) = 0;

    bool Exists() const { return FExists; }
    int32_t Size() const { return FSize; }
    QString Title() const { return FTitle; }
    void SetTitle(const QString& Value) { FTitle = Value; }
    QString Artist() const { return FArtist; }
    void SetArtist(const QString& Value) { FArtist = Value; }
    QString Album() const { return FAlbum; }
    void SetAlbum(const QString& Value) { FAlbum = Value; }
    QString Track() const { return FTrack; }
    void SetTrack(const QString& Value) { FTrack = Value; }
    QString Year() const { return FYear; }
    void SetYear(const QString& Value) { FYear = Value; }
    QString Genre() const { return FGenre; }
    void SetGenre(const QString& Value) { FGenre = Value; }
    QString Comment() const { return FComment; }
    void SetComment(const QString& Value) { FComment = Value; }
    QString Composer() const { return FComposer; }
    void SetComposer(const QString& Value) { FComposer = Value; }
    QString ReplayGain_A() const { return FReplayGain_A; }
    void SetReplayGain_A(const QString& Value) { FReplayGain_A = Value; }
    QString ReplayGain_T() const { return FReplayGain_T; }
    void SetReplayGain_T(const QString& Value) { FReplayGain_T = Value; }
    // The cover picture, positioned at 0; null unless a read asked for it.
    QBuffer* Picture() const { return FPicture.get(); }
    bool NeedPicture() const { return FNeedPicture; }
    void SetNeedPicture(bool Value) { FNeedPicture = Value; }

protected:
    void SetPictureBytes(const QByteArray& Bytes);

    int32_t FSize = 0;
    QString FBase64Picture; // the picture text as returned, when it ends with "=="
    std::unique_ptr<QBuffer> FPicture;
    bool FNeedPicture = false;
    QString FReplayGain_T;
    QString FReplayGain_A;
    QString FYear;
    QString FGenre;
    QString FComment;
    QString FTrack;
    QString FComposer;
    bool FExists = false;
    QString FTitle;
    QString FArtist;
    QString FAlbum;
};

// Every format the tag library handles.
class TTagLibTagger : public TTagger
{
public:
    bool ReadFromFile(const QString& FileName) override;
    bool SaveToFile(const QString& FileName) override;
};

// Ogg Vorbis: the library returns the cover as the base64 text of a FLAC picture
// block; the read turns it into the image bytes.
class TOggVorbis : public TTagLibTagger
{
public:
    bool ReadFromFile(const QString& FileName) override;
};
