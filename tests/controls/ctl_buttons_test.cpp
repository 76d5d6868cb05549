#include "controls/dm_common.h"
#include "controls/qv_confirmcheckbox.h"
#include "controls/qvbutton.h"
#include "ctl_events.h"
#include "support/test_util.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace CtlTest;

namespace {

QImage Solid(const QColor& AColor, int ASize = 8)
{
    QImage img(ASize, ASize, QImage::Format_ARGB32);
    img.fill(AColor);
    return img;
}

// Records the button's events with Down at each.
struct Recorder
{
    explicit Recorder(TQVButton& AB)
    {
        auto note = [this, &AB](const char* AWhat) { Log << QString("%1 %2").arg(AWhat).arg(AB.Down() ? 1 : 0); };
        AB.OnClick = [note](TQVButton*) { note("click"); };
        AB.OnDownChange = [note](TQVButton*) { note("downchange"); };
        AB.OnMouseDown = [note](TQVButton*, Qt::MouseButton, int, int) { note("mousedown"); };
        AB.OnMouseUp = [note](TQVButton*, Qt::MouseButton, int, int) { note("mouseup"); };
    }
    QStringList Log;
};

} // namespace

TEST(QVButton, OrderOfEvents)
{
    struct Case
    {
        const char* name;
        bool check;
        std::function<void(TQVButton*)> act;
        QStringList log;
    };
    const auto inside = [](TQVButton* b) {
        Press(b, QPoint(5, 5));
        Release(b, QPoint(5, 5));
    };
    const auto outside = [](TQVButton* b) {
        Press(b, QPoint(5, 5));
        Release(b, QPoint(300, 5));
    };
    const auto space = [](TQVButton* b) {
        Key(b, QEvent::KeyPress, Qt::Key_Space);
        Key(b, QEvent::KeyRelease, Qt::Key_Space);
    };
    const Case cases[] = {
        {"inside, toggle", true, inside, {"mousedown 0", "click 0", "downchange 1", "mouseup 1"}},
        {"outside, toggle", true, outside, {"mousedown 0", "downchange 1", "mouseup 1"}},
        {"space, toggle", true, space, {"mousedown 0", "downchange 1", "mouseup 1", "click 1"}},
        {"inside", false, inside, {"mousedown 0", "click 0", "mouseup 0"}},
        {"outside", false, outside, {"mousedown 0", "mouseup 0"}},
        {"space", false, space, {"mousedown 0", "mouseup 0", "click 0"}},
    };
    for (const Case& c : cases) {
        TQVButton b;
        b.resize(40, 30);
        b.SetCheckButton(c.check);
        Recorder r(b);
        c.act(&b);
        EXPECT_EQ(r.Log, c.log) << c.name;
        EXPECT_FALSE(b.Pressed()) << c.name;
    }
}

TEST(QVButton, DownFiresAlsoWhenUnchangedButNotFromAForm)
{
    TQVButton b;
    int fired = 0;
    b.OnDownChange = [&](TQVButton*) { ++fired; };
    b.SetDownFromForm(true);
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(b.Down());
    b.SetDown(true);
    b.SetDown(false);
    EXPECT_EQ(fired, 2);
}

TEST(QVButton, AllowUserClickFalseStopsTheUserButNotCode)
{
    TQVButton b;
    b.resize(40, 30);
    b.SetCheckButton(true);
    b.SetImg_Normal(Solid(Qt::gray));
    b.SetImg_Down(Solid(Qt::red));
    b.SetAllowUserClick(false);
    Recorder r(b);
    Press(&b, QPoint(5, 5));
    EXPECT_FALSE(b.Pressed());
    EXPECT_EQ(b.StatePicture().pixelColor(0, 0), QColor(Qt::gray)); // no pressed look
    Release(&b, QPoint(5, 5));
    Key(&b, QEvent::KeyPress, Qt::Key_Space);
    EXPECT_FALSE(b.Pressed());
    Key(&b, QEvent::KeyRelease, Qt::Key_Space);
    EXPECT_TRUE(r.Log.isEmpty()) << r.Log.join(", ").toStdString();
    EXPECT_FALSE(b.Down());
    b.Click(); // a hot key or menu
    EXPECT_EQ(r.Log, QStringList({"click 0"}));
}

