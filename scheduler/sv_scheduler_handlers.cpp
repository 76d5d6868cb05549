#include "scheduler/sv_scheduler_handlers.h"

#include "foundation/basetype.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/qv_utils.h"
#include "playout/sv_playedhistory.h"
#include "scheduler/sv_scheduler_links.h"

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

} // namespace

void ProcessAutoIntroCommand(const QString& ACmd)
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

bool SweeperArtistNotRepeated(const TPlaylistEntry& ASweeper)
{
    const TPlayerIni* ini = PlayerIni();
    const QString artist = ASweeper.Artist.trimmed();
    if (!ini || !ini->SwDoNotRepeatArtist || artist.isEmpty())
        return true;
    return NotPlayedWithin(ini->SwDoNotRepeatArtistTime, [&](const TPlayedTrack& played) {
        return CompareTextNoAccents(played.T.Artist.trimmed(), artist) == 0;
    });
}

bool SweeperTrackNotRepeated(const TPlaylistEntry& ASweeper)
{
    const TPlayerIni* ini = PlayerIni();
    if (!ini || !ini->SwDoNotRepeatTrack)
        return true;
    const QString file = ASweeper.Filename.toLower();
    return NotPlayedWithin(ini->SwDoNotRepeatTrackTime,
                           [&](const TPlayedTrack& played) { return played.T.Filename.toLower() == file; });
}
