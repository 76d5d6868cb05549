#pragma once

// Owner-drawn buttons. Main thread only.
//  - TQVButton: a picture button with up to four state pictures, a caption badge or a
//    centred image, and an optional toggle (transport buttons and their toggles). It is
//    a plain widget, not a Qt button, because its events come in an order of their own:
//    a mouse release inside gives OnClick (Down still old), then the toggle with
//    OnDownChange, then OnMouseUp; a Space release gives the toggle first, then OnClick.
//  - TQVButton2: a flat colour button with a small picture and a caption (the
//    microphone button).
#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>

class TQVButton : public QWidget
{
public:
    using TNotifyEvent = std::function<void(TQVButton* Sender)>;
    using TMouseEvent = std::function<void(TQVButton* Sender, Qt::MouseButton Button, int X, int Y)>;

    explicit TQVButton(QWidget* AParent = nullptr);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& AValue);
    bool CheckButton() const { return FCheckButton; }
    void SetCheckButton(bool AValue) { FCheckButton = AValue; }
    bool Down() const { return FDown; }
    // Fires OnDownChange on every call, also when the value is unchanged.
    virtual void SetDown(bool AValue);
    // The state read from a form: stores without firing OnDownChange.
    void SetDownFromForm(bool AValue);
    const QImage& Img_Normal() const { return FImgNormal; }
    void SetImg_Normal(const QImage& AValue);
    const QImage& Img_Over() const { return FImgMouse; }
    void SetImg_Over(const QImage& AValue);
    const QImage& Img_Down() const { return FImgDown; }
    void SetImg_Down(const QImage& AValue);
    const QImage& Img_DownAndOver() const { return FImgDownOver; }
    void SetImg_DownAndOver(const QImage& AValue);
    const QImage& Image() const { return FImage; }
    void SetImage(const QImage& AValue);
    bool ShiftCaption() const { return FShiftCaption; }
    void SetShiftCaption(bool AValue);
    // False: no mouse or Space press reaches OnClick, OnMouseDown, OnMouseUp or Down, and
    // none draws the pressed look. Click() from code still runs.
    bool AllowUserClick() const { return FAllowUserClick; }
    void SetAllowUserClick(bool AValue);
    QString Hint() const { return FHint; }
    void SetHint(const QString& AValue);
    bool TabStop() const { return focusPolicy() != Qt::NoFocus; }
    void SetTabStop(bool AValue);

    // Sets the hover look from where the cursor is (the idle handling corrects it so).
    void UpdateState();
    void UpdateStateAt(const QPoint& AClientPos);
    bool MouseOver() const { return FMouseOver; }
    bool Pressed() const { return FPressed; }
    // The click of hot keys and menus: OnClick, whatever AllowUserClick says.
    void Click();
    // The picture the paint draws for the current state; null when none applies.
    const QImage& StatePicture() const;

    TNotifyEvent OnClick, OnDblClick, OnDownChange;
    TMouseEvent OnMouseDown, OnMouseUp;

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void enterEvent(QEnterEvent* AEvent) override;
    void leaveEvent(QEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    void keyReleaseEvent(QKeyEvent* AEvent) override;
    void focusInEvent(QFocusEvent* AEvent) override;
    void focusOutEvent(QFocusEvent* AEvent) override;

private:
    void PressAt(Qt::MouseButton AButton, const QPoint& APos);
    void ReleaseAt(Qt::MouseButton AButton, const QPoint& APos);
    void UpdateAccessibleName();

    bool FPressed = false;
    QImage FImgDown, FImgMouse, FImgNormal, FImgDownOver;
    bool FMouseOver = false;
    bool FDown = false;
    bool FCheckButton = false;
    QString FCaption;
    QImage FImage;
    bool FShiftCaption = true, FAllowUserClick = true;
    QString FHint;
};

class TQVButton2 : public QWidget
{
public:
    using TNotifyEvent = std::function<void(TQVButton2* Sender)>;
    using TMouseEvent = std::function<void(TQVButton2* Sender, Qt::MouseButton Button, int X, int Y)>;

    explicit TQVButton2(QWidget* AParent = nullptr);

    bool Down() const { return FDown; }
    void SetDown(bool AValue); // no event
    // The colours have no defaults of their own (black); the forms set all four.
    QColor ColorNormal() const { return FColorNormal; }
    void SetColorNormal(const QColor& AValue) { FColorNormal = AValue; }
    QColor ColorDown() const { return FColorDown; }
    void SetColorDown(const QColor& AValue) { FColorDown = AValue; }
    QColor ColorHover() const { return FColorHover; }
    void SetColorHover(const QColor& AValue) { FColorHover = AValue; }
    QColor ColorHoverDown() const { return FColorHoverDown; }
    void SetColorHoverDown(const QColor& AValue) { FColorHoverDown = AValue; }
    QColor FrameColor() const { return FFrameColor; }
    void SetFrameColor(const QColor& AValue) { FFrameColor = AValue; }
    const QImage& Image() const { return FImage; }
    void SetImage(const QImage& AValue) { FImage = AValue; }
    QString Caption() const { return FCaption; }
    // Renews the accessible name at once; the painted caption follows at the next repaint.
    void SetCaption(const QString& AValue);
    bool MouseHover() const { return FMouseHover; }
    // The colour the paint fills with for the current state.
    QColor StateColor() const;
    void Click();

    TNotifyEvent OnClick, OnDblClick;
    TMouseEvent OnMouseDown, OnMouseUp;

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* AEvent) override;
    void enterEvent(QEnterEvent* AEvent) override;
    void leaveEvent(QEvent* AEvent) override;
    void keyReleaseEvent(QKeyEvent* AEvent) override;
    void focusInEvent(QFocusEvent* AEvent) override;
    void focusOutEvent(QFocusEvent* AEvent) override;

private:
    void UpdateAccessibleName();

    QColor FColorHoverDown, FFrameColor, FColorHover, FColorDown, FColorNormal;
    bool FDown = false, FMouseHover = false;
    bool FClicking = false; // a left press on the button waits for its release
    QImage FImage;
    QString FCaption;
};
