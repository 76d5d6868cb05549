#pragma once

// The helper's conversion mode: "<window> <file> <output folder> <extension>
// plugins\<encoder command line>". The file is decoded to 16-bit little-endian
// stereo PCM at its own rate and fed to the encoder's standard input; the progress
// goes to the window as WM_SV_STARTENCODING sends (0 the length in tenths of a
// second, 1 the position about every 250 ms, whose answer 1 stops, 2 at the end).

#include "foundation/sv_mainmessages.h"

#include <QString>
#include <QStringList>

struct TConvertJob
{
    HWND Window = 0;
    QString File;
    QString OutDir;
    QString Ext;
    QString Command; // as given, "plugins\" included
};

// True when Args (without the program) select the conversion mode.
bool ParseConvertCommandLine(const QStringList& Args, TConvertJob& AJob);
// The encoder's argument list for a rate and an output file: the command split with
// Windows quoting, the program resolved ("plugins\" is the program folder's plugins/,
// then the PATH; Windows names map to the Debian tools), "::s" the output file,
// "%SRh" the rate in Hz and "%SR" in kHz.
QStringList EncoderArguments(const QString& ACommand, const QString& AProgramFolder, int ARate, const QString& AOutput);
// "<output folder>/<file title>.<ext>".
QString ConvertTarget(const TConvertJob& AJob);
// Runs the job; the exit code of the program (0, or non-zero with one line on standard error).
int RunConversion(const TConvertJob& AJob);
