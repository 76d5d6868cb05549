// The program picker of the command wizard.
#include "scheduler/frm_run.h"

#include "foundation/qv_translate.h"
#include "scheduler/sv_scheduler_ui.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Shows a modal box with one line of text that the user types or fills by browsing, and leaves the
// result in Edit1 for the caller. The constructor builds the layout with built-in English texts,
// and showEvent replaces them with translated ones. The dialog sends no signal of its own with the
// text: the caller reads Edit1 after the dialog was accepted and while the object still exists.
TFrmRun::TFrmRun(QWidget* AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("FrmRun"));
    setWindowTitle(QStringLiteral("Select program"));
    auto* l = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Type the name of a program, document, or URL:"), this);
    label->setObjectName(QStringLiteral("Label1"));
    l->addWidget(label);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setMinimumWidth(360);
    l->addWidget(Edit1);
    auto* row = new QHBoxLayout;
    Button1 = new QPushButton(QStringLiteral("Browse..."), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("OK"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setDefault(true);
    Button3 = new QPushButton(QStringLiteral("Cancel"), this);
    Button3->setObjectName(QStringLiteral("Button3"));
    row->addWidget(Button1);
    row->addStretch(1);
    row->addWidget(Button2);
    row->addWidget(Button3);
    l->addLayout(row);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button3, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmRun::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    // Runs on each show, after the constructor has given the controls their names and default
    // texts.
    TranslateForm(this, QStringLiteral("Run.Captions"));
}

void TFrmRun::Button1Click()
{
    // Programs here carry no extension: every file is offered.
    const QString fn = SchedOpenFile(this, {}, QStringLiteral("All files|*"));
    // An empty name means nothing was picked, so whatever was already typed stays.
    if (!fn.isEmpty())
        Edit1->setText(fn);
}
