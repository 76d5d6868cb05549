/*
 * Decodes pictures and scales them into bitmaps. ResizePictureToBitmap first brings its source to
 * encoded bytes, lets DrawImageStreamScaled decode and draw them on a black scratch image, then
 * copies that into the result, either as it is or without its pure white pixels. The size really
 * drawn comes back through the width and height references and limits the copy.
 */
#include "foundation/qv_imageresize.h"

#include <QBuffer>
#include <QPainter>

bool DrawImageStreamScaled(const QByteArray& stream, QPainter& painter, int& width, int& height)
{
    QImage picture;
    if (!picture.loadFromData(stream) || picture.width() <= 0 || picture.height() <= 0)
        return false;
    if (height == 0) {
        const int side = width;
        if (picture.width() > picture.height()) {
            // The product is taken in 64 bits so that large pictures do not overflow. A 400 x 300
            // picture with side 100 keeps width 100 and gets height 300 * 100 / 400 = 75.
            height = int(int64_t(picture.height()) * side / picture.width());
        } else if (picture.width() < picture.height()) {
            height = side;
            width = int(int64_t(picture.width()) * height / picture.height());
        } else {
            height = side;
        }
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, width, height), picture);
    return true;
}

QImage ResizePictureToBitmap(const QImage& picture, int width, int height, const QByteArray* stream, bool transparent)
{
    const int outWidth = width;
    const int outHeight = height == 0 ? width : height;
    if (outWidth <= 0 || outHeight <= 0)
        return QImage();
    QByteArray data;
    if (stream) {
        data = *stream;
    } else {
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        // PNG is lossless, so the detour through bytes adds no artefacts. A null picture leaves
        // data empty, and the drawing below then fails.
        picture.save(&buffer, "PNG");
    }

    QImage drawn(outWidth, outHeight, QImage::Format_ARGB32);
    drawn.fill(Qt::black);
    int w = width;
    int h = height;
    {
        // The inner block ends this painter before drawn is read.
        QPainter painter(&drawn);
        if (!DrawImageStreamScaled(data, painter, w, h))
            return QImage();
    }

    QImage result(outWidth, outHeight, QImage::Format_ARGB32);
    if (transparent) {
        result.fill(Qt::transparent);
        for (int y = 0; y < qMin(h, outHeight); ++y)
            for (int x = 0; x < qMin(w, outWidth); ++x) {
                const QRgb p = drawn.pixel(x, y);
                // Alpha is ignored and only exact white is left out; near-white pixels, such as
                // those smoothing makes at edges, stay.
                if ((p & 0xFFFFFF) != 0xFFFFFF)
                    result.setPixel(x, y, p);
            }
        return result;
    }
    result.fill(Qt::black);
    int dx = 0;
    int dy = 0;
    if (w < h)
        dx = (h - w) / 2;
    else if (w > h)
        dy = (w - h) / 2;
    QPainter painter(&result);
    painter.drawImage(QPoint(dx, dy), drawn, QRect(0, 0, w, h));
    return result;
}
