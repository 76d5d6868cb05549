// The custom encoders list.
#include "broadcast/frm_customencoder.h"

#include "broadcast/sv_encoders.h"
#include "foundation/com_broadcast.h"
#include "foundation/qv_named.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_thread.h"
#include "platform/sys/sys_msgbox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

// Builds a list with three edits beside it and keeps both in step with the settings'
// CustomEncoders. A list row and an encoder's index are the same number, so the list is refilled
// whenever an encoder is added or deleted. ListNames refills it, SelectionChanged copies the
// chosen encoder into the edits, and WriteBack carries each text change the other way. InUpdate
// makes WriteBack ignore text that SelectionChanged itself puts into the edits.
TCustomEncodersFrm::TCustomEncodersFrm(TBroadcastSettings* ASettings, QWidget* parent)
    : QDialog(parent), FSettings(ASettings)
{
    setObjectName(QStringLiteral("CustomEncodersFrm"));
    setWindowTitle(QStringLiteral("Custom encoders"));
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    lbEncoders = NewNamed<QListWidget>(QStringLiteral("lbEncoders"), this);
    lbEncoders->setMinimumWidth(150);
    left->addWidget(lbEncoders);
    auto* lb = new QHBoxLayout;
    btAdd = NewNamed<QPushButton>(QStringLiteral("btAdd"), QStringLiteral("Add"), this);
    btDelete = NewNamed<QPushButton>(QStringLiteral("btDelete"), QStringLiteral("Delete"), this);
    lb->addWidget(btAdd);
    lb->addWidget(btDelete);
    left->addLayout(lb);
    layout->addLayout(left);
    auto* right = new QGridLayout;
    Label1 = NewNamed<QLabel>(QStringLiteral("Label1"), QStringLiteral("Name"), this);
    Edit1 = NewNamed<QLineEdit>(QStringLiteral("Edit1"), this);
    Label2 = NewNamed<QLabel>(QStringLiteral("Label2"), QStringLiteral("Command line"), this);
    Edit2 = NewNamed<QLineEdit>(QStringLiteral("Edit2"), this);
    Edit2->setMinimumWidth(380);
    Label3 = NewNamed<QLabel>(QStringLiteral("Label3"), QStringLiteral("MIME type"), this);
    Edit3 = NewNamed<QLineEdit>(QStringLiteral("Edit3"), this);
    right->addWidget(Label1, 0, 0);
    right->addWidget(Edit1, 1, 0);
    right->addWidget(Label2, 2, 0);
    right->addWidget(Edit2, 3, 0);
    right->addWidget(Label3, 4, 0);
    right->addWidget(Edit3, 5, 0);
    right->setRowStretch(6, 1);
    btClose = NewNamed<QPushButton>(QStringLiteral("btClose"), QStringLiteral("Close"), this);
    auto* close = new QHBoxLayout;
    close->addStretch();
    close->addWidget(btClose);
    right->addLayout(close, 7, 0);
    layout->addLayout(right, 1);

    connect(btAdd, &QPushButton::clicked, this, [this] { AddEncoder(); });
    connect(btDelete, &QPushButton::clicked, this, [this] { DeleteSelected(); });
    connect(btClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(lbEncoders, &QListWidget::currentRowChanged, this, [this] { SelectionChanged(); });
    for (QLineEdit* e : {Edit1, Edit2, Edit3})
        connect(e, &QLineEdit::textChanged, this, [this] { WriteBack(); });
    ListNames();
}

void TCustomEncodersFrm::showEvent(QShowEvent* event)
{
    // Translating once is enough, and a later show must not run it again over the captions.
    if (!FShown) {
        FShown = true;
        TranslateForm(this, QStringLiteral("CustomEncoders.Caption"));
    }
    QDialog::showEvent(event);
}

void TCustomEncodersFrm::ListNames()
{
    const int keep = lbEncoders->currentRow();
    InUpdate = true;
    lbEncoders->clear();
    {
        TBroadcastLock lock;
        for (int i = 0; i < FSettings->CustomEncoders->Count(); ++i)
            lbEncoders->addItem(FSettings->CustomEncoders->GetItem(i)->Name);
    }
    InUpdate = false;
    // Keeps the selection near its old place: after deleting row 2 of three, min(2, 1) selects row
    // 1. With nothing selected before, or an empty list, the result is -1, which means no
    // selection.
    lbEncoders->setCurrentRow(std::min(keep, lbEncoders->count() - 1));
    // Setting row -1 when it is already -1 emits no signal, so the edits are refreshed here in any
    // case.
    SelectionChanged();
}

void TCustomEncodersFrm::SelectionChanged()
{
    const int row = lbEncoders->currentRow();
    const bool on = row >= 0;
    for (QWidget* w : std::initializer_list<QWidget*>{Label1, Edit1, Label2, Edit2, Label3, Edit3})
        w->setEnabled(on);
    btDelete->setEnabled(on);
    // Each setText below fires textChanged at once. Without the flag, the first one would make
    // WriteBack store the previous encoder's command line and MIME type, still in Edit2 and Edit3,
    // in the newly selected encoder.
    InUpdate = true;
    if (on) {
        TBroadcastLock lock;
        const TCustomEncoder* e = FSettings->CustomEncoders->GetItem(row);
        Edit1->setText(e->Name);
        Edit2->setText(e->CommandLine);
        Edit3->setText(e->ContentType);
    } else {
        Edit1->clear();
        Edit2->clear();
        Edit3->clear();
    }
    InUpdate = false;
}

void TCustomEncodersFrm::WriteBack()
{
    const int row = lbEncoders->currentRow();
    if (InUpdate || row < 0)
        return;
    {
        TBroadcastLock lock;
        TCustomEncoder* e = FSettings->CustomEncoders->GetItem(row);
        e->Name = Edit1->text();
        e->CommandLine = Edit2->text();
        e->ContentType = Edit3->text();
    }
    // The list holds its own copy of the name, so the row is renamed along with the encoder.
    lbEncoders->item(row)->setText(Edit1->text());
}

void TCustomEncodersFrm::AddEncoder()
{
    int count = 0;
    {
        TBroadcastLock lock;
        TCustomEncoder* e = FSettings->CustomEncoders->Add();
        count = FSettings->CustomEncoders->Count();
        // The number is the count after the add, so the third encoder starts as ENC3.
        e->Name = QStringLiteral("ENC%1").arg(count);
    }
    ListNames();
    // ListNames has put the selection back on the old row; the new encoder is the last one, and
    // selecting it fills the edits through the signal.
    lbEncoders->setCurrentRow(count - 1);
}

void TCustomEncodersFrm::DeleteSelected()
{
    const int row = lbEncoders->currentRow();
    if (row < 0)
        return;
    // Asked before the lock is taken, so the lock is not held while the box waits for an answer.
    if (MyMessageBox(MsgStr(31), QStringLiteral("Delete"), MB_YESNO | MB_ICONWARNING) != IDYES)
        return;
    {
        TBroadcastLock lock;
        FSettings->CustomEncoders->Delete(row);
        // An output refers to a custom encoder by number, efCustom plus its position, so a delete
        // shifts the numbers behind it. With row 1 deleted, efCustom + 1 falls back to efMP3,
        // efCustom + 2 becomes efCustom + 1, and efCustom stays. It is done in the same lock scope
        // as the delete, so no other holder of the lock meets a number that points at the wrong
        // encoder.
        const int deleted = efCustom + row;
        for (int i = 0; i < FSettings->BOutputs->Count(); ++i) {
            TBroadcastOutput* o = FSettings->BOutputs->GetItem(i);
            if (o->iFormat == deleted)
                o->iFormat = efMP3;
            else if (o->iFormat > deleted)
                o->iFormat--;
        }
    }
    ListNames();
}

void ShowCustomEncoders(TBroadcastSettings* ASettings, QWidget* AParent)
{
    TCustomEncodersFrm form(ASettings, AParent);
    form.exec();
}
