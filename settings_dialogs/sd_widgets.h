/*
 * Each maker creates a control as a child of the given parent, which then owns and deletes it, and
 * sets its object name so that it can be found by name. Layout and signal connections are left to
 * the caller.
 */
#pragma once

// Small makers of named controls for the settings pages and windows. Main thread.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace sd {

inline QCheckBox* Check(QWidget* AParent, const char* AName, const QString& AText)
{
    auto* c = new QCheckBox(AText, AParent);
    c->setObjectName(QString::fromLatin1(AName));
    return c;
}

inline QComboBox* Combo(QWidget* AParent, const char* AName, const QStringList& AItems)
{
    auto* c = new QComboBox(AParent);
    c->setObjectName(QString::fromLatin1(AName));
    // Adding to an empty combo box makes the first item current, so the index starts at 0, or
    // stays -1 when AItems is empty.
    c->addItems(AItems);
    return c;
}

inline QPushButton* Button(QWidget* AParent, const char* AName, const QString& AText)
{
    auto* b = new QPushButton(AText, AParent);
    b->setObjectName(QString::fromLatin1(AName));
    return b;
}

// A "..." button, narrow.
inline QPushButton* Ellipsis(QWidget* AParent, const char* AName)
{
    QPushButton* b = Button(AParent, AName, QStringLiteral("..."));
    b->setFixedWidth(32);
    return b;
}

inline QLabel* Label(QWidget* AParent, const char* AName, const QString& AText)
{
    auto* l = new QLabel(AText, AParent);
    l->setObjectName(QString::fromLatin1(AName));
    return l;
}

inline QLineEdit* Edit(QWidget* AParent, const char* AName, bool APassword = false)
{
    auto* e = new QLineEdit(AParent);
    e->setObjectName(QString::fromLatin1(AName));
    // Only the display is masked; text() still returns what was typed.
    if (APassword)
        e->setEchoMode(QLineEdit::Password);
    return e;
}

} // namespace sd
