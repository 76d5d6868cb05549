// Channel devices on JACK: one client of our own per initialised device. The ports of the enabled
// channels are registered when the device starts and connected to the device's ports; the process
// callback runs a plan fixed at start (the device is stopped while channels are enabled or joined).

#include "platform/sound/snd_channeldev.h"

#include "platform/sound/snd_callback_gate.h"
#include "platform/sound/snd_core.h"
#include "platform/sound/snd_device.h"
#include "platform/sound/snd_nocancel.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace snd;

namespace {

// A channel rate may differ from the server's by this factor either way; the buffers are sized for it.
constexpr double kMaxRatio = 8;
// Start sizes the buffers for at least this many frames per cycle, so a server period that grows
// from 256 to 2048 while the device runs still fits. Beyond the sized period, RunOutput plays
// silence and RunInput drops the cycle.
constexpr int kMinPeriod = 4096;

// Settings of one channel. The plain fields change only while the device is stopped, and Start
// copies Proc and User into the plan; Paused and Rate may change at any time and are read by the
// process callback without a lock, so they are atomic.
struct TChan
{
    TSndChannelProc Proc = nullptr;
    void* User = nullptr;
    // Index of the leader in the same direction, or -1. A leader is never joined itself, so one
    // step always reaches it.
    int JoinedTo = -1;
    // Taken from the device's counter at each join; Start sorts by it, so channels are interleaved
    // in the order they were joined, not by index.
    uint64_t JoinSeq = 0;
    std::atomic<bool> Paused{false};
    std::atomic<double> Rate{0}; // 0 = the device's
};

// The channels that travel together: a leader and those joined to it, each with its port.
struct TGroup
{
    bool Input = false;
    int Leader = 0;
    // Points into the device's In or Out list, whose elements stay put from Init on; the callback
    // reads Paused and Rate through it, so the leader's values govern the whole group.
    TChan* Chan = nullptr;
    TSndChannelProc Proc = nullptr;
    void* User = nullptr;
    std::vector<jack_port_t*> Ports;
    std::vector<std::string> Targets; // the device's ports, in member order
    std::vector<float*> Bufs;         // the ports' buffers of the current cycle
    int Period = 0;                   // the longest cycle the buffers take
    // Both hold interleaved frames. Buf is what goes to the output ports or to an input procedure;
    // Rs is used only when resampling and holds frames at the source rate, including those left
    // over from the previous cycle.
    std::vector<float> Buf, Rs;
    int RsFrames = 0;
    // Where the next output frame is read, counted in frames from the start of Rs. The fraction
    // carries over between cycles, which keeps the interpolation continuous; it may lie past
    // RsFrames when a step is longer than one frame.
    double RsPos = 0;
};

// One initialised device. Plan is read by the process callback without a lock, so it is changed
// only while the client is not active: built before jack_activate, dropped after jack_deactivate
// or jack_client_close.
struct TChDev
{
    int Number = 0;
    std::string Client;
    jack_client_t* J = nullptr;
    std::vector<std::string> InPorts, OutPorts; // the device's capture and playback ports
    // One entry for each name in InPorts and OutPorts, at the same index; that index is the
    // channel number of the public calls.
    std::vector<std::unique_ptr<TChan>> In, Out;
    std::vector<std::unique_ptr<TGroup>> Plan;
    std::atomic<int> Rate{0};
    // Set by ServerGone and never cleared: such a device cannot start again and has to be freed.
    std::atomic<bool> Gone{false};
    bool Started = false;
    uint64_t JoinSeq = 0;
    std::atomic<TSndChannelNotifyProc> Notify{nullptr};
    std::atomic<void*> NotifyUser{nullptr};
    // A device freed after its server went away keeps its client (see gAbandoned), whose threads may still
    // call back: the gate turns those calls away from the user's procedures.
    TSndCallbackGate Gate;
    // Serialises the public calls on this device. The JACK callbacks here do not take it, so the
    // real-time thread never waits for a caller.
    std::mutex Mx;

