#pragma once

// Plug-in discovery: the process-wide lists of plug-ins a DSP chain can hold, built on
// demand and dropped when their kind is switched off, and the module's context. LV2
// bundles and LADSPA libraries stand for VST files; each file is probed in a child
// process, so a plug-in that crashes or hangs never takes the program down. Winamp DSP
// plug-ins cannot exist here: their list is always empty. Main thread only.
#include "foundation/com_dspitems.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/wnd/wnd.h"

class QObject;
class QWidget;
class TSystemIni;

constexpr UINT WM_SV_STOPVST = WM_APP + 0x01; // to every DSP chain frame: stop the plug-in items

struct TPluginItem
{
    QString DisplayName;
    QString Path; // PluginPath
    TPluginType T = ptVST;
    uint32_t H = 0;
};

using TFormInitProc = std::function<void(QWidget* form)>;
using TTranslateProc = std::function<void(QWidget* form, const QString& section, bool withFrames)>;

void InitPlugins(TSystemIni* ASystemIni, const QString& ADataFolder, const QString& AWinampFolder, HWND AHostWindow,
                 TFormInitProc AFormInit, TTranslateProc ATranslate);
TSystemIni* GetPluginSystemIni(); // the one InitPlugins set, else the process's SystemIni()
QString GetWinampPluginFolder();
QString GetEqualizerPresetFolder();
QString GetCompressorPresetFolder();
void PluginFormInit(QWidget* form); // the context's procedures, when set
void PluginTranslate(QWidget* form, const QString& section, bool withFrames);

// The one plug-in folder: the whole text of VSTFolder, trimmed, with a trailing "/".
QString GetVSTFolder();
// Names (without folder) of the entries of folder matching mask, folders left out, sorted.
void ListPluginFiles(const QString& AFolder, const QString& AMask, QStringList& AList);
// Every LV2 bundle (*.lv2) and LADSPA library (*.so) of the folder, sorted.
QStringList ListPluginCandidates(const QString& AFolder);

void RefreshWinampPlugins();
void RefreshVSTPlugins(); // probes on the calling thread when the list is missing
// Builds a missing list on a worker; ADone runs on the main thread once the list exists
// (at once when it does already or plug-ins are off), unless AContext is gone by then.
void RefreshVSTPluginsAsync(QObject* AContext, std::function<void()> ADone);
bool VSTPluginsScanning();
void StopPluginScan(); // cancels a running scan and waits for it; runs at application exit
const std::vector<TPluginItem>* VSTPlugins();    // null while the list does not exist
const std::vector<TPluginItem>* WinampPlugins(); // always empty when it exists
// Built-in processors and the plug-ins listed; a missing plug-in list is probed only with AProbeVST.
std::unique_ptr<TDSPItemsC> ListAvailableDSPs(bool AProbeVST = true);
void AddIntegratedDSPItems(TDSPItemsC* AList);

// The probe: selvantro_plugin_probe of the program folder, and how long a child may take.
void SetPluginProbeProgram(const QString& AProgram);
void SetPluginProbeTimeout(int AMilliseconds); // default 10000
QString PluginDisplayName(const struct TSndProbedPlugin& APlugin);

// Window handles of every DSP chain frame (WM_SV_STOPVST goes to each).
std::vector<HWND>& DSPChainFrames();
