#pragma once

// A label that looks like a link (underlined, navy, hand cursor) and opens its URL
// when clicked, unless an OnClick handler takes the click. Main thread only.
#include <QLabel>
#include <QString>
#include <functional>

class QUrl;

class TQVURLLabel : public QLabel
{
public:
    using TOpener = std::function<bool(const QUrl& AUrl)>;

    explicit TQVURLLabel(QWidget* AParent = nullptr);
    QString URL() const { return FURL; }
    void SetURL(const QString& AValue) { FURL = AValue; }
    // OnClick when set; otherwise opens URL when it is an http, https or mailto address
    // (anything else is logged and ignored).
    void Click();

    std::function<void(TQVURLLabel* Sender)> OnClick;

    // What opens the addresses: the desktop's handler unless a test sets another.
    static void SetOpener(const TOpener& AOpener);

protected:
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;

private:
    QString FURL;
    bool FClicking = false;
};
