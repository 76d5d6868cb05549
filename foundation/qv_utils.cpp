#include "foundation/qv_utils.h"

#include "foundation/com_settings.h"

#include "foundation/ansi_codepage.h"
#include "foundation/inifiles.h"
#include "foundation/random.h"

#include <QCollator>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QPalette>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QThread>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

// ---------------------------------------------------------------- time

int64_t TickCount64()
{
    timespec ts{};
    // Boot time keeps counting through a suspend, as the Windows tick count does.
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
        clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

QString FormatDurationMs(int64_t ms, const QString& daySuffix)
{
    if (ms < 0)
        return QStringLiteral("error");
    const int64_t s = ms / 1000, m = s / 60, h = m / 60, d = h / 24;
    if (d > 0)
        return QString::asprintf("%lld%s %lld:%.2lld:%.2lld", (long long)d, daySuffix.toUtf8().constData(),
                                 (long long)(h % 24), (long long)(m % 60), (long long)(s % 60));
    if (h > 0)
        return QString::asprintf("%lld:%.2lld:%.2lld", (long long)h, (long long)(m % 60), (long long)(s % 60));
    return QString::asprintf("%.2lld:%.2lld", (long long)m, (long long)(s % 60));
}

QString FormatMsMinSecTenths(int64_t ms)
{
    // A remaining time that overshoots shows as zero rather than as minus signs inside the text.
    ms = std::max<int64_t>(ms, 0);
    return QString::asprintf("%.2lld:%.2lld.%lld", (long long)(ms / 60000), (long long)(ms / 1000 % 60),
                             (long long)(ms % 1000 / 100));
}

bool TryParseIsoDateTime(const QString& text, TDateTime& result)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*(\\d{4})-(\\d{1,2})-(\\d{1,2})(?:\\s+(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?)?\\s*$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return false;
    TDateTime d, t = 0;
    if (!TryEncodeDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), d))
        return false;
    if (m.hasCaptured(4) && !TryEncodeTime(m.captured(4).toInt(), m.captured(5).toInt(),
                                           m.hasCaptured(6) ? m.captured(6).toInt() : 0, 0, t))
        return false;
    result = d < 0 ? d - t : d + t;
    return true;
}

QString FormatIsoDateTime(TDateTime dt)
{
    int y, mo, d, h, mi, s, ms;
    DecodeDate(dt, y, mo, d);
    DecodeTime(dt, h, mi, s, ms);
    return QString::asprintf("%.4d-%.2d-%.2d %.2d:%.2d:%.2d", y, mo, d, h, mi, s);
}

QString LocaleShortDateFormat()
{
    return QLocale::system().dateFormat(QLocale::ShortFormat);
}

QString LocaleLongTimeFormat()
{
    // Qt's long time carries the zone ("t"); the Windows long time has none.
    const QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    QString result;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        result += c;
    }
    return result.simplified();
}

QString IsoDateTimeToDisplay(const QString& text)
{
    TDateTime dt;
    if (!TryParseIsoDateTime(text, dt))
        return QString();
    const QDateTime q = DateTimeToQt(dt);
    const QLocale locale = QLocale::system();
    return locale.toString(q.date(), LocaleShortDateFormat()) + u' ' +
           locale.toString(q.time(), LocaleLongTimeFormat());
}

bool IsDateInYearlyRange(const QString& startText, const QString& endText, int month, int day)
{
    const int sm = startText.mid(5, 2).trimmed().toInt(), sd = startText.mid(8, 2).trimmed().toInt();
    const int em = endText.mid(5, 2).trimmed().toInt(), ed = endText.mid(8, 2).trimmed().toInt();
    if (sm == 0 || sd == 0 || em == 0 || ed == 0)
        return true;
    const int start = sm * 100 + sd, end = em * 100 + ed, value = month * 100 + day;
    if (start <= end)
        return value >= start && value <= end;
    return value >= start || value <= end;
}

