/*
 * Shows a link-like label and turns a left press and release on it into Click. Click gives an
 * OnClick handler precedence; otherwise it checks the address and passes it to an opener that all
 * labels share.
 */
#include "controls/qvurllabel.h"

#include "foundation/sv_report.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

namespace {

// The static inside a function is set up at first use, so SetOpener works before any label exists.
TQVURLLabel::TOpener& Opener()
{
    static TQVURLLabel::TOpener opener = [](const QUrl& AUrl) { return QDesktopServices::openUrl(AUrl); };
    return opener;
}

} // namespace

TQVURLLabel::TQVURLLabel(QWidget* AParent) : QLabel(AParent)
{
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, QColor(0, 0, 128));
    setPalette(pal);
    setCursor(Qt::PointingHandCursor);
}

void TQVURLLabel::SetOpener(const TOpener& AOpener)
{
    // An empty function brings the desktop's handler back.
    Opener() = AOpener ? AOpener : [](const QUrl& AUrl) { return QDesktopServices::openUrl(AUrl); };
}

void TQVURLLabel::Click()
{
    if (OnClick) {
        OnClick(this);
        return;
    }
    // A label's address comes from the forms and the language file; only web and mail
    // addresses are handed on, never a file or program to start.
    const QUrl url(FURL.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // An address written without a scheme has an empty one here, so it is logged instead of
    // opened.
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                          scheme == QLatin1String("mailto"))) {
        Opener()(url);
        return;
    }
    LogEvent(QStringLiteral("Link not opened (not a web or mail address): %1").arg(FURL), rtSystem);
}

void TQVURLLabel::mousePressEvent(QMouseEvent* AEvent)
{
    if (AEvent->button() == Qt::LeftButton)
        FClicking = true;
    QLabel::mousePressEvent(AEvent);
}

void TQVURLLabel::mouseReleaseEvent(QMouseEvent* AEvent)
{
    const bool click = FClicking && AEvent->button() == Qt::LeftButton && rect().contains(AEvent->position().toPoint());
    if (AEvent->button() == Qt::LeftButton)
        FClicking = false;
    QLabel::mouseReleaseEvent(AEvent);
    // Click comes last, when the flag is cleared and the label has finished its own release
    // handling.
    if (click)
        Click();
}
