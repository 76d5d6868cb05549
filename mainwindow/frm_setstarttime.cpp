// The "Start time" dialog of the playlist view.

#include "mainwindow/frm_setstarttime.h"

#include "foundation/com_profile.h"
#include "foundation/qv_auxfont.h"
#include "foundation/qv_okcancel.h"
#include "foundation/qv_translate.h"
#include "playout/frm_itemeditors.h"

#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {
// Kept between uses of the dialog while the program runs. A first proposal includes the date;
// after OK it is a time of day alone.
TDateTime GLastChosen = 0;
}

TDateTime LastChosenStartTime()
{
    return GLastChosen;
}

void SetLastChosenStartTime(TDateTime AValue)
{
    GLastChosen = AValue;
}

TfrmSetStartTime::TfrmSetStartTime(QWidget* AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("frmSetStartTime"));
    setWindowTitle(QStringLiteral("Start time"));
    auto* l = new QVBoxLayout(this);
    auto* lb = new QLabel(QStringLiteral("Set start time for track:"), this);
    lb->setObjectName(QStringLiteral("Label1"));
    l->addWidget(lb);
    auto* row = new QHBoxLayout;
    dtpTime = new QTimeEdit(this);
    dtpTime->setObjectName(QStringLiteral("dtpTime"));
    dtpTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    cbContinuous = new QCheckBox(QStringLiteral("Continuous calculation"), this);
    cbContinuous->setObjectName(QStringLiteral("cbContinuous"));
    row->addWidget(dtpTime);
    row->addWidget(cbContinuous);
    row->addStretch();
    l->addLayout(row);
    auto* note = new QLabel(
        QStringLiteral("Note: start time used for calculation purposes only, this will not start the playback."), this);
    note->setObjectName(QStringLiteral("Label2"));
    note->setWordWrap(true);
    l->addWidget(note);
    l->addLayout(NewOkCancelRow(this, btOK, btCancel));
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The time has no use in continuous mode. A new box is unchecked and the field enabled, so the
    // two agree before the first toggle.
    connect(cbContinuous, &QCheckBox::toggled, dtpTime, [this](bool AOn) { dtpTime->setEnabled(!AOn); });
    setFixedWidth(380);
    setFixedHeight(sizeHint().height());
}

void TfrmSetStartTime::showEvent(QShowEvent* AEvent)
{
    ApplyAuxFont(this);
    TranslateForm(this, QStringLiteral("StartTime.Captions"), true);
    QDialog::showEvent(AEvent);
}

TDateTime NextFullHour(TDateTime ANow)
{
    const int hour = HourOf(ANow);
    // 14:25 gives 15:00. After 23:00 there is no hour 24 to encode, so the result is 00:00 of the
    // same date; the dialog shows only the time part.
    return DateOf(ANow) + (hour == 23 ? 0.0 : EncodeTime(hour + 1, 0, 0, 0));
}

TDateTime ShowSetStartTimeDialog(bool& AContinuous)
{
    AContinuous = false;
    // The proposal is stored before the dialog runs, so it stays the same at the next use even
    // after a cancel.
    if (GLastChosen == 0)
        GLastChosen = NextFullHour(Now());
    TfrmSetStartTime dlg;
    dlg.dtpTime->setTime(DateTimeToQt(GLastChosen).time());
    const TProfileStd* p = MainProfile();
    // Without a profile the box starts unchecked.
    dlg.cbContinuous->setChecked(p && p->ContinuousStartTime);
    if (RunEditorDialog(&dlg) != QDialog::Accepted)
        return 0;
    AContinuous = dlg.cbContinuous->isChecked();
    const QTime t = dlg.dtpTime->time();
    TDateTime result = EncodeTime(t.hour(), t.minute(), t.second(), 0);
    // Zero would read as a cancel to the caller and as "none yet" in GLastChosen. The field shows
    // whole seconds, so the 2 ms stay out of sight, and confirming midnight again gives the same
    // value.
    if (t.hour() == 0 && t.minute() == 0 && t.second() == 0)
        result += EncodeTime(0, 0, 0, 2);
    // Remembered with continuous calculation checked too.
    GLastChosen = result;
    return result;
}
