// The plug-in host: LV2 through lilv, LADSPA through ladspa.h, run as DSP procedures.
// Everything the mixing thread touches is made at attach time (TSndPlugin's arrays).
#include "platform/sound/snd_plugin.h"


#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <ladspa.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/port-props/port-props.h>
#include <lv2/urid/urid.h>
#include <lv2/ui/ui.h>
#include <lv2/instance-access/instance-access.h>

#include <dlfcn.h>

#include <QFile>

#include <algorithm>
#include <cstring>
#include <deque>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// ---- LV2 world and URIDs ----

class TUridMap
{
public:
    // Gives a URI its number, the same for each later call. Numbers are positions in FUris counted
    // from 1: the first URI gets 1. LV2 reserves 0 for "no URID", so it must not be handed out.
    LV2_URID Map(const char* uri)
    {
        std::lock_guard<std::mutex> lock(FLock);
        auto it = FIds.find(uri);
        if (it != FIds.end())
            return it->second;
        FUris.emplace_back(uri);
        const LV2_URID id = LV2_URID(FUris.size());
        FIds.emplace(FUris.back(), id);
        return id;
    }
    // The text stays valid after the lock is released: entries are never removed or changed, and a
    // deque does not move its elements when it grows at the end. 0 and numbers not given out yet
    // yield null.
    const char* Unmap(LV2_URID id)
    {
        std::lock_guard<std::mutex> lock(FLock);
        return id >= 1 && id <= FUris.size() ? FUris[id - 1].c_str() : nullptr;
    }

private:
    std::mutex FLock; // guards FIds, FUris (plug-ins map in instantiate, on the main thread)
    std::map<std::string, LV2_URID> FIds;
    // Must stay a deque or something else that keeps its elements in place, because Unmap hands
    // out pointers into them.
    std::deque<std::string> FUris;
};

TUridMap& Urids()
{
    static TUridMap map;
    return map;
}

// The C callback behind the LV2 map feature. The handle is ignored, as plug-ins and editors share
// one table; a number means the same in both.
LV2_URID MapUri(LV2_URID_Map_Handle, const char* uri)
{
    return Urids().Map(uri);
}

const char* UnmapUri(LV2_URID_Unmap_Handle, LV2_URID id)
{
    return Urids().Unmap(id);
}

// The lilv world with the nodes used for queries, made once. It does not load all installed
// plug-ins, just the specifications, the classes and the bundles asked for.
struct TWorld
{
    LilvWorld* World = nullptr;
    std::vector<QString> LoadedBundles;
    // Ready-made nodes, as lilv compares ports, properties and UIs with nodes, not with strings.
    LilvNode *Audio, *Control, *Atom, *Input, *Output, *Logarithmic, *Integer, *Toggled, *X11UI, *Optional;
    LilvNode *Name, *Doap, *FoafName;

    TWorld()
    {
        World = lilv_world_new();
        lilv_world_load_specifications(World);
        lilv_world_load_plugin_classes(World);
        Audio = lilv_new_uri(World, LV2_CORE__AudioPort);
        Control = lilv_new_uri(World, LV2_CORE__ControlPort);
        Atom = lilv_new_uri(World, LV2_ATOM__AtomPort);
        Input = lilv_new_uri(World, LV2_CORE__InputPort);
        Output = lilv_new_uri(World, LV2_CORE__OutputPort);
        Logarithmic = lilv_new_uri(World, LV2_PORT_PROPS__logarithmic);
        Integer = lilv_new_uri(World, LV2_CORE__integer);
        Toggled = lilv_new_uri(World, LV2_CORE__toggled);
        X11UI = lilv_new_uri(World, "http://lv2plug.in/ns/extensions/ui#X11UI");
        Optional = lilv_new_uri(World, LV2_CORE__connectionOptional);
        Name = lilv_new_uri(World, LV2_CORE__name);
        Doap = lilv_new_uri(World, "http://usefulinc.com/ns/doap#name");
        FoafName = lilv_new_uri(World, "http://xmlns.com/foaf/0.1/name");
        // LV2's core bundle (core.lv2) names the LV2 project, the vendor of many example plug-ins;
        // other bundles are loaded one by one, so that a copy of a bundle is found where it lies.
        QStringList path = qEnvironmentVariable("LV2_PATH").split(':', Qt::SkipEmptyParts);
        // The directories of LV2_PATH come first, so the first core.lv2 found there wins over the
        // usual places.
        path << QDir::homePath() + "/.lv2" << "/usr/local/lib/lv2" << "/usr/lib/lv2";
        for (const QString& dir : path)
            if (QFileInfo::exists(dir + "/core.lv2/manifest.ttl")) {
                LoadBundle(dir + "/core.lv2");
                break;
            }
    }
    // Loads a bundle once; its plug-ins stay known for the process.
    void LoadBundle(const QString& bundle)
    {
        // Cleaned and made absolute, so that different spellings of one path count as one bundle.
        // The slash at the end is needed: lilv takes a bundle URI as a directory.
        QString b = QDir::cleanPath(QFileInfo(bundle).absoluteFilePath()) + "/";
        if (std::find(LoadedBundles.begin(), LoadedBundles.end(), b) != LoadedBundles.end())
            return;
        // Noted before loading, so a bundle that cannot be loaded is not tried again either.
        LoadedBundles.push_back(b);
        LilvNode* uri = lilv_new_file_uri(World, nullptr, b.toUtf8().constData());
        lilv_world_load_bundle(World, uri);
        lilv_node_free(uri);
    }
    // The plug-in belongs to the world and must not be freed; null when no loaded bundle has this
    // URI.
    const LilvPlugin* Find(const QString& uri)
    {
        LilvNode* n = lilv_new_uri(World, uri.toUtf8().constData());
        const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(World), n);
        lilv_node_free(n);
        return p;
    }
    // Takes over the node and frees it, so it is meant for lilv calls that return a new node. For
    // borrowed nodes, such as lilv_plugin_get_uri's, call lilv_node_as_uri instead. A null node
    // gives an empty string.
    static QString Text(LilvNode* node)
    {
        QString s = node ? QString::fromUtf8(lilv_node_as_string(node)) : QString();
        if (node)
            lilv_node_free(node);
        return s;
    }
};

