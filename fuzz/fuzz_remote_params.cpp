// The remote interface's parameters (body and query, split at the first NUL byte of the
// input) and the binary upload's head: a bad request is an ERemoteRequestError and
// nothing else; what was parsed, written again in the percent form, parses the same;
// a complete binary head reads the same with more bytes behind it.
#include "fuzz_common.h"
#include "services/sv_remote.h"
#include "services/sv_remote_dispatch.h"

namespace {

QByteArray Encoded(const QString& AText)
{
    QByteArray out;
    for (const char c : AText.toUtf8())
        out += '%' + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
    const QByteArray in = fuzz::Bytes(AData, ASize);
    const qsizetype nul = in.indexOf('\0');
    const QByteArray body = nul < 0 ? in : in.left(nul);
    const QByteArray query = nul < 0 ? QByteArray() : in.mid(nul + 1);
    try {
        const TRemoteParams p = TRemoteParams::Parse(body, query);
        QByteArray again;
        for (const auto& item : p.Items) {
            FUZZ_CHECK(!item.first.contains(QLatin1Char('=')), item.first);
            if (!again.isEmpty())
                again += '&';
            again += Encoded(item.first) + '=' + Encoded(item.second);
        }
        if (!p.Items.isEmpty()) {
            const TRemoteParams back = TRemoteParams::Parse(again, QByteArray());
            FUZZ_CHECK(back.Items.size() == p.Items.size(), QString::fromLatin1(again));
            for (qsizetype i = 0; i < p.Items.size(); ++i)
                FUZZ_CHECK(back.Items[i].first == p.Items[i].first && back.Items[i].second == p.Items[i].second,
                           QString::fromLatin1(again));
            const QString first = p.Items[0].first;
            const int v = p.Int(first, -7);
            bool ok = false;
            if (v != -7)
                FUZZ_CHECK(p.Value(first).toLongLong(&ok) == v && ok, p.Value(first));
        }
    } catch (const ERemoteRequestError&) {
    }

    QString password;
    int type = 0;
    size_t used = 0;
    const std::string_view wire(reinterpret_cast<const char*>(AData), ASize);
    const int head = ParseBinaryPostHead(wire, password, type, used);
    FUZZ_CHECK(head >= -1 && head <= 1, QString::number(head));
    if (head == 1) {
        FUZZ_CHECK(used <= ASize, QString::number(used));
        const std::string longer = std::string(wire) + "more bytes";
        QString p2;
        int t2 = 0;
        size_t u2 = 0;
        FUZZ_CHECK(ParseBinaryPostHead(longer, p2, t2, u2) == 1 && p2 == password && t2 == type && u2 == used,
                   QStringLiteral("a complete head reads otherwise with bytes behind it"));
    }
    return 0;
}
