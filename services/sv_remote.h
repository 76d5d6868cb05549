#pragma once

// The remote-control HTTP server: switching it on and off, and one request from its
// arrival to its reply (guards, password, command, action). The rules it keeps are in
// the README's section on remote control.
//
// Threading
// - EnableRemoteControl, StartRemoteControl and StopRemoteControl: main thread.
// - Requests run on the server's worker threads; their main-thread work goes through
//   RunInMainThread bound to the running server, so a stop never waits for a request
//   and a request that waits for the main thread after a stop returns without its work.
#include "platform/net/net_httpserver.h"
#include "services/sv_remote_dispatch.h"
#include "services/sv_remote_security.h"

#include <QString>

#include <functional>
#include <memory>
#include <string_view>

void EnableRemoteControl(bool AEnable);
// Copies RemotePassword (applies to the next request), and keeps a running server on
// the same port or replaces it. A failure logs "Remote Control error: ..." and leaves
// the server off.
void StartRemoteControl();
// Closes the server and returns at once; nothing of a stopped server runs afterwards.
void StopRemoteControl();
// The port the server listens on, 0 when off; its open connections. Main thread.
int RemoteControlPort();
int RemoteControlConnections();

// The binary-body handler (the package upload registers it): APrefix holds the body's
// first bytes, from the password field through the type; the rest of the body is in
// ABodyFile (possibly no file when nothing followed). Runs on a worker thread. Until
// one is registered a binary POST answers 400 "E: Incorrect type". Any thread.
struct TRemoteBinaryPost
{
    int Type = 0;
    QByteArray Prefix;   // password field and type, as sent
    QByteArray Rest;     // the body's bytes that came with the head, ahead of the file
    QString BodyFile;    // the rest after those; empty when none
    qint64 BodySize = 0; // of the file
    QString Peer;
};
using TRemoteBinaryHandler = std::function<void(const TRemoteBinaryPost& APost, TRemoteReply& AReply)>;
void SetRemoteBinaryHandler(TRemoteBinaryHandler AHandler);

// The binary body's head: password length (7 bits a byte, at most five bytes), the
// password in UTF-16LE and a 32-bit little-endian type. 1 when complete (AUsed: its
// bytes), 0 when more bytes are needed, -1 when malformed.
int ParseBinaryPostHead(std::string_view AData, QString& APassword, int& AType, size_t& AUsed);

// For tests: the limits of the next server made (time-outs shortened and the like), and
// the clock of the back-off and of the folded log lines. Main thread, while off.
void SetRemoteServerLimits(const net::TNetServerLimits& ALimits);
void SetRemoteClock(TRemoteClock AClock);
