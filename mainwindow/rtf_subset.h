#pragma once

// Rich text as the notepad keeps it: a reader and a writer for the part of RTF the
// notepad's tool bar can make (text and paragraphs, bold, italic, underline, font
// names and sizes, paragraph alignment, bullet lists). The reader also takes what
// RichEdit writes around that: \uN with \ucN, \'hh in the \ansicpg code page, the
// font table, \line, \tab, the bullet forms, and it skips unknown destinations,
// pictures and objects; table cells and rows keep their text. Main thread only.

#include <QByteArray>
#include <QString>

class QTextDocument;

// Whether the text starts as RTF does ("{\rtf").
bool IsRtf(const QByteArray& AData);
// Replaces ADoc's content with the RTF. Groups nested deeper than 200 are skipped.
void ReadRtf(const QByteArray& AData, QTextDocument* ADoc);
// ADoc as RTF (7-bit text; other characters as \uN).
QByteArray WriteRtf(const QTextDocument* ADoc);
