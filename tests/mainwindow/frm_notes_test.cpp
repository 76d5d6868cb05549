// The track notes window: note file names, switching notes on a fake clock, the
// automatic save, unbinding, and a note that cannot be read.

#include "mainwindow/frm_notes.h"

#include "foundation/com_settings.h"
#include "platform/sys/sys_msgbox.h"
#include "playout/secondary_players_fixture.h"
#include "support/test_util.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The window runs on a fake clock: F.Clock returns Now, so a test moves time on by adding
// milliseconds to Now and needs no waiting.
class NotesWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetDataFolder(Dir.path());
        SetMessageBoxNonInteractive(true);
        SetMessageBoxLogHook([this](const QString& t, const QString& c, int) { Boxes << c + ": " + t; });
        F.Clock = [this] { return Now; };
        F.PlaylistAreaRect = [] { return QRect(); };
    }
    void TearDown() override { SetMessageBoxLogHook(nullptr); }
    // The file has to exist on disk, because GetCommentFileName gives an empty name for a missing
    // track.
    QString Track(const QString& AName)
    {
        const QString path = Dir.path() + "/" + AName;
        TestUtil::WriteFile(path, "x");
        return path;
    }
    static QByteArray Utf16(const QString& AText)
    {
        QByteArray out("\xFF\xFE", 2);
        out.append(reinterpret_cast<const char*>(AText.utf16()), AText.size() * 2);
        return out;
    }
    // The note's name is set first and then acted on: SwitchNote is the step that saves the old
    // note and shows the new one. An empty name stands for a track without a note.
    void Switch(const QString& ANote)
    {
        F.SetTxFile(ANote);
        F.SwitchNote();
    }

    // Dir stands before F, so the window is destroyed while its folder still exists.
    QTemporaryDir Dir;
    TNotesFrm F;
    int64_t Now = 1000000;
    QStringList Boxes;
};

} // namespace

TEST_F(NotesWindow, NoteFileNames)
{
    EXPECT_TRUE(GetCommentFileName(Dir.path() + "/missing.mp3").isEmpty());
    QDir().mkpath(Dir.path() + "/a_b");
    QDir().mkpath(Dir.path() + "/a/b_c");
    // The two paths differ just in which separator is a slash and which an underscore. A note name
    // made by turning slashes into underscores would be the same for both, and two tracks would
    // share one note.
    const QString one = Track("a_b/c.mp3");
    QDir().mkpath(Dir.path() + "/a");
    const QString two = Track("a/b_c.mp3");
    const QString n1 = GetCommentFileName(one), n2 = GetCommentFileName(two);
    EXPECT_TRUE(n1.startsWith(Dir.path() + "/Txt/c_"));
    EXPECT_TRUE(n1.endsWith(".txt"));
    EXPECT_NE(n1, n2);
    EXPECT_EQ(GetCommentFileName(one), n1); // stable

    // A long name of two-byte characters (the file system allows 255 bytes) is cut to
    // 100 bytes at a character boundary; an odd limit would split one.
    const QString longName = QString(120, QChar(0xE9)) + "x.mp3";
    // The track name takes 245 bytes: 120 characters of two bytes, plus "x.mp3". Its first 100
    // bytes are 50 whole characters, and the cut leaves room for the underscore, the part after it
    // and ".txt" within 255 bytes.
    const QString n3 = QFileInfo(GetCommentFileName(Track(longName))).fileName();
    const QString base = n3.section('_', 0, 0);
    EXPECT_EQ(base.toUtf8().size(), 100);
    EXPECT_LE(n3.toUtf8().size(), 255);
}

TEST_F(NotesWindow, SwitchingShowsSavesAndCloses)
{
    const QString note1 = Dir.path() + "/Txt/one.txt";
    // On disk the lines end in CR LF, while the editor works with a single LF. The save has to put
    // the CR back, as the later comparisons show.
    TestUtil::WriteFile(note1, Utf16("First\r\nnote"));
    Switch(note1);
    EXPECT_TRUE(F.isVisible());
    EXPECT_EQ(F.Memo1->toPlainText(), "First\nnote");

    F.Memo1->moveCursor(QTextCursor::End);
    F.Memo1->insertPlainText(" typed");
    EXPECT_EQ(TestUtil::ReadFile(note1), Utf16("First\r\nnote")); // not yet: within 10 s
    // The save takes place inside an edit that comes more than 10 s after the last one counted:
    // the "!" brings both itself and the earlier " typed" into the file.
    Now += 10001;
    F.Memo1->insertPlainText("!");
    EXPECT_EQ(TestUtil::ReadFile(note1), Utf16("First\r\nnote typed!"));
    F.Memo1->insertPlainText("?");
    // Both question marks fall 0 and 5 s after that save, so the file stays behind the editor
    // until the switch below writes the rest.
    Now += 5000;
    F.Memo1->insertPlainText("?");
    EXPECT_EQ(TestUtil::ReadFile(note1), Utf16("First\r\nnote typed!"));

    Switch(QString()); // a track without a note: saved, cleared, closed
    EXPECT_EQ(TestUtil::ReadFile(note1), Utf16("First\r\nnote typed!??"));
    EXPECT_FALSE(F.isVisible());
    EXPECT_TRUE(F.Memo1->toPlainText().isEmpty());

    Switch(note1);
    EXPECT_EQ(F.Memo1->toPlainText(), "First\nnote typed!??");
    F.Memo1->selectAll();
    // Inserting an empty string over the selection removes the whole text, as a user would with
    // the Delete key.
    F.Memo1->insertPlainText(QString());
    Switch(QString()); // an emptied note is deleted
    EXPECT_FALSE(QFile::exists(note1));
}

TEST_F(NotesWindow, UnboundWindowKeepsItsNote)
{
    const QString note1 = Dir.path() + "/Txt/one.txt";
    TestUtil::WriteFile(note1, Utf16("Kept"));
    Switch(note1);
    // After N3 the window is in simple mode and no longer follows the track, so the empty switch
    // below neither clears nor closes it.
    F.N3->trigger();
    EXPECT_TRUE(F.SimpleMode());
    Switch(QString());
    EXPECT_EQ(F.Memo1->toPlainText(), "Kept");
    EXPECT_TRUE(F.isVisible());
}

TEST_F(NotesWindow, ANoteThatCannotBeReadIsNeverWritten)
{
    const QString bad = Dir.path() + "/Txt/bad.txt";
    // The length is given because the data holds a zero byte, and the literal is split so that the
    // "a" is not read as part of the hex number. After the mark come three bytes, an odd count
    // that cannot be whole 16-bit characters.
    const QByteArray odd("\xFF\xFE" "a\0b", 5);
    TestUtil::WriteFile(bad, odd);
    Switch(bad);
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_TRUE(Boxes[0].startsWith("Error: Error loading notes file: "));
    // Text typed after the failed load must not replace the unread file. Both ways to a save are
    // tried: switching to the same note again and leaving it.
    F.Memo1->insertPlainText("typed after the error");
    Switch(bad);
    Switch(QString());
    EXPECT_EQ(TestUtil::ReadFile(bad), odd);
}

TEST_F(NotesWindow, Screen)
{
    const QString note = Dir.path() + "/Txt/n.txt";
    TestUtil::WriteFile(note, Utf16("Talk over the intro: 12 s.\r\nMention the concert on Friday."));
    Switch(note);
    SecondaryTest::SaveScreen(F, "notes_window");
}
