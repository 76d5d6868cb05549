#pragma once

// Operating-system services on behalf of the rest of the program: privileges,
// power-off and restart through systemd-logind, the sound library's proxies, and
// the report of output devices that failed to start. None shows a message.

#include <QList>
#include <QString>

#include <functional>

// Kept for the callers' sake: the rights to power off come from logind's own
// policy here, so there is nothing to enable. Failures are silent by contract.
void EnablePrivilege(const QString& privilegeName);

// Ask logind to power off or restart the computer, without an authentication
// prompt. A refusal is not reported: the computer simply keeps running.
void ShutdownComputer();
void RebootComputer();

// The sound library's network proxy and casting proxy from the system settings
// InetStreamProxy and BroadcastProxy; an empty setting means no proxy.
void ApplyProxySettings();

// True when the first two output devices of the system settings each either are
// the "No sound" device (device 0) with method 0, or are not used (method -1). A
// missing entry counts as not used.
bool NoRealOutputDevices();

// One output of the audio engine as its start-up left it.
struct TOutputInitState
{
    QString RoleName;   // "Main", "Monitor" ...
    int InitResult = 0; // 0 when it started, else the sound library's error code
};
// The audio engine installs the reader of its outputs; none installed: no outputs.
using TOutputInitStateProvider = std::function<QList<TOutputInitState>()>;
void SetOutputInitStateProvider(TOutputInitStateProvider provider);

// For each output (or only outputIndex; -1 all) whose start-up result is not 0:
// ReportError "'<role>' Device init error: <error text> (<code>)".
void ReportDeviceInitErrors(int outputIndex);
