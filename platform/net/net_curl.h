#pragma once

// The libcurl set-up that every client of this folder shares: one global init, and the
// options that make a transfer safe (protocols, TLS 1.2 or newer with verified
// certificates, no proxy from the environment, time-outs, abort on a flag).
#include <QByteArray>
#include <atomic>
#include <curl/curl.h>

// curl_global_init, once per process; any thread.
void NetCurlGlobalInit();

// Sets the address and the shared options on a fresh handle. AProtocols: the schemes the
// address may have ("http,https"); ARedirProtocols: those a redirect may go to.
// AReadTimeoutMs: less than a byte a second for that long ends the transfer.
void NetCurlSetup(CURL* AHandle, const QByteArray& AUrl, const char* AProtocols, const char* ARedirProtocols,
                  const QByteArray& AUserAgent, int AConnectTimeoutMs, int AReadTimeoutMs);

// The transfer ends soon after *AAbort becomes true (checked from libcurl's progress
// callback); nothing when AAbort is null. The flag must outlive the transfer.
void NetCurlAbortOn(CURL* AHandle, const std::atomic<bool>* AAbort);