    std::vector<std::unique_ptr<TChan>>& Chans(bool input) { return input ? In : Out; }
    void Tell(int what)
    {
        const TSndCallbackGate::TScope scope(Gate);
        if (!scope.Open)
            return;
        if (TSndChannelNotifyProc p = Notify.load())
            p(Number, what, NotifyUser.load());
    }
};

// Guards gDevs and gAbandoned. Find lets go of it before a device's own lock is taken, while Free
// takes it with the device lock held; taking a device lock under gMx would reverse that order and
// could deadlock.
std::mutex gMx;
std::map<int, std::shared_ptr<TChDev>> gDevs;
// Devices whose server went away: their clients cannot be closed safely, and their threads may still run, so
// they are kept for the life of the process (never destroyed, not even at exit).
auto& gAbandoned = *new std::vector<std::shared_ptr<TChDev>>;

// Replaces libjack's message handlers, which are set for the whole process and print to the
// console by default.
void QuietJack(const char*) {}

// The shared pointer keeps the device alive for the caller even if another thread takes it out of
// the map meanwhile.
std::shared_ptr<TChDev> Find(int device)
{
    std::lock_guard g(gMx);
    auto it = gDevs.find(device);
    if (it == gDevs.end())
        return nullptr;
    return it->second;
}

// An exception must not unwind into JACK's C code. It counts as zero bytes written, so an output
// group gets silence for that request.
int Call(TSndChannelProc proc, bool input, int channel, float* buf, int bytes, void* user)
{
    try {
        return proc(input, channel, buf, bytes, user);
    } catch (...) {
        return 0;
    }
}

// Fills Buf with n interleaved frames at the server's rate, from silence, straight from the
// procedure or through the resampler, then splits them over the ports. The ports are written even
// when paused, since JACK does not clear an output buffer by itself.
void RunOutput(TGroup& g, int n, int srvRate)
{
    const int k = int(g.Ports.size());
    float* buf = g.Buf.data();
    const double chRate = g.Chan->Rate.load(std::memory_order_relaxed);
    if (g.Chan->Paused.load(std::memory_order_relaxed) || n > g.Period) {
        std::fill(buf, buf + size_t(n) * k, 0.f);
    } else if (chRate <= 0 || std::fabs(chRate - srvRate) < 0.5) {
        const int got = Call(g.Proc, false, g.Leader, buf, n * k * 4, g.User);
        // The answer is clamped, so a negative one means nothing, and cut to whole frames: with
        // two channels, 20 bytes give 20 / 8 = 2 frames. The rest of the request becomes silence.
        const int frames = std::clamp(got, 0, n * k * 4) / (4 * k);
        std::fill(buf + size_t(frames) * k, buf + size_t(n) * k, 0.f);
    } else {
        // Linear interpolation from the channel's rate to the server's.
        const double step = chRate / srvRate;
        // Each output frame mixes source frames at and at + 1, so the last index needed is one
        // past the last position. With a channel at 44100, a server at 48000 and n = 1024, step is
        // 0.91875 and the last position 939.88, so last is 940 and the first cycle asks for 941
        // frames.
        const int last = int(std::floor(g.RsPos + (n - 1) * step)) + 1;
        // Only what the leftovers do not cover is requested. With a very slow channel and a short
        // cycle this can be zero, and the procedure is then not called.
        const int need = last + 1 - g.RsFrames;
        if (need > 0) {
            float* dst = g.Rs.data() + size_t(g.RsFrames) * k;
            const int got = Call(g.Proc, false, g.Leader, dst, need * k * 4, g.User);
            const int frames = std::clamp(got, 0, need * k * 4) / (4 * k);
            std::fill(dst + size_t(frames) * k, dst + size_t(need) * k, 0.f);
            // Counts the padded frames too: a short answer leaves a gap of silence instead of
            // shifting the position.
            g.RsFrames += need;
        }
        const float* rs = g.Rs.data();
        for (int i = 0; i < n; ++i) {
            const double p = g.RsPos + i * step;
            const int at = int(p);
            const float f = float(p - at);
            for (int c = 0; c < k; ++c)
                buf[size_t(i) * k + c] = rs[size_t(at) * k + c] * (1 - f) + rs[size_t(at + 1) * k + c] * f;
        }
        g.RsPos += n * step;
        // Moves the whole frames already passed out of Rs. In the 44100 example the position
        // reaches 940.8, so 940 of 941 frames go, one stays and RsPos becomes 0.8. With a step
        // above 1 the position may pass the end; the minimum then empties Rs and the excess stays
        // in RsPos, to be skipped in the next cycle.
        const int drop = std::min(int(g.RsPos), g.RsFrames);
        std::memmove(g.Rs.data(), rs + size_t(drop) * k, sizeof(float) * size_t(g.RsFrames - drop) * k);
        g.RsFrames -= drop;
        g.RsPos -= drop;
    }
    for (int c = 0; c < k; ++c) {
        float* out = g.Bufs[c];
        for (int i = 0; i < n; ++i)
            out[i] = buf[size_t(i) * k + c];
    }
}

// Interleaves the captured ports and hands them to the procedure, directly at the server's rate or
// through the resampler. While paused nothing is collected, so the audio of that time is lost
// rather than delivered later.
void RunInput(TGroup& g, int n, int srvRate)
{
    if (g.Chan->Paused.load(std::memory_order_relaxed) || n > g.Period)
        return;
    const int k = int(g.Ports.size());
    const double chRate = g.Chan->Rate.load(std::memory_order_relaxed);
    const bool same = chRate <= 0 || std::fabs(chRate - srvRate) < 0.5;
    // When resampling, the new frames go behind those left from the previous cycle, so
    // interpolation can run across the cycle boundary.
    float* dst = same ? g.Buf.data() : g.Rs.data() + size_t(g.RsFrames) * k;
    for (int c = 0; c < k; ++c) {
        const float* in = g.Bufs[c];
        for (int i = 0; i < n; ++i)
            dst[size_t(i) * k + c] = in[i];
    }
    if (same) {
        Call(g.Proc, true, g.Leader, g.Buf.data(), n * k * 4, g.User);
        return;
    }
    // Linear interpolation from the server's rate to the channel's.
    g.RsFrames += n;
    const double step = srvRate / chRate;
    const double room = g.RsFrames - 1 - g.RsPos;
    // Counts the positions strictly before the last frame, so at + 1 stays inside Rs. With the
    // server at 48000, the channel at 8000 and 1024 fresh frames, step is 6, room 1023 and m =
    // ceil(170.5) = 171. The position then reaches 1026: all 1024 frames are dropped and RsPos
    // keeps 2. The procedure thus gets a varying number of frames per call.
    const int m = room > 0 ? int(std::ceil(room / step)) : 0;
    const float* rs = g.Rs.data();
    float* out = g.Buf.data();
    for (int i = 0; i < m; ++i) {
        const double p = g.RsPos + i * step;
        const int at = int(p);
        const float f = float(p - at);
        for (int c = 0; c < k; ++c)
            out[size_t(i) * k + c] = rs[size_t(at) * k + c] * (1 - f) + rs[size_t(at + 1) * k + c] * f;
    }
    g.RsPos += m * step;
    const int drop = std::min(int(g.RsPos), g.RsFrames);
    std::memmove(g.Rs.data(), rs + size_t(drop) * k, sizeof(float) * size_t(g.RsFrames - drop) * k);
    g.RsFrames -= drop;
    g.RsPos -= drop;
    if (m > 0)
        Call(g.Proc, true, g.Leader, out, m * k * 4, g.User);
}

// Runs once per cycle on JACK's real-time thread and walks the plan, in which Start puts outputs
// before inputs. It answers 0 even when the gate is shut, because JACK takes any other value as a
// failure of the client.
int Process(jack_nframes_t frames, void* arg)
{
    const TSndNoCancel hold;
    auto* d = static_cast<TChDev*>(arg);
    const TSndCallbackGate::TScope scope(d->Gate);
    if (!scope.Open)
        return 0;
    SetRealTime(true);
    const int n = int(frames);
    const int rate = d->Rate.load(std::memory_order_relaxed);
    for (const auto& g : d->Plan) {
        // The buffers are fetched anew in each cycle, since JACK does not promise that a port
        // keeps the same one.
        for (size_t c = 0; c < g->Ports.size(); ++c)
            g->Bufs[c] = static_cast<float*>(jack_port_get_buffer(g->Ports[c], frames));
        if (g->Input)
            RunInput(*g, n, rate);
        else
            RunOutput(*g, n, rate);
    }
    return 0;
}

int RateChanged(jack_nframes_t rate, void* arg)
{
    auto* d = static_cast<TChDev*>(arg);
    // Tells the user only of a real change; a callback that repeats the known rate stays silent.
    if (d->Rate.exchange(int(rate)) != int(rate))
        d->Tell(SND_CHANNEL_NOTIFY_RATE);
    return 0;
}

void ServerGone(void* arg)
{
    auto* d = static_cast<TChDev*>(arg);
    // Stored before the notification, so a procedure that reacts to it already finds the device
    // marked as failed.
    d->Gone.store(true);
    SndJackServerGone();
    d->Tell(SND_CHANNEL_NOTIFY_GONE);
}

// Lists the client's audio ports of one direction; a port's place in the list becomes its channel
// number. The name is compared here because jack_get_ports takes its pattern as a regular
// expression, and the colon keeps "system" from matching "system2:out_1".
std::vector<std::string> PortsOf(jack_client_t* j, const std::string& client, unsigned long flags)
{
    std::vector<std::string> out;
    const char** ports = jack_get_ports(j, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags);
    if (!ports)
        return out;
    const std::string prefix = client + ":";
    for (const char** p = ports; *p; ++p)
        if (std::strncmp(*p, prefix.c_str(), prefix.size()) == 0)
            out.emplace_back(*p);
    jack_free(ports);
    return out;
}

// Unregisters the plan's ports; the client is deactivated. Device lock held.
void DropPlan(TChDev& d)
{
    for (const auto& g : d.Plan)
        for (jack_port_t* p : g->Ports)
            jack_port_unregister(d.J, p);
    d.Plan.clear();
}

// The device of a call that changes channels, with its lock; null and the error set otherwise.
template <class F> bool WithDev(int device, F f)
{
    auto d = Find(device);
    if (!d)
        return Fail(sndErrInit);
    std::lock_guard g(d->Mx);
    return f(*d);
}

// Adds the index check to WithDev and, with stopped set, refuses a running device. The error is
// set to sndOk before f runs, so f sets one only when it fails.
template <class F> bool WithChan(int device, bool input, int channel, bool stopped, F f)
{
    return WithDev(device, [&](TChDev& d) {
        auto& list = d.Chans(input);
        if (channel < 0 || channel >= int(list.size()))
            return Fail(sndErrIllParam);
        if (stopped && d.Started)
            return Fail(sndErrBusy);
        SetError(sndOk);
        return f(d, *list[size_t(channel)]);
    });
}

// With a server at 48000 the range is 6000 to 384000, as the buffers hold eight times the period
// at most; 0 selects the device's rate. NaN fails every comparison and is refused.
bool ValidChannelRate(double rate, int srvRate)
{
    return rate == 0 || (rate >= 1000 && rate <= 768000 && rate >= srvRate / kMaxRatio && rate <= srvRate * kMaxRatio);
}

} // namespace

