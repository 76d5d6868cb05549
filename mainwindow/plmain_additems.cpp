// The Playlist menu's commands that add entries to the shown playlist.

#include "mainwindow/plmain_additems.h"

#include "audio/audio_main.h"
#include "foundation/com_collections.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/frm_rename.h"
#include "foundation/qv_translate.h"
#include "foundation/sv_commands.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_report.h"
#include "foundation/sv_utils.h"
#include "foundation/uac.h"
#include "mainwindow/fr_playlist.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_tabs.h"
#include "platform/sys/sys_process.h"
#include "playout/audio_playback_playlist.h"
#include "playout/frm_itemeditors.h"
#include "playout/frm_teaser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

// Turns menu commands into new entries in the playlist view that is on show. The usual path is the
// same throughout: ShownViewFor yields the view or null, a dialog fills in the entry text, and
// InsertAfterSelected puts it into the list. A null view or a cancelled dialog ends the command
// with the playlist untouched. Reading a playlist's tracks, and a folder when no search function
// is set, goes through the playlist's own InsertTracks with an explicit position instead.
// Recording a voice track adds nothing itself; it starts a separate program.
TFolderSearchFn PlaylistFolderSearchFn();

// The result is in the "Description|patterns" form, so it has to pass through QtFilter before a Qt
// dialog can use it.
QString AddFileFilter()
{
    return GetPlayableExtensionsFilter() + QStringLiteral("|Line Input (line.in)|line.in");
}

namespace {

// "Description|patterns|Description|patterns" as Qt's name filters.
QString QtFilter(const QString& AFilter)
{
    const QStringList parts = AFilter.split(u'|');
    QStringList filters;
    // Steps by pairs; the i + 1 bound drops a last description that has no patterns and makes an
    // empty filter give an empty string.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters << QStringLiteral("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(u';', u' '));
    return filters.join(QStringLiteral(";;"));
}

} // namespace

// The form is the QObject parent and so deletes this object. The object name is the key
// AddItemCommands finds it by; change both together.
TAddItemCommands::TAddItemCommands(TForm1* AForm) : QObject(AForm), FForm(AForm)
{
    setObjectName(QStringLiteral("AddItemCommands"));
}

// Makes the commands object on first use and returns the same one afterwards. The cast is
// unchecked, so no other direct child of the form may carry this name.
TAddItemCommands* AddItemCommands(TForm1* AForm)
{
    if (auto* c = AForm->findChild<QObject*>(QStringLiteral("AddItemCommands"), Qt::FindDirectChildrenOnly))
        return static_cast<TAddItemCommands*>(c);
    return new TAddItemCommands(AForm);
}

// The view is looked up before the permission, so with no playlist shown the user rights are not
// consulted. Null covers both refusals, and callers simply stop.
TPlaylistFr* TAddItemCommands::ShownViewFor(bool APermission)
{
    TPlaylistFr* view = PlaylistTabCommands(FForm)->ShownView();
    if (!view)
        return nullptr;
    if (APermission && !UAC::HasPerm(ucEditPlaylist, true))
        return nullptr;
    return view;
}

// An empty list means cancelled. OnChooseFiles, when set, replaces the dialog and receives the
// filter in its unconverted "|" form.
QStringList TAddItemCommands::ChooseFiles(const QString& AFolder, const QString& AFilter, bool AMulti)
{
    if (OnChooseFiles)
        return OnChooseFiles(AFolder, AFilter, AMulti);
    if (AMulti)
        return QFileDialog::getOpenFileNames(FForm, QString(), AFolder, QtFilter(AFilter));
    const QString f = QFileDialog::getOpenFileName(FForm, QString(), AFolder, QtFilter(AFilter));
    // Qt returns an empty string on cancel; wrapping that in a list would look like one chosen
    // file.
    return f.isEmpty() ? QStringList() : QStringList{f};
}

