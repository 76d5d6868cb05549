/*
 * Keeps the connections between the scheduler and the rest of the program: panes, player, DTMF
 * link, hooks, command handler and clock. Other code registers them here, and the scheduler asks
 * for them when it needs them. Several have a fallback when nothing is set: a command returns an
 * error result, the clock is AdjustedNow and a song request is allowed.
 */
#include "scheduler/sv_scheduler_links.h"

#include "foundation/qv_logger.h"
#include "foundation/sv_commands.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_report.h"

namespace {
// The panes are not owned, so each must be unregistered before it is destroyed.
QList<TSchedulerPane*> GPanes;
TSchedulerPlayerLink* GPlayer = nullptr;
TSchedulerDtmfLink* GDtmf = nullptr;
TExecCmdHandler GCmdHandler;
std::function<TDateTime()> GClock;
} // namespace

const QList<TSchedulerPane*>& SchedulerPanes()
{
    return GPanes;
}

void RegisterSchedulerPane(TSchedulerPane* APane)
{
    // Null and repeated registrations are ignored, so a pane appears once.
    if (APane && !GPanes.contains(APane))
        GPanes.append(APane);
}

void UnregisterSchedulerPane(TSchedulerPane* APane)
{
    GPanes.removeAll(APane);
}

TSchedulerPlayerLink* SchedulerPlayer()
{
    return GPlayer;
}

void SetSchedulerPlayer(TSchedulerPlayerLink* APlayer)
{
    GPlayer = APlayer;
}

TSchedulerDtmfLink* SchedulerDtmf()
{
    return GDtmf;
}

void SetSchedulerDtmf(TSchedulerDtmfLink* ADtmf)
{
    GDtmf = ADtmf;
}

TSchedulerHooks& SchedulerHooks()
{
    // Created on first use, so it does not depend on the order in which globals are initialised.
    static TSchedulerHooks hooks;
    return hooks;
}

void SetSchedulerCmdHandler(TExecCmdHandler AHandler)
{
    GCmdHandler = std::move(AHandler);
}

TScheduleCmdRes RunSchedulerCommand(const TCommand& ACmd, int32_t AIdx)
{
    if (GCmdHandler)
        return GCmdHandler(ACmd, AIdx);
    // Answering the id keeps a command from being placed as a playlist entry.
    TScheduleCmdRes res;
    res.Code = ACmd.Id;
    res.ErrMsg = QStringLiteral("No command interpreter: \"%1\" was not run").arg(ACmd.Text);
    return res;
}

TDateTime SchedulerNow()
{
    return GClock ? GClock() : AdjustedNow();
}

void SetSchedulerClock(std::function<TDateTime()> AClock)
{
    GClock = std::move(AClock);
}

bool CanPlayRequestedSongHook(const QString& AText)
{
    const auto& hook = SchedulerHooks().CanPlayRequestedSong;
    // Without a hook nothing stands against the request.
    return !hook || hook(AText);
}

void SchedulerReportError(const QString& AText)
{
    // Errors go to the report window if there is one. With no window, or when ReportError throws
    // ELogError, control falls through to the log.
    if (ReportWindow()) {
        try {
            ReportError(AText);
            return;
        } catch (const ELogError&) {
        }
    }
    QString text = AText;
    // Line breaks are removed so that the message stays one log line: "a\r\nb" becomes "ab".
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    LogEvent(text, rtError);
}
