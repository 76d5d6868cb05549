#pragma once

// Small helpers shared by the test programs.
#include <QByteArray>
#include <QString>
#include <functional>

namespace TestUtil {

// Runs the calling thread's event loop until the condition holds or the time is up.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000);
// Waits, sleeping and without the event loop, until the condition holds or the time
// is up; for conditions other threads make true.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000);
// Runs the calling thread's event loop for a while.
void Pump(int ms);
// Writes a file whole, creating its folder; a failure fails the current test.
void WriteFile(const QString& path, const QByteArray& data);
// The file's bytes, or "<missing>" when it cannot be read.
QByteArray ReadFile(const QString& path);
// A loopback TCP port that was free a moment ago, for a server the test starts.
int FreePort();
// A TCP socket listening on a free loopback port (written to *port); -1 on failure.
// rcvBuf > 0 sets a small receive buffer, as for a stalled peer.
int ListenLoopback(int* port, int backlog = 8, int rcvBuf = 0);
// A TCP socket connected to the loopback port; -1 when refused.
int ConnectLoopback(int port);

} // namespace TestUtil
