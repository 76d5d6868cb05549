#include "controls/dm_common.h"
#include "controls/qv_lbar.h"
#include "controls/qvtrack.h"
#include "controls/tbar.h"
#include "ctl_events.h"

#include <QLabel>
#include <QPainter>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace CtlTest;

// ---------------------------------------------------------------------------
// TQVTrack

TEST(QVTrack, PositionIsLimitedAfterTheEqualityTest)
{
    TQVTrack t;
    int fired = 0;
    t.OnPosChange = [&](TQVTrack*) { ++fired; };
    struct Case
    {
        int set, stored, fires;
    };
    // In order, each from the state the one before left.
    const Case cases[] = {
        {1500, 999, 1}, // above the range: the top
        {1500, 999, 1}, // 1500 is not the stored 999, so it fires again
        {999, 999, 0},  // the stored value: nothing
        {-3, 0, 1},
        {0, 0, 0},
        {500, 500, 1},
    };
    for (const Case& c : cases) {
        fired = 0;
        t.SetPosition(c.set);
        EXPECT_EQ(t.Position(), c.stored) << c.set;
        EXPECT_EQ(fired, c.fires) << c.set;
    }
}

TEST(QVTrack, MousePositionsFollowTheKnobFormula)
{
    TQVTrack t;
    TQVTrack::LoadImages(&t);
    ASSERT_EQ(t.Img_Slider().width(), 21);
    t.resize(108, 16); // the main window's size: travel 108 - 21 = 87 pixels
    struct Case
    {
        int x, pos;
    };
    // Trunc((X - 10) / 87 * 1000), limited to 0..999.
    for (const Case& c : {Case{10, 0}, Case{53, 494}, Case{60, 574}, Case{96, 988}, Case{200, 999}, Case{0, 0}}) {
        t.SetPosition(321);
        Press(&t, QPoint(c.x, 8));
        Release(&t, QPoint(c.x, 8));
        EXPECT_EQ(t.Position(), c.pos) << c.x;
    }
    // A drag moves it while the button is held, and not after the release.
    Press(&t, QPoint(10, 8));
    Move(&t, QPoint(53, 8));
    EXPECT_EQ(t.Position(), 494);
    Release(&t, QPoint(53, 8));
    Move(&t, QPoint(96, 8), Qt::NoButton);
    EXPECT_EQ(t.Position(), 494);
}

TEST(QVTrack, LockedOrTooNarrowTrackIgnoresTheMouseButFiresItsEvents)
{
    TQVTrack t;
    TQVTrack::LoadImages(&t);
    t.resize(108, 16);
    t.SetPosition(700);
    t.SetLockPos(true);
    QStringList events;
    t.OnMouseDown = [&](TQVTrack*, Qt::MouseButton, int, int) { events << "down"; };
    t.OnMouseMove = [&](TQVTrack*, int, int) { events << "move"; };
    t.OnMouseUp = [&](TQVTrack*, Qt::MouseButton, int, int) { events << "up"; };
    int changes = 0;
    t.OnPosChange = [&](TQVTrack*) { ++changes; };
    Press(&t, QPoint(20, 8));
    Move(&t, QPoint(60, 8));
    Release(&t, QPoint(60, 8));
    EXPECT_EQ(events, QStringList({"down", "move", "up"}));
    EXPECT_EQ(t.Position(), 700);

    // No wider than the knob: no travel to divide by.
    t.SetLockPos(false);
    t.resize(21, 16);
    Press(&t, QPoint(15, 8));
    Move(&t, QPoint(3, 8));
    Release(&t, QPoint(3, 8));
    EXPECT_EQ(t.Position(), 700);
    EXPECT_EQ(changes, 0);
}

