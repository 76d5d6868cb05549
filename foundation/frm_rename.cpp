#include "foundation/frm_rename.h"

#include "foundation/qv_named.h"
#include "foundation/qv_translate.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TRenameFrm::TRenameFrm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("RenameFrm"));
    setWindowTitle(QStringLiteral("Rename"));
    auto* layout = new QVBoxLayout(this);
    edString = NewNamed<QLineEdit>(QStringLiteral("edString"), this);
    edString->setMinimumWidth(300);
    layout->addWidget(edString);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btOK = NewNamed<QPushButton>(QStringLiteral("btOK"), QStringLiteral("OK"), this);
    btOK->setDefault(true);
    Button7 = NewNamed<QPushButton>(QStringLiteral("Button7"), QStringLiteral("Cancel"), this);
    buttons->addWidget(btOK);
    buttons->addWidget(Button7);
    layout->addLayout(buttons);
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button7, &QPushButton::clicked, this, &QDialog::reject);
    FormCreate();
}

void TRenameFrm::FormCreate()
{
    // Only the width may change.
    const int h = sizeHint().height();
    setMinimumHeight(h);
    setMaximumHeight(h);
}

void TRenameFrm::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TRenameFrm::FormShow()
{
    TranslateForm(this, QStringLiteral("RenameForm.Captions"));
}

bool MyInputQuery(const QString& caption, QString& text)
{
    TRenameFrm form;
    form.setWindowTitle(caption);
    form.edString->setText(text);
    if (form.exec() != QDialog::Accepted)
        return false;
    text = form.edString->text();
    return true;
}

QString MyInputBox(const QString& caption, const QString& defaultText)
{
    QString text = defaultText;
    MyInputQuery(caption, text);
    return text;
}