bool SndChannelDeviceInit(int device)
{
    // The method is in the upper 16 bits and the position, counted from 1, in the lower ones:
    // position 3 is list[2].
    if ((device >> 16) != sndMethodChannel || (device & 0xFFFF) == 0)
        return Fail(sndErrDevice);
    if (Find(device))
        return Fail(sndErrAlready);
    // The device holds a session from here to its free: see SndDeviceSessionAcquire.
    if (SndJackServerLost() || !SndDeviceSessionAcquire())
        return Fail(sndErrDriver);
    // Once the session is acquired, every failing path must go through this, or the session would
    // stay held.
    const auto failed = [](int error) {
        SndDeviceSessionRelease();
        return Fail(error);
    };
    const QList<TSndDeviceInfo> list = SndListDevices(sndMethodChannel, false);
    const int index = device & 0xFFFF;
    if (index > list.size())
        return failed(sndErrDevice);
    auto d = std::make_shared<TChDev>();
    d->Number = device;
    d->Client = list[index - 1].Name.toStdString();
    jack_set_error_function(&QuietJack);
    jack_set_info_function(&QuietJack);
    // A server busy with other clients' comings and goings may turn one away for a moment.
    for (int attempt = 0; attempt < 3 && !d->J && !SndJackServerLost(); ++attempt) {
        jack_status_t status;
        d->J = jack_client_open("Selvantro channels", JackNoStartServer, &status);
        if (!d->J)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!d->J)
        return failed(sndErrDriver);
    d->Rate = int(jack_get_sample_rate(d->J));
    // Directions are as JACK sees them: a capture port is an output of the device's client, so it
    // feeds our inputs.
    d->InPorts = PortsOf(d->J, d->Client, JackPortIsOutput);
    d->OutPorts = PortsOf(d->J, d->Client, JackPortIsInput);
    for (size_t i = 0; i < d->InPorts.size(); ++i)
        d->In.push_back(std::make_unique<TChan>());
    for (size_t i = 0; i < d->OutPorts.size(); ++i)
        d->Out.push_back(std::make_unique<TChan>());
    // JACK wants the callbacks set before activation. They get a bare pointer, which stays valid
    // because the client is closed before the device is released, or the device is kept in
    // gAbandoned.
    jack_set_process_callback(d->J, &Process, d.get());
    jack_set_sample_rate_callback(d->J, &RateChanged, d.get());
    jack_on_shutdown(d->J, &ServerGone, d.get());
    {
        std::lock_guard g(gMx);
        // Checked again under the lock: two threads may both have passed the first check for the
        // same device. The later one closes its client.
        if (gDevs.count(device)) {
            jack_client_close(d->J);
            return failed(sndErrAlready);
        }
        gDevs[device] = d;
    }
    SetError(sndOk);
    return true;
}

