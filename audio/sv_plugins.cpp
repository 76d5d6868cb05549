// Plug-in discovery: the plug-in lists, their refresh through probes in child processes,
// the list of processors a chain can take, and the module's context.
#include "audio/sv_plugins.h"

#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/qv_utils_thread.h"
#include "platform/sound/snd_plugin.h"
#include "platform/sound/snd_plugin_probe.h"
#include "platform/sys/sys_msgbox.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <optional>

namespace {
struct TContext
{
    TSystemIni* SystemIni = nullptr;
    QString DataFolder, WinampFolder;
    HWND HostWindow = 0;
    TFormInitProc FormInit;
    TTranslateProc Translate;
    std::optional<std::vector<TPluginItem>> Winamp, VST;
    QString ProbeProgram;
    int ProbeTimeout = 10000;
};

TContext& Ctx()
{
    static TContext ctx;
    return ctx;
}

QString WithSlash(QString s)
{
    if (!s.isEmpty() && !s.endsWith('/'))
        s += '/';
    return s;
}
} // namespace

void InitPlugins(TSystemIni* ASystemIni, const QString& ADataFolder, const QString& AWinampFolder, HWND AHostWindow,
                 TFormInitProc AFormInit, TTranslateProc ATranslate)
{
    TContext& c = Ctx();
    c.SystemIni = ASystemIni;
    c.DataFolder = WithSlash(ADataFolder);
    c.WinampFolder = WithSlash(AWinampFolder);
    c.HostWindow = AHostWindow;
    c.FormInit = std::move(AFormInit);
    c.Translate = std::move(ATranslate);
}

TSystemIni* GetPluginSystemIni()
{
    return Ctx().SystemIni ? Ctx().SystemIni : SystemIni();
}

QString GetWinampPluginFolder()
{
    return Ctx().WinampFolder;
}

static QString DataFolder()
{
    return Ctx().DataFolder.isEmpty() ? GetDataFolder() : Ctx().DataFolder;
}

QString GetEqualizerPresetFolder()
{
    return DataFolder() + QStringLiteral("Presets/Equalizer/");
}

QString GetCompressorPresetFolder()
{
    return DataFolder() + QStringLiteral("Presets/Compressor/");
}

void PluginFormInit(QWidget* form)
{
    if (Ctx().FormInit)
        Ctx().FormInit(form);
}

void PluginTranslate(QWidget* form, const QString& section, bool withFrames)
{
    if (Ctx().Translate)
        Ctx().Translate(form, section, withFrames);
}

QString GetVSTFolder()
{
    TSystemIni* ini = GetPluginSystemIni();
    return ini ? WithSlash(ini->VSTFolder.join('\n').trimmed()) : QString();
}

void ListPluginFiles(const QString& AFolder, const QString& AMask, QStringList& AList)
{
    QDir dir(AFolder);
    if (AFolder.isEmpty() || !dir.exists())
        return;
    for (const QString& f : dir.entryList({AMask}, QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase))
        AList << f;
}

QStringList ListPluginCandidates(const QString& AFolder)
{
    QDir dir(AFolder);
    if (AFolder.isEmpty() || !dir.exists())
        return {};
    // Bundles are folders, libraries files; both in one name order.
    QStringList names = dir.entryList({"*.lv2", "*.so"}, QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

void RefreshWinampPlugins()
{
    TSystemIni* ini = GetPluginSystemIni();
    if (!ini || !ini->AllowWinampPlugins)
        Ctx().Winamp.reset();
    else if (!Ctx().Winamp)
        Ctx().Winamp.emplace(); // no Winamp DSP host on this platform
}

QString PluginDisplayName(const TSndProbedPlugin& APlugin)
{
    TSndPluginKind kind;
    QString file, id;
    SndPluginSplitPath(APlugin.Path, &kind, &file, &id);
    const QString name = APlugin.Name.left(80), vendor = APlugin.Vendor.left(80);
    const QString prefix = (vendor.isEmpty() ? QString() : vendor + ' ') + name;
    if (kind == sndPluginLV2)
        return QStringLiteral("(LV2) %1 [%2]").arg(prefix, QFileInfo(file).fileName());
    return QStringLiteral("(LADSPA) %1 [%2:%3]").arg(prefix, QFileInfo(file).fileName(), id);
}

void RefreshVSTPlugins()
{
    TSystemIni* ini = GetPluginSystemIni();
    if (!ini || !ini->AllowVstPlugins) {
        for (HWND w : DSPChainFrames())
            SendMessage(w, WM_SV_STOPVST);
        Ctx().VST.reset();
        return;
    }
    if (Ctx().VST)
        return;
    Ctx().VST.emplace();
    const QString folder = GetVSTFolder();
    QStringList files = ListPluginCandidates(folder);
    for (QString& f : files)
        f = folder + f;
    QString program = Ctx().ProbeProgram;
    if (program.isEmpty())
        program = GetProgramFolder() + QStringLiteral("selvantro_plugin_probe");
    const auto results = SndPluginProbeFiles(files, program, {}, Ctx().ProbeTimeout);
    for (const TSndProbeResult& r : results) {
        if (!r.Failure.isEmpty())
            MyMessageBox(QStringLiteral("Error loading VST plugin (%1): %2 h=%3")
                             .arg(QFileInfo(r.File).fileName(), r.Failure)
                             .arg(0),
                         QStringLiteral("Error"), MB_ICONERROR);
        for (const TSndProbedPlugin& p : r.Plugins)
            Ctx().VST->push_back({PluginDisplayName(p), p.Path, ptVST, 0});
    }
}

const std::vector<TPluginItem>* VSTPlugins()
{
    return Ctx().VST ? &*Ctx().VST : nullptr;
}

const std::vector<TPluginItem>* WinampPlugins()
{
    return Ctx().Winamp ? &*Ctx().Winamp : nullptr;
}

void AddIntegratedDSPItems(TDSPItemsC* AList)
{
    TDSPItemC* eq = AList->Add();
    eq->T = dspIntegrated;
    eq->IntDSPKind = dspEqualizer;
    eq->DispName = QStringLiteral("Equalizer");
    TDSPItemC* comp = AList->Add();
    comp->T = dspIntegrated;
    comp->IntDSPKind = dspCompressor;
    comp->DispName = QStringLiteral("Compressor");
}

std::unique_ptr<TDSPItemsC> ListAvailableDSPs()
{
    auto list = std::make_unique<TDSPItemsC>();
    AddIntegratedDSPItems(list.get());
    RefreshVSTPlugins();
    RefreshWinampPlugins();
    for (const auto* kind : {WinampPlugins(), VSTPlugins()})
        if (kind)
            for (const TPluginItem& p : *kind) {
                TDSPItemC* item = list->Add();
                item->T = dspPlugin;
                item->DispName = p.DisplayName;
                item->PluginType = p.T;
                item->PluginPath = p.Path;
                item->H = p.H;
            }
    return list;
}

void SetPluginProbeProgram(const QString& AProgram)
{
    Ctx().ProbeProgram = AProgram;
}

void SetPluginProbeTimeout(int AMilliseconds)
{
    Ctx().ProbeTimeout = AMilliseconds;
}

std::vector<HWND>& DSPChainFrames()
{
    static std::vector<HWND> frames;
    return frames;
}