TEST(QVTrack, PaintsBlueWithoutPicturesAndTheKnobWithThem)
{
    TQVTrack plain;
    plain.resize(100, 16);
    const QImage blue = plain.grab().toImage();
    EXPECT_EQ(blue.pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(blue.pixelColor(99, 15), QColor(Qt::blue));

    TQVTrack t;
    TQVTrack::LoadImages(&t);
    t.SetColor(Qt::white);
    t.resize(123, 16);
    t.SetPosition(999);
    const QImage img = t.grab().toImage();
    // Knob: side 14 at x = R(999 * 109 / 1000) = 109; the left end shows the groove on white.
    EXPECT_EQ(img.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_NE(img.pixelColor(116, 8), QColor(Qt::white)); // the knob's middle
    EXPECT_NE(img.pixelColor(20, 8), QColor(Qt::white));  // the groove
    EXPECT_EQ(img.pixelColor(20, 2), QColor(Qt::white));  // above it (25 % of 16 = 4)
}

TEST(dmCommon, HoldsTheNamedPicturesAtTheirSizes)
{
    TdmCommon dm;
    EXPECT_EQ(dmCommon(), &dm);
    ASSERT_EQ(dm.Count(), 23);
    EXPECT_EQ(TdmCommon::ImageNames().first(), "settings");
    EXPECT_EQ(TdmCommon::ImageNames().last(), "AddList");
    for (const QString& name : TdmCommon::ImageNames())
        EXPECT_FALSE(dm.Image(name).isNull()) << name.toStdString();
    EXPECT_EQ(dm.IndexOf("Sort Down"), 9);
    EXPECT_TRUE(dm.Image("no such").isNull());
    EXPECT_EQ(TdmCommon::ResourceImage("volume_back").size(), QSize(155, 9));
    EXPECT_EQ(TdmCommon::ResourceImage("volume_slider").size(), QSize(21, 22));
}

// ---------------------------------------------------------------------------
// TTBar

TEST(TBar, MouseEventsComeAfterTheSlidersOwnHandling)
{
    TTBar bar;
    bar.resize(200, 24);
    bar.setRange(0, 100);
    bar.setValue(50);
    int seenOnDown = -1;
    bar.OnMouseDown = [&](TTBar* s, Qt::MouseButton b, int, int) {
        EXPECT_EQ(b, Qt::LeftButton);
        seenOnDown = s->value();
    };
    Press(&bar, QPoint(195, 12)); // on the groove right of the handle: the slider steps
    Release(&bar, QPoint(195, 12));
    EXPECT_GT(seenOnDown, 50); // the handler saw the step already made

    // The main window's gain bar: a right click resets, and the reset stays.
    int rights = 0;
    bar.OnMouseRight = [&](TTBar* s) {
        ++rights;
        s->setValue(0);
    };
    Press(&bar, QPoint(100, 12), Qt::RightButton);
    Release(&bar, QPoint(100, 12), Qt::RightButton);
    EXPECT_EQ(rights, 1);
    EXPECT_EQ(bar.value(), 0);
}

// ---------------------------------------------------------------------------
// TLBar

TEST(LBar, ValueIsRaisedToTheMinimumAndReadBackFromTheBar)
{
    TLBar bar;
    bar.SetPrec(1);
    bar.SetRange(-15, 6);
    bar.SetUnit("dB");
    int changes = 0;
    bar.OnValueChange = [&](TLBar*) { ++changes; };
    struct Case
    {
        float set, value;
        int pos, changes;
        const char* label;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In order. A move fires from the change handling and again at the end.
    const Case cases[] = {
        {-20, -15, -150, 2, "-15.0 dB"}, // below the minimum
        {-6.04f, -6.0f, -60, 2, "-6.0 dB"},
        {-6.01f, -6.01f, -60, 1, "-6.0 dB"}, // no move: the value is kept as passed
        {nan, -15, -150, 2, "-15.0 dB"},
        {9, 6, 60, 2, "6.0 dB"}, // above the maximum: the end of the bar
    };
    for (const Case& c : cases) {
        changes = 0;
        bar.SetValue(c.set);
        EXPECT_FLOAT_EQ(bar.Value(), c.value) << c.set;
        EXPECT_EQ(bar.Bar()->value(), c.pos) << c.set;
        EXPECT_EQ(changes, c.changes) << c.set;
        EXPECT_EQ(bar.ValueLabel()->text(), c.label) << c.set;
    }
    changes = 0;
    bar.Bar()->setValue(-25); // the user moves the bar: once
    EXPECT_FLOAT_EQ(bar.Value(), -2.5f);
    EXPECT_EQ(changes, 1);
}

TEST(LBar, LabelTextsAndRounding)
{
    struct Case
    {
        int prec;
        bool sign;
        QString unit;
        float value;
        QString label;
        int pos;
    };
    const Case cases[] = {
        {1, true, "dB", 0, "+0.0 dB", 0},
        {0, false, "dB", -6, "-6 dB", -6},
        {0, true, "dB", -6, "-6 dB", -6},
        {2, false, "", 0.25f, "0.25 ", 25}, // an empty unit leaves the blank
        {0, false, "", 2.5f, "2 ", 2},      // halves to even
        {0, false, "", 3.5f, "4 ", 4},
        {0, false, "", -2.5f, "-2 ", -2},
    };
    for (const Case& c : cases) {
        TLBar bar;
        bar.SetPrec(c.prec);
        bar.SetRange(-10, 10);
        bar.SetUnit(c.unit);
        bar.SetShowSign(c.sign);
        bar.SetValue(1); // from elsewhere, so the case's value moves the bar
        bar.SetValue(c.value);
        EXPECT_EQ(bar.ValueLabel()->text(), c.label) << c.value;
        EXPECT_EQ(bar.Bar()->value(), c.pos) << c.value;
    }
}

TEST(LBar, RangeBeforeAndAfterPrec)
{
    TLBar bar;
    EXPECT_EQ(bar.Caption(), "Caption");
    // Before Prec there is no multiplier: the label shows the bar's maximum.
    EXPECT_EQ(bar.ValueLabel()->text(), QString("%1 ").arg(bar.Bar()->maximum()));
    bar.SetMaxValue(20); // R(20 x 0): the bar's end stays at 0
    EXPECT_EQ(bar.Bar()->maximum(), 0);
    bar.SetMinValue(-5);
    bar.SetPrec(1);
    EXPECT_EQ(bar.Bar()->maximum(), 200);
    EXPECT_EQ(bar.Bar()->minimum(), -50);
    // The bar ignores a minimum above its maximum and a maximum below its minimum.
    bar.SetMinValue(30);
    EXPECT_EQ(bar.Bar()->minimum(), -50);
    bar.SetMaxValue(-10);
    EXPECT_EQ(bar.Bar()->maximum(), 200);
    // SetRange takes both ends whatever the order.
    bar.SetRange(30, 40);
    EXPECT_EQ(bar.Bar()->minimum(), 300);
    EXPECT_EQ(bar.Bar()->maximum(), 400);
    bar.SetRange(-40, -30);
    EXPECT_EQ(bar.Bar()->minimum(), -400);
    EXPECT_EQ(bar.Bar()->maximum(), -300);
}

TEST(LBar, LabelsSitBesideTheBarAtTheSpacing)
{
    TLBar bar;
    bar.SetCaption("Gain");
    bar.SetPrec(0);
    bar.SetRange(-30, 30);
    bar.SetUnit("dB");
    bar.SetLabelSpacing(6);
    bar.resize(400, 30);
    bar.show(); // a hidden widget gets its resize when shown
    const QRect b = bar.Bar()->geometry();
    EXPECT_EQ(bar.CaptionLabel()->geometry().right() + 1 + 6, b.left());
    EXPECT_EQ(bar.ValueLabel()->geometry().left(), b.right() + 1 + 6);
    EXPECT_TRUE(bar.CaptionLabel()->alignment() & Qt::AlignRight);
    const int off = 30 / 2 - bar.CaptionLabel()->height() / 2 - 2;
    EXPECT_EQ(bar.CaptionLabel()->y(), off);
    EXPECT_EQ(bar.ValueLabel()->y(), off);
}

TEST(ControlsRender, TrackBars)
{
    QWidget w;
    w.setAutoFillBackground(true);
    w.resize(420, 150);
    auto* tb = new TTBar(&w);
    tb->setGeometry(10, 8, 200, 24);
    tb->setRange(0, 100);
    tb->setValue(30);
    TLBar* lb = TLBar::Create(&w, "gain", "Gain", -30, 30, 0, "dB");
    lb->setGeometry(10, 40, 400, 30);
    lb->SetValue(-6);
    TLBar* lb2 = TLBar::Create(&w, "target", "Target level", -15, 0, 1, "dB");
    lb2->SetShowSign(true);
    lb2->setGeometry(10, 72, 400, 30);
    lb2->SetValue(-3.5f);
    auto* plain = new TQVTrack(&w);
    plain->setGeometry(10, 115, 108, 16);
    auto* vol = new TQVTrack(&w);
    TQVTrack::LoadImages(vol);
    vol->setGeometry(140, 115, 123, 16);
    vol->SetPosition(650);
    auto* vol2 = new TQVTrack(&w);
    TQVTrack::LoadImages(vol2);
    vol2->setGeometry(280, 110, 123, 24);
    vol2->SetPosition(200);
    EXPECT_TRUE(w.grab().save(ScreensDir() + "/controls_trackbars.png"));
}
