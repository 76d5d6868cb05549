#include "platform/sound/snd_encsink.h"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

using TSinkList = std::vector<std::shared_ptr<ISndEncodedSink>>;

// Each open encoder has an immutable list, swapped whole on attach and detach, so delivery
// copies one pointer under the lock and runs the sinks outside it.
struct TSinkRegistry
{
    std::mutex Lock;
    std::unordered_map<TSndHandle, std::shared_ptr<const TSinkList>> Lists; // Lock
};

TSinkRegistry& Registry()
{
    static TSinkRegistry r;
    return r;
}

std::shared_ptr<const TSinkList> Snapshot(TSndHandle encoder)
{
    auto& r = Registry();
    std::lock_guard g(r.Lock);
    const auto it = r.Lists.find(encoder);
    return it == r.Lists.end() ? nullptr : it->second;
}

} // namespace

bool SndEncodeAttachSink(TSndHandle encoder, std::shared_ptr<ISndEncodedSink> sink)
{
    if (!sink)
        return false;
    auto& r = Registry();
    std::lock_guard g(r.Lock);
    const auto it = r.Lists.find(encoder);
    if (it == r.Lists.end())
        return false;
    auto next = std::make_shared<TSinkList>(*it->second);
    next->push_back(std::move(sink));
    it->second = std::move(next);
    return true;
}

void SndEncodeDetachSink(TSndHandle encoder, const ISndEncodedSink* sink)
{
    auto& r = Registry();
    std::lock_guard g(r.Lock);
    const auto it = r.Lists.find(encoder);
    if (it == r.Lists.end())
        return;
    auto next = std::make_shared<TSinkList>();
    for (const auto& s : *it->second)
        if (s.get() != sink)
            next->push_back(s);
    it->second = std::move(next);
}

int SndEncodeSinkCount(TSndHandle encoder)
{
    const auto list = Snapshot(encoder);
    return list ? int(list->size()) : 0;
}

void SndEncodeSinksOpen(TSndHandle encoder)
{
    auto& r = Registry();
    std::lock_guard g(r.Lock);
    r.Lists.try_emplace(encoder, std::make_shared<const TSinkList>());
}

void SndEncodeSinksDeliver(TSndHandle encoder, const uint8_t* data, size_t bytes)
{
    if (const auto list = Snapshot(encoder))
        for (const auto& s : *list)
            s->EncodedData(data, bytes);
}

void SndEncodeSinksDeliverTitle(TSndHandle encoder, const QByteArray& title)
{
    if (const auto list = Snapshot(encoder))
        for (const auto& s : *list)
            s->EncoderTitle(title);
}

void SndEncodeSinksClose(TSndHandle encoder)
{
    std::shared_ptr<const TSinkList> list;
    {
        auto& r = Registry();
        std::lock_guard g(r.Lock);
        const auto it = r.Lists.find(encoder);
        if (it == r.Lists.end())
            return;
        list = std::move(it->second);
        r.Lists.erase(it);
    }
    for (const auto& s : *list)
        s->EncoderClosed();
}
