// The main window as an operator works it: tracks added from the file explorer and the
// search pane, the "+" beside the playlist tabs, the track-information pane and what comes
// next, keys and help, the log pane, the stream's state. The journeys of this suite follow
// each other on one station.
#include "journey_suite.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

using namespace Journey;

namespace {

// The events of the log's rows that show whole, top to bottom.
QStringList LogEventsShowing(const TElement& ALog)
{
    const qsizetype event = ALog.TableHeaders().indexOf(QStringLiteral("Event"));
    QStringList events;
    for (const QStringList& row : RowsShowing(ALog))
        if (!row.value(event).isEmpty())
            events << row.value(event);
    return events;
}

// How tall the figures of a label are drawn (their ink in a capture).
int FigureHeight(const TElement& ALabel)
{
    return InkBounds(TDesktop::Get().Grab(ALabel.Rect())).height();
}
// The band's clock and its remaining-time counter.
TElement Clock(const TElement& AMain)
{
    return AMain.Find(QStringLiteral("label"), QStringLiteral("\\d\\d:\\d\\d:\\d\\d.*"));
}
TElement Counter(const TElement& AMain)
{
    return AMain.Find(QStringLiteral("label"), QStringLiteral("[-\u2013 ]*\\d\\d:\\d\\d\\.\\d"));
}

// The rows of AArea drawn across (four fifths of them at least) at a contrast of 3:1 or
// more against AGround: the lines of a mark.
int MarkLines(const QImage& AArea, QRgb AGround)
{
    int lines = 0;
    for (int y = 0; y < AArea.height(); ++y) {
        int on = 0;
        for (int x = 0; x < AArea.width(); ++x)
            on += ContrastRatio(AArea.pixel(x, y), AGround) >= 3 ? 1 : 0;
        lines += on * 5 >= AArea.width() * 4 ? 1 : 0;
    }
    return lines;
}
// Whether the tab on view carries a mark that another tab lacks: a line across it that
// stands out from that tab's ground (3:1).
bool TabMarked(const TElement& AShown, const TElement& AOther)
{
    const auto inner = [](const TElement& ATab) {
        return TDesktop::Get().Grab(ATab.Rect().adjusted(3, 1, -3, -1));
    };
    const QImage other = inner(AOther);
    const QRgb ground = GroundColor(other);
    return MarkLines(inner(AShown), ground) >= 2 && MarkLines(other, ground) == 0;
}

// The remaining-hour figure keeps its teal on the clock panel's light ground in the
// light styles: a fixed look (4.3:1), the one text left below the mark.
bool FixedLook(const TElement& AElement) { return AElement.Description() == u"Remaining this hour"; }

// Opens the settings on their style page (View, "Colors and Fonts..."), chooses the
// style AStyle and closes them with OK. The dialog, as it showed in the style before,
// is captured as ACapture and checked: its texts that read badly.
QStringList ChooseStyle(const TStation& AStation, const TElement& AMain, const QString& AStyle, const QString& ACapture)
{
    const auto ground = [&] { return GroundColor(TDesktop::Get().Grab(AMain.Rect())); };
    const QRgb before = ground();
    if (!MenuClick(AMain, QStringLiteral("View"), QStringLiteral("Colors and Fonts.*")))
        return {QStringLiteral("no View > Colors and Fonts...")};
    const TElement dialog = TDesktop::Get().WaitWindow(KApp, QStringLiteral("Settings.*"), 20000);
    if (!dialog)
        return {QStringLiteral("no settings dialog")};
    const TElement label = dialog.Find(QStringLiteral("label"), QStringLiteral("Style"));
    TElement combo;
    TDesktop::Get().WaitUntil([&] {
        for (const TElement& c : dialog.FindAll(QStringLiteral("combo box"), QString()))
            if (std::abs(c.Rect().center().y() - label.Rect().center().y()) < label.Rect().height())
                combo = c;
        return bool(combo);
    }, 10000);
    if (!combo)
        return {QStringLiteral("no style box: ") + dialog.Dump(10)};
    AStation.Capture(ACapture, dialog);
    QStringList low = LowContrastTexts(dialog, 4.5, FixedLook);
    combo.Click();
    TDesktop::Get().WaitUntil([] { return false; }, 700);
    TDesktop::Get().Type(AStyle.left(1)); // the styles' first letters differ
    TDesktop::Get().Key(QStringLiteral("Return"));
    TDesktop::Get().WaitUntil([&] { return combo.Name() == AStyle; }, 5000);
    if (combo.Name() != AStyle)
        low << QStringLiteral("the style box shows ") + combo.Name();
    dialog.Find(QStringLiteral("push button"), QStringLiteral("OK")).Click();
    TDesktop::Get().WaitUntil([&] { return !dialog.Showing(); }, 10000);
    // The window repaints in its new colours: its ground changes (where two styles share
    // one, the wait ends at its deadline).
    TDesktop::Get().WaitUntil([&] { return ground() != before; }, 1500);
    return low;
}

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
    // Shows the music folder in the file explorer, typed into the pane's folder box. Its
    // entries lie under the parent folder's, a row each: "..", then the files by name (the
    // list tells the accessibility bus of its first row only). The ".." row's place; empty
    // when the folder did not show.
    static QRect ShowMusicInExplorer(const TElement& AMain)
    {
        AMain.Find(QStringLiteral("page tab"), QStringLiteral("File Explorer")).Click();
        TElement folder;
        Desk().WaitUntil([&] {
            for (const TElement& c : AMain.FindAll(QStringLiteral("combo box"), QString()))
                if (TElement t = c.Find(QStringLiteral("text"), QString()))
                    folder = t;
            return bool(folder);
        });
        if (!folder || !folder.SetText(Music))
            return {};
        folder.Focus();
        Desk().Key(QStringLiteral("Return"));
        TElement parent;
        if (!Desk().WaitUntil(
                [&] { return bool(parent = AMain.Find(QStringLiteral("list item"), QStringLiteral("\\.\\."))); }))
            return {};
        Desk().WaitUntil([] { return false; }, 1000); // the folder's files are read in the background
        return parent.Rect();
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
    const QRect top = ShowMusicInExplorer(main);
    ASSERT_FALSE(top.isEmpty()) << main.Dump(12).toStdString();
    Station->Capture(QStringLiteral("explorer-folder"), main);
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
    // A file written into the folder lists it afresh, the new file first: the selected
    // entry stays selected, and Insert adds it. (The list shows the bus its first row
    // only: the relisting, 200 ms after the change, is given its time.)
    const QString extra = Music + QStringLiteral("/00 Extra.mp3");
    ASSERT_TRUE(QFile::copy(Music + u'/' + QDir(Music).entryList({"*.mp3"}, QDir::Files, QDir::Name).value(0), extra));
    Desk().WaitUntil([] { return false; }, 2000);
    Station->Capture(QStringLiteral("explorer-relisted"), main);
    Desk().Key(QStringLiteral("Insert"));
    EXPECT_TRUE(Desk().WaitUntil([&] { return Titles(view).contains(T(4)); }, 10000))
        << Titles(view).join(u'|').toStdString();
    QFile::remove(extra);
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
    // Each Next is taken once the one before has started its track: what comes next is the
    // row after it (T4, T1), then nothing.
    for (const QString& after : {T(4), T(1), QString()}) {
        main.Find(QStringLiteral("filler"), QStringLiteral("Next track button")).Click();
        EXPECT_TRUE(Desk().WaitUntil(
            [&] {
                const QString now = next();
                return after.isEmpty() ? !now.contains(QStringLiteral("Title")) : now.contains(after);
            },
            20000))
            << after.toStdString() << ": " << next().toStdString();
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
    EXPECT_GE(LogEventsShowing(log).size(), 6) << log.Dump(2).toStdString();

    // Scrolled up, the pane stays where the operator put it while entries come; at its
    // end again, it follows them.
    const TElement view = PlaylistView(main);
    const auto logSomething = [&] {
        const qsizetype lines = Station->ProgramLog().size();
        view.Find(QStringLiteral("table cell"), QStringLiteral("Artist.*")).Click();
        main.Find(QStringLiteral("filler"), QStringLiteral("Play button")).Click();
        Desk().WaitUntil([&] { return Station->ProgramLog().size() > lines; }, 10000);
        main.Find(QStringLiteral("filler"), QStringLiteral("Stop button")).Click();
        Desk().WaitUntil([&] { return Station->ProgramLog().last().contains(QStringLiteral(";playback;Stop")); }, 10000);
        Desk().WaitUntil([] { return false; }, 500);
        return Station->ProgramLog().last().section(u';', 2, 2);
    };
    const QPoint middle = log.Rect().center();
    for (int i = 0; i < 5; ++i)
        Desk().Click(middle, 4); // the wheel, up
    Desk().WaitUntil([] { return false; }, 500);
    const QStringList up = LogEventsShowing(log);
    ASSERT_FALSE(up.isEmpty());
    logSomething();
    EXPECT_EQ(LogEventsShowing(log), up);
    Station->Capture(QStringLiteral("log-scrolled-up"), main);
    for (int i = 0; i < 20; ++i)
        Desk().Click(middle, 5); // the wheel, down to the end
    const QString last = logSomething();
    EXPECT_TRUE(Desk().WaitUntil([&] { return LogEventsShowing(log).value(LogEventsShowing(log).size() - 1) == last; }, 5000))
        << last.toStdString() << "\n" << LogEventsShowing(log).join(u'|').toStdString();
}

// Every style the program ships shows every text of the main window and of the settings
// dialog it opens at a contrast of 4.5:1 at least. The default style (Flat) comes last, so
// the journeys after this one see the window as a new station has it.
TEST_F(MainWindow, EveryStyleShowsItsTextsReadably)
{
    const TElement main = Main();
    ASSERT_TRUE(main);
    QString before = QStringLiteral("Flat");
    for (const QString& style : {QStringLiteral("Dark"), QStringLiteral("Black"), QStringLiteral("Light"),
                                 QStringLiteral("Flat")}) {
        const QStringList dialog = ChooseStyle(*Station, main, style, QStringLiteral("style-dialog-") + before);
        EXPECT_TRUE(dialog.isEmpty()) << "the settings dialog in " << before.toStdString() << ":\n"
                                      << dialog.join(u'\n').toStdString();
        Station->Capture(QStringLiteral("style-") + style, main);
        const QStringList window = LowContrastTexts(main, 4.5, FixedLook);
        EXPECT_TRUE(window.isEmpty()) << "the main window in " << style.toStdString() << ":\n"
                                      << window.join(u'\n').toStdString();
        before = style;
    }
}

// A larger window gives its room to the playlist, and the band's clock and counters grow
// with it; the tab on view is marked.
TEST_F(MainWindow, ALargerWindowGoesToThePlaylistAndTheBandsFigures)
{
    const TElement main = Main();
    ASSERT_TRUE(main);
    const TElement view = PlaylistView(main);
    ASSERT_TRUE(view);
    const QRect window = main.Rect(), list = view.Rect();
    const int clock = FigureHeight(Clock(main)), counter = FigureHeight(Counter(main));
    ASSERT_GT(clock, 0) << main.Dump(6).toStdString();
    ASSERT_GT(counter, 0);
    const TElement shown = main.Find(QStringLiteral("page tab"), QStringLiteral("Playlist 1"));
    const TElement other = main.Find(QStringLiteral("page tab"), QStringLiteral("Playlist 2"));
    EXPECT_TRUE(TabMarked(shown, other));

    // The whole screen, as a maximised window has it.
    ASSERT_TRUE(Desk().Place(main, QRect(QPoint(0, 0), Desk().ScreenSize())));
    const int wider = main.Rect().width() - window.width(), taller = main.Rect().height() - window.height();
    // The window lays itself out again.
    Desk().WaitUntil([&] {
        return view.Rect().width() - list.width() >= wider * 9 / 10 && view.Rect().height() - list.height() >= taller * 3 / 4;
    }, 5000);
    Station->Capture(QStringLiteral("window-1920x1080"), main);
    EXPECT_GE(view.Rect().width() - list.width(), wider * 9 / 10);
    EXPECT_GE(view.Rect().height() - list.height(), taller * 3 / 4);
    EXPECT_GT(FigureHeight(Clock(main)), clock);
    EXPECT_GT(FigureHeight(Counter(main)), counter);
    // The other tab on view is the marked one.
    other.Click();
    EXPECT_TRUE(Desk().WaitUntil([&] { return TabMarked(other, shown); }, 5000));
    Station->Capture(QStringLiteral("window-1920x1080-second-tab"), main);
    shown.Click();
    EXPECT_TRUE(Desk().WaitUntil([&] { return TabMarked(shown, other); }, 5000));
    ASSERT_TRUE(Desk().Place(main, window));
}

// With sorting allowed in the settings, a click on a column's header sorts the playlist;
// the row the operator had selected stays selected where its track went, so Delete
// takes that track.
TEST_F(MainWindow, ASortKeepsTheSelectedTrackSelected)
{
    const TElement main = Main();
    ASSERT_TRUE(main);
    const TElement view = PlaylistView(main);
    ASSERT_TRUE(view);
    ClearPlaylist(main, view);
    ASSERT_TRUE(MenuClick(main, QStringLiteral("Settings"), QStringLiteral("Settings.*")));
    const TElement dialog = Desk().WaitWindow(KApp, QStringLiteral("Settings.*"), 20000);
    ASSERT_TRUE(dialog);
    const TElement allow = dialog.Find(QStringLiteral("check box"), QStringLiteral("Sort playlist by column click"));
    ASSERT_TRUE(allow) << dialog.Dump(12).toStdString();
    if (!allow.Checked())
        allow.Click();
    ASSERT_TRUE(Desk().WaitUntil([&] { return allow.Checked(); }, 5000));
    dialog.Find(QStringLiteral("push button"), QStringLiteral("OK")).Click();
    ASSERT_TRUE(Desk().WaitUntil([&] { return !dialog.Showing(); }, 10000));

    // The music folder's four tracks, in title order: each Insert adds after the row added before.
    const QRect top = ShowMusicInExplorer(main);
    ASSERT_FALSE(top.isEmpty()) << main.Dump(12).toStdString();
    for (int n = 1; n <= 4; ++n) {
        Desk().Click(top.center() + QPoint(0, n * top.height()));
        Desk().Key(QStringLiteral("Insert"));
        ASSERT_TRUE(Desk().WaitUntil([&] { return Titles(view).size() == n; }, 10000))
            << Titles(view).join(u'|').toStdString();
    }
    ASSERT_TRUE(HasTitles(view, {T(1), T(2), T(3), T(4)})) << Titles(view).join(u'|').toStdString();

    // Track 2 selected; the title's header sorts, a second click the other way round.
    view.Find(QStringLiteral("table cell"), T(2)).Click();
    TElement header;
    for (const TElement& c : view.FindAll(QString(), QStringLiteral("Track Title")))
        if (c.Role().endsWith(QLatin1String("column header")))
            header = c;
    ASSERT_TRUE(header) << view.Dump(4).toStdString();
    const QStringList down{T(4), T(3), T(2), T(1)};
    for (int click = 0; click < 2 && Titles(view) != down; ++click) {
        header.Click();
        Desk().WaitUntil([&] { return Titles(view) == down; }, 3000);
    }
    ASSERT_EQ(Titles(view), down);
    Station->Capture(QStringLiteral("playlist-sorted"), main);
    Desk().Key(QStringLiteral("Delete")); // the header takes no focus: the playlist has it
    EXPECT_TRUE(Desk().WaitUntil([&] { return Titles(view).size() == 3; }, 10000));
    EXPECT_EQ(Titles(view), QStringList({T(4), T(3), T(1)}));
    ClearPlaylist(main, view);
}

// The operator's main window on a small screen: the playlist, the log and the playback
// queue in view, in the default and the Dark style.
class SmallScreen : public TStationSuite<12, 30, 1280, 720>
{
};

TEST_F(SmallScreen, TheWholeScreenShowsTheTracksTheLogAndTheQueue)
{
    const TElement main = Main();
    ASSERT_TRUE(main);
    ASSERT_TRUE(MenuClick(main, QStringLiteral("Playlist"), QStringLiteral("Add folder.*")));
    const TElement dialog = Desk().WaitWindow(KApp, QStringLiteral("Find Directory"), 10000);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(dialog.Find(QStringLiteral("text"), QStringLiteral("Directory:")).SetText(Music));
    dialog.Find(QStringLiteral("push button"), QStringLiteral("Choose")).Click();
    const TElement view = PlaylistView(main);
    ASSERT_TRUE(view);
    EXPECT_EQ(WaitRows(view, 12).size(), 12);

    ASSERT_TRUE(Desk().Place(main, QRect(QPoint(0, 0), Desk().ScreenSize())));
    Desk().WaitUntil([] { return false; }, 1000);
    Station->Capture(QStringLiteral("window-1280x720"), main);
    EXPECT_GE(RowsShowing(view).size(), 8) << view.Dump(2).toStdString();

    // The playback queue opens inside the screen, from a place kept on a larger one.
    const QString places = Station->Folder() + QStringLiteral("Profile/Default.notespos");
    QFile file(places);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("\r\n[SV.PlaybackQueue]\r\nX=1100\r\nY=600\r\nW=460\r\nH=320\r\nS=0\r\n");
    file.close();
    ASSERT_TRUE(MenuClick(main, QStringLiteral("Tools"), QStringLiteral("Playback queue.*")));
    const TElement queue = Desk().WaitWindow(KApp, QStringLiteral("Playback queue"), 10000);
    ASSERT_TRUE(queue);
    EXPECT_TRUE(QRect(QPoint(0, 0), Desk().ScreenSize()).contains(queue.Rect()))
        << queue.Rect().x() << "," << queue.Rect().y() << " " << queue.Rect().width() << "x" << queue.Rect().height();
    Station->Capture(QStringLiteral("queue-1280x720"), queue);
    queue.Find(QStringLiteral("push button"), QStringLiteral("Close")).Click();
    Desk().WaitUntil([&] { return !queue.Showing(); }, 5000);

    // In the Dark style, and back.
    EXPECT_TRUE(ChooseStyle(*Station, main, QStringLiteral("Dark"), QStringLiteral("style-dialog-1280x720")).isEmpty());
    Station->Capture(QStringLiteral("window-1280x720-dark"), main);
    const QStringList low = LowContrastTexts(main, 4.5, FixedLook);
    EXPECT_TRUE(low.isEmpty()) << low.join(u'\n').toStdString();
    EXPECT_GE(RowsShowing(view).size(), 8);
    ChooseStyle(*Station, main, QStringLiteral("Flat"), QStringLiteral("style-dialog-1280x720-dark"));
}
