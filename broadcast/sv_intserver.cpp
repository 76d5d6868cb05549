#include "broadcast/sv_intserver.h"

#include "foundation/com_broadcast.h"
#include "foundation/com_playerini.h"
#include "foundation/com_settings.h"
#include "foundation/qv_logger.h"
#include "foundation/qv_utils.h"
#include "foundation/tdatetime.h"
#include "platform/sound/snd_server.h"

#include <QStringList>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

constexpr int FlacRateKbps = 1400;

std::mutex GLogLock;        // guards GLog
std::unique_ptr<TLog> GLog; // GLogLock; the writer of the current data folder's log

QString LogFileName()
{
    return GetDataFolder() + QStringLiteral("Log/internalserver.txt");
}

// The Content-Type line a listener is told for the output's format; none for the others.
const char* ContentTypeLine(int format)
{
    switch (format) {
    case 0:
        return "Content-Type: audio/mpeg\r\n";
    case 1:
    case 4:
    case 5:
        return "Content-Type: application/ogg\r\n";
    case 2:
    case 3:
        return "Content-Type: audio/aacp\r\n";
    default:
        return "";
    }
}

void SetHead(char* headers, const QByteArray& text)
{
    const size_t n = std::min<size_t>(size_t(text.size()), SND_SERVER_HEAD_MAX - 1);
    std::memcpy(headers, text.constData(), n);
    headers[n] = 0;
}

} // namespace

int InternalServerBufferSize(const TBroadcastOutput& output, int bufferMs)
{
    const double rate = output.iFormat == 4 ? FlacRateKbps : output.iBitrate;
    // nearbyint rounds halves to even in the default rounding mode.
    const double kilobytes = std::nearbyint(rate * double(bufferMs) / 1000.0 / 8.0);
    return int(kilobytes) * 1024 * 2;
}

int InternalServerListenerLimit(const QString& server)
{
    bool ok = false;
    const int limit = server.split(u':').value(2).toInt(&ok);
    return ok ? limit : 0;
}

bool StartInternalServer(TSndHandle encoder, const TBroadcastOutput& output)
{
    int bufferMs = 2000;
    {
        TBroadcastLock lock;
        if (const TPlayerIni* ini = PlayerIni())
            bufferMs = ini->InternalServerBufferSizeMs;
    }
    const int size = qMax(0, InternalServerBufferSize(output, bufferMs));
    uint32_t flags = SND_SERVER_META;
    if (output.sServer.size() > 2 && output.sServer[2] == u'L')
        flags |= SND_SERVER_LOCAL;
    const QString port = output.sServer.split(u':').value(1);
    return SndServerInit(encoder, port, uint32_t(size), uint32_t(size), flags, InternalServerClientProc, nullptr) != 0;
}

bool InternalServerClientProc(TSndHandle handle, bool connect, const char* client, char* headers, void*)
{
    QStringList lines;
    bool accept = false;
    int format = -1;
    {
        TBroadcastLock lock;
        TPlayerIni* ini = PlayerIni();
        TBroadcastOutput* output = nullptr;
        for (int i = 0; ini && handle != 0 && i < ini->BOutputs->Count() && !output; ++i)
            if (ini->BOutputs->GetItem(i)->hEncoder == handle)
                output = ini->BOutputs->GetItem(i);
        if (!output)
            return false;
        const int count = output->Listeners + (connect ? 1 : -1);
        lines << (connect ? QStringLiteral("CONN\t") : QStringLiteral("DCON\t")) + QString::fromUtf8(client);
        const int limit = InternalServerListenerLimit(output->sServer);
        if (!connect || limit == 0 || limit >= count) {
            output->Listeners = count;
            if (count > output->PeakListeners)
                output->PeakListeners = count;
            accept = true;
            format = output->iFormat;
        } else {
            lines << QStringLiteral("ERROR Unable to connect: listener limit reached");
        }
    }
    for (const QString& line : lines)
        TIntServerLog::Log(line);
    if (connect && headers) {
        if (accept)
            SetHead(headers, QByteArray("HTTP/1.0 200 OK\r\n") + ContentTypeLine(format) + "\r\n");
        else
            SetHead(headers, "HTTP/1.0 403 Server Full\r\n\r\n");
    }
    return accept;
}

void TIntServerLog::Log(const QString& S)
{
    const QString line = FormatIsoDateTime(Now()) + u'\t' + S;
    const QString fileName = LogFileName();
    std::unique_ptr<TLog> old; // stopped after the lock is released: it finishes its own queue
    std::lock_guard g(GLogLock);
    if (!GLog || GLog->FileName() != fileName) {
        old = std::move(GLog);
        GLog = std::make_unique<TLog>(fileName, TLogEncoding::UTF8NoBom, MaxSizeMB);
    }
    GLog->Log(line, false);
}

bool TIntServerLog::WaitWritten(int timeoutMs)
{
    std::lock_guard g(GLogLock);
    return !GLog || GLog->WaitIdle(timeoutMs);
}

void TIntServerLog::Close()
{
    std::unique_ptr<TLog> old;
    std::lock_guard g(GLogLock);
    old = std::move(GLog);
}
