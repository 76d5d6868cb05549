// The files the getrandomplaylist and getfile commands pick.

#include "scheduler/sv_scheduler_getfile.h"

#include "foundation/basetype_schedule.h"
#include "foundation/com_playerini.h"
#include "foundation/file_utils.h"
#include "foundation/random.h"
#include "foundation/sv_commands.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "scheduler/sv_scheduler.h"

#include <QFile>
#include <QFileInfo>

namespace {

// One file picked with "/delete". It is listed when chosen and may be deleted only after Used is
// set.
struct TGetfileEntry
{
    QString FN;
    bool Used = false;
};
QList<TGetfileEntry> GGetfileList;

// Index of the entry or -1, compared without case. AddGetfileChosen relies on it to keep a name
// from being listed twice.
qsizetype FindGetfileEntry(const QString& AFileName)
{
    for (qsizetype i = 0; i < GGetfileList.size(); ++i)
        if (GGetfileList[i].FN.compare(AFileName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

QString GetRandomPlaylist(const QString& ACmd, int32_t AIdx)
{
    const QString folder = CommandArgument(ACmd, cmdGetRandomPlaylist);
    QStringList names;
    // Serves as a fingerprint of the folder: if the names or their order change, the text differs
    // and the event's shuffled list is rebuilt.
    QString listing;
    for (const QFileInfo& entry : ListFolderEntries(folder)) {
        if (!IsM3UPlaylist(entry.fileName()))
            continue;
        names << entry.fileName();
        listing += entry.fileName() + QStringLiteral("\r\n");
    }

    TSchedule* event = AIdx >= 0 && AIdx < SchedulerEvents().Count() ? SchedulerEvents()[AIdx] : nullptr;
    QString pick;
    if (!event) {
        // Without an event there is nowhere to remember earlier picks, so a playlist may come
        // twice in a row.
        if (!names.isEmpty())
            pick = names[Random(int(names.size()))];
    } else {
        // Holds the names still to be played with the listing as last element. For A, B and C it
        // might be B, C, A, listing; each call takes from the front, and when only the listing is
        // left, the size is below 2 and a new shuffle starts.
        std::unique_ptr<QStringList>& rnd = event->RndPlaylist;
        if (!rnd || rnd->size() < 2 || rnd->last().compare(listing, Qt::CaseInsensitive) != 0) {
            rnd = std::make_unique<QStringList>(names);
            ShuffleStrings(*rnd);
            rnd->append(listing);
        }
        // Never the same playlist twice in a row, also across a reshuffle.
        for (int taken = 0; !names.isEmpty() && rnd->size() >= 2 && taken < 3; ++taken) {
            // A repeat is taken off the list as well and the next name tried. If the folder has
            // just one playlist, the loop runs out of names and that playlist is returned again.
            pick = rnd->takeFirst();
            if (pick.compare(event->LastRndPlaylist, Qt::CaseInsensitive) != 0)
                break;
        }
        event->LastRndPlaylist = pick;
    }
    if (pick.isEmpty())
        return QString();
    // Either kind of trailing separator is accepted, so none is doubled.
    const bool delimited = folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'));
    return delimited ? folder + pick : folder + QLatin1Char('/') + pick;
}

void AddGetfileChosen(const QString& AFileName)
{
    // A file already listed keeps its entry, including its Used state.
    if (FindGetfileEntry(AFileName) < 0)
        GGetfileList.append({AFileName, false});
}

bool GetfileFileUsed(const QString& AFileName)
{
    const qsizetype i = FindGetfileEntry(AFileName);
    return i >= 0 && GGetfileList[i].Used;
}

QStringList GetfileList()
{
    QStringList list;
    for (const TGetfileEntry& entry : GGetfileList)
        list << entry.FN;
    return list;
}

void MarkGetfileFileUsed(const QString& AFileName)
{
    const qsizetype i = FindGetfileEntry(AFileName);
    // Names that are not listed are ignored, so files picked without "/delete" never become
    // deletable here.
    if (i >= 0)
        GGetfileList[i].Used = true;
}

void DeleteMarkedGetfileFiles()
{
    const bool toTrash = PlayerIni() && PlayerIni()->GetFileDeleteToRecycleBin;
    // Runs backwards, so removing an entry does not shift the indexes still to be visited.
    for (qsizetype i = GGetfileList.size() - 1; i >= 0; --i) {
        if (!GGetfileList[i].Used)
            continue;
        const QString fn = GGetfileList[i].FN;
        // A file that is already gone needs no deletion; its entry is just dropped below.
        if (QFileInfo::exists(fn)) {
            QFile::setPermissions(fn, QFile::permissions(fn) | QFile::WriteOwner);
            if (toTrash)
                DeleteFileToRecycleBin(fn);
            else
                QFile::remove(fn);
        }
        // A file that could not be deleted stays listed for the next getfile.
        if (!QFileInfo::exists(fn))
            GGetfileList.removeAt(i);
    }
}

void ClearGetfileList()
{
    GGetfileList.clear();
}