bool SndChannelDeviceFree(int device)
{
    // Declared before the lock guard below, so the mutex is unlocked before the last reference can
    // destroy it.
    std::shared_ptr<TChDev> d;
    {
        std::lock_guard g(gMx);
        auto it = gDevs.find(device);
        if (it == gDevs.end())
            return Fail(sndErrInit);
        d = it->second;
        gDevs.erase(it);
    }
    std::lock_guard g(d->Mx);
    if (d->Gone.load()) {
        d->Gate.Close();
        std::lock_guard g2(gMx);
        gAbandoned.push_back(d);
    } else {
        jack_client_close(d->J); // deactivates first: no callback runs after this
        d->J = nullptr;
        d->Plan.clear();
    }
    SndDeviceSessionRelease();
    SetError(sndOk);
    return true;
}

bool SndChannelDeviceGetInfo(int device, TSndChannelDeviceInfo* info)
{
    if (!info)
        return Fail(sndErrIllParam);
    return WithDev(device, [&](TChDev& d) {
        info->Name = QString::fromStdString(d.Client);
        info->Inputs = int(d.In.size());
        info->Outputs = int(d.Out.size());
        info->Rate = d.Rate.load();
        // A client whose server is gone is not asked; its period is reported as 0.
        info->BufferFrames = d.Gone.load() ? 0 : int(jack_get_buffer_size(d.J));
        SetError(sndOk);
        return true;
    });
}