TEST(QVButton, PictureChoice)
{
    enum { N = 1, O = 2, D = 4, DO = 8 };
    struct Case
    {
        int have;  // pictures set
        bool down; // Down (or pressed)
        bool over;
        const char* shown; // "N", "O", "D", "DO" or "" for none
    };
    const Case cases[] = {
        {N | O | D | DO, false, false, "N"}, {N | O | D | DO, false, true, "O"}, {N | O | D | DO, true, false, "D"},
        {N | O | D | DO, true, true, "DO"},  {N | O | D, true, true, "D"},      {N | O, true, true, "O"},
        {N | O, true, false, ""},            {N | D | DO, false, true, ""},     {O | D, false, false, ""},
    };
    const QColor colors[] = {Qt::gray, Qt::yellow, Qt::red, Qt::magenta};
    for (const Case& c : cases) {
        TQVButton b;
        b.resize(40, 30);
        if (c.have & N)
            b.SetImg_Normal(Solid(colors[0]));
        if (c.have & O)
            b.SetImg_Over(Solid(colors[1]));
        if (c.have & D)
            b.SetImg_Down(Solid(colors[2]));
        if (c.have & DO)
            b.SetImg_DownAndOver(Solid(colors[3]));
        b.SetDownFromForm(c.down);
        b.UpdateStateAt(c.over ? QPoint(3, 3) : QPoint(-3, -3));
        const QImage& pic = b.StatePicture();
        QString shown;
        if (!pic.isNull()) {
            const QColor px = pic.pixelColor(0, 0);
            shown = px == colors[0] ? "N" : px == colors[1] ? "O" : px == colors[2] ? "D" : "DO";
        }
        EXPECT_EQ(shown, c.shown) << c.have << c.down << c.over;
    }
    // Pressed counts as down while the button is held.
    TQVButton b;
    b.resize(40, 30);
    b.SetImg_Normal(Solid(colors[0]));
    b.SetImg_Down(Solid(colors[2]));
    Press(&b, QPoint(5, 5));
    EXPECT_EQ(b.StatePicture().pixelColor(0, 0), colors[2]);
    Release(&b, QPoint(5, 5));
    EXPECT_EQ(b.StatePicture().pixelColor(0, 0), colors[0]);
}

TEST(QVButton, CaptionWinsOverImageAndBothShiftWhileDown)
{
    TQVButton b;
    b.resize(40, 30);
    b.SetImage(Solid(Qt::red, 10));
    const QImage up = b.grab().toImage();
    EXPECT_EQ(up.pixelColor(15, 9), QColor(Qt::red)); // x = 20 - 5, y = 15 - 5 - 1
    EXPECT_NE(up.pixelColor(15, 19), QColor(Qt::red));
    b.SetDownFromForm(true);
    const QImage down = b.grab().toImage();
    EXPECT_NE(down.pixelColor(15, 9), QColor(Qt::red));
    EXPECT_EQ(down.pixelColor(25, 19), QColor(Qt::red));

    b.SetCaption("1");
    const QImage captioned = b.grab().toImage();
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_NE(captioned.pixelColor(x, y), QColor(Qt::red)) << x << "," << y;
}

TEST(QVButton, ACaptionGoesBesideThePictureOrNotAtAll)
{
    TQVButton b;
    b.SetImg_Normal(Solid(Qt::blue, 32));
    b.SetCaption("Shuffle");
    const auto blueIn = [](const QImage& AImg, const QRect& AArea) {
        for (int y = AArea.top(); y <= AArea.bottom(); ++y)
            for (int x = AArea.left(); x <= AArea.right(); ++x)
                if (AImg.pixelColor(x, y) != QColor(Qt::blue))
                    return false;
        return true;
    };
    // No room beside the picture: the picture whole, no caption over it.
    b.resize(32, 32);
    EXPECT_TRUE(blueIn(b.grab().toImage(), QRect(0, 0, 32, 32)));
    // Room: the picture's square at the left, the caption in the rest.
    b.resize(32 + QFontMetrics(b.font()).horizontalAdvance("Shuffle") + 8, 32);
    const QImage wide = b.grab().toImage();
    EXPECT_TRUE(blueIn(wide, QRect(0, 0, 32, 32)));
    EXPECT_FALSE(blueIn(wide, QRect(34, 0, wide.width() - 34, 32)));
}

TEST(QVButton, AccessibleNames)
{
    TQVButton b;
    b.SetHint("Play");
    EXPECT_EQ(b.accessibleName(), "Play button");
    b.SetDown(true);
    EXPECT_EQ(b.accessibleName(), "Play button active");
    b.SetDown(false);
    EXPECT_EQ(b.accessibleName(), "Play button");

    TQVButton2 mic;
    mic.SetCaption("MIC");
    EXPECT_EQ(mic.accessibleName(), "MIC button state normal");
    mic.SetDown(true);
    EXPECT_EQ(mic.accessibleName(), "MIC button state active");
}

TEST(QVButton2, CaptionNameAtOncePaintLater)
{
    // Counts the button's paints.
    struct Counter : QObject
    {
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++Paints;
            return false;
        }
        int Paints = 0;
    } counter;
    TQVButton2 mic;
    mic.resize(80, 26);
    mic.installEventFilter(&counter);
    mic.show();
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return counter.Paints > 0; }));
    TestUtil::Pump(20);
    const int before = counter.Paints;
    mic.SetCaption("MIC");
    EXPECT_EQ(mic.accessibleName(), "MIC button state normal");
    TestUtil::Pump(50);
    EXPECT_EQ(counter.Paints, before); // no repaint asked for
    mic.update();
    EXPECT_TRUE(TestUtil::PumpUntil([&] { return counter.Paints > before; }));
}

