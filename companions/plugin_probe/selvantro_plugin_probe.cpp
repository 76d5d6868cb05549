// selvantro_plugin_probe <bundle or library>: reports every plug-in of one LV2 bundle or
// LADSPA library, one line each, after running it for a block.
#include "platform/sound/snd_plugin_probe.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: selvantro_plugin_probe <LV2 bundle or LADSPA library>\n");
        return 2;
    }
    return SndPluginProbeMain(QString::fromLocal8Bit(argv[1]));
}
