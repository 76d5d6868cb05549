// "Select" window for file-type names.
#include "settings_dialogs/frm_selectft.h"

#include "foundation/com_collections.h"
#include "foundation/com_profile.h"
#include "foundation/qv_utils_forms.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QVBoxLayout>

// Lets the user tick file-type names and writes the ticked ones into the caller's string list.
// Showing the window fills the rows from the main profile; OK runs StoreList before it closes,
// while Cancel leaves the list untouched. FTList is borrowed and must outlive the window; when it
// is null, all rows start unticked and OK stores nothing.
TSelectFTFrm::TSelectFTFrm(QStringList* AList, QWidget* AParent) : QDialog(AParent), FTList(AList)
{
    setObjectName(QStringLiteral("SelectFTFrm"));
    setWindowTitle(QStringLiteral("Select"));
    SetFormFontDefault(this);
    auto* lay = new QVBoxLayout(this);
    clbTypes = new QListWidget(this);
    clbTypes->setObjectName(QStringLiteral("clbTypes"));
    lay->addWidget(clbTypes);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        StoreList();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    lay->addWidget(buttons);
    resize(260, 320);
}

void TSelectFTFrm::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    LoadList();
}

void TSelectFTFrm::LoadList()
{
    clbTypes->clear();
    TProfileStd* prof = MainProfile();
    if (!prof)
        return;
    TFileTypesArray* types = prof->GetFileTypes();
    // With five types the rows are types 2, 3 and 4; with two or fewer the window shows no rows.
    for (int i = 2; i < types->Count(); ++i) {
        auto* item = new QListWidgetItem(types->GetItem(i)->Name, clbTypes);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(FTList && FTList->contains(types->GetItem(i)->Name) ? Qt::Checked : Qt::Unchecked);
    }
}

void TSelectFTFrm::StoreList()
{
    if (!FTList)
        return;
    // Rebuilt from the rows alone, so a name that matches no row is gone after OK.
    FTList->clear();
    for (int i = 0; i < clbTypes->count(); ++i)
        if (clbTypes->item(i)->checkState() == Qt::Checked)
            *FTList << clbTypes->item(i)->text();
}