TWorld& World()
{
    static TWorld* world = new TWorld; // never freed: plug-in libraries may outlive static destruction
    return *world;
}

// Tells whether the plug-in comes from this bundle, needed because the world holds the plug-ins of
// all bundles loaded so far. Both paths are cleaned, which also drops the slash at the end of
// lilv's; symbolic links are not resolved.
bool BundleOwns(const LilvPlugin* p, const QString& bundle)
{
    const QString want = QDir::cleanPath(QFileInfo(bundle).absoluteFilePath());
    char* path = lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_bundle_uri(p)), nullptr);
    const QString got = QDir::cleanPath(QString::fromUtf8(path));
    lilv_free(path);
    return got == want;
}

// ---- parameters ----

struct TParam
{
    // Name, range and default are filled at attach time and stay as they are. Display is filled
    // only in the copy SndPluginGetParamInfo hands out.
    TSndPluginParamInfo Info;
    // The plug-in's own port number, not the index in Params: audio and output ports are numbered
    // too but have no TParam.
    unsigned long Port = 0;
    std::atomic<float> Value{0}; // plain port value; written by the owner, read by the mixing
};

// Toggled is tested first, so a switch that is also an integer reads "on" or "off". Otherwise 440
// gives "440.0" and 0.5 gives "0.500".
QString FormatValue(const TSndPluginParamInfo& info, float v)
{
    if (info.Toggled)
        return v > 0 ? QStringLiteral("on") : QStringLiteral("off");
    if (info.Integer)
        return QString::number(long(std::lround(v)));
    return QString::number(double(v), 'f', std::fabs(v) >= 100 ? 1 : 3);
}

// ---- one attached plug-in ----

struct TSndPlugin
{
    // One attached plug-in: its description, its instances and the memory their ports are
    // connected to. Filled by AttachLadspa or AttachLv2, which leave one of the two sets of
    // instances empty.
    TSndPluginInfo Info;
    QString Path;
    int Rate = 0, Chans = 0;
    int PortsIn = 0; // audio ports per instance: 1 or 2 (as many outputs)
    std::vector<unsigned long> AudioIn, AudioOut;
    // Held by pointer because a TParam contains an atomic and cannot be moved when the vector
    // grows.
    std::vector<std::unique_ptr<TParam>> Params;
    // Per instance: control-port values, and buffers every instance's ports point into.
    int Instances = 0;
    // The plug-ins keep the addresses of these elements from connect_port on. ControlIn,
    // ControlOut, Bufs and the atom buffers must therefore not be resized once the first instance
    // is connected.
    std::vector<float> ControlIn;  // Instances * Params.size()
    std::vector<float> ControlOut; // Instances * outputs, dummy
    std::vector<float> Bufs;       // Chans * 2 * SND_PLUGIN_MAXBLOCK: inputs then outputs
    std::vector<std::vector<uint8_t>> AtomBufs;
    std::vector<std::pair<int, bool>> AtomPorts; // index into AtomBufs, is input

    // LADSPA
    void* Lib = nullptr;
    // Points into the library, so it is valid only while Lib is open.
    const LADSPA_Descriptor* Ladspa = nullptr;
    std::vector<LADSPA_Handle> LHandles;
    // LV2
    const LilvPlugin* Lv2 = nullptr;
    std::vector<LilvInstance*> LInstances;
    LV2_URID SeqType = 0, ChunkType = 0;

    // Also cleans up after an attach that failed half-way: an instance enters its list as soon as
    // it exists, and Lib is set as soon as it opens.
    ~TSndPlugin()
    {
        for (LADSPA_Handle h : LHandles) {
            // deactivate may be null in a LADSPA descriptor; cleanup may not.
            if (Ladspa->deactivate)
                Ladspa->deactivate(h);
            Ladspa->cleanup(h);
        }
        for (LilvInstance* i : LInstances) {
            lilv_instance_deactivate(i);
            lilv_instance_free(i);
        }
        // Last, because the descriptor and the code run above lie in the library.
        if (Lib)
            dlclose(Lib);
    }

    // Bufs holds one block per channel, not interleaved: first the inputs, then the outputs. With
    // 2 channels, Out(1) starts at 3 * SND_PLUGIN_MAXBLOCK. Separate input and output memory also
    // suits plug-ins that cannot work in place.
    float* In(int c) { return Bufs.data() + size_t(c) * SND_PLUGIN_MAXBLOCK; }
    float* Out(int c) { return Bufs.data() + size_t(Chans + c) * SND_PLUGIN_MAXBLOCK; }

    // Mixing thread: no allocation, no lock.
    void Process(float* buf, int frames)
    {
        // Replaces interleaved samples by the processed ones, in passes of at most
        // SND_PLUGIN_MAXBLOCK frames: that is the size of Bufs and the limit promised to LV2
        // plug-ins. Each pass copies controls, splits the channels, runs the instances and
        // interleaves again.
        const size_t np = Params.size();
        for (int done = 0; done < frames;) {
            const int n = std::min(frames - done, SND_PLUGIN_MAXBLOCK);
            float* b = buf + size_t(done) * Chans;
            for (size_t p = 0; p < np; ++p) {
                // Read once a pass, so a change takes effect from the next pass and reaches all
                // instances together. Relaxed order is enough, as no other data depends on the
                // value.
                const float v = Params[p]->Value.load(std::memory_order_relaxed);
                for (int i = 0; i < Instances; ++i)
                    ControlIn[size_t(i) * np + p] = v;
            }
            for (int c = 0; c < Chans; ++c) {
                float* in = In(c);
                for (int f = 0; f < n; ++f)
                    in[f] = b[size_t(f) * Chans + c];
            }
            for (int i = 0; i < Instances; ++i) {
                // Atom ports carry nothing here: an empty sequence in, room for one out.
                for (auto& [idx, input] : AtomPorts) {
                    // Set anew before each run, as the instances share these buffers and a plug-in
                    // may have written its own header into an output.
                    auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(AtomBufs[size_t(idx)].data());
                    seq->atom.type = input ? SeqType : ChunkType;
                    // An atom's size does not count its 8-byte header. An empty input sequence
                    // therefore has the 8 bytes of its body, and an 8192-byte output offers 8184.
                    seq->atom.size = input ? sizeof(LV2_Atom_Sequence_Body)
                                           : uint32_t(AtomBufs[size_t(idx)].size() - sizeof(LV2_Atom));
                    seq->body.unit = 0;
                    seq->body.pad = 0;
                }
                if (Ladspa)
                    Ladspa->run(LHandles[size_t(i)], unsigned(n));
                else
                    lilv_instance_run(LInstances[size_t(i)], uint32_t(n));
            }
            // Runs after all instances are done, so none of them sees samples another one has
            // processed.
            for (int c = 0; c < Chans; ++c) {
                const float* out = Out(c);
                for (int f = 0; f < n; ++f)
                    b[size_t(f) * Chans + c] = out[f];
            }
            done += n;
        }
    }
};