bool SndChannelDeviceSetRate(int device, double rate)
{
    return WithDev(device, [&](TChDev& d) {
        // The server keeps its own rate; a channel at another rate is resampled instead.
        if (!(std::fabs(rate - d.Rate.load()) < 0.5))
            return Fail(sndErrFreq);
        SetError(sndOk);
        return true;
    });
}

double SndChannelDeviceGetRate(int device)
{
    double rate = 0;
    WithDev(device, [&](TChDev& d) {
        rate = d.Rate.load();
        SetError(sndOk);
        return true;
    });
    return rate;
}

bool SndChannelDeviceSetNotify(int device, TSndChannelNotifyProc proc, void* user)
{
    return WithDev(device, [&](TChDev& d) {
        // The new procedure is published last, so when Tell sees it the matching user pointer is
        // already in place.
        d.Notify.store(nullptr);
        d.NotifyUser.store(user);
        d.Notify.store(proc);
        SetError(sndOk);
        return true;
    });
}

// Builds the plan, registers its ports, activates the client and connects the ports. Each failure
// undoes the steps before it, so the device stays stopped and can be started again.
bool SndChannelDeviceStart(int device)
{
    return WithDev(device, [&](TChDev& d) {
        if (d.Started)
            return Fail(sndErrAlready);
        if (d.Gone.load())
            return Fail(sndErrDriver);
        const int period = std::max<int>(int(jack_get_buffer_size(d.J)), kMinPeriod);
        for (bool input : {false, true}) {
            auto& list = d.Chans(input);
            for (int leader = 0; leader < int(list.size()); ++leader) {
                TChan& c = *list[size_t(leader)];
                // Only enabled, unjoined channels lead a group. Channels joined to a disabled
                // leader get no port, and the procedure of a joined channel is not used.
                if (!c.Proc || c.JoinedTo != -1)
                    continue;
                std::vector<int> members{leader};
                std::vector<int> joined;
                for (int j = 0; j < int(list.size()); ++j)
                    if (list[size_t(j)]->JoinedTo == leader)
                        joined.push_back(j);
                std::sort(joined.begin(), joined.end(),
                          [&](int a, int b) { return list[size_t(a)]->JoinSeq < list[size_t(b)]->JoinSeq; });
                // The leader comes first, then the others by time of joining: if 4 and then 2 were
                // joined to 0, a frame holds channels 0, 4, 2.
                members.insert(members.end(), joined.begin(), joined.end());
                auto g = std::make_unique<TGroup>();
                g->Input = input;
                g->Leader = leader;
                g->Chan = &c;
                g->Proc = c.Proc;
                g->User = c.User;
                g->Period = period;
                const size_t k = members.size();
                // Allocated here so that the callback never has to. For a period of 4096 this is
                // 4096 * 8 + 32 = 32800 frames; the extra 32 leave room for the neighbour frame
                // and the leftovers of the resampler.
                const size_t cap = size_t(period * kMaxRatio + 32) * k;
                g->Buf.assign(cap, 0.f);
                g->Rs.assign(cap, 0.f);
                g->Bufs.assign(k, nullptr);
                // The group enters the plan before its ports are registered, so DropPlan also
                // finds the ports of a half-built group.
                d.Plan.push_back(std::move(g));
                TGroup& gr = *d.Plan.back();
                for (int m : members) {
                    const std::string name = (input ? "in_" : "out_") + std::to_string(m + 1);
                    jack_port_t* p = jack_port_register(d.J, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                                        input ? JackPortIsInput : JackPortIsOutput, 0);
                    if (!p) {
                        DropPlan(d);
                        return Fail(sndErrDriver);
                    }
                    gr.Ports.push_back(p);
                    gr.Targets.push_back(input ? d.InPorts[size_t(m)] : d.OutPorts[size_t(m)]);
                }
            }
        }
        if (d.Plan.empty())
            return Fail(sndErrNoChan);
        if (jack_activate(d.J) != 0) {
            DropPlan(d);
            return Fail(sndErrStart);
        }
        // JACK connects only the ports of an active client, so this follows jack_activate. The
        // source is named first, and a connection that already exists counts as success.
        for (const auto& g : d.Plan) {
            for (size_t c = 0; c < g->Ports.size(); ++c) {
                const char* ours = jack_port_name(g->Ports[c]);
                const int r = g->Input ? jack_connect(d.J, g->Targets[c].c_str(), ours)
                                       : jack_connect(d.J, ours, g->Targets[c].c_str());
                if (r != 0 && r != EEXIST) {
                    jack_deactivate(d.J);
                    DropPlan(d);
                    return Fail(sndErrDevice);
                }
            }
        }
        d.Started = true;
        SetError(sndOk);
        return true;
    });
}

