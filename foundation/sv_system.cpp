/*
 * Sends power requests over D-Bus, hands two proxy settings to the sound library and answers
 * questions about the output devices. The settings are read through SystemIni() on each call;
 * without them the proxies stay as they are and the program counts as having no real output.
 * Start-up results come from a provider kept in GOutputInitStates, so nothing is reported until
 * one has been installed.
 */
#include "foundation/sv_system.h"

#include "foundation/com_systemini.h"
#include "foundation/sv_report.h"
#include "foundation/sv_utils.h"
#include "platform/sound/sound.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>

namespace {

TOutputInitStateProvider GOutputInitStates;

// Fire and forget: the call goes out asynchronously and the pending reply is dropped, so the
// caller neither waits for logind nor learns of a refusal. Without a system bus nothing is sent.
void AskLogind(const char* method)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QString::fromLatin1(method));
    call << false; // not interactive: no authentication prompt
    bus.asyncCall(call);
}

bool IsSilentOrUnused(const TOutputDevicesList& devices, int index)
{
    if (index >= devices.Count())
        return true;
    const TOutputDevice* d = devices.GetItem(index);
    // DeviceIdx() is consulted for method 0 alone; device 0 under another method counts as a real
    // output.
    return d->Method == -1 || (d->Method == 0 && d->DeviceIdx() == 0);
}

} // namespace

void EnablePrivilege(const QString&) {}

void ShutdownComputer()
{
    EnablePrivilege(QStringLiteral("SeShutdownPrivilege"));
    AskLogind("PowerOff");
}

void RebootComputer()
{
    EnablePrivilege(QStringLiteral("SeShutdownPrivilege"));
    AskLogind("Reboot");
}

void ApplyProxySettings()
{
    const TSystemIni* ini = SystemIni();
    if (!ini)
        return;
    SndSetConfigStr(sndConfigNetProxy, ini->InetStreamProxy);
    SndSetConfigStr(sndConfigCastProxy, ini->BroadcastProxy);
}

bool NoRealOutputDevices()
{
    const TSystemIni* ini = SystemIni();
    if (!ini)
        return true;
    const TOutputDevicesList& devices = *ini->GetOutputDevice();
    return IsSilentOrUnused(devices, 0) && IsSilentOrUnused(devices, 1);
}

void SetOutputInitStateProvider(TOutputInitStateProvider provider)
{
    GOutputInitStates = std::move(provider);
}

void ReportDeviceInitErrors(int outputIndex)
{
    if (!GOutputInitStates)
        return;
    const QList<TOutputInitState> outputs = GOutputInitStates();
    for (int i = 0; i < outputs.size(); ++i) {
        if (outputIndex != -1 && i != outputIndex)
            continue;
        const TOutputInitState& o = outputs.at(i);
        // With role "Main" and result 3 the text reads "'Main' Device init error: unable to find a
        // free sound driver (3)". The code is added here, hence false for withCode.
        if (o.InitResult != 0)
            ReportError(QStringLiteral("'%1' Device init error: %2 (%3)")
                            .arg(o.RoleName, GetAudioErrorText(o.InitResult, false))
                            .arg(o.InitResult));
    }
}
