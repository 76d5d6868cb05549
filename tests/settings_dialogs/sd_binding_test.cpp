// The binding helper's conversions, and that untouched controls write stored values back.
#include "settings_dialogs/sd_binding.h"

#include "controls/qv_lbar.h"

#include <QDoubleSpinBox>
#include <QSpinBox>
#include <gtest/gtest.h>

namespace {

class TValues : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Ms MEMBER Ms)
    Q_PROPERTY(double Lin MEMBER Lin)
    Q_PROPERTY(uint Color MEMBER Color)

public:
    int Ms = 0;
    double Lin = 1;
    uint Color = 0;
};

class TColorBox : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(uint color MEMBER FColor)

public:
    uint FColor = 0;
};

} // namespace

TEST(Binding, SecondsAndMsConversions)
{
    struct Case
    {
        TBindKind Kind;
        int Stored;
        double Typed; // NaN: untouched
        int Expected;
    };
    const Case cases[] = {
        {TBindKind::SecondsMs, 1000, 2.01, 2010},           // nearest ms, not 2009
        {TBindKind::SecondsMs, 2010, NAN, 2010},
        {TBindKind::SecondsMs, 1234, 1.5, 1500},
        {TBindKind::SecDiv1000, 12345, NAN, 12345},         // shown as 12, kept when untouched
        {TBindKind::SecDiv1000, 12345, 13, 13000},
    };
    for (const Case& c : cases) {
        TValues v;
        v.Ms = c.Stored;
        QDoubleSpinBox d;
        d.setDecimals(3);
        d.setRange(0, 10000);
        QSpinBox s;
        s.setRange(0, 10000);
        QWidget* control = c.Kind == TBindKind::SecondsMs ? static_cast<QWidget*>(&d) : &s;
        TSettingsBinder b;
        b.Bind(control, &v, "Ms", c.Kind);
        b.Load();
        if (!std::isnan(c.Typed)) {
            if (control == &d)
                d.setValue(c.Typed);
            else
                s.setValue(int(c.Typed));
        }
        b.Store();
        EXPECT_EQ(v.Ms, c.Expected) << c.Stored << " " << c.Typed;
    }
}

TEST(Binding, DecibelsClampAtLoadAndKeepUntouchedValues)
{
    TValues v;
    QDoubleSpinBox db;
    db.setDecimals(1);
    db.setRange(-80, 60);
    TSettingsBinder b;
    b.Bind(&db, &v, "Lin", TBindKind::DbLinear);

    v.Lin = 0; // below the clamp: shows -80.0 and is 0.0001 in memory at once
    b.Load();
    EXPECT_DOUBLE_EQ(v.Lin, MinLinear);
    EXPECT_DOUBLE_EQ(db.value(), -80.0);

    v.Lin = 0.05; // shows -26.0, which would come back as 0.0501
    b.Load();
    EXPECT_DOUBLE_EQ(db.value(), -26.0);
    b.Store();
    EXPECT_DOUBLE_EQ(v.Lin, 0.05);

    db.setValue(-6.0);
    b.Store();
    EXPECT_NEAR(v.Lin, 0.501187, 1e-6);

    EXPECT_EQ(DbBarText(-31, -31, 1), "-Inf");
    EXPECT_EQ(DbBarText(-30.5, -31, 1), "-30.5");
}

TEST(Binding, LabelledBarAndColour)
{
    TValues v;
    v.Lin = 0.25;
    TLBar* bar = TLBar::Create(nullptr, "bar", "Gain", -30, 30, 1, "dB");
    std::unique_ptr<TLBar> owner(bar);
    TColorBox box;
    TSettingsBinder b;
    b.Bind(bar, &v, "Lin", TBindKind::LBarPos);
    b.Bind(&box, &v, "Color", TBindKind::Color, 0x123456);

    v.Color = clNone; // shown as the base colour
    b.Load();
    EXPECT_EQ(box.FColor, 0x123456u);
    b.Store();
    EXPECT_EQ(v.Color, clNone);
    EXPECT_DOUBLE_EQ(v.Lin, 0.25); // the bar holds 0.2 or 0.3; untouched keeps 0.25

    box.FColor = 0x00FF00;
    bar->SetValue(-12.5f);
    b.Store();
    EXPECT_EQ(v.Color, 0x00FF00u);
    EXPECT_NEAR(v.Lin, -12.5, 1e-6);

    v.Color = 0x00FF00; // a colour picked equal to the base is stored as none
    b.Load();
    box.FColor = 0x123456;
    b.Store();
    EXPECT_EQ(v.Color, clNone);
}

#include "sd_binding_test.moc"
