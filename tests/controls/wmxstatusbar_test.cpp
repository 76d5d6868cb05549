// The status bar: the panel layout, drawing cut at the edge, routing of clicks and
// hints to the panel under the mouse, fit-to-content and the size grip.
#include "controls/wmxstatusbar.h"
#include "paint_screens.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

#include <gtest/gtest.h>

namespace {

// The real bar with its paints counted, which lets tests tell a repaint that happens at once from
// one that waits for the event loop. The count goes up and the event is passed on, so the drawing
// stays that of the bar.
struct TStatusBarProbe : TwmxStatusBar
{
    int Paints = 0;
    void paintEvent(QPaintEvent* e) override
    {
        ++Paints;
        TwmxStatusBar::paintEvent(e);
    }
    // The style's scroll bar width, which the layout adds to the last panel. It differs between
    // styles, so the expected values are worked out from it.
    int ScrollBar() const { return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this); }
};

// Left and exclusive right of every panel after a layout.
std::vector<std::pair<int, int>> Edges(TwmxStatusBar& b)
{
    // Forces a layout, so the rectangles are current without a paint or even a visible window.
    b.LayoutPanels();
    std::vector<std::pair<int, int>> r;
    // The right edge is left plus width because QRect::right() gives the last pixel inside, one
    // less.
    for (int i = 0; i < b.PanelCount(); ++i)
        r.emplace_back(b.Panel(i)->PanelRect().left(),
                       b.Panel(i)->PanelRect().left() + b.Panel(i)->PanelRect().width());
    return r;
}

void AddPanels(TwmxStatusBar& b, std::initializer_list<int> widths)
{
    for (int w : widths)
        b.AddPanel()->SetWidth(w);
}

TEST(StatusBar, Layout)
{
    using E = std::vector<std::pair<int, int>>;
    TStatusBarProbe probe;
    const int sb = probe.ScrollBar();
    struct Case
    {
        const char* Name;
        int Width;
        // Changes the three panels of 50, 60 and 70 before the layout is measured.
        std::function<void(TwmxStatusBar&)> Set;
        E Expected;
    };
    // What is left of 400 after 50 + 60 + 70 and the scroll bar's width. The springing panel gets
    // this on top of its own width.
    const int free = 400 - (180 + sb);
    // A panel's rectangle is 2 pixels narrower than its share, which leaves the gap: width 50
    // gives 0 to 48, and the next starts at 50. The last panel has no such gap and ends at the
    // edge. A hidden panel has a share of 0, hence a right edge of -2. In a bar that is too narrow
    // the rectangles simply run on past the edge.
    const Case cases[] = {
        {"no spring: the last panel springs", 400, [](TwmxStatusBar&) {}, E{{0, 48}, {50, 108}, {110, 400}}},
        {"panel 1 springs", 400, [](TwmxStatusBar& b) { b.Panel(1)->SetSpring(true); },
         E{{0, 48}, {50, 108 + free}, {110 + free, 400}}},
        {"two springs: the later wins", 400,
         [](TwmxStatusBar& b) {
             b.Panel(0)->SetSpring(true);
             b.Panel(1)->SetSpring(true);
         },
         E{{0, 48}, {50, 108 + free}, {110 + free, 400}}},
        {"a hidden spring panel does not spring", 400,
         [](TwmxStatusBar& b) {
             b.Panel(0)->SetSpring(true);
             b.Panel(0)->SetVisible(false);
         },
         E{{0, -2}, {0, 58}, {60, 400}}},
        {"all hidden: the last panel takes the free width", 400,
         [](TwmxStatusBar& b) {
             for (int i = 0; i < 3; ++i)
                 b.Panel(i)->SetVisible(false);
         },
         E{{0, -2}, {0, -2}, {0, 400}}},
        {"narrower than its panels: nothing stretches", 100, [](TwmxStatusBar& b) { b.Panel(1)->SetSpring(true); },
         E{{0, 48}, {50, 108}, {110, 180 + sb}}},
    };
    for (const Case& c : cases) {
        TStatusBarProbe b;
        b.resize(c.Width, 22);
        AddPanels(b, {50, 60, 70});
        c.Set(b);
        EXPECT_EQ(Edges(b), c.Expected) << c.Name;
    }
    TStatusBarProbe b;
    AddPanels(b, {50, 60});
    // At most one panel can spring: setting it on the second takes it away from the first.
    b.Panel(0)->SetSpring(true);
    b.Panel(1)->SetSpring(true);
    EXPECT_FALSE(b.Panel(0)->Spring());
    EXPECT_TRUE(b.Panel(1)->Spring());
}

