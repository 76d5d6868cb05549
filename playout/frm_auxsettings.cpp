#include "playout/frm_auxsettings.h"

#include "foundation/qv_auxfont.h"
#include "foundation/qv_named.h"
#include "foundation/qv_okcancel.h"
#include "foundation/qv_translate.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

TAuxSettingsFrm::TAuxSettingsFrm(QWidget* AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("AuxSettingsFrm"));
    setWindowTitle(QStringLiteral("AUX"));
    auto* grid = new QGridLayout(this);
    Label1 = NewNamed<QLabel>(QStringLiteral("Label1"), QStringLiteral("Output device:"), this);
    cbOutput = NewNamed<QComboBox>(QStringLiteral("cbOutput"), this);
    cbOutput->addItems({QStringLiteral("None"), QStringLiteral("Main soundcard"), QStringLiteral("AUX1"),
                        QStringLiteral("AUX2")});
    cbOutput->setMinimumWidth(180);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(cbOutput, 0, 1);
    grid->addLayout(NewOkCancelRow(this, btOK, btCancel), 1, 0, 1, 2);
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

int TAuxSettingsFrm::OutputIndex() const
{
    return cbOutput->currentIndex();
}

void TAuxSettingsFrm::SetOutputIndex(int AIndex)
{
    cbOutput->setCurrentIndex(AIndex >= 0 && AIndex < cbOutput->count() ? AIndex : -1);
}

void TAuxSettingsFrm::showEvent(QShowEvent* AEvent)
{
    TranslateForm(this, QStringLiteral("Aux.Settings.Captions"));
    ApplyAuxFont(this);
    QDialog::showEvent(AEvent);
}

bool EditAuxOutput(int& AIndex, QWidget* AParent)
{
    TAuxSettingsFrm dlg(AParent);
    dlg.SetOutputIndex(AIndex);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    AIndex = dlg.OutputIndex();
    return true;
}
