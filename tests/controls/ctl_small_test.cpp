/*
 * Tests the small controls and helpers: panel frames, the link label, saved window positions, the
 * taskbar state and picture conversion. Widgets are driven directly and judged by their pixels,
 * their fields or what they hand to a callback. The position tests pass data through an ini file
 * in a temporary folder, written by one form and read by another. The taskbar test needs a real
 * X11 server, so it starts Xvfb and runs itself again in a child process, while the plain run
 * expects a platform other than xcb.
 */
#include "controls/qv_picture.h"
#include "controls/qvpanel.h"
#include "controls/qvpossave.h"
#include "controls/qvurllabel.h"
#include "controls/taskbar_buttons.h"
#include "ctl_events.h"
#include "foundation/inifiles.h"
#include "support/test_child.h"
#include "support/test_util.h"

#include <QBuffer>
#include <QImageReader>
#include <QGuiApplication>
#include <QProcess>
#include <QtGui/qguiapplication_platform.h>
#include <QScreen>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <future>
#include <thread>
#include <xcb/xcb.h>

using namespace CtlTest;

// ---------------------------------------------------------------------------
// TQVPanel and TQVURLLabel

TEST(QVPanel, FrameTopFalseLeavesTheTopOpen)
{
    TQVPanel panel;
    panel.resize(40, 20);
    panel.SetFrameColor(Qt::red);
    QImage img = panel.grab().toImage();
    // On a 40 by 20 panel the frame lies in the outermost pixels: columns 0 and 39, rows 0 and 19.
    // One point is taken near the middle of each side.
    EXPECT_EQ(img.pixelColor(20, 0), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(0, 10), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(39, 10), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(20, 19), QColor(Qt::red));
    panel.SetFrameTop(false);
    img = panel.grab().toImage();
    // The corners at x = 0 and x = 39 are left out, because the side lines, which are still drawn,
    // may reach them.
    for (int x = 1; x < 39; ++x)
        ASSERT_NE(img.pixelColor(x, 0), QColor(Qt::red)) << x;
    EXPECT_EQ(img.pixelColor(0, 10), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(39, 10), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(20, 19), QColor(Qt::red));
}

TEST(QVURLLabel, OpensOnlyWebAndMailAddressesAndNotWithAHandler)
{
    QList<QUrl> opened;
    // The opener is static, so it is shared by all labels. This one records the address instead of
    // starting a browser or mail program.
    TQVURLLabel::SetOpener([&](const QUrl& u) {
        opened << u;
        return true;
    });
    TQVURLLabel label;
    label.setText("Home page");
    label.resize(100, 20);
    EXPECT_TRUE(label.font().underline());
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(0, 0, 128));
    EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
    struct Case
    {
        const char* url;
        bool opens;
    };
    for (const Case& c : {Case{"https://example.org/", true}, Case{"http://example.org/a?b=1", true},
                          Case{"mailto:studio@example.org", true}, Case{"file:///etc/passwd", false},
                          Case{"/usr/bin/xterm", false}, Case{"javascript:alert(1)", false}, Case{"", false}}) {
        // Emptied for each case, so the size after the click is 0 or 1 for this address alone.
        opened.clear();
        label.SetURL(c.url);
        Press(&label, QPoint(5, 5));
        Release(&label, QPoint(5, 5));
        EXPECT_EQ(opened.size(), c.opens ? 1 : 0) << c.url;
    }
    // A handler takes the click: nothing is opened.
    int handled = 0;
    label.OnClick = [&](TQVURLLabel*) { ++handled; };
    label.SetURL("https://example.org/");
    opened.clear();
    Press(&label, QPoint(5, 5));
    Release(&label, QPoint(5, 5));
    EXPECT_EQ(handled, 1);
    EXPECT_TRUE(opened.isEmpty());
    // The opener outlives this test, but the lambda refers to the local list opened, so it has to
    // be taken out before the function returns.
    TQVURLLabel::SetOpener(nullptr);
}

// ---------------------------------------------------------------------------
// TQVPosSave

class PosSave : public ::testing::Test
{
protected:
    QString File() const { return Dir.filePath("windowpos.ini"); }
    // gtest builds the fixture anew for each test, so each gets an empty folder and no test reads
    // another's ini file. The folder is deleted with the fixture.
    QTemporaryDir Dir;
};

