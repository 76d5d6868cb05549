#pragma once

// The cover picture shown large: a borderless window centred on the main window,
// at most as high as the screen's work area, closed by a click or when it loses
// the focus. A reopen within 300 ms of a close is ignored, so the click that closes
// it on the cover box does not open it again. Main thread.
#include <QImage>
#include <QWidget>

class TCoverViewFrm : public QWidget
{
    Q_OBJECT
public:
    // Opens the window for APicture (closing an open one); nothing within 300 ms of the last close.
    static void ShowCoverView(const QImage& APicture, QWidget* AMainWindow);
    static TCoverViewFrm* Current();
    static void CloseCurrent();
    // The tick count of the last close; tests reset it.
    static void ResetClosed();
    // The window's size for a picture and a work area (the rule of the height cap).
    static QSize FitSize(const QSize& APicture, const QSize& AWorkArea);

    const QImage& Bitmap() const { return FBitmap; }

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void changeEvent(QEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;

private:
    TCoverViewFrm(const QImage& APicture, const QSize& ASize);
    QImage FBitmap;
};
