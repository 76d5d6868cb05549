#pragma once

// The tag back end that hands every tag operation to the helper program
// selvantro_helper: requests go as WM_COPYDATA to the helper's window, replies
// come back through a pipe that this process serves. A crash or hang while
// parsing a file then costs a helper restart, not the program.
#include "library/tagger.h"
#include "platform/wnd/wnd_types.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <mutex>

class THelperProcess;
class TPipeServer;

// Serialises the whole exchange of one request and its reply; always taken inside
// TagLibLock, never the other way round.
std::mutex& HelperRequestLock();

class TTagLibExternal : public TTagLibLoaderBase
{
public:
    // The helper program is looked for in the program folder (GetProgramFolder()
    // when ProgramFolder is empty). Starts the pipe thread; the helper itself is
    // started by the first request.
    explicit TTagLibExternal(const QString& ProgramFolder = QString());
    ~TTagLibExternal() override;

    // Sends one request: for CD_SV_TAGWRITE Data are the prepared fields, for the
    // other kinds the file name (sent with its terminating zero). Returns the
    // helper's answer (0 = accepted), or -1 when the send failed or timed out.
    LRESULT SendRequest(UINT Kind, uint32_t RequestId, const QByteArray& Data);

    THelperProcess* Helper() const { return FHelper.get(); }
    TPipeServer* Pipe() const { return PS.get(); }

private:
    int32_t HelperReadTag(const SvWideChar* fn, int32_t NeedPicture, BSTR* pictureData, BSTR* artist, BSTR* album,
                          BSTR* title, BSTR* genre, BSTR* comment, uint32_t* year, BSTR* ReplayGain_T,
                          BSTR* ReplayGain_A);
    int32_t HelperWriteTag(const SvWideChar* fn, const SvWideChar* artist, const SvWideChar* album,
                           const SvWideChar* title, const SvWideChar* genre, const SvWideChar* comment, uint32_t year);
    int32_t HelperReadAudioProperties(const SvWideChar* fn, int32_t* length, int32_t* bitrate, int32_t* samplerate,
                                      int32_t* channels);
    // One request and its reply, inside HelperRequestLock: false for any failure.
    bool Exchange(UINT Kind, const QByteArray& Data, int FieldCount, int TextFields, QList<QByteArray>& Fields);

    std::unique_ptr<THelperProcess> FHelper;
    std::unique_ptr<TPipeServer> PS;
    uint32_t FLastRequestId = 0;
};

// Makes InitTagLoader create a TTagLibExternal when the system setting
// TagReadHelper is on. Call once at start-up, before InitTagLoader.
void InstallTagLibExternal();
