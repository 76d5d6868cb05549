/*
 * Turns a command line into a list of arguments in one left-to-right pass, and quotes a single
 * argument so that the same pass gives it back. The program name is read with plain quote
 * toggling; the rest goes to a second loop that also weighs backslashes, which a text without a
 * program enters directly. No state is kept between calls.
 */
#include "platform/sys/sys_cmdline.h"

namespace {
bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// The arguments after the program, from position i.
void AppendArguments(const QString& CommandLine, qsizetype i, QStringList& args)
{
    const qsizetype n = CommandLine.size();
    bool inQuotes = false;
    for (;;) {
        while (i < n && IsBlank(CommandLine[i]))
            ++i;
        if (i == n)
            break;
        QString arg;
        for (;;) {
            // The run is counted before anything is added, since its meaning hangs on the next
            // character: before a quote, three backslashes give one and a literal quote, two give
            // one and a grouping quote.
            qsizetype backslashes = 0;
            while (i < n && CommandLine[i] == u'\\') {
                ++i;
                ++backslashes;
            }
            bool copy = true;
            if (i < n && CommandLine[i] == u'"') {
                if (backslashes % 2 == 0) {
                    if (inQuotes && i + 1 < n && CommandLine[i + 1] == u'"')
                        ++i; // a doubled quote inside quotes: one literal quote
                    else {
                        copy = false;
                        inQuotes = !inQuotes;
                    }
                }
                backslashes /= 2;
            }
            arg += QString(backslashes, u'\\');
            // Tested after the run is added, so backslashes ahead of a blank stay in the argument.
            // A quote left open takes in the blanks up to the end of the text.
            if (i == n || (!inQuotes && IsBlank(CommandLine[i])))
                break;
            if (copy)
                arg += CommandLine[i];
            ++i;
        }
        args << arg;
    }
}
} // namespace

QStringList SplitCommandLine(const QString& CommandLine)
{
    QStringList args;
    const qsizetype n = CommandLine.size();
    qsizetype i = 0;
    while (i < n && IsBlank(CommandLine[i]))
        ++i;
    if (i == n)
        return args;

    // The program: quotes toggle grouping, nothing is escaped.
    QString program;
    bool inQuotes = false;
    for (; i < n && (inQuotes || !IsBlank(CommandLine[i])); ++i) {
        if (CommandLine[i] == u'"')
            inQuotes = !inQuotes;
        else
            program += CommandLine[i];
    }
    args << program;
    AppendArguments(CommandLine, i, args);
    return args;
}

QStringList SplitCommandLineArguments(const QString& Parameters)
{
    QStringList args;
    AppendArguments(Parameters, 0, args);
    return args;
}

QString QuoteCommandLineArgument(const QString& Arg)
{
    // An empty argument has to be quoted, or it would vanish when split. Backslashes alone need no
    // quotes: a\b reads back as it is.
    if (!Arg.isEmpty() && !Arg.contains(u' ') && !Arg.contains(u'\t') && !Arg.contains(u'"'))
        return Arg;
    QString out = QStringLiteral("\"");
    qsizetype backslashes = 0;
    for (const QChar c : Arg) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') // the backslashes before it doubled, plus one for the quote
            out += QString(backslashes * 2 + 1, u'\\');
        else
            out += QString(backslashes, u'\\');
        backslashes = 0;
        out += c;
    }
    out += QString(backslashes * 2, u'\\'); // before the closing quote
    out += u'"';
    return out;
}
