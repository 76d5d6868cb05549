// An SMTP session on libcurl.
#include "platform/net/net_smtp.h"

#include "platform/net/net_curl.h"

#include <QDateTime>
#include <QLocale>
#include <QRandomGenerator>
#include <QUrl>
#include <curl/curl.h>
#include <cstring>

namespace {

// Builds plain-text mails and sends them through libcurl, one recipient at a time. Send refuses
// unfit header values, resets the kept handle, sets its options anew and has NetSmtpFormatMessage
// build the whole text in memory; curl_easy_perform then pulls that text through OnSmtpRead, with
// TRead holding it and the place reached. OnDebug meanwhile collects the server's replies, so that
// a failure can be told in the server's own words. The handle in FCurl lives as long as the
// session and carries the connection from one Send to the next.
struct TRead
{
    QByteArray Data;
    qsizetype Pos = 0;
};

// Hands over at most size * n bytes and moves Pos on. At the end of the text it returns 0, which
// tells libcurl that the upload is complete.
size_t OnSmtpRead(char* p, size_t size, size_t n, void* user)
{
    auto* r = static_cast<TRead*>(user);
    const size_t len = std::min<size_t>(size * n, size_t(r->Data.size() - r->Pos));
    memcpy(p, r->Data.constData() + r->Pos, len);
    r->Pos += qsizetype(len);
    return len;
}

// Keeps the server's last reply line, for the error text.
int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
    // libcurl also passes its own remarks and the sent data here; replies come as received
    // headers. A newer reply replaces the older one.
    if (type != CURLINFO_HEADER_IN)
        return 0;
    QByteArray line(data, qsizetype(size));
    line = line.trimmed();
    if (!line.isEmpty())
        *static_cast<QByteArray*>(user) = line.left(300);
    return 0;
}

bool HasLineBreak(const QString& AText)
{
    return AText.contains(QLatin1Char('\r')) || AText.contains(QLatin1Char('\n'));
}

// True for 0x20 to 0x7E: control characters count as not ASCII, so EncodedWords puts a tab into
// base64 too. Empty text passes.
bool IsAscii(const QString& AText)
{
    for (QChar c : AText)
        if (c.unicode() >= 0x7F || c.unicode() < 0x20)
            return false;
    return true;
}

// An encoded word, or several, each at most 75 characters.
QByteArray EncodedWords(const QString& AText)
{
    if (IsAscii(AText))
        return AText.toUtf8();
    QList<QByteArray> words;
    QString chunk;
    auto flush = [&] {
        if (!chunk.isEmpty())
            words << "=?UTF-8?B?" + chunk.toUtf8().toBase64() + "?=";
        chunk.clear();
    };
    for (qsizetype i = 0; i < AText.size(); ++i) {
        // A surrogate pair moves as one piece; split over two words, neither half would be valid
        // UTF-8.
        const bool pair = AText[i].isHighSurrogate() && i + 1 < AText.size();
        const QString piece = pair ? AText.mid(i, 2) : AText.mid(i, 1);
        // 45 bytes make 60 base64 characters, and the 12 of the frame around them bring a word to
        // 72.
        if ((chunk + piece).toUtf8().size() > 45)
            flush();
        chunk += piece;
        if (pair)
            ++i;
    }
    flush();
    // A mail reader drops the line break and blank between two encoded words, so the text joins
    // without a gap.
    return words.join("\r\n ");
}

QByteArray Base64Lines(const QByteArray& AData)
{
    const QByteArray b = AData.toBase64();
    QByteArray out;
    // MIME allows 76 characters in a base64 line; a full line carries 57 bytes.
    for (qsizetype i = 0; i < b.size(); i += 76)
        out += b.mid(i, 76) + "\r\n";
    return out;
}

} // namespace

