/*
 * Runs tag operations in the helper process: the constructor fills the operations of the base
 * class with lambdas, and three of them pack their arguments into byte fields, pass them to
 * Exchange and unpack the reply. SendRequest carries the request to the helper's window, and the
 * pipe server PS brings the reply back. A request id ties the two together, so an answer that
 * comes after its request gave up is not taken for the current one. HelperRequestLock is held over
 * the whole exchange, since PS and FLastRequestId are shared.
 */
#include "library/taggerexternal.h"

#include "foundation/com_settings.h"
#include "foundation/qv_utils.h"
#include "library/sv_helper.h"
#include "library/sv_helper_protocol.h"
#include "library/sv_pipes.h"
#include "platform/ipc/ipc.h"

namespace {

// Timeouts of one request: the send, then the complete reply.
constexpr UINT SendTimeout = 450;
constexpr int ReplyTimeout = 500;

// Stops at the first zero and reads no length prefix, so it takes plain zero-terminated strings as
// well as BSTRs; null gives an empty text.
QString WideToText(const SvWideChar* Text)
{
    if (!Text)
        return QString();
    qsizetype n = 0;
    while (Text[n])
        ++n;
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(Text), n);
}

// Sized in bytes, so picture data of odd length arrives whole. The new BSTR passes to the caller.
BSTR FieldToBstr(const QByteArray& Field)
{
    return SysAllocStringByteLen(Field.constData(), static_cast<uint32_t>(Field.size()));
}

// A field that is no text, no number or outside 32 bits gives 0: "2147483648" overflows and
// becomes 0.
int32_t FieldToInt(const QByteArray& Field)
{
    QString text;
    bool ok = false;
    const int32_t v = FieldToText(Field, text) ? text.trimmed().toInt(&ok) : 0;
    return ok ? v : 0;
}

} // namespace

std::mutex& HelperRequestLock()
{
    // Unlike TagLibLock this one is not recursive. The three request methods lock it before they
    // call Exchange, so Exchange must not lock it again.
    static std::mutex lock;
    return lock;
}

TTagLibExternal::TTagLibExternal(const QString& ProgramFolder)
{
    QString folder = ProgramFolder.isEmpty() ? GetProgramFolder() : ProgramFolder;
    if (!folder.endsWith('/'))
        folder += '/';
    const QString cmdLine = QStringLiteral("\"%1selvantro_helper\" --info WNDHANDLE").arg(folder);
    FHelper = std::make_unique<THelperProcess>(cmdLine, true);
    FHelper->InitCallback = [](THelperProcess*) {};
    // The pipe's name is made from the helper object's handle, so FHelper has to exist first.
    PS = std::make_unique<TPipeServer>(HelperPipeName(FHelper->Handle()));
    ReadTag = [this](const SvWideChar* fn, int32_t NeedPicture, BSTR* pictureData, BSTR* artist, BSTR* album,
                     BSTR* title, BSTR* genre, BSTR* comment, uint32_t* year, BSTR* ReplayGain_T, BSTR* ReplayGain_A) {
        return HelperReadTag(fn, NeedPicture, pictureData, artist, album, title, genre, comment, year, ReplayGain_T,
                             ReplayGain_A);
    };
    WriteTag = [this](const SvWideChar* fn, const SvWideChar* artist, const SvWideChar* album, const SvWideChar* title,
                      const SvWideChar* genre, const SvWideChar* comment,
                      uint32_t year) { return HelperWriteTag(fn, artist, album, title, genre, comment, year); };
    ReadAudioProperties = [this](const SvWideChar* fn, int32_t* length, int32_t* bitrate, int32_t* samplerate,
                                 int32_t* channels) {
        return HelperReadAudioProperties(fn, length, bitrate, samplerate, channels);
    };
    // The code page reaches only the in-process library.
    SetCodePage = [](uint32_t) {};
}

TTagLibExternal::~TTagLibExternal()
{
    // Members would be destroyed in reverse order of declaration, PS first; the explicit resets
    // end the helper while the pipe object still exists.
    FHelper.reset();
    PS.reset();
}

LRESULT TTagLibExternal::SendRequest(UINT Kind, uint32_t RequestId, const QByteArray& Data)
{
    QByteArray bytes = Data;
    if (Kind != CD_SV_TAGWRITE)
        bytes.append(2, '\0'); // the file name's terminating zero
    // bytes is a local copy that outlives the call, which returns when the helper has answered,
    // its window is gone or SendTimeout has passed.
    COPYDATASTRUCT cds{MakeHelperTag(Kind, RequestId), static_cast<DWORD>(bytes.size()), bytes.data()};
    LRESULT result = 0;
    if (SendMessageTimeout(FHelper->HelperWnd(), WM_COPYDATA, FHelper->Handle(), reinterpret_cast<LPARAM>(&cds),
                           SMTO_BLOCK | SMTO_ERRORONEXIT, SendTimeout, &result))
        return result;
    DebugLogFmt("SendRequest SMTO Failed: %d. IsWindow(HW): %d IsWindow(W): %d", IpcGetLastError(),
                IpcIsWindow(FHelper->HelperWnd()) ? 1 : 0, IpcIsWindow(FHelper->Handle()) ? 1 : 0);
    return -1;
}

