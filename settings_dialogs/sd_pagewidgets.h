#pragma once

// Small builders the settings pages share for their controls: named widgets, form rows
// and labelled bars. Main thread.
#include "controls/qv_lbar.h"
#include "settings_dialogs/sd_widgets.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>
#include <initializer_list>

namespace SettingsUi {

template <class T> T* Named(T* AWidget, const char* AName)
{
    AWidget->setObjectName(QString::fromLatin1(AName));
    return AWidget;
}

using sd::Check;
using sd::Label;

inline QSpinBox* Spin(QWidget* AParent, const char* AName, int AMin, int AMax, const QString& ASuffix = QString())
{
    auto* e = Named(new QSpinBox(AParent), AName);
    e->setRange(AMin, AMax);
    e->setSuffix(ASuffix);
    return e;
}

inline QDoubleSpinBox* Seconds(QWidget* AParent, const char* AName, double AMin, double AMax, double AStep, int ADecimals)
{
    auto* e = Named(new QDoubleSpinBox(AParent), AName);
    e->setRange(AMin, AMax);
    e->setDecimals(ADecimals);
    e->setSingleStep(AStep);
    e->setSuffix(QStringLiteral(" s"));
    return e;
}

inline TLBar* Bar(QWidget* AParent, const char* AName, const QString& ACaption, float AMin, float AMax, const QString& AUnit)
{
    TLBar* b = TLBar::Create(AParent, AName, ACaption, AMin, AMax, 0, AUnit);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return b;
}

// A form row: the label, then the controls left-aligned; without a label the controls span the row.
inline void Row(QFormLayout* AForm, QLabel* ALabel, std::initializer_list<QWidget*> AWidgets)
{
    auto* h = new QHBoxLayout;
    h->setSpacing(6);
    for (QWidget* w : AWidgets)
        h->addWidget(w);
    h->addStretch();
    if (!ALabel)
        AForm->addRow(h);
    else
        AForm->addRow(ALabel, h);
}

// A form at the top of APage, the page empty below it.
inline QFormLayout* TopForm(QWidget* APage)
{
    auto* v = new QVBoxLayout(APage);
    auto* form = new QFormLayout;
    form->setHorizontalSpacing(6);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    v->addLayout(form);
    v->addStretch();
    return form;
}

} // namespace SettingsUi
