#pragma once

// The right-aligned "OK" (the default button) and "Cancel" row of a dialog, named "btOK" and
// "btCancel" for translation and tests. The caller connects them.
#include "foundation/qv_named.h"

#include <QHBoxLayout>
#include <QPushButton>

inline QHBoxLayout* NewOkCancelRow(QWidget* AParent, QPushButton*& AOK, QPushButton*& ACancel)
{
    AOK = NewNamed<QPushButton>(QStringLiteral("btOK"), QStringLiteral("OK"), AParent);
    AOK->setDefault(true);
    ACancel = NewNamed<QPushButton>(QStringLiteral("btCancel"), QStringLiteral("Cancel"), AParent);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(AOK);
    row->addWidget(ACancel);
    return row;
}
