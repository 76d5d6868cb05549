#pragma once

// The casting half of the encoders, inside the sound library: the encoder hands its output
// to its cast, and the cast reports a lost connection through the encoder's notification.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/sound/snd_handle.h"

namespace snd {

class TSndCast;

struct TSndCastParams
{
    QByteArray Server, Pass, Content, Name, Url, Genre, Desc, Headers;
    int Bitrate = 0;
    bool Public = false;
};

// Connects and hands the source over (blocking, see SndEncodeCastInit); null with the error set.
std::shared_ptr<TSndCast> CastConnect(TSndHandle encoder, const TSndCastParams& params);
// Any thread, never blocks: queued for the casting thread, dropped when the server took nothing
// for the cast time-out.
void CastSend(const std::shared_ptr<TSndCast>& cast, const uint8_t* data, size_t bytes);
// Closes the connection; nothing is reported after it.
void CastClose(const std::shared_ptr<TSndCast>& cast);
int64_t CastSentBytes(const TSndCast& cast);
int64_t CastDroppedBytes(const TSndCast& cast);
bool CastSetTitle(const std::shared_ptr<TSndCast>& cast, const QByteArray& title, const QByteArray& url);
bool CastSendMeta(const std::shared_ptr<TSndCast>& cast, uint32_t type, const QByteArray& data);
QByteArray CastStats(const std::shared_ptr<TSndCast>& cast, int type, const QByteArray& pass);

// Queues a notification of the encoder (snd_encode.cpp); the direct form calls the given
// procedure even when the encoder is gone by then.
void EncodeNotify(TSndHandle encoder, uint32_t status);
using TSndEncodeNotifyFn = void (*)(TSndHandle encoder, uint32_t status, void* user);
void EncodeNotifyDirect(TSndHandle encoder, uint32_t status, TSndEncodeNotifyFn proc, void* user);

} // namespace snd