bool ParseMinuteList(const QString& text, QList<int>& minutes)
{
    minutes.clear();
    if (text.isEmpty())
        return false;
    bool allValid = true;
    for (const QString& part : text.split(u',')) {
        bool ok = false;
        const int v = part.trimmed().toInt(&ok);
        minutes.append(ok ? v : -1);
        if (!ok || v < 0 || v > 59)
            allValid = false;
    }
    return allValid;
}

// ---------------------------------------------------------------- text

QString TrimLowChars(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin).toString();
}

QString TrimAtNull(const QString& text)
{
    const qsizetype zero = text.indexOf(QChar(0));
    return TrimLowChars(zero < 0 ? QStringView(text) : QStringView(text).left(zero));
}

void StripQuotes(QString& text)
{
    if (text.size() >= 2 && (text.front() == u'"' || text.front() == u'\'') && text.back() == text.front())
        text = text.mid(1, text.size() - 2);
}

QString RemoveInvalidFileNameChars(const QString& text)
{
    static const QString invalid = QStringLiteral("\"*/:<>?\\|");
    QString result;
    result.reserve(text.size());
    for (const QChar c : text)
        if (!invalid.contains(c))
            result += c;
    return result;
}

bool IsValidXmlChar(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x09 || u == 0x0A || u == 0x0D || (u >= 0x20 && u <= 0xD7FF) || (u >= 0xE000 && u <= 0xFFFD);
}

namespace {

const char* XmlEntity(char16_t u)
{
    switch (u) {
    case u'&':
        return "&amp;";
    case u'<':
        return "&lt;";
    case u'>':
        return "&gt;";
    case u'"':
        return "&quot;";
    case u'\'':
        return "&#39;";
    case u'\r':
        return "&#13;";
    case u'\n':
        return "&#10;";
    case u'\t':
        return "&#09;";
    }
    return nullptr;
}

// Walks text as XmlEscape escapes it: AKeep(from, to) for each run of units kept as they
// stand (whole surrogate pairs only), AEntity(text) for each escaped character; what XML
// cannot hold is dropped.
template <class TKeep, class TEntity> void WalkXmlEscape(QStringView text, TKeep AKeep, TEntity AEntity)
{
    const qsizetype n = text.size();
    qsizetype run = 0;
    for (qsizetype i = 0; i < n;) {
        const QChar c = text[i];
        if (const char* entity = XmlEntity(c.unicode())) {
            if (run < i)
                AKeep(run, i);
            AEntity(entity);
            run = ++i;
        } else if (IsValidXmlChar(c)) {
            ++i;
        } else if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            // A whole pair is a valid character beyond U+FFFF (emoji in titles): keep it.
            i += 2;
        } else {
            if (run < i)
                AKeep(run, i);
            run = ++i;
        }
    }
    if (run < n)
        AKeep(run, n);
}

} // namespace

QString XmlEscape(const QString& text)
{
    QString result;
    result.reserve(text.size() + text.size() / 8);
    WalkXmlEscape(
        text, [&](qsizetype AFrom, qsizetype ATo) { result += QStringView(text).sliced(AFrom, ATo - AFrom); },
        [&](const char* AEntity) { result += QLatin1String(AEntity); });
    return result;
}

void AppendXmlEscapedUtf8(std::string& AOut, QStringView AText)
{
    // A run holds whole surrogate pairs only, so each converts on its own.
    QStringEncoder utf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    WalkXmlEscape(
        AText,
        [&](qsizetype AFrom, qsizetype ATo) {
            const QStringView run = AText.sliced(AFrom, ATo - AFrom);
            const size_t at = AOut.size();
            AOut.resize(at + size_t(utf8.requiredSpace(run.size())));
            AOut.resize(size_t(utf8.appendToBuffer(AOut.data() + at, run) - AOut.data()));
        },
        [&](const char* AEntity) { AOut += AEntity; });
}

QString StringsToXmlItem(const QStringList& nameValues)
{
    QString result = QStringLiteral("<item ");
    for (const QString& line : nameValues) {
        const qsizetype eq = line.indexOf(u'=');
        // A line without a name would make the element unreadable.
        if (eq <= 0)
            continue;
        result += XmlEscape(line.left(eq)) + QLatin1String("=\"") + XmlEscape(line.mid(eq + 1)) + QLatin1String("\" ");
    }
    return result + QLatin1String("/>");
}