// Owns the attached plug-ins by handle. The mixing thread does not look here; it works with the
// pointer from SndPluginProcessor.
std::map<TSndHandle, std::unique_ptr<TSndPlugin>>& Plugins()
{
    static std::map<TSndHandle, std::unique_ptr<TSndPlugin>> plugins; // owner thread only
    return plugins;
}

// The pointer is valid until SndPluginClose removes the handle; null for an unknown one.
TSndPlugin* FindPlugin(TSndHandle h)
{
    auto it = Plugins().find(h);
    return it == Plugins().end() ? nullptr : it->second.get();
}

// Layout check shared by both kinds: the audio ports must be 1/1 or 2/2.
bool CheckLayout(TSndPlugin& p, QString& error)
{
    // To be called when the ports are sorted and the parameters known, and before anything is
    // connected: it sets the number of instances and sizes the buffers by them.
    if (p.AudioIn.size() != p.AudioOut.size() || p.AudioIn.empty() || p.AudioIn.size() > 2) {
        error = QStringLiteral("unsupported port layout (%1 audio inputs, %2 audio outputs)")
                    .arg(p.AudioIn.size())
                    .arg(p.AudioOut.size());
        return false;
    }
    p.PortsIn = int(p.AudioIn.size());
    if (p.PortsIn == 2 && p.Chans != 2) {
        error = QStringLiteral("a stereo plug-in needs a 2-channel channel (this one has %1)").arg(p.Chans);
        return false;
    }
    // A mono plug-in runs once per channel, so 1/1 on 6 channels gives 6 instances. A stereo one
    // runs once and takes both channels.
    p.Instances = p.PortsIn == 1 ? p.Chans : 1;
    p.ControlIn.assign(size_t(p.Instances) * p.Params.size(), 0.0f);
    p.Bufs.assign(size_t(p.Chans) * 2 * SND_PLUGIN_MAXBLOCK, 0.0f);
    return true;
}

// ---- LADSPA ----

float LadspaBound(LADSPA_PortRangeHintDescriptor d, float v, int rate)
{
    // With the sample-rate hint a bound is a fraction of the rate: 0.5 at 48000 Hz means 24000.
    return LADSPA_IS_HINT_SAMPLE_RATE(d) ? v * float(rate) : v;
}

// Turns LADSPA's hints into a range and a default. Hints are optional, so each missing bound gets
// a substitute, and the result has Min <= Max with the default between them.
void LadspaRange(const LADSPA_PortRangeHint& h, int rate, TSndPluginParamInfo& info)
{
    const auto d = h.HintDescriptor;
    info.Toggled = LADSPA_IS_HINT_TOGGLED(d);
    info.Integer = LADSPA_IS_HINT_INTEGER(d);
    info.Logarithmic = LADSPA_IS_HINT_LOGARITHMIC(d);
    const bool hasLo = LADSPA_IS_HINT_BOUNDED_BELOW(d), hasHi = LADSPA_IS_HINT_BOUNDED_ABOVE(d);
    info.Min = hasLo ? LadspaBound(d, h.LowerBound, rate) : 0.0f;
    if (info.Toggled) {
        // LADSPA gives a toggled port no useful bounds, so they are ignored.
        info.Min = 0, info.Max = 1;
    } else if (hasHi) {
        info.Max = LadspaBound(d, h.UpperBound, rate);
    } else {
        // Unbounded above: ten times the default, or ten above the floor.
        info.Max = info.Min + 10.0f;
        // Keeps the hinted default well inside the range: with Min 0 and a default of 440 the
        // range becomes 0 to 4400, not 0 to 10, which would cut the default down.
        if (LADSPA_IS_HINT_DEFAULT_1(d) || LADSPA_IS_HINT_DEFAULT_100(d) || LADSPA_IS_HINT_DEFAULT_440(d))
            info.Max = std::max(info.Max, (LADSPA_IS_HINT_DEFAULT_1(d)     ? 1.0f
                                           : LADSPA_IS_HINT_DEFAULT_100(d) ? 100.0f
                                                                           : 440.0f) * 10.0f);
    }
    // Possible when just an upper bound is given and it is negative: 0 and -5 become -5 to 0.
    // std::clamp below needs the bounds in order.
    if (info.Max < info.Min)
        std::swap(info.Min, info.Max);
    const float lo = info.Min, hi = info.Max;
    // The point a share w of the way from lo to hi, on a logarithmic scale if hinted. For 20 to
    // 20000 and w = 0.5 that gives about 632, against 10010 on a linear one. Bounds at or below 0
    // have no logarithm and go the linear way.
    auto mix = [&](float w) {
        if (info.Logarithmic && lo > 0 && hi > 0)
            return std::exp(std::log(lo) * (1 - w) + std::log(hi) * w);
        return lo * (1 - w) + hi * w;
    };
    float def = lo;
    switch (d & LADSPA_HINT_DEFAULT_MASK) {
    case LADSPA_HINT_DEFAULT_LOW: def = mix(0.25f); break;
    case LADSPA_HINT_DEFAULT_MIDDLE: def = mix(0.5f); break;
    case LADSPA_HINT_DEFAULT_HIGH: def = mix(0.75f); break;
    case LADSPA_HINT_DEFAULT_MAXIMUM: def = hi; break;
    case LADSPA_HINT_DEFAULT_0: def = 0; break;
    case LADSPA_HINT_DEFAULT_1: def = 1; break;
    case LADSPA_HINT_DEFAULT_100: def = 100; break;
    case LADSPA_HINT_DEFAULT_440: def = 440; break;
    // No default hint, or the hint for the minimum: def stays at lo.
    default: break;
    }
    // A fixed default may lie outside the bounds: 0 in a range of 1 to 10 becomes 1.
    info.Default = std::clamp(def, lo, hi);
}