TEST_F(PosSave, RoundTripsAndWritesNothingBeforeRestore)
{
    QWidget form;
    form.setGeometry(40, 50, 300, 200);
    TQVPosSave ps(&form);
    ps.SetIniFileName(File());
    ps.SetKey("SV.EventActions");
    ps.SavePos(); // before RestorePos: nothing
    EXPECT_FALSE(QFile::exists(File()));
    EXPECT_FALSE(ps.CanWrite);

    ps.RestorePos(); // no file: the current bounds stay
    // RestorePos turns writing on even when there is no file to read; otherwise a first run could
    // never save a position.
    EXPECT_TRUE(ps.CanWrite);
    EXPECT_EQ(form.geometry(), QRect(40, 50, 300, 200));
    form.move(60, 70);
    form.resize(320, 210);
    ps.SavePos();
    // Read through a separate object after SavePos, so the values come from the file on disk. The
    // default of -1 tells a missing key from a stored 0, which matters for S, where 0 is the
    // normal state.
    TMemIniFile ini(File());
    EXPECT_EQ(ini.ReadInteger("SV.EventActions", "X", -1), 60);
    EXPECT_EQ(ini.ReadInteger("SV.EventActions", "W", -1), 320);
    EXPECT_EQ(ini.ReadInteger("SV.EventActions", "S", -1), 0);

    // Starts with other bounds, so a match with the first form can only come from the file.
    QWidget again;
    again.setGeometry(0, 0, 100, 100);
    TQVPosSave ps2(&again);
    ps2.SetIniFileName(File());
    ps2.SetKey("SV.EventActions");
    ps2.RestorePos();
    EXPECT_EQ(again.pos(), QPoint(60, 70));
    EXPECT_EQ(again.size(), QSize(320, 210));

    // Without a file name nothing is written.
    TQVPosSave none(&again);
    none.RestorePos();
    none.SavePos();
}

