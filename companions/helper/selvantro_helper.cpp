// selvantro_helper: the tag helper program, started by the main program with
// "--info <window>" (tags) or "--picresize <window>" (cover pictures), and the
// conversion helper ("<window> <file> <output folder> <extension> <command>").
#include "companions/helper/helper_convert.h"
#include "companions/helper/helper_server.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TConvertJob job;
    if (ParseConvertCommandLine(app.arguments().mid(1), job))
        return RunConversion(job);
    THelperMode mode;
    HWND owner = 0;
    if (!ParseHelperCommandLine(app.arguments().mid(1), mode, owner)) {
        std::fprintf(stderr, "usage: selvantro_helper --info|--picresize <window handle>\n"
                             "       selvantro_helper <window handle> <file> <output folder> <extension> <command>\n");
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