void TAddItemCommands::AddFile()
{
    if (TPlaylistFr* view = ShownViewFor(true)) {
        const QStringList files = ChooseFiles(QString(), AddFileFilter(), true);
        if (!files.isEmpty())
            view->InsertAfterSelected(files, QString());
    }
}

// The permission is settled before the folder dialog opens, which is why the later lookup passes
// false.
void TAddItemCommands::AddFolder()
{
    if (!ShownViewFor(true))
        return;
    const QString folder = OnChooseFolder ? OnChooseFolder() : QFileDialog::getExistingDirectory(FForm);
    if (folder.isEmpty())
        return;
    // The function may be empty, and that selects the fallback below.
    if (const TFolderSearchFn search = PlaylistFolderSearchFn()) {
        AddDirCallback(search(folder, MsgStr(44)));
    } else {
        // Without the progress window the playlist's own reader walks the folder.
        TPlaylistFr* view = ShownViewFor(false);
        TPlaylistAddParams params;
        params.IsFolder = true;
        const int32_t first = view->FirstSelected();
        // Inserts below the first selected row: row 4 gives position 5. With nothing selected the
        // position is -1.
        params.Position = first < 0 ? -1 : first + 1;
        // Taken before the insertion, so that the undo state is the list without the folder's
        // tracks.
        view->Playlist()->AddUndo();
        view->Playlist()->InsertTracks(folder, params);
    }
}

// Looks the shown view up afresh instead of taking one from the caller; with none shown, the found
// files are dropped.
void TAddItemCommands::AddDirCallback(const QStringList& AList)
{
    if (TPlaylistFr* view = PlaylistTabCommands(FForm)->ShownView())
        view->InsertAfterSelected(AList, QString());
}

void TAddItemCommands::AddURL()
{
    if (TPlaylistFr* view = ShownViewFor(true)) {
        QString entry, title;
        const TProfileStd* p = MainProfile();
        // The profile may be null; the dialog then starts with an empty history.
        if (EditURLItem(entry, title, p ? p->UrlHistory : QString(), false)) {
            view->InsertAfterSelected(entry, title);
            // Reached after an accepted dialog, so cancelled addresses stay out of the history.
            AddURLHistory(entry);
        }
    }
}

void TAddItemCommands::AddLineInput()
{
    if (TPlaylistFr* view = ShownViewFor(true)) {
        QString entry, title;
        if (EditLineInItem(entry, title, false))
            view->InsertAfterSelected(entry, title);
    }
}

void TAddItemCommands::AddCommand()
{
    if (TPlaylistFr* view = ShownViewFor(true)) {
        QString entry;
        if (EditCommandItem(entry))
            view->InsertAfterSelected(entry, QString());
    }
}

void TAddItemCommands::InsertTimedPause()
{
    if (TPlaylistFr* view = ShownViewFor(true)) {
        QString entry, title;
        if (EditPauseItem(entry, title))
            view->InsertAfterSelected(entry, title);
    }
}

void TAddItemCommands::AddTeaser()
{
    if (TPlaylistFr* view = ShownViewFor(true)) {
        QString entry, title;
        if (EditTeaserItem(entry, title))
            view->InsertAfterSelected(entry, title);
    }
}

void TAddItemCommands::AddTimeAnnouncement()
{
    if (TPlaylistFr* view = ShownViewFor(true)) {
        QString entry;
        if (EditSayTimeItem(entry))
            view->InsertAfterSelected(entry, QString());
    }
}

void TAddItemCommands::AddComment()
{
    // No permission: a comment changes nothing that plays.
    if (TPlaylistFr* view = ShownViewFor(false)) {
        QString text;
        // OnInput, when set, answers in place of the input box. Its result, not the text, tells
        // accepted from cancelled.
        const bool ok = OnInput ? OnInput(QStringLiteral("Comment text"), text)
                                : MyInputQuery(QStringLiteral("Comment text"), text);
        if (ok)
            view->InsertAfterSelected(text + QStringLiteral(".comment"), QString());
    }
}

