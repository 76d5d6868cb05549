#pragma once

// A small custom-drawn box that shows the name of a key: a one-pixel frame, the text
// centred, a focus rectangle inside the frame while focused. Main thread.
#include <QColor>
#include <QWidget>

class TQVHotKey : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor BorderColor READ BorderColor WRITE SetBorderColor)
    Q_PROPERTY(QString Caption READ Text WRITE SetText)
public:
    explicit TQVHotKey(QWidget* AParent = nullptr);

    QString Text() const { return FText; }
    void SetText(const QString& AText); // repaints when it changes
    QColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(const QColor& AColor);
    QSize sizeHint() const override;
    void Click(); // what a left click does: focus, then clicked()

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void focusInEvent(QFocusEvent* AEvent) override;
    void focusOutEvent(QFocusEvent* AEvent) override;

private:
    QString FText;
    QColor FBorderColor = Qt::black;
};
