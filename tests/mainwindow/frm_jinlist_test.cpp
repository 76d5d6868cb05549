// The jingle list dialog: .lst files with and without a byte-order mark, saves read
// back byte for byte, load errors, and the dialog's OK, Cancel and volume.

#include "mainwindow/frm_jinlist.h"

#include "foundation/com_collections.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "platform/sys/sys_msgbox.h"
#include "playout/secondary_players_fixture.h"
#include "support/test_util.h"

#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Each test gets its own temporary data folder and a profile with ten jingle slots. Message boxes
// are collected in Boxes as "caption: text", and calls of the CheckJingles hook are counted in
// Checks, so a test can tell what the dialog did without a user.
class JingleList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetDataFolder(Dir.path());
        SetMainProfile(&Profile);
        Profile.JVol = 80;
        Profile.GetJingles()->Clear();
        // Slot 0 alone has a file, which makes a filled row and nine empty ones available to the
        // dialog test.
        for (int i = 0; i < 10; ++i)
            Profile.GetJingles()->Add()->Value = i == 0 ? "/j/one.mp3" : QString();
        SetMessageBoxNonInteractive(true);
        SetMessageBoxLogHook([this](const QString& t, const QString& c, int) { Boxes << c + ": " + t; });
        TfrmJinList::CheckJingles() = [this] { ++Checks; };
    }
    // The hooks capture this and the global profile pointer points at a member, so both are
    // cleared before the fixture is destroyed; otherwise later code could reach a dead object.
    void TearDown() override
    {
        TfrmJinList::FileDialog() = {};
        TfrmJinList::CheckJingles() = {};
        SetMessageBoxLogHook(nullptr);
        SetMainProfile(nullptr);
    }
    static QByteArray Utf16(const QString& AText)
    {
        QByteArray out("\xFF\xFE", 2);
        // A QString counts 16-bit units, hence two bytes for each one. The units are in the
        // machine's own order, which fits the FF FE mark on a little-endian machine.
        out.append(reinterpret_cast<const char*>(AText.utf16()), AText.size() * 2);
        return out;
    }
    QTemporaryDir Dir;
    TProfileStd Profile;
    QStringList Boxes;
    int Checks = 0;
};

} // namespace

TEST_F(JingleList, ListFiles)
{
    const struct
    {
        const char* Name;
        QByteArray Data;
        QStringList Expected;
    } cases[] = {
        {"utf16, 3 lines", Utf16("/a/\u00e9.mp3\r\n\r\n/c.mp3"), {"/a/\u00e9.mp3", "", "/c.mp3", "", "", "", "", "", "", ""}},
        {"ansi, 3 lines", QByteArray("/a/\xe9.mp3\r\n/b.mp3\r\n"), {"/a/\u00e9.mp3", "/b.mp3", "", "", "", "", "", "", "", ""}},
        {"12 lines", Utf16("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n0\r\n11\r\n12\r\n"),
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"}},
    };
    for (const auto& c : cases) {
        const QString f = Dir.path() + "/t.lst";
        TestUtil::WriteFile(f, c.Data);
        EXPECT_EQ(ReadJingleList(f), c.Expected) << c.Name;
    }
    const QString out = Dir.path() + "/out.lst";
    WriteJingleList(out, {"/a.mp3", "", "/c.mp3"});
    // Three rows go in and ten lines come out, each closed by CR LF: the seven missing rows are
    // written as empty lines.
    EXPECT_EQ(TestUtil::ReadFile(out), Utf16("/a.mp3\r\n\r\n/c.mp3\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"));
    EXPECT_THROW(ReadJingleList(Dir.path() + "/none.lst"), std::runtime_error);
}

TEST_F(JingleList, DialogRowsOkCancelAndVolume)
{
    {
        TfrmJinList dlg;
        // The tenth row is labelled 0, and column 1 shows the file name without its folder.
        EXPECT_EQ(dlg.ListView1->topLevelItem(9)->text(0), "0");
        EXPECT_EQ(dlg.ListView1->topLevelItem(0)->text(1), "one.mp3");
        EXPECT_EQ(dlg.tbVolume->value(), 80);
        dlg.UpdateButtons();
        EXPECT_FALSE(dlg.Button1->isEnabled());
        // Moving the slider writes straight to the profile without waiting for OK, which is why 55
        // survives the reject below.
        dlg.tbVolume->setValue(55);
        EXPECT_EQ(Profile.JVol, 55);
        dlg.SelectRow(0);
        dlg.UpdateButtons();
        EXPECT_TRUE(dlg.Button2->isEnabled());
        dlg.ClearRow();
        dlg.reject();
    }
    EXPECT_EQ(Profile.JVol, 55); // kept at Cancel
    EXPECT_EQ(Profile.GetJingles()->GetItem(0)->Value, "/j/one.mp3");
    EXPECT_EQ(Checks, 0);

    // Kind 0 picks a jingle, kind 1 a list to load, and the remaining kind a list to save. The
    // load answer names a file that was not created, so LoadList has to fail.
    TfrmJinList::FileDialog() = [this](int AKind, const QString& AFolder) {
        if (AKind == 0)
            return QString("/k/chosen.mp3");
        EXPECT_EQ(AFolder, Dir.path() + "/Presets/Jingles");
        return AFolder + (AKind == 1 ? "/missing.lst" : "/saved.lst");
    };
    TfrmJinList dlg;
    dlg.SelectRow(9);
    dlg.ChooseFile(); // the last row keeps the selection
    EXPECT_EQ(dlg.SelectedRow(), 9);
    // From row 3 the selection moves on to row 4 after a choice, ready for the next file; row 9
    // has no next row.
    dlg.SelectRow(3);
    dlg.ChooseFile();
    EXPECT_EQ(dlg.SelectedRow(), 4);
    EXPECT_EQ(dlg.LastDir, "/k");
    dlg.SaveList();
    EXPECT_EQ(ReadJingleList(Dir.path() + "/Presets/Jingles/saved.lst").value(3), "/k/chosen.mp3");
    const QStringList before = dlg.Rows();
    // A failed load must report one error and leave the rows as they were, not half replaced.
    dlg.LoadList();
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_TRUE(Boxes[0].startsWith("Error: An error occurred: "));
    EXPECT_EQ(dlg.Rows(), before);
    dlg.show();
    SecondaryTest::SaveScreen(dlg, "jingle_list");
    // OK copies the rows into the profile and runs the check once; the cancelled dialog above left
    // the count at 0.
    dlg.accept();
    EXPECT_EQ(Profile.GetJingles()->GetItem(3)->Value, "/k/chosen.mp3");
    EXPECT_EQ(Profile.GetJingles()->GetItem(9)->Value, "/k/chosen.mp3");
    EXPECT_EQ(Checks, 1);
}
