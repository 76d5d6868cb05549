#pragma once

// Reading and setting a settings page's control as one value, whatever its kind, for the
// round-trip tables: stored value, what the page shows, what OK writes back.
#include "controls/qv_lbar.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QVariant>

inline QVariant ControlValue(QWidget* AControl)
{
    if (auto* c = qobject_cast<QCheckBox*>(AControl))
        return c->isChecked();
    if (auto* c = qobject_cast<QComboBox*>(AControl))
        return c->currentIndex();
    if (auto* c = qobject_cast<QSpinBox*>(AControl))
        return c->value();
    if (auto* c = qobject_cast<QDoubleSpinBox*>(AControl))
        return c->value();
    if (auto* c = qobject_cast<QLineEdit*>(AControl))
        return c->text();
    if (auto* c = qobject_cast<QPlainTextEdit*>(AControl))
        return c->toPlainText();
    if (auto* c = dynamic_cast<TLBar*>(AControl))
        return double(c->Value());
    return {};
}

// As the user would: a check box is clicked when it must change.
inline void SetControl(QWidget* AControl, const QVariant& AValue)
{
    if (auto* c = qobject_cast<QCheckBox*>(AControl)) {
        if (c->isChecked() != AValue.toBool())
            c->click();
    } else if (auto* c = qobject_cast<QComboBox*>(AControl))
        c->setCurrentIndex(AValue.toInt());
    else if (auto* c = qobject_cast<QSpinBox*>(AControl))
        c->setValue(AValue.toInt());
    else if (auto* c = qobject_cast<QDoubleSpinBox*>(AControl))
        c->setValue(AValue.toDouble());
    else if (auto* c = qobject_cast<QLineEdit*>(AControl))
        c->setText(AValue.toString());
    else if (auto* c = qobject_cast<QPlainTextEdit*>(AControl))
        c->setPlainText(AValue.toString());
    else if (auto* c = dynamic_cast<TLBar*>(AControl))
        c->SetValue(AValue.toFloat());
}

// Whether two values of a table row agree (doubles to a millionth).
inline bool SameValue(const QVariant& A, const QVariant& B)
{
    if (A.typeId() == QMetaType::Double || B.typeId() == QMetaType::Double)
        return std::abs(A.toDouble() - B.toDouble()) < 1e-6;
    return A == B;
}

// The shipped English language file in the test's program folder, so the pictures show the
// combos' real items.
inline bool InstallShippedLangFile(const QString& AProgramFolder)
{
    const QString dir = AProgramFolder + "Lang/En/";
    QDir().mkpath(dir);
    QFile::remove(dir + "lang.ini");
    return QFile::copy(qEnvironmentVariable("SELVANTRO_SOURCE_DIR") + "/resources/Lang/En/lang.ini", dir + "lang.ini");
}