TEST_F(PosSave, MaximisedIsSavedWithoutSizeAndRestoredMaximised)
{
    QWidget form;
    form.setGeometry(30, 40, 300, 200);
    TQVPosSave ps(&form);
    ps.SetIniFileName(File());
    ps.SetKey("SV.Stats");
    ps.RestorePos();
    form.setWindowState(Qt::WindowMaximized);
    ps.SavePos();
    TMemIniFile ini(File());
    // A maximised window is stored with W and H of 0 and S of 1. The zeros stand for "no size" and
    // must not be applied on restore: the second form below keeps its 250 by 150.
    EXPECT_EQ(ini.ReadInteger("SV.Stats", "W", -1), 0);
    EXPECT_EQ(ini.ReadInteger("SV.Stats", "H", -1), 0);
    EXPECT_EQ(ini.ReadInteger("SV.Stats", "S", -1), 1);

    QWidget again;
    again.setGeometry(30, 40, 250, 150);
    TQVPosSave ps2(&again);
    ps2.SetIniFileName(File());
    ps2.SetKey("SV.Stats");
    ps2.RestorePos();
    EXPECT_TRUE(again.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(again.size(), QSize(250, 150)); // the normal bounds keep their designed values
}

TEST_F(PosSave, SectionWithoutStateRestoresNormalAndOffscreenIsPulledBack)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The first section has a size but no X, Y or S, so the position has to stay as designed and
    // the state has to become normal. The second places a window past the right and bottom edges
    // and makes it 500 wider than the screen.
    TestUtil::WriteFile(File(), QString("[Tags.Add]\r\nW=310\r\nH=220\r\n[Far]\r\nX=%1\r\nY=%2\r\nW=%3\r\nH=300\r\n")
                                    .arg(area.right() + 5000)
                                    .arg(area.bottom() + 40)
                                    .arg(area.width() + 500)
                                    .toUtf8());
    QWidget form;
    // Maximised at first, so that the check after RestorePos shows the state being cleared.
    form.setWindowState(Qt::WindowMaximized);
    form.setGeometry(10, 20, 100, 100);
    const QPoint designed = form.pos();
    TQVPosSave ps(&form);
    ps.SetIniFileName(File());
    ps.SetKey("Tags.Add");
    ps.RestorePos();
    EXPECT_FALSE(form.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(form.pos(), designed);
    EXPECT_EQ(form.size(), QSize(310, 220));

    ps.SetKey("Far"); // far right and below, wider than the screen
    ps.RestorePos();
    EXPECT_EQ(form.width(), area.width());
    EXPECT_EQ(form.height(), 300);
    EXPECT_EQ(form.x(), area.left());
    // QRect::bottom() is the last row inside, top + height - 1, hence the + 1. With a bottom of
    // 599 a window 300 high starts at 300 and covers rows 300 to 599.
    EXPECT_EQ(form.y(), area.bottom() - 300 + 1);
}

TEST(PosSaveFit, RectanglesAgainstTwoScreens)
{
    // Two screens side by side that differ in height: the first ends below row 1039, the second at
    // x = 3200 and below row 1023.
    const QList<QRect> areas = {QRect(0, 0, 1920, 1040), QRect(1920, 0, 1280, 1024)};
    struct Case
    {
        // The rectangle asked for, the screen to pull it into when it does not fit where it is,
        // and the result. A null home leaves the choice to the nearest screen.
        QRect in, home, out;
    };
    const QRect first = areas[0], none;
    // The window across both screens stays, as columns 1800 to 2599 and rows 10 to 609 are covered
    // by the two together. Pulled into the first screen, an 800 by 600 window ends at x = 1920 -
    // 800 = 1120 and y = 1040 - 600 = 440; in the second, at 3200 - 800 = 2400 and 1024 - 600 =
    // 424.
    const Case cases[] = {
        {QRect(100, 100, 800, 600), first, QRect(100, 100, 800, 600)},    // on the first
        {QRect(2000, 50, 800, 600), first, QRect(2000, 50, 800, 600)},    // on the second
        {QRect(1800, 10, 800, 600), first, QRect(1800, 10, 800, 600)},    // across both
        {QRect(-700, 100, 800, 600), first, QRect(0, 100, 800, 600)},     // partly off: into the home screen
        {QRect(1800, 700, 800, 600), first, QRect(1120, 440, 800, 600)},  // below the second's foot
        {QRect(100, -20, 800, 600), first, QRect(100, 0, 800, 600)},      // title above the screen
        {QRect(4000, 2000, 800, 600), first, QRect(1120, 440, 800, 600)}, // beyond the second
        {QRect(4000, 2000, 800, 600), none, QRect(2400, 424, 800, 600)},  // no home: the nearest
        {QRect(4000, 100, 2000, 1500), none, QRect(1920, 0, 1280, 1024)}, // cut to the screen
    };
    for (const Case& c : cases)
        EXPECT_EQ(TQVPosSave::FitToScreens(c.in, areas, c.home), c.out) << c.in.x() << "," << c.in.y();
}

// ---------------------------------------------------------------------------
// Taskbar tabs

TEST(TaskbarTabs, DoNothingWithoutX11)
{
    ASSERT_NE(QGuiApplication::platformName(), "xcb");
    QWidget w;
    AddTaskbarTab(&w);
    DeleteTaskbarTab(&w);
    AddTaskbarTab(nullptr);
    // Qt sets this attribute once the native window exists. Asking for winId() would create one,
    // so the functions have to leave before that on other platforms.
    EXPECT_FALSE(w.testAttribute(Qt::WA_WState_Created)); // no native window was made
}

namespace {

// Whether the window's _NET_WM_STATE holds _NET_WM_STATE_SKIP_TASKBAR.
bool SkipsTaskbar(QWidget* AWindow)
{
    // nativeInterface gives null when the platform is not xcb, so this may only be called after
    // the platform has been checked.
    xcb_connection_t* conn = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    // The request's 0 for "only if exists" makes the server create an unknown name, so a valid
    // atom comes back either way. The reply is allocated by xcb and has to be freed here; a failed
    // request gives no reply and becomes XCB_ATOM_NONE.
    auto atom = [conn](const char* AName) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, uint16_t(strlen(AName)), AName), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return a;
    };
    const xcb_atom_t state = atom("_NET_WM_STATE"), skip = atom("_NET_WM_STATE_SKIP_TASKBAR");
    // winId() creates the native window if there is none yet, which lets this work before show().
    // The length of 64 counts units of 32 bits, so up to 64 atoms are read.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        conn, xcb_get_property(conn, 0, xcb_window_t(AWindow->winId()), state, XCB_ATOM_ATOM, 0, 64), nullptr);
    bool found = false;
    if (reply) {
        const auto* v = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        // The length is in bytes and an atom takes 4, so 8 bytes are two atoms. A window without
        // the property gives length 0 and the result stays false.
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
            found = found || v[i] == skip;
        free(reply);
    }
    return found;
}

} // namespace

