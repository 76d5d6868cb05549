#pragma once

// Window-side helpers shared by the forms: fonts that keep their controls' size and
// style differences, pixel-density scaling, groups of controls, a menu popped up
// below a button, a form pulled back onto the screen, help pages and a duration in
// days, hours and minutes. Main thread only.

#include <QList>
#include <QString>

#include <stdexcept>

class QFont;
class QLabel;
class QMenu;
class QSpinBox;
class QWidget;

// Gives a form (a window) or a frame a new font. Controls with a font of their own
// keep their size difference to the form's font and their extra styles; those are
// the controls in the form's face, or all of them with all set. Level meters keep
// their font. Anything else raises std::invalid_argument.
void SetFormFont(QWidget* form, const QFont& font, bool all);
void SetFormFontDefault(QWidget* form); // the desktop's general face at 9 points
// Controls made after their form changed from oldFont to newFont by SetFormFont (without
// all) take the font that call gives controls of their kind.
void FollowFormFont(QWidget* controls, const QFont& oldFont, const QFont& newFont);
// For screen readers: every button under owner whose caption is empty takes its hint as caption.
void SetEmptyButtonCaptionsFromHints(QWidget* owner);

// Pixels per inch of the monitor the main window is on (cached for 30 s).
int GetCurrentMonitorPPI();
int ScaleForPPI(int value); // value * PPI / 96, rounded
// Fonts sized in pixels take height * PPI / designPPI when the two differ.
void ScaleFontsForPPI(const QList<QFont*>& fonts, int designPPI);

void SetControlsEnabled(const QList<QWidget*>& controls, bool value);
void SetControlsVisible(const QList<QWidget*>& controls, bool value);
void SetControlsLeft(const QList<QWidget*>& controls, int value);
// The widest control's width; limit (when above 0) caps it.
int GetMaxControlWidth(const QList<QWidget*>& controls, int limit);
// The first control moves to newLeft; the others keep their distance to the one before.
void MoveControlsKeepSpacing(const QList<QWidget*>& controls, int newLeft);
// The label's left edge + its text width + the scaled gap.
int GetLabelRightEdge(const QLabel* label, int gap);

// Centres the form on the screen when it lies on no monitor.
void CenterFormIfOffscreen(QWidget* form);
// Pops the menu up at the control's bottom-left corner, unless the previous menu
// closed no more than 100 ms ago (the click that closed it must not reopen it).
// True when the menu was shown.
bool PopupMenuBelow(QWidget* control, QMenu* menu);

// The help is the language folder's HTML pages; its "help file" (help.chm) names that folder.
// The page that a help file (or "<help file>::/<page>") opens: the page beside the help
// file, or the folder's contents page (index.htm) when there is no such page.
QString HelpPagePath(const QString& helpFile);
// Opens a help file (or a page "::/<page>" beside it) in the desktop's browser; with no
// browser, a message names the page.
void ShowHelpFile(const QString& helpFile);
void ShowHelpTopic(const QString& helpFile, const QString& topic);

// The day, hour and minute words of ShowMinutesAsDaysHours (empty until set).
void SetDurationUnitWords(const QString& day, const QString& hour, const QString& minute);
// Shows the spin box's minutes as "(1 d 1 h)" in the label; hides the label below
// an hour.
void ShowMinutesAsDaysHours(const QSpinBox* upDown, QLabel* label);
QString MinutesAsDaysHoursText(int minutes); // the label text; empty when hidden
