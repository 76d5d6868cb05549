#pragma once

// Small helpers shared by the test programs.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// The sample rate of the sound most tests generate.
constexpr int kRate = 44100;

namespace TestUtil {

// A time a sanitized build needs for what the normal build does in ATimeMs (several times
// as long: SELVANTRO_TEST_TIME_SCALE, set by their test environment); the deadlines of
// PumpUntil and WaitUntil are stretched by it already.
int Scaled(int ATimeMs);
// The watchdog's periods for a program a test starts (SELVANTRO_TEST_GUARD_PERIODS:
// poll, ping time-out, window wait, settle in ms): quick, with the waits for a slow
// program scaled as above (a sanitized start takes longer than the window wait).
QString GuardPeriods();
// Runs the calling thread's event loop until the condition holds or the time is up.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000);
// Waits, sleeping and without the event loop, until the condition holds or the time
// is up; for conditions other threads make true.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000);
// Runs the calling thread's event loop for a while.
void Pump(int ms);
// Saves the widget's picture as build/screens/<name>.png, as it stands (shown or not).
void SaveGrab(QWidget* AWidget, const QString& AName);
// Shows the widget, lets it paint, and saves its picture (SaveGrab).
void SaveScreen(QWidget* AWidget, const QString& AName);
// The widgets of AWindow that take focus by Tab, in its focus chain, space-separated: each by
// its object name, an unnamed one as "<parent's name>/"; Qt's own parts (qt_...) left out.
QString TabOrder(QWidget* AWindow);
// Writes a file whole, creating its folder; a failure fails the current test.
void WriteFile(const QString& path, const QByteArray& data);
// The file's bytes, or "<missing>" when it cannot be read.
QByteArray ReadFile(const QString& path);
// A loopback TCP port that was free a moment ago, for a server the test starts; one below
// the range of outgoing connections' local ports, so no client of another test takes it.
int FreePort();
// The same for a server that listens on two ports, AFirst and AFirst + 1 (a SHOUTcast
// source port beside the listeners').
int FreePortPair();
// A loopback TCP port held bound but not listening: a connect to it is refused, and no
// other test's server can take it while this object lives.
class TClosedPort
{
public:
    TClosedPort();
    ~TClosedPort();
    TClosedPort(const TClosedPort&) = delete;
    TClosedPort& operator=(const TClosedPort&) = delete;
    int Port() const { return FPort; }

private:
    int FFd = -1;
    int FPort = 0;
};
// A TCP socket listening on a free loopback port (written to *port); -1 on failure.
// rcvBuf > 0 sets a small receive buffer, as for a stalled peer.
int ListenLoopback(int* port, int backlog = 8, int rcvBuf = 0);
// A TCP socket connected to the loopback port; -1 when refused.
int ConnectLoopback(int port);

// A system.ini on the "No sound" device; AExtra (whole "  Name = value\r\n" lines) comes first.
QByteArray NoSoundSystemIni(const QByteArray& AExtra = {});
// A program folder of the test's own: the named programs of the build and the resources,
// hard-linked where the file system allows, with Profile and Presets/Schedule. AProg ends
// with "/". False (with the test failed) when a program cannot be put there.
bool MakeProgramFolder(const QString& AProg, const QStringList& APrograms);

// Runs ffmpeg with AArgs (quiet, answering yes); the last argument is the output.
// A file made from generated sources alone (every input "-f lavfi") is kept in a
// cache beside the test programs and copied from there when the same arguments
// ask for it again. False with the reason in AError (when given) on failure.
bool Ffmpeg(const QStringList& AArgs, QString* AError = nullptr);

// The names of this process's threads.
QStringList ThreadNames();

} // namespace TestUtil
