// The column chooser of a scheduler pane.
#include "scheduler/frm_schedulercolumns.h"

#include "controls/qvvirtualtrees.h"
#include "foundation/com_collections.h"
#include "foundation/qv_auxfont.h"
#include "foundation/qv_translate.h"
#include "scheduler/fr_scheduler.h"
#include "scheduler/sv_scheduler_ui.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TSchedulerColumnsFrm::TSchedulerColumnsFrm(TSchedulerFr* AFrame, QWidget* AParent) : QDialog(AParent), FFrame(AFrame)
{
    setObjectName(QStringLiteral("SchedulerColumnsFrm"));
    setWindowTitle(QStringLiteral("Select scheduler columns"));
    auto* l = new QVBoxLayout(this);
    CL = new QListWidget(this);
    CL->setObjectName(QStringLiteral("CL"));
    l->addWidget(CL, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    row->addWidget(Button1);
    row->addWidget(Button2);
    l->addLayout(row);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    QAbstractItemModel* m = FFrame->Tree()->model();
    const QHeaderView* h = FFrame->Tree()->header();
    for (int i = 0; i < m->columnCount(); ++i) {
        auto* item = new QListWidgetItem(m->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString(), CL);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(h->isSectionHidden(i) ? Qt::Unchecked : Qt::Checked);
    }
    resize(260, 300);
}

void TSchedulerColumnsFrm::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    TranslateForm(this, QStringLiteral("SchedulerColumnEditor.Captions"));
    ApplyAuxFont(this);
}

void TSchedulerColumnsFrm::Button1Click()
{
    QHeaderView* h = FFrame->Tree()->header();
    for (int i = 0; i < CL->count() && i < h->count(); ++i)
        h->setSectionHidden(i, CL->item(i)->checkState() != Qt::Checked);
    accept();
}

void TSchedulerColumnsFrm::ShowForm(TSchedulerFr* AFrame)
{
    {
        TSchedulerColumnsFrm frm(AFrame, AFrame);
        SchedRunDialog(&frm);
    }
    AFrame->EventListHeaderDragged(); // the first visible column carries the tree
}
