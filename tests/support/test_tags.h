#pragma once

// The tag manager as most tests use it: TagLib as linked, its loader thread started, and extra
// track information kept in APE tags with the track database's file in the test's folder.
#include "library/tagedit.h"
#include "library/tagger.h"

#include <QDir>
#include <QString>

namespace TestUtil {

// AUsrDir: the user folder of the database parameters; the folder itself when empty.
inline void StartApeTagging(const QString& AFolder, const QString& AUsrDir = {})
{
    TTagLibLoader::SetLibraryPath({});
    StartTagLoader();
    TDatabaseParams params;
    params.DBPath = QDir(AFolder).filePath("tracks.db");
    params.UsrDir = (AUsrDir.isEmpty() ? AFolder : AUsrDir) + "/";
    InitAdditionalInfoStorage(aiAPE, params);
}

} // namespace TestUtil
