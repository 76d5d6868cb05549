#pragma once

// Command lines in the Windows form, as the settings store them (`lame -r -s 44.1 "%s"`),
// split into argument lists the way the Windows C run time splits them for main():
// - arguments are separated by blanks and tabs outside quotes; quotes group and are removed;
// - 2n backslashes before a quote give n backslashes and the quote groups;
//   2n+1 backslashes before a quote give n backslashes and a literal quote;
//   backslashes not before a quote are literal;
// - inside quotes, a doubled quote gives one literal quote;
// - the first argument (the program) is special: quotes group, backslashes are literal.
// Programs are then started from the list, never through a shell.
#include <QStringList>

QStringList SplitCommandLine(const QString& CommandLine);
// A parameter text without the program: every part split as an argument.
QStringList SplitCommandLineArguments(const QString& Parameters);
// The inverse for one argument: quoted only when needed, so that SplitCommandLine
// gives it back unchanged (not meant for the program name).
QString QuoteCommandLineArgument(const QString& Arg);
