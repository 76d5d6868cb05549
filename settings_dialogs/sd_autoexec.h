#pragma once

// The data folder's autoexec.ini as the settings dialog reads and writes it: the two
// start words among lines the dialog does not manage. Main thread.
#include <QString>

struct TAutoexecFlags
{
    bool StartPlaylist = false;
    bool ResumePlaylist = false;
};

QString AutoexecFileName(); // data folder + "autoexec.ini"

// The words present (ignoring case); a missing or unreadable file gives neither.
TAutoexecFlags LoadAutoexecFlags(const QString& AFileName);

// Removes the first line equal to an unticked word, appends a ticked word that is
// absent (both ticked: only "resumeplaylist"), keeps every other line in order, and
// saves atomically with CR LF: in the ANSI code page, or in the encoding of the byte-order
// mark the file began with. Throws EStreamError when the file cannot be written.
void SaveAutoexec(const QString& AFileName, TAutoexecFlags AFlags);
