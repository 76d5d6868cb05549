// The scheduler's side of the services the foundation, playout and library use.

#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/inifiles.h"
#include "foundation/qv_utils.h"
#include "playout/sv_playedhistory.h"
#include "playout/tracklist.h"
#include "scheduler/scheduler_services.h"
#include "scheduler/sv_scheduler.h"
#include "scheduler/sv_scheduler_links.h"
#include "scheduler/sv_scheduler_start.h"

namespace {

// Walks the history from the newest entry while entries are younger than AMinutes.
template <class TMatch> bool NotPlayedWithin(int AMinutes, TMatch AMatch)
{
    const TDateTime oldest = Now() - AMinutes / 1440.0;
    TPlayedHistoryRead history;
    for (const TPlayedTrack& played : history.List()) {
        if (played.TS < oldest)
            break;
        if (AMatch(played))
            return false;
    }
    return true;
}

class TSchedulerServicesImpl : public TSchedulerServices
{
public:
    int32_t ScheduleCount() override { return SchedulerEvents().Count(); }

    TSchedule* ScheduleItem(int32_t AIdx) override
    {
        if (AIdx < 0 || AIdx >= SchedulerEvents().Count())
            throw std::out_of_range("Schedule index out of range");
        return SchedulerEvents()[AIdx];
    }

    void OnScheduleListNotify(TSchedule* AItem, TScheduleListNotification AAction) override
    {
        TSchedulerHelperClass::OnScheduleListNotify(AItem, AAction);
    }

    bool CheckUniqueId(const QString& AId) override { return TSchedulerHelperClass::CheckUniqueId(AId); }

    QString GetRandomPlaylist(const QString& ACmd, int32_t AIdx) override { return ::GetRandomPlaylist(ACmd, AIdx); }

    void WriteEvent(TCustomIniFile* AIni, const QString& ASection, const TSchedule* AEvent) override
    {
        ::WriteEvent(*AIni, ASection, *AEvent);
    }

    std::unique_ptr<TSchedule> ReadEvent(TCustomIniFile* AIni, const QString& ASection) override
    {
        auto event = std::make_unique<TSchedule>();
        ::ReadEvent(*AIni, *event, ASection);
        return event;
    }

    bool SweeperArtistNotRepeated(const TPlaylistEntry& ASweeper) override
    {
        const TPlayerIni* ini = PlayerIni();
        const QString artist = ASweeper.Artist.trimmed();
        if (!ini || !ini->SwDoNotRepeatArtist || artist.isEmpty())
            return true;
        return NotPlayedWithin(ini->SwDoNotRepeatArtistTime, [&](const TPlayedTrack& played) {
            return CompareTextNoAccents(played.T.Artist.trimmed(), artist) == 0;
        });
    }

    bool SweeperTrackNotRepeated(const TPlaylistEntry& ASweeper) override
    {
        const TPlayerIni* ini = PlayerIni();
        if (!ini || !ini->SwDoNotRepeatTrack)
            return true;
        const QString file = ASweeper.Filename.toLower();
        return NotPlayedWithin(ini->SwDoNotRepeatTrackTime,
                               [&](const TPlayedTrack& played) { return played.T.Filename.toLower() == file; });
    }

    // The weather fetcher comes with its own module.
    void StartWeatherUpdate(const QString&) override {}

    void ProcessAutoIntroCommand(const QString& ACmd) override
    {
        const QString rest = ACmd.mid(10); // "autointro "
        bool enable;
        QString names;
        if (rest.startsWith(QLatin1String("enable "), Qt::CaseInsensitive)) {
            enable = true;
            names = rest.mid(7);
        } else if (rest.startsWith(QLatin1String("disable "), Qt::CaseInsensitive)) {
            enable = false;
            names = rest.mid(8);
        } else {
            SchedulerReportError(QStringLiteral("autintro: invalid command cyntax"));
            return;
        }
        TProfileStd* profile = MainProfile();
        if (!profile)
            return;
        for (const QString& part : names.split(QLatin1Char(','))) {
            const QString name = part.trimmed();
            if (name.isEmpty())
                continue;
            for (int i = 0; i < profile->AutoJingles->Count(); ++i) {
                TAutoJingle* rule = profile->AutoJingles->GetItem(i);
                if (rule->Name.trimmed().compare(name, Qt::CaseInsensitive) == 0)
                    rule->Enabled = enable;
            }
        }
    }

    void DeleteMarkedGetfileFiles() override { ::DeleteMarkedGetfileFiles(); }
    void MarkGetfileFileUsed(const QString& AFileName) override { ::MarkGetfileFileUsed(AFileName); }

    bool LoadEventTracks(TSchedule* AEvent, const QString& AFileName, int32_t AIdx) override
    {
        return ::LoadEventTracks(AEvent, AFileName, AIdx);
    }

    // The command wizard and the event editor come with their modules.
    bool ShowScheduleWizard(bool, QString&) override { return false; }
    void AddEventWithCommand(const QString&) override {}
    void ProcessSeriesCommand(const QString& ACmd) override { TrackListSeriesCommand(ACmd); }
};

} // namespace

void InstallSchedulerServices()
{
    static TSchedulerServicesImpl services;
    if (!SchedulerServices())
        SetSchedulerServices(&services);
}
