// Plug-ins on channels: an open plug-in run by a DSP procedure of the sound library.
#include "platform/sound/snd_plugin.h"

#include "platform/sound/sound.h"

#include <map>

namespace {
struct TAttached
{
    TSndHandle Channel = 0, Dsp = 0;
};

std::map<TSndHandle, TAttached>& Attached()
{
    static std::map<TSndHandle, TAttached> attached; // owner thread only
    return attached;
}

void PluginProc(TSndHandle, TSndHandle, float* buffer, int bytes, void* user)
{
    SndPluginProcess(user, buffer, bytes / int(sizeof(float)) / SndPluginChannels(user));
}
} // namespace

TSndHandle SndPluginChannelSetDSP(TSndHandle channel, const QString& path, int priority, QString* error)
{
    TSndChannelInfo ci;
    if (!SndChannelGetInfo(channel, &ci)) {
        if (error)
            *error = QStringLiteral("no such channel");
        return 0;
    }
    const TSndHandle h = SndPluginOpen(path, ci.Freq, ci.Chans, error);
    if (!h)
        return 0;
    const TSndHandle dsp = SndChannelSetDSP(channel, &PluginProc, SndPluginProcessor(h), priority);
    if (!dsp) {
        SndPluginClose(h);
        if (error)
            *error = QStringLiteral("the channel refused the procedure");
        return 0;
    }
    Attached()[h] = {channel, dsp};
    return h;
}

bool SndPluginChannelRemoveDSP(TSndHandle channel, TSndHandle plugin)
{
    auto it = Attached().find(plugin);
    if (it == Attached().end() || it->second.Channel != channel)
        return false;
    // Once removed, the channel's lock guarantees the procedure no longer runs.
    SndChannelRemoveDSP(channel, it->second.Dsp);
    Attached().erase(it);
    SndPluginClose(plugin);
    return true;
}