using TLadspaFn = const LADSPA_Descriptor* (*)(unsigned long);

// Returns the open library, which the caller must dlclose; fn and the descriptors it yields are
// good until then. On failure nothing stays open and error holds the reason.
void* OpenLadspa(const QString& file, TLadspaFn& fn, QString& error)
{
    // RTLD_NOW makes a missing symbol fail here and not later in the mixing thread. RTLD_LOCAL
    // keeps the library's symbols from being used by libraries loaded after it.
    void* lib = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        error = QString::fromLocal8Bit(dlerror());
        return nullptr;
    }
    fn = reinterpret_cast<TLadspaFn>(dlsym(lib, "ladspa_descriptor"));
    if (!fn) {
        dlclose(lib);
        error = QStringLiteral("not a LADSPA library");
        return nullptr;
    }
    return lib;
}

// Finds the descriptor, sorts its ports, then makes and connects the instances. On failure it just
// returns: p owns whatever exists by then, and its destructor releases it.
bool AttachLadspa(TSndPlugin& p, const QString& file, const QString& label, QString& error)
{
    TLadspaFn fn = nullptr;
    p.Lib = OpenLadspa(file, fn, error);
    if (!p.Lib)
        return false;
    // The library numbers its plug-ins from 0 and returns null after the last. An empty label
    // takes the first.
    for (unsigned long i = 0; const LADSPA_Descriptor* d = fn(i); ++i)
        if (label.isEmpty() || QString::fromUtf8(d->Label) == label) {
            p.Ladspa = d;
            break;
        }
    if (!p.Ladspa) {
        error = QStringLiteral("no plug-in labelled \"%1\"").arg(label);
        return false;
    }
    const LADSPA_Descriptor* d = p.Ladspa;
    p.Info.Kind = sndPluginLADSPA;
    p.Info.Vendor = QString::fromUtf8(d->Maker);
    p.Info.Name = QString::fromUtf8(d->Name);
    p.Info.Id = QString::fromUtf8(d->Label);
    std::vector<unsigned long> controlOut;
    // Sorts the ports: audio ones by direction, control inputs into parameters, and control
    // outputs into a list of their own, as they must be connected too.
    for (unsigned long i = 0; i < d->PortCount; ++i) {
        const auto pd = d->PortDescriptors[i];
        if (LADSPA_IS_PORT_AUDIO(pd)) {
            (LADSPA_IS_PORT_INPUT(pd) ? p.AudioIn : p.AudioOut).push_back(i);
        } else if (LADSPA_IS_PORT_INPUT(pd)) {
            auto par = std::make_unique<TParam>();
            par->Port = i;
            par->Info.Name = QString::fromUtf8(d->PortNames[i]);
            LadspaRange(d->PortRangeHints[i], p.Rate, par->Info);
            par->Value = par->Info.Default;
            p.Params.push_back(std::move(par));
        } else {
            // The values written there are not used, but LADSPA wants all ports connected before
            // run.
            controlOut.push_back(i);
        }
    }
    if (!CheckLayout(p, error))
        return false;
    p.ControlOut.assign(size_t(p.Instances) * std::max<size_t>(1, controlOut.size()), 0.0f);
    const size_t np = p.Params.size();
    for (int i = 0; i < p.Instances; ++i) {
        LADSPA_Handle h = d->instantiate(d, unsigned(p.Rate));
        if (!h) {
            error = QStringLiteral("the plug-in could not be instantiated");
            return false;
        }
        // Stored before anything else can fail, so that the destructor cleans it up.
        p.LHandles.push_back(h);
        // Each instance has its own row of np values: with 3 parameters, parameter 2 of instance 1
        // lies at 1 * 3 + 2 = 5. Process fills the rows in the same layout.
        for (size_t k = 0; k < np; ++k)
            d->connect_port(h, p.Params[k]->Port, &p.ControlIn[size_t(i) * np + k]);
        for (size_t k = 0; k < controlOut.size(); ++k)
            d->connect_port(h, controlOut[k], &p.ControlOut[size_t(i) * controlOut.size() + k]);
        for (int c = 0; c < p.PortsIn; ++c) {
            // A mono instance i serves channel i; the single stereo instance serves channels 0 and
            // 1.
            const int ch = p.PortsIn == 1 ? i : c;
            d->connect_port(h, p.AudioIn[size_t(c)], p.In(ch));
            d->connect_port(h, p.AudioOut[size_t(c)], p.Out(ch));
        }
        // Optional in LADSPA. The instances are activated once and stay so until the destructor.
        if (d->activate)
            d->activate(h);
    }
    return true;
}

// ---- LV2 ----

