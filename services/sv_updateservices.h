#pragma once

// The update check and the settings backup as the main window reaches them
// (TUpdateServices of foundation/sv_services.h).

// Installs them. Main thread, at start-up, before the main window is created.
void InstallUpdateServices();
