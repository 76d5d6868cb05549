// The web browser pane.
#include "mainwindow/web/fr_webbrowser.h"

#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_report.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <unistd.h>

namespace {

// Refuses every device and notification request; a new window opens in the same pane.
class TPanePage : public QWebEnginePage
{
public:
    TPanePage(QWebEngineProfile* AProfile, QObject* AParent) : QWebEnginePage(AProfile, AParent)
    {
        // The engine holds such a request until setFeaturePermission answers it, so the refusal is
        // given at once and no prompt is needed.
        connect(this, &QWebEnginePage::featurePermissionRequested, this,
                [this](const QUrl& AOrigin, QWebEnginePage::Feature AFeature) {
                    setFeaturePermission(AOrigin, AFeature, QWebEnginePage::PermissionDeniedByUser);
                });
    }

protected:
    // The engine loads the new window's content into the page returned here; a null would drop the
    // request.
    QWebEnginePage* createWindow(WebWindowType) override { return this; }
};

// One address per line. Without a main profile the text is empty, which Init and EnterAddress
// handle like a history with no entries.
QString HistoryText()
{
    const TProfile* p = MainProfile();
    return p ? p->BrowserHistory : QString();
}

} // namespace

void InstallWebBrowser()
{
    SetWebPaneFactory([](QWidget* AParent) -> TWebPane* { return new TWebBrowserFr(AParent); });
}

bool WebEngineUsable()
{
    // The effective user counts, not the one who logged in. The variable only has to be set; its
    // value is not looked at.
    return geteuid() != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX");
}

// While the engine cannot run, nothing is remembered and each call tests again; once the profile
// is made, that test is skipped and the same pointer returned.
QWebEngineProfile* WebPaneProfile()
{
    static QWebEngineProfile* profile = nullptr;
    if (!profile && WebEngineUsable()) {
        QString data = GetDataFolder();
        if (!data.endsWith('/'))
            data += '/';
        const QString store = data + QStringLiteral("Temp/WebEngine");
        QDir().mkpath(store);
        // Owned by the application, which outlives every pane and so every page.
        profile = new QWebEngineProfile(QStringLiteral("selvantro"), QCoreApplication::instance());
        // Both paths are set before the profile is handed out, so no pane's page starts on the
        // default locations.
        profile->setPersistentStoragePath(store);
        profile->setCachePath(store + QStringLiteral("/Cache"));
        // A failed load shows the engine's own error page in the view, so the pane only logs it.
        profile->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, true);
    }
    return profile;
}

// Builds the bar and the message label first, then the engine part. Without a profile it returns
// early with WebBrowser1 and FPage null, which is why the navigation methods test WebBrowser1
// before using it.
TWebBrowserFr::TWebBrowserFr(QWidget* AParent) : TWebPane(AParent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setFixedHeight(ScaleForPPI(26));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(1);
    auto button = [&](const char* AName, QStyle::StandardPixmap AIcon, const char* AHint) {
        auto* b = new QToolButton(bar);
        b->setObjectName(QString::fromLatin1(AName));
        b->setIcon(style()->standardIcon(AIcon));
        b->setToolTip(QString::fromLatin1(AHint));
        b->setAutoRaise(true);
        row->addWidget(b);
        return b;
    };
    btBack = button("btBack", QStyle::SP_ArrowBack, "Back");
    btForward = button("btForward", QStyle::SP_ArrowForward, "Forward");
    btReset = button("btReset", QStyle::SP_BrowserReload, "Reset");
    cbURL = new QComboBox(bar);
    cbURL->setObjectName(QStringLiteral("cbURL"));
    cbURL->setEditable(true);
    // Otherwise the combo box would add the typed text by itself on Enter; EnterAddress rebuilds
    // the list in history order instead.
    cbURL->setInsertPolicy(QComboBox::NoInsert);
    row->addWidget(cbURL, 1);
    layout->addWidget(bar);
    lbMessage = new QLabel(this);
    lbMessage->setObjectName(QStringLiteral("lbMessage"));
    lbMessage->setAlignment(Qt::AlignCenter);
    lbMessage->setWordWrap(true);
    lbMessage->hide();
    layout->addWidget(lbMessage);

    connect(btBack, &QToolButton::clicked, this, [this] { Back(); });
    connect(btForward, &QToolButton::clicked, this, [this] { Forward(); });
    connect(btReset, &QToolButton::clicked, this, [this] { Reset(); });
    connect(cbURL->lineEdit(), &QLineEdit::returnPressed, this, [this] { EnterAddress(); });

    QWebEngineProfile* profile = WebPaneProfile();
    if (!profile) {
        lbMessage->setText(QStringLiteral("The web browser cannot run while the program runs as root."));
        lbMessage->show();
        // Takes up the space the view would fill, so that the bar stays at the top.
        layout->addStretch();
        return;
    }
    WebBrowser1 = new QWebEngineView(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    // The page is made explicitly because a view left to itself would create one on the default
    // profile. The view is its parent, so deleting the view deletes the page too.
    FPage = new TPanePage(profile, WebBrowser1);
    WebBrowser1->setPage(FPage);
    layout->addWidget(WebBrowser1, 1);
    // Follows links and redirects as well, so the box shows where the page really is, not only
    // what was typed.
    connect(FPage, &QWebEnginePage::urlChanged, this, [this](const QUrl& u) { PageReached(u.toString()); });
    connect(FPage, &QWebEnginePage::loadFinished, this, [this](bool AOk) {
        if (!AOk)
            LogEvent(QStringLiteral("Web browser: the page %1 could not be loaded").arg(FPage->requestedUrl().toString()),
                     rtError);
        PageReached(FPage->url().toString());
    });
    connect(FPage, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus, int) {
                // The label stays until Reset or an accepted address in Navigate hides it.
                lbMessage->setText(QStringLiteral("The page stopped working. Press \"Reset\" to load it again."));
                lbMessage->show();
                LogEvent(QStringLiteral("Web browser: the page renderer ended"), rtError);
            });
}

