/*
 * Tests the helpers around forms: the input box, duration labels, font changes, picture scaling,
 * drop-down menus, button captions and the lookup of help pages. The input box and the menu block
 * their caller until they close, so each test first sets a timer whose action runs inside that
 * wait and ends it. The picture tests compare sizes and single pixels, and the help test works on
 * a temporary folder.
 */
#include "foundation/frm_rename.h"
#include "foundation/qv_imageresize.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_forms.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <functional>

namespace {

// Runs action on the next modal dialog that opens.
void OnModal(std::function<void(QWidget*)> action)
{
    // The timer fires only once an event loop runs, which here is the loop of the dialog opened
    // next. OnModal must therefore be called before the blocking call, and its action has to close
    // the dialog or the test hangs.
    QTimer::singleShot(0, [action] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        action(modal);
    });
}

QByteArray PngOf(int w, int h, QColor colour)
{
    // Encodes a plain picture in memory, so the drawing function gets real PNG data without a
    // file.
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

} // namespace

TEST(InputBox, OkGivesTheEditAndCancelTheDefault)
{
    OnModal([](QWidget* w) {
        auto* form = qobject_cast<TRenameFrm*>(w);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), "Name");
        EXPECT_EQ(form->edString->text(), "old");
        EXPECT_EQ(form->minimumHeight(), form->maximumHeight()); // only the width may change
        form->edString->setText("edited");
        // Cancels: the edited text is thrown away and the default comes back.
        form->Button7->click();
    });
    EXPECT_EQ(MyInputBox("Name", "old"), "old");

    OnModal([](QWidget* w) {
        auto* form = qobject_cast<TRenameFrm*>(w);
        form->edString->setText("new");
        form->btOK->click();
    });
    QString text = "old";
    // MyInputQuery tells OK from Cancel by its result and writes to text on OK only, as the closed
    // dialog further down confirms.
    EXPECT_TRUE(MyInputQuery("Name", text));
    EXPECT_EQ(text, "new");

    OnModal([](QWidget* w) {
        qobject_cast<TRenameFrm*>(w)->edString->setText("lost");
        w->close();
    });
    EXPECT_FALSE(MyInputQuery("Name", text));
    EXPECT_EQ(text, "new");
}

TEST(FormHelpers, MinutesAsDaysHours)
{
    // Sets the unit words for later calls too, so the expected texts do not depend on the current
    // language.
    SetDurationUnitWords("d", "h", "m");
    QSpinBox minutes;
    minutes.setRange(0, 100000);
    QWidget parent;
    auto* label = new QLabel("x", &parent);
    // 1500 minutes are 1440 + 60, so "1 d 1 h". A unit that is zero is left out: 2882 is 2 * 1440
    // + 2 and shows no hours. Below one hour there is nothing to show.
    const std::pair<int, const char*> cases[] = {
        {1500, "(1 d 1 h)"}, {59, ""}, {61, "(1 h 1 m)"}, {60, "(1 h)"}, {1440, "(1 d)"}, {2882, "(2 d 2 m)"}, {0, ""},
    };
    for (const auto& [n, text] : cases) {
        minutes.setValue(n);
        ShowMinutesAsDaysHours(&minutes, label);
        EXPECT_EQ(label->text(), text) << n;
        // The parent is never shown, so isVisible would be false throughout; isVisibleTo asks
        // whether the label itself is hidden. An empty text must hide it.
        EXPECT_EQ(label->isVisibleTo(&parent), *text != 0) << n;
    }
}

TEST(FormHelpers, SetFormFontKeepsSizeAndStyleDifferences)
{
    QDialog form;
    QFont base("DejaVu Sans", 9);
    form.setFont(base);
    auto* bigger = new QLabel("big", &form);
    QFont f = base;
    f.setPointSize(11);
    f.setBold(true);
    bigger->setFont(f);
    auto* otherFace = new QLabel("other", &form);
    QFont o("DejaVu Serif", 14);
    otherFace->setFont(o);
    auto* plain = new QLabel("plain", &form);

    SetFormFont(&form, QFont("DejaVu Sans Mono", 12), false);
    // The difference to the form's font is kept: 11 - 9 + 12 = 14.
    EXPECT_EQ(bigger->font().pointSize(), 14);
    EXPECT_TRUE(bigger->font().bold());
    EXPECT_EQ(bigger->font().family(), "DejaVu Sans Mono");
    EXPECT_EQ(otherFace->font().family(), "DejaVu Serif"); // another face is left alone
    EXPECT_EQ(otherFace->font().pointSize(), 14);
    EXPECT_EQ(plain->font().pointSize(), 12); // follows the form

    // With true, controls in another face are resized by the same rule; with false they were left
    // alone.
    SetFormFont(&form, QFont("DejaVu Sans", 8), true);
    EXPECT_EQ(otherFace->font().pointSize(), 10); // 14 - 12 + 8
    EXPECT_EQ(bigger->font().pointSize(), 10);

    QLabel notAForm("x", &form);
    // The argument must be a form; a label inside one is refused with an exception.
    EXPECT_THROW(SetFormFont(&notAForm, base, false), std::invalid_argument);
}