bool AttachLv2(TSndPlugin& p, const QString& bundle, const QString& uri, QString& error)
{
    // Same course as AttachLadspa, with the port data coming from the bundle's description through
    // lilv. The world keeps the bundle loaded even if the attach fails.
    TWorld& w = World();
    w.LoadBundle(bundle);
    const LilvPlugin* plugin = nullptr;
    // Without a URI the first plug-in of this bundle is taken. The world may hold others, hence
    // the test with BundleOwns.
    if (uri.isEmpty()) {
        LILV_FOREACH (plugins, it, lilv_world_get_all_plugins(w.World)) {
            const LilvPlugin* c = lilv_plugins_get(lilv_world_get_all_plugins(w.World), it);
            if (BundleOwns(c, bundle)) {
                plugin = c;
                break;
            }
        }
    } else {
        plugin = w.Find(uri);
    }
    if (!plugin) {
        error = QStringLiteral("no plug-in <%1> in the bundle").arg(uri);
        return false;
    }
    p.Lv2 = plugin;
    p.Info.Kind = sndPluginLV2;
    p.Info.Id = QString::fromUtf8(lilv_node_as_uri(lilv_plugin_get_uri(plugin)));
    p.Info.Name = TWorld::Text(lilv_plugin_get_name(plugin));
    if (LilvNode* project = lilv_plugin_get_project(plugin)) {
        lilv_world_load_resource(w.World, project); // its description may lie in a file of its own
        LilvNode* n = lilv_world_get(w.World, project, w.Doap, nullptr);
        p.Info.Vendor = TWorld::Text(n);
        lilv_node_free(project);
    }
    // Many plug-ins name no project; the author stands in as vendor then.
    if (p.Info.Vendor.isEmpty())
        p.Info.Vendor = TWorld::Text(lilv_plugin_get_author_name(plugin));
    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    // Sized for all ports, as lilv fills them by port index. It writes NaN where the description
    // gives no value.
    std::vector<float> mins(ports), maxs(ports), defs(ports);
    lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), defs.data());
    std::vector<uint32_t> controlOut;
    // The order of this walk matters: AtomBufs gets its buffers in port order, and the connecting
    // loop below counts on that.
    for (uint32_t i = 0; i < ports; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        const bool in = lilv_port_is_a(plugin, port, w.Input);
        if (lilv_port_is_a(plugin, port, w.Audio)) {
            (in ? p.AudioIn : p.AudioOut).push_back(i);
        } else if (lilv_port_is_a(plugin, port, w.Control)) {
            if (!in) {
                controlOut.push_back(i);
                continue;
            }
            auto par = std::make_unique<TParam>();
            par->Port = i;
            par->Info.Name = TWorld::Text(lilv_port_get_name(plugin, port));
            par->Info.Logarithmic = lilv_port_has_property(plugin, port, w.Logarithmic);
            par->Info.Integer = lilv_port_has_property(plugin, port, w.Integer);
            par->Info.Toggled = lilv_port_has_property(plugin, port, w.Toggled);
            // Missing bounds are NaN: no minimum becomes 0, and no maximum becomes the minimum
            // plus 1. A minimum of 2 alone gives 2 to 3.
            float lo = std::isnan(mins[i]) ? 0.0f : mins[i], hi = std::isnan(maxs[i]) ? lo + 1.0f : maxs[i];
            if (par->Info.Toggled)
                lo = 0, hi = 1;
            par->Info.Min = std::min(lo, hi);
            par->Info.Max = std::max(lo, hi);
            // NaN must be replaced before the clamp, which would let it through, its comparisons
            // being false.
            par->Info.Default = std::clamp(std::isnan(defs[i]) ? par->Info.Min : defs[i], par->Info.Min, par->Info.Max);
            par->Value = par->Info.Default;
            p.Params.push_back(std::move(par));
        } else if (lilv_port_is_a(plugin, port, w.Atom)) {
            p.AtomBufs.emplace_back(8192);
            p.AtomPorts.emplace_back(int(p.AtomBufs.size() - 1), in);
        } else if (!lilv_port_has_property(plugin, port, w.Optional)) {
            // A port of an unknown type is accepted only if the plug-in marks it as optional to
            // connect, since nothing below connects it.
            error = QStringLiteral("unsupported port \"%1\"").arg(TWorld::Text(lilv_port_get_name(plugin, port)));
            return false;
        }
    }
    // From here on the sizes are fixed, so addresses into the buffers can be given to the
    // instances.
    if (!CheckLayout(p, error))
        return false;
    p.SeqType = Urids().Map(LV2_ATOM__Sequence);
    p.ChunkType = Urids().Map(LV2_ATOM__Chunk);
    p.ControlOut.assign(size_t(p.Instances) * std::max<size_t>(1, controlOut.size()), 0.0f);
    // Every instance shares the atom buffers: they carry nothing here, they only need to exist.
    static LV2_URID_Map map = {nullptr, &MapUri};
    // Static, so that the map and unmap structures are still there if a plug-in goes on using them
    // after instantiate.
    static LV2_URID_Unmap unmap = {nullptr, &UnmapUri};
    static LV2_Feature mapF = {LV2_URID__map, &map};
    static LV2_Feature unmapF = {LV2_URID__unmap, &unmap};
    // A promise that no run gets more than SND_PLUGIN_MAXBLOCK frames; Process keeps it by
    // splitting.
    static LV2_Feature boundedF = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
    static int32_t maxBlock = SND_PLUGIN_MAXBLOCK, minBlock = 1;
    // Differs from plug-in to plug-in, so this option and the array holding it are not static.
    float rate = float(p.Rate);
    const LV2_URID intType = Urids().Map(LV2_ATOM__Int), floatType = Urids().Map(LV2_ATOM__Float);
    // The entry of zeros ends the array, as LV2 options carry no count.
    LV2_Options_Option opts[] = {
        {LV2_OPTIONS_INSTANCE, 0, Urids().Map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), intType, &maxBlock},
        {LV2_OPTIONS_INSTANCE, 0, Urids().Map(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), intType, &minBlock},
        {LV2_OPTIONS_INSTANCE, 0, Urids().Map("http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof(float),
         floatType, &rate},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    LV2_Feature optsF = {LV2_OPTIONS__options, opts};
    // Ends with null, which the loop below and the plug-in use to find the end.
    const LV2_Feature* features[] = {&mapF, &unmapF, &boundedF, &optsF, nullptr};
    // Refuse plug-ins that need what we do not offer.
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    // One required feature missing from the list is enough to refuse. This comes before
    // instantiate, so the user gets the feature's name and not a bare failure.
    LILV_FOREACH (nodes, it, required) {
        const char* f = lilv_node_as_uri(lilv_nodes_get(required, it));
        bool have = false;
        for (const LV2_Feature* const* x = features; *x; ++x)
            have = have || std::strcmp((*x)->URI, f) == 0;
        if (!have) {
            error = QStringLiteral("needs the host feature <%1>").arg(QString::fromUtf8(f));
            lilv_nodes_free(required);
            return false;
        }
    }
    lilv_nodes_free(required);
    const size_t np = p.Params.size();
    for (int i = 0; i < p.Instances; ++i) {
        LilvInstance* inst = lilv_plugin_instantiate(plugin, p.Rate, features);
        if (!inst) {
            error = QStringLiteral("the plug-in could not be instantiated");
            return false;
        }
        // Stored at once, for the destructor's sake, as with LADSPA.
        p.LInstances.push_back(inst);
        for (size_t k = 0; k < np; ++k)
            lilv_instance_connect_port(inst, uint32_t(p.Params[k]->Port), &p.ControlIn[size_t(i) * np + k]);
        for (size_t k = 0; k < controlOut.size(); ++k)
            lilv_instance_connect_port(inst, controlOut[k], &p.ControlOut[size_t(i) * controlOut.size() + k]);
        for (int c = 0; c < p.PortsIn; ++c) {
            const int ch = p.PortsIn == 1 ? i : c;
            lilv_instance_connect_port(inst, uint32_t(p.AudioIn[size_t(c)]), p.In(ch));
            lilv_instance_connect_port(inst, uint32_t(p.AudioOut[size_t(c)]), p.Out(ch));
        }
        // Counts the atom ports in port order, so the a-th one gets the a-th buffer made above. It
        // starts again from 0 for each instance, which is how they come to share them.
        size_t a = 0;
        for (uint32_t port = 0; port < lilv_plugin_get_num_ports(plugin); ++port)
            if (lilv_port_is_a(plugin, lilv_plugin_get_port_by_index(plugin, port), w.Atom))
                lilv_instance_connect_port(inst, port, p.AtomBufs[a++].data());
        // After all ports are connected and before the first run, which LV2 allows only on an
        // active instance.
        lilv_instance_activate(inst);
    }
    // Just records whether an X11 editor exists. SndPluginEmbedEditor checks this flag and relies
    // on finding such a UI afterwards.
    LilvUIs* uis = lilv_plugin_get_uis(plugin);
    LILV_FOREACH (uis, it, uis)
        if (lilv_ui_is_a(lilv_uis_get(uis, it), w.X11UI))
            p.Info.HasX11UI = true;
    lilv_uis_free(uis);
    return true;
}

} // namespace

