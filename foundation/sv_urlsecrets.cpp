// Masked request addresses.
#include "foundation/sv_urlsecrets.h"

#include <QStringList>

// Cuts the address into authority, path with query, and fragment, masks the parts and joins them
// again. "u:p@host" becomes "***@host", and "k=1&v" becomes "k=***&v".
QString MaskUrlSecrets(const QString& AUrl)
{
    const qsizetype schemeEnd = AUrl.indexOf(QLatin1String("://"));
    if (schemeEnd <= 0)
        return AUrl;
    const qsizetype authStart = schemeEnd + 3;
    qsizetype authEnd = AUrl.size();
    // The nearest of the three ends the authority, so an "@" in a path or query is not taken for
    // user information.
    for (const QChar c : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype i = AUrl.indexOf(c, authStart);
        if (i >= 0 && i < authEnd)
            authEnd = i;
    }
    QString authority = AUrl.mid(authStart, authEnd - authStart);
    // The last "@" counts, since a password may itself hold one.
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        authority = QStringLiteral("***") + authority.mid(at);
    QString rest = AUrl.mid(authEnd);
    QString fragment;
    // Split off first, or a "?" in the fragment would be read as the start of a query.
    const qsizetype hash = rest.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        fragment = rest.mid(hash);
        rest.truncate(hash);
    }
    const qsizetype q = rest.indexOf(QLatin1Char('?'));
    if (q >= 0) {
        QStringList pairs = rest.mid(q + 1).split(QLatin1Char('&'));
        for (QString& p : pairs) {
            const qsizetype eq = p.indexOf(QLatin1Char('='));
            if (eq >= 0 && eq + 1 < p.size())
                p = p.left(eq + 1) + QStringLiteral("***");
        }
        rest = rest.left(q + 1) + pairs.join(QLatin1Char('&'));
    }
    return AUrl.left(authStart) + authority + rest + fragment;
}
