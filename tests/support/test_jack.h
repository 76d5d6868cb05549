#pragma once

// A JACK server of a test's own on the dummy backend (paced by its clock). Servers
// running side by side contend for JACK's shared registry and now and then turn a
// client away, so one server runs at a time across all test processes: the
// constructor waits for a lock file that the destructor releases.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace TestUtil {

class TTestJackServer
{
public:
    // extraArgs go after the dummy driver's rate and period (e.g. {"-C", "4", "-P", "4"}).
    explicit TTestJackServer(const QString& namePrefix, const QStringList& extraArgs = {});
    ~TTestJackServer(); // stops the server and removes what its clients left in /dev/shm
    TTestJackServer(const TTestJackServer&) = delete;
    TTestJackServer& operator=(const TTestJackServer&) = delete;

    bool Started() const { return FStarted; } // false also when jackd is not installed
    QString Name() const { return FName; }
    qint64 Pid() const { return FProcess.processId(); }
    bool Running() const { return FProcess.state() != QProcess::NotRunning; }
    // JACK_DEFAULT_SERVER and SELVANTRO_SND_JACKD_PID for a child that uses the server.
    void AddToEnvironment(QProcessEnvironment& env) const;
    QString Output(); // what jackd printed so far

private:
    int FLockFd = -1;
    bool FStarted = false;
    QString FName;
    QProcess FProcess;
};

} // namespace TestUtil
