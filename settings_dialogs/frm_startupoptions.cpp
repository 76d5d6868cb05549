// "Startup Options" window.
#include "settings_dialogs/frm_startupoptions.h"

#include "foundation/com_playerini.h"
#include "foundation/qv_auxfont.h"
#include "foundation/qv_translate.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

// Shows the two start-up settings in a small window and copies them back on request. The
// constructor builds the controls, translates them and then fills them from the player settings.
// OK just closes the window with an accepted result; the check box and the spin box hold the
// edited values until UpdateSettings stores them.
TStartupOptionsFrm::TStartupOptionsFrm(QWidget* AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("StartupOptionsFrm"));
    setWindowTitle(QStringLiteral("Startup Options"));
    auto* lay = new QVBoxLayout(this);
    chStartMinimized = new QCheckBox(QStringLiteral("Start minimized"), this);
    chStartMinimized->setObjectName(QStringLiteral("chStartMinimized"));
    lay->addWidget(chStartMinimized);
    auto* row = new QHBoxLayout;
    auto* lbDelay = new QLabel(QStringLiteral("Delay startup"), this);
    lbDelay->setObjectName(QStringLiteral("lbDelay"));
    edDelay = new QSpinBox(this);
    edDelay->setObjectName(QStringLiteral("edDelay"));
    // QSpinBox clamps to this range, so it must be set before the value is loaded: a stored delay
    // of 250 would show as 100, and UpdateSettings would then store 100.
    edDelay->setRange(0, 100);
    auto* lbSeconds = new QLabel(QStringLiteral("seconds"), this);
    lbSeconds->setObjectName(QStringLiteral("lbSeconds"));
    row->addWidget(lbDelay);
    row->addWidget(edDelay);
    row->addWidget(lbSeconds);
    row->addStretch();
    lay->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    // The button box creates its OK button itself, so the object name has to be set afterwards.
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    lay->addWidget(buttons);
    TranslateForm(this, QStringLiteral("StartupOptions.Captions"));
    ApplyAuxFont(this);
    if (TPlayerIni* ps = PlayerIni()) {
        chStartMinimized->setChecked(ps->StartMinimized);
        edDelay->setValue(ps->StartupDelay);
    }
}

// Changes just the settings object in memory and does nothing when there is none.
void TStartupOptionsFrm::UpdateSettings()
{
    if (TPlayerIni* ps = PlayerIni()) {
        ps->StartMinimized = chStartMinimized->isChecked();
        ps->StartupDelay = edDelay->value();
    }
}
