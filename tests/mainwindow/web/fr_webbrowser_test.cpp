// The web browser pane against a loopback HTTP server, rendered in software offscreen:
// the address history, followed links, back and forward, refused addresses and
// permissions, a killed renderer, the zone routines, and the guard against running the
// engine as root with its sandbox on (in a child process).

#include "mainwindow/web/fr_webbrowser.h"
#include "mainwindow/sv_zones.h"

#include "controls/qvpagecontrol.h"
#include "foundation/com_collections.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "platform/sys/sys_msgbox.h"
#include "support/test_site.h"
#include "support/test_util.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineHistory>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace {

// The engine's settings for these tests only, before the application object exists:
// software rendering offscreen, and (as the tests run as root) no sandbox, except in the
// child that checks the guard.
const bool GEnv = [] {
    // This runs during static initialisation, before main. The child started by the root test
    // carries the variable, so its sandbox stays on and the pane's root guard has something to
    // refuse; the rendering settings below apply to both processes.
    if (!qEnvironmentVariableIsSet("SELVANTRO_WEB_ROOT_CHILD"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    qputenv("QT_QUICK_BACKEND", "software");
    return true;
}();

// One site serves the whole suite, while the data folder, profile and list of message boxes are
// new for each test. SetUp points program-wide settings at these members, so a browser pane must
// be created after it and gone before the fixture is.
class WebPane : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The link's id is what the history test clicks by script, and its relative address leads
        // to the other page of the same site.
        Site = new TestUtil::TStaticSite(
            {{"a.html",
              "<html><body style='background:#dfe'><h1>Page A</h1><a id=l href='b.html'>to B</a></body></html>"},
             {"b.html", "<html><body><h1>Page B</h1></body></html>"}});
    }
    static void TearDownTestSuite() { delete Site; }
    void SetUp() override
    {
        SetDataFolder(Data.path());
        SetMainProfile(&Profile);
        SetMessageBoxNonInteractive(true);
        // The hook captures this object, so TearDown has to remove it before the object goes. A
        // box is kept as caption, colon and text, which is why an error reads "Error: ..." in the
        // list.
        SetMessageBoxLogHook([this](const QString& t, const QString& c, int) { Boxes << c + ": " + t; });
    }
    void TearDown() override
    {
        SetMessageBoxLogHook(nullptr);
        SetMainProfile(nullptr);
    }
    static QString Url(const char* APage) { return Site->Url(APage); }
    // The view takes the address and reads as not loading before its load has started: the page is there once
    // the history holds it too.
    bool Loaded(TWebBrowserFr& F, const QString& AUrl)
    {
        const bool ok = TestUtil::PumpUntil(
            [&] {
                return F.WebBrowser1->url().toString() == AUrl && F.LastNavAddress() == AUrl &&
                       F.WebBrowser1->history()->currentItem().url().toString() == AUrl &&
                       !F.WebBrowser1->page()->isLoading();
            },
            20000);
        // Adds the state reached to the log; the caller decides with ASSERT_TRUE whether the test
        // goes on.
        if (!ok)
            ADD_FAILURE() << "at " << F.LastNavAddress().toStdString() << " loading " << F.WebBrowser1->page()->isLoading();
        return ok;
    }
    void Enter(TWebBrowserFr& F, const QString& AText)
    {
        F.cbURL->setEditText(AText);
        F.EnterAddress();
    }

    static inline TestUtil::TStaticSite* Site = nullptr;
    QTemporaryDir Data;
    TProfileStd Profile;
    QStringList Boxes;
};

} // namespace

