// The hours picker.
#include "scheduler/frm_tthours.h"

#include "foundation/qv_translate.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_thread.h"
#include "platform/sys/sys_msgbox.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

// Each widget gets the dialog as its parent, which deletes it; the raw pointers in the class own
// nothing.
THoursFrm::THoursFrm(QWidget* AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("HoursFrm"));
    setWindowTitle(QStringLiteral("Hours"));
    auto* l = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    for (int h = 0; h < 24; ++h) {
        // Object names run one ahead of the hours: index 0 shows "00" and is named CheckBox1,
        // index 23 shows "23" and is CheckBox24.
        CheckBox[h] = new QCheckBox(QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0')), this);
        CheckBox[h]->setObjectName(QStringLiteral("CheckBox%1").arg(h + 1));
        // Six boxes a row: hour 13 lands in row 2, column 1.
        grid->addWidget(CheckBox[h], h / 6, h % 6);
    }
    l->addLayout(grid);
    CheckBox25 = new QCheckBox(QStringLiteral("All"), this);
    CheckBox25->setObjectName(QStringLiteral("CheckBox25"));
    l->addWidget(CheckBox25);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Minutes:"), this));
    edMinutes = new QLineEdit(this);
    edMinutes->setObjectName(QStringLiteral("edMinutes"));
    edMinutes->setToolTip(QStringLiteral("E.g. 10 or 5, 15, 35"));
    row->addWidget(edMinutes, 1);
    row->addWidget(new QLabel(QStringLiteral("Seconds:"), this));
    UpDown2 = new QSpinBox(this);
    UpDown2->setObjectName(QStringLiteral("UpDown2"));
    UpDown2->setRange(0, 59);
    row->addWidget(UpDown2);
    l->addLayout(row);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btOK = new QPushButton(QStringLiteral("OK"), this);
    btOK->setDefault(true);
    btCancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);
    l->addLayout(buttons);
    // The clicked signal comes from the user and not from setChecked, so SetControlsFromString
    // does not set this off. The link runs one way: unchecking a single hour leaves "All" as it
    // was.
    connect(CheckBox25, &QCheckBox::clicked, this, [this](bool AOn) {
        for (QCheckBox* b : CheckBox)
            b->setChecked(AOn);
    });
    connect(btOK, &QPushButton::clicked, this, [this] { OKClick(); });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void THoursFrm::SetControlsFromString(const QString& AHours)
{
    for (int i = 0; i < 24 && i < AHours.size(); ++i)
        if (AHours.at(i) == QLatin1Char('1'))
            CheckBox[i]->setChecked(true);
}

// Array order is hour order, so character h stands for hour h, the form SetControlsFromString
// reads back.
QString THoursFrm::GetStringFromControls() const
{
    QString s;
    for (const QCheckBox* b : CheckBox)
        s += b->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

void THoursFrm::OKClick()
{
    // The parsed numbers are dropped, only the verdict counts. After a refusal the dialog stays
    // open with the entry kept for correction.
    QList<int> minutes;
    if (!ParseMinuteList(edMinutes->text(), minutes)) {
        MyMessageBox(MsgStr(55), QStringLiteral("Error"), MB_ICONERROR);
        return;
    }
    accept();
}
