#include "companions/helper/helper_server.h"

#include "companions/taglib/tag_reader.h"
#include "library/sv_helper_protocol.h"
#include "platform/ipc/ipc.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QList>
#include <QTimer>
#include <chrono>

namespace {

// A reply that the owner's pipe does not take in this time is given up; the owner
// has long stopped waiting for it by then.
constexpr int PipeWriteTimeout = 2000;
constexpr UINT PictureSendTimeout = 1000;

// The file name of a request: UTF-16LE up to its terminating zero; empty when the
// payload is not such a text.
QString RequestFileName(const QByteArray& Data)
{
    if (Data.size() < 2 || Data.size() % 2 != 0)
        return QString();
    QString text;
    FieldToText(Data, text);
    const qsizetype zero = text.indexOf(QChar(0));
    return zero < 0 ? QString() : text.left(zero);
}

QList<QByteArray> ReadTagFields(const QString& FileName, bool NeedPicture)
{
    TTagLibTagData tag;
    if (TagLibReadTag(FileName, NeedPicture, tag) != tlrOk)
        return {};
    return {
        TextFieldBytes(tag.Artist),       TextFieldBytes(tag.Album),        TextFieldBytes(tag.Title),
        TextFieldBytes(tag.Genre),        TextFieldBytes(tag.Comment),      TextFieldBytes(QString::number(tag.Year)),
        TextFieldBytes(tag.ReplayGain_T), TextFieldBytes(tag.ReplayGain_A), NeedPicture ? tag.Picture : QByteArray()};
}

// A failed write answers with no field, which the owner counts as a failure.
QList<QByteArray> WriteTagFields(const QList<QByteArray>& Fields)
{
    QString text[7];
    for (int i = 0; i < 7; ++i)
        FieldToText(Fields[i], text[i]);
    TTagLibTagData tag;
    tag.Artist = text[1];
    tag.Album = text[2];
    tag.Title = text[3];
    tag.Genre = text[4];
    tag.Comment = text[5];
    bool ok = false;
    const uint year = text[6].trimmed().toUInt(&ok);
    tag.Year = ok ? year : 0;
    if (TagLibWriteTag(text[0], tag) != tlrOk)
        return {};
    return {TextFieldBytes(QStringLiteral("0"))};
}

QList<QByteArray> PropertiesFields(const QString& FileName)
{
    TTagLibAudioProperties p;
    if (TagLibReadAudioProperties(FileName, p) != tlrOk)
        return {};
    return {TextFieldBytes(QString::number(p.Length)), TextFieldBytes(QString::number(p.Bitrate)),
            TextFieldBytes(QString::number(p.SampleRate)), TextFieldBytes(QString::number(p.Channels))};
}

} // namespace

bool ParseHelperCommandLine(const QStringList& Args, THelperMode& Mode, HWND& Owner)
{
    if (Args.size() != 2)
        return false;
    if (Args[0] == QLatin1String("--info"))
        Mode = hmInfo;
    else if (Args[0] == QLatin1String("--picresize"))
        Mode = hmPicResize;
    else
        return false;
    bool ok = false;
    Owner = static_cast<HWND>(Args[1].toULongLong(&ok));
    return ok && Owner != 0;
}

THelperServer::THelperServer(THelperMode Mode, HWND Owner)
    : FMode(Mode), FOwner(Owner), FPipeName(HelperPipeName(Owner)), FJobsContext(std::make_unique<QObject>())
{
}

THelperServer::~THelperServer()
{
    FStopWatch = true;
    if (FWatch.joinable())
        FWatch.join();
}

bool THelperServer::Start(QString& Error)
{
    FWnd = std::make_unique<TIpcWindow>(
        [this](UINT Msg, WPARAM wParam, LPARAM lParam, bool& Handled) { return WndProc(Msg, wParam, lParam, Handled); },
        HelperWindowClass);
    if (!FWnd->GlobalHandle()) {
        Error = QStringLiteral("cannot register the helper window (error %1)").arg(IpcGetLastError());
        return false;
    }
    if (!IpcPostMessage(FOwner, WM_SV_HELPERREADY, FWnd->GlobalHandle(), 0) &&
        IpcGetLastError() == ERROR_INVALID_WINDOW_HANDLE) {
        Error = QStringLiteral("the window %1 does not exist").arg(static_cast<qulonglong>(FOwner));
        return false;
    }
    FWatch = std::thread([this] { WatchOwner(); });
    return true;
}

