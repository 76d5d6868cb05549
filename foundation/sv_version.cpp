// Program version numbers: parsing and comparing.
#include "foundation/sv_version.h"

#include <QStringList>

bool ParseVersion(const QString& AText, TVersionNumber& AVersion)
{
    const QStringList parts = AText.split(QLatin1Char('.'));
    if (parts.isEmpty() || parts.size() > 4)
        return false;
    TVersionNumber v{0, 0, 0, 0};
    for (int i = 0; i < parts.size(); ++i) {
        const QString& p = parts[i];
        // Five digits at most keep n below 100000, so it cannot overflow before the range test.
        if (p.isEmpty() || p.size() > 5)
            return false;
        uint32_t n = 0;
        for (QChar c : p) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            n = n * 10 + uint32_t(c.unicode() - '0');
        }
        if (n > 65535)
            return false;
        v[size_t(i)] = uint16_t(n);
    }
    AVersion = v;
    return true;
}

bool IsValidVersion(const QString& AText)
{
    TVersionNumber v;
    return ParseVersion(AText, v);
}

// An invalid text ranks below a valid one, and two invalid texts are equal. Parts compare as
// numbers, so "1.10" is above "1.9".
int CompareVersions(const QString& A, const QString& B)
{
    TVersionNumber a, b;
    const bool va = ParseVersion(A, a);
    const bool vb = ParseVersion(B, b);
    if (!va || !vb)
        return int(va) - int(vb);
    for (size_t i = 0; i < 4; ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return 0;
}

// A valid latest version counts as newer than an unreadable installed one.
bool IsNewerVersion(const QString& ALatest, const QString& AInstalled)
{
    return IsValidVersion(ALatest) && CompareVersions(ALatest, AInstalled) > 0;
}

QString FormatVersion(const TVersionNumber& AVersion)
{
    return QStringLiteral("%1.%2.%3.%4").arg(AVersion[0]).arg(AVersion[1]).arg(AVersion[2]).arg(AVersion[3]);
}

QString InstalledProgramVersion()
{
    // More lenient than ParseVersion: a part that is no number becomes 0, and clamping stops 70000
    // from wrapping to 4464.
    TVersionNumber v{0, 0, 0, 0};
    const QStringList parts = QStringLiteral(SELVANTRO_VERSION).split(QLatin1Char('.'));
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        v[size_t(i)] = uint16_t(qBound(0, parts[i].toInt(), 65535));
    return FormatVersion(v);
}
