#pragma once

// The download job: "download [podcast ]<url>[ <file>]" over http, https or ftp.
// The file is written beside the destination and renamed over it on success, so a
// failed download keeps the old file.

#include "station/thrd_jobs.h"
#include "foundation/qv_utils_thread.h"

void RunDownloadJob(const QString& ACmd, TJobList::TJobState& AState, const TLifetimeToken& AMain);

// The parts of a download command: the podcast form, the address, the file (empty: none).
struct TDownloadCommand
{
    bool Podcast = false;
    QString Url;
    QString FileName;
};
TDownloadCommand ParseDownloadCommand(const QString& ACmd);
