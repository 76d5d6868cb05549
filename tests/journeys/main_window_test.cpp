// The main window as an operator works it: tracks added from the file explorer and the
// search pane, the "+" beside the playlist tabs, the track-information pane and what comes
// next, keys and help, the log pane, the stream's state. The journeys of this suite follow
// each other on one station.
#include "journey_suite.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <functional>

using namespace Journey;

namespace {

class MainWindow : public TStationSuite<4, 30>
{
protected:
    // The titles of the playlist's rows, in order.
    static QStringList Titles(const TElement& AView)
    {
        const int title = Column(AView, "Track Title");
        QStringList titles;
        for (const QStringList& r : AView.TableRows())
            titles << r.value(title);
        return titles;
    }
    // Waits for the playlist to hold these titles, each with its length read.
    static bool HasTitles(const TElement& AView, const QStringList& ATitles)
    {
        WaitRows(AView, int(ATitles.size()), 20000);
        return Titles(AView) == ATitles;
    }
    static QString T(int ANumber) { return QStringLiteral("Artist %1 - Title %1").arg(ANumber); }

    // Chooses an item of the popup menu that is coming up, by keys: the accessibility bus
    // is not told of popup menus. AKeys walk to the item from the top ("Down" each).
    static void ChooseFromPopup(const QStringList& AKeys)
    {
        Desk().WaitUntil([] { return false; }, 700);
        for (const QString& k : AKeys)
            Desk().Key(k);
        Desk().Key(QStringLiteral("Return"));
    }
    // Empties the shown playlist (Edit, Select all, Delete).
    static void ClearPlaylist(const TElement& AMain, const TElement& AView)
    {
        if (AView.TableRows().isEmpty())
            return;
        AView.Find(QStringLiteral("table cell"), QStringLiteral("Artist.*")).Click();
        Desk().Key(QStringLiteral("ctrl+a"));
        Desk().Key(QStringLiteral("Delete"));
        Desk().WaitUntil([&] { return AView.TableRows().isEmpty(); }, 10000);
        (void)AMain;
    }

};


} // namespace

TEST_F(MainWindow, TheFileExplorerAddsTracksAfterTheSelectedRow)
{
    const TElement main = Main();
    ASSERT_TRUE(main);
    const TElement view = PlaylistView(main);
    ASSERT_TRUE(view) << main.Dump(8).toStdString();
    main.Find(QStringLiteral("page tab"), QStringLiteral("File Explorer")).Click();
    // The folder typed into the pane's folder box.
    TElement folder;
    ASSERT_TRUE(Desk().WaitUntil([&] {
        for (const TElement& c : main.FindAll(QStringLiteral("combo box"), QString()))
            if (TElement t = c.Find(QStringLiteral("text"), QString()))
                folder = t;
        return bool(folder);
    })) << main.Dump(10).toStdString();
    ASSERT_TRUE(folder.SetText(Music));
    folder.Focus();
    Desk().Key(QStringLiteral("Return"));
    // The entries lie under the parent folder's, a row each: "..", then the files by name
    // (the list tells the accessibility bus of its first row only).
    TElement parent;
    ASSERT_TRUE(Desk().WaitUntil([&] { return bool(parent = main.Find(QStringLiteral("list item"), QStringLiteral("\\.\\."))); }))
        << main.Dump(12).toStdString();
    Desk().WaitUntil([] { return false; }, 1000); // the folder's files are read in the background
    Station->Capture(QStringLiteral("explorer-folder"), main);
    const QRect top = parent.Rect();
    const auto entry = [&](int AFile) { return top.center() + QPoint(0, AFile * top.height()); };
    struct TEntry
    {
        QPoint At;
        void Click() const { Desk().Click(At); }
        void DoubleClick() const { Desk().Click(At, 1, 2); }
        QRect Rect() const { return QRect(At, QSize(1, 1)); }
    };
    const TEntry first{entry(1)};
    // A double-click adds the file: the first row, with its length.
    first.Click();
    first.DoubleClick();
    EXPECT_TRUE(HasTitles(view, {T(1)})) << Titles(view).join(u'|').toStdString();
    // Insert adds after the playlist's selected row, which is the row just added.
    TEntry{entry(3)}.Click();
    Desk().Key(QStringLiteral("Insert"));
    EXPECT_TRUE(HasTitles(view, {T(1), T(3)})) << Titles(view).join(u'|').toStdString();
    // With the first row selected, the menu's item adds between the two.
    view.Find(QStringLiteral("table cell"), T(1)).Click();
    const TEntry second{entry(2)};
    second.Click();
    Desk().Click(second.Rect().center(), 3);
    ChooseFromPopup({QStringLiteral("Down")}); // "Add to playlist (Ins)"
    EXPECT_TRUE(HasTitles(view, {T(1), T(2), T(3)})) << Titles(view).join(u'|').toStdString();
    // Shift+Insert and a folder add nothing.
    TEntry{entry(4)}.Click();
    Desk().Key(QStringLiteral("shift+Insert"));
    Station->Capture(QStringLiteral("explorer-added"), main);
    EXPECT_EQ(Titles(view), QStringList({T(1), T(2), T(3)}));
    ClearPlaylist(main, view);
}

