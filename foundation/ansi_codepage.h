#pragma once

#include <QByteArray>
#include <QString>

// "ANSI" text: the Windows 8-bit code pages 1250..1258 from tables of our own.
// Every byte round-trips: a byte the code page leaves undefined maps to the code
// point of the same value (0x81 -> U+0081), as Windows does.

// codePage 0 means the process-wide code page (AnsiCodePage()).
QString AnsiDecode(const QByteArray& bytes, int codePage = 0);
// A character the code page has no byte for becomes '?' (one per code point).
QByteArray AnsiEncode(const QString& text, int codePage = 0);

bool IsSupportedAnsiCodePage(int codePage);
int AnsiCodePage();                 // default 1252
void SetAnsiCodePage(int codePage); // an unsupported number falls back to 1252
