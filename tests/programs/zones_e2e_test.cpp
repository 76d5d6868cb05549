// The real selvantro started offscreen on the "No sound" device with a profile whose
// work zones 2 and 3 and additional window hold every tab type they allow: the close
// saves the zone records and cart sets as they came, the notepad's text byte for byte,
// and a second start keeps them.
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "program_run_fixture.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMetaProperty>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <unistd.h>

namespace {

class ZonesE2E : public TProgramRun
{
protected:
    QString MakeTone(int AIndex) { return TProgramRun::MakeTone(AIndex, "wav", 2); }
    void Run() { TProgramRun::Run({}); }
    static TPlaylistTab* Tab(TPlaylistTabs* ATabs, int AType, const QString& ACaption)
    {
        TPlaylistTab* t = ATabs->Add();
        t->TabType = AType;
        t->Caption = ACaption;
        return t;
    }
    static TCartPanelSetItem* Wall(TCartPanelSet* ASet, int ACols, int ARows, int ABase, const QString& AFN)
    {
        TCartPanelSetItem* item = ASet->Add();
        item->Cols = ACols;
        item->Rows = ARows;
        item->HotKeyBase = ABase;
        for (int i = 0; i < ACols * ARows; ++i) {
            TCartItem* c = item->GetCartItems()->Add();
            if (i == 1) {
                c->SetFN(AFN);
                c->SetTitle("Bed");
            }
        }
        return item;
    }
    // Every published field of every record, Cols left out (the lists fill their own) when
    // AWithCols is false; and each cart set item's grid, base, flag and carts.
    static QStringList Zones(const QString& AProfile, bool AWithCols)
    {
        TProfileStd p;
        p.Read(AProfile);
        QStringList out;
        const std::pair<const char*, TPlaylistTabs*> zones[] = {
            {"Z2", p.GetZone2Tabs()}, {"Z3", p.GetZone3Tabs()}, {"ZD", p.GetZoneDTabs()}};
        for (const auto& [name, tabs] : zones)
            for (int i = 0; i < tabs->Count(); ++i) {
                const TPlaylistTab* t = tabs->GetItem(i);
                const QMetaObject* mo = t->metaObject();
                for (int k = mo->propertyOffset(); k < mo->propertyCount(); ++k) {
                    const QMetaProperty prop = mo->property(k);
                    if (QByteArray(prop.name()) == "Cols") {
                        if (AWithCols)
                            for (int j = 0; j < t->GetCols()->Count(); ++j) {
                                const TMyColumn* c = t->GetCols()->GetItem(j);
                                out << QStringLiteral("%1.%2.Col%3=%4/%5/%6").arg(name).arg(i).arg(j).arg(c->Width).arg(c->Pos).arg(c->Visible);
                            }
                        continue;
                    }
                    if (QByteArray(prop.name()) == "PlaylistContents") // the player writes its own form
                        continue;
                    out << QStringLiteral("%1.%2.%3=%4").arg(name).arg(i).arg(prop.name(), prop.read(t).toStringList().join('|') +
                                                                                              prop.read(t).toString());
                }
            }
        const std::pair<const char*, TCartPanelSet*> sets[] = {
            {"S2", p.GetCartPanelSetZ2()}, {"S3", p.GetCartPanelSetZ3()}, {"SD", p.GetCartPanelSetZD()}};
        for (const auto& [name, set] : sets)
            for (int i = 0; i < set->Count(); ++i) {
                const TCartPanelSetItem* s = set->GetItem(i);
                out << QStringLiteral("%1.%2=%3x%4 base %5 one %6").arg(name).arg(i).arg(s->Cols).arg(s->Rows).arg(s->HotKeyBase).arg(s->OneAtATime);
                for (int j = 0; j < s->GetCartItems()->Count(); ++j)
                    out << QStringLiteral("%1.%2.%3=%4|%5").arg(name).arg(i).arg(j).arg(s->GetCartItems()->GetItem(j)->FN(),
                                                                                       s->GetCartItems()->GetItem(j)->Title());
            }
        out << QStringLiteral("WorkZones=%1 D=%2").arg(p.WorkZones).arg(p.WorkZoneD);
        return out;
    }

