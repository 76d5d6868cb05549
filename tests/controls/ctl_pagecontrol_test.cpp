/*
 * Tests two page controls that show one page at a time. TQVPageControl2 makes its own pages in
 * AddTab and is checked for selection, deletion, the container interface and the order in which
 * pages are freed. TQVPageControl takes ready widgets through addTab and needs a call to Loaded,
 * which hides the tabs and goes to page 0. The tests count OnChange calls, since both controls
 * also report the selection of an index that is already active.
 */
#include "controls/qvpagecontrol.h"
#include "ctl_events.h"

#include <QLabel>
#include <QPointer>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace CtlTest;

namespace {

// Holds a control with ACount pages named "0", "1" and so on, so that a page can still be
// recognised after its index has moved. OnChange holds a pointer to this object, which therefore
// must not be copied or moved.
struct Pages
{
    explicit Pages(int ACount)
    {
        C.resize(200, 100);
        for (int i = 0; i < ACount; ++i)
            C.AddTab()->setObjectName(QString::number(i));
        C.OnChange = [this](TQVPageControl2*) { ++Changes; };
    }
    QList<bool> Visible() const
    {
        // The control itself is not shown in these tests, so isVisible() would be false for its
        // pages; isVisibleTo asks whether a page would appear if the control did.
        QList<bool> v;
        for (int i = 0; i < C.PageCount(); ++i)
            v << C.GetPage(i)->isVisibleTo(&C);
        return v;
    }
    TQVPageControl2 C;
    int Changes = 0;
};

} // namespace

TEST(QVPageControl2, AddAndSelectPages)
{
    Pages p(0);
    EXPECT_EQ(p.C.ActivePage(), nullptr);
    EXPECT_EQ(p.C.ActivePageIndex(), 0); // until the first SetPageIndex
    TMyTabSheet2* first = p.C.AddTab();
    EXPECT_FALSE(first->isVisibleTo(&p.C)); // a new page is hidden and not activated
    EXPECT_EQ(p.C.ActivePage(), nullptr);
    EXPECT_EQ(p.Changes, 0);
    p.C.AddTab();
    p.C.AddTab();
    EXPECT_EQ(p.C.GetPage(p.C.PageCount()), nullptr);
    EXPECT_EQ(p.C.GetPage(-1), nullptr);

    p.C.SetPageIndex(1);
    EXPECT_EQ(p.Visible(), QList<bool>({false, true, false}));
    EXPECT_EQ(p.C.ActivePage(), p.C.GetPage(1));
    EXPECT_EQ(p.C.GetPage(1)->geometry(), p.C.rect());
    p.C.SetPageIndex(1); // the active index again still fires
    EXPECT_EQ(p.Changes, 2);

    p.C.SetPageIndex(-1); // no active page; the shown page stays shown
    EXPECT_EQ(p.C.ActivePage(), nullptr);
    EXPECT_EQ(p.C.ActivePageIndex(), -1);
    EXPECT_EQ(p.Visible(), QList<bool>({false, true, false}));
    EXPECT_EQ(p.Changes, 3);

    p.C.SetActivePage(p.C.GetPage(2));
    EXPECT_EQ(p.C.ActivePageIndex(), 2);
    EXPECT_EQ(p.Changes, 4);
    p.C.SetActivePage(p.C.GetPage(2)); // already active: nothing
    TMyTabSheet2 stranger(nullptr);
    p.C.SetActivePage(&stranger); // not in the list: nothing
    EXPECT_EQ(p.Changes, 4);
    EXPECT_EQ(p.C.ActivePageIndex(), 2);
}

TEST(QVPageControl2, DeleteTabKeepsTheActivePageTrue)
{
    // One deletion from three pages. With active 2 and del 0, page "2" slides down from index 2 to
    // 1 and stays active, so index is 1 and page is "2".
    struct Case
    {
        int active, del;
        int index;          // ActivePageIndex afterwards
        const char* page;   // its page's name, or null
        int count;
    };
    const Case cases[] = {
        {1, 1, -1, nullptr, 2}, // the active page: none active
        {2, 0, 1, "2", 2},      // an earlier page: the index follows the page
        {0, 2, 0, "0", 2},      // a later page: nothing changes
        {1, 3, 1, "1", 3},      // out of range: raises, frees nothing
        {1, -1, 1, "1", 3},
    };
    for (const Case& c : cases) {
        Pages p(3);
        p.C.SetPageIndex(c.active);
        // Taken after SetPageIndex, which fires OnChange itself, so that only calls made by
        // DeleteTab would show as a difference.
        const int changes = p.Changes;
        // A QPointer turns null when its object is destroyed. For an index out of range GetPage
        // already gives null, so the pointer tells something only in the cases that end with two
        // pages.
        QPointer<TMyTabSheet2> gone = p.C.GetPage(c.del);
        if (c.del < 0 || c.del >= 3)
            EXPECT_THROW(p.C.DeleteTab(c.del), std::out_of_range);
        else
            p.C.DeleteTab(c.del);
        EXPECT_EQ(p.C.PageCount(), c.count) << c.del;
        EXPECT_EQ(p.C.ActivePageIndex(), c.index) << c.del;
        if (c.page) {
            EXPECT_EQ(p.C.ActivePage()->objectName(), c.page) << c.del;
        } else {
            EXPECT_EQ(p.C.ActivePage(), nullptr);
        }
        if (c.count == 2) {
            EXPECT_TRUE(gone.isNull()); // freed
        }
        EXPECT_EQ(p.Changes, changes) << c.del; // no OnChange
    }
}

