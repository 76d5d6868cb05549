/*
 * Converts an object's properties to component text or TPF0 bytes and back, in memory or through
 * files. Writers build a tree with ObjectTree and hand it to TreeToText or TreeToBinary; readers
 * build one with TextToTree or BinaryToTree and pass it to ApplyTree. The file variants wrap the
 * same steps in ReadWholeFile and WriteFileAtomic, and pass the file name along to name the
 * source. The number helpers at the end keep no state and define how floating-point values look in
 * both notations.
 */
#include "foundation/com_stream.h"
#include "foundation/com_stream_tree.h"

#include "foundation/ansi_codepage.h"
#include "foundation/com_classes.h"
#include "foundation/sv_report.h"

#include <QFile>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QStringDecoder>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

// Everything goes through one in-memory tree of the stream (com_stream_tree.h).

using namespace StreamTree;

// ---------------------------------------------------------------------------
// Public entry points

EParserError::EParserError(const QString& message, int line)
    : EStreamError(QStringLiteral("%1 on line %2").arg(message).arg(line)), FLine(line)
{
}

QByteArray ComponentToText(const QObject* object)
{
    return TreeToText(ObjectTree(object));
}

QByteArray ComponentToBinary(const QObject* object)
{
    return TreeToBinary(ObjectTree(object));
}

void TextToComponent(QObject* object, const QByteArray& text, QStringList* skipped)
{
    const TSObject root = TextToTree(text);
    ApplyTree(object, root, skipped);
}

void BinaryToComponent(QObject* object, const QByteArray& data, QStringList* skipped)
{
    const TSObject root = BinaryToTree(data);
    ApplyTree(object, root, skipped);
}

QByteArray ObjectTextToBinary(const QByteArray& text)
{
    return TreeToBinary(TextToTree(text));
}

QByteArray ObjectBinaryToText(const QByteArray& binary)
{
    return TreeToText(BinaryToTree(binary));
}

QByteArray ComponentTextOf(const QObject* object, const QString& fileName)
{
    return TreeToText(ObjectTree(object, fileName));
}

// The text is complete before WriteFileAtomic is entered, so an exception while building the tree
// leaves the old file untouched.
void SaveComponentToTextFile(const QObject* object, const QString& fileName, bool privateFile)
{
    WriteFileAtomic(fileName, ComponentTextOf(object, fileName), privateFile);
}

void LoadComponentFromTextFile(QObject* object, const QString& fileName, QStringList* skipped)
{
    const TSObject root = TextToTree(ReadWholeFile(fileName));
    ApplyTree(object, root, skipped, fileName);
}

void SaveComponentToBinaryFile(const QObject* object, const QString& fileName, bool privateFile)
{
    WriteFileAtomic(fileName, TreeToBinary(ObjectTree(object, fileName)), privateFile);
}

void LoadComponentFromBinaryFile(QObject* object, const QString& fileName, QStringList* skipped)
{
    const TSObject root = BinaryToTree(ReadWholeFile(fileName));
    ApplyTree(object, root, skipped, fileName);
}

// Rebuilds the number from its bit fields: the exponent bias changes from 1023 to 16383, and the
// leading one, implied in a double, becomes bit 63 of the mantissa. For 1.0 this gives e = 16383
// and mantissa 2^63, stored as seven 00 bytes, then 80 FF 3F.
void DoubleToExtended(double value, uint8_t out[10])
{
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    const uint16_t sign = uint16_t(bits >> 63);
    const int exponent = int((bits >> 52) & 0x7FF);
    const uint64_t fraction = bits & ((uint64_t(1) << 52) - 1);
    uint64_t mantissa = 0;
    int e = 0;
    if (exponent == 0 && fraction == 0) {
        // zero keeps only its sign
    } else if (exponent == 0x7FF) {
        e = 0x7FFF;
        mantissa = (uint64_t(1) << 63) | (fraction << 11);
    } else if (exponent == 0) {
        // A subnormal double is a normal extended.
        const int top = 63 - std::countl_zero(fraction); // bit index of the leading one
        // Shifts the leading one up to bit 63. The smallest double has fraction 1, so top is 0,
        // the mantissa 2^63 and e 15309, which stands for 2^-1074.
        mantissa = fraction << (63 - top);
        e = top - 1074 + 16383;
    } else {
        e = exponent - 1023 + 16383;
        mantissa = (uint64_t(1) << 63) | (fraction << 11);
    }
    for (int i = 0; i < 8; ++i)
        out[i] = uint8_t(mantissa >> (8 * i));
    const uint16_t se = uint16_t((sign << 15) | e);
    out[8] = uint8_t(se);
    out[9] = uint8_t(se >> 8);
}

double ExtendedToDouble(const uint8_t in[10])
{
    uint64_t mantissa = 0;
    for (int i = 0; i < 8; ++i)
        mantissa |= uint64_t(in[i]) << (8 * i);
    const uint16_t se = uint16_t(in[8] | (in[9] << 8));
    const bool negative = se & 0x8000;
    const int e = se & 0x7FFF;
    double r;
    if (e == 0x7FFF) {
        // The shift drops the explicit leading one; if no other bit is set the value is an
        // infinity, otherwise a NaN.
        r = (mantissa << 1) == 0 ? HUGE_VAL : std::nan("");
    } else if (mantissa == 0) {
        r = 0;
    } else {
        // The conversion of the 64-bit mantissa rounds to nearest; ldexp scales exactly
        // (to infinity beyond the double range).
        r = std::ldexp(double(mantissa), (e == 0 ? 1 : e) - 16383 - 63);
    }
    return negative ? -r : r;
}

QString FormatStreamDouble(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    char buffer[400];
    // The shortest decimal that reads back as the same double, shown with 18 decimals;
    // where 18 decimals cannot hold it, the shortest scientific form.
    if (std::fabs(value) < 1e18) {
        // Below 1e18 even the smallest double needs fewer than 400 characters here. 0.0177827941
        // has 10 decimals and gets 8 zeros, 5 becomes "5." and 18 zeros, while 1e-20 needs 20
        // decimals and falls through to "1E-20".
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
        if (ec == std::errc()) {
            QByteArray s(buffer, int(end - buffer));
            int dot = int(s.indexOf('.'));
            int decimals = dot < 0 ? 0 : int(s.size()) - dot - 1;
            if (decimals <= 18) {
                if (dot < 0)
                    s.append('.');
                s.append(QByteArray(18 - decimals, '0'));
                return QString::fromLatin1(s);
            }
        }
    }
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    return QString::fromLatin1(buffer, int(end - buffer)).toUpper();
}

QString FormatStreamSingle(float value)
{
    if (!std::isfinite(value))
        return FormatStreamDouble(value); // the reader takes these for any number property
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    // The suffix is added after toUpper so that it stays lower case: 1e10 gives "1E+10s".
    return QString::fromLatin1(buffer, int(end - buffer)).toUpper() + QLatin1Char('s');
}