TEST_F(MainWindow, TheSearchPaneAddsRowsAfterTheSelectionOrAtTheEnd)
{
    const TElement main = Main();
    ASSERT_TRUE(main);
    const TElement view = PlaylistView(main);
    ASSERT_TRUE(view);
    ClearPlaylist(main, view);
    main.Find(QStringLiteral("page tab"), QStringLiteral("Search")).Click();
    // The pane searches the music folder, chosen from its source button's menu.
    TElement source;
    ASSERT_TRUE(Desk().WaitUntil([&] {
        return bool(source = main.Find(QStringLiteral("push button"), QStringLiteral("Select.*|.*[Ll]ibrar.*|Folder.*")));
    })) << main.Dump(12).toStdString();
    source.Click();
    // Its menu ("(All)", the libraries, "Folder...") takes no keys while it lists the
    // libraries again: "Folder..." is clicked, the third row under the button.
    // A click that the menu did not take yet is tried again with the menu opened anew.
    const int row = source.Rect().height();
    TElement dialog;
    for (int attempt = 0; attempt < 5 && !dialog; ++attempt) {
        if (attempt > 0) {
            Desk().Key(QStringLiteral("Escape"));
            source.Click();
        }
        Desk().WaitUntil([] { return false; }, 1000);
        Desk().Click(source.Rect().bottomLeft() + QPoint(row, 2 * row + row * 3 / 4));
        dialog = Desk().WaitWindow(KApp, QStringLiteral("Find Directory"), 5000);
    }
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(dialog.Find(QStringLiteral("text"), QStringLiteral("Directory:")).SetText(Music));
    dialog.Find(QStringLiteral("push button"), QStringLiteral("Choose")).Click();
    TElement results;
    ASSERT_TRUE(Desk().WaitUntil(
        [&] {
            for (const TElement& t : main.FindAll(QStringLiteral("tree"), QString()))
                if (t.TableHeaders().contains(QStringLiteral("Title")) && t.TableRows().size() == 4)
                    results = t;
            return bool(results);
        },
        30000))
        << main.Dump(12).toStdString();
    Station->Capture(QStringLiteral("search-folder"), main);

    // A double-click adds the row.
    results.Find(QStringLiteral("table cell"), QStringLiteral("Title 2")).DoubleClick();
    EXPECT_TRUE(HasTitles(view, {T(2)})) << Titles(view).join(u'|').toStdString();
    // Insert adds after the playlist's selection, the menu's second item at the end.
    view.Find(QStringLiteral("table cell"), T(2)).Click();
    results.Find(QStringLiteral("table cell"), QStringLiteral("Title 4")).Click();
    Desk().Key(QStringLiteral("Insert"));
    EXPECT_TRUE(HasTitles(view, {T(2), T(4)})) << Titles(view).join(u'|').toStdString();
    view.Find(QStringLiteral("table cell"), T(2)).Click();
    const TElement one = results.Find(QStringLiteral("table cell"), QStringLiteral("Title 1"));
    one.Click();
    Desk().Click(one.Rect().center(), 3);
    ChooseFromPopup({QStringLiteral("Down"), QStringLiteral("Down")}); // "... to the end of playlist"
    EXPECT_TRUE(HasTitles(view, {T(2), T(4), T(1)})) << Titles(view).join(u'|').toStdString();
    view.Find(QStringLiteral("table cell"), T(2)).Click();
    const TElement three = results.Find(QStringLiteral("table cell"), QStringLiteral("Title 3"));
    three.Click();
    Desk().Click(three.Rect().center(), 3);
    ChooseFromPopup({QStringLiteral("Down")}); // "Add selected track"
    EXPECT_TRUE(HasTitles(view, {T(2), T(3), T(4), T(1)})) << Titles(view).join(u'|').toStdString();
    Station->Capture(QStringLiteral("search-added"), main);
}

