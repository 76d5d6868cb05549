/*
 * Stands in for a real drawing surface, so that painting code can be run and then questioned about
 * what it drew. A QPainter opened on TRecordingDevice gets the device's own TRecordingEngine,
 * which first receives pen, brush and hint changes and then the primitives. Every primitive
 * becomes one TRecordedCall, stamped with the state at that moment. Tests read the list through
 * Calls() or just the strings through Texts(). The list grows over several painters until the
 * caller clears it.
 */
#pragma once

// A paint device that records the drawing calls made on it: lines, rectangles,
// polylines and texts with the pen, brush and anti-aliasing they were drawn with.
// The painted controls' tests check what was drawn where on it, without pixels.
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPolygonF>
#include <QString>
#include <QTextItem>

#include <memory>
#include <vector>

// Which fields are filled depends on Kind: a Rect has only Box, a Text has Str and its position as
// the one entry in Points, and Other carries no geometry.
struct TRecordedCall
{
    enum TKind { Line, Rect, Polyline, Polygon, Text, Other } Kind;
    QPolygonF Points; // line ends, polyline points, rectangle corners (top-left, bottom-right)
    QRectF Box;       // rectangles
    QString Str;      // texts
    QColor Pen;       // invalid without a pen
    QColor Brush;     // invalid without a solid brush
    double PenWidth = 0;
    bool Antialiased = false;
};

class TRecordingEngine : public QPaintEngine
{
public:
    // Claiming all features keeps QPainter from emulating some calls with other primitives, which
    // would change the recorded kinds.
    TRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    std::vector<TRecordedCall> Calls;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    // Copies just the parts flagged as changed; the members keep the rest from earlier updates.
    // Transform and clip are not kept, so coordinates are recorded as the engine receives them.
    void updateState(const QPaintEngineState& s) override
    {
        if (s.state() & DirtyPen)
            FPen = s.pen();
        if (s.state() & DirtyBrush)
            FBrush = s.brush();
        if (s.state() & DirtyHints)
            FAA = s.renderHints() & QPainter::Antialiasing;
    }
    void drawLines(const QLineF* l, int n) override
    {
        for (int i = 0; i < n; ++i)
            Add(TRecordedCall::Line).Points = QPolygonF{l[i].p1(), l[i].p2()};
    }
    void drawLines(const QLine* l, int n) override
    {
        for (int i = 0; i < n; ++i)
            Add(TRecordedCall::Line).Points = QPolygonF{QPointF(l[i].p1()), QPointF(l[i].p2())};
    }
    void drawRects(const QRectF* r, int n) override
    {
        for (int i = 0; i < n; ++i)
            Add(TRecordedCall::Rect).Box = r[i];
    }
    void drawRects(const QRect* r, int n) override
    {
        for (int i = 0; i < n; ++i)
            Add(TRecordedCall::Rect).Box = QRectF(r[i]);
    }
    void drawPolygon(const QPointF* p, int n, PolygonDrawMode mode) override
    {
        // PolylineMode is the open line; the remaining modes all describe filled shapes and become
        // Polygon.
        TRecordedCall& c = Add(mode == PolylineMode ? TRecordedCall::Polyline : TRecordedCall::Polygon);
        for (int i = 0; i < n; ++i)
            c.Points << p[i];
    }
    void drawPolygon(const QPoint* p, int n, PolygonDrawMode mode) override
    {
        TRecordedCall& c = Add(mode == PolylineMode ? TRecordedCall::Polyline : TRecordedCall::Polygon);
        for (int i = 0; i < n; ++i)
            c.Points << QPointF(p[i]);
    }
    void drawTextItem(const QPointF& p, const QTextItem& t) override
    {
        // One drawText() can arrive as several items, such as one per line of wrapped text, and
        // each gets its own record.
        TRecordedCall& c = Add(TRecordedCall::Text);
        c.Str = t.text();
        c.Points << p;
    }
    void drawPath(const QPainterPath&) override { Add(TRecordedCall::Other); }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { Add(TRecordedCall::Other); }
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override
    {
        Add(TRecordedCall::Other);
    }

private:
    // Appends a record with the current state and returns it for the caller to fill in. The
    // reference holds only until the next Add(), since the vector may move its elements. Gradient
    // and pattern brushes leave Brush invalid, like no brush.
    TRecordedCall& Add(TRecordedCall::TKind k)
    {
        TRecordedCall c{k, {}, {}, {}, {}, {}, 0, FAA};
        if (FPen.style() != Qt::NoPen) {
            c.Pen = FPen.color();
            c.PenWidth = FPen.widthF();
        }
        if (FBrush.style() == Qt::SolidPattern)
            c.Brush = FBrush.color();
        Calls.push_back(c);
        return Calls.back();
    }
    QPen FPen;
    QBrush FBrush;
    bool FAA = false;
};

class TRecordingDevice : public QPaintDevice
{
public:
    TRecordingDevice(int w, int h) : FW(w), FH(h) {}
    ~TRecordingDevice() override = default;
    QPaintEngine* paintEngine() const override { return &FEngine; }
    std::vector<TRecordedCall>& Calls() { return FEngine.Calls; }
    // The texts drawn, in order.
    QStringList Texts() const
    {
        QStringList r;
        for (const TRecordedCall& c : FEngine.Calls)
            if (c.Kind == TRecordedCall::Text)
                r << c.Str;
        return r;
    }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
            return FW;
        case PdmHeight:
            return FH;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            // A fixed resolution gives fonts set in points the same pixel size on whatever screen
            // the tests run.
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // Qt divides this metric by the same scale, so the ratio reads as exactly 1.0.
            return int(QPaintDevice::devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(m);
        }
    }

private:
    int FW, FH;
    // Mutable because paintEngine() is const but must hand out a writable engine. It lives inside
    // the device, so a painter has to end before the device is destroyed.
    mutable TRecordingEngine FEngine;
};