TWebBrowserFr::~TWebBrowserFr()
{
    // The page before its view and long before the profile.
    delete WebBrowser1;
}

void TWebBrowserFr::Init()
{
    // Clearing the list also empties the edit field, so its text is saved here and put back after
    // the refill.
    const QString text = cbURL->currentText();
    cbURL->clear();
    cbURL->addItems(HistoryText().split('\n', Qt::SkipEmptyParts));
    cbURL->setEditText(text);
}

void TWebBrowserFr::SetLastNavAddress(const QString& AValue)
{
    // The box must be filled first because Navigate reads its address from there. An empty value
    // only empties the box; the page shown stays.
    FLastNavAddress = AValue;
    cbURL->setEditText(AValue);
    if (!AValue.isEmpty())
        Navigate();
}

void TWebBrowserFr::Navigate()
{
    const QString text = cbURL->currentText().trimmed();
    // Typed text as a browser takes it; a name with its own scheme keeps it, so that
    // "javascript:1" is never read as a host called "javascript".
    QUrl url = QUrl::fromUserInput(text);
    // A plain parse takes "myhost:8080" for the scheme "myhost". It has no "://" and is not in the
    // list below, so the fromUserInput reading, http on port 8080, is kept.
    const QUrl direct(text);
    static const QStringList ownSchemes = {"javascript", "data", "about", "chrome", "view-source", "mailto",
                                           "blob", "filesystem", "ws", "wss", "ftp"};
    if (!direct.scheme().isEmpty() &&
        (text.contains(QLatin1String("://")) || ownSchemes.contains(direct.scheme().toLower())))
        url = direct;
    // Only web and file addresses get through. "mailto:x" keeps its own scheme above and is
    // refused here; blank text gives an invalid URL and ends in the same message.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || !(scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                            scheme == QLatin1String("file"))) {
        MyMessageBox(QStringLiteral("The address %1 cannot be opened.").arg(text), QStringLiteral("Error"),
                     MB_ICONERROR);
    } else if (WebBrowser1) {
        lbMessage->hide();
        WebBrowser1->setUrl(url);
    }
    // Set after a refusal too, as EnterAddress takes its history entry from this field.
    FLastNavAddress = cbURL->currentText();
}

void TWebBrowserFr::EnterAddress()
{
    // Has to run first: it sets the FLastNavAddress that is prepended below.
    Navigate();
    QStringList lines = HistoryText().split('\n', Qt::SkipEmptyParts);
    lines.prepend(FLastNavAddress);
    // With 20 addresses stored, the new one makes 21 and the oldest, at the end, falls off.
    while (lines.size() > 20)
        lines.removeLast();
    const QString text = cbURL->currentText();
    cbURL->clear();
    cbURL->addItems(lines);
    cbURL->setEditText(text);
    // Shared through the profile: another pane sees the new entry when it next reads the history,
    // in its Init or EnterAddress.
    if (TProfile* p = MainProfile())
        p->BrowserHistory = lines.join('\n');
}

void TWebBrowserFr::PageReached(const QString& AUrl)
{
    // An empty address, as from a page that has loaded nothing, must not wipe what the box shows.
    // The history is left alone here, since it holds only entered addresses.
    if (AUrl.isEmpty())
        return;
    cbURL->setEditText(AUrl);
    FLastNavAddress = AUrl;
}

void TWebBrowserFr::Back()
{
    if (WebBrowser1)
        WebBrowser1->back();
}

void TWebBrowserFr::Forward()
{
    if (WebBrowser1)
        WebBrowser1->forward();
}

void TWebBrowserFr::Reset()
{
    // Leaves the label in place, as it then tells why there is no browser.
    if (!WebBrowser1)
        return;
    lbMessage->hide();
    WebBrowser1->reload();
}
