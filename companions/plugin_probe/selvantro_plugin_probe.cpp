// selvantro_plugin_probe <bundle or library>: reports every plug-in of one LV2 bundle or
// LADSPA library, one line each, after running it for a block.
#include "platform/sound/snd_plugin_probe.h"

#include <cstdio>

// The probe runs untrusted plug-ins so that their crashes end the probe, not the program:
// a sanitized build lets such a crash end it by its signal, as the parent expects, without
// a sanitizer report of the plug-in's fault.
extern "C" const char* __tsan_default_options()
{
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
}
extern "C" const char* __asan_default_options()
{
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: selvantro_plugin_probe <LV2 bundle or LADSPA library>\n");
        return 2;
    }
    return SndPluginProbeMain(QString::fromLocal8Bit(argv[1]));
}