bool TTagLibExternal::Exchange(UINT Kind, const QByteArray& Data, int FieldCount, int TextFields,
                               QList<QByteArray>& Fields)
{
    // Receiving is started before the request goes out, so a fast reply finds the pipe ready.
    if (!FHelper->CheckProcess() || !PS->StartReceive())
        return false;
    const uint32_t id = ++FLastRequestId;
    if (SendRequest(Kind, id, Data) != 0)
        return false;
    // One deadline covers the whole wait: when a late answer to an older request uses up 200 ms,
    // 300 ms are left for ours.
    const int64_t deadline = TickCount64() + ReplyTimeout;
    for (;;) {
        const int64_t left = deadline - TickCount64();
        if (left <= 0 || !PS->WaitForData(static_cast<int>(left)))
            return false;
        switch (CheckHelperReply(PS->Data(), id, FieldCount, TextFields, Fields)) {
        case hrOk:
            return true;
        case hrOther:
            // The late answer to an earlier request: ours is still to come.
            PS->ContinueReceive();
            continue;
        case hrMalformed:
            return false;
        }
    }
}

int32_t TTagLibExternal::HelperReadTag(const SvWideChar* fn, int32_t NeedPicture, BSTR* pictureData, BSTR* artist,
                                       BSTR* album, BSTR* title, BSTR* genre, BSTR* comment, uint32_t* year,
                                       BSTR* ReplayGain_T, BSTR* ReplayGain_A)
{
    std::lock_guard lk(HelperRequestLock());
    const UINT kind = NeedPicture != 0 ? CD_SV_TAGREADPICTURE : CD_SV_TAGREAD;
    QList<QByteArray> f;
    // The picture field may hold arbitrary bytes, so the text count is one less than the field
    // count. On failure the outputs stay as the caller set them.
    if (!Exchange(kind, TextFieldBytes(WideToText(fn)), HelperReadFields, HelperReadFields - 1, f))
        return -1;
    *artist = FieldToBstr(f[0]);
    *album = FieldToBstr(f[1]);
    *title = FieldToBstr(f[2]);
    *genre = FieldToBstr(f[3]);
    *comment = FieldToBstr(f[4]);
    *year = static_cast<uint32_t>(std::max(0, FieldToInt(f[5])));
    *ReplayGain_T = FieldToBstr(f[6]);
    *ReplayGain_A = FieldToBstr(f[7]);
    *pictureData = FieldToBstr(f[8]);
    return 0;
}

int32_t TTagLibExternal::HelperWriteTag(const SvWideChar* fn, const SvWideChar* artist, const SvWideChar* album,
                                        const SvWideChar* title, const SvWideChar* genre, const SvWideChar* comment,
                                        uint32_t year)
{
    std::lock_guard lk(HelperRequestLock());
    // The fields go in a fixed order: file name, artist, album, title, genre, comment, year, with
    // the year as decimal digits.
    QByteArray payload;
    for (const SvWideChar* text : {fn, artist, album, title, genre, comment})
        AppendTextField(payload, WideToText(text));
    AppendTextField(payload, QString::number(year));
    QList<QByteArray> f;
    return Exchange(CD_SV_TAGWRITE, payload, HelperWriteFields, 0, f) ? 0 : -1;
}

// Unlike the tag read, this sets the outputs to 0 before the exchange, so a failure leaves zeros
// and no old values.
int32_t TTagLibExternal::HelperReadAudioProperties(const SvWideChar* fn, int32_t* length, int32_t* bitrate,
                                                   int32_t* samplerate, int32_t* channels)
{
    std::lock_guard lk(HelperRequestLock());
    *length = *bitrate = *samplerate = *channels = 0;
    QList<QByteArray> f;
    if (!Exchange(CD_SV_AUDIOPROPERTIES, TextFieldBytes(WideToText(fn)), HelperPropertiesFields, HelperPropertiesFields,
                  f))
        return -1;
    *length = FieldToInt(f[0]);
    *bitrate = FieldToInt(f[1]);
    *samplerate = FieldToInt(f[2]);
    *channels = FieldToInt(f[3]);
    return 0;
}

void InstallTagLibExternal()
{
    SetTagHelperFactory([] { return std::make_unique<TTagLibExternal>(); });
}