// Splits a path such as "/p/a.lv2#urn:x" into kind, file and id. The results are set even when it
// returns false: kind is sndPluginNone then, file the whole path and id empty. Null pointers are
// skipped.
bool SndPluginSplitPath(const QString& path, TSndPluginKind* kind, QString* file, QString* id)
{
    TSndPluginKind k = sndPluginNone;
    qsizetype cut = -1;
    for (const auto& [ext, kk] : {std::pair{QStringLiteral(".lv2/#"), sndPluginLV2},
                                  std::pair{QStringLiteral(".lv2#"), sndPluginLV2},
                                  std::pair{QStringLiteral(".so#"), sndPluginLADSPA}}) {
        const qsizetype at = path.indexOf(ext);
        // The leftmost match wins, as an id is free text and may itself contain something like
        // ".so#".
        if (at >= 0 && (cut < 0 || at < cut)) {
            // The position of the '#'. In "/p/a.lv2#urn:x", ".lv2#" is found at 4, so cut is 4 + 5
            // - 1 = 8; the 8 characters before it are the file and the id starts at 9.
            cut = at + ext.size() - 1;
            k = kk;
        }
    }
    QString f = cut >= 0 ? path.left(cut) : path, i = cut >= 0 ? path.mid(cut + 1) : QString();
    // No id given: the ending decides. Slashes at the end are ignored here, as a bundle is a
    // directory and may be written with one.
    if (k == sndPluginNone) {
        QString bare = f;
        while (bare.endsWith('/'))
            bare.chop(1);
        k = bare.endsWith(QStringLiteral(".lv2")) ? sndPluginLV2
            : bare.endsWith(QStringLiteral(".so")) ? sndPluginLADSPA
                                                     : sndPluginNone;
    }
    // One spelling for a bundle, with or without the slash.
    while (k == sndPluginLV2 && f.endsWith('/') && f.size() > 1)
        f.chop(1);
    if (kind)
        *kind = k;
    if (file)
        *file = f;
    if (id)
        *id = i;
    return k != sndPluginNone;
}

// The reverse of SndPluginSplitPath. Dropping the slashes gives "a.lv2#id" for "a.lv2/" as well,
// so one plug-in gets one path.
QString SndPluginMakePath(const QString& file, const QString& id)
{
    QString f = file;
    while (f.endsWith('/') && f.size() > 1)
        f.chop(1);
    return f + '#' + id;
}

// Returns one path per plug-in, ready for SndPluginOpen. An empty list does not always come with
// an error text: a bundle without plug-ins just gives no entries.
QStringList SndPluginListFile(const QString& fileOrBundle, QString* error)
{
    QStringList out;
    TSndPluginKind kind;
    QString file;
    SndPluginSplitPath(fileOrBundle, &kind, &file, nullptr);
    if (kind == sndPluginLADSPA) {
        TLadspaFn fn = nullptr;
        QString e;
        void* lib = OpenLadspa(file, fn, e);
        if (!lib) {
            if (error)
                *error = e;
            return out;
        }
        for (unsigned long i = 0; const LADSPA_Descriptor* d = fn(i); ++i)
            out << SndPluginMakePath(file, QString::fromUtf8(d->Label));
        // The labels have been copied into strings by now. A plug-in attached from the same
        // library is not affected, as dlopen counts its users.
        dlclose(lib);
    } else if (kind == sndPluginLV2) {
        TWorld& w = World();
        w.LoadBundle(file);
        const LilvPlugins* all = lilv_world_get_all_plugins(w.World);
        LILV_FOREACH (plugins, it, all) {
            const LilvPlugin* p = lilv_plugins_get(all, it);
            if (BundleOwns(p, file))
                out << SndPluginMakePath(file, QString::fromUtf8(lilv_node_as_uri(lilv_plugin_get_uri(p))));
        }
    } else if (error) {
        *error = QStringLiteral("neither an LV2 bundle nor a LADSPA library");
    }
    return out;
}

// Attaches a plug-in for channels of this rate and count and returns its handle, or 0 with the
// reason in error. Both are fixed for its life, as the instances and buffers are made for them.
TSndHandle SndPluginOpen(const QString& path, int rate, int chans, QString* error)
{
    static TSndHandle next = 0xF0000000; // apart from the sound library's handles
    QString e;
    auto p = std::make_unique<TSndPlugin>();
    p->Path = path;
    p->Rate = rate;
    p->Chans = chans;
    TSndPluginKind kind;
    QString file, id;
    SndPluginSplitPath(path, &kind, &file, &id);
    bool ok = false;
    // Checked before attaching, which sizes buffers and instances by these numbers.
    if (rate <= 0 || chans <= 0)
        e = QStringLiteral("no such channel");
    else if (kind == sndPluginLADSPA)
        ok = AttachLadspa(*p, file, id, e);
    else if (kind == sndPluginLV2)
        ok = AttachLv2(*p, file, id, e);
    else
        e = QStringLiteral("not a plug-in path");
    // p is destroyed on return and takes a half-made plug-in with it.
    if (!ok) {
        if (error)
            *error = e;
        return 0;
    }
    p->Info.ParamCount = int(p->Params.size());
    // A plug-in without an X11 UI still counts as having an editor if it has parameters to show.
    p->Info.HasEditor = p->Info.HasX11UI || !p->Params.empty();
    const TSndHandle h = ++next;
    Plugins()[h] = std::move(p);
    return h;
}

