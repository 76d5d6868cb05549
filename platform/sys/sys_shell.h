#pragma once

// The desktop shell's services: showing a file in the file manager and starting
// a program with administrator rights.
#include <QString>

// Opens the file manager on the file's folder with the file selected (the
// freedesktop FileManager1 D-Bus call), or, where no file manager answers it,
// opens the folder through the desktop. Returns at once.
void ShowItemInFileManager(const QString& Path);
// Starts File with Parameters (a Windows-style parameter text, may be empty) with
// administrator rights through pkexec. False when there is no pkexec or it cannot
// be started; the user's answer to the rights prompt is not waited for.
bool StartElevated(const QString& File, const QString& Parameters);