QStringList XmlItemToStrings(const QString& xml)
{
    QStringList result;
    // Clients send bare fragments, often several items side by side: give them one root.
    QStringView body(xml);
    body = body.trimmed();
    if (body.startsWith(QLatin1String("<?xml"))) {
        const qsizetype end = body.indexOf(QLatin1String("?>"));
        body = end < 0 ? QStringView() : body.mid(end + 2);
    }
    QString wrapped = QStringLiteral("<selvantro-root>");
    wrapped += body;
    wrapped += QLatin1String("</selvantro-root>");
    QXmlStreamReader reader(wrapped);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.qualifiedName() != QLatin1String("item"))
            continue;
        for (const QXmlStreamAttribute& a : reader.attributes())
            result.append(a.qualifiedName().toString() + u'=' + a.value().toString());
    }
    return result;
}

bool ReadXmlElements(const QString& xml, QList<TXmlElementAttrs>& AOut, QString& AError)
{
    AOut.clear();
    QStringView body(xml);
    body = body.trimmed();
    if (body.startsWith(QLatin1String("<?xml"))) {
        const qsizetype end = body.indexOf(QLatin1String("?>"));
        if (end < 0) {
            AError = QStringLiteral("unterminated XML declaration");
            return false;
        }
        body = body.mid(end + 2);
    }
    // Checked on the text too: inside the wrapping root a DTD is already an error, and this
    // keeps the refusal independent of the reader's wording.
    if (body.contains(QLatin1String("<!DOCTYPE"), Qt::CaseInsensitive) ||
        body.contains(QLatin1String("<!ENTITY"), Qt::CaseInsensitive)) {
        AError = QStringLiteral("a DTD is not accepted");
        return false;
    }
    QString wrapped = QStringLiteral("<selvantro-root>");
    wrapped += body;
    wrapped += QLatin1String("</selvantro-root>");
    QXmlStreamReader reader(wrapped);
    QList<TXmlElementAttrs> out;
    bool root = true;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference) {
            AError = QStringLiteral("a DTD or entity is not accepted");
            return false;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (root) {
            root = false;
            continue;
        }
        TXmlElementAttrs e;
        e.Name = reader.qualifiedName().toString();
        for (const QXmlStreamAttribute& a : reader.attributes())
            e.Attributes.append({a.qualifiedName().toString(), a.value().toString()});
        out.append(std::move(e));
    }
    if (reader.hasError()) {
        AError = reader.errorString();
        return false;
    }
    AOut = std::move(out);
    return true;
}

bool XmlItemToStrings(const QString& xml, QStringList& AResult, QString& AError)
{
    AResult.clear();
    QList<TXmlElementAttrs> elements;
    if (!ReadXmlElements(xml, elements, AError))
        return false;
    for (const TXmlElementAttrs& e : elements)
        if (e.Name == QLatin1String("item"))
            for (const auto& a : e.Attributes)
                AResult.append(a.first + u'=' + a.second);
    return true;
}

QString UrlEncodeAnsi(const QByteArray& bytes)
{
    static const char hex[] = "0123456789abcdef";
    QString result;
    result.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
            (b != 0 && std::strchr("!$'()*-.@_", b) != nullptr)) {
            result += QChar(b);
        } else if (b == ' ') {
            result += u'+';
        } else {
            result += u'%';
            result += QChar(hex[b >> 4]);
            result += QChar(hex[b & 15]);
        }
    }
    return result;
}

void StrToAnsiBuf(const QString& text, char* buffer, int n)
{
    if (buffer == nullptr || n < 0)
        return;
    const QByteArray bytes = AnsiEncode(text);
    const qsizetype count = std::min<qsizetype>(bytes.size(), qsizetype(n) + 1);
    std::copy_n(bytes.constData(), count, buffer);
    if (count < qsizetype(n) + 1)
        buffer[count] = 0;
}

