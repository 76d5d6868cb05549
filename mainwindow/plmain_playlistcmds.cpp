// The main window's playlist commands: the File, Edit and Playlist menus' items on the shown
// playlist (new, open, save, recent files, moving tracks between tabs, shuffle, played state,
// marks, removal from disk, copy to a folder, print, the export for the playlist generator)
// and the edit actions on the focused editor or playlist. The tab commands are in plmain_tabs.cpp.

#include "mainwindow/plmain_tabs.h"

#include "controls/qvpagecontrol.h"
#include "foundation/com_collections.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/random.h"
#include "foundation/sv_report.h"
#include "foundation/uac.h"
#include "mainwindow/fr_playlist.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_menus.h"
#include "mainwindow/plmain_additems.h"
#include "mainwindow/plmain_tabstrip.h"
#include "playout/audio_playback_controller.h"
#include "playout/audio_playback_queue.h"
#include "playout/frm_prelisten.h"
#include "playout/sv_mainplayer.h"
#include "playout/sv_utils_m3u_save.h"
#include "playout/tracklistbase.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QMenu>
#include <QMenuBar>

// --- The main menus' playlist items --------------------------------------------------------------

QAction* TPlaylistTabCommands::MainMenuAction(const QString& AName) const
{
    // The search goes through the children of the main window, which works because BuildMainMenus
    // gives the window, not the menu, as parent of the actions it creates. The first match is
    // returned, so an object name has to be unique for the answer to be definite; an unknown name
    // gives null, which the caller has to check.
    for (QAction* a : FForm->findChildren<QAction*>(AName))
        return a;
    return nullptr;
}

