// The XDG autostart entry that starts the program with the desktop session.
#include "settings_dialogs/sd_autostart.h"

#include "foundation/com_settings.h"
#include "foundation/file_utils.h"
#include "foundation/inifiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Reads the UID that tells one installation's entry from another's. A missing uid.ini or a missing
// value gives an empty string, and the entry is then named "Selvantro_.desktop".
QString InstanceUid()
{
    const QString uidIni = GetProgramFolder() + QStringLiteral("uid.ini");
    if (!QFileInfo::exists(uidIni))
        return QString();
    TMemIniFile ini(uidIni);
    return ini.ReadString(QStringLiteral("Settings"), QStringLiteral("UID"), QString());
}

// A string value of a desktop entry: "\" is written "\\".
QString EscapeValue(const QString& AValue)
{
    QString r = AValue;
    r.replace('\\', QStringLiteral("\\\\"));
    return r;
}

// The Exec value of an entry file, with the value escapes undone; empty when none.
QString ReadExec(const QString& AFile)
{
    // Only the first "Exec=" line counts, whichever group it stands in. Trimming also drops the CR
    // of a file saved with CR LF, which would otherwise spoil the comparison in ApplyAutostart.
    QFile f(AFile);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    for (QString line : lines) {
        line = line.trimmed();
        if (line.startsWith(QStringLiteral("Exec="))) {
            QString v = line.mid(5), r;
            for (int i = 0; i < v.size(); ++i) {
                // Skips the first of two backslashes so that the second is appended once; a lone
                // backslash stays as it is.
                if (v[i] == '\\' && i + 1 < v.size() && v[i + 1] == '\\')
                    ++i;
                r += v[i];
            }
            return r;
        }
    }
    return QString();
}

} // namespace

QString AutostartFolder()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored like an empty one, as the base directory rules
    // require.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    if (!base.endsWith('/'))
        base += '/';
    return base + QStringLiteral("autostart/");
}

QString AutostartEntryName()
{
    return AutostartFolder() + QStringLiteral("Selvantro_") + InstanceUid() + QStringLiteral(".desktop");
}

QString QuoteDesktopExecArg(const QString& AArg)
{
    QString r = QStringLiteral("\"");
    for (const QChar c : AArg) {
        // Within the quotes these four characters need a backslash. EscapeValue later doubles it
        // for the file: /opt/a$b becomes "/opt/a\$b" here and "/opt/a\\$b" on disk.
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            r += '\\';
        r += c;
    }
    return r + '"';
}

QString RunningProgramPath()
{
    return GetProgramFolder() + QStringLiteral("selvantro");
}

bool AutostartEntryExists()
{
    return QFileInfo::exists(AutostartEntryName());
}

QString ApplyAutostart(bool ATicked, int ADelaySeconds)
{
    const QString folder = AutostartFolder();
    const QString entry = AutostartEntryName();
    const QString bare = QuoteDesktopExecArg(RunningProgramPath());
    QString error;
    // Older entries that start the program with no argument.
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name | QDir::IgnoreCase)) {
        const QString path = folder + name;
        // The whole Exec value must match, so an entry with "--delay=" after the path is left
        // alone. A failed removal does not stop the loop, and the first error is the one reported.
        if (ReadExec(path) == bare && !QFile::remove(path) && error.isEmpty())
            error = QStringLiteral("Cannot delete \"%1\"").arg(path);
    }
    if (ATicked) {
        const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Selvantro\nExec=%1 --delay=%2\nPath=%3\nTerminal=false\n")
                                 .arg(EscapeValue(bare))
                                 .arg(ADelaySeconds)
                                 .arg(EscapeValue(GetProgramFolder()));
        try {
            // The autostart folder may not exist yet in a new account. Failure is thrown so that
            // it reaches the error text by the same route as a failed write.
            if (!QDir().mkpath(folder))
                throw EFCreateError(QStringLiteral("Cannot create folder \"%1\"").arg(folder));
            WriteFileAtomic(entry, text.toUtf8());
        } catch (const std::exception& e) {
            if (error.isEmpty())
                error = QString::fromUtf8(e.what());
        }
    } else if (QFileInfo::exists(entry) && !QFile::remove(entry) && error.isEmpty()) {
        // An entry that is already absent counts as success.
        error = QStringLiteral("Cannot delete \"%1\"").arg(entry);
    }
    return error;
}