TEST_F(WebPane, HistoryLinksBackForwardAndScreen)
{
    TWebBrowserFr f;
    f.resize(640, 420);
    f.show();
    f.Init();
    Enter(f, Url("a.html"));
    Enter(f, Url("a.html"));
    ASSERT_TRUE(Loaded(f, Url("a.html")));
    // The same address entered twice stays twice, both in the profile's lines and in the combo
    // box.
    EXPECT_EQ(Profile.BrowserHistory, Url("a.html") + "\n" + Url("a.html"));
    EXPECT_EQ(f.cbURL->count(), 2);
    EXPECT_TRUE(QDir(Data.path() + "/Temp/WebEngine").exists());
    // Lets events run for 300 ms so that the page is painted before the picture is taken.
    TestUtil::Pump(300);
    QDir().mkpath(qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/../screens");
    f.grab().save(qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/../screens/web_pane.png");

    f.WebBrowser1->page()->runJavaScript("document.getElementById('l').click()");
    ASSERT_TRUE(Loaded(f, Url("b.html")));
    EXPECT_EQ(f.cbURL->currentText(), Url("b.html"));
    // One line break still means two entries.
    EXPECT_EQ(Profile.BrowserHistory.count('\n'), 1); // a followed link is not history
    // Back, forward and reset over pages the operator opened.
    TWebBrowserFr g;
    g.show();
    // Counts finished loads, because the address alone cannot show that a step did anything: Reset
    // reloads b.html, where Loaded would already be true.
    int finished = 0;
    QObject::connect(g.WebBrowser1->page(), &QWebEnginePage::loadFinished, [&](bool) { ++finished; });
    auto step = [&](const std::function<void()>& AAction, const QString& AUrl) {
        // Read before the action, so a load that ends while the action runs is counted too.
        const int before = finished;
        AAction();
        return TestUtil::PumpUntil([&] { return finished > before; }, 20000) && Loaded(g, AUrl);
    };
    ASSERT_TRUE(step([&] { g.SetLastNavAddress(Url("a.html")); }, Url("a.html")));
    ASSERT_TRUE(step([&] { g.SetLastNavAddress(Url("b.html")); }, Url("b.html")));
    ASSERT_TRUE(step([&] { g.Back(); }, Url("a.html")));
    ASSERT_TRUE(step([&] { g.Forward(); }, Url("b.html")));
    ASSERT_TRUE(step([&] { g.Reset(); }, Url("b.html")));

    // With the two earlier entries this makes 23 addresses, newest first. The list stops at 20, so
    // it runs from n=20 down to n=1, and n=0 and both older entries drop out.
    for (int i = 0; i < 21; ++i) {
        f.cbURL->setEditText(Url("a.html") + "?n=" + QString::number(i));
        f.EnterAddress();
    }
    const QStringList lines = Profile.BrowserHistory.split('\n');
    EXPECT_EQ(lines.size(), 20);
    EXPECT_EQ(lines.first(), Url("a.html") + "?n=20");
    EXPECT_EQ(lines.last(), Url("a.html") + "?n=1");
}

TEST_F(WebPane, RefusedAddressesAndPermissions)
{
    TWebBrowserFr f;
    f.show();
    for (const char* bad : {"ftp://x", "javascript:1"}) {
        // Emptied for each address, so the size of 1 below means exactly one box for this address.
        Boxes.clear();
        f.cbURL->setEditText(bad);
        f.Navigate();
        ASSERT_EQ(Boxes.size(), 1) << bad;
        EXPECT_TRUE(Boxes[0].startsWith("Error: ")) << bad;
    }
    f.SetLastNavAddress(Url("a.html"));
    ASSERT_TRUE(Loaded(f, Url("a.html")));
    QString answer;
    // The page starts at 'pending' and the callbacks overwrite it, so no answer, a refusal and a
    // grant can be told apart.
    f.WebBrowser1->page()->runJavaScript(
        "window.geo='pending';navigator.geolocation.getCurrentPosition(()=>{window.geo='granted'},"
        "(e)=>{window.geo='denied '+e.code});");
    // The result is not checked, since running out the 5 seconds at 'pending' is an accepted
    // outcome.
    TestUtil::PumpUntil(
        [&] {
            // The script's value arrives later through the callback, so the pump below gives it
            // time before the answer is looked at.
            f.WebBrowser1->page()->runJavaScript("window.geo", [&](const QVariant& v) { answer = v.toString(); });
            TestUtil::Pump(50);
            return answer.startsWith("denied") || answer == "granted";
        },
        5000);
    // Refused, or never answered offscreen: never granted.
    EXPECT_NE(answer, "granted");
}

TEST_F(WebPane, AKilledRendererShowsAMessageAndResetReloads)
{
    TWebBrowserFr f;
    f.show();
    f.SetLastNavAddress(Url("a.html"));
    ASSERT_TRUE(Loaded(f, Url("a.html")));
    f.WebBrowser1->page()->triggerAction(QWebEnginePage::NoWebAction);
    // Chromium ends the renderer process on this address. It is set on the view itself, not
    // through the pane.
    f.WebBrowser1->setUrl(QUrl("chrome://crash"));
    EXPECT_TRUE(TestUtil::PumpUntil([&] { return !f.lbMessage->isHidden(); }, 20000));
    f.SetLastNavAddress(Url("b.html"));
    EXPECT_TRUE(Loaded(f, Url("b.html")));
    EXPECT_TRUE(f.lbMessage->isHidden());
}

// The main window's web tabs are browsers once the program has installed them, blank panes
// that keep their address before.
TEST_F(WebPane, InstalledTheMainWindowsWebTabsAreBrowsers)
{
    QWidget parent;
    TWebPane* blank = NewWebPane(&parent);
    EXPECT_EQ(dynamic_cast<TWebBrowserFr*>(blank), nullptr);
    InstallWebBrowser();
    EXPECT_NE(dynamic_cast<TWebBrowserFr*>(NewWebPane(&parent)), nullptr);
    // The factory is program-wide; clearing it keeps later tests in this process from getting
    // browsers.
    SetWebPaneFactory({});
}

TEST_F(WebPane, ZoneWebTabsKeepTheirAddress)
{
    TPlaylistTabs tabs;
    // A tab of another type comes first, with a page that holds no browser. The web tab is thus at
    // index 1 in both lists, and the zone routines must pair them correctly and pass over the
    // first.
    tabs.Add()->TabType = 0;
    TPlaylistTab* web = tabs.Add();
    web->TabType = 1;
    web->FileName = Url("b.html");
    TQVPageControl2 pages;
    pages.AddTab();
    auto* fr = new TWebBrowserFr(pages.AddTab());
    InitZoneWebBrowsers(&tabs, &pages);
    EXPECT_EQ(fr->LastNavAddress(), Url("b.html"));
    // Emptied so that the address found after saving can only have come from the browser.
    web->FileName.clear();
    SaveZoneWebAddresses(&tabs, &pages);
    EXPECT_EQ(web->FileName, Url("b.html"));
}

TEST_F(WebPane, AsRootWithTheSandboxOnNoViewIsMade)
{
    // The same test body runs in both processes, and this variable selects the child's part.
    if (qEnvironmentVariableIsSet("SELVANTRO_WEB_ROOT_CHILD")) {
        TWebBrowserFr f;
        f.show();
        EXPECT_EQ(f.WebBrowser1, nullptr);
        EXPECT_EQ(f.lbMessage->text(), "The web browser cannot run while the program runs as root.");
        return;
    }
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The parent set this in its own environment at start, and the child would inherit it and run
    // without the sandbox.
    env.remove("QTWEBENGINE_DISABLE_SANDBOX");
    env.insert("SELVANTRO_WEB_ROOT_CHILD", "1");
    child.setProcessEnvironment(env);
    // The filter limits the child to this one test, so exit code 0 means that its checks passed.
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=WebPane.AsRootWithTheSandboxOnNoViewIsMade"});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
}