// Adds the items to menus that must already be on the bar with exactly the titles looked up here,
// ampersand included, so it has to run before those titles are changed. A missing File, Playlist
// or View menu just loses its items. It checks for no earlier run: a second call would add every
// item and connection again.
void TPlaylistTabCommands::BuildMainMenus()
{
    QMenuBar* bar = FForm->menuBar();
    auto menuNamed = [bar](const QString& ATitle) -> QMenu* {
        for (QAction* a : bar->actions())
            if (a->menu() && a->text() == ATitle)
                return a->menu();
        return nullptr;
    };
    // Creates one action, wires it to ARun and places it before ABefore; a null ABefore appends it
    // at the end of the menu. An empty AKey leaves the action without a shortcut. The action is
    // returned so that the caller can make it checkable or switch it later.
    auto item = [this](QMenu* AMenu, QAction* ABefore, const char* AName, const char* ACaption, const char* AKey,
                        std::function<void()> ARun) {
        auto* a = new QAction(QString::fromUtf8(ACaption), FForm);
        a->setObjectName(QString::fromLatin1(AName));
        if (*AKey)
            a->setShortcut(QKeySequence(QString::fromLatin1(AKey)));
        connect(a, &QAction::triggered, this, std::move(ARun));
        AMenu->insertAction(ABefore, a);
        return a;
    };
    // File: the playlist file commands and the recent list, before the profile items.
    if (QMenu* file = menuNamed(QStringLiteral("F&ile"))) {
        // Taken before anything is added, so it stays the anchor: each item goes in front of it
        // and the items keep the order of the calls. For an empty menu value(0) is null and the
        // items are appended instead.
        QAction* first = file->actions().value(0);
        item(file, first, "mnNewPlaylist", "New playlist", "Ctrl+N", [this] { NewPlaylist(); });
        item(file, first, "mnOpenPlaylist", "Open playlist...", "Ctrl+O", [this] { OpenPlaylist(); });
        item(file, first, "mnSavePlaylist", "Save", "Ctrl+S", [this] { SaveActivePlaylist(); });
        item(file, first, "mnSavePlaylistAs", "Save as...", "", [this] { SaveActivePlaylistAs(); });
        item(file, first, "mnExportPrint", "Export/Print...", "", [this] { ExportPrint(); });
        file->insertSeparator(first);
        // The recent entries are moved, not recreated. Taking an action out of a menu neither
        // deletes it nor changes its parent, so UpdateRecentPlaylistsMenu can go on searching
        // FRecentMenu for entries that are its children. The loop runs over the list as it was
        // before the first removal.
        for (QAction* h : FRecentMenu->actions()) {
            FRecentMenu->removeAction(h);
            file->insertAction(first, h);
        }
        file->insertSeparator(first);
        UpdateRecentPlaylistsMenu();
    }
    // Edit: routed to the focused playlist view, else the focused text box.
    auto* edit = new QMenu(QStringLiteral("&Edit"), FForm);
    edit->setObjectName(QStringLiteral("mnEdit"));
    const struct
    {
        const char* Name;
        const char* Caption;
        const char* Key;
        TEditAction Action;
    } edits[] = {{"mnUndo", "Undo", "Ctrl+Z", eaUndo},       {"mnCut", "Cut", "Ctrl+X", eaCut},
                 {"mnCopy", "Copy", "Ctrl+C", eaCopy},       {"mnPaste", "Paste", "Ctrl+V", eaPaste},
                 {"mnSelectAll", "Select all", "Ctrl+A", eaSelectAll},
                 {"mnCrop", "Crop Selected", "", eaCrop},    {"mnDelete", "Delete", "", eaDelete},
                 {"mnDeleteAll", "Delete all", "Ctrl+Del", eaDeleteAll}};
    // The action code is copied into the handler, because the table and the loop variable are gone
    // by the time the item is clicked.
    for (const auto& e : edits)
        item(edit, nullptr, e.Name, e.Caption, e.Key, [this, a = e.Action] { RunEditAction(a); });
    connect(edit, &QMenu::aboutToShow, this, [this, edit] {
        const std::pair<const char*, TEditAction> states[] = {
            {"mnUndo", eaUndo},   {"mnCut", eaCut},       {"mnCopy", eaCopy},   {"mnPaste", eaPaste},
            {"mnDelete", eaDelete}, {"mnDeleteAll", eaDeleteAll}};
        for (const auto& [name, action] : states)
            if (QAction* a = edit->findChild<QAction*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly))
                a->setEnabled(EditActionEnabled(action));
    });
    if (QMenu* file = menuNamed(QStringLiteral("F&ile"))) {
        // Edit goes right after File: with File at position 0 it is inserted before the action at
        // 1. If File is the last menu, value() gives null and Edit is appended.
        const QList<QAction*> top = bar->actions();
        const qsizetype at = top.indexOf(file->menuAction());
        bar->insertMenu(top.value(at + 1), edit);
    } else {
        bar->addMenu(edit);
    }
    // Playlist: the adding commands and the Extra submenu.
    if (QMenu* playlist = menuNamed(QStringLiteral("&Playlist"))) {
        TAddItemCommands* add = AddItemCommands(FForm);
        // This item already exists in the window's own menus, so it is only enabled and connected
        // rather than created like the ones below.
        if (FForm->Menus().mnAddLineInput) {
            FForm->Menus().mnAddLineInput->setEnabled(true);
            connect(FForm->Menus().mnAddLineInput, &QAction::triggered, add, [add] { add->AddLineInput(); });
        }
        playlist->addSeparator();
        item(playlist, nullptr, "mnAddFile", "Add file...", "Alt+F", [add] { add->AddFile(); });
        item(playlist, nullptr, "mnAddFolder", "Add folder...", "Alt+D", [add] { add->AddFolder(); });
        item(playlist, nullptr, "mnAddURL", "Add URL...", "Alt+U", [add] { add->AddURL(); });
        item(playlist, nullptr, "mnAddCommand", "Add command...", "Alt+C", [add] { add->AddCommand(); });
        item(playlist, nullptr, "mnInsertPause", "Insert timed pause...", "", [add] { add->InsertTimedPause(); });
        item(playlist, nullptr, "mnAddTeaser", "Add teaser...", "", [add] { add->AddTeaser(); });
        item(playlist, nullptr, "mnAddTimeAnn", "Add time announcement...", "", [add] { add->AddTimeAnnouncement(); });
        item(playlist, nullptr, "mnAddComment", "Add comment...", "Alt+W", [add] { add->AddComment(); });
        item(playlist, nullptr, "mnInsertVoiceTrack", "Insert voice track...", "Ctrl+W", [add] { add->InsertVoiceTrack(); });
        item(playlist, nullptr, "mnRecordVoiceTrack", "Record voice-track...", "Ctrl+R", [add] { add->RecordVoiceTrack(); });
        item(playlist, nullptr, "mnAddTrackList", "Add track list... ", "", [add] { add->AddTrackList(); });
        item(playlist, nullptr, "mnInsertPlaylist", "Insert playlist...", "", [add] { add->InsertPlaylist(); });
        item(playlist, nullptr, "mnInsertTracks", "Insert tracks from playlist...", "",
             [add] { add->InsertTracksFromPlaylist(); });
        QMenu* extra = playlist->addMenu(QStringLiteral("Extra"));
        extra->setObjectName(QStringLiteral("mnExtra"));
        item(extra, nullptr, "mnAddTTS", "Add Text-to-Speech...", "", [add] { add->AddTTS(); });
        item(extra, nullptr, "mnAddDTMF", "Add DTMF Tone...", "", [add] { add->AddDTMF(); });
        extra->addSeparator();
        item(extra, nullptr, "mnRandomize", "Randomize", "Ctrl+Shift+S", [this] { Randomize(); });
        item(extra, nullptr, "mnResetPlayed", "Reset played state", "", [this] { ResetPlayedState(); });
        // The click handler is empty because the work hangs on toggled, which fires for a click
        // and for setChecked alike, while triggered does not fire for setChecked.
        QAction* dup = item(extra, nullptr, "mnShowDuplicates", "Show Duplicates", "Ctrl+Shift+D", [] {});
        dup->setCheckable(true);
        connect(dup, &QAction::toggled, this, [this](bool AOn) { SetShowDuplicates(AOn); });
        QAction* missing = item(extra, nullptr, "mnShowNonexistent", "Show nonexistent files", "Ctrl+Shift+N", [] {});
        missing->setCheckable(true);
        connect(missing, &QAction::toggled, this, [this](bool AOn) { SetShowNonexistent(AOn); });
        // Comes after the connections on purpose. A new checkable action is unchecked, so a stored
        // true changes it and runs SetShowDuplicates or SetShowNonexistent, which brings the shown
        // view in line; a stored false changes nothing and sends no signal.
        if (const TProfileStd* p = MainProfile()) {
            dup->setChecked(p->ShowDuplicates);
            missing->setChecked(p->ShowNonexistent);
        }
        item(extra, nullptr, "mnRemoveFromDisk", "Remove from disk...", "Ctrl+Shift+Del", [this] { RemoveFromDisk(); });
        QAction* copy = item(extra, nullptr, "mnCopyToFolder", "Copy to folder...", "Ctrl+Shift+C", [this] { CopyToFolder(); });
        // The file copy runs under the progress window, which comes with its own work.
        connect(extra, &QMenu::aboutToShow, this, [this, copy] { copy->setEnabled(bool(OnCopyFiles)); });
    }
    if (QMenu* view = menuNamed(QStringLiteral("&View")))
        item(view, nullptr, "mnPlaylistColumns", "Playlist columns...", "", [this] { PlaylistColumns(); });
}