// A helper outlives no owner: once the owner's window is gone (twice in a row, so
// a busy moment does not count), the program ends.
void THelperServer::WatchOwner()
{
    int misses = 0;
    while (!FStopWatch) {
        for (int i = 0; i < 10 && !FStopWatch; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (FStopWatch)
            break;
        if (IpcIsWindow(FOwner, 1000) || IpcGetLastError() != ERROR_INVALID_WINDOW_HANDLE)
            misses = 0;
        else if (++misses >= 2) {
            QCoreApplication::quit();
            return;
        }
    }
}

LRESULT THelperServer::WndProc(UINT Msg, WPARAM wParam, LPARAM lParam, bool& Handled)
{
    switch (Msg) {
    case WM_SV_HELPERPING:
        return 1;
    case WM_SV_HELPERPOLL:
        IpcPostMessage(FOwner, WM_SV_HELPERREADY, FWnd->GlobalHandle(), 0);
        return 0;
    case WM_COPYDATA:
        return lParam ? AcceptCopyData(*reinterpret_cast<const COPYDATASTRUCT*>(lParam)) : 1;
    default:
        Handled = false;
        return 0;
    }
}

// 0 takes the request, anything else refuses it. The work itself runs after the
// sender has its answer, so a slow file never makes the send time out.
LRESULT THelperServer::AcceptCopyData(const COPYDATASTRUCT& Cds)
{
    const QByteArray data(static_cast<const char*>(Cds.lpData), Cds.lpData ? Cds.cbData : 0);
    TJob job{HelperTagKind(Cds.dwData), HelperTagRequestId(Cds.dwData), data};
    bool valid = false;
    if (FMode == hmPicResize) {
        TPicResizeRequest r;
        valid = job.Kind == CD_SV_PICRESIZE && ParsePicResizeRecord(data.constData(), data.size(), r);
    } else if (job.Kind == CD_SV_TAGREAD || job.Kind == CD_SV_TAGREADPICTURE || job.Kind == CD_SV_AUDIOPROPERTIES) {
        valid = !RequestFileName(data).isEmpty();
    } else if (job.Kind == CD_SV_TAGWRITE) {
        QList<QByteArray> fields;
        valid = SplitFields(data, fields) && fields.size() == 7;
        for (const QByteArray& f : fields)
            valid = valid && f.size() % 2 == 0;
    }
    if (!valid)
        return 1;
    FJobs.push_back(std::move(job));
    if (!FJobsQueued) {
        FJobsQueued = true;
        QTimer::singleShot(0, FJobsContext.get(), [this] { RunJobs(); });
    }
    return 0;
}

void THelperServer::RunJobs()
{
    FJobsQueued = false;
    while (!FJobs.empty()) {
        const TJob job = std::move(FJobs.front());
        FJobs.pop_front();
        if (FMode == hmPicResize)
            RunPictureJob(job);
        else
            RunTagJob(job);
    }
}

void THelperServer::RunTagJob(const TJob& Job)
{
    QList<QByteArray> fields;
    if (Job.Kind == CD_SV_TAGWRITE) {
        QList<QByteArray> request;
        SplitFields(Job.Data, request);
        fields = WriteTagFields(request);
    } else if (Job.Kind == CD_SV_AUDIOPROPERTIES) {
        fields = PropertiesFields(RequestFileName(Job.Data));
    } else {
        fields = ReadTagFields(RequestFileName(Job.Data), (Job.Kind & CD_SV_PICTUREFLAG) != 0);
    }
    // A failure answers with the request number alone: the owner sees a wrong field
    // count and gives up at once instead of waiting out its time.
    IpcPipeWrite(FPipeName, MakeHelperReply(Job.RequestId, fields), PipeWriteTimeout, IpcWindowProcessId(FOwner));
}

// The picture fits the box with its proportions kept, as a bitmap file. A picture
// that does not decode gets no answer: the pane keeps its placeholder.
void THelperServer::RunPictureJob(const TJob& Job)
{
    TPicResizeRequest r;
    if (!ParsePicResizeRecord(Job.Data.constData(), Job.Data.size(), r))
        return;
    QImage image;
    if (!image.loadFromData(r.Image))
        return;
    const QImage scaled = image.scaled(r.Width, r.Height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    if (scaled.isNull() || !scaled.save(&buffer, "BMP"))
        return;
    COPYDATASTRUCT cds{static_cast<UINT_PTR>(static_cast<uint32_t>(r.ImageId)), static_cast<DWORD>(bmp.size()),
                       bmp.data()};
    LRESULT result = 0;
    SendMessageTimeout(FOwner, WM_COPYDATA, FWnd->GlobalHandle(), reinterpret_cast<LPARAM>(&cds), SMTO_BLOCK,
                       PictureSendTimeout, &result);
}