TEST(TaskbarTabs, SetAndClearTheSkipStateUnderXvfb)
{
    // The body has two roles. The first process starts the X server, passes its display to the
    // child and returns; the checks below this block run only in the child.
    if (!TestUtil::InTestChild()) {
        QProcess xvfb;
        // With -displayfd 1 Xvfb picks a free display number itself and writes it to standard
        // output once it is ready. A line "99" with its line break becomes ":99" after trimming.
        xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"});
        ASSERT_TRUE(xvfb.waitForStarted(5000));
        ASSERT_TRUE(xvfb.waitForReadyRead(10000)) << "Xvfb gave no display";
        QProcessEnvironment env;
        env.insert("DISPLAY", ":" + QString::fromLatin1(xvfb.readLine()).trimmed());
        env.insert("SELVANTRO_TEST_QPA", "xcb");
        TestUtil::RunTestInChild(env);
        xvfb.terminate();
        xvfb.waitForFinished(5000);
        return;
    }
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    QWidget w;
    w.resize(200, 100);
    DeleteTaskbarTab(&w); // before the window is shown: on its property
    EXPECT_TRUE(SkipsTaskbar(&w));
    w.show();
    AddTaskbarTab(&w); // shown: the property and the message to the window manager
    EXPECT_FALSE(SkipsTaskbar(&w));
    DeleteTaskbarTab(&w);
    DeleteTaskbarTab(&w); // twice: the state is held once
    EXPECT_TRUE(SkipsTaskbar(&w));
    AddTaskbarTab(&w);
    EXPECT_FALSE(SkipsTaskbar(&w));
}

// ---------------------------------------------------------------------------
// Picture helpers

namespace {

QByteArray Encode(const QImage& AImage, const char* AFormat)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // A missing or failing encoder is reported here with its format, not later as a puzzling load
    // error.
    EXPECT_TRUE(AImage.save(&buffer, AFormat)) << AFormat;
    return data;
}

// One solid colour, so scaling leaves the inner pixels unchanged and a test can compare them
// exactly.
QImage Picture(int AW, int AH)
{
    QImage img(AW, AH, QImage::Format_RGB32);
    img.fill(QColor(200, 30, 30));
    return img;
}

