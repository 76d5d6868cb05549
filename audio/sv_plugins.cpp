// Plug-in discovery: the plug-in lists, their refresh through probes in child processes,
// the list of processors a chain can take, and the module's context.
#include "audio/sv_plugins.h"

#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/qv_utils_thread.h"
#include "platform/sound/snd_plugin.h"
#include "platform/sound/snd_plugin_probe.h"
#include "platform/sys/sys_msgbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

namespace {
// What the functions of this module share. For Winamp and VST an unset optional means "not built
// yet", while a set but empty vector means "built, nothing found"; the refresh functions build
// only in the first case.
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
    // The probe run on a worker for the add dialog; main thread only, but Cancel.
    struct TScan
    {
        uint64_t Id = 0; // tells a late answer of a cancelled scan from the running one's
        std::thread Thread;
        // The worker reads this through a plain pointer, so the TScan must stay alive until its
        // thread has been joined.
        std::atomic<bool> Cancel{false};
        std::vector<std::pair<QPointer<QObject>, std::function<void()>>> Waiting;
    };
    std::unique_ptr<TScan> Scan;
};

TContext& Ctx()
{
    static TContext ctx;
    return ctx;
}

// An empty path stays empty rather than becoming "/", so callers can still test for a folder that
// was not set.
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

// Gives for example "(LADSPA) Acme Delay [delay.so:1043]"; without a vendor the name follows the
// kind directly. The id tells apart several plug-ins of one LADSPA library. Both texts go into one
// arg call, so a "%2" inside a plug-in's own name is not taken for a placeholder.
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

namespace {
struct TProbeJob
{
    QStringList Files;
    QString Program;
    int Timeout = 10000;
};

// Copies all a probe needs out of the context on the calling thread, so the worker never has to
// touch Ctx().
TProbeJob MakeProbeJob()
{
    TProbeJob job;
    const QString folder = GetVSTFolder();
    job.Files = ListPluginCandidates(folder);
    for (QString& f : job.Files)
        f = folder + f;
    job.Program = Ctx().ProbeProgram;
    if (job.Program.isEmpty())
        job.Program = GetProgramFolder() + QStringLiteral("selvantro_plugin_probe");
    job.Timeout = Ctx().ProbeTimeout;
    return job;
}

// Builds the list from the probes' answers; a file whose child failed gets its box.
void ApplyProbeResults(const std::vector<TSndProbeResult>& AResults)
{
    // The list now exists even if no plug-in turns up, which keeps later refreshes from probing
    // the folder again.
    Ctx().VST.emplace();
    for (const TSndProbeResult& r : AResults) {
        if (!r.Failure.isEmpty())
            MyMessageBox(QStringLiteral("Error loading VST plugin (%1): %2 h=%3")
                             .arg(QFileInfo(r.File).fileName(), r.Failure)
                             .arg(0),
                         QStringLiteral("Error"), MB_ICONERROR);
        for (const TSndProbedPlugin& p : r.Plugins)
            Ctx().VST->push_back({PluginDisplayName(p), p.Path, ptVST, 0});
    }
}

// Runs on the main thread, queued there by the worker. If scan 1 is stopped after posting its
// answer and scan 2 has begun, the answer with Id 1 does not match and is dropped.
void FinishScan(uint64_t AScanId, const std::vector<TSndProbeResult>& AResults)
{
    if (!Ctx().Scan || Ctx().Scan->Id != AScanId)
        return;
    // Taking the scan out of the context first means VSTPluginsScanning is already false when the
    // callbacks run. The join must come before the TScan is destroyed, since destroying a joinable
    // std::thread ends the program.
    std::unique_ptr<TContext::TScan> scan = std::move(Ctx().Scan);
    scan->Thread.join();
    if (scan->Cancel)
        return;
    // The list has to be in place before the waiting callbacks run, as they are told that it
    // exists.
    ApplyProbeResults(AResults);
    // The QPointer turns null when its object is destroyed, and that callback is then skipped.
    for (auto& [context, done] : scan->Waiting)
        if (context)
            done();
}
} // namespace

