#pragma once

// Where an encoder's output goes besides its own cast: the built-in stream server attaches
// here. The encoder's implementation opens its handle when it starts, delivers every chunk of
// encoded bytes and every title set on it, and closes the handle when it is freed.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/sound/snd_handle.h"

class ISndEncodedSink
{
public:
    virtual ~ISndEncodedSink() = default;
    // On the encoder's reader thread: copy and return, never wait on a listener.
    virtual void EncodedData(const uint8_t* data, size_t bytes) = 0;
    // A title set on the encoder, UTF-8. On the setting thread.
    virtual void EncoderTitle(const QByteArray& title) { (void)title; }
    // The encoder is being freed; no call follows. On the freeing thread.
    virtual void EncoderClosed() {}
};

// For users of an encoder. Attaching to a handle that is not open fails (false).
bool SndEncodeAttachSink(TSndHandle encoder, std::shared_ptr<ISndEncodedSink> sink);
void SndEncodeDetachSink(TSndHandle encoder, const ISndEncodedSink* sink);
int SndEncodeSinkCount(TSndHandle encoder);

// For the encoder's implementation. Deliver and DeliverTitle never hold the registry's lock
// while a sink runs, so a sink may attach or detach sinks itself.
void SndEncodeSinksOpen(TSndHandle encoder);
void SndEncodeSinksDeliver(TSndHandle encoder, const uint8_t* data, size_t bytes);
void SndEncodeSinksDeliverTitle(TSndHandle encoder, const QByteArray& title);
void SndEncodeSinksClose(TSndHandle encoder); // calls EncoderClosed on each sink, then forgets them
