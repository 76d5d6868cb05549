#pragma once

// The web browser pane of a web tab: Qt WebEngine under a 26 px bar with back,
// forward and reset, and the address box with the shared history of the last 20
// addresses typed. Every pane shares one engine profile whose storage lies under the
// data folder. The engine refuses to run as root with its sandbox on, so then no view
// is made and the pane says why. Main thread only.

#include "mainwindow/fr_webpane.h"

#include <QString>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QToolButton;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

// The one profile of every web pane, made at first use; null while the engine cannot run.
QWebEngineProfile* WebPaneProfile();
// Whether the engine may run in this process (not as root with the sandbox on).
bool WebEngineUsable();

// Makes the main window's web tabs browsers (SetWebPaneFactory).
void InstallWebBrowser();

class TWebBrowserFr : public TWebPane
{
public:
    explicit TWebBrowserFr(QWidget* AParent = nullptr);
    ~TWebBrowserFr() override;

    // Fills the address list from the profile's BrowserHistory.
    void Init() override;
    // Stores the address, shows it and navigates to it.
    void SetLastNavAddress(const QString& AValue) override;
    // Enter in the address box: navigate, then the address goes to the top of the history.
    void EnterAddress();
    void Navigate();
    void Back();
    void Forward();
    void Reset();

    QWebEngineView* WebBrowser1 = nullptr; // null when the engine cannot run here
    QToolButton *btBack = nullptr, *btForward = nullptr, *btReset = nullptr;
    QComboBox* cbURL = nullptr;
    QLabel* lbMessage = nullptr; // the renderer's end, or why there is no browser

private:
    void PageReached(const QString& AUrl);

    QWebEnginePage* FPage = nullptr;
};
