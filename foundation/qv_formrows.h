#pragma once

// Rows of a dialog's controls made from tables: each control is made as the type of the
// dialog member that keeps it, with its object name, caption and hint, in the order of the
// table, which is its tab order. Main thread.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <initializer_list>

namespace formrows {

// One control of a row; Weight is its stretch in a box row, the columns it spans in a grid
// row. An entry without a maker is a stretch in a box row (a fixed space of Gap pixels when
// Gap is set), empty columns in a grid row.
struct TCtl
{
    QWidget* (*Make)(QWidget& AForm, QWidget* AParent, const TCtl& ACtl);
    const char* Name; // none when null
    const char* Caption;
    const char* Hint;
    int Weight;
    int Gap;
};

namespace detail {

template <class TMember> struct TMemberOf;
template <class TClass, class T> struct TMemberOf<T * TClass::*>
{
    using Class = TClass;
    using Type = T;
};

inline void Name(QWidget* AWidget, const TCtl& ACtl)
{
    if (ACtl.Name)
        AWidget->setObjectName(QString::fromLatin1(ACtl.Name));
    if (ACtl.Hint)
        AWidget->setToolTip(QString::fromUtf8(ACtl.Hint));
}

template <auto AMember> QWidget* MakeMember(QWidget& AForm, QWidget* AParent, const TCtl& ACtl)
{
    using M = TMemberOf<decltype(AMember)>;
    auto* w = new typename M::Type(AParent);
    Name(w, ACtl);
    if constexpr (requires { w->setText(QString()); })
        if (ACtl.Caption)
            w->setText(QString::fromUtf8(ACtl.Caption));
    static_cast<typename M::Class&>(AForm).*AMember = w;
    return w;
}

template <auto AMember> QWidget* PutMember(QWidget& AForm, QWidget*, const TCtl&)
{
    return static_cast<typename TMemberOf<decltype(AMember)>::Class&>(AForm).*AMember;
}

inline QWidget* MakeLabel(QWidget&, QWidget* AParent, const TCtl& ACtl)
{
    auto* l = new QLabel(QString::fromUtf8(ACtl.Caption), AParent);
    Name(l, ACtl);
    return l;
}

} // namespace detail

// A control kept in the dialog member AMember.
template <auto AMember>
constexpr TCtl Ctl(const char* AName, const char* ACaption = nullptr, const char* AHint = nullptr, int AWeight = 0)
{
    return {&detail::MakeMember<AMember>, AName, ACaption, AHint, AWeight, 0};
}

// A control made before and kept in AMember, only placed in the row: where the tab order
// follows the order of making and not that of the rows.
template <auto AMember> constexpr TCtl Put(int AWeight = 0)
{
    return {&detail::PutMember<AMember>, nullptr, nullptr, nullptr, AWeight, 0};
}

// A label no member keeps.
constexpr TCtl Label(const char* AName, const char* ACaption, int AWeight = 0)
{
    return {&detail::MakeLabel, AName, ACaption, nullptr, AWeight, 0};
}

constexpr TCtl Space(int AWeight = 1)
{
    return {nullptr, nullptr, nullptr, nullptr, AWeight, 0};
}

// A fixed space of APixels in a box row (one empty column in a grid row).
constexpr TCtl Gap(int APixels)
{
    return {nullptr, nullptr, nullptr, nullptr, 0, APixels};
}

// Makes the controls of ARow for AForm, children of AParent, and lines them up in ALayout
// (none: they are only made).
inline void MakeRow(QWidget& AForm, QWidget* AParent, QBoxLayout* ALayout, std::initializer_list<TCtl> ARow)
{
    for (const TCtl& c : ARow) {
        if (!c.Make) {
            if (ALayout && c.Gap)
                ALayout->addSpacing(c.Gap);
            else if (ALayout)
                ALayout->addStretch(c.Weight);
        } else if (QWidget* w = c.Make(AForm, AParent, c); ALayout)
            ALayout->addWidget(w, c.Weight);
    }
}

// The same in row ARow of a grid, from its first column on.
inline void MakeRow(QWidget& AForm, QWidget* AParent, QGridLayout* AGrid, int ARow, std::initializer_list<TCtl> ACells)
{
    int column = 0;
    for (const TCtl& c : ACells) {
        const int span = std::max(c.Weight, 1);
        if (c.Make)
            AGrid->addWidget(c.Make(AForm, AParent, c), ARow, column, 1, span);
        column += span;
    }
}

// A box row added to a column, or across AColumns columns of row ARow of a grid.
inline QHBoxLayout* Line(QBoxLayout* AColumn)
{
    auto* row = new QHBoxLayout;
    AColumn->addLayout(row);
    return row;
}

inline QHBoxLayout* Line(QGridLayout* AGrid, int ARow, int AColumns)
{
    auto* row = new QHBoxLayout;
    AGrid->addLayout(row, ARow, 0, 1, AColumns);
    return row;
}

} // namespace formrows
