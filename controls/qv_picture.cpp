/*
 * Decodes pictures held in memory, re-encodes them as fitted PNG bytes and stretches them to a
 * given size. LoadPictureFromStream only recognises the format and leaves decoding to
 * LoadGraphicOfClass. Failures come back as a null image or byte array, so callers test the
 * result; no state is kept between calls.
 */
#include "controls/qv_picture.h"

#include "foundation/qv_imageresize.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

QImage LoadGraphicOfClass(const char* AFormat, const QByteArray& AStream)
{
    QBuffer buffer;
    buffer.setData(AStream);
    if (!buffer.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&buffer, AFormat);
    // Holds the reader to the named format; otherwise Qt could choose another decoder from the
    // content.
    reader.setDecideFormatFromContent(false);
    const QImage image = reader.read(); // null beyond QImageReader::allocationLimit()
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return QImage();
    return image;
}

QImage LoadPictureFromStream(const QByteArray& AStream)
{
    // The PNG comparison reads eight bytes, so this length test has to come before any signature
    // check.
    if (AStream.size() <= 8)
        return QImage();
    const auto* b = reinterpret_cast<const unsigned char*>(AStream.constData());
    static const unsigned char png[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    const char* format = nullptr;
    if (b[0] == 0xFF && b[1] == 0xD8)
        format = "jpeg";
    else if (memcmp(b, png, 8) == 0)
        format = "png";
    else if (b[0] == 'B' && b[1] == 'M')
        format = "bmp";
    else if (b[0] == 'G' && b[1] == 'I' && b[2] == 'F')
        format = "gif";
    return format ? LoadGraphicOfClass(format, AStream) : QImage();
}

QByteArray ResizeImageToPngStream(const QByteArray* AStream, int ASize)
{
    if (!AStream)
        return QByteArray();
    const QImage bitmap = ResizePictureToBitmap(QImage(), ASize, 0, AStream, false);
    if (bitmap.isNull() || bitmap.width() <= 0 || bitmap.height() <= 0)
        return QByteArray();
    QByteArray out;
    // The buffer writes straight into out, which therefore has to outlive it.
    QBuffer buffer(&out);
    if (!buffer.open(QIODevice::WriteOnly) || !bitmap.save(&buffer, "PNG"))
        return QByteArray();
    return out;
}

QImage StretchGraphicToBitmap(const QImage* APicture, int AWidth, int AHeight)
{
    if (AWidth <= 0 || AHeight <= 0)
        return QImage();
    QImage source;
    if (APicture && !APicture->isNull()) {
        source = *APicture;
    } else {
        source = QImage(200, 200, QImage::Format_RGB32);
        source.fill(QColor(120, 120, 120));
    }
    QImage out(AWidth, AHeight, QImage::Format_RGB32);
    // The target has no alpha channel, so transparent parts of the source show this black.
    out.fill(Qt::black);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(0, 0, AWidth, AHeight), source);
    return out;
}