bool SndChannelDeviceStop(int device)
{
    return WithDev(device, [&](TChDev& d) {
        if (d.Started && !d.Gone.load()) {
            jack_deactivate(d.J); // no callback runs after this
            DropPlan(d);
        }
        // With the server gone the plan stays: its client is abandoned, not closed.
        d.Started = false;
        SetError(sndOk);
        return true;
    });
}

bool SndChannelDeviceIsStarted(int device)
{
    return WithDev(device, [&](TChDev& d) {
        SetError(sndOk);
        return d.Started;
    });
}

bool SndChannelDeviceFailed(int device)
{
    return WithDev(device, [&](TChDev& d) {
        SetError(sndOk);
        return d.Gone.load();
    });
}

QString SndChannelDeviceChannelName(int device, bool input, int channel)
{
    QString name;
    WithChan(device, input, channel, false, [&](TChDev& d, TChan&) {
        name = QString::fromStdString((input ? d.InPorts : d.OutPorts)[size_t(channel)]);
        return true;
    });
    return name;
}

int SndChannelDeviceOfRecord(int recordIndex)
{
    const QList<TSndDeviceInfo> inputs = SndListDevices(sndMethodChannel, true);
    if (recordIndex < 0 || recordIndex >= inputs.size())
        return Fail(sndErrDevice), -1;
    // Device numbers count positions in the non-recording list, the one Init indexes, so the
    // recording entry is looked up there by its Id. A match at i = 0 gives position 1.
    const QList<TSndDeviceInfo> outputs = SndListDevices(sndMethodChannel, false);
    for (qsizetype i = 0; i < outputs.size(); ++i)
        if (outputs[i].Id == inputs[recordIndex].Id) {
            SetError(sndOk);
            return SndDeviceNumber(sndMethodChannel, int(i) + 1);
        }
    return Fail(sndErrDevice), -1;
}