// Looks the handle up once on the owner's thread, so that the mixing thread can work without
// touching the map. The pointer is good until SndPluginClose, and null for an unknown handle.
void* SndPluginProcessor(TSndHandle plugin)
{
    return FindPlugin(plugin);
}

// Called by the mixing thread. processor must be a live, non-null result of SndPluginProcessor,
// and buffer must hold frames times SndPluginChannels samples, interleaved.
void SndPluginProcess(void* processor, float* buffer, int frames)
{
    static_cast<TSndPlugin*>(processor)->Process(buffer, frames);
}

int SndPluginChannels(void* processor)
{
    return static_cast<TSndPlugin*>(processor)->Chans;
}

// Destroys the plug-in at once and does not wait for the mixing thread. Its DSP procedure must be
// removed and its editor closed before, as both keep pointers to it.
bool SndPluginClose(TSndHandle plugin)
{
    return Plugins().erase(plugin) > 0;
}

// info may be null, to ask only whether the handle exists.
bool SndPluginGetInfo(TSndHandle plugin, TSndPluginInfo* info)
{
    TSndPlugin* p = FindPlugin(plugin);
    if (p && info)
        *info = p->Info;
    return p != nullptr;
}

// -1 for an unknown handle, as 0 is a valid count.
int SndPluginGetParamCount(TSndHandle plugin)
{
    TSndPlugin* p = FindPlugin(plugin);
    return p ? int(p->Params.size()) : -1;
}

// Maps a port value to 0..1, on a logarithmic scale if the parameter has one. From 20 to 20000,
// the value 200 gives log 10 / log 1000 = 0.333.
float SndPluginValueToNormal(const TSndPluginParamInfo& i, float v)
{
    // An empty range would divide by zero below; the negated form catches NaN bounds as well.
    if (!(i.Max > i.Min))
        return 0;
    v = std::clamp(v, i.Min, i.Max);
    if (i.Logarithmic && i.Min > 0)
        return float(std::log(double(v) / i.Min) / std::log(double(i.Max) / i.Min));
    return (v - i.Min) / (i.Max - i.Min);
}

// The reverse of SndPluginValueToNormal, with the same choice of scale: 0.5 in a logarithmic 20 to
// 20000 gives about 632. Switches go to one end, and integers are rounded, so the way there and
// back need not return the same number.
float SndPluginNormalToValue(const TSndPluginParamInfo& i, float n)
{
    // NaN would pass through the clamp, so it is turned into 0 first.
    n = std::clamp(std::isfinite(n) ? n : 0.0f, 0.0f, 1.0f);
    if (i.Toggled)
        return n >= 0.5f ? i.Max : i.Min;
    double v = i.Logarithmic && i.Min > 0 ? i.Min * std::pow(double(i.Max) / i.Min, double(n))
                                          : i.Min + (double(i.Max) - i.Min) * n;
    if (i.Integer)
        v = std::round(v);
    // Again after the rounding, which can leave the range: with a maximum of 2.5, n = 1 rounds to
    // 3 and is brought back to 2.5.
    return float(std::clamp(v, double(i.Min), double(i.Max)));
}

// Returns the value as 0..1, not in the port's units. An unknown handle or index gives 0 too,
// which is also a valid position.
float SndPluginGetParam(TSndHandle plugin, int index)
{
    TSndPlugin* p = FindPlugin(plugin);
    if (!p || index < 0 || index >= int(p->Params.size()))
        return 0;
    const TParam& par = *p->Params[size_t(index)];
    return SndPluginValueToNormal(par.Info, par.Value.load());
}

// Takes 0..1 and stores the port value. Nothing waits for the mixing thread; Process picks the
// value up at its next pass.
bool SndPluginSetParam(TSndHandle plugin, int index, float value)
{
    TSndPlugin* p = FindPlugin(plugin);
    if (!p || index < 0 || index >= int(p->Params.size()))
        return false;
    TParam& par = *p->Params[size_t(index)];
    par.Value.store(SndPluginNormalToValue(par.Info, value));
    return true;
}

bool SndPluginGetParamInfo(TSndHandle plugin, int index, TSndPluginParamInfo* info)
{
    TSndPlugin* p = FindPlugin(plugin);
    if (!p || index < 0 || index >= int(p->Params.size()))
        return false;
    const TParam& par = *p->Params[size_t(index)];
    if (info) {
        *info = par.Info;
        // Made from the value at this moment and put into the caller's copy, so the text is stale
        // once the parameter moves.
        info->Display = FormatValue(par.Info, par.Value.load());
    }
    return true;
}

int SndPluginCount()
{
    return int(Plugins().size());
}

// ---- the plug-in's X11 editor ----

