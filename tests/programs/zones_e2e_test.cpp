// The real selvantro started offscreen on the "No sound" device with a profile whose
// work zones 2 and 3 and additional window hold every tab type they allow: the close
// saves the zone records and cart sets as they came, the notepad's text byte for byte,
// and a second start keeps them. A web tab opens at a loopback page, and a scheduler event
// that loads a second profile after start-up leaves that profile's web address saved.
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/tdatetime.h"
#include "program_run_fixture.h"
#include "scheduler/sv_scheduler.h"
#include "support/test_site.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMetaProperty>

#include <csignal>
#include <unistd.h>

namespace {

class ZonesE2E : public TProgramRun
{
protected:
    // The web engine as the web pane's tests run it (software rendering offscreen, no
    // sandbox for root), for the program started here; a loopback site of two pages that
    // notes each request.
    static void SetUpTestSuite()
    {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        qputenv("QT_QUICK_BACKEND", "software");
        if (::geteuid() == 0)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        Site = new TestUtil::TStaticSite({{"a.html", "<html><body><h1>Page A</h1></body></html>"},
                                          {"b.html", "<html><body><h1>Page B</h1></body></html>"}});
    }
    static void TearDownTestSuite()
    {
        delete Site;
        for (const char* v : {"QTWEBENGINE_CHROMIUM_FLAGS", "QT_QUICK_BACKEND", "QTWEBENGINE_DISABLE_SANDBOX"})
            qunsetenv(v);
    }
    static QString Url(const char* APage) { return Site->Url(APage); }
    static bool Requested(const char* APage) { return Site->Requested(APage); }

    static inline TestUtil::TStaticSite* Site = nullptr;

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
        Tab(z3, 1, "Web")->FileName = Url("a.html");
        TPlaylistTabs* zd = p.GetZoneDTabs();
        Tab(zd, 2, "More carts");
        Tab(zd, 7, "More notes")->NotepadContents = rtf;
        p.GetCartPanelSetZ2()->Add();
        Wall(p.GetCartPanelSetZ2(), 3, 2, 1, a);
        for (int i = 0; i < 2; ++i)
            p.GetCartPanelSetZ2()->Add();
        for (int i = 0; i < 4; ++i)
            p.GetCartPanelSetZ3()->Add();
        Wall(p.GetCartPanelSetZD(), 2, 2, 3, b);
        p.GetCartPanelSetZD()->Add();
        ASSERT_TRUE(p.Save(profile));
    }
    const QStringList input = Zones(profile, false);
    TProgramRun::Run({}, [] { return Requested("a.html"); });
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

// A scheduler event a few seconds after start runs "profile Second": that profile loads
// after start-up, its web tab opens at its address, and the close saves the address there.
TEST_F(ZonesE2E, AProfileLoadedByTheSchedulerKeepsItsWebAddress)
{
    {
        TProfileStd first;
        first.ScheduleState = true;
        ASSERT_TRUE(first.Save(Prog + "Profile/Default.prf"));
        TProfileStd second;
        second.WorkZones = 2;
        Tab(second.GetZone2Tabs(), 7, "Notes");
        Tab(second.GetZone2Tabs(), 1, "Web")->FileName = Url("b.html");
        ASSERT_TRUE(second.Save(Prog + "Profile/Second.prf"));
    }
    // Due ten seconds from now, and every minute after, should the start take longer.
    auto e = std::make_unique<TSchedule>();
    e->FileName = "profile Second";
    e->TaskName = "Switch";
    e->Time = IncSecond(Now(), 10);
    e->bRepeat = true;
    e->nRepeatPer = 1;
    SchedulerEvents().Add(std::move(e));
    QDir().mkpath(Prog + "Presets/Schedule");
    ASSERT_TRUE(SaveEvents(Prog + "Presets/Schedule/Default.sdl", soDoNotChangeCurrentFile));
    DoneSchedulerModule();

    TProgramRun::Run({}, [] { return Requested("b.html"); });
    TProfileStd saved;
    saved.Read(Prog + "Profile/Second.prf");
    ASSERT_EQ(saved.GetZone2Tabs()->Count(), 2);
    EXPECT_EQ(saved.GetZone2Tabs()->GetItem(1)->FileName, Url("b.html"));
    EXPECT_TRUE(TestUtil::ReadFile(Prog + "Profile/lastprofile.ini").contains("Second.prf"));
}

} // namespace
