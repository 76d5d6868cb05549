#pragma once

// The short duration text of the pre-listen and playback-queue windows.

#include <QString>

#include <cstdint>

// "h:mm:ss" with hours, else "mm:ss"; "––:––" for 0 or less unless AZeroAsTime ("00:00").
inline QString FormatDurationText(int64_t AMs, bool AZeroAsTime = false)
{
    if (AMs <= 0 && !AZeroAsTime)
        return QStringLiteral("\u2013\u2013:\u2013\u2013");
    const int64_t s = AMs > 0 ? AMs / 1000 : 0;
    const int64_t h = s / 3600, m = s / 60 % 60, sec = s % 60;
    if (h != 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QChar(u'0')).arg(sec, 2, 10, QChar(u'0'));
    return QStringLiteral("%1:%2").arg(m, 2, 10, QChar(u'0')).arg(sec, 2, 10, QChar(u'0'));
}
