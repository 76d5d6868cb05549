// Transport button styles: finding the style, style.ini, the pictures and the two
// layouts; renders the built-in style to build/screens/.

#include "mainwindow/dm_player_styles.h"

#include "controls/qvbutton.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <memory>

using namespace TestUtil;

namespace {

// Checks how a button style is found, read, loaded and laid out. A test writes pictures and a
// style.ini into a temporary data folder, names the style in the profile, and then takes the
// loader through its steps in order: Init() picks the folder and reads the numbers, LoadImages()
// gives the pictures to the buttons, and an align call sets sizes and places. Button names and
// buttons travel as two lists that must match by index. Plain coloured squares of known size stand
// for the pictures, so widths and colours tell which one was used.
QImage Square(int ASize, QRgb AColor)
{
    QImage img(ASize, ASize, QImage::Format_ARGB32);
    img.fill(AColor);
    return img;
}

// The folder is made first because saving an image does not create it. A failed ASSERT leaves only
// this helper, and the calling test goes on.
void SavePng(const QString& APath, int ASize, QRgb AColor)
{
    QDir().mkpath(QFileInfo(APath).path());
    ASSERT_TRUE(Square(ASize, AColor).save(APath));
}

// Fixture with its own data folder, a profile installed as the main one, and a panel that is the
// parent of the buttons and so deletes them.
class StyleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Tmp.isValid());
        Data = Tmp.path() + "/";
        SetDataFolder(Data);
        SetMainProfile(&Profile);
        // The built-in style, as the installation provides it.
        const QString src = qEnvironmentVariable("SELVANTRO_SOURCE_DIR") + "/resources/Style/Minimal";
        QDirIterator it(src, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            // The path relative to the source keeps subfolders in place. QFile::copy() does not
            // create folders, hence the mkpath() before it.
            const QString to = Data + "Style/Minimal/" + QDir(src).relativeFilePath(f);
            QDir().mkpath(QFileInfo(to).path());
            ASSERT_TRUE(QFile::copy(f, to));
        }
    }
    // The profile is a member of the fixture, so the global pointer to it must be cleared before
    // the fixture is destroyed.
    void TearDown() override { SetMainProfile(nullptr); }
    // Makes one button for each name, in the same order, as the loader's calls expect.
    QList<TQVButton*> Buttons(const QStringList& ANames)
    {
        QList<TQVButton*> list;
        for (const QString& n : ANames) {
            auto* b = new TQVButton(&Panel);
            // These four stay down when pressed, which decides whether a "_3" picture is loaded
            // for them.
            b->SetCheckButton(n == "break" || n == "repeat" || n == "shuffle" || n == "repeatlist");
            list << b;
        }
        return list;
    }
    // Puts the geometry into one string, "x,y WxH" for each button, so that a whole layout is
    // compared at once and a failure shows all of it.
    QString Layout(const QList<TQVButton*>& AButtons)
    {
        QStringList parts;
        for (const TQVButton* b : AButtons)
            parts << QStringLiteral("%1,%2 %3x%4").arg(b->x()).arg(b->y()).arg(b->width()).arg(b->height());
        return parts.join(" | ");
    }

    QTemporaryDir Tmp;
    QString Data;
    TProfileStd Profile;
    QWidget Panel;
};

} // namespace

// Init() falls back to the built-in folder when the named one does not exist, but an existing
// folder without style.ini is kept and gets default numbers.
TEST_F(StyleTest, StyleFolderAndSettings)
{
    // A style that does not exist: the built-in one, with its style.ini.
    Profile.PlaybackButtonStyle = "Nowhere";
    // The argument is the screen's pixels per inch: 96 is 100 %, 192 is 200 %.
    TButtonStyleLoader at100(96);
    at100.Init();
    EXPECT_EQ(at100.LDir, Data + "Style/Minimal/");
    EXPECT_FALSE(at100.DoubleSizeImg);
    // This and the 75 below come from the built-in style.ini; the defaults, seen further down, are
    // 1 and 100.
    EXPECT_EQ(at100.FSpacing, 2);
    EXPECT_EQ(at100.FScaleModeBtn, 75);

    // A style without style.ini: every key at its default; spacing scaled; PlaySize from DefaultSize.
    QDir().mkpath(Data + "Style/Bare");
    Profile.PlaybackButtonStyle = "Bare";
    TButtonStyleLoader bare(192);
    bare.Init();
    EXPECT_EQ(bare.LDir, Data + "Style/Bare/");
    EXPECT_FALSE(bare.DoubleSizeImg); // no "2x" folder
    EXPECT_EQ(bare.FSpacing, 2);      // 1 at 200 %
    EXPECT_TRUE(bare.FShiftCaption);
    // -1 means that no size is set, and the buttons then take the size of their pictures, as the
    // first row of the layout table shows.
    EXPECT_EQ(bare.FDefaultSize, -1);
    EXPECT_EQ(bare.FPlaySize, -1);
    EXPECT_FALSE(bare.FCenterAlign);
    EXPECT_EQ(bare.FScaleModeBtn, 100);
    EXPECT_EQ(bare.FModeBtnSpacing, 1);
    TestUtil::WriteFile(Data + "Style/Bare/style.ini", "[Style]\r\nDefaultSize=40\r\n");
    // A second Init() on the same loader reads the settings afresh. The size stays 40 at 200 %:
    // unlike the spacing it is scaled only when the buttons are laid out.
    bare.Init();
    EXPECT_EQ(bare.FPlaySize, 40);
}

