#pragma once

// The files the getrandomplaylist and getfile commands pick. Main thread.
#include <QString>
#include <QStringList>

#include <cstdint>

// "getrandomplaylist <folder>" for event AIdx (-1 none).
QString GetRandomPlaylist(const QString& ACmd, int32_t AIdx);

// The getfile command's list of files picked with "/delete".
void AddGetfileChosen(const QString& AFileName);
bool GetfileFileUsed(const QString& AFileName);
QStringList GetfileList();
void MarkGetfileFileUsed(const QString& AFileName);
void DeleteMarkedGetfileFiles();
// Forgets the list (the scheduler module's end).
void ClearGetfileList();
