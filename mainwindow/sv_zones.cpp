// The work zones' cart walls in the profile.
#include "mainwindow/sv_zones.h"

#include "controls/qvpagecontrol.h"
#include "foundation/com_collections.h"
#include "foundation/com_profile.h"
#include "foundation/sv_report.h"
#include "mainwindow/fr_cartmachine.h"
#include "mainwindow/fr_webbrowser.h"

#include <QVBoxLayout>

namespace {

// The page's first direct child of type T. The frames carry no meta-object of their own,
// so findChild<T> would answer any widget: the type is checked with dynamic_cast.
template <class T> T* PageFrame(TQVPageControl2* APages, int AIndex)
{
    QWidget* page = APages ? APages->GetPage(AIndex) : nullptr;
    if (!page)
        return nullptr;
    for (QObject* child : page->children())
        if (auto* frame = dynamic_cast<T*>(child))
            return frame;
    return nullptr;
}

} // namespace

TCartMachineFr* ZoneCartFrame(TQVPageControl2* APages, int AIndex)
{
    return PageFrame<TCartMachineFr>(APages, AIndex);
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

TWebBrowserFr* ZoneWebFrame(TQVPageControl2* APages, int AIndex)
{
    return PageFrame<TWebBrowserFr>(APages, AIndex);
}

void SaveZoneWebAddresses(TPlaylistTabs* ATabs, TQVPageControl2* APages)
{
    if (!ATabs)
        return;
    for (int i = 0; i < ATabs->Count(); ++i)
        if (ATabs->GetItem(i)->TabType == 1)
            if (TWebBrowserFr* fr = ZoneWebFrame(APages, i))
                ATabs->GetItem(i)->FileName = fr->LastNavAddress();
}

// A browser filling page AIndex (pages built before start-up finished stay empty).
static TWebBrowserFr* MakeZoneWebFrame(TQVPageControl2* APages, int AIndex)
{
    QWidget* page = APages ? APages->GetPage(AIndex) : nullptr;
    if (!page)
        return nullptr;
    auto* layout = qobject_cast<QVBoxLayout*>(page->layout());
    if (!layout && !page->layout()) {
        layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    auto* fr = new TWebBrowserFr(page);
    if (layout)
        layout->addWidget(fr);
    fr->show();
    return fr;
}

void InitZoneWebBrowsers(TPlaylistTabs* ATabs, TQVPageControl2* APages)
{
    if (!ATabs)
        return;
    for (int i = 0; i < ATabs->Count(); ++i)
        if (ATabs->GetItem(i)->TabType == 1)
            if (TWebBrowserFr* fr = ZoneWebFrame(APages, i) ? ZoneWebFrame(APages, i) : MakeZoneWebFrame(APages, i)) {
                fr->Init();
                fr->SetLastNavAddress(ATabs->GetItem(i)->FileName);
            }
}