void StrToWideBuf(const QString& text, char16_t* buffer, int n)
{
    if (buffer == nullptr || n < 0)
        return;
    const qsizetype count = std::min<qsizetype>(text.size(), qsizetype(n) + 1);
    std::copy_n(reinterpret_cast<const char16_t*>(text.utf16()), count, buffer);
    if (count < qsizetype(n) + 1)
        buffer[count] = 0;
}

int CompareTextLogical(const QString& a, const QString& b)
{
    qsizetype i = 0, j = 0;
    int zeroTieBreak = 0; // "02" and "2" are equal by value; more leading zeros sort first
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype si = i, sj = j;
            while (si < a.size() && a[si] == u'0')
                ++si;
            while (sj < b.size() && b[sj] == u'0')
                ++sj;
            qsizetype ei = si, ej = sj;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            for (qsizetype k = 0; k < ei - si; ++k) {
                const int da = a[si + k].digitValue(), db = b[sj + k].digitValue();
                if (da != db)
                    return da < db ? -1 : 1;
            }
            if (zeroTieBreak == 0 && (si - i) != (sj - j))
                zeroTieBreak = (si - i) > (sj - j) ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        const char32_t ca = a[i].toCaseFolded().unicode(), cb = b[j].toCaseFolded().unicode();
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return zeroTieBreak;
}

