#include "library/frm_coverview.h"

#include "foundation/qv_utils.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>

namespace {

QPointer<TCoverViewFrm> GCurrent;
int64_t GClosedAt = -1000000;

} // namespace

QSize TCoverViewFrm::FitSize(const QSize& APicture, const QSize& AWorkArea)
{
    if (APicture.height() <= AWorkArea.height() || APicture.height() <= 0)
        return APicture;
    const int h = AWorkArea.height() - 50;
    return {int(std::lround(double(h) * APicture.width() / APicture.height())), h};
}

TCoverViewFrm::TCoverViewFrm(const QImage& APicture, const QSize& ASize)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool)
{
    setObjectName(QStringLiteral("CoverViewFrm"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(ASize);
    FBitmap =
        APicture.size() == ASize ? APicture : APicture.scaled(ASize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void TCoverViewFrm::ShowCoverView(const QImage& APicture, QWidget* AMainWindow)
{
    if (TickCount64() - GClosedAt < 300)
        return;
    CloseCurrent();
    if (TickCount64() - GClosedAt < 300 && GClosedAt > 0)
        GClosedAt = -1000000; // closed by this call itself, not by the user
    try {
        QScreen* screen = AMainWindow ? AMainWindow->screen() : QGuiApplication::primaryScreen();
        const QSize work = screen ? screen->availableGeometry().size() : QSize(1920, 1080);
        auto* frm = new TCoverViewFrm(APicture, FitSize(APicture.size(), work));
        const QRect around =
            AMainWindow ? AMainWindow->frameGeometry() : (screen ? screen->availableGeometry() : QRect(QPoint(), work));
        frm->move(around.center() - QPoint(frm->width() / 2, frm->height() / 2));
        GCurrent = frm;
        frm->show();
        frm->activateWindow();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        // A picture that cannot be shown large leaves the small one.
    }
}

TCoverViewFrm* TCoverViewFrm::Current()
{
    return GCurrent;
}

void TCoverViewFrm::CloseCurrent()
{
    if (GCurrent)
        GCurrent->close();
}

void TCoverViewFrm::ResetClosed()
{
    GClosedAt = -1000000;
}

void TCoverViewFrm::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, FBitmap);
}

void TCoverViewFrm::mouseReleaseEvent(QMouseEvent*)
{
    close();
}

void TCoverViewFrm::changeEvent(QEvent* AEvent)
{
    QWidget::changeEvent(AEvent);
    if (AEvent->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible())
        close();
}

void TCoverViewFrm::closeEvent(QCloseEvent* AEvent)
{
    GClosedAt = TickCount64();
    FBitmap = QImage();
    if (GCurrent == this)
        GCurrent = nullptr;
    QWidget::closeEvent(AEvent);
}