TEST(StatusBar, DrawsUpToThePanelThatCrossesTheEdge)
{
    TStatusBarProbe b;
    b.resize(100, 22);
    // The grip would be drawn over the right corner, where the pixel at x 98 is checked.
    b.SetSizeGrip(false);
    b.SetColor(Qt::white);
    // In a width of 100, panel 1 starts at 50 and crosses the edge, while panel 2 would start at
    // 110 and is left out.
    AddPanels(b, {50, 60, 70});
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    for (int i = 0; i < 3; ++i) {
        // Without a border the fill covers the panel's whole rectangle, so any point in it shows
        // the panel's colour.
        b.Panel(i)->SetBevel(pbsNoBorder);
        b.Panel(i)->Colors().SetBackColor(colours[i]);
    }
    ASSERT_TRUE(ShowExposed(&b));
    const QImage img = b.grab().toImage();
    EXPECT_EQ(QColor(img.pixel(20, 10)), QColor(Qt::red));
    EXPECT_EQ(QColor(img.pixel(98, 10)), QColor(Qt::green)) << "panel 1 cut at the edge, its fill up to it";
    for (int x = 0; x < 100; ++x)
        EXPECT_NE(QColor(img.pixel(x, 10)), QColor(Qt::blue)) << x;

    // The same with owner-drawn panels: 0 and 1 drawn, not 2.
    std::vector<int> drawn;
    b.OnDrawPanel = [&](TwmxStatusBar*, QPainter&, TwmxStatusPanel* p, const QRect&) { drawn.push_back(p->Index()); };
    for (int i = 0; i < 3; ++i)
        b.Panel(i)->SetStyle(pdsOwnerDraw);
    // The style changes above may have painted already. Clearing the list leaves only the calls of
    // the repaint below.
    drawn.clear();
    b.repaint();
    EXPECT_EQ(drawn, (std::vector<int>{0, 1}));
    // All hidden: nothing drawn.
    b.resize(400, 22);
    // The wider bar has room for the three panels, so an empty list can only come from their being
    // hidden.
    for (int i = 0; i < 3; ++i)
        b.Panel(i)->SetVisible(false);
    drawn.clear();
    b.repaint();
    EXPECT_TRUE(drawn.empty());
}

