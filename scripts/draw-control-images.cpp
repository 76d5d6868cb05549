// Draws the pictures of controls/images/: the 23 collection images (32 x 32) and the
// two volume-slider pictures. Our own drawings, kept as source so they can be redrawn:
//   g++ -std=c++20 -fPIC scripts/draw-control-images.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/draw
//   QT_QPA_PLATFORM=offscreen /tmp/draw controls/images
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <functional>

namespace {

// Paints each control picture from plain shapes with QPainter and writes it as a PNG into the
// directory named by the first argument, or into the current one without an argument. main calls
// Save once per picture and hands it a lambda with the paint calls; Save owns the image and the
// painter. Shapes that several pictures share, such as the arrow in its four directions or the
// disk in two colours, are helpers taking the painter and a colour or direction. Coordinates are
// pixels with y growing downwards, on a 32 x 32 canvas except for the two volume pictures.
const QColor Ink(40, 60, 90);
const QColor Blue(40, 110, 200);
const QColor Green(40, 150, 60);
const QColor Red(200, 45, 40);
const QColor Amber(235, 170, 30);

// Each call has its own painter, so a pen, brush or transform that draw leaves behind cannot reach
// the next picture. The directory has to exist already, since QImage::save does not create one.
void Save(const QString& dir, const QString& name, int w, int h, const std::function<void(QPainter&)>& draw)
{
    QImage img(w, h, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels; without this the area around the shape would be
    // random instead of transparent.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    // Painting has to be finished before the image is saved; the painter's destructor would run
    // only after the save.
    p.end();
    img.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Round caps reach half the pen width past a line's end points: the plus, drawn from 6 to 26 with
// width 6, covers 3 to 29.
QPen Pen(const QColor& c, qreal w)
{
    return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The origin is moved to the canvas centre before rotating, so the arrow turns about its own
// middle and stays inside the picture. Angles are degrees clockwise: 90 points right, -90 left,
// 180 down.
void Arrow(QPainter& p, const QColor& c, qreal angle) // pointing up at angle 0
{
    p.save();
    p.translate(16, 16);
    p.rotate(angle);
    QPainterPath a;
    // The outline runs from the tip down the right side and back up the left: the head is 20 wide,
    // the shaft 8. Unrotated, y from -12 to 12 becomes 4 to 28 on the canvas.
    a.moveTo(0, -12);
    a.lineTo(10, 0);
    a.lineTo(4, 0);
    a.lineTo(4, 12);
    a.lineTo(-4, 12);
    a.lineTo(-4, 0);
    a.lineTo(-10, 0);
    a.closeSubpath();
    p.setPen(Pen(c.darker(140), 1.5));
    p.setBrush(c);
    p.drawPath(a);
    p.restore();
}

// Paints from back to front: the coloured body, the shutter at the top edge, then the label at the
// bottom with two grey text lines. Shutter and label keep the body's outline pen; only the brush
// changes between them.
void Floppy(QPainter& p, const QColor& c)
{
    p.setPen(Pen(c.darker(150), 1.5));
    p.setBrush(c);
    p.drawRoundedRect(QRectF(4, 4, 24, 24), 2, 2);
    p.setBrush(QColor(235, 235, 235));
    p.drawRect(QRectF(9, 4, 14, 9));
    p.setBrush(QColor(250, 250, 250));
    p.drawRect(QRectF(8, 17, 16, 11));
    p.setPen(Pen(QColor(150, 150, 150), 1));
    p.drawLine(QPointF(11, 21), QPointF(21, 21));
    p.drawLine(QPointF(11, 24), QPointF(21, 24));
}

// The outline leaves out the top right corner, and the two lines after the fill draw the folded
// flap from (19, 3) over (19, 10) to (26, 10).
void Page(QPainter& p)
{
    QPainterPath d;
    d.moveTo(7, 3);
    d.lineTo(19, 3);
    d.lineTo(26, 10);
    d.lineTo(26, 29);
    d.lineTo(7, 29);
    d.closeSubpath();
    p.setPen(Pen(QColor(110, 110, 110), 1.5));
    p.setBrush(Qt::white);
    p.drawPath(d);
    p.drawLine(QPointF(19, 3), QPointF(19, 10));
    p.drawLine(QPointF(19, 10), QPointF(26, 10));
}

// The two directions are mirror images about x = 16, the centre of the canvas.
void Triangles(QPainter& p, bool forward)
{
    p.setPen(Pen(Blue.darker(140), 1.5));
    p.setBrush(Blue);
    for (int k = 0; k < 2; ++k) {
        // x0 is a triangle's flat side and x1 its tip. Forward gives 3 to 16 and 16 to 29;
        // backward gives 29 to 16 and 16 to 3, so the first tip touches the second base.
        const qreal x0 = forward ? 3 + k * 13 : 29 - k * 13;
        const qreal x1 = forward ? x0 + 13 : x0 - 13;
        p.drawPolygon(QPolygonF({QPointF(x0, 6), QPointF(x1, 16), QPointF(x0, 26)}));
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Qt takes its own options, such as -platform, out of argc and argv here, so the directory is
    // read from argv[1] only afterwards.
    QGuiApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");

    Save(dir, "settings", 32, 32, [](QPainter& p) { // a gear
        QPainterPath g;
        // Eight teeth, one every 45 degrees, each reaching from 8 to 14 pixels off the centre.
        // They come before the disc of radius 10, which covers their inner ends.
        for (int i = 0; i < 8; ++i) {
            p.save();
            p.translate(16, 16);
            p.rotate(i * 45);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(90, 100, 115));
            p.drawRect(QRectF(-3, -14, 6, 6));
            p.restore();
        }
        p.setPen(Pen(QColor(60, 65, 75), 1.5));
        p.setBrush(QColor(120, 130, 145));
        p.drawEllipse(QPointF(16, 16), 10, 10);
        // The hole is painted white; it is not transparent.
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(16, 16), 4, 4);
    });
    Save(dir, "plus", 32, 32, [](QPainter& p) {
        p.setPen(Pen(Green, 6));
        p.drawLine(QPointF(16, 6), QPointF(16, 26));
        p.drawLine(QPointF(6, 16), QPointF(26, 16));
    });
    Save(dir, "minus", 32, 32, [](QPainter& p) {
        p.setPen(Pen(Red, 6));
        p.drawLine(QPointF(6, 16), QPointF(26, 16));
    });
    Save(dir, "up", 32, 32, [](QPainter& p) { Arrow(p, Blue, 0); });
    Save(dir, "down", 32, 32, [](QPainter& p) { Arrow(p, Blue, 180); });
    Save(dir, "clear", 32, 32, [](QPainter& p) { // an eraser
        p.save();
        p.translate(16, 16);
        p.rotate(-35);
        p.setPen(Pen(QColor(120, 60, 80), 1.5));
        p.setBrush(QColor(240, 130, 160));
        // The two parts of the eraser meet at x = 2 in the rotated system: the pink one spans -12
        // to 2, the light one 2 to 12.
        p.drawRoundedRect(QRectF(-12, -6, 14, 12), 2, 2);
        p.setBrush(QColor(230, 230, 240));
        p.drawRoundedRect(QRectF(2, -6, 10, 12), 2, 2);
        p.restore();
        p.setPen(Pen(QColor(150, 150, 150), 1.5));
        p.drawLine(QPointF(4, 28), QPointF(28, 28));
    });
    Save(dir, "save", 32, 32, [](QPainter& p) { Floppy(p, Blue); });
    Save(dir, "left", 32, 32, [](QPainter& p) { Arrow(p, Blue, -90); });
    Save(dir, "right", 32, 32, [](QPainter& p) { Arrow(p, Blue, 90); });
    Save(dir, "sort_down", 32, 32, [](QPainter& p) { // bars growing downwards, with an arrow
        p.setPen(Qt::NoPen);
        p.setBrush(Ink);
        // The bars start at y = 5, 11, 17 and 23 and are 6, 10, 14 and 18 wide.
        for (int i = 0; i < 4; ++i)
            p.drawRect(QRectF(4, 5 + i * 6, 6 + i * 4, 3));
        p.setPen(Pen(Blue, 3));
        p.drawLine(QPointF(25, 4), QPointF(25, 26));
        p.drawLine(QPointF(20, 21), QPointF(25, 27));
        p.drawLine(QPointF(30, 21), QPointF(25, 27));
    });
    Save(dir, "reset", 32, 32, [](QPainter& p) { // a circular arrow
        p.setPen(Pen(Green, 3.5));
        p.setBrush(Qt::NoBrush);
        // drawArc counts in sixteenths of a degree, counter-clockwise from three o'clock. The arc
        // runs from 60 to 340 degrees and leaves an 80 degree gap on the right; the arrowhead
        // below covers its start near (21, 7).
        p.drawArc(QRectF(6, 6, 20, 20), 60 * 16, 280 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(Green);
        p.drawPolygon(QPolygonF({QPointF(17, 2), QPointF(25, 8), QPointF(16, 12)}));
    });
    Save(dir, "new", 32, 32, [](QPainter& p) {
        Page(p);
        p.setPen(Pen(Amber, 2));
        for (int i = 0; i < 4; ++i) {
            p.save();
            p.translate(8, 8);
            p.rotate(i * 45);
            p.drawLine(QPointF(-6, 0), QPointF(6, 0));
            p.restore();
        }
    });
    Save(dir, "open", 32, 32, [](QPainter& p) { // a folder
        p.setPen(Pen(QColor(160, 120, 20), 1.5));
        p.setBrush(QColor(240, 200, 80));
        p.drawPolygon(QPolygonF({QPointF(3, 8), QPointF(12, 8), QPointF(15, 11), QPointF(27, 11), QPointF(27, 26),
                                 QPointF(3, 26)}));
        // The front is painted over the back and shares its bottom edge, while its top is shifted
        // to the right, which makes the folder look open.
        p.setBrush(QColor(250, 220, 120));
        p.drawPolygon(QPolygonF({QPointF(7, 15), QPointF(30, 15), QPointF(27, 26), QPointF(3, 26)}));
    });
    Save(dir, "edit", 32, 32, [](QPainter& p) { // a pencil
        p.save();
        p.translate(16, 16);
        p.rotate(45);
        p.setPen(Pen(QColor(120, 80, 20), 1.5));
        p.setBrush(Amber);
        // The pencil is built upright, with the shaft from -13 to 6, the point down to 13 and the
        // red end on top. The rotation by 45 degrees then brings the point to the lower left.
        p.drawRect(QRectF(-4, -13, 8, 19));
        p.setBrush(QColor(240, 210, 170));
        p.drawPolygon(QPolygonF({QPointF(-4, 6), QPointF(4, 6), QPointF(0, 13)}));
        p.setBrush(Red);
        p.drawRect(QRectF(-4, -15, 8, 3));
        p.restore();
    });
    Save(dir, "import", 32, 32, [](QPainter& p) { // an arrow into a tray
        p.setPen(Pen(QColor(90, 90, 90), 2.5));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(4, 18), QPointF(4, 28), QPointF(28, 28), QPointF(28, 18)}));
        p.setPen(Pen(Green, 3.5));
        p.drawLine(QPointF(16, 3), QPointF(16, 20));
        p.drawLine(QPointF(10, 14), QPointF(16, 21));
        p.drawLine(QPointF(22, 14), QPointF(16, 21));
    });
    Save(dir, "save2", 32, 32, [](QPainter& p) { Floppy(p, Green); });
    Save(dir, "wizard", 32, 32, [](QPainter& p) { // a wand with a star
        p.setPen(Pen(QColor(50, 50, 50), 3.5));
        p.drawLine(QPointF(5, 28), QPointF(20, 13));
        QPainterPath s;
        // Ten corners, 36 degrees apart, alternate between radius 8 and radius 3, which gives five
        // points. The offset of -M_PI / 2 puts the first corner straight up, at (23, 1).
        for (int i = 0; i < 10; ++i) {
            const qreal r = (i % 2) ? 3 : 8;
            const qreal a = i * M_PI / 5 - M_PI / 2;
            const QPointF pt(23 + r * std::cos(a), 9 + r * std::sin(a));
            // The first corner must be a moveTo: an empty path starts at (0, 0), and a lineTo
            // would add an edge from there.
            i ? s.lineTo(pt) : s.moveTo(pt);
        }
        s.closeSubpath();
        p.setPen(Pen(QColor(170, 120, 10), 1));
        p.setBrush(Amber);
        p.drawPath(s);
    });
    Save(dir, "multiple_action", 32, 32, [](QPainter& p) { // three stacked cards
        // Counts down so that the rear card at (13, 13) is painted first and the front one at (3,
        // 3) last, on top. The colour gets lighter towards the front, from (140, 180, 250) to
        // (200, 220, 250).
        for (int i = 2; i >= 0; --i) {
            p.setPen(Pen(Ink, 1.5));
            p.setBrush(QColor(200 - i * 30, 220 - i * 20, 250));
            p.drawRoundedRect(QRectF(3 + i * 5, 3 + i * 5, 18, 14), 2, 2);
        }
    });
    Save(dir, "warning", 32, 32, [](QPainter& p) {
        p.setPen(Pen(QColor(150, 100, 0), 2));
        p.setBrush(Amber);
        p.drawPolygon(QPolygonF({QPointF(16, 3), QPointF(30, 28), QPointF(2, 28)}));
        p.setPen(Pen(Qt::black, 3.5));
        p.drawLine(QPointF(16, 11), QPointF(16, 19));
        // With a round cap a single point becomes a dot as wide as the pen, 3.5 pixels.
        p.drawPoint(QPointF(16, 24));
    });
    Save(dir, "cancel_32px", 32, 32, [](QPainter& p) { // a red disc with a cross
        p.setPen(Pen(Red.darker(140), 1.5));
        p.setBrush(Red);
        p.drawEllipse(QPointF(16, 16), 13, 13);
        p.setPen(Pen(Qt::white, 4));
        p.drawLine(QPointF(11, 11), QPointF(21, 21));
        p.drawLine(QPointF(21, 11), QPointF(11, 21));
    });
    Save(dir, "fast_forward", 32, 32, [](QPainter& p) { Triangles(p, true); });
    Save(dir, "rewind", 32, 32, [](QPainter& p) { Triangles(p, false); });
    Save(dir, "addlist", 32, 32, [](QPainter& p) { // list lines with a plus
        p.setPen(Pen(Ink, 3));
        for (int i = 0; i < 4; ++i)
            p.drawLine(QPointF(4, 6 + i * 6), QPointF(18, 6 + i * 6));
        p.setPen(Pen(Green, 4));
        p.drawLine(QPointF(24, 16), QPointF(24, 28));
        p.drawLine(QPointF(18, 22), QPointF(30, 22));
    });

    // The volume slider: a groove that darkens to the left (quiet) and a round knob.
    Save(dir, "volume_back", 155, 9, [](QPainter& p) {
        QLinearGradient g(0, 0, 155, 0);
        g.setColorAt(0, QColor(60, 80, 110));
        g.setColorAt(1, QColor(120, 190, 250));
        p.setPen(Pen(QColor(30, 40, 55), 1));
        p.setBrush(g);
        // The half-pixel inset centres the one-pixel outline on the border pixels; at 0 half of
        // its width would fall outside the image.
        p.drawRoundedRect(QRectF(0.5, 0.5, 154, 8), 4, 4);
    });
    Save(dir, "volume_slider", 21, 22, [](QPainter& p) {
        // The bright centre lies up and left of the knob's own centre (10.5, 11), so the knob
        // looks lit from there.
        QRadialGradient g(QPointF(8, 8), 12);
        g.setColorAt(0, QColor(250, 250, 250));
        g.setColorAt(1, QColor(150, 160, 175));
        p.setPen(Pen(QColor(60, 65, 75), 1.2));
        p.setBrush(g);
        p.drawEllipse(QRectF(1, 1.5, 19, 19));
        p.setPen(Pen(QColor(70, 80, 95), 1.5));
        p.drawLine(QPointF(10.5, 6), QPointF(10.5, 16));
    });
    return 0;
}
