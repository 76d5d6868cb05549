// Binding of page controls to settings properties, with the shared display conversions.
#include "settings_dialogs/sd_binding.h"

#include "controls/qv_lbar.h"
#include "foundation/sv_paths.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <algorithm>
#include <cmath>

// The clamp keeps log10 away from zero and negative numbers, so the result stays within -80 dB
// (0.0001) and +60 dB (1000).
double LinearToDb(double ALinear)
{
    return 20.0 * std::log10(std::clamp(ALinear, MinLinear, MaxLinear));
}

double DbToLinear(double ADb)
{
    // There is no clamp on the way back, so the control's own range limits the result; 20 dB gives
    // 10.
    return std::pow(10.0, ADb / 20.0);
}

int SecondsToMs(double ASeconds)
{
    // Rounds because a decimal fraction is seldom exact in binary: 1.005 * 1000 comes out just
    // under 1005, and a plain cast would give 1004.
    return int(std::llround(ASeconds * 1000.0));
}

QString DbBarText(double ADb, double ABottom, int APrec)
{
    if (ADb <= ABottom)
        return QStringLiteral("-Inf");
    return QString::number(ADb, 'f', APrec);
}

void TSettingsBinder::Bind(QWidget* AControl, QObject* AObject, const char* AProp, TBindKind AKind, TColor ABase)
{
    // Catches a misspelt property name in debug builds; the check is gone where Q_ASSERT is
    // disabled.
    Q_ASSERT(AControl && AObject && AObject->metaObject()->indexOfProperty(AProp) >= 0);
    TRow row;
    row.Control = AControl;
    row.Object = AObject;
    row.Prop = AProp;
    row.Kind = AKind;
    row.Base = ABase;
    FRows.push_back(std::move(row));
}

int TSettingsBinder::Load()
{
    for (TRow& row : FRows) {
        // Both pointers are QPointers and turn null when their target is destroyed, so such a row
        // is skipped instead of being dereferenced.
        if (!row.Control || !row.Object)
            continue;
        QVariant stored = row.Object->property(row.Prop.constData());
        if (row.Kind == TBindKind::DbLinear) {
            // The controls cannot show a linear value outside the clamp: store the clamped one.
            const double v = stored.toDouble();
            // A stored 0 becomes 0.0001 in the object and shows as -80 dB. NaN and the infinities
            // also become 0.0001.
            if (NeedsLinearClamp(v)) {
                const double c = std::clamp(std::isfinite(v) ? v : MinLinear, MinLinear, MaxLinear);
                row.Object->setProperty(row.Prop.constData(), c);
                // Read again so that Stored holds what the property really kept, in the property's
                // own type.
                stored = row.Object->property(row.Prop.constData());
            }
        }
        row.Stored = stored;
        Show(row, stored);
        // Taken from the control, not computed, because the control may round or limit the value.
        // 1234 ms in a box with one decimal shows 1.2; comparing with that 1.2 leaves the row
        // unchanged, and the stored 1234 survives an OK.
        row.Shown = Read(row);
    }
    return int(FRows.size());
}

// The kind given to Bind must fit the control's class, since most casts here are unchecked; only
// Text and DbLinear look at the actual class.
void TSettingsBinder::Show(TRow& ARow, const QVariant& AStored)
{
    QWidget* c = ARow.Control;
    switch (ARow.Kind) {
    case TBindKind::Check:
        static_cast<QCheckBox*>(c)->setChecked(AStored.toBool());
        break;
    case TBindKind::Text:
        if (auto* e = qobject_cast<QLineEdit*>(c))
            e->setText(AStored.toString());
        else if (auto* p = qobject_cast<QPlainTextEdit*>(c))
            p->setPlainText(AStored.toString());
        break;
    case TBindKind::DataPath: {
        // "\Report\" is a folder of the data folder: shown as the full path, in the
        // system's own form; a trailing separator stays, so a folder reads as one.
        const QString stored = AStored.toString();
        QString shown = ResolveDataPath(stored);
        if (stored.endsWith(u'\\') || stored.endsWith(u'/'))
            shown += u'/';
        static_cast<QLineEdit*>(c)->setText(shown);
        break;
    }
    case TBindKind::ItemIndex:
        static_cast<QComboBox*>(c)->setCurrentIndex(AStored.toInt());
        break;
    case TBindKind::Int:
        static_cast<QSpinBox*>(c)->setValue(AStored.toInt());
        break;
    case TBindKind::SecondsMs:
        static_cast<QDoubleSpinBox*>(c)->setValue(AStored.toDouble() / 1000.0);
        break;
    case TBindKind::SecDiv1000:
        // Whole seconds only: 1999 ms shows as 1. The remainder is lost only if the user edits the
        // box, as Store skips an untouched row.
        static_cast<QSpinBox*>(c)->setValue(int(AStored.toLongLong() / 1000));
        break;
    case TBindKind::DbLinear:
        if (auto* b = qobject_cast<QDoubleSpinBox*>(c))
            b->setValue(LinearToDb(AStored.toDouble()));
        else
            static_cast<TLBar*>(c)->SetValue(float(LinearToDb(AStored.toDouble())));
        break;
    case TBindKind::LBarPos:
        static_cast<TLBar*>(c)->SetValue(AStored.toFloat());
        break;
    case TBindKind::Color: {
        const TColor v = TColor(AStored.toLongLong());
        // clNone means no colour of its own, so the base colour is shown in its place; ToStored
        // turns it back.
        c->setProperty("color", QVariant::fromValue<TColor>(v == clNone ? ARow.Base : v));
        break;
    }
    }
}

