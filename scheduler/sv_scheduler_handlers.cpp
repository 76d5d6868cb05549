/*
 * Switches auto-intro rules by name and answers whether a sweeper may play again yet. The switch
 * works on the main profile's rules in place and prepares the jingles after enabling. The two
 * repeat checks turn a number of minutes into an oldest time and ask an index of the played
 * history for anything since then; when the protection is off they allow the sweeper.
 */
#include "scheduler/sv_scheduler_handlers.h"

#include "audio/sv_autointro.h"
#include "foundation/basetype.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/qv_utils.h"
#include "foundation/sv_commands.h"
#include "playout/sv_playedhistory.h"
#include "scheduler/sv_scheduler_links.h"

void ProcessAutoIntroCommand(const QString& ACmd)
{
    const QString rest = CommandArgument(ACmd, cmdAutoIntro);
    bool enable;
    QString names;
    if (rest.startsWith(QLatin1String("enable "), Qt::CaseInsensitive)) {
        enable = true;
        // Seven is the length of "enable " with its blank, as eight is for "disable " below.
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
        // Skips the gaps in a list such as "a,,b", which would otherwise match rules without a
        // name.
        if (name.isEmpty())
            continue;
        for (int i = 0; i < profile->AutoJingles->Count(); ++i) {
            TAutoJingle* rule = profile->AutoJingles->GetItem(i);
            // The search goes on after a match, so all rules sharing the name are switched.
            if (rule->Name.trimmed().compare(name, Qt::CaseInsensitive) == 0)
                rule->Enabled = enable;
        }
    }
    if (enable)
        PrepareAutoJingles(profile->AutoJingles);
}

bool SweeperArtistNotRepeated(const TPlaylistEntry& ASweeper)
{
    const TPlayerIni* ini = PlayerIni();
    const QString artist = ASweeper.Artist.trimmed();
    // A sweeper without an artist cannot repeat one, so it is allowed.
    if (!ini || !ini->SwDoNotRepeatArtist || artist.isEmpty())
        return true;
    // The history from its newest entry up to the first one older than the time.
    const TDateTime oldest = Now() - ini->SwDoNotRepeatArtistTime / 1440.0;
    const TPlayedHistoryRead history;
    return !TPlayedRepeatIndex::Of(history)->ArtistSince(artist, oldest);
}

bool SweeperTrackNotRepeated(const TPlaylistEntry& ASweeper)
{
    const TPlayerIni* ini = PlayerIni();
    if (!ini || !ini->SwDoNotRepeatTrack)
        return true;
    // TDateTime counts in days and a day has 1440 minutes: 90 minutes give 0.0625.
    const TDateTime oldest = Now() - ini->SwDoNotRepeatTrackTime / 1440.0;
    const TPlayedHistoryRead history;
    return !TPlayedRepeatIndex::Of(history)->FileSince(ASweeper.Filename, oldest);
}
