#pragma once

// The event editor: one scheduler event's settings in a modal dialog. It edits the
// TSchedule it is given and never touches the event list; the hours picker's and the
// sweepers dialog's values are held here and written with everything else on OK, so
// Cancel leaves the event as it was. Main thread only.

#include "scheduler/sv_sweepers_forms.h"

#include <QDialog>

#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimeEdit;
class QToolButton;
class TSchedule;
class TTBar;

// The text a CD_SV_SCHEDULERTEXT message or the track-list dialog hands to the next new event.
QString PendingEventFileName();
void SetPendingEventFileName(const QString& AText);

// The 40 command words of the action box, in their order.
const QStringList& EventCommandWords();
// "Media Files, Playlists|line.in;*.m3u;*.m3u8;*.<ext>..." with the playable extensions.
QString EventMediaFileFilter();

class TEventFrm : public QDialog
{
    Q_OBJECT
public:
    explicit TEventFrm(QWidget* AParent = nullptr);
    ~TEventFrm() override;

    TSchedule* EditItem = nullptr; // owned by the caller, or by the editor after "Save as new"
    bool IsNew = false;
    bool DeleteItem = false;
    bool SaveAsNew = false;
    QString TmpFilename; // the multi-action text; empty in single-action mode
    bool noupd = false;

    // The copy "Save as new" made, for the caller to add to the list.
    std::unique_ptr<TSchedule> TakeNewItem();

    // What showing does: translation, layout, then LoadFromEvent.
    void FormShow();
    void LoadFromEvent();
    // Writes the controls into AEvent (EditItem when null).
    void SaveToEvent(TSchedule* AEvent = nullptr);
    void SetActionText(const QString& AText);
    // The action-kind rules on the current action text.
    void FileChanged();
    bool PlaysTracks() const;
    void UpdateRepeats();

    // Buttons.
    void Button1Click(); // OK
    void Button6Click(); // Delete Event
    void Button7Click(); // Save as new
    void btDefaultClick();
    void Button5Click(); // hours picker
    void btFillersClick();
    void BitBtn1Click(); // wizard
    void BitBtn3Click(); // actions dialog
    void Button4Click(); // select file
    void btEditClick();
    void Button3Click(); // help
    void SetIntervalMinutes(int AMinutes);

    // The values held for the hours picker and the sweepers dialog.
    QString HeldHours, HeldMinutes, HeldSeconds;
    TFillerOptions HeldFillers;

    QComboBox* _file;
    QLineEdit* edMultipleActns;
    QLineEdit* edTaskName;
    QComboBox* edGroupName;
    QLabel* Panel1; // the colour sample
    uint32_t FontColorValue = 0, BackColorValue = 0;
    QRadioButton* Label2; // time mode
    QTimeEdit* _time;
    QRadioButton* rbHours;
    QPushButton* Button5;
    QCheckBox* Label1; // "Date:"
    QDateEdit* _date;
    QToolButton* btDate;
    QMenu* pmDate;
    QAction* EveryYear1;
    QGroupBox* GroupBox1; // "Days of week" (checkable)
    QCheckBox* cb_day[7];
    QCheckBox* chWeeks;
    QCheckBox* chw[5];
    QCheckBox* chDTMF;
    QLineEdit* edDTMF;
    QCheckBox* chDTMFOnly;
    QCheckBox* chEndDTMF;
    QLineEdit* edEndDTMF;
    QCheckBox* cbRepeat;
    QSpinBox* edRepeatPer; // Edit1 with its up-down
    QToolButton* btInterval;
    QMenu* pmInterval;
    QCheckBox* Label7;     // limit the repeats
    QSpinBox* edRepeatCnt; // Edit2 with its up-down
    QLabel* Label10;       // last repeat
    QLabel* imgRptError;
    QLabel* imgRptWarning;
    QLabel* lbRepeatFriendly;
    QComboBox* cbExpires;
    QCheckBox* chDateDel;
    QDateEdit* DateDel;
    QTimeEdit* TimeDel;
    QToolButton* btExpDate;
    QMenu* pmExpDate;
    QAction* EveryYear2;
    QCheckBox* chEnabledEvent;
    QCheckBox* chDoNotActionWhenStop;
    QCheckBox* rightnow;
    QCheckBox* cbQueue;
    QCheckBox* cbDelPrev;
    QCheckBox* cbClearPlaylist;
    QCheckBox* chPlaylistEnd;
    QCheckBox* cbShuffle;
    QCheckBox* cbDoNotDelete;
    QCheckBox* cbAbove;
    QLabel* lbAboveAirDetails;
    QLabel* lbGain;
    TTBar* tbgain;
    QLabel* Label13;
    QCheckBox* chPausePlaylist;
    QCheckBox* chTaskNameIsTitle;
    QCheckBox* chFillers;
    QPushButton* btFillers;
    QCheckBox* chMaxTimeWaitOn;
    QSpinBox* uMaxTimeWaitMin;
    QSpinBox* uMaxTimeWaitSec;
    QLabel* lbWaitMin;
    QLabel* lbWaitSec;
    QLabel* lbWaitAction;
    QComboBox* cbWaitAction;
    QPushButton* Button1; // OK
    QPushButton* Button2; // Cancel
    QPushButton* Button6; // Delete Event
    QPushButton* Button7; // Save as new
    QPushButton* btDefault;
    QPushButton* Button3; // ?
    QToolButton* BitBtn1; // wizard
    QToolButton* Button4; // select file
    QToolButton* btEdit;
    QToolButton* BitBtn3; // multiple actions
    QMenu* PopupMenu1;    // colours
    // Hidden labels that carry the translated item texts of the two lists.
    QLabel *lbDelete, *lbPlay, *exp0, *exp1, *exp2;

protected:
    void showEvent(QShowEvent* AEvent) override;
    bool eventFilter(QObject* AObject, QEvent* AEvent) override;

private:
    void CreateControls();
    QGroupBox* CreateActionBox();
    QGroupBox* CreateTimeBox();
    QGroupBox* CreateDaysBox(QGroupBox* ATimeBox);
    void CreateIntervalMenu();
    QGroupBox* CreateOptionsBox();
    void Connect();
    void SetInsertOptionsEnabled(bool AEnabled);
    void UpdateEditActionButton();
    void cbAboveClick();
    void TimeModeClick();
    void RepeatLimitClick();
    void SetEveryYear(QDateEdit* AEdit, bool AOn);
    void ShowColours();
    QString FMediaFilter;
    std::unique_ptr<TSchedule> FNewItem;
    bool FShown = false;
};