bool SndChannelEnable(int device, bool input, int channel, TSndChannelProc proc, void* user)
{
    return WithChan(device, input, channel, true, [&](TChDev&, TChan& c) {
        c.Proc = proc;
        c.User = user;
        if (proc)
            c.JoinedTo = -1;
        return true;
    });
}

bool SndChannelJoin(int device, bool input, int channel, int joinTo)
{
    return WithChan(device, input, channel, true, [&](TChDev& d, TChan& c) {
        auto& list = d.Chans(input);
        if (joinTo == -1) {
            c.JoinedTo = -1;
            return true;
        }
        // Joins are one level deep, because Start gathers only the direct followers of a leader.
        // With 2 joined to 1 and 1 to 0, channel 2 would belong to no group.
        if (joinTo < 0 || joinTo >= int(list.size()) || joinTo == channel || list[size_t(joinTo)]->JoinedTo != -1)
            return Fail(sndErrIllParam);
        // A channel others are joined to cannot follow another one itself.
        for (const auto& other : list)
            if (other->JoinedTo == channel)
                return Fail(sndErrIllParam);
        c.JoinedTo = joinTo;
        // Joining again takes a new number, which moves the channel to the end of its group's
        // frame.
        c.JoinSeq = ++d.JoinSeq;
        return true;
    });
}

bool SndChannelSetFormat(int device, bool input, int channel, int format)
{
    return WithChan(device, input, channel, false,
                    [&](TChDev&, TChan&) { return format == SND_CHANNEL_FORMAT_FLOAT || Fail(sndErrFormat); });
}

bool SndChannelSetRate(int device, bool input, int channel, double rate)
{
    return WithChan(device, input, channel, false, [&](TChDev& d, TChan& c) {
        if (!ValidChannelRate(rate, d.Rate.load()))
            return Fail(sndErrFreq);
        c.Rate.store(rate);
        return true;
    });
}

// Takes effect from the next cycle and outlasts a stop and start; SndChannelReset with the pause
// flag lifts it.
bool SndChannelPause(int device, bool input, int channel)
{
    return WithChan(device, input, channel, false, [&](TChDev&, TChan& c) {
        c.Paused.store(true);
        return true;
    });
}

bool SndChannelIsActive(int device, bool input, int channel)
{
    return WithChan(device, input, channel, false, [&](TChDev& d, TChan& c) {
        // A joined channel has no say of its own: the procedure and pause state of its leader
        // decide.
        const TChan* lead = c.JoinedTo >= 0 ? d.Chans(input)[size_t(c.JoinedTo)].get() : &c;
        return d.Started && !d.Gone.load() && lead->Proc && !lead->Paused.load();
    });
}

bool SndChannelReset(int device, bool input, int channel, uint32_t flags)
{
    return WithDev(device, [&](TChDev& d) {
        auto& list = d.Chans(input);
        if (channel < -1 || channel >= int(list.size()))
            return Fail(sndErrIllParam);
        // Checked before anything is changed, so a mixed request on a running device is refused as
        // a whole; pause and rate alone may be reset while it runs.
        if ((flags & (SND_CHANNEL_RESET_ENABLE | SND_CHANNEL_RESET_JOIN)) && d.Started)
            return Fail(sndErrBusy);
        // A half-open range: -1 with eight channels gives 0 to 8, channel 3 gives 3 to 4.
        const int from = channel < 0 ? 0 : channel, to = channel < 0 ? int(list.size()) : channel + 1;
        for (int i = from; i < to; ++i) {
            TChan& c = *list[size_t(i)];
            if (flags & SND_CHANNEL_RESET_ENABLE) {
                c.Proc = nullptr;
                c.User = nullptr;
            }
            if (flags & SND_CHANNEL_RESET_JOIN)
                c.JoinedTo = -1;
            if (flags & SND_CHANNEL_RESET_PAUSE)
                c.Paused.store(false);
            if (flags & SND_CHANNEL_RESET_RATE)
                c.Rate.store(0);
        }
        SetError(sndOk);
        return true;
    });
}

float SndChannelDeviceCPU()
{
    // Free removes a device from the map under this lock before it closes the client, so the
    // clients asked here are still open.
    std::lock_guard g(gMx);
    float load = 0;
    for (const auto& [n, d] : gDevs)
        if (d->J && !d->Gone.load(std::memory_order_relaxed))
            load += jack_cpu_load(d->J);
    return load;
}
