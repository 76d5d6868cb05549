#pragma once

// The editors of the special playlist entries: one small modal dialog per kind of
// entry (stream URL, track list, line input, spoken text, time announcement, DTMF,
// timed pause, command), the dispatcher that opens the right one for an existing
// entry, and the URL history. The teaser editor is in frm_teaser.h. Every dialog can
// be filled and accepted without exec(): set its fields and call its btOKClick; the
// Edit* functions run it through the editor dialog runner. Main thread only.

#include <QDialog>
#include <QString>

#include <functional>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

// Runs an editor modally and answers its QDialog::DialogCode. The default runs exec(); in the non-interactive
// mode it logs and answers Rejected. Tests install one that fills and accepts the dialog.
using TEditorDialogRunner = std::function<int(QDialog* ADialog)>;
void SetEditorDialogRunner(TEditorDialogRunner ARunner); // empty: back to the default
int RunEditorDialog(QDialog* ADialog);

// The OK and Cancel row the editors share; btOK is the default button.
class TItemEditorDlg : public QDialog
{
    Q_OBJECT
public:
    TItemEditorDlg(QWidget* AParent, const QString& AName, const QString& ACaption, const QString& ASection);

    QPushButton* btOK;
    QPushButton* btCancel;

    // Checks the fields, makes the result and accepts; a refused field keeps the dialog open.
    virtual void btOKClick() = 0;

protected:
    void showEvent(QShowEvent* AEvent) override;
    // Adds the buttons (and an optional help button opening ATopic) below the fields.
    void AddButtons(QBoxLayout* ALayout, const QString& AHelpTopic = {});

private:
    QString FSection;
};

// "Enter URL".
class TStringQryFrm : public TItemEditorDlg
{
    Q_OBJECT
public:
    explicit TStringQryFrm(QWidget* AParent = nullptr);
    // The history's lines, each without its duration, duplicates dropped.
    void SetHistory(const QString& AHistory);
    void SetHideTitle(bool AHide);
    void FillFrom(const QString& AEntry, const QString& ATitle);
    void btOKClick() override;

    QComboBox* cbURL;
    QCheckBox* chPodcast;
    QSpinBox* seHours;
    QSpinBox* seMinutes;
    QSpinBox* seSeconds;
    QLabel* lbTitle;
    QLineEdit* edTitle;

    QString Entry, Title; // set by OK
};

// "Add Track List".
class TfrmAddTrackList : public TItemEditorDlg
{
    Q_OBJECT
public:
    explicit TfrmAddTrackList(QWidget* AParent = nullptr);
    void FillFrom(const QString& AEntry);
    int Flags() const;
    void btOKClick() override;
    // "Create event...": the series command; the result when opened for an event, else handed to the scheduler.
    void btCreateEventClick();

    QLineEdit* edPath;
    QPushButton* btSelectPlaylist;
    QPushButton* btSelectFolder;
    QRadioButton* rbRandom;
    QRadioButton* rbInOrder;
    QRadioButton* rbSeries;
    QCheckBox* chRecurse;
    QCheckBox* chIgnoreRules;
    QPushButton* btRepeat;
    QPushButton* btCreateEvent;

    bool ForEvent = false; // opened by the event editor, which wants the series command as the result
    QString Entry;         // set by OK (or by "Create event..." for an event)

private:
    void UpdateControls();
};

// "Line Input".
class TFrmAddLineIn : public TItemEditorDlg
{
    Q_OBJECT
public:
    explicit TFrmAddLineIn(QWidget* AParent = nullptr);
    void SetHideTitle(bool AHide);
    void btOKClick() override;

    QComboBox* cbInput;
    QSpinBox* seMinutes;
    QSpinBox* seSeconds;
    QLabel* lbTitle;
    QLineEdit* edTitle;

    QString Entry, Title;
};

// "Text-to-Speech".
class TAddTTSFrm : public TItemEditorDlg
{
    Q_OBJECT
public:
    explicit TAddTTSFrm(QWidget* AParent = nullptr);
    void FillFrom(const QString& AEntry);
    void btOKClick() override;

    QPlainTextEdit* mmText;
    QPushButton* btSelectFile;
    QComboBox* cbSpeed; // "-9" .. "9"; item 9 is "0"

    QString Entry;
};

// "Say time".
class TAddSayTimeFrm : public TItemEditorDlg
{
    Q_OBJECT
public:
    explicit TAddSayTimeFrm(QWidget* AParent = nullptr);
    void btOKClick() override;

    QLineEdit* edFolder;
    QPushButton* btBrowse;

    QString Entry;
};

// "DTMF Tone Generator".
class TDTMFGenFrm : public TItemEditorDlg
{
    Q_OBJECT
public:
    explicit TDTMFGenFrm(QWidget* AParent = nullptr);
    void FillFrom(const QString& AEntry);
    void btOKClick() override;

    QLineEdit* edSequence;

    QString Entry;
};

// "Timed pause".
class TTimedPauseFrm : public TItemEditorDlg
{
    Q_OBJECT
public:
    explicit TTimedPauseFrm(QWidget* AParent = nullptr);
    void FillFrom(const QString& AEntry, const QString& ATitle);
    void btOKClick() override;

    QSpinBox* seSeconds;
    QLineEdit* edTitle;

    QString Entry, Title;
};

// "Insert command".
class TInsCommandFrm : public TItemEditorDlg
{
    Q_OBJECT
public:
    explicit TInsCommandFrm(QWidget* AParent = nullptr);
    void btOKClick() override;
    // The scheduler wizard's command into the box (nothing while the wizard is not there).
    void btWizardClick();

    QComboBox* cbCommand;
    QPushButton* btWizard;

    QString Entry;
};

// Each answers true after OK, with the results set; false after Cancel, with them emptied.
bool EditURLItem(QString& AEntry, QString& ATitle, const QString& AHistory, bool AHideTitle,
                 const QString& AOldEntry = {}, const QString& AOldTitle = {});
// AForEvent: the event editor asks, and "Create event..." gives the series command as the entry.
bool EditTrackListItem(QString& AEntry, const QString& AOldEntry = {}, bool AForEvent = false);
bool EditLineInItem(QString& AEntry, QString& ATitle, bool AHideTitle);
bool EditTTSItem(QString& AEntry, const QString& AOldEntry = {});
bool EditSayTimeItem(QString& AEntry);
bool EditDTMFItem(QString& AEntry, const QString& AOldEntry = {});
bool EditPauseItem(QString& AEntry, QString& ATitle, const QString& AOldEntry = {}, const QString& AOldTitle = {});
bool EditCommandItem(QString& AEntry);

// Opens the editor that fits AEntry (spoken text, track list, URL, pause, DTMF, teaser, comment). 0: none
// fits; 1: one fits but ATestOnly was asked or the user cancelled; 2: changed, with the outs set.
int EditSpecialItem(const QString& AEntry, const QString& ATitle, QString& AOutEntry, QString& AOutTitle,
                    bool AHideTitle, bool ATestOnly);

// Puts AURL first in the profile's UrlHistory (moved there when present), keeping at most 20 lines.
void AddURLHistory(const QString& AURL);
// The history text with AURL added first: the rule AddURLHistory applies.
QString AddToURLHistory(const QString& AHistory, const QString& AURL);