// --- Playlist commands ------------------------------------------------------------------------------

void TPlaylistTabCommands::NewPlaylist()
{
    TPlaylistFr* view = ShownView();
    TPlaylistTab* tab = ShownTab();
    if (!view || !tab || !UAC::HasPerm(ucEditPlaylist, true))
        return;
    QString text = MsgStr(1);
    if (!tab->FileName.isEmpty())
        text += QStringLiteral(" (%1)").arg(tab->FileName);
    const int answer = Ask(text, QStringLiteral("Selvantro"), MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDCANCEL)
        return;
    // A failed save, or a file dialog cancelled on the way, counts as a stop; otherwise the tracks
    // would be cleared although the user asked to keep them.
    if (answer == IDYES && !SaveActivePlaylist())
        return;
    view->Playlist()->ClearPlaylist();
    // Without a file name the tab counts as never saved, so the next Save asks for a name instead
    // of overwriting the file of the playlist just cleared.
    tab->FileName.clear();
    Refresh();
}

void TPlaylistTabCommands::OpenPlaylist()
{
    TPlaylistFr* view = ShownView();
    TPlaylistTab* tab = ShownTab();
    if (!view || !tab || !UAC::HasPerm(ucEditPlaylist, true))
        return;
    // OnChooseFile, when set, takes the place of the Qt dialog; its first argument is false for
    // opening and true for saving. Both ways report a cancelled choice as an empty name.
    const QString fn = OnChooseFile ? OnChooseFile(false, FPlaylistSaveDir, QString())
                                    : QFileDialog::getOpenFileName(FForm, QString(), FPlaylistSaveDir,
                                                                   QStringLiteral("M3U Playlist (*.m3u *.m3u8)"));
    if (fn.isEmpty()) {
        Refresh();
        return;
    }
    if (view->LoadFromPlaylist(fn, 0, true, false, false)) {
        AddRecentPlaylist(fn);
        // Only with this setting does the tab take over the opened file's name. Without it the tab
        // keeps the name it had, and Save goes on writing to that one.
        const TPlayerIni* ps = PlayerIni();
        if (ps && ps->OpenPlaylistChangeTabFilename)
            tab->FileName = fn;
    } else {
        Ask(QStringLiteral("Failed to load playlist."), QStringLiteral("Error"), MB_OK | MB_ICONERROR);
    }
    // The folder is remembered even when loading failed, so the next dialog starts where the user
    // last looked.
    FPlaylistSaveDir = QFileInfo(fn).absolutePath() + u'/';
    Refresh();
}