void Click(QWidget* w, QPoint p, bool twice = false)
{
    // The held buttons are those after the event, so the press and the double click carry the left
    // button and the release does not.
    auto send = [&](QEvent::Type t, Qt::MouseButtons held) {
        QMouseEvent e(t, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    // The order in which Qt reports a double click: a full click first, then the double click in
    // place of a second press, then a release.
    if (twice) {
        send(QEvent::MouseButtonDblClick, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, Qt::NoButton);
    }
}

TEST(StatusBar, ClicksDoubleClicksAndHintsGoToThePanelUnderTheMouse)
{
    TStatusBarProbe b;
    b.resize(400, 22);
    AddPanels(b, {50, 60, 70});
    std::vector<std::string> log;
    for (int i = 0; i < 3; ++i) {
        TwmxStatusPanel* p = b.Panel(i);
        p->SetHint(QString("hint %1").arg(i));
        // p is copied, as it changes with each turn of the loop, while log is shared. A question
        // mark in the entry would show that the handler was given the wrong panel.
        p->OnClick = [&log, p](TwmxStatusPanel* s) {
            log.push_back("click " + std::to_string(s->Index()) + (s == p ? "" : "?"));
        };
        p->OnDblClick = [&log](TwmxStatusPanel* s) { log.push_back("dbl " + std::to_string(s->Index())); };
        p->OnHint = [&log](TwmxStatusPanel* s) { log.push_back("hint " + std::to_string(s->Index())); };
    }
    b.OnClick = [&](TwmxStatusBar*) { log.push_back("bar click"); };
    ASSERT_TRUE(ShowExposed(&b));
    b.repaint(); // the rectangles of the last paint route the mouse

    Click(&b, {10, 10});
    // Panel 0 covers x 0 to 47, so both 49 and 48 fall into the gap and reach nobody, not even the
    // bar's own OnClick.
    Click(&b, {49, 10}); // the 2-pixel gap
    Click(&b, {48, 10});
    Click(&b, {80, 10}, true);
    // The double click on panel 1 gives one click and one double click: the release that follows
    // it does not count as another click.
    EXPECT_EQ(log, (std::vector<std::string>{"click 0", "click 1", "dbl 1"}));

    log.clear();
    // x 150 lies in the last panel, which springs from 110 to the edge. Both its handler and the
    // tip with its text must follow.
    QHelpEvent help(QEvent::ToolTip, QPoint(150, 10), b.mapToGlobal(QPoint(150, 10)));
    QApplication::sendEvent(&b, &help);
    EXPECT_EQ(log, (std::vector<std::string>{"hint 2"}));
    EXPECT_EQ(QToolTip::text(), "hint 2");
    QToolTip::hideText();

    // A simple panel: the bar's own events, never a panel's.
    log.clear();
    // The panels still exist, but the bar now takes the mouse for itself: a click at the place of
    // panel 0 goes to the bar.
    b.SetSimplePanel(true);
    Click(&b, {10, 10});
    EXPECT_EQ(log, (std::vector<std::string>{"bar click"}));
}

TEST(StatusBar, FitToContentIsMeasuredOnceTheBarExists)
{
    TStatusBarProbe b;
    b.resize(400, 22);
    TwmxStatusPanel* p = b.AddPanel();
    p->SetFitToContent(true);
    p->SetText("Listeners: 12");
    // The text cannot be measured before the bar has a window, so the panel keeps its starting
    // width of 50.
    EXPECT_EQ(p->MinWidth(), 50) << "no window yet";
    ASSERT_TRUE(ShowExposed(&b));
    // No event loop runs between this and the check below, so the one extra paint must have
    // happened inside SetText.
    const int paints = b.Paints;
    p->SetText("Listeners: 123");
    EXPECT_EQ(b.Paints, paints + 1) << "a panel change paints at once";
    // The bar measures with the font the application uses for menus, not with its own font().
    const QFontMetrics fm(QApplication::font("QMenu"));
    EXPECT_EQ(p->MinWidth(), b.Scale(12) + fm.horizontalAdvance("Listeners: 123"));
    // The bar was given no images. The index alone makes the panel reserve the 16 pixels.
    p->SetImageIndex(0);
    EXPECT_EQ(p->MinWidth(), b.Scale(12) + fm.horizontalAdvance("Listeners: 123") + b.Scale(16));
    // The last panel takes the free width, so a second one is needed to see the first at its own
    // size.
    b.AddPanel()->SetWidth(30);
    EXPECT_EQ(Edges(b)[0], std::make_pair(0, p->MinWidth() - 2)) << "the layout uses MinWidth";
}

TEST(StatusBar, SimpleTextRepaintsOnlyInSimpleMode)
{
    TStatusBarProbe b;
    b.resize(300, 22);
    ASSERT_TRUE(ShowExposed(&b));
    // Lets the paints caused by showing the window finish, so they are not counted as the effect
    // of the text.
    QApplication::processEvents();
    int paints = b.Paints;
    b.SetSimpleText("off");
    QApplication::processEvents();
    EXPECT_EQ(b.Paints, paints);
    // The switch may paint too, which is why the count is taken again before the second text.
    b.SetSimplePanel(true);
    QApplication::processEvents();
    paints = b.Paints;
    b.SetSimpleText("on");
    QApplication::processEvents();
    EXPECT_EQ(b.Paints, paints + 1);
}

TEST(StatusBar, MinimumHeightFollowsTheFont)
{
    TStatusBarProbe b;
    EXPECT_EQ(b.MinHeight(), 19);
    QFont f = b.font();
    f.setPixelSize(30);
    b.setFont(f);
    // The height of the letters plus 6. At 30 pixels that must also show in the widget's own
    // minimum height, or a layout could squeeze the text.
    EXPECT_EQ(b.MinHeight(), QFontMetrics(f).boundingRect("Xy").height() + 6);
    EXPECT_GE(b.minimumHeight(), b.MinHeight());
}

TEST(StatusBar, GripResizesWhateverTheWindowStateAndHidesWhenMaximised)
{
    QMainWindow win;
    win.resize(500, 300);
    auto* b = new TStatusBarProbe;
    win.setStatusBar(nullptr);
    // The bar fills the window as its central widget, so its lower right corner is the window's
    // corner. The window now owns the bar.
    win.setCentralWidget(b);
    b->AddPanel()->SetWidth(80);
    b->Panel(0)->SetBevel(pbsNoBorder);
    // A borderless panel in the bar's own colour, so whatever stands out in the corner can only be
    // the grip.
    b->Panel(0)->Colors().SetBackColor(b->Color());
    std::vector<Qt::Edges> resizes;
    // Takes the place of the call to the window system: the edges are noted, and true reports a
    // resize as begun though none is.
    b->StartSystemResize = [&](QWindow*, Qt::Edges e) {
        resizes.push_back(e);
        return true;
    };
    int clicks = 0;
    b->Panel(0)->OnClick = [&](TwmxStatusPanel*) { ++clicks; };
    ASSERT_TRUE(ShowExposed(&win));
    QApplication::processEvents();
    const QRect cell = b->GripRect();
    auto cellImage = [&] { return b->grab(cell); };
    const QImage normal = cellImage().toImage();
    // The same size and format as the picture, because images that differ in either do not compare
    // equal.
    QImage plain(normal.size(), normal.format());
    plain.fill(b->Color());
    EXPECT_NE(normal, plain) << "the style's grip is drawn in a normal window";

    win.setWindowState(Qt::WindowMaximized);
    QApplication::processEvents();
    b->repaint();
    // The bar is larger now, so the grip's place must be read again.
    const QRect cell2 = b->GripRect();
    const QImage maxed = b->grab(cell2).toImage();
    plain = QImage(maxed.size(), maxed.format());
    plain.fill(b->Color());
    EXPECT_EQ(maxed, plain) << "no grip while maximised";
    // The grip is not drawn in a maximised window, but its corner still starts a resize, and the
    // panel beneath gets no click.
    Click(b, cell2.center());
    EXPECT_EQ(resizes, (std::vector<Qt::Edges>{Qt::BottomEdge | Qt::RightEdge}));
    EXPECT_EQ(clicks, 0) << "the corner is the window's border, not a panel";
}

TEST(StatusBar, Screen)
{
    QWidget host;
    host.resize(760, 24);
    TStatusBarProbe* b = new TStatusBarProbe;
    b->setParent(&host);
    b->resize(760, 24);
    QList<QPixmap> images;
    // One round lamp for each colour on a clear ground. The panels below pick them by position,
    // from 0 to 2.
    for (QColor c : {QColor(220, 30, 30), QColor(30, 150, 60), QColor(40, 90, 200)}) {
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(c);
        p.setPen(c.darker());
        p.drawEllipse(2, 2, 12, 12);
        images << pm;
    }
    b->SetImages(images);
    TwmxStatusPanel* hint = b->AddPanel();
    // Takes up the spare width, which pushes the other panels to the right.
    hint->SetSpring(true);
    hint->SetText("Ready: the application hint goes here");
    TwmxStatusPanel* rec = b->AddPanel();
    rec->SetText("REC 00:12:31");
    rec->SetImageIndex(0);
    rec->SetWidth(110);
    TwmxStatusPanel* listeners = b->AddPanel();
    listeners->SetStyle(pdsOwnerDraw);
    listeners->SetWidth(90);
    // Only the panel set to owner drawing gets here. It has no text of its own, so what it shows
    // is drawn in this function.
    b->OnDrawPanel = [](TwmxStatusBar*, QPainter& c, TwmxStatusPanel*, const QRect& r) {
        c.fillRect(r.adjusted(1, 1, -1, -1), QColor(255, 248, 210));
        c.setPen(QColor(90, 60, 0));
        c.drawText(r.adjusted(4, 0, 0, 0), Qt::AlignVCenter, "Listeners: 42");
    };
    TwmxStatusPanel* dtmf = b->AddPanel();
    dtmf->SetText("DTMF");
    dtmf->SetImageIndex(1);
    dtmf->SetAlignment(Qt::AlignHCenter);
    dtmf->SetWidth(80);
    TwmxStatusPanel* silence = b->AddPanel();
    silence->SetText("Silence");
    silence->SetImageIndex(2);
    silence->SetAlignment(Qt::AlignRight);
    silence->SetBevel(pbsRaisedBorder);
    silence->SetWidth(90);
    TwmxStatusPanel* schedule = b->AddPanel();
    schedule->SetText("Scheduler on");
    schedule->SetBevel(pbsFlatBorder);
    schedule->SetFitToContent(true);
    // The last panel gets the scroll bar's width added. An empty one in that place keeps the grip
    // clear of the scheduler's text.
    b->AddPanel()->SetWidth(0);
    ASSERT_TRUE(ShowExposed(&host));
    // Fit-to-content measures once the bar has a window, so the text is changed after showing to
    // bring the panel to its final width.
    schedule->SetText("Scheduler: on");
    EXPECT_TRUE(SavePaintScreen(&host, "status_bar"));
}

} // namespace