// Gives the value in display units, such as dB or seconds, not in stored ones. Each row must yield
// the same type on every call, because Load keeps one result and Store and Changed compare later
// ones with it.
QVariant TSettingsBinder::Read(const TRow& ARow) const
{
    QWidget* c = ARow.Control;
    switch (ARow.Kind) {
    case TBindKind::Check:
        return static_cast<QCheckBox*>(c)->isChecked();
    case TBindKind::Text:
        if (auto* e = qobject_cast<QLineEdit*>(c))
            return e->text();
        if (auto* p = qobject_cast<QPlainTextEdit*>(c))
            return p->toPlainText();
        return QString();
    case TBindKind::DataPath:
        return static_cast<QLineEdit*>(c)->text();
    case TBindKind::ItemIndex:
        return static_cast<QComboBox*>(c)->currentIndex();
    case TBindKind::Int:
        return static_cast<QSpinBox*>(c)->value();
    case TBindKind::SecondsMs:
        return static_cast<QDoubleSpinBox*>(c)->value();
    case TBindKind::SecDiv1000:
        return static_cast<QSpinBox*>(c)->value();
    case TBindKind::DbLinear:
        if (auto* b = qobject_cast<QDoubleSpinBox*>(c))
            return b->value();
        return double(static_cast<TLBar*>(c)->Value());
    case TBindKind::LBarPos:
        return double(static_cast<TLBar*>(c)->Value());
    case TBindKind::Color:
        return QVariant::fromValue<TColor>(c->property("color").value<TColor>());
    }
    return {};
}

// Reverses the conversions of Show. Kinds without a case pass through as shown, so an edited
// DataPath is handed over as the full text in the box, not in the short "\Report\" form.
QVariant TSettingsBinder::ToStored(const TRow& ARow, const QVariant& AShown) const
{
    switch (ARow.Kind) {
    case TBindKind::SecondsMs:
        return SecondsToMs(AShown.toDouble());
    case TBindKind::SecDiv1000:
        return AShown.toInt() * 1000;
    case TBindKind::DbLinear:
        return DbToLinear(AShown.toDouble());
    case TBindKind::Color: {
        const TColor v = AShown.value<TColor>();
        // Choosing exactly the base colour therefore stores clNone, and the item follows the base
        // again.
        return QVariant::fromValue<TColor>(v == ARow.Base ? clNone : v);
    }
    default:
        return AShown;
    }
}

bool TSettingsBinder::Changed(QWidget* AControl) const
{
    // Looks at the first row bound to the control; a control that was never bound counts as
    // unchanged.
    for (const TRow& row : FRows)
        if (row.Control == AControl)
            return Read(row) != row.Shown;
    return false;
}

// Must follow Load, which sets the values compared here. Shown is not refreshed afterwards, so a
// second Store without a new Load writes the edited rows again.
void TSettingsBinder::Store()
{
    for (const TRow& row : FRows) {
        if (!row.Control || !row.Object)
            continue;
        const QVariant shown = Read(row);
        // An untouched control writes nothing: another window may have changed the
        // setting since the page loaded, and its edit stands.
        if (shown == row.Shown)
            continue;
        row.Object->setProperty(row.Prop.constData(), ToStored(row, shown));
    }
}

bool NeedsLinearClamp(double ALinear)
{
    // NaN differs from everything, itself included, so it answers true, as do the infinities.
    // 0.0001 and 1000 themselves answer false. Load relies on this test to decide whether to write
    // back.
    return std::clamp(std::isfinite(ALinear) ? ALinear : MinLinear, MinLinear, MaxLinear) != ALinear;
}
