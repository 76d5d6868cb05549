// selvantro_helper: the tag helper program, started by the main program with
// "--info <window>" (tags) or "--picresize <window>" (cover pictures); also the
// plug-in probe of the discovery, "--probe-plugin <bundle or library>".
#include "companions/helper/helper_server.h"
#include "platform/sound/snd_plugin_probe.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--probe-plugin") == 0)
        return SndPluginProbeMain(QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    THelperMode mode;
    HWND owner = 0;
    if (!ParseHelperCommandLine(app.arguments().mid(1), mode, owner)) {
        std::fprintf(stderr, "usage: selvantro_helper --info|--picresize <window handle>\n");
        return 2;
    }
    THelperServer server(mode, owner);
    QString error;
    if (!server.Start(error)) {
        std::fprintf(stderr, "selvantro_helper: %s\n", qPrintable(error));
        return 1;
    }
    return app.exec();
}