// Saves under the tab's own name, or asks for one if it has none. False means that no playlist is
// shown, the dialog was cancelled or the file was not written; NewPlaylist relies on this before
// it clears the tracks.
bool TPlaylistTabCommands::SaveActivePlaylist()
{
    TPlaylistFr* view = ShownView();
    TPlaylistTab* tab = ShownTab();
    if (!view || !tab)
        return false;
    bool ok;
    if (!tab->FileName.isEmpty())
        ok = view->SavePlaylistFile(tab->FileName, spSaveState | spUseCommonPath);
    else
        ok = SaveActivePlaylistAs();
    Refresh();
    return ok;
}

bool TPlaylistTabCommands::SaveActivePlaylistAs()
{
    TPlaylistFr* view = ShownView();
    TPlaylistTab* tab = ShownTab();
    if (!view || !tab)
        return false;
    // The dialog starts from the tab's present file: for /lists/morning.m3u8 the folder is /lists
    // and the suggested name morning.m3u8. A tab without a file starts in the last used folder
    // with no name.
    const QString folder = tab->FileName.isEmpty() ? FPlaylistSaveDir : QFileInfo(tab->FileName).absolutePath();
    const QString name = tab->FileName.isEmpty() ? QString() : QFileInfo(tab->FileName).fileName();
    QString fn = OnChooseFile ? OnChooseFile(true, folder, name)
                              : QFileDialog::getSaveFileName(
                                    FForm, QString(), QDir(folder).filePath(name),
                                    QStringLiteral("M3U Playlist (UTF-8) (*.m3u8);;M3U Playlist (*.m3u)"));
    if (fn.isEmpty()) {
        Refresh();
        return false;
    }
    // Only a name with no extension at all is completed: "evening" becomes "evening.m3u8", while
    // "evening.m3u" stays as typed.
    if (QFileInfo(fn).suffix().isEmpty())
        fn += QStringLiteral(".m3u8");
    tab->FileName = fn;
    const bool ok = view->SavePlaylistFile(fn, spSaveState | spUseCommonPath);
    FPlaylistSaveDir = QFileInfo(fn).absolutePath() + u'/';
    Refresh();
    return ok;
}

void TPlaylistTabCommands::AddRecentPlaylist(const QString& AFileName)
{
    TProfileStd* p = MainProfile();
    if (!p)
        return;
    // Newest first. A name already in the list is not added twice and keeps its position; the
    // comparison is on the exact text.
    if (!p->PlaylistHistory.contains(AFileName))
        p->PlaylistHistory.prepend(AFileName);
    // Nine is also the number of entries UpdateRecentPlaylistsMenu fills. A loop rather than a
    // single removal also cuts down a stored list that is longer than that.
    while (p->PlaylistHistory.size() > 9)
        p->PlaylistHistory.removeLast();
    UpdateRecentPlaylistsMenu();
}

