#pragma once

// The parameters of the extra track-information storage, built from the settings:
// what the program's start-up hands to the track database.

#include <QString>

struct TInfoStoreSetup
{
    int Storage = 0; // the system setting AdditionalInfoStorage
    QString Host, User, Pass, Database;
    QString DBPath; // GetTracksDbFileName
    QString UsrDir; // the data folder
};

// From the system settings (host, user, password and database of the MySQL back end)
// and the folders. Main thread.
TInfoStoreSetup SetupAdditionalInfoStorage();
