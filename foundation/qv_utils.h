#pragma once

#include "foundation/tdatetime.h"

#include <QByteArray>
#include <QCollatorSortKey>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>

class QColor;

// General text, time and number helpers. None keeps state; all run on any thread.

// Time and durations
int64_t TickCount64(); // monotonic milliseconds since the system started (sleep included)
QString FormatDurationMs(int64_t ms, const QString& daySuffix);
QString FormatMsMinSecTenths(int64_t ms);
// Storage form "yyyy-mm-dd hh:nn:ss"; "yyyy-mm-dd" and "yyyy-mm-dd hh:nn" are read as well.
bool TryParseIsoDateTime(const QString& text, TDateTime& result);
QString FormatIsoDateTime(TDateTime dt);
QString IsoDateTimeToDisplay(const QString& text); // user's short date and long time; empty when unparsable
QString LocaleShortDateFormat();                   // the user's short date, as a QDateTime format
QString LocaleLongTimeFormat();                    // the user's long time without zone, as a QDateTime format
bool IsDateInYearlyRange(const QString& startText, const QString& endText, int month, int day);
bool ParseMinuteList(const QString& text, QList<int>& minutes);

// Text
QString TrimAtNull(const QString& text);
QString TrimLowChars(QStringView text); // without the characters up to U+0020 at both ends
void StripQuotes(QString& text);
QString RemoveInvalidFileNameChars(const QString& text);
QString XmlEscape(const QString& text);
// XmlEscape(text) as UTF-8, appended to AOut.
void AppendXmlEscapedUtf8(std::string& AOut, QStringView AText);
bool IsValidXmlChar(QChar c);
QString StringsToXmlItem(const QStringList& nameValues);
QStringList XmlItemToStrings(const QString& xml);
// An element of XML sent from outside: its name and its attributes in document order.
struct TXmlElementAttrs
{
    QString Name;
    QList<QPair<QString, QString>> Attributes;
};
// Every element of an XML text or fragment (several elements may stand side by side), in
// document order. A DTD or an entity beyond the five predefined ones is refused, never
// expanded; false with AError for a refused or malformed text, and then AOut is empty.
bool ReadXmlElements(const QString& xml, QList<TXmlElementAttrs>& AOut, QString& AError);
// XmlItemToStrings that reports errors: false for a refused or malformed text.
bool XmlItemToStrings(const QString& xml, QStringList& AResult, QString& AError);
QString UrlEncodeAnsi(const QByteArray& bytes);
// Copy into fixed buffers of n + 1 units: at most n + 1 units, then a zero when there is room.
void StrToAnsiBuf(const QString& text, char* buffer, int n);
void StrToWideBuf(const QString& text, char16_t* buffer, int n);
int CompareTextLogical(const QString& a, const QString& b);
int CompareTextNoAccents(const QString& a, const QString& b);
// A key of the same order: two keys compare equal exactly when the texts do.
QCollatorSortKey TextNoAccentsKey(const QString& text);
// Replaces single characters by the values of the INI section "Convert" of tableFile
// ("textconversion.txt" in the data folder when empty). With no pairs the text comes back unchanged.
QString ConvertTextChars(const QString& text, const QString& tableFile);
// name=value pairs of one INI section, in file order; empty when the file or section is missing.
QStringList ReadIniSectionPairs(const QString& fileName, const QString& section);
QString RandomUpperCaseText(int n);
void ShuffleStrings(QStringList& list);

// A diagnostic trace point: writes nothing.
template <typename... Args> int DebugLogFmt(const char* /*format*/, const Args&... /*args*/)
{
    return 0;
}

// Numbers and colours (0x00BBGGRR; 0xFF0000nn is system colour nn)
double AmplitudeToDb(double value, double reference = 1.0);
double DbToAmplitude(double db);
uint32_t ColorToRGB(uint32_t colour);
// The colour (system colours resolved) as Qt draws it.
QColor ColorToQColor(uint32_t colour);
double ColorLuminance(uint32_t colour);
uint32_t ChangeColorBrightness(uint32_t colour, double factor);
// The contrast ratio of two colours (1 to 21, from their relative luminance in sRGB), and
// black or white, whichever contrasts more with AGround.
double ContrastRatio(const QColor& A, const QColor& B);
QColor ReadableTextOn(const QColor& AGround);