namespace {

QString WithoutMarks(const QString& text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString result;
    result.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            result += c;
    return result;
}

QCollator& NoAccentsCollator()
{
    thread_local QCollator collator = [] {
        QCollator c(QLocale::system());
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

} // namespace

int CompareTextNoAccents(const QString& a, const QString& b)
{
    const int r = NoAccentsCollator().compare(WithoutMarks(a), WithoutMarks(b));
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

QCollatorSortKey TextNoAccentsKey(const QString& text)
{
    QCollator& collator = NoAccentsCollator();
    // In the C locale Qt compares with QString::compare but makes the key from the
    // bare text, whatever the case setting: fold the case first there.
    if (collator.locale().language() == QLocale::C)
        return collator.sortKey(WithoutMarks(text).toCaseFolded());
    return collator.sortKey(WithoutMarks(text));
}

QStringList ReadIniSectionPairs(const QString& fileName, const QString& section)
{
    // The one INI reader of the program: encodings, comments and duplicate keys as everywhere.
    return TMemIniFile(fileName).ReadSectionValues(section);
}

QString ConvertTextChars(const QString& text, const QString& tableFile)
{
    const QString file = tableFile.isEmpty() ? GetDataFolder() + QStringLiteral("textconversion.txt") : tableFile;
    const QStringList pairs = ReadIniSectionPairs(file, QStringLiteral("Convert"));
    if (pairs.isEmpty())
        return text;
    QList<std::pair<QString, QString>> table;
    for (const QString& p : pairs) {
        const qsizetype eq = p.indexOf(u'=');
        table.append({p.left(eq), p.mid(eq + 1)});
    }
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        const QString key(c);
        // The first pair of that name decides, as a name=value list finds it.
        auto it = std::find_if(table.cbegin(), table.cend(),
                               [&](const auto& e) { return e.first.compare(key, Qt::CaseInsensitive) == 0; });
        if (it != table.cend() && !it->second.isEmpty())
            result += it->second;
        else
            result += c;
    }
    return result;
}

QString RandomUpperCaseText(int n)
{
    QString result;
    for (int i = 0; i < n; ++i)
        result += QChar(u'A' + Random(25));
    return result;
}

void ShuffleStrings(QStringList& list)
{
    for (qsizetype i = list.size() - 1; i >= 1; --i)
        list.swapItemsAt(i, Random(int(i) + 1));
}

// ---------------------------------------------------------------- numbers and colours

double AmplitudeToDb(double value, double reference)
{
    if (value <= 0 || reference <= 0)
        return -101;
    return 20 * std::log10(value / reference);
}

double DbToAmplitude(double db)
{
    return std::pow(10.0, db / 20);
}

namespace {

uint32_t FromQColor(const QColor& c)
{
    return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
}

// Windows' default system colours, 0x00BBGGRR, used away from the GUI thread.
constexpr uint32_t DefaultSystemColours[31] = {
    0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000, 0x000000, 0xB4B4B4,
    0xFCF7F4, 0xABABAB, 0xD77800, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969,
    0xE3E3E3, 0x000000, 0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xFF9933, 0xF0F0F0};

} // namespace

QColor ColorToQColor(uint32_t colour)
{
    const uint32_t rgb = ColorToRGB(colour);
    return QColor(int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF));
}

uint32_t ColorToRGB(uint32_t colour)
{
    if ((colour & 0xFF000000u) != 0xFF000000u)
        return colour & 0x00FFFFFFu;
    const uint32_t index = colour & 0xFFu;
    if (index > 30)
        return 0;
    // On the GUI thread the desktop's palette gives the system colours.
    if (qGuiApp == nullptr || QThread::currentThread() != qGuiApp->thread())
        return DefaultSystemColours[index];
    const QPalette pal = QGuiApplication::palette();
    switch (index) {
    case 4:
    case 30:
        return FromQColor(pal.color(QPalette::Window));
    case 5:
        return FromQColor(pal.color(QPalette::Base));
    case 6:
    case 21:
        return FromQColor(pal.color(QPalette::Shadow));
    case 7:
        return FromQColor(pal.color(QPalette::WindowText));
    case 8:
    case 19:
        return FromQColor(pal.color(QPalette::Text));
    case 9:
    case 14:
        return FromQColor(pal.color(QPalette::HighlightedText));
    case 0:
    case 10:
    case 11:
    case 15:
        return FromQColor(pal.color(QPalette::Button));
    case 12:
    case 16:
        return FromQColor(pal.color(QPalette::Dark));
    case 2:
    case 13:
    case 27:
    case 29:
        return FromQColor(pal.color(QPalette::Highlight));
    case 3:
    case 28:
        return FromQColor(pal.color(QPalette::Mid));
    case 17:
        return FromQColor(pal.color(QPalette::Disabled, QPalette::Text));
    case 18:
        return FromQColor(pal.color(QPalette::ButtonText));
    case 20:
        return FromQColor(pal.color(QPalette::Light));
    case 22:
        return FromQColor(pal.color(QPalette::Midlight));
    case 23:
        return FromQColor(pal.color(QPalette::ToolTipText));
    case 24:
        return FromQColor(pal.color(QPalette::ToolTipBase));
    case 26:
        return FromQColor(pal.color(QPalette::Link));
    default:
        return DefaultSystemColours[index];
    }
}

double ColorLuminance(uint32_t colour)
{
    const uint32_t rgb = ColorToRGB(colour);
    return 0.2126 * (rgb & 0xFF) + 0.7152 * ((rgb >> 8) & 0xFF) + 0.0722 * ((rgb >> 16) & 0xFF);
}

double ContrastRatio(const QColor& A, const QColor& B)
{
    const auto luminance = [](const QColor& AColor) {
        const auto channel = [](int AValue) {
            const double c = AValue / 255.0;
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(AColor.red()) + 0.7152 * channel(AColor.green()) + 0.0722 * channel(AColor.blue());
    };
    const double a = luminance(A), b = luminance(B);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor ReadableTextOn(const QColor& AGround)
{
    return ContrastRatio(AGround, Qt::black) >= ContrastRatio(AGround, Qt::white) ? QColor(Qt::black) : QColor(Qt::white);
}

uint32_t ChangeColorBrightness(uint32_t colour, double factor)
{
    const uint32_t rgb = ColorToRGB(colour);
    if (!std::isfinite(factor))
        factor = 0;
    uint32_t result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const double c = double((rgb >> shift) & 0xFF);
        const double v = std::clamp(std::nearbyint(c + c * factor), 0.0, 255.0);
        result |= uint32_t(v) << shift;
    }
    return result;
}