void TPlaylistTabCommands::UpdateRecentPlaylistsMenu()
{
    const TProfileStd* p = MainProfile();
    if (!p)
        return;
    // Entries are named h1 to h9, counting from one, while the history counts from zero:
    // PlaylistHistory[0] goes to h1 with the text "1. " and the path. Entries beyond the end of
    // the history are not touched.
    for (int i = 0; i < std::min<int>(9, int(p->PlaylistHistory.size())); ++i)
        if (QAction* a = FRecentMenu->findChild<QAction*>(QStringLiteral("h%1").arg(i + 1))) {
            a->setText(QStringLiteral("%1. %2").arg(i + 1).arg(p->PlaylistHistory[i]));
            a->setVisible(true);
        }
}

// ANumber counts from one like the menu entries, so 1 opens PlaylistHistory[0]. A number outside
// the present history is ignored.
void TPlaylistTabCommands::OpenRecent(int ANumber)
{
    TPlaylistFr* view = ShownView();
    TPlaylistTab* tab = ShownTab();
    const TProfileStd* p = MainProfile();
    if (!view || !tab || !p || ANumber < 1 || ANumber > p->PlaylistHistory.size() ||
        !UAC::HasPerm(ucPlayback, true))
        return;
    tab->FileName = p->PlaylistHistory[ANumber - 1];
    if (!view->LoadFromPlaylist(tab->FileName, 0, true, false, false))
        Ask(QStringLiteral("Failed to load playlist."), QStringLiteral("Error"), MB_OK | MB_ICONERROR);
    Refresh();
}

// Appends clones of the selected tracks to the end of the target tab's playlist, then deletes the
// originals unless ACopy is set. Nothing happens without a selection or when the target is the
// shown tab itself.
void TPlaylistTabCommands::MoveSelectionToTab(int ATarget, bool ACopy)
{
    TPlaylistFr* view = ShownView();
    TPlaylistFr* target = ViewOfTab(ATarget);
    if (!view || !target || target == view || ATarget == FForm->pcPlaylist->ActivePageIndex() ||
        view->SelectedCount() == 0)
        return;
    TPlaylist* dst = target->Playlist();
    dst->BeginUpdate();
    view->ForEachSelected([&](int32_t r) {
        // The target gets a clone because the original still belongs to the source list, which
        // drops it only in DeleteSelected below. Both lists would otherwise hold the same item.
        dst->AddItem(view->Playlist()->GetPlaylistItem(r)->Clone());
        return true;
    });
    dst->EndUpdate();
    // Has to follow the copying, since the selection is the only record of which tracks are being
    // moved.
    if (!ACopy)
        view->DeleteSelected();
    FForm->UpdateTimeLabels();
}

// Moves one track, the first of the selection, to the place right after the current track of the
// current playlist. That playlist may be another one than the shown one, which decides between the
// two branches below.
void TPlaylistTabCommands::MoveUnderPlayingTrack()
{
    TPlaylistFr* view = ShownView();
    TPlaylist* cur = CurrentPlaylist();
    if (!view || !cur || !cur->CurrentTrack() || view->SelectedCount() == 0)
        return;
    TPlaylist* shown = view->Playlist();
    TPlaylistItem* item = shown->GetPlaylistItem(view->FirstSelected());
    if (shown == cur) {
        // The current track cannot be placed after itself; going on would remove the very item
        // that is current.
        if (item == cur->CurrentTrack())
            return;
        cur->BeginUpdate();
        // Inserting before removing keeps the index simple, and Remove goes by item, so shifted
        // rows do not matter. With the current track at 4 and the item at 2, the clone goes to 5;
        // removing row 2 then moves them to 3 and 4, still next to each other.
        cur->InsertItem(item->Clone(), cur->CurrentTrackIndex() + 1);
        cur->Remove(item);
        cur->EndUpdate();
    } else {
        cur->BeginUpdate();
        // The clone is taken while the item is still in the shown list; after the removal below
        // the item must not be used any more.
        cur->InsertItem(item->Clone(), cur->CurrentTrackIndex() + 1);
        cur->EndUpdate();
        shown->BeginUpdate();
        shown->Remove(item);
        shown->EndUpdate();
    }
}

