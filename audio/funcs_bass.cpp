#include "audio/funcs_bass.h"

#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "platform/sound/snd_channeldev.h"
#include "platform/sound/snd_decoder.h"
#include "platform/sound/sound.h"
#include "platform/video/vid_decoder.h"

#include <cmath>
#include <mutex>

namespace {

std::mutex GHookLock;
TDurationLookup GLookup;
TDurationStore GStore;

int RecordDeviceNumber(TSndMethod AMethod, int AIndex)
{
    return (static_cast<int>(AMethod) << 16) | AIndex;
}

// Every recording device of a method, in the library's order, with the filter's verdict.
template <class TFilter>
void ListRecording(TSndMethod AMethod, QList<TListedDevice>& AList, QStringList& AIds, bool AUseName, TFilter AFilter)
{
    AIds.clear();
    TSndDevice info;
    for (int i = 0; SndRecordGetDeviceInfo(RecordDeviceNumber(AMethod, i), &info); ++i) {
        if (!AFilter(info))
            continue;
        AList.append({info.Name, i});
        AIds.append(AUseName ? info.Name : info.Id);
    }
}

} // namespace

void ListRecordDevices(QList<TListedDevice>& AList, QStringList& AIds)
{
    ListRecording(sndMethodDefault, AList, AIds, false, [](const TSndDevice&) { return true; });
}

void ListWasapiInputDevices(QList<TListedDevice>& AList, QStringList& AIds)
{
    ListRecording(sndMethodHardware, AList, AIds, false,
                  [](const TSndDevice& d) { return d.IsInput && d.Enabled && !d.IsLoopback; });
}

void ListAsioDevices(QList<TListedDevice>& AList, QStringList& AIds)
{
    // The stored identity of a channel device is its id, as the device settings look it up.
    ListRecording(sndMethodChannel, AList, AIds, false, [](const TSndDevice&) { return true; });
}

void ListAsioChannels(int ADevice, QStringList& AListA, QStringList& AListB)
{
    AListA.clear();
    // The device is opened for the listing when nobody has it open, and closed again afterwards.
    const int device = SndChannelDeviceOfRecord(ADevice);
    const bool opened = device >= 0 && SndChannelDeviceInit(device);
    TSndChannelDeviceInfo info;
    if (device >= 0 && SndChannelDeviceGetInfo(device, &info))
        for (int i = 0; i < info.Inputs; ++i)
            AListA.append(QStringLiteral("[%1]: %2").arg(i).arg(SndChannelDeviceChannelName(device, true, i)));
    if (opened)
        SndChannelDeviceFree(device);
    AListB = AListA;
}

void SetDurationCacheHooks(TDurationLookup ALookup, TDurationStore AStore)
{
    std::lock_guard lock(GHookLock);
    GLookup = std::move(ALookup);
    GStore = std::move(AStore);
}

int32_t GetTrackDuration(const QString& AFile)
{
    TDurationLookup lookup;
    TDurationStore store;
    {
        std::lock_guard lock(GHookLock);
        lookup = GLookup;
        store = GStore;
    }
    if (lookup) {
        int32_t cached = 0;
        if (lookup(AFile, cached))
            return cached;
    }

    int32_t result = 0;
    bool known = false;
    // A URL is never opened here: its length is only what the entry says.
    TVidProbe video;
    if (!IsURL(AFile) && IsVideoFile(AFile) && VidProbeFile(AFile, &video) && video.ContainerMs > 0) {
        // The container's length: a picture may outlast its sound, or have none.
        result = video.ContainerMs < INT32_MAX ? static_cast<int32_t>(video.ContainerMs) : 0;
        known = true;
    } else if (!IsURL(AFile)) {
        int error = 0;
        TSndOpenFlags flags;
        if (auto decoder = TSndDecoder::OpenFile(AFile, flags, &error)) {
            const TSndDecoderInfo& info = decoder->Info();
            const int64_t frames = std::max<int64_t>(info.LengthFrames, 0);
            if (info.SampleRate > 0) {
                const double ms = std::round(static_cast<double>(frames) * 1000.0 / info.SampleRate);
                result = ms > 0 && ms < 2147483647.0 ? static_cast<int32_t>(ms) : 0;
            }
            known = true;
        }
    }
    if (!known && (IsURL(AFile) || IsLineInput(AFile) || IsPauseItem(AFile))) {
        const int64_t ms = GetItemDurationMs(AFile);
        result = ms > 0 && ms <= INT32_MAX ? static_cast<int32_t>(ms) : 0;
        known = true;
    }
    if (known && store)
        store(AFile, result);
    return result;
}
