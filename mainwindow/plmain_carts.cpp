// The main window's cart keys, notes window and the main area's cart and web tabs.
#include "mainwindow/plmain_carts.h"

#include "controls/qvpagecontrol.h"
#include "foundation/com_profile.h"
#include "mainwindow/fr_cartmachine.h"
#include "mainwindow/frm_notes.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_zones.h"
#include "mainwindow/plmain_profilewindow.h"
#include "mainwindow/plmain_hooks.h"
#include "mainwindow/plmain_tabs.h"
#include "mainwindow/sv_zones.h"

// Sets up the notes window and cart hooks, and holds the main window's methods for notes, carts
// and web tabs. The hooks only store lambdas here, so nothing is made or closed until one is
// called. The create hook publishes its window through SetNotesForm, and the close hook,
// ApplyNotes and ToggleNotesWindow reach it through NotesForm, doing nothing while that is null.
// The remaining TForm1 methods forward to the playlist tabs, the zones and free functions.
void BindCartsAndNotes()
{
    TCoreHooks& h = CoreHooks();
    // The one notes window, owned by the main window and only shown and hidden.
    h.CreateNotesWindow = [](QWidget* AMainWindow) {
        auto* notes = new TNotesFrm(AMainWindow);
        QObject::connect(notes, &QObject::destroyed, [notes] {
            // Cleared only while it still names this window, so destroying an old one cannot
            // unregister a newer one.
            if (NotesForm() == notes)
                SetNotesForm(nullptr);
        });
        if (auto* form = dynamic_cast<TForm1*>(AMainWindow); form && form->pcPlaylist) {
            TQVPageControl2* area = form->pcPlaylist;
            notes->PlaylistAreaRect = [area] {
                // Worked out at each call, so it follows the main window as it moves; a hidden
                // area gives an empty rectangle.
                return area->isVisible() ? QRect(area->mapToGlobal(QPoint(0, 0)), area->size()) : QRect();
            };
        }
        SetNotesForm(notes);
    };
    h.CloseNotesWindow = [] {
        if (TNotesFrm* notes = NotesForm())
            notes->close();
    };
    CartMachineHooks().ProfileChanged = [] {
        if (TForm1* form = MainForm(); form && form->Profiles())
            form->Profiles()->MarkProfileChanged();
    };
}

void TMainProfileWindow::ApplyNotes(const TProfileStd& AProfile, const QString& APosFile)
{
    if (TNotesFrm* notes = NotesForm()) {
        notes->ApplyProfile(TFontToQFont(*AProfile.GetNotesFont()), APosFile);
        notes->SetSimpleMode(AProfile.NotesReadTag);
    }
}

void TForm1::ToggleNotesWindow()
{
    if (TNotesFrm* notes = NotesForm())
        notes->setVisible(!notes->isVisible());
}

bool TForm1::InWebBrowser()
{
    return PlaylistTabCommands(this)->InWebBrowser();
}

bool TForm1::ProcessCartHotKey(int AVirtualKey, Qt::KeyboardModifiers AShift)
{
    // The leading :: is needed: without it the name finds this method, which would call itself for
    // ever.
    return ::ProcessCartHotKey(AVirtualKey, AShift);
}

void TForm1::LoadZoneCartWalls()
{
    if (TProfileStd* p = MainProfile())
        ::LoadZoneCartWalls(p->GetPlaylistTabs(), pcPlaylist, p->GetCartPanelSet());
    ZoneCommands(this)->LoadWorkZoneCartWalls();
}

void TForm1::InitZoneWebBrowsers()
{
    if (TProfileStd* p = MainProfile())
        ::InitZoneWebBrowsers(p->GetPlaylistTabs(), pcPlaylist);
    ZoneCommands(this)->InitWorkZoneWebBrowsers();
}
