#include "foundation/qv_castserver.h"

namespace {

// The decimal value of a run of ASCII digits; 0 for an empty run or one too big
// for a port or a client count to mean anything.
int DigitsValue(QStringView digits)
{
    if (digits.isEmpty() || digits.size() > 9)
        return 0;
    int v = 0;
    for (QChar c : digits)
        v = v * 10 + (c.unicode() - u'0');
    return v;
}

bool IsAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

} // namespace

int GetCastServerType(const QString& server)
{
    if (server.isEmpty())
        return 0;
    if (server.startsWith(QLatin1String("WMA=")))
        return 5;
    const int colon = server.indexOf(QLatin1Char(':'));
    if (colon >= 0 && !server.mid(colon, 100).contains(QLatin1Char('/')))
        return server.contains(QLatin1Char(',')) ? 2 : 0;
    return 1;
}

bool IsWmaPublishPoint(const QString& server)
{
    return server.contains(QLatin1Char('/'));
}

QString GetWmaPublishUrl(const QString& server)
{
    return server.mid(4);
}

int GetWmaPort(const QString& server)
{
    int end = 4;
    while (end < server.size() && IsAsciiDigit(server[end]))
        ++end;
    return end > 4 ? DigitsValue(QStringView(server).mid(4, end - 4)) : 0;
}

int GetWmaMaxClients(const QString& server)
{
    const QString s = server.mid(4);
    int start = s.size();
    while (start > 1 && IsAsciiDigit(s[start - 1])) // the first character never belongs to the run
        --start;
    if (start >= s.size())
        return 0;
    return DigitsValue(QStringView(s).mid(start, 2));
}

QString GetLoginUser(const QString& login)
{
    const int colon = login.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : login.left(colon);
}

QString GetLoginPassword(const QString& login)
{
    const int colon = login.indexOf(QLatin1Char(':'));
    return colon < 0 ? login : login.mid(colon + 1);
}