// Blocks until the worker has noticed Cancel and returned. The callbacks still waiting are
// destroyed without being called.
void StopPluginScan()
{
    if (!Ctx().Scan)
        return;
    std::unique_ptr<TContext::TScan> scan = std::move(Ctx().Scan);
    scan->Cancel = true;
    scan->Thread.join();
}

bool VSTPluginsScanning()
{
    return Ctx().Scan != nullptr;
}

void RefreshVSTPlugins()
{
    TSystemIni* ini = GetPluginSystemIni();
    if (!ini || !ini->AllowVstPlugins) {
        StopPluginScan();
        // The frames are told to stop their plug-in items before the list is dropped.
        for (HWND w : DSPChainFrames())
            SendMessage(w, WM_SV_STOPVST);
        Ctx().VST.reset();
        return;
    }
    // A built list is kept as it is: files added to the folder later appear only after plug-ins
    // have been switched off, which drops the list, and on again.
    if (Ctx().VST)
        return;
    // A scan still running would otherwise deliver its answer later and build the list a second
    // time.
    StopPluginScan();
    const TProbeJob job = MakeProbeJob();
    ApplyProbeResults(SndPluginProbeFiles(job.Files, job.Program, {}, job.Timeout));
}

void RefreshVSTPluginsAsync(QObject* AContext, std::function<void()> ADone)
{
    TSystemIni* ini = GetPluginSystemIni();
    // There is nothing to probe here: the refresh either clears the list or leaves the existing
    // one, and ADone runs before this function returns.
    if (!ini || !ini->AllowVstPlugins || Ctx().VST) {
        RefreshVSTPlugins();
        ADone();
        return;
    }
    if (!Ctx().Scan) {
        // The static initialiser registers the routine once, however many scans are started. Qt
        // runs it when the application object is destroyed, so no worker is left unjoined at exit.
        static const bool stopAtExit = (qAddPostRoutine(StopPluginScan), true);
        (void)stopAtExit;
        static uint64_t lastId = 0;
        auto scan = std::make_unique<TContext::TScan>();
        scan->Id = ++lastId;
        // The pointer stays valid when the unique_ptr is moved into the context below, because the
        // TScan itself does not move.
        const std::atomic<bool>* cancel = &scan->Cancel;
        // The job is built in the capture, thus still on the calling thread, before the worker
        // starts.
        scan->Thread = std::thread([job = MakeProbeJob(), cancel, id = scan->Id] {
            auto results = SndPluginProbeFiles(job.Files, job.Program, {}, job.Timeout, 4, cancel);
            if (*cancel)
                return;
            // Queued to the application object's thread: even a very quick worker cannot get
            // FinishScan run before the scan is stored in the context below, as that thread is
            // still busy in this function.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [id, results = std::move(results)] { FinishScan(id, results); },
                Qt::QueuedConnection);
        });
        Ctx().Scan = std::move(scan);
    }
    // A caller arriving during a scan joins its waiting list instead of starting a second one.
    Ctx().Scan->Waiting.emplace_back(AContext, std::move(ADone));
}

// Points into the context, so it must not be kept across a refresh that drops or builds the list.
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

std::unique_ptr<TDSPItemsC> ListAvailableDSPs(bool AProbeVST)
{
    auto list = std::make_unique<TDSPItemsC>();
    AddIntegratedDSPItems(list.get());
    TSystemIni* ini = GetPluginSystemIni();
    // Without AProbeVST a missing list stays missing, but the refresh still runs when plug-ins are
    // off, so that an old list is dropped and not offered.
    if (AProbeVST || !ini || !ini->AllowVstPlugins)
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

// Read when a job is made, so a scan already running keeps the timeout it started with.
void SetPluginProbeTimeout(int AMilliseconds)
{
    Ctx().ProbeTimeout = AMilliseconds;
}

std::vector<HWND>& DSPChainFrames()
{
    static std::vector<HWND> frames;
    return frames;
}