namespace {
// One open editor. The UI gets its address as controller and resize handle, and the caller gets it
// as the editor's number, so it must stay in place until SndPluginCloseEditor. Plugin is borrowed
// and has to outlive it.
struct TSndEditor
{
    TSndPlugin* Plugin = nullptr;
    void* Lib = nullptr;
    const LV2UI_Descriptor* Desc = nullptr;
    LV2UI_Handle Handle = nullptr;
    // Null when the UI offers no idle interface.
    const LV2UI_Idle_Interface* Idle = nullptr;
    int Width = 0, Height = 0; // what the UI asked for through ui:resize
};

// Just notes the size, and 0 reports success to the UI. SndPluginEmbedEditor returns what was
// noted while the UI was being created.
int UiResize(LV2UI_Feature_Handle handle, int width, int height)
{
    auto* e = static_cast<TSndEditor*>(handle);
    e->Width = width;
    e->Height = height;
    return 0;
}

// The UI moves a control: the value goes to the port as a parameter set here would.
void UiWrite(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
{
    auto* e = static_cast<TSndEditor*>(controller);
    // Protocol 0 stands for a plain float to a control port.
    if (protocol != 0 || size != sizeof(float))
        return; // atom messages: our atom ports carry nothing
    // Found by port number, since the UI knows nothing of the indices in Params. A port that is no
    // parameter is ignored.
    for (auto& par : e->Plugin->Params)
        if (par->Port == port) {
            // The UI sends the port's own units, so the value is clamped and not converted from
            // 0..1 as in SndPluginSetParam.
            par->Value.store(std::clamp(*static_cast<const float*>(buffer), par->Info.Min, par->Info.Max));
            return;
        }
}
} // namespace

uintptr_t SndPluginEmbedEditor(TSndHandle plugin, uintptr_t parent, int* width, int* height, QString* error)
{
    // Sets the message if one is wanted and returns 0, the value for "no editor".
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return uintptr_t(0);
    };
    TSndPlugin* p = FindPlugin(plugin);
    // LV2 only; HasX11UI also ensures that the search below finds a UI.
    if (!p || !p->Lv2 || !p->Info.HasX11UI)
        return fail(QStringLiteral("the plug-in has no X11 editor"));
    TWorld& w = World();
    const LilvUI* ui = nullptr;
    LilvUIs* uis = lilv_plugin_get_uis(p->Lv2);
    LILV_FOREACH (uis, it, uis)
        if (!ui && lilv_ui_is_a(lilv_uis_get(uis, it), w.X11UI))
            ui = lilv_uis_get(uis, it);
    // Copied, together with the two paths, before the list of UIs is freed; ui must not be used
    // after that.
    const QString uiUri = QString::fromUtf8(lilv_node_as_uri(lilv_ui_get_uri(ui)));
    char* binary = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
    char* bundle = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_bundle_uri(ui)), nullptr);
    // LV2 wants the bundle path with a slash at its end, as UIs append file names to it directly.
    const QByteArray bundlePath = QByteArray(bundle) + (QByteArray(bundle).endsWith('/') ? "" : "/");
    auto e = std::make_unique<TSndEditor>();
    e->Plugin = p;
    e->Lib = dlopen(binary, RTLD_NOW | RTLD_LOCAL);
    lilv_free(binary);
    lilv_free(bundle);
    lilv_uis_free(uis);
    if (!e->Lib)
        return fail(QString::fromLocal8Bit(dlerror()));
    using TUiFn = const LV2UI_Descriptor* (*)(uint32_t);
    auto fn = reinterpret_cast<TUiFn>(dlsym(e->Lib, "lv2ui_descriptor"));
    // Ends at the matching URI or with Desc null after the library's last UI. Without the entry
    // function Desc stays null as well, so one test covers both.
    for (uint32_t i = 0; fn && (e->Desc = fn(i)); ++i)
        if (uiUri == QString::fromUtf8(e->Desc->URI))
            break;
    if (!e->Desc) {
        dlclose(e->Lib);
        return fail(QStringLiteral("the editor's library has no <%1>").arg(uiUri));
    }
    // Static for the same reason as in AttachLv2: the UI may use them as long as it lives.
    static LV2_URID_Map map = {nullptr, &MapUri};
    static LV2_URID_Unmap unmap = {nullptr, &UnmapUri};
    LV2_Feature mapF = {LV2_URID__map, &map};
    LV2_Feature unmapF = {LV2_URID__unmap, &unmap};
    LV2_Feature parentF = {LV2_UI__parent, reinterpret_cast<void*>(parent)};
    LV2_Feature idleF = {LV2_UI__idleInterface, nullptr};
    LV2UI_Resize resize = {e.get(), &UiResize};
    LV2_Feature resizeF = {LV2_UI__resize, &resize};
    // Instance 0 stands for all, if a mono plug-in runs once per channel. Controls still reach all
    // instances, as UiWrite stores to the shared parameters.
    LV2_Feature instanceF = {LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle(p->LInstances[0])};
    const LV2_Feature* features[] = {&mapF, &unmapF, &parentF, &idleF, &resizeF, &instanceF, nullptr};
    LV2UI_Widget widget = nullptr;
    const QByteArray pluginUri = p->Info.Id.toUtf8();
    // The UI may call UiWrite or UiResize from in here, so e and its Plugin are set before.
    e->Handle = e->Desc->instantiate(e->Desc, pluginUri.constData(), bundlePath.constData(), &UiWrite, e.get(), &widget,
                                     features);
    if (!e->Handle) {
        dlclose(e->Lib);
        return fail(QStringLiteral("the editor could not be created"));
    }
    if (e->Desc->extension_data)
        e->Idle = static_cast<const LV2UI_Idle_Interface*>(e->Desc->extension_data(LV2_UI__idleInterface));
    // A new UI does not know the present values; without this its controls could differ from what
    // is heard until they are moved.
    if (e->Desc->port_event)
        for (auto& par : p->Params) {
            const float v = par->Value.load();
            e->Desc->port_event(e->Handle, uint32_t(par->Port), sizeof(float), 0, &v);
        }
    // 0 if the UI asked for no size; the caller has to choose one then.
    if (width)
        *width = e->Width;
    if (height)
        *height = e->Height;
    // The caller owns the editor from here and must hand it back to SndPluginCloseEditor.
    return reinterpret_cast<uintptr_t>(e.release());
}

// To be called regularly while the editor is open. False means that the UI has been closed, which
// LV2 reports by a non-zero idle result, or that editor is 0. A UI without the idle interface
// counts as open.
bool SndPluginEditorIdle(uintptr_t editor)
{
    auto* e = reinterpret_cast<TSndEditor*>(editor);
    return e && (!e->Idle || e->Idle->idle(e->Handle) == 0);
}

// Must come before SndPluginClose, as the UI may still use the plug-in in its cleanup. An editor
// of 0 is ignored.
void SndPluginCloseEditor(uintptr_t editor)
{
    auto* e = reinterpret_cast<TSndEditor*>(editor);
    if (!e)
        return;
    // cleanup and the descriptor lie in the library, so it is unloaded only afterwards.
    e->Desc->cleanup(e->Handle);
    dlclose(e->Lib);
    delete e;
}