TEST(QVButton2, ColourFollowsHoverAndDownAndSpaceClicks)
{
    TQVButton2 b;
    b.SetColorNormal(Qt::lightGray);
    b.SetColorDown(Qt::red);
    b.SetColorHover(Qt::white);
    b.SetColorHoverDown(Qt::darkRed);
    int clicks = 0;
    b.OnClick = [&](TQVButton2*) { ++clicks; };
    EXPECT_EQ(b.StateColor(), QColor(Qt::lightGray));
    b.SetDown(true);
    EXPECT_EQ(b.StateColor(), QColor(Qt::red));
    EXPECT_EQ(clicks, 0); // Down fires nothing
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(&b, &enter);
    EXPECT_EQ(b.StateColor(), QColor(Qt::darkRed));
    b.SetDown(false);
    EXPECT_EQ(b.StateColor(), QColor(Qt::white));
    Key(&b, QEvent::KeyRelease, Qt::Key_Space);
    b.resize(60, 20);
    Press(&b, QPoint(5, 5));
    Release(&b, QPoint(5, 5));
    EXPECT_EQ(clicks, 2);
}

TEST(QVConfirmCheckBox, UserTogglesAskAndCodeDoesNot)
{
    TQVConfirmCheckBox box("Plug-ins");
    box.resize(120, 24);
    bool answer = false;
    int asked = 0;
    box.OnBeforeChange = [&](TQVConfirmCheckBox*, bool& allow) {
        ++asked;
        allow = answer;
    };
    const QPoint p(8, 12);
    Press(&box, p);
    Release(&box, p);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(box.isChecked()); // refused: kept
    answer = true;
    Press(&box, p);
    Release(&box, p);
    EXPECT_TRUE(box.isChecked());
    box.setChecked(false); // code sets the state without asking
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(box.isChecked());
}

TEST(ControlsRender, Buttons)
{
    TdmCommon dm;
    QWidget w;
    w.setAutoFillBackground(true);
    w.resize(470, 130);
    // Round transport-style pictures for the four states.
    auto pic = [](const QColor& AFill) {
        QImage img(36, 36, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AFill.darker(160), 2));
        p.setBrush(AFill);
        p.drawEllipse(QRectF(2, 2, 32, 32));
        return img;
    };
    int x = 8;
    auto add = [&](bool down, bool over, bool pressed, const QString& caption, const QImage& image) {
        auto* b = new TQVButton(&w);
        b->setGeometry(x, 8, 36, 36);
        b->SetImg_Normal(pic(QColor(200, 205, 215)));
        b->SetImg_Over(pic(QColor(225, 230, 240)));
        b->SetImg_Down(pic(QColor(120, 170, 230)));
        b->SetImg_DownAndOver(pic(QColor(150, 195, 245)));
        b->SetCaption(caption);
        b->SetImage(image);
        b->SetDownFromForm(down);
        b->UpdateStateAt(over ? QPoint(1, 1) : QPoint(-1, -1));
        if (pressed)
            Press(b, QPoint(5, 5));
        x += 44;
        return b;
    };
    const QImage play = dm.Image("Fast Forward").scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    add(false, false, false, "", play); // up
    add(false, true, false, "", play);  // up hovered
    add(false, false, true, "", play);  // pressed
    add(true, false, false, "", play);  // down
    add(true, true, false, "", play);   // down hovered
    add(false, false, false, "1", play); // the caption badge, no image
    add(true, false, false, "1", QImage());
    int x2 = 8;
    for (int state = 0; state < 3; ++state) {
        auto* mic = new TQVButton2(&w);
        mic->setGeometry(x2, 56, 90, 28);
        mic->SetColorNormal(QColor(220, 220, 220));
        mic->SetColorDown(QColor(220, 40, 40));
        mic->SetColorHover(QColor(235, 235, 235));
        mic->SetColorHoverDown(QColor(240, 70, 70));
        mic->SetFrameColor(Qt::gray);
        QFont f = mic->font();
        f.setBold(true);
        mic->setFont(f);
        mic->SetImage(dm.Image("settings").scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        mic->SetCaption("MIC");
        mic->SetDown(state == 1);
        if (state == 2) {
            QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
            QApplication::sendEvent(mic, &enter);
        }
        x2 += 100;
    }
    auto* box = new TQVConfirmCheckBox("LV2/LADSPA plug-ins", &w);
    box->setGeometry(8, 96, 200, 24);
    box->setChecked(true);
    EXPECT_TRUE(w.grab().save(ScreensDir() + "/controls_buttons.png"));
}
