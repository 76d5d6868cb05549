#pragma once

// Fitting a picture into a bitmap: covers, logos and artwork.

#include <QByteArray>
#include <QImage>

class QPainter;

// Reads a picture (any format the image readers know) and draws it whole into
// (0, 0, width, height) of the painter. A height of 0 fits it into a square of
// side width, keeping its proportions; the size drawn is handed back. False when
// the data is no picture (nothing drawn).
bool DrawImageStreamScaled(const QByteArray& stream, QPainter& painter, int& width, int& height);

// A new image of width x height (height 0: a square) holding the picture scaled
// to fit: centred on black, or, with transparent, at the top-left corner on no
// colour with white left out. The picture comes from stream when one is given.
// A null image when the picture cannot be read.
QImage ResizePictureToBitmap(const QImage& picture, int width, int height, const QByteArray* stream = nullptr,
                             bool transparent = false);
