// Shared libcurl set-up of the network clients.
#include "platform/net/net_curl.h"

#include "platform/net/net_http.h"

#include <QFile>
#include <algorithm>
#include <mutex>

namespace {

// A non-zero return makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK, which callers
// can tell from a network failure.
int OnProgress(void* AAbort, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const std::atomic<bool>*>(AAbort)->load() ? 1 : 0;
}

} // namespace

void NetCurlGlobalInit()
{
    static std::once_flag once;
    // call_once makes other threads wait until the first init has finished, so each caller may
    // create a handle on return.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void NetCurlSetup(CURL* AHandle, const QByteArray& AUrl, const char* AProtocols, const char* ARedirProtocols,
                  const QByteArray& AUserAgent, int AConnectTimeoutMs, int AReadTimeoutMs)
{
    CURL* c = AHandle;
    // libcurl copies string options, so the arguments need not outlive the call.
    curl_easy_setopt(c, CURLOPT_URL, AUrl.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, AProtocols);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, ARedirProtocols);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    // Signals for time-outs would act on the whole process while several threads run transfers.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray ca = QFile::encodeName(NetCaFile());
    // With no file set, libcurl keeps its default certificate store.
    if (!ca.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData());
    // An empty proxy means none, whatever the environment says.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    if (!AUserAgent.isEmpty())
        curl_easy_setopt(c, CURLOPT_USERAGENT, AUserAgent.constData());
    // 0 would select libcurl's own long default, so the least value is 1 ms.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(std::max(1, AConnectTimeoutMs)));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // libcurl takes whole seconds here, so round up: 1500 ms gives 2. 0 is raised to 1, as 0 would
    // turn the check off.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(std::max(1, (AReadTimeoutMs + 999) / 1000)));
}

void NetCurlAbortOn(CURL* AHandle, const std::atomic<bool>* AAbort)
{
    if (!AAbort)
        return;
    curl_easy_setopt(AHandle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(AHandle, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(AHandle, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(AAbort));
}
