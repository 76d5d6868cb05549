#include "library/frm_columns.h"

#include "foundation/qv_auxfont.h"
#include "foundation/qv_translate.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTreeView>
#include <QVBoxLayout>

TColumnsFrm::TColumnsFrm(QTreeView* ATree, QWidget* AParent) : QDialog(AParent), FTree(ATree)
{
    setObjectName(QStringLiteral("ColumnsFrm"));
    setWindowTitle(QStringLiteral("Select columns"));
    auto* layout = new QVBoxLayout(this);
    QAbstractItemModel* model = ATree->model();
    for (int c = 0; model && c < model->columnCount(); ++c) {
        auto* check = new QCheckBox(model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), this);
        check->setChecked(!ATree->header()->isSectionHidden(c));
        layout->addWidget(check);
        FChecks.append(check);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("Buttons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &TColumnsFrm::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TColumnsFrm::reject);
    layout->addWidget(buttons);
    TranslateForm(this, QStringLiteral("ColumnEditor.Captions"));
    ApplyAuxFont(this);
}

bool TColumnsFrm::ShowForm(QTreeView* ATree, QWidget* AParent)
{
    TColumnsFrm frm(ATree, AParent);
    return frm.exec() == QDialog::Accepted;
}

void TColumnsFrm::accept()
{
    for (int c = 0; c < FChecks.size(); ++c)
        FTree->header()->setSectionHidden(c, !FChecks[c]->isChecked());
    QDialog::accept();
}