    // The lines that differ, "-" only in AWas, "+" only in AIs; empty when equal.
    static std::string Diff(const QStringList& AWas, const QStringList& AIs)
    {
        QStringList d;
        for (const QString& l : AWas)
            if (!AIs.contains(l))
                d << "- " + l;
        for (const QString& l : AIs)
            if (!AWas.contains(l))
                d << "+ " + l;
        if (d.isEmpty() && AWas != AIs)
            d << "same lines, other order";
        return d.join('\n').toStdString();
    }
};

TEST_F(ZonesE2E, EveryZoneTabSurvivesTwoRuns)
{
    const QString a = MakeTone(1), b = MakeTone(2);
    const QString profile = Prog + "Profile/Default.prf";
    const QString rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Sans;}}\\f0\\fs20 {\\b Morning show}\\par\n"
                        "{\\pntext\\'b7\\tab}{\\*\\pn\\pnlvlblt{\\pntxtb\\'b7}}First item\\par\n"
                        "{\\pntext\\'b7\\tab}Second item\\par\n}";
    QDir().mkpath(Tmp.path() + "/music");
    {
        TProfileStd p;
        p.WorkZones = 3;
        p.WorkZoneD = true;
        p.Zone3TabIndex = 9; // past the end: tab 0 shows, and is saved
        TPlaylistTabs* z2 = p.GetZone2Tabs();
        Tab(z2, 7, "Notes")->NotepadContents = rtf;
        Tab(z2, 2, "Carts");
        TPlaylistTab* search = Tab(z2, 3, "Search");
        search->LibraryId = -1;
        search->Folder = Tmp.path() + "/music";
        TPlaylistTab* sched = Tab(z2, 4, "Events");
        sched->ScheduleSortColumn = 1;
        sched->ScheduleSortDirection = 1;
        TPlaylistTabs* z3 = p.GetZone3Tabs();
        Tab(z3, 5, "Files")->FileName = Tmp.path() + "/music";
        TPlaylistTab* aux = Tab(z3, 6, "Aux");
        aux->PlaylistContents = "#EXTM3U\r\n" + a + "\r\n" + b + "\r\n";
        aux->AuxVolume = 500; // the player's slider tops out at 999
        Tab(z3, 8, "Stats")->StatPeriodIndex = 3;
        TPlaylistTabs* zd = p.GetZoneDTabs();
        Tab(zd, 2, "More carts");
        Tab(zd, 7, "More notes")->NotepadContents = rtf;
        p.GetCartPanelSetZ2()->Add();
        Wall(p.GetCartPanelSetZ2(), 3, 2, 1, a);
        for (int i = 0; i < 2; ++i)
            p.GetCartPanelSetZ2()->Add();
        for (int i = 0; i < 3; ++i)
            p.GetCartPanelSetZ3()->Add();
        Wall(p.GetCartPanelSetZD(), 2, 2, 3, b);
        p.GetCartPanelSetZD()->Add();
        ASSERT_TRUE(p.Save(profile));
    }
    const QStringList input = Zones(profile, false);
    Run();
    const QStringList first = Zones(profile, false);
    EXPECT_EQ(Diff(input, first), "");
    TProfileStd saved;
    saved.Read(profile);
    EXPECT_EQ(saved.GetZone2Tabs()->GetItem(0)->NotepadContents.toLatin1(), rtf.toLatin1());
    EXPECT_EQ(saved.GetZone3Tabs()->GetItem(1)->PlaylistContents.count(".wav"), 2);
    // The panes were built and saved: the search list's columns, the zone's shown tab.
    EXPECT_GT(saved.GetZone2Tabs()->GetItem(2)->GetCols()->Count(), 0);
    EXPECT_EQ(saved.Zone3TabIndex, 0);
    const QStringList withCols = Zones(profile, true);
    Run();
    EXPECT_EQ(Diff(withCols, Zones(profile, true)), "") << "the second start kept them";
}

} // namespace