void TPlaylistTabCommands::Randomize()
{
    TPlaylistFr* view = ShownView();
    if (!view || !UAC::HasPerm(ucEditPlaylist, true))
        return;
    TPlaylist* pl = view->Playlist();
    // Must come before the first exchange, as the old order is lost once the swapping starts.
    pl->AddUndo();
    pl->BeginUpdate();
    // Fisher-Yates: every order equally likely.
    for (int32_t i = pl->Count() - 1; i > 0; --i) {
        // The bound is i + 1 so that an item may also stay where it is; a bound of i would rule
        // out some orders. With four items i runs 3, 2, 1 and the bounds are 4, 3, 2. OnRandom,
        // when set, replaces the generator and has to answer within 0 to i.
        const int32_t j = OnRandom ? OnRandom(i + 1) : Random(i + 1);
        if (j != i)
            pl->Exchange(i, j);
    }
    pl->EndUpdate();
}

void TPlaylistTabCommands::ResetPlayedState()
{
    TPlaylistFr* view = ShownView();
    if (!view)
        return;
    // Covers the whole playlist, not just the selection. The flags are set directly on the items,
    // so the view is repainted explicitly afterwards.
    for (int32_t i = 0; i < view->Playlist()->Count(); ++i)
        view->Playlist()->GetPlaylistItem(i)->Played = false;
    view->RepaintView();
}

// The choice is stored in the profile even when no playlist is shown; of the views, only the shown
// one is switched here.
void TPlaylistTabCommands::SetShowDuplicates(bool AOn)
{
    if (TProfileStd* p = MainProfile())
        p->ShowDuplicates = AOn;
    if (TPlaylistFr* view = ShownView())
        view->SetShowDuplicates(AOn);
}

void TPlaylistTabCommands::SetShowNonexistent(bool AOn)
{
    if (TProfileStd* p = MainProfile())
        p->ShowNonexistent = AOn;
    if (TPlaylistFr* view = ShownView())
        view->SetShowNonExistent(AOn);
}

void TPlaylistTabCommands::RemoveFromDisk()
{
    TPlaylistFr* view = ShownView();
    if (!view || !UAC::HasPerm(ucEditPlaylist, true))
        return;
    // Anything but a clear Yes, including a closed message box, leaves both the playlist and the
    // files alone.
    if (Ask(MsgStr(10), QStringLiteral("Warning"), MB_YESNO | MB_ICONWARNING) == IDYES)
        view->DeleteSelectedAndFiles();
}

// Collects the file names of the selected tracks and hands them to OnCopyFiles; the copying itself
// is not done here. The chosen folder is kept as the starting point for the next time.
void TPlaylistTabCommands::CopyToFolder()
{
    TPlaylistFr* view = ShownView();
    if (!view)
        return;
    const QString folder = OnChooseFolder ? OnChooseFolder(FCopyFolder)
                                          : QFileDialog::getExistingDirectory(FForm, QString(), FCopyFolder);
    if (folder.isEmpty())
        return;
    FCopyFolder = folder;
    QStringList files;
    view->ForEachSelected([&](int32_t r) {
        files.append(view->Playlist()->GetPlaylistItem(r)->FN);
        return true;
    });
    // True when the selection covers the whole playlist: 12 of 12 tracks gives true, 5 of 12 gives
    // false.
    const bool numbered = view->SelectedCount() == view->Playlist()->Count();
    // Checked here as well, because the shortcut can start the command without the submenu, which
    // disables the item, ever having been opened.
    if (OnCopyFiles)
        OnCopyFiles(QStringLiteral("Copying..."), files, folder, numbered);
}

void TPlaylistTabCommands::ExportPrint()
{
    if (TPlaylistFr* view = ShownView())
        view->PrintPlaylist();
}

void TPlaylistTabCommands::PlaylistColumns()
{
    if (TPlaylistFr* view = ShownView())
        view->ShowColumnEditor();
    else
        Ask(QStringLiteral("Playlist tab is not active."), QStringLiteral("Error"), MB_OK | MB_ICONERROR);
}

