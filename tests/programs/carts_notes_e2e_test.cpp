// The real selvantro started offscreen on the "No sound" device from a program folder of
// its own: a profile's cart tab gets its wall at start-up and the close saves the same
// wall, twice over; a track's note file is shown and left byte for byte as it was.
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "mainwindow/frm_notes.h"
#include "program_run_fixture.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <csignal>
#include <unistd.h>

namespace {

class CartsNotesE2E : public TProgramRun
{
protected:
    QString MakeTone(int AIndex) { return TProgramRun::MakeTone(AIndex, "mp3", 3, QStringLiteral("Tone %1").arg(AIndex)); }
    // The cart tab's wall as the profile holds it: grid, base, flag and each cart.
    QStringList Wall(const QString& AProfile)
    {
        TProfileStd p;
        p.Read(AProfile);
        QStringList out;
        const TCartPanelSet* set = p.GetCartPanelSet();
        if (set->Count() < 2)
            return out;
        const TCartPanelSetItem* item = set->GetItem(1);
        out << QStringLiteral("%1x%2 base %3 one %4").arg(item->Cols).arg(item->Rows).arg(item->HotKeyBase).arg(item->OneAtATime);
        for (int i = 0; i < item->GetCartItems()->Count(); ++i) {
            const TCartItem* c = item->GetCartItems()->GetItem(i);
            out << QStringLiteral("%1|%2|%3|%4").arg(c->FN(), c->Title()).arg(c->Loop()).arg(c->Volume());
        }
        return out;
    }
};

TEST_F(CartsNotesE2E, ACartTabKeepsItsWallThroughTwoRuns)
{
    const QString tone = MakeTone(1);
    const QString profile = Prog + "Profile/Default.prf";
    {
        TProfileStd p;
        TPlaylistTabs* tabs = p.GetPlaylistTabs();
        tabs->Clear();
        TPlaylistTab* pl = tabs->Add();
        pl->TabType = 0;
        pl->Caption = "PL0";
        TPlaylistTab* cart = tabs->Add();
        cart->TabType = 2;
        cart->Caption = "Jingles";
        p.GetCartPanelSet()->Add(); // the playlist tab's empty item
        TCartPanelSetItem* set = p.GetCartPanelSet()->Add();
        set->Cols = 3;
        set->Rows = 2;
        set->HotKeyBase = 1;
        set->OneAtATime = true;
        for (int i = 0; i < 6; ++i) {
            TCartItem* c = set->GetCartItems()->Add();
            if (i == 1 || i == 4) {
                c->SetFN(tone);
                c->SetTitle(QStringLiteral("Cart %1").arg(i));
                c->SetVolume(50);
                c->SetLoop(i == 4);
            }
        }
        ASSERT_TRUE(p.Save(profile));
    }
    const QStringList before = Wall(profile);
    ASSERT_EQ(before.size(), 7);
    ASSERT_EQ(before[0], "3x2 base 1 one 1");

    // Each run must write the profile itself, or equality would prove nothing.
    const QDateTime old(QDate(2020, 1, 1), QTime(0, 0));
    auto age = [&] {
        QFile f(profile);
        return f.open(QIODevice::ReadWrite) && f.setFileTime(old, QFileDevice::FileModificationTime);
    };
    ASSERT_TRUE(age());
    Run({});
    EXPECT_GT(QFileInfo(profile).lastModified(), old);
    EXPECT_EQ(Wall(profile), before);
    ASSERT_TRUE(age());
    Run({});
    EXPECT_GT(QFileInfo(profile).lastModified(), old);
    EXPECT_EQ(Wall(profile), before) << "the second start showed the same wall";
}

TEST_F(CartsNotesE2E, TheNoteFileOfAPlayedTrackIsLeftAsItWas)
{
    const QString a = MakeTone(1), b = MakeTone(2);
    QDir().mkpath(Prog + "Txt");
    const QString note = GetCommentFileName(a);
    ASSERT_FALSE(note.isEmpty());
    const QByteArray text = QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char*>(u"Read slowly\r\n"), 26);
    TestUtil::WriteFile(note, text);
    const QString list = Tmp.path() + "/show.m3u8";
    TestUtil::WriteFile(list, ("#EXTM3U\r\n#EXTINF:3,One\r\n" + a + "\r\n#EXTINF:3,Two\r\n" + b + "\r\n").toUtf8());
    TestUtil::WriteFile(Prog + "autoexec.ini", "startplaylist\r\n");

    Run({"list", list}, [&] { return PlayedTracks().size() >= 2; });
    EXPECT_EQ(PlayedTracks().mid(0, 2), (QStringList{a, b}));
    EXPECT_EQ(TestUtil::ReadFile(note), text);
    EXPECT_EQ(QDir(Prog + "Txt").entryList(QDir::Files), QStringList{QFileInfo(note).fileName()});
}

} // namespace
