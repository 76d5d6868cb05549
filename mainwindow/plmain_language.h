#pragma once

// The language folders the View > "Language" menu lists, and where a new item goes.
// Main thread only.

#include <QString>
#include <QStringList>

struct TLanguageFolder
{
    QString Folder;  // the folder's name, at least two characters
    QString Caption; // the first line of its "name" file
};

// The first line of a language's "name" file, decoded by its byte-order mark, else as
// ANSI; AEmpty is set when the file is missing or holds nothing.
QString ReadLanguageName(const QString& AFileName, bool& AEmpty);
// The sub-folders of ALangFolder that qualify as languages, in listing order.
QList<TLanguageFolder> ListLanguageFolders(const QString& ALangFolder);
// Where ACaption goes among ACaptions: before the first caption greater in an ordinal
// comparison, else at the end (an equal caption goes after the existing one).
int LanguageInsertIndex(const QStringList& ACaptions, const QString& ACaption);
// The two characters of a folder as the menu item's tag, and back.
int LanguageTag(const QString& AFolder);
QString LanguageFromTag(int ATag);