// Writes the current playlist, which need not be the shown one, to a fixed file in the Temp folder
// under the data folder. Does nothing if there is no current playlist or it has no view. Failures
// go to the report rather than to the caller.
void TPlaylistTabCommands::ExportPlaylistForGenerator()
{
    try {
        TPlaylist* cur = CurrentPlaylist();
        TPlaylistFr* view = cur ? TPlaylistFr::GetFrame(cur) : nullptr;
        if (!view)
            return;
        const QString folder = GetDataFolder() + QStringLiteral("Temp/");
        // Creates missing parent folders too and is harmless when the folder exists. Its result is
        // not checked, as a folder that could not be made shows up as a failed save below.
        QDir().mkpath(folder);
        if (!view->SavePlaylistFile(folder + QStringLiteral("PlaylistWindow.m3u8"), spFromPlaying))
            ReportErrorSafe(QStringLiteral("Error loading playlist to Playlist Generator: the file was not written"));
    } catch (const std::exception& e) {
        ReportErrorSafe(QStringLiteral("Error loading playlist to Playlist Generator: ") + QString::fromUtf8(e.what()));
    }
}

// --- Edit actions ------------------------------------------------------------------------------------

namespace {

QLineEdit* FocusedLineEdit()
{
    return qobject_cast<QLineEdit*>(QApplication::focusWidget());
}

QPlainTextEdit* FocusedPlainEdit()
{
    return qobject_cast<QPlainTextEdit*>(QApplication::focusWidget());
}

QTextEdit* FocusedTextEdit()
{
    return qobject_cast<QTextEdit*>(QApplication::focusWidget());
}

} // namespace

// An active playlist view takes every action and ends the routing there, so a text box is reached
// only when there is no such view. With neither, the call does nothing.
void TPlaylistTabCommands::RunEditAction(TEditAction AAction)
{
    if (TPlaylistFr* view = TPlaylistFr::ActiveFrame()) {
        switch (AAction) {
        case eaUndo:
            view->Undo();
            break;
        case eaCut:
            view->Cut();
            break;
        case eaCopy:
            view->EditCopy();
            break;
        case eaPaste:
            view->Paste();
            break;
        case eaSelectAll:
            view->SelectAll();
            break;
        case eaCrop:
            view->CropSelected();
            break;
        case eaDelete:
            view->DeleteSelected();
            break;
        case eaDeleteAll:
            view->DeleteAll();
            break;
        }
        return;
    }
    // A generic lambda, because the three Qt editor classes have these methods under the same
    // names but no common base class that declares them.
    auto run = [AAction](auto* AEdit) {
        switch (AAction) {
        case eaUndo:
            AEdit->undo();
            break;
        case eaCut:
            AEdit->cut();
            break;
        case eaCopy:
            AEdit->copy();
            break;
        case eaPaste:
            AEdit->paste();
            break;
        case eaSelectAll:
            AEdit->selectAll();
            break;
        // Crop, Delete and Delete all are playlist actions and do nothing in a text box.
        default:
            break;
        }
    };
    if (QLineEdit* e = FocusedLineEdit())
        run(e);
    else if (QPlainTextEdit* p = FocusedPlainEdit())
        run(p);
    else if (QTextEdit* t = FocusedTextEdit())
        run(t);
}

// Follows the same routing as RunEditAction, the active playlist view first and then the focused
// text box, so the two have to be changed together.
bool TPlaylistTabCommands::EditActionEnabled(TEditAction AAction) const
{
    if (TPlaylistFr* view = TPlaylistFr::ActiveFrame()) {
        switch (AAction) {
        case eaUndo:
            // For a playlist the undo history decides; for a text box, further down, having the
            // focus is enough, whether or not there is anything to undo.
            return view->Playlist()->CanUndo();
        case eaCut:
        case eaCopy:
        case eaDelete:
            return view->SelectedCount() > 0;
        case eaPaste:
            return !TPlaylistFr::PlaylistClipboardEmpty();
        // Select all, Crop and Delete all stay available in a playlist view, even with nothing
        // selected.
        default:
            return true;
        }
    }
    const bool textBox = FocusedLineEdit() || FocusedPlainEdit() || FocusedTextEdit();
    switch (AAction) {
    case eaUndo:
        return textBox;
    case eaDeleteAll:
        return false; // only while a playlist view has the focus
    default:
        return true;
    }
}