// A number of style.ini out of range is read as its default: a layout of huge sizes and gaps
// would overflow its running position.
TEST_F(StyleTest, NumbersOutOfRangeAreReadAsTheirDefaults)
{
    QDir().mkpath(Data + "Style/Wild");
    Profile.PlaybackButtonStyle = "Wild";
    TestUtil::WriteFile(Data + "Style/Wild/style.ini",
                        "[Style]\r\nButtonSpacing=2147483647\r\nDefaultSize=2000000000\r\nPlaySize=-2\r\n"
                        "ScaleModeBtn=-5\r\nModeBtnSpacing=-2147483648\r\n");
    // At 96 the spacing is not multiplied, so the plain default of 1 can be expected.
    TButtonStyleLoader loader(96);
    loader.Init();
    EXPECT_EQ(loader.FSpacing, 1);
    EXPECT_EQ(loader.FDefaultSize, -1);
    // PlaySize falls back to DefaultSize, which was itself refused and is -1, so both end at -1.
    EXPECT_EQ(loader.FPlaySize, -1);
    EXPECT_EQ(loader.FScaleModeBtn, 100);
    EXPECT_EQ(loader.FModeBtnSpacing, 1);
    // The edges of the range are taken.
    TestUtil::WriteFile(Data + "Style/Wild/style.ini", "[Style]\r\nButtonSpacing=-1000\r\nDefaultSize=1000\r\n");
    // The loader that has just refused the wild numbers takes the new ones, so nothing is left
    // over from the first reading.
    loader.Init();
    EXPECT_EQ(loader.FSpacing, -1000);
    EXPECT_EQ(loader.FDefaultSize, 1000);
}

TEST_F(StyleTest, DoublePicturesOnAHighDensityScreen)
{
    // 64-pixel "2x" pictures on a 200 % screen: scaled to 128 and halved.
    SavePng(Data + "Style/Big/2x/play.png", 64, 0xff3070c0);
    SavePng(Data + "Style/Big/play.png", 32, 0xffc03030);
    Profile.PlaybackButtonStyle = "Big";
    TButtonStyleLoader loader(192);
    loader.Init();
    EXPECT_TRUE(loader.DoubleSizeImg);
    EXPECT_EQ(loader.LDir, Data + "Style/Big/2x/");
    const QList<TQVButton*> b = Buttons({"play"});
    loader.LoadImages(b, {"play"});
    // The return value is the place for whatever follows: the left edge 0, the width 64 and the
    // spacing of 1 doubled to 2.
    EXPECT_EQ(loader.AlignLeft(0, 100, {"play"}, b), 64 + 2);
    EXPECT_EQ(b[0]->width(), 64);
    EXPECT_EQ(b[0]->Img_Normal().pixel(0, 0), 0xff3070c0u);
    // At 150 % (not above 1.5) the plain pictures stay.
    TButtonStyleLoader at150(144);
    at150.Init();
    EXPECT_FALSE(at150.DoubleSizeImg);
}

// LoadImages() replaces only what it finds on disk, so a style may supply just some of the
// pictures.
TEST_F(StyleTest, MissingPicturesLeaveTheButtonsAsTheyWere)
{
    SavePng(Data + "Style/Half/shuffle.png", 20, 0xff00ff00);
    Profile.PlaybackButtonStyle = "Half";
    TButtonStyleLoader loader(96);
    loader.Init();
    const QList<TQVButton*> b = Buttons({"shuffle", "play"});
    // The pictures set beforehand are 5 and 7 pixels wide and those on disk 20, so a width tells
    // whether a picture was replaced.
    b[0]->SetImg_Down(Square(5, 0xffff0000));
    b[1]->SetImg_Normal(Square(7, 0xff0000ff));
    b[1]->SetCheckButton(false);
    SavePng(Data + "Style/Half/play_3.png", 20, 0xffffffff); // "_3" only for buttons that stay down
    loader.LoadImages(b, {"shuffle", "play"});
    EXPECT_EQ(b[0]->Img_Normal().width(), 20);
    EXPECT_EQ(b[0]->Img_Down().width(), 5); // no shuffle_3.png
    EXPECT_EQ(b[1]->Img_Normal().width(), 7);
    EXPECT_TRUE(b[1]->Img_Down().isNull());
    // The same rule holds for a single picture: a failed load returns false and leaves the image
    // it was given.
    QImage keep = Square(3, 0xff123456);
    EXPECT_FALSE(loader.LoadImage(keep, "none.png"));
    EXPECT_EQ(keep.width(), 3);
}

