// The work zones' cart walls in the profile.
#include "mainwindow/sv_zones.h"

#include "controls/qvpagecontrol.h"
#include "foundation/com_collections.h"
#include "foundation/com_profile.h"
#include "foundation/sv_report.h"
#include "mainwindow/fr_cartmachine.h"

TCartMachineFr* ZoneCartFrame(TQVPageControl2* APages, int AIndex)
{
    QWidget* page = APages ? APages->GetPage(AIndex) : nullptr;
    return page ? page->findChild<TCartMachineFr*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void SaveZoneCartWalls(TPlaylistTabs* ATabs, TQVPageControl2* APages, TCartPanelSet* ASet)
{
    if (!ATabs || !ASet)
        return;
    for (int i = 0; i < ATabs->Count(); ++i) {
        TCartPanelSetItem* item = ASet->Add();
        item->Caption.clear();
        if (ATabs->GetItem(i)->TabType != 2)
            continue;
        TCartMachineFr* fr = ZoneCartFrame(APages, i);
        if (!fr || !fr->CP)
            continue;
        StoreCartSet(fr->CP, item);
        item->HotKeyBase = fr->CP->HotKeyBase();
        item->OneAtATime = fr->CP->OneAtATime;
    }
}

void LoadZoneCartWalls(TPlaylistTabs* ATabs, TQVPageControl2* APages, const TCartPanelSet* ASet)
{
    if (!ATabs || !ASet)
        return;
    for (int i = 0; i < ATabs->Count() && i < ASet->Count(); ++i) {
        if (ATabs->GetItem(i)->TabType != 2)
            continue;
        TCartMachineFr* fr = ZoneCartFrame(APages, i);
        if (!fr || !fr->CP)
            continue;
        const TCartPanelSetItem* item = ASet->GetItem(i);
        if (!ApplyCartSet(item, fr->CP)) {
            LogEvent(QStringLiteral("Cart wall of tab %1 not loaded: %2 x %3 is outside 1..20")
                         .arg(ATabs->GetItem(i)->Caption)
                         .arg(item->Cols)
                         .arg(item->Rows),
                     rtError);
            continue;
        }
        fr->CP->SetHotKeyBase(item->HotKeyBase);
        fr->CP->OneAtATime = item->OneAtATime;
    }
}

void ChangeZoneCartFonts(TQVPageControl2* APages)
{
    const TProfile* p = MainProfile();
    if (!APages || !p)
        return;
    const QFont font = TFontToQFont(*p->GetCartWallFont());
    for (int i = 0; i < APages->PageCount(); ++i)
        if (TCartMachineFr* fr = ZoneCartFrame(APages, i)) {
            fr->SetFont(font);
            fr->UpdateLayout();
        }
}