// A PNG whose header claims the given size, with a valid header checksum and no data.
QByteArray PngHeader(uint32_t AW, uint32_t AH)
{
    QByteArray ihdr("IHDR");
    // PNG stores numbers with the high byte first: 60000 is 0xEA60 and gives 00 00 EA 60.
    for (uint32_t v : {AW, AH})
        for (int s = 24; s >= 0; s -= 8)
            ihdr.append(char((v >> s) & 0xFF));
    // The length is given because the bytes contain zeros, at which a plain C string would end.
    // Width, height and these 5 bytes make 13, the 0x0d written as the chunk length below.
    ihdr.append("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB
    uint32_t crc = 0xFFFFFFFF;
    for (char ch : ihdr) {
        crc ^= uint8_t(ch);
        // CRC-32 bit by bit. 0u - (crc & 1) is all ones when the low bit is set and 0 otherwise,
        // so the polynomial is mixed in only for a set bit. The sum covers the chunk's type and
        // data but not its length, which is why ihdr begins with its name and the length is added
        // later.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    crc ^= 0xFFFFFFFF;
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png.append("\x00\x00\x00\x0d", 4);
    png.append(ihdr);
    for (int s = 24; s >= 0; s -= 8)
        png.append(char((crc >> s) & 0xFF));
    png.append(QByteArray(64, '\0'));
    return png;
}

} // namespace

// One white pixel; Qt reads GIF but does not write it.
const char kGif[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00"
                    ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;";

TEST(Picture, LoadPictureFromStreamBySignature)
{
    const QImage pic = Picture(30, 20);
    // A BMP starts with a 14-byte file header and then an info header. 20 bytes keep the "BM"
    // signature but break off inside the second header.
    QByteArray damagedBmp = Encode(pic, "BMP").left(20);
    struct Case
    {
        const char* name;
        QByteArray data;
        QSize size; // empty: null
    };
    // kGif holds zero bytes, so it is passed with its size less the closing zero. The first 8
    // bytes of a PNG are its signature and nothing more. A picture of 60000 by 60000 would need
    // 14.4 billion bytes at 4 bytes a pixel.
    const Case cases[] = {
        {"png", Encode(pic, "PNG"), QSize(30, 20)},
        {"jpeg", Encode(pic, "JPEG"), QSize(30, 20)},
        {"bmp", Encode(pic, "BMP"), QSize(30, 20)},
        {"gif", QByteArray(kGif, sizeof kGif - 1), QSize(1, 1)},
        {"exactly 8 bytes", Encode(pic, "PNG").left(8), QSize()},
        {"damaged BM", damagedBmp, QSize()},
        {"png of width 0", PngHeader(0, 10), QSize()},
        {"png beyond the allocation limit", PngHeader(60000, 60000), QSize()},
        {"unknown signature", QByteArray("RIFF....WEBPVP8 "), QSize()},
        // The signature chooses the reader: PNG bytes behind "BM" are not read as PNG.
        {"png after BM", QByteArray("BM") + Encode(pic, "PNG"), QSize()},
    };
    const bool gif = QImageReader::supportedImageFormats().contains("gif");
    for (const Case& c : cases) {
        if (QByteArray(c.name) == "gif" && !gif)
            continue;
        const QImage img = LoadPictureFromStream(c.data);
        // A null QImage reports a size of 0 by 0, while QSize() is -1 by -1, so a null result is
        // mapped to QSize() before comparing.
        EXPECT_EQ(img.isNull() ? QSize() : img.size(), c.size) << c.name;
    }
}

TEST(Picture, ResizeImageToPngStreamFitsOnBlackFromManyThreads)
{
    EXPECT_TRUE(ResizeImageToPngStream(nullptr, 100).isNull());
    const QByteArray bad("not a picture at all");
    EXPECT_TRUE(ResizeImageToPngStream(&bad, 100).isNull());

    const QByteArray wide = Encode(Picture(200, 100), "PNG");
    const QByteArray out = ResizeImageToPngStream(&wide, 64);
    const QImage img = QImage::fromData(out, "PNG");
    ASSERT_EQ(img.size(), QSize(64, 64));
    // 200 by 100 shrinks to 64 by 32. Centred, it covers rows 16 to 47, so row 5 is black border
    // and row 32 is picture.
    EXPECT_EQ(img.pixelColor(32, 5), QColor(Qt::black)); // above the picture
    EXPECT_EQ(img.pixelColor(32, 32), QColor(200, 30, 30));

    // The artwork updater calls it from its own thread while others do too.
    std::vector<std::future<QByteArray>> runs;
    // launch::async gives each call a thread of its own instead of running it inside get(). The
    // calls share wide, which is only read, and each result has to match the single-threaded one
    // byte for byte.
    for (int i = 0; i < 8; ++i)
        runs.push_back(std::async(std::launch::async, [&wide] { return ResizeImageToPngStream(&wide, 64); }));
    for (auto& r : runs)
        EXPECT_EQ(r.get(), out);
}

TEST(Picture, StretchGraphicToBitmap)
{
    const QImage grey = StretchGraphicToBitmap(nullptr, 50, 30);
    ASSERT_EQ(grey.size(), QSize(50, 30));
    EXPECT_EQ(grey.pixelColor(25, 15), QColor(120, 120, 120));
    const QImage pic = Picture(10, 10);
    const QImage red = StretchGraphicToBitmap(&pic, 40, 80);
    ASSERT_EQ(red.size(), QSize(40, 80));
    // From 10 by 10 to 40 by 80 the proportions change. The last corner is red only because the
    // picture is stretched over the whole area, with no border kept.
    EXPECT_EQ(red.pixelColor(39, 79), QColor(200, 30, 30));
}

TEST(ControlsRender, Panels)
{
    QWidget w;
    w.setAutoFillBackground(true);
    w.resize(330, 110);
    auto* framed = new TQVPanel(&w);
    framed->setGeometry(8, 8, 150, 60);
    framed->SetFrameColor(QColor(128, 128, 128));
    auto* open = new TQVPanel(&w);
    open->setGeometry(170, 8, 150, 60);
    open->SetFrameColor(QColor(128, 128, 128));
    open->SetFrameTop(false);
    auto* link = new TQVURLLabel(&w);
    link->setText("https://example.org/station");
    link->setGeometry(8, 80, 300, 20);
    // No pixels are compared here; the test only fails if the image cannot be saved. The closed
    // and the open frame stand side by side to be judged by eye.
    EXPECT_TRUE(w.grab().save(ScreensDir() + "/controls_panels.png"));
}