// AlignLeft() runs the buttons rightwards from x and centres each on the given height;
// AlignCenter() places the row within a rectangle.
TEST_F(StyleTest, LayoutTables)
{
    const QStringList names = TransportPictureNames();
    // Pictures of 30 px; play 40 px.
    for (const QString& n : names)
        SavePng(Data + "Style/T/" + n + ".png", n == "play" ? 40 : 30, 0xff808080);
    Profile.PlaybackButtonStyle = "T";
    // Row one: play is 40 wide from 10, so stop begins at 10 + 40 + 1 = 51 and its top is 50 - 15
    // = 35; the end is 82 + 30 + 1 = 113. Row three at 200 %: 24 becomes 48, 20 becomes 40 and the
    // spacing 2, so stop begins at 10 + 48 + 2 = 60.
    const struct
    {
        const char* Ini;
        int PPI;
        const char* Left;   // AlignLeft(10, 50) for play, stop, break
        int LeftEnd;
    } lefts[] = {
        {"", 96, "10,30 40x40 | 51,35 30x30 | 82,35 30x30", 113},
        {"[Style]\r\nDefaultSize=20\r\nButtonSpacing=3\r\n", 96, "10,40 20x20 | 33,40 20x20 | 56,40 20x20", 79},
        {"[Style]\r\nDefaultSize=20\r\nPlaySize=24\r\n", 192, "10,26 48x48 | 60,30 40x40 | 102,30 40x40", 144},
    };
    for (const auto& l : lefts) {
        SCOPED_TRACE(l.Ini);
        TestUtil::WriteFile(Data + "Style/T/style.ini", l.Ini);
        TButtonStyleLoader loader(l.PPI);
        loader.Init();
        const QStringList three = {"play", "stop", "break"};
        const QList<TQVButton*> b = Buttons(three);
        loader.LoadImages(b, three);
        EXPECT_EQ(loader.AlignLeft(10, 50, three, b), l.LeftEnd);
        EXPECT_EQ(Layout(b), QString::fromLatin1(l.Left));
    }

    // Centred: mode buttons at ScaleModeBtn percent, the mode spacing around them.
    TestUtil::WriteFile(Data + "Style/T/style.ini", "[Style]\r\nScaleModeBtn=50\r\nModeBtnSpacing=4\r\n");
    TButtonStyleLoader loader(96);
    loader.Init();
    const QStringList four = {"play", "break", "repeat", "next"};
    const QList<TQVButton*> b = Buttons(four);
    loader.LoadImages(b, four);
    // Widths 40 + 15 + 15 + 30 = 100; centred in 300: from 100; +4 after break, +4 before repeat.
    EXPECT_EQ(loader.AlignCenter(QRect(0, 0, 300, 60), b, false, false, four), 0);
    // Break ends at 155, and the two gaps of 4 put repeat at 163. The gaps are not part of the
    // centred width, so the row begins at 100 and ends at 208. A height of 15 in 60 gives 22.5,
    // cut to 22.
    EXPECT_EQ(Layout(b), "100,10 40x40 | 140,22 15x15 | 163,22 15x15 | 178,15 30x30");
    // From the left edge, keeping the present sizes.
    loader.AlignCenter(QRect(5, 0, 300, 60), b, true, true, four);
    EXPECT_EQ(Layout(b), "5,10 40x40 | 45,22 15x15 | 68,22 15x15 | 83,15 30x30");
}

// The checks ask only that every button has a picture and that the files are saved. The look
// itself is for a person to judge from the two images.
TEST_F(StyleTest, RendersTheBuiltInStyle)
{
    const QStringList names = TransportPictureNames();
    const QString dir = qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/../screens/";
    QDir().mkpath(dir);
    for (bool center : {false, true}) {
        QWidget panel;
        panel.resize(420, 56);
        panel.setAutoFillBackground(true);
        QPalette pal = panel.palette();
        pal.setColor(QPalette::Window, QColor(36, 38, 44));
        panel.setPalette(pal);
        QList<TQVButton*> b;
        for (const QString& n : names) {
            auto* btn = new TQVButton(&panel);
            btn->SetCheckButton(n == "break" || n == "repeat" || n == "shuffle" || n == "repeatlist");
            b << btn;
        }
        TButtonStyleLoader loader(96);
        // The style is given by name here, so the profile's choice plays no part.
        loader.Init("Minimal");
        loader.LoadImages(b, names);
        b[6]->SetDown(true); // repeat is on
        if (center)
            loader.AlignCenter(panel.rect(), b, false, false, names);
        else
            loader.AlignLeft(8, panel.height() / 2, names, b);
        for (TQVButton* btn : b)
            ASSERT_FALSE(btn->Img_Normal().isNull());
        EXPECT_TRUE(panel.grab().save(dir + (center ? "transport_buttons_center.png" : "transport_buttons_left.png")));
    }
}
