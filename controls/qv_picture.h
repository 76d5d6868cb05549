#pragma once

// Picture helpers for covers, artwork and logos. Every read keeps Qt's image
// allocation limit, so a damaged or hostile picture cannot exhaust memory: a picture
// beyond it gives a null image. ResizeImageToPngStream runs on any thread; the others
// too, as they touch only objects of their own.
#include <QByteArray>
#include <QImage>

// The picture of AStream read as AFormat ("jpeg", "png", "bmp", "gif"); null when it
// cannot be read or has no width or height.
QImage LoadGraphicOfClass(const char* AFormat, const QByteArray& AStream);
// Only streams longer than 8 bytes are looked at; the format is chosen by signature:
// FF D8 JPEG, the PNG signature, "BM" bitmap, "GIF". Null when none matches.
QImage LoadPictureFromStream(const QByteArray& AStream);
// The stream's picture fitted into ASize x ASize on black, as PNG bytes; a null array
// for no stream or no readable picture.
QByteArray ResizeImageToPngStream(const QByteArray* AStream, int ASize);
// APicture (or, when null, a 200 x 200 grey square) stretched smoothly to AWidth x
// AHeight; null for a size that is not positive.
QImage StretchGraphicToBitmap(const QImage* APicture, int AWidth, int AHeight);
