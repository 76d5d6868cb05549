#pragma once

// The plug-in host: LV2 plug-ins (through lilv) and LADSPA plug-ins (ladspa.h) run as
// DSP procedures on a channel of the sound library.
//
// PluginPath, the one text that names a plug-in (stored in player.ini's DSP chains):
//   LV2:    <bundle folder>#<plug-in URI>   "/usr/lib/lv2/eg-amp.lv2#http://lv2plug.in/plugins/eg-amp"
//   LADSPA: <library file>#<label>          "/usr/lib/ladspa/amp.so#amp_mono"
// The separator is the first "#" right after ".lv2" or ".so" (an LV2 bundle may be
// written with its trailing "/"); URIs may hold "#" themselves, file names never
// end in ".so#". A bundle or library written without "#" means its first plug-in.
//
// Threading
// - Every call is made on one thread at a time (the main thread, or the probe child).
// - Inside the mixing the plug-in's procedure neither allocates nor locks: port
//   buffers are made at attach time for the channel's rate and SND_PLUGIN_MAXBLOCK
//   frames (longer buffers are processed in pieces), and a parameter set here is an
//   atomic store that reaches the port at the start of the next piece.
// - A mono plug-in (1 in, 1 out) runs one instance per channel; a stereo plug-in
//   (2 in, 2 out) runs one instance on a 2-channel channel. Any other layout of audio
//   ports refuses to attach, with an error text.
#include <QString>
#include <QStringList>
#include <cstdint>

#include "platform/sound/snd_handle.h"

constexpr int SND_PLUGIN_MAXBLOCK = 1024;

enum TSndPluginKind : int { sndPluginNone = 0, sndPluginLV2 = 1, sndPluginLADSPA = 2 };

struct TSndPluginInfo
{
    TSndPluginKind Kind = sndPluginNone;
    QString Vendor; // LV2 project or author; LADSPA maker
    QString Name;
    QString Id; // LV2 URI or LADSPA label
    int ParamCount = 0;
    // An editor exists when the plug-in has an X11 UI the host can embed, or any parameter
    // (our generated slider window). Sizes are 0 where the editor decides for itself.
    bool HasEditor = false;
    bool HasX11UI = false;
    int EditorWidth = 0, EditorHeight = 0;
};

struct TSndPluginParamInfo
{
    QString Name;
    QString Display; // the current value as text
    float Min = 0, Max = 1, Default = 0;
    bool Logarithmic = false, Integer = false, Toggled = false;
};

// A plug-in instantiated for a rate and channel count without a channel (the probe runs it
// so); the channel calls below build on these. SndPluginProcess runs in the mixing: no
// allocation, no lock; `processor` is SndPluginProcessor's answer, valid until the close.
TSndHandle SndPluginOpen(const QString& path, int rate, int chans, QString* error = nullptr);
void* SndPluginProcessor(TSndHandle plugin);
void SndPluginProcess(void* processor, float* buffer, int frames);
int SndPluginChannels(void* processor);
bool SndPluginClose(TSndHandle plugin);

// Splits a PluginPath; false when it names neither kind.
bool SndPluginSplitPath(const QString& path, TSndPluginKind* kind, QString* file, QString* id);
QString SndPluginMakePath(const QString& file, const QString& id);
// The PluginPaths of every plug-in in an LV2 bundle or a LADSPA library (loads the library).
QStringList SndPluginListFile(const QString& fileOrBundle, QString* error);

// Attaches the plug-in as a DSP procedure of the channel; answers the plug-in handle
// (0 on failure, with the reason in *error when given).
TSndHandle SndPluginChannelSetDSP(TSndHandle channel, const QString& path, int priority, QString* error = nullptr);
// Detaches and frees it. Answers false for an unknown handle.
bool SndPluginChannelRemoveDSP(TSndHandle channel, TSndHandle plugin);
bool SndPluginGetInfo(TSndHandle plugin, TSndPluginInfo* info);
int SndPluginGetParamCount(TSndHandle plugin); // -1 for an unknown handle
// Parameters as 0..1 over the port's range (logarithmic, integer and toggled ports respected).
float SndPluginGetParam(TSndHandle plugin, int index);
bool SndPluginSetParam(TSndHandle plugin, int index, float value);
bool SndPluginGetParamInfo(TSndHandle plugin, int index, TSndPluginParamInfo* info);
float SndPluginValueToNormal(const TSndPluginParamInfo& info, float value);
float SndPluginNormalToValue(const TSndPluginParamInfo& info, float normal);
int SndPluginCount(); // open plug-ins of this process

// The plug-in's X11 UI inside the native window `parent` (an X11 window id). Answers an
// opaque UI handle, 0 when it cannot (no X11 UI, or the UI refused). The UI's idle
// interface is run by SndPluginEditorIdle, from a timer of the window's thread.
uintptr_t SndPluginEmbedEditor(TSndHandle plugin, uintptr_t parent, int* width, int* height, QString* error);
bool SndPluginEditorIdle(uintptr_t editor); // false when the UI asks to be closed
void SndPluginCloseEditor(uintptr_t editor);
