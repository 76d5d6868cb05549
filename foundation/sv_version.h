#pragma once

// Program version numbers "a.b.c.d": parsing and comparing them number by number, so
// that 2.3.10.0 is newer than 2.3.9.0. Pure functions; any thread.

#include <QString>

#include <array>
#include <cstdint>

using TVersionNumber = std::array<uint16_t, 4>;

// One to four decimal numbers separated by ".", each at most 65535; the missing ones
// are 0. False for anything else ("n/a", "", "1.2.x", "99999.0", "1..2", " 1.2").
bool ParseVersion(const QString& AText, TVersionNumber& AVersion);
bool IsValidVersion(const QString& AText);
// <0, 0 or >0 as A is older than, equal to or newer than B; an invalid text counts as
// older than every valid one (two invalid ones are equal).
int CompareVersions(const QString& A, const QString& B);
// ALatest is valid and newer than AInstalled.
bool IsNewerVersion(const QString& ALatest, const QString& AInstalled);
// "%d.%d.%d.%d".
QString FormatVersion(const TVersionNumber& AVersion);
// This build's version, "%d.%d.%d.%d".
QString InstalledProgramVersion();
