#pragma once

// Run-time translation of windows from "Lang/<LangDir>/lang.ini" and the table of
// translatable messages "s0".."s71". Windows translate themselves when shown, each
// naming its own section of the language file. Main thread only, except MsgStr.

#include "foundation/inifiles.h"

#include <QString>
#include <QStringList>

class QObject;
class QWidget;

// An in-memory INI file whose ReadString strips the quotes that keep blanks at the
// ends of a value: a leading single quote is removed, and then a trailing one.
// Doubled quotes inside stay as they are.
class TQVMemIniFile : public TMemIniFile
{
public:
    using TMemIniFile::TMemIniFile;
    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
};

// Frames are widgets that own their own components: a name in a language-file
// section is looked up in the window itself and, when asked, in each of its frames.
// A widget becomes a frame by being marked (frame classes do it in their constructor).
void MarkAsFrame(QWidget* widget);
bool IsFrame(const QObject* object);

// The translatable text of a component under a property name: "Caption" is the
// visible text (buttons, labels, group boxes, tab pages, menus, actions, window
// titles), "Hint" the tool tip; other names are the object's own string property.
bool GetComponentText(const QObject* component, const QString& propName, QString& text);
bool SetComponentText(QObject* component, const QString& propName, const QString& text);

// TranslateComponents with the current language file and the property "Caption".
void TranslateForm(QWidget* form, const QString& section, bool includeFrames = false);

// Sets the texts of the components of form (and, with includeFrames, of its frames)
// from the section of langFile: "<component>=<text>" lines in file order ("'...'"
// de-quoted), "@" the window caption; then applies the "TranslationStrings" map.
// A missing file or section translates nothing; unknown names are skipped.
void TranslateComponents(QWidget* form, const QString& langFile, const QString& section, bool includeFrames,
                         const QString& propName);

// The "TranslationStrings" section as "English=translation" lines.
QStringList LoadTranslationStrings(const TCustomIniFile& ini);
// Every component owned by owner whose text is a key of the map (ignoring case)
// gets the map's value, when that is not empty.
void ApplyTranslationStrings(QObject* owner, const QStringList& translations, const QString& propName);

// The message table.
constexpr int MessageCount = 72;
// Message i (0..71); empty outside the table. Any thread.
QString MsgStr(int index);
// The built-in text of message i.
QString DefaultMsgStr(int index);
// Fills the table from the built-in texts and section "Strings" of the language file
// (GetLangFileName), then turns every TAB into CR LF.
void LoadMessages();
void LoadMessagesFrom(const QString& langFile);
