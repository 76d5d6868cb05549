#pragma once

// Plug-in discovery in a child process: every LV2 bundle or LADSPA library is probed by a
// small program of its own (selvantro_plugin_probe <file>), which instantiates each of
// its plug-ins on a dummy stream, runs one block and reports names, parameters and editor.
// A plug-in that crashes or hangs takes only that child down.
#include <QString>
#include <QStringList>
#include <atomic>
#include <vector>

// One line per plug-in of the file on standard output; answers the exit code (0).
int SndPluginProbeMain(const QString& file);

struct TSndProbedPlugin
{
    QString Path; // PluginPath
    QString Vendor, Name;
    int ParamCount = 0;
    bool HasEditor = false, HasX11UI = false;
};

struct TSndProbeResult
{
    QString File;
    std::vector<TSndProbedPlugin> Plugins;
    QStringList Refused; // plug-ins of the file that cannot attach: "<path>: <reason>"
    // Empty, or why the child failed: "Segmentation fault (signal 11)", "no answer within 5000 ms".
    QString Failure;
};

// Probes the files with `program` (its arguments before the file in `args`), at most `parallel`
// children at once, each given `timeoutMs` before it is killed. Blocks the calling thread;
// answers in the order of `files`. Setting *cancel (from any thread) kills the running children
// within 100 ms; the files not probed yet are left with an empty File.
std::vector<TSndProbeResult> SndPluginProbeFiles(const QStringList& files, const QString& program,
                                                 const QStringList& args, int timeoutMs, int parallel = 4,
                                                 const std::atomic<bool>* cancel = nullptr);