QByteArray NetSmtpFormatMessage(const TNetSmtpMessage& AMessage, const QString& ARecipient)
{
    QString body = AMessage.Body;
    // CR LF goes before the lone CR, or a pair would become two line ends. With LF alone left, the
    // next step can turn each into CR LF.
    body.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    body.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    QString name = AMessage.FromName;
    // The name may stand in a quoted string, which these two characters would end or escape.
    name.remove(QLatin1Char('"')).remove(QLatin1Char('\\'));
    const QDateTime now = QDateTime::currentDateTime();
    // An offset of -12600 seconds gives -210 minutes and, with sign, hours and minutes taken
    // apart, "-0330".
    const int offset = now.offsetFromUtc() / 60;
    const QByteArray zone = QByteArray(offset < 0 ? "-" : "+") +
                            QByteArray::number(std::abs(offset) / 60).rightJustified(2, '0') +
                            QByteArray::number(std::abs(offset) % 60).rightJustified(2, '0');
    QByteArray m;
    // The C locale keeps day and month names in English, as mail dates require.
    m += "Date: " + QLocale::c().toString(now, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss ")).toLatin1() + zone + "\r\n";
    m += "From: " + (IsAscii(name) ? "\"" + name.toUtf8() + "\"" : EncodedWords(name)) + " <" +
         AMessage.FromAddress.trimmed().toUtf8() + ">\r\n";
    m += "To: <" + ARecipient.trimmed().toUtf8() + ">\r\n";
    m += "Subject: " + EncodedWords(AMessage.Subject) + "\r\n";
    m += "Message-ID: <" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + "." +
         QByteArray::number(now.toMSecsSinceEpoch()) + "@selvantro>\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: text/plain; charset=UTF-8\r\n";
    m += "Content-Transfer-Encoding: base64\r\n";
    m += "\r\n";
    m += Base64Lines(body.toUtf8());
    return m;
}

TNetSmtpSession::TNetSmtpSession(const TNetSmtpOptions& AOptions) : FO(AOptions)
{
    // The global set-up comes before the first handle. A null handle is kept here and reported by
    // Send.
    NetCurlGlobalInit();
    FCurl = curl_easy_init();
}

TNetSmtpSession::~TNetSmtpSession()
{
    if (FCurl)
        curl_easy_cleanup(static_cast<CURL*>(FCurl));
}

bool TNetSmtpSession::Send(const TNetSmtpMessage& AMessage, const QString& ARecipient)
{
    FError = smtpOk;
    FErrorText.clear();
    // A line break would begin another header and an angle bracket would end the address early.
    // The body needs no such check, as it travels in base64.
    if (HasLineBreak(AMessage.Subject) || HasLineBreak(AMessage.FromName) || HasLineBreak(AMessage.FromAddress) ||
        HasLineBreak(ARecipient) || ARecipient.contains(QLatin1Char('<')) || ARecipient.contains(QLatin1Char('>')) ||
        AMessage.FromAddress.contains(QLatin1Char('<')) || AMessage.FromAddress.contains(QLatin1Char('>'))) {
        FError = smtpErrHeader;
        FErrorText = QStringLiteral("A line break or angle bracket in the subject, the sender or a recipient");
        return false;
    }
    if (!FCurl) {
        FError = smtpErrFailed;
        FErrorText = QStringLiteral("Out of memory");
        return false;
    }
    auto* c = static_cast<CURL*>(FCurl);
    // Clears the previous message's options but keeps the open connection for this one.
    curl_easy_reset(c);
    const bool implicitTls = FO.UseTls && FO.Port == FO.ImplicitTlsPort;
    // Colons and square brackets stay as they are for the sake of IPv6 addresses.
    const QByteArray url = QByteArray(implicitTls ? "smtps://" : "smtp://") + QUrl::toPercentEncoding(FO.Host, ":[]") +
                           ":" + QByteArray::number(FO.Port);
    NetCurlSetup(c, url, "smtp,smtps", "smtp,smtps", {}, FO.ConnectTimeoutMs, FO.TimeoutMs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(FO.TimeoutMs));
    if (FO.UseTls)
        curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    else if (FO.TryTls)
        curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
    const QByteArray user = FO.User.toUtf8(), password = FO.Password.toUtf8();
    if (!user.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    }
    const QByteArray from = "<" + AMessage.FromAddress.trimmed().toUtf8() + ">";
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
    const QByteArray rcpt = "<" + ARecipient.trimmed().toUtf8() + ">";
    // libcurl does not copy this list, so it is freed only after the transfer, once the handle has
    // let go of it.
    curl_slist* rcpts = curl_slist_append(nullptr, rcpt.constData());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpts);
    TRead read{NetSmtpFormatMessage(AMessage, ARecipient), 0};
    curl_easy_setopt(c, CURLOPT_READFUNCTION, OnSmtpRead);
    curl_easy_setopt(c, CURLOPT_READDATA, &read);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    NetCurlAbortOn(c, FO.Abort);
    QByteArray lastReply;
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, OnDebug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &lastReply);
    // Without verbose mode libcurl does not call OnDebug.
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    char errors[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errors);
    const CURLcode rc = curl_easy_perform(c);
    // The buffer ends with this call while the handle lives on.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, nullptr);
    curl_slist_free_all(rcpts);
    if (rc == CURLE_OK)
        return true;
    FError = rc == CURLE_LOGIN_DENIED ? smtpErrAuth : rc == CURLE_USE_SSL_FAILED ? smtpErrNoTls : smtpErrFailed;
    QString text = errors[0] ? QString::fromUtf8(errors).trimmed() : QString::fromUtf8(curl_easy_strerror(rc));
    // When TLS itself failed, the last reply came before the failure and would not explain it.
    if (!lastReply.isEmpty() && rc != CURLE_PEER_FAILED_VERIFICATION && rc != CURLE_SSL_CONNECT_ERROR)
        text += QStringLiteral(" (server: %1)").arg(QString::fromUtf8(lastReply));
    // An empty search text would match between all characters, hence the check.
    if (!FO.Password.isEmpty())
        text.replace(FO.Password, QStringLiteral("***"));
    FErrorText = text;
    return false;
}
