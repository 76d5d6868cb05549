// Track labels: the label tests, the chip font colour, sorting, the definition file,
// the chip editor's painting, reloading and flows, and the two dialogs. Each window is
// rendered to build/screens/.
#include <gtest/gtest.h>

#include "foundation/ansi_codepage.h"
#include "foundation/basetype.h"
#include "foundation/sv_paths.h"
#include "library/frm_taglistedit.h"
#include "library/qvtagslist.h"
#include "library/sv_taglist.h"
#include "platform/sys/sys_msgbox.h"
#include "support/test_util.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Runs of columns holding the colour in one row of the image: (left, width) each.
QList<QPair<int, int>> Runs(const QImage& AImg, int AY, QRgb AColor)
{
    QList<QPair<int, int>> out;
    int start = -1;
    for (int x = 0; x <= AImg.width(); ++x) {
        const bool on = x < AImg.width() && (AImg.pixel(x, AY) | 0xFF000000u) == (AColor | 0xFF000000u);
        if (on && start < 0)
            start = x;
        if (!on && start >= 0) {
            out.append({start, x - start});
            start = -1;
        }
    }
    return out;
}

const QString KLabels =
    "[Morning]\r\nColor=255\r\n\r\n[Rock]\r\nColor=16711680\r\n\r\n[Ballad]\r\n\r\n[Night]\r\nColor=3355443\r\n";

} // namespace

TEST(TrackLabels, ContainsTests)
{
    const struct
    {
        QStringList Filter;
        const char* Track;
        bool All, Any, None;
    } cases[] = {
        {{}, "", true, true, true},
        {{}, "Rock\tPop", true, true, true},
        {{"Rock"}, "", false, false, true},
        {{"Rock"}, "  ", false, false, true},
        {{"Rock"}, "Rock\tPop", true, true, false},
        {{"Rock", "Jazz"}, "Rock\tPop", false, true, false},
        {{"Jazz"}, "Rock\tPop", false, false, true},
        // Exact: case and blanks count.
        {{"Rock"}, "rock", false, false, true},
        {{"Rock"}, " Rock", false, false, true},
        {{"Pop", "Rock"}, "Rock\tPop\tX", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Filter.join(',').toStdString() + " / " + c.Track);
        EXPECT_EQ(TSVTags::ContainsAllTags(c.Filter, c.Track), c.All);
        EXPECT_EQ(TSVTags::ContainsAnyTags(c.Filter, c.Track), c.Any);
        EXPECT_EQ(TSVTags::ContainsNoneOfTags(c.Filter, c.Track), c.None);
    }
}

TEST(TrackLabels, FontColourAndSorting)
{
    // Greys: the luminance is the grey level itself.
    for (int g : {0, 149, 150, 151, 255}) {
        const TColor grey = TColor(g) | TColor(g) << 8 | TColor(g) << 16;
        EXPECT_EQ(TSVTags::GetTrackTagFontColor(grey), g < 150 ? 0xFFFFFFu : 0u) << g;
    }
    EXPECT_EQ(TSVTags::GetTrackTagFontColor(0x0000FF), 0xFFFFFFu); // red: 54
    EXPECT_EQ(TSVTags::GetTrackTagFontColor(0x00FF00), 0u);        // green: 182

    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TSVTrackTags tags{{"beta", 1}, {"Alpha", 2}, {"alpha2", 3}, {"Zulu", 4}, {"Émile", 5}, {"echo", 6}};
    TSVTags::SortTagsList(tags);
    QStringList names;
    for (const auto& t : tags)
        names << t.Name;
    EXPECT_EQ(names, (QStringList{"Alpha", "alpha2", "beta", "echo", "Émile", "Zulu"}));
    QLocale::setDefault(QLocale::c());
}

