#pragma once

// Binding of page controls to published settings properties, with the display
// conversions the pages share. A control the user did not change writes nothing back,
// so an OK with nothing changed alters nothing, and a setting changed meanwhile by
// another window keeps that change. Main thread.
#include <QByteArray>
#include "foundation/basetype.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <vector>

class QWidget;

enum class TBindKind
{
    Check,      // QCheckBox ↔ bool
    Text,       // QLineEdit / QPlainTextEdit ↔ string
    DataPath,   // QLineEdit showing the full path with "/" ↔ a stored path ("\Report\": in the data folder)
    ItemIndex,  // QComboBox item index ↔ int
    Int,        // QSpinBox ↔ int
    SecondsMs,  // QDoubleSpinBox seconds ↔ int milliseconds (nearest ms)
    SecDiv1000, // QSpinBox seconds = ms div 1000 ↔ seconds × 1000
    DbLinear,   // QDoubleSpinBox or TLBar dB ↔ linear, clamped to 0.0001..1000 at load
    LBarPos,    // TLBar value ↔ number
    Color,      // a widget's "color" property (TColor) ↔ TColor; a colour equal to the base is stored as clNone
};

constexpr double MinLinear = 0.0001;
constexpr double MaxLinear = 1000.0;

double LinearToDb(double ALinear);
double DbToLinear(double ADb);
int SecondsToMs(double ASeconds); // nearest millisecond
// True when loading a linear value into a dB control clamps it (and writes it back).
bool NeedsLinearClamp(double ALinear);
// The label text of a dB bar: "-Inf" at its bottom, else the value with APrec decimals.
QString DbBarText(double ADb, double ABottom, int APrec);

class TSettingsBinder
{
public:
    // One row: AControl shows property AProp of AObject through AKind. ABase is the
    // base colour for TBindKind::Color.
    void Bind(QWidget* AControl, QObject* AObject, const char* AProp, TBindKind AKind, TColor ABase = clNone);
    // Fills every control; values the control cannot hold (the dB clamp) are written back
    // to the object at once. Returns the number of rows.
    int Load();
    // Writes back the converted value of every control that shows something other than
    // what was loaded; the others write nothing.
    void Store();
    // True when the control of the row shows something other than what was loaded.
    bool Changed(QWidget* AControl) const;

private:
    struct TRow
    {
        QPointer<QWidget> Control;
        QPointer<QObject> Object;
        QByteArray Prop;
        TBindKind Kind;
        TColor Base = clNone;
        QVariant Stored; // the value the control was loaded from
        QVariant Shown;  // what the control showed after loading
    };
    QVariant Read(const TRow& ARow) const;     // the control's current display value
    void Show(TRow& ARow, const QVariant& AStored);
    QVariant ToStored(const TRow& ARow, const QVariant& AShown) const;
    std::vector<TRow> FRows;
};