void TAddItemCommands::InsertVoiceTrack()
{
    if (TPlaylistFr* view = ShownViewFor(true)) {
        const QString folder = GetVoiceTracksFolder();
        QDir().mkpath(folder); // before the dialog opens in it
        const QStringList files =
            ChooseFiles(folder, QStringLiteral("Audio Files|*.wav;*.mp3;*.aac;*.mp4;*.flac;*.ogg"), false);
        if (!files.isEmpty())
            view->InsertAfterSelected(files.first(), QString());
    }
}

// The folder and the name are joined without a separator, so GetProgramFolder must end with one.
QString TAddItemCommands::RecorderProgram() const
{
    return OnRecorderProgram ? OnRecorderProgram() : GetProgramFolder() + QStringLiteral("pendlewood");
}

void TAddItemCommands::RecordVoiceTrack()
{
    // The recorder opens the microphone itself: a JACK microphone is let go first.
    if (const TSystemIni* sys = SystemIni(); sys && sys->GetInputs()->Count() > 1 &&
                                             sys->GetInputs()->GetItem(1)->Method == 2)
        if (TAudio* audio = Audio())
            audio->FreeMic(0);
    const QString program = RecorderProgram();
    // Also false for a file that does not exist, so both cases end in this log entry.
    if (!QFileInfo(program).isExecutable()) {
        LogEvent(QStringLiteral("Voice-track recorder not found: ") + program, rtError);
        return;
    }
    // One argument, the main window's handle; no shell.
    const QStringList args{QString::number(qulonglong(FForm->GlobalMessageWindow()))};
    // In a session of its own and without our descriptors (sockets, pipes), as a detached start.
    TProcessHandle pid = 0;
    // Program and arguments go as separate list items, so spaces in the path need no quoting. A
    // result other than 0 means the start failed.
    if (SpawnInSession(QStringList{program} + args, QFileInfo(program).absolutePath(), true, pid) != 0)
        LogEvent(QStringLiteral("Unable to start the voice-track recorder: ") + program, rtError);
    CloseProcessHandle(pid);
}

void TAddItemCommands::AddTrackList()
{
    if (TPlaylistFr* view = ShownViewFor(true)) {
        QString entry;
        if (EditTrackListItem(entry))
            view->InsertAfterSelected(entry, QString());
    }
}

void TAddItemCommands::InsertPlaylist()
{
    if (TPlaylistFr* view = ShownViewFor(true)) {
        const QStringList files = ChooseFiles(QString(), QStringLiteral("M3U Playlist|*.m3u;*.m3u8"), false);
        if (!files.isEmpty())
            view->InsertAfterSelected(files.first(), QString());
    }
}

// Adds the tracks listed in the file, where InsertPlaylist adds the playlist file itself as one
// entry.
void TAddItemCommands::InsertTracksFromPlaylist()
{
    if (TPlaylistFr* view = ShownViewFor(true)) {
        const QStringList files = ChooseFiles(QString(), QStringLiteral("M3U Playlist|*.m3u;*.m3u8"), false);
        if (files.isEmpty())
            return;
        TPlaylistAddParams params;
        params.Init();
        const int32_t first = view->FirstSelected();
        // With nothing selected, the position set by Init stands.
        if (first >= 0)
            params.Position = first + 1;
        params.UserDir = GetDataFolder();
        view->Playlist()->InsertTracks(files.first(), params);
    }
}

void TAddItemCommands::AddTTS()
{
    if (TPlaylistFr* view = ShownViewFor(true)) {
        QString entry;
        if (EditTTSItem(entry))
            view->InsertAfterSelected(entry, QString());
    }
}

void TAddItemCommands::AddDTMF()
{
    if (TPlaylistFr* view = ShownViewFor(true)) {
        QString entry;
        if (EditDTMFItem(entry))
            view->InsertAfterSelected(entry, QString());
    }
}