TEST_F(MainWindow, TheTrackInformationFollowsTheSelectionAndNothingComesAfterTheEnd)
{
    const TElement main = Main();
    ASSERT_TRUE(main);
    const TElement view = PlaylistView(main);
    ASSERT_TRUE(view);
    ASSERT_EQ(view.TableRows().size(), 4) << "the search pane's journey left four rows";
    // The pane shows the tags of the row clicked, and of the next one clicked.
    const auto shows = [&](const QString& AText) {
        return Desk().WaitUntil(
            [&] {
                for (const TElement& t : main.FindAll(QStringLiteral("text"), QString()))
                    if (t.Text() == AText)
                        return true;
                return false;
            },
            10000);
    };
    view.Find(QStringLiteral("table cell"), T(3)).Click();
    EXPECT_TRUE(shows(QStringLiteral("Artist 3")));
    EXPECT_TRUE(shows(QStringLiteral("Title 3")));
    Station->Capture(QStringLiteral("track-information"), main);
    view.Find(QStringLiteral("table cell"), T(1)).Click();
    EXPECT_TRUE(shows(QStringLiteral("Artist 1")));
    EXPECT_TRUE(shows(QStringLiteral("Title 1")));

    // Coming up next: the second row while the first plays; nothing once the last plays
    // and once the playlist has ended.
    view.Find(QStringLiteral("table cell"), T(2)).Click();
    main.Find(QStringLiteral("filler"), QStringLiteral("Play button")).Click();
    const auto next = [&] { return main.Find(QString(), QStringLiteral("Coming up next .*\\..*")).Name(); };
    EXPECT_TRUE(Desk().WaitUntil([&] { return next().contains(T(3)); }, 20000)) << next().toStdString();
    for (int i = 0; i < 3; ++i) {
        main.Find(QStringLiteral("filler"), QStringLiteral("Next track button")).Click();
        Desk().WaitUntil([] { return false; }, 1500);
    }
    EXPECT_TRUE(Desk().WaitUntil([&] { return !next().contains(QStringLiteral("Title")); }, 20000))
        << next().toStdString();
    // The track panel shows the playing track, not the selected first row.
    EXPECT_TRUE(shows(QStringLiteral("Artist 1")));
    Station->Capture(QStringLiteral("last-track-playing"), main);
    main.Find(QStringLiteral("filler"), QStringLiteral("Next track button")).Click();
    Desk().WaitUntil([] { return false; }, 2000);
    EXPECT_FALSE(next().contains(QStringLiteral("Title"))) << next().toStdString();
    main.Find(QStringLiteral("filler"), QStringLiteral("Stop button")).Click();
    Desk().WaitUntil([] { return false; }, 2000);
    EXPECT_FALSE(next().contains(QStringLiteral("Title"))) << "after Stop: " << next().toStdString();
}

TEST_F(MainWindow, HelpSaysWhenNoBrowserShowsItsPage)
{
    const TElement main = Main();
    ASSERT_TRUE(main);
    const QString contents = Station->Folder() + QStringLiteral("Lang/En/index.htm");
    ASSERT_TRUE(QFileInfo(contents).isFile());
    // The menu item and its key both name the contents page.
    const QList<std::function<void()>> asks = {
        [&] { MenuClick(main, QStringLiteral("Help"), QStringLiteral("Contents")); },
        [] { Desk().Key(QStringLiteral("ctrl+F1")); },
    };
    for (int i = 0; i < asks.size(); ++i) {
        main.Find(QStringLiteral("label"), QStringLiteral("Playing time left.*")).Click();
        asks[i]();
        const TElement box = Desk().WaitWindow(KApp, QStringLiteral("Help"), 10000);
        ASSERT_TRUE(box) << "way " << i;
        const QString text = box.Find(QStringLiteral("label"), QStringLiteral(".*browser.*")).Name();
        EXPECT_TRUE(text.contains(contents)) << text.toStdString();
        if (i == 0)
            Station->Capture(QStringLiteral("help-without-browser"), box);
        box.Find(QStringLiteral("push button"), QStringLiteral("OK")).Click();
        Desk().WaitUntil([&] { return !box.Showing(); }, 5000);
    }
}

