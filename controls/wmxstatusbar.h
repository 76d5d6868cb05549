#pragma once

// An owner-drawn status bar: a list of panels, each with its own colours, bevel,
// picture, click, double-click and hint. One panel can spring to fill the free width,
// and panels can size themselves to their text. The layout runs at every paint, and
// clicks and hints go to the panel under the mouse in the last paint. Main thread
// only; panel changes repaint the bar at once.
#include <QColor>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QWindow;
class TwmxStatusBar;
class TwmxStatusPanel;

enum TwmxPanelBevelStyle { pbsSunkenBorder, pbsNoBorder, pbsRaisedBorder, pbsFlatBorder };
enum TwmxPanelDrawStyle { pdsText, pdsOwnerDraw };

class TwmxPanelColors
{
public:
    explicit TwmxPanelColors(TwmxStatusPanel* AOwner);
    QColor BackColor() const { return FBackColor; }
    void SetBackColor(const QColor& AValue);
    QColor BorderShadowColor() const { return FBorderShadowColor; }
    void SetBorderShadowColor(const QColor& AValue);
    QColor BorderHighLightColor() const { return FBorderHighLightColor; }
    void SetBorderHighLightColor(const QColor& AValue);
    QColor FlatBorderColor() const { return FFlatBorderColor; }
    void SetFlatBorderColor(const QColor& AValue);
    void Assign(const TwmxPanelColors& ASource);

private:
    void Set(QColor& AField, const QColor& AValue);
    QColor FBackColor, FBorderShadowColor, FBorderHighLightColor, FFlatBorderColor;
    TwmxStatusPanel* FOwner;
};

class TwmxStatusPanel
{
public:
    using TNotifyEvent = std::function<void(TwmxStatusPanel* Sender)>;
    TwmxStatusPanel(TwmxStatusBar* ABar, int AIndex);

    int Index() const { return FIndex; }
    bool Spring() const { return FSpring; }
    void SetSpring(bool AValue); // at most one panel springs: the later-set one
    bool FitToContent() const { return FFitToContent; }
    void SetFitToContent(bool AValue);
    int Width() const { return FIdealWidth; }
    void SetWidth(int AValue);
    int MinWidth() const { return FMinWidth; } // measured text width, used with FitToContent
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int AValue);
    const QString& Text() const { return FText; }
    void SetText(const QString& AValue);
    const QString& Hint() const { return FHint; }
    void SetHint(const QString& AValue) { FHint = AValue; }
    int Tag() const { return FTag; }
    void SetTag(int AValue) { FTag = AValue; }
    Qt::Alignment Alignment() const { return FAlignment; } // Qt::AlignLeft, AlignRight or AlignHCenter
    void SetAlignment(Qt::Alignment AValue);
    TwmxPanelBevelStyle Bevel() const { return FBevel; }
    void SetBevel(TwmxPanelBevelStyle AValue);
    bool Visible() const { return FVisible; }
    void SetVisible(bool AValue);
    TwmxPanelDrawStyle Style() const { return FStyle; }
    void SetStyle(TwmxPanelDrawStyle AValue);
    TwmxPanelColors& Colors() { return FColors; }
    void SetColors(const TwmxPanelColors& AValue) { FColors.Assign(AValue); }
    // The panel's rectangle in the last paint.
    QRect PanelRect() const { return FPanelRect; }
    QString DisplayName() const { return FText; }
    void Assign(const TwmxStatusPanel& ASource);

    TNotifyEvent OnHint, OnClick, OnDblClick;

    void Changed(); // reports a change of the panel to the bar

private:
    friend class TwmxStatusBar;
    TwmxStatusBar* FBar;
    int FIndex;
    bool FSpring = false;
    bool FFitToContent = false;
    int FIdealWidth = 50;
    int FMinWidth = 50;
    int FImageIndex = -1;
    QString FText, FHint;
    QRect FPanelRect;
    int FTag = 0;
    Qt::Alignment FAlignment = Qt::AlignLeft;
    TwmxPanelBevelStyle FBevel = pbsSunkenBorder;
    bool FVisible = true;
    TwmxPanelColors FColors;
    TwmxPanelDrawStyle FStyle = pdsText;
};

class TwmxStatusBar : public QWidget
{
public:
    using TNotifyEvent = std::function<void(TwmxStatusBar* Sender)>;
    using TDrawPanelEvent =
        std::function<void(TwmxStatusBar* StatusBar, QPainter& Canvas, TwmxStatusPanel* Panel, const QRect& Rect)>;

    explicit TwmxStatusBar(QWidget* AParent = nullptr);
    ~TwmxStatusBar() override;

    // The panel collection.
    int PanelCount() const { return int(FPanels.size()); }
    TwmxStatusPanel* Panel(int AIndex) const { return FPanels[size_t(AIndex)].get(); }
    TwmxStatusPanel* AddPanel();
    void DeletePanel(int AIndex);
    // Copies the given bar's panels into this bar's own collection.
    void AssignPanels(const TwmxStatusBar& ASource);
    // Measures the panel's text into MinWidth; nothing while the bar has no window yet.
    void EvaluateIdealSize(TwmxStatusPanel* APanel);

    const QList<QPixmap>& Images() const { return FImages; }
    void SetImages(const QList<QPixmap>& AValue);
    bool SimplePanel() const { return FSimplePanel; }
    void SetSimplePanel(bool AValue);
    const QString& SimpleText() const { return FSimpleText; }
    void SetSimpleText(const QString& AValue); // repaints only while SimplePanel is set
    bool SizeGrip() const { return FSizeGrip; }
    void SetSizeGrip(bool AValue);
    bool UseSystemFont() const { return FUseSystemFont; }
    void SetUseSystemFont(bool AValue);
    QColor Color() const { return FColor; }
    void SetColor(const QColor& AValue);
    int MinHeight() const { return FMinHeight; }

    // n pixels at 96 dpi on this screen, as a multiply-divide.
    int Scale(int n) const;
    // Runs the panel layout for the current size (a paint runs it too).
    void LayoutPanels();
    // The size-grip cell: the bottom-right corner, a scroll bar's width and height.
    QRect GripRect() const;
    // The panel whose last-paint rectangle holds the point, or null.
    TwmxStatusPanel* PanelAt(const QPoint& APos) const;

    TNotifyEvent OnClick, OnDblClick, OnHint;
    TDrawPanelEvent OnDrawPanel;
    // Starts the system's resize of the window from the grip; replaceable where no
    // window system answers (offscreen tests).
    std::function<bool(QWindow* AWindow, Qt::Edges AEdges)> StartSystemResize;

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void changeEvent(QEvent* AEvent) override;
    bool event(QEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* AEvent) override;

private:
    friend class TwmxStatusPanel;
    void PanelChanged(TwmxStatusPanel* APanel);
    QFont CanvasFont() const;
    int PanelWidth(const TwmxStatusPanel* APanel) const;
    void DrawPanel(QPainter& p, TwmxStatusPanel* APanel, QRect r, bool ALast);
    void DrawBevel(QPainter& p, const TwmxStatusPanel* APanel, const QRect& r);
    void SetMinHeight(int AValue);

    std::vector<std::unique_ptr<TwmxStatusPanel>> FPanels;
    bool FSimplePanel = false, FSizeGrip = true, FUseSystemFont = true;
    QString FSimpleText;
    QList<QPixmap> FImages;
    int FMinHeight = 0;
    QFont FSysFont; // the desktop's menu font
    QColor FColor;
    bool FPressed = false;
};