TEST(TrackLabels, DefinitionFileRoundTrips)
{
    QTemporaryDir dir;
    const QString fn = dir.filePath("tagslist.lst");
    EXPECT_TRUE(TSVTags::LoadSVTrackTags(fn).isEmpty()); // missing file
    TestUtil::WriteFile(fn, KLabels.toLatin1());
    const TSVTrackTags tags = TSVTags::LoadSVTrackTags(fn);
    EXPECT_EQ(tags, (TSVTrackTags{{"Morning", 255}, {"Rock", 0xFF0000}, {"Ballad", 0xFFFFFF}, {"Night", 0x333333}}));
    TColor c = 0;
    const TTagColors colors = TSVTags::GetTagColors(fn);
    EXPECT_TRUE(colors.Find("ROCK", c));
    EXPECT_EQ(c, 0xFF0000u);
    EXPECT_FALSE(colors.Find("Jazz", c));

    // Written in the order given, "[" and "]" dropped, in the ANSI code page.
    TSVTags::SaveSVTrackTags(fn, {{"Zé[2]", 0x123456}, {"Alpha", 7}});
    const QByteArray bytes = TestUtil::ReadFile(fn);
    EXPECT_TRUE(bytes.contains(AnsiEncode("[Zé2]"))) << bytes.toStdString();
    EXPECT_EQ(TSVTags::LoadSVTrackTags(fn), (TSVTrackTags{{"Zé2", 0x123456}, {"Alpha", 7}}));
    // A name beyond the code page (read from a UTF-8 file) keeps the file in UTF-8, not "?".
    const TSVTrackTags wide{{QString::fromUtf8("Ōsaka"), 1}, {"Zé", 2}, {QString(QChar(0xFEFF)) + "x", 3}};
    TSVTags::SaveSVTrackTags(fn, wide);
    EXPECT_TRUE(TestUtil::ReadFile(fn).startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(TSVTags::LoadSVTrackTags(fn), wide);

    // Names the file cannot hold.
    for (const QString& bad : {QString("a[b"), QString("a]"), QString("a\tb"), QString("a\rb"), QString("a\nb"),
                               QString::fromUtf8("Ōsaka")}) {
        QString why;
        EXPECT_FALSE(TSVTags::IsValidTagName(bad, &why)) << bad.toStdString();
        EXPECT_FALSE(why.isEmpty());
    }
    EXPECT_TRUE(TSVTags::IsValidTagName(QString::fromUtf8("Café €5")));
}

TEST(TrackLabels, ChipRowsEndInEllipsisWithNoChipCut)
{
    QTemporaryDir dir;
    const QString fn = dir.filePath("tagslist.lst");
    TSVTags::SaveSVTrackTags(fn, {{"One", 0x0000FF},
                                  {"Two", 0x0000FF},
                                  {"Three", 0x0000FF},
                                  {"Four", 0x0000FF},
                                  {"Five", 0x0000FF},
                                  {"Six", 0x0000FF}});
    const QRgb red = qRgb(255, 0, 0);
    QFont font("DejaVu Sans");
    font.setPixelSize(12);
    const QFontMetrics fm(font);
    const QStringList names{"One", "Two", "Three", "Four", "Five", "Six"};

    // The control: chips from 3 px in, 5 px apart; " ... " once the next would cross the
    // area less the width of "...".
    TTagsList list;
    list.setFont(font);
    list.resize(170, 21);
    list.SetTagsFN(fn);
    list.SetTagsString(names.join('\t'));
    const QImage img = list.grab().toImage();
    const int areaRight = list.AddButton()->geometry().left() - 1 - 3 - fm.horizontalAdvance("...");
    int x = 3;
    QList<QPair<int, int>> want;
    for (const QString& n : names) {
        const int w = fm.horizontalAdvance(" " + n + " ");
        if (x + w > areaRight + 1)
            break;
        want.append({x, w});
        x += w + 5;
    }
    ASSERT_GE(want.size(), 1);
    ASSERT_LT(want.size(), names.size());
    EXPECT_EQ(Runs(img, 4, red), want);
    // " ... " in the control's text colour after the last whole chip.
    {
        const int from = want.last().first + want.last().second;
        const QRgb ink = list.palette().color(QPalette::WindowText).rgb();
        bool found = false;
        for (int xx = from; xx < list.AddButton()->geometry().left() && !found; ++xx)
            for (int y = 0; y < img.height() && !found; ++y)
                found = img.pixel(xx, y) == ink;
        EXPECT_TRUE(found);
    }

    // A cell: chips 4 px in and apart, "..." once the next does not fit.
    QImage cell(150, 20, QImage::Format_ARGB32);
    cell.fill(qRgb(10, 200, 10));
    {
        QPainter p(&cell);
        p.setPen(Qt::black);
        TSVTags::PaintTagsCell(p, QRect(0, 0, 150, 20), TSVTags::GetTagColors(fn), names.join('\t'), font);
    }
    want.clear();
    x = 4;
    for (const QString& n : names) {
        const int w = fm.horizontalAdvance(" " + n + " ");
        if (x + w > 150)
            break;
        want.append({x, w});
        x += w + 4;
    }
    const int textTop = (20 - fm.height()) / 2;
    EXPECT_EQ(Runs(cell, textTop, red), want); // the chips' top row, above every glyph
    // "..." follows the last whole chip, in the pen's colour.
    auto hasInk = [](const QImage& AImg, int AFrom, int ATo, QRgb AInk) {
        for (int x = AFrom; x < ATo; ++x)
            for (int y = 0; y < AImg.height(); ++y)
                if (AImg.pixel(x, y) == AInk)
                    return true;
        return false;
    };
    const int lastEnd = want.last().first + want.last().second;
    EXPECT_TRUE(hasInk(cell, lastEnd, 150, qRgb(0, 0, 0)));
    // The key colour never shows: the cell's own background is left between the chips.
    EXPECT_EQ(cell.pixel(1, 1), qRgb(10, 200, 10));
    // An undefined label is white.
    QImage white(80, 20, QImage::Format_ARGB32);
    white.fill(Qt::black);
    {
        QPainter p(&white);
        TSVTags::PaintTagsCell(p, white.rect(), TTagColors(), "Jazz", font);
    }
    EXPECT_EQ(white.pixel(5, textTop), qRgb(255, 255, 255));

    // Screens: the control (with a frame) and a strip of cells.
    list.SetFrameColor(0x808080);
    TestUtil::SaveScreen(&list, "TTagsList");
    QImage strip(300, 66, QImage::Format_ARGB32);
    strip.fill(Qt::white);
    {
        QPainter p(&strip);
        p.setPen(Qt::black);
        const TTagColors colors = TSVTags::GetTagColors(dir.filePath("demo.lst"));
        TSVTags::SaveSVTrackTags(dir.filePath("demo.lst"),
                                 {{"Morning", 0x4080FF}, {"Rock", 0x202020}, {"Chill", 0xC0F0C0}, {"Jazz", 0x800080}});
        const TTagColors demo = TSVTags::GetTagColors(dir.filePath("demo.lst"));
        TSVTags::PaintTagsCell(p, QRect(0, 0, 300, 22), demo, "Morning\tRock\tChill", font);
        TSVTags::PaintTagsCell(p, QRect(0, 22, 300, 22), demo, "Jazz\tUndefined", font);
        TSVTags::PaintTagsCell(p, QRect(0, 44, 150, 22), demo, "Morning\tRock\tChill\tJazz", font);
    }
    const QString screens = qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/../screens/";
    QDir().mkpath(screens);
    EXPECT_TRUE(strip.save(screens + "PaintTagsCell.png"));
}

TEST(TrackLabels, ChipEditorReloadsColoursAndRunsItsFlows)
{
    QTemporaryDir dir;
    const QString fn = dir.filePath("tagslist.lst");
    TestUtil::WriteFile(fn, KLabels.toLatin1());
    TTagsList list;
    EXPECT_THROW(list.SetTagsFN(""), std::runtime_error);
    list.SetTagsFN(fn);
    list.SetTagsString("Rock\t \tMorning");
    EXPECT_EQ(list.TagsString(), "Rock\tMorning");
    EXPECT_EQ(list.toolTip(), "Rock   Morning");
    TColor c = 0;
    ASSERT_TRUE(list.TagColors().Find("rock", c));
    EXPECT_EQ(c, 0xFF0000u);

    // Another pane redefines Rock: the next update shows the new colour.
    TSVTags::SaveSVTrackTags(fn, {{"Rock", 0x00FF00}, {"Night", 0x333333}});
    QFile f(fn);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
    f.close();
    list.SetTagsString("Rock");
    ASSERT_TRUE(list.TagColors().Find("Rock", c));
    EXPECT_EQ(c, 0x00FF00u);

    // Add: merged, sorted ignoring case, duplicates dropped; or replaced.
    int changed = 0;
    list.OnTagsChanged = [&](TTagsList*) { ++changed; };
    list.ApplySelectedTags("night\tBallad\tROCK");
    EXPECT_EQ(list.TagsString(), "Ballad\tnight\tROCK");
    list.SetReplaceOnSelect(true);
    list.ApplySelectedTags("Morning");
    EXPECT_EQ(list.TagsString(), "Morning");
    // Delete: the first equal name, ignoring case.
    list.SetTagsString("A\tb\tB");
    list.ApplyDeletedTags({"b", "x"});
    EXPECT_EQ(list.TagsString(), "A\tB");
    EXPECT_EQ(changed, 3);

    // The buttons: ShowButtons, HideDelButton, enabling.
    list.ShowButtons(false);
    EXPECT_TRUE(list.AddButton()->isHidden());
    list.SetHideDelButton(true);
    list.ShowButtons(true);
    EXPECT_FALSE(list.AddButton()->isHidden());
    EXPECT_TRUE(list.DelButton()->isHidden());
    list.setEnabled(false);
    EXPECT_FALSE(list.AddButton()->isEnabled());

    // The add button's whole flow, through the modal dialog: "Night" is checked and OK'd.
    list.setEnabled(true);
    list.SetReplaceOnSelect(false);
    list.SetTagsString("Rock");
    int addClicks = 0;
    list.OnAddButtonClick = [&](TTagsList*) { ++addClicks; };
    QTimer::singleShot(0, [] {
        auto* frm = qobject_cast<TTagListEditFrm*>(QApplication::activeModalWidget());
        ASSERT_NE(frm, nullptr);
        const auto rows = frm->List()->findItems("Night", Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1);
        rows[0]->setCheckState(Qt::Checked);
        frm->accept();
    });
    list.AddButton()->click();
    EXPECT_EQ(list.TagsString(), "Night\tRock");
    EXPECT_EQ(addClicks, 1);
    // And the delete button's, with its own dialog.
    QTimer::singleShot(0, [] {
        auto* frm = qobject_cast<TTagDeleteFrm*>(QApplication::activeModalWidget());
        ASSERT_NE(frm, nullptr);
        frm->List()->item(1)->setSelected(true);
        frm->accept();
    });
    list.SetHideDelButton(false);
    list.DelButton()->click();
    EXPECT_EQ(list.TagsString(), "Night");
}

TEST(TrackLabels, EditDialogDefinesPicksAndAlwaysSaves)
{
    QTemporaryDir dir;
    const QString fn = dir.filePath("tagslist.lst");
    SetWindowPosFileName(dir.filePath("windowpos.ini"));
    TestUtil::WriteFile(fn, KLabels.toLatin1());
    {
        TTagListEditFrm frm;
        EXPECT_THROW(frm.LoadTags(), std::runtime_error);
        frm.SetTagsFN(fn);
        frm.SetSelectedTags(" rock \tNight");
        frm.LoadTags();
        QListWidget* lv = frm.List();
        QStringList rows;
        for (int i = 0; i < lv->count(); ++i)
            rows << lv->item(i)->text() + (lv->item(i)->checkState() == Qt::Checked ? "*" : "");
        EXPECT_EQ(rows, (QStringList{"Ballad", "Morning", "Night*", "Rock*"}));
        EXPECT_FALSE(frm.NameEdit()->isEnabled());

        // Rename Morning, refusing what the file cannot hold.
        lv->item(1)->setSelected(true);
        EXPECT_EQ(frm.NameEdit()->text(), "Morning");
        // What the user types arrives as textEdited; a refused text puts the name back.
        QLineEdit* ed = frm.NameEdit();
        emit ed->textEdited("Morn\ting");
        EXPECT_EQ(ed->text(), "Morning");
        EXPECT_EQ(lv->item(1)->text(), "Morning");
        EXPECT_TRUE(frm.NameHint()->text().contains("tabs"));
        emit ed->textEdited(QString::fromUtf8("Mornīng"));
        EXPECT_EQ(ed->text(), "Morning");
        EXPECT_TRUE(frm.NameHint()->text().contains("code page"));
        ed->setText("Early");
        emit ed->textEdited("Early");
        EXPECT_EQ(lv->item(1)->text(), "Early");
        frm.SetSelectedColor(0x00A5FF);

        // Add a row and move it to the top; delete Ballad (the box's default answer is Yes).
        frm.AddTag();
        EXPECT_EQ(lv->currentItem()->text(), "New");
        EXPECT_EQ(frm.NameEdit()->text(), "New");
        frm.MoveRow(lv->count() - 1, 0);
        EXPECT_EQ(lv->item(0)->text(), "New");
        EXPECT_TRUE(lv->item(0)->isSelected());
        lv->clearSelection();
        lv->item(1)->setSelected(true);
        ASSERT_EQ(lv->item(1)->text(), "Ballad");
        frm.DeleteSelectedTag();
        frm.MoveRow(0, 99); // below the last row: to the end
        rows.clear();
        for (int i = 0; i < lv->count(); ++i)
            rows << lv->item(i)->text();
        EXPECT_EQ(rows, (QStringList{"Early", "Night", "Rock", "New"}));
        TestUtil::SaveScreen(&frm, "TTagListEditFrm");
        // Cancel: the choice is dropped, the definitions are saved.
        frm.reject();
        EXPECT_EQ(frm.SelectedTags(), " rock \tNight");
    }
    EXPECT_EQ(TSVTags::LoadSVTrackTags(fn),
              (TSVTrackTags{{"Early", 0x00A5FF}, {"Night", 0x333333}, {"Rock", 0xFF0000}, {"New", 0xFFFFFF}}));
    EXPECT_TRUE(TestUtil::ReadFile(dir.filePath("windowpos.ini")).contains("[Tags.Add]"));

    // OK: the checked names, trimmed, in row order; a double-click checks and closes.
    TTagListEditFrm frm;
    frm.SetTagsFN(fn);
    frm.SetSelectedTags("Rock");
    frm.LoadTags();
    emit frm.List()->itemDoubleClicked(frm.List()->item(0));
    EXPECT_EQ(frm.result(), QDialog::Accepted);
    EXPECT_EQ(frm.SelectedTags(), "Early\tRock");
    SetWindowPosFileName({});
}

TEST(TrackLabels, DeleteDialogShowsChipsAndTheChosenNames)
{
    QTemporaryDir dir;
    TestUtil::WriteFile(dir.filePath("tagslist.lst"), KLabels.toLatin1());
    const TTagColors colors = TSVTags::GetTagColors(dir.filePath("tagslist.lst"));
    TTagDeleteFrm frm;
    frm.SetTagColors(&colors);
    frm.SetTags({"Morning", "Rock", "Undefined", "Night"});
    ASSERT_EQ(frm.List()->count(), 4);
    EXPECT_EQ(frm.List()->item(2)->data(Qt::UserRole).toUInt(), 0xFFFFFFu);
    frm.List()->item(1)->setSelected(true);
    frm.List()->item(3)->setSelected(true);
    EXPECT_EQ(frm.SelectedNames(), (QStringList{"Rock", "Night"}));
    TestUtil::SaveScreen(&frm, "TTagDeleteFrm");
}