TEST_F(MainWindow, AltFAddsAFileAndThePlusAddsACartWall)
{
    const TElement main = Main();
    ASSERT_TRUE(main);
    main.Find(QStringLiteral("label"), QStringLiteral("Playing time left.*")).Click();
    Desk().Key(QStringLiteral("alt+f"));
    TElement dialog;
    EXPECT_TRUE(Desk().WaitUntil(
        [&] {
            for (const TElement& w : Desk().Windows(KApp))
                if (w.Role() == QLatin1String("dialog") || w.Role() == QLatin1String("file chooser"))
                    dialog = w;
            return bool(dialog);
        },
        10000))
        << "Alt+F opens the file chooser of \"Add file...\"";
    if (dialog) {
        Station->Capture(QStringLiteral("alt-f-add-file"), dialog);
        Desk().Key(QStringLiteral("Escape"));
        Desk().WaitUntil([&] { return !dialog.Showing(); }, 5000);
    }

    // The "+" on the row of the playlist tabs (the tool bar has one for the work zones).
    const TElement tab = main.Find(QStringLiteral("page tab"), QStringLiteral("Playlist 1"));
    TElement plus;
    for (const TElement& b : main.FindAll(QStringLiteral("push button"), QStringLiteral("\\+")))
        if (std::abs(b.Rect().center().y() - tab.Rect().center().y()) < tab.Rect().height())
            plus = b;
    ASSERT_TRUE(plus) << main.Dump(8).toStdString();
    plus.Click();
    Desk().WaitUntil([] { return false; }, 700);
    Desk().Capture(QStringLiteral("plus-menu"), main.Rect().adjusted(0, 0, 0, 0));
    ChooseFromPopup({QStringLiteral("Down"), QStringLiteral("Down")}); // "Cart machine"
    // The new tab's name is asked, "CART<n>" proposed.
    TElement name;
    ASSERT_TRUE(Desk().WaitUntil([&] {
        for (const TElement& w : Desk().Windows(KApp))
            if (w.Role() == QLatin1String("dialog") && w.Find(QStringLiteral("text"), QString()).Text().startsWith(u"CART"))
                name = w;
        return bool(name);
    }));
    name.Find(QStringLiteral("push button"), QStringLiteral("OK")).Click();
    EXPECT_TRUE(Desk().WaitUntil([&] { return bool(main.Find(QStringLiteral("page tab"), QStringLiteral("CART.*"))); }));
    Station->Capture(QStringLiteral("cart-wall-added"), main);
    main.Find(QStringLiteral("page tab"), QStringLiteral("Playlist 1")).Click();
}

TEST_F(MainWindow, TheLogShowsItsNewestEntryInAWideEventColumn)
{
    const TElement main = Main();
    ASSERT_TRUE(main);
    TElement log;
    for (const TElement& t : main.FindAll(QStringLiteral("tree"), QString()))
        if (t.TableHeaders().contains(QStringLiteral("Event")))
            log = t;
    ASSERT_TRUE(log);
    // The journeys before this one filled more rows than the pane shows: the newest shows.
    // The newest entry of the day's report shows as the pane's last filled row.
    QString newest;
    EXPECT_TRUE(Desk().WaitUntil(
        [&] {
            for (const QString& line : Station->ProgramLog())
                if (const QString event = line.section(u';', 2, 2); !event.isEmpty())
                    newest = event;
            QList<TElement> cells = log.FindAll(QStringLiteral("table cell"), QString());
            while (cells.size() >= 4 && cells.last().Text().isEmpty() && cells[cells.size() - 2].Text().isEmpty())
                cells.remove(cells.size() - 4, 4); // a row below the entries, drawn empty
            // The last row showing: time, kind, event, file.
            return !newest.isEmpty() && cells.size() >= 4 && cells[cells.size() - 2].Text() == newest;
        },
        10000))
        << newest.toStdString() << "\n"
        << log.Dump(2).toStdString();
    // The Event column takes the width the others leave.
    QRect event;
    for (const TElement& h : log.Children())
        if (h.Name() == QLatin1String("Event"))
            event = h.Rect();
    EXPECT_GT(event.width(), log.Rect().width() / 2);
}
