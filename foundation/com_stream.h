#pragma once

// Component object text and the binary component stream ("TPF0") of an object's
// published properties (see foundation/com_classes.h for how classes declare them).
//
// Reading always parses the whole text or stream first and only then sets
// properties, so a syntax error or a damaged stream changes nothing. While setting,
// a property the object does not have or a value of the wrong kind is skipped (and
// noted in the optional error list); the rest is read.
//
// NaN and the infinities are never written (the property's default is written in
// their place) and never read: a number property given one ("NAN", "INF", "-INF",
// a number beyond the range of its type, a non-finite binary value) keeps its
// value. Both go to the program log with the property and the file.

#include "foundation/file_utils.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

class QObject;

// A syntax error of component object text: "<message> on line <n>".
class EParserError : public EStreamError
{
public:
    EParserError(const QString& message, int line);
    int Line() const { return FLine; }

private:
    int FLine;
};

// Object -> text / binary, in memory. The class name is the object's class name
// without a namespace; a non-empty objectName() gives "object <name>: <class>".
QByteArray ComponentToText(const QObject* object);
QByteArray ComponentToBinary(const QObject* object);

// Text / binary -> an existing object. Throw EParserError (text) or EReadError
// (binary) with no property changed. skipped, when given, receives one line per
// property that was skipped.
void TextToComponent(QObject* object, const QByteArray& text, QStringList* skipped = nullptr);
void BinaryToComponent(QObject* object, const QByteArray& data, QStringList* skipped = nullptr);

// The two notations of the same stream, converted without an object.
QByteArray ObjectTextToBinary(const QByteArray& text);   // throws EParserError
QByteArray ObjectBinaryToText(const QByteArray& binary); // throws EReadError

// Files. Saves go through a temporary file in the same folder, renamed over the
// old one (so a failed save leaves the old file whole); privateFile writes mode
// 0600 (files holding passwords). Errors: EFCreateError / EWriteError on save,
// EFOpenError when a file cannot be read, then as the in-memory readers.
void SaveComponentToTextFile(const QObject* object, const QString& fileName, bool privateFile = false);
// What SaveComponentToTextFile writes to fileName.
QByteArray ComponentTextOf(const QObject* object, const QString& fileName);
void LoadComponentFromTextFile(QObject* object, const QString& fileName, QStringList* skipped = nullptr);
void SaveComponentToBinaryFile(const QObject* object, const QString& fileName, bool privateFile = false);
void LoadComponentFromBinaryFile(QObject* object, const QString& fileName, QStringList* skipped = nullptr);

// The 10-byte x87 extended real (little-endian) of the binary stream. Values
// beyond the range of a double read as +-infinity; NaNs stay NaNs.
void DoubleToExtended(double value, uint8_t out[10]);
double ExtendedToDouble(const uint8_t in[10]);

// Value texts of the text notation, shared with other writers of the same notation.
// Non-finite values give "NAN", "INF" and "-INF", which the reader refuses.
QString FormatStreamDouble(double value); // "0.017782794100000000"
QString FormatStreamSingle(float value);  // "2.5s"