TEST(ImageResize, PicturesFitIntoASquare)
{
    const struct
    {
        int W, H, ExpectedW, ExpectedH;
    } cases[] = {{400, 200, 100, 50}, {200, 400, 50, 100}, {300, 300, 100, 100}};
    for (const auto& c : cases) {
        QImage target(100, 100, QImage::Format_ARGB32);
        QPainter painter(&target);
        // w goes in as the side of the square and comes back as the width drawn; h is only filled
        // in. A picture of 400 x 200 in 100 gives 100 x 50.
        int w = 100, h = 0;
        EXPECT_TRUE(DrawImageStreamScaled(PngOf(c.W, c.H, Qt::red), painter, w, h));
        EXPECT_EQ(w, c.ExpectedW);
        EXPECT_EQ(h, c.ExpectedH);
    }
    QImage target(10, 10, QImage::Format_ARGB32);
    QPainter painter(&target);
    int w = 10, h = 0;
    // Data that cannot be decoded gives false and leaves h as it was.
    EXPECT_FALSE(DrawImageStreamScaled("not a picture", painter, w, h));
    EXPECT_EQ(h, 0);

    // A tall picture in a square: black bands of 25 pixels left and right.
    QImage tall(200, 400, QImage::Format_ARGB32);
    tall.fill(Qt::red);
    // 200 x 400 shrinks to 50 x 100 and is centred, so it covers columns 25 to 74. The pixels on
    // both sides of each edge are checked.
    const QImage square = ResizePictureToBitmap(tall, 100, 0);
    ASSERT_EQ(square.size(), QSize(100, 100));
    for (int y : {0, 50, 99}) {
        EXPECT_EQ(square.pixel(24, y), qRgb(0, 0, 0));
        EXPECT_EQ(square.pixel(25, y), qRgb(255, 0, 0));
        EXPECT_EQ(square.pixel(74, y), qRgb(255, 0, 0));
        EXPECT_EQ(square.pixel(75, y), qRgb(0, 0, 0));
    }
    // Transparent: at the corner, white left out.
    QImage wide(200, 100, QImage::Format_ARGB32);
    wide.fill(Qt::white);
    // Paints the left half blue. Scaled to 100 x 50, the blue covers columns 0 to 49 and the white
    // the rest, with nothing from row 50 down.
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < 100; ++y)
            wide.setPixel(x, y, qRgb(0, 0, 255));
    const QImage t = ResizePictureToBitmap(wide, 100, 0, nullptr, true);
    EXPECT_EQ(t.pixel(10, 10), qRgb(0, 0, 255));
    EXPECT_EQ(qAlpha(t.pixel(90, 10)), 0); // white
    EXPECT_EQ(qAlpha(t.pixel(10, 80)), 0); // below the picture
    const QByteArray junk("junk");
    // With neither a picture nor readable data the result is a null image.
    EXPECT_TRUE(ResizePictureToBitmap(QImage(), 100, 0, &junk).isNull());
}

TEST(FormHelpers, PopupMenuBelowSkipsTheClickThatClosedIt)
{
    QWidget window;
    auto* button = new QPushButton("menu", &window);
    window.show();
    QMenu menu;
    menu.addAction("one");
    QThread::msleep(150); // clear of any menu closed before
    // PopupMenuBelow returns only after the menu has closed, so the closing timer has to be
    // started before the call.
    QTimer::singleShot(50, &menu, &QMenu::close);
    QElapsedTimer sinceOpen; // the close came later: an upper bound of the time since it
    sinceOpen.start();
    EXPECT_TRUE(PopupMenuBelow(button, &menu));
    QTimer::singleShot(50, &menu, &QMenu::close); // should it open after all
    const bool again = PopupMenuBelow(button, &menu);
    if (sinceOpen.elapsed() <= 100) { // within 100 ms of the close, unless a busy machine held us up
        EXPECT_FALSE(again);
    }
    // Once the short pause after a close has passed, the same call must open the menu again.
    QThread::msleep(150);
    QTimer::singleShot(50, &menu, &QMenu::close);
    EXPECT_TRUE(PopupMenuBelow(button, &menu));
}

TEST(FormHelpers, EmptyButtonCaptionsTakeTheirHints)
{
    QWidget form;
    auto* icon = new QPushButton(&form);
    icon->setToolTip("Play");
    auto* named = new QPushButton("Stop", &form);
    named->setToolTip("Stops the player");
    auto* bare = new QPushButton(&form);
    // Only the first button changes: the second has a caption already, and the third has no hint
    // to take.
    SetEmptyButtonCaptionsFromHints(&form);
    EXPECT_EQ(icon->text(), "Play");
    EXPECT_EQ(named->text(), "Stop");
    EXPECT_EQ(bare->text(), "");
}

TEST(FormHelpers, HelpOpensItsPageOrTheContentsPage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + QStringLiteral("/Lang/En/");
    QDir().mkpath(folder);
    // Opening for writing creates empty files, which is enough because only paths are looked up.
    // The file help.chm is never created.
    for (const char* page : {"index.htm", "playback.htm"}) {
        QFile f(folder + QLatin1String(page));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // This page really exists one level above the help folder, so the "../secret.htm" case shows
    // that existing is not enough: a page outside the folder leads to index.htm.
    QFile outside(dir.path() + QStringLiteral("/Lang/secret.htm"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    const QString help = folder + QStringLiteral("help.chm");
    // The part after "::/" names a page beside help.chm. With no page, an unknown one or an empty
    // name, the contents page index.htm is given.
    const struct
    {
        QString Asked, Opened;
    } cases[] = {
        {help, QStringLiteral("index.htm")},
        {help + QStringLiteral("::/playback.htm"), QStringLiteral("playback.htm")},
        {help + QStringLiteral("::/sweepers.htm"), QStringLiteral("index.htm")},
        {help + QStringLiteral("::/../secret.htm"), QStringLiteral("index.htm")},
        {help + QStringLiteral("::/"), QStringLiteral("index.htm")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HelpPagePath(c.Asked), folder + c.Opened) << c.Asked.toStdString();
}
