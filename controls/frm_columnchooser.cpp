// The column chooser design the tree views share.
#include "controls/frm_columnchooser.h"

#include "foundation/qv_auxfont.h"
#include "foundation/qv_translate.h"
#include "platform/sys/sys_msgbox.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// A function-local static is built on first use, so a runner can be installed at any point of the
// program's start.
TColumnChooserRunner& Runner()
{
    static TColumnChooserRunner r;
    return r;
}

QWidget* MainWindowOf()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w) && w->isVisible())
            return w;
    return nullptr;
}

} // namespace

// The order matters: captions, font and entries are set before the size is taken, because the size
// hint depends on them.
TColumnChooserFrm::TColumnChooserFrm(QTreeView* AListView, const QString& AObjectName, const QString& ACaption,
                                     const QString& ASection, QWidget* AParent)
    : QDialog(AParent), FListView(AListView)
{
    setObjectName(AObjectName);
    setWindowTitle(ACaption);
    auto* l = new QVBoxLayout(this);
    lbColumns = new QListWidget(this);
    lbColumns->setObjectName(QStringLiteral("lbColumns"));
    l->addWidget(lbColumns, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    btOK = new QPushButton(QStringLiteral("OK"), this);
    btOK->setObjectName(QStringLiteral("btOK"));
    btOK->setDefault(true);
    btCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    row->addWidget(btOK);
    row->addWidget(btCancel);
    l->addLayout(row);
    // accept is virtual, so the click reaches the override below and applies the choice, although
    // the connection names QDialog's method.
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    TranslateForm(this, ASection);
    ApplyAuxFont(this);
    FillList();
    // The larger value wins in each direction: a hint of 300 x 200 gives 300 x 320.
    setFixedSize(sizeHint().expandedTo(QSize(240, 320)));
    if (QWidget* main = MainWindowOf())
        move(main->frameGeometry().center() - rect().center());
}

// Row i stands for the column with logical index i, which ApplyColumnChoice relies on; the rows
// must not be sorted or filtered. Without a tree or model the list stays empty.
void TColumnChooserFrm::FillList()
{
    lbColumns->setUpdatesEnabled(false);
    lbColumns->clear();
    QAbstractItemModel* m = FListView ? FListView->model() : nullptr;
    const QHeaderView* h = FListView ? FListView->header() : nullptr;
    // A model exists only when there is a tree, so the test of m also covers the header used in
    // the loop.
    for (int i = 0; m && i < m->columnCount(); ++i) {
        auto* item = new QListWidgetItem(m->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString(), lbColumns);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(h->isSectionHidden(i) ? Qt::Unchecked : Qt::Checked);
    }
    lbColumns->setUpdatesEnabled(true);
}

void TColumnChooserFrm::ApplyColumnChoice()
{
    QHeaderView* h = FListView->header();
    // Stops at the shorter of list and header, so a column count that changed while the dialog was
    // open does no harm: columns without an entry keep their visibility.
    for (int i = 0; i < lbColumns->count() && i < h->count(); ++i)
        h->setSectionHidden(i, lbColumns->item(i)->checkState() != Qt::Checked);
}

void TColumnChooserFrm::accept()
{
    // Applied before closing, so the header is already up to date when exec() returns to the
    // caller.
    ApplyColumnChoice();
    QDialog::accept();
}

void SetColumnChooserRunner(TColumnChooserRunner ARunner)
{
    Runner() = std::move(ARunner);
}

int RunColumnChooser(TColumnChooserFrm* ADialog)
{
    // An installed runner comes before the non-interactive check, so it also answers in such runs.
    // The dialog is not deleted here on any path.
    if (Runner())
        return Runner()(ADialog);
    if (MessageBoxNonInteractive()) {
        qInfo("%s: not shown in a non-interactive run", qPrintable(ADialog->windowTitle()));
        return QDialog::Rejected;
    }
    return ADialog->exec();
}