TEST(QVPageControl2, FirstChildIsThePagesFrameAndPagesAreFreedInOrder)
{
    QStringList freed;
    {
        Pages p(3);
        // Created before "second", so it comes first among the page's children, and that order is
        // what PageFirstChild goes by.
        auto* frame = new QLabel("frame", p.C.GetPage(0));
        new QLabel("second", p.C.GetPage(0));
        // From here the control is used through the container type, so the calls below check that
        // interface and not only the control's own methods.
        TPlaylistPageContainer& pages = p.C;
        EXPECT_EQ(pages.PageCount(), 3);
        EXPECT_EQ(pages.PageFirstChild(0), frame);
        EXPECT_EQ(pages.PageFirstChild(1), nullptr); // a page without children
        EXPECT_EQ(pages.PageFirstChild(3), nullptr);
        pages.SetActivePageIndex(2);
        EXPECT_EQ(pages.ActivePageIndex(), 2);
        EXPECT_EQ(p.Changes, 1);
        // The lambda writes to freed, which is declared outside the block and so is still alive
        // when p and its pages are destroyed.
        for (int i = 0; i < 3; ++i)
            QObject::connect(p.C.GetPage(i), &QObject::destroyed, [&freed, i] { freed << QString::number(i); });
        // The handler points into p; it is cleared so that no call can reach it while p is being
        // torn down.
        p.C.OnChange = nullptr;
    }
    EXPECT_EQ(freed, QStringList({"0", "1", "2"}));
}

TEST(QVPageControl, LoadedHidesTheTabsAndStartsOnPageZero)
{
    TQVPageControl pc;
    int changes = 0;
    pc.OnChange = [&](TQVPageControl*) { ++changes; };
    pc.addTab(new QLabel("General"), "General");
    pc.addTab(new QLabel("Sound"), "Sound");
    // Moves off page 0 first; otherwise the check of currentIndex() after Loaded would pass even
    // if Loaded changed nothing.
    pc.setCurrentIndex(1);
    pc.Loaded();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(pc.currentIndex(), 0);
    EXPECT_FALSE(pc.isTabVisible(0));
    EXPECT_FALSE(pc.isTabVisible(1));
    pc.SetPageIndex(1); // a change in code is reported
    pc.SetPageIndex(1);
    // One call from the steps up to Loaded plus one for each SetPageIndex, the repeated index
    // included: 1 + 2 = 3.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(pc.currentIndex(), 1);
}

TEST(ControlsRender, PageContainer)
{
    QWidget w;
    w.setAutoFillBackground(true);
    w.resize(420, 130);
    auto* tabs = new TQVPageControl(&w);
    tabs->setGeometry(8, 8, 195, 114);
    tabs->addTab(new QLabel("  Settings page 1 (hidden)"), "One");
    tabs->addTab(new QLabel("  Settings page 2"), "Two");
    tabs->Loaded();
    tabs->SetPageIndex(1);
    auto* pc = new TQVPageControl2(&w);
    pc->setGeometry(215, 8, 195, 114);
    QPalette pal = pc->palette();
    pal.setColor(QPalette::Window, QColor(225, 235, 250));
    pc->setPalette(pal);
    for (const char* text : {"Playlist 1 (hidden)", "Playlist 2", "Playlist 3 (hidden)"}) {
        // The label's parent is the new page, so it is shown, hidden and freed together with that
        // page.
        auto* label = new QLabel(QString::fromLatin1(text), pc->AddTab());
        label->move(8, 8);
    }
    pc->SetPageIndex(1);
    w.show();
    EXPECT_TRUE(w.grab().save(ScreensDir() + "/controls_pagecontainer.png"));
}
