// The "Advanced" settings table: its rows, the pick list by property type, OK that
// writes only when every row converts, Cancel, and its edits against the view page's.
#include "lists_fixture.h"

#include "settings_dialogs/fr_settings_general.h"
#include "settings_dialogs/fr_settings_view.h"
#include "settings_dialogs/frm_advancedsettings.h"

#include "foundation/com_stream.h"
#include "services/sv_export.h"

#include <QBuffer>
#include <QImage>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace {

class Advanced : public ListsFixture
{
protected:
    // The row of a row text.
    static int Row(const TAdvancedSettingsFrm& AW, const QString& AText)
    {
        // A missing row is recorded as a failure and returned as -1. The ASSERT macros return
        // without a value and cannot be used in a function that returns an int.
        for (int i = 0; i < AW.Grid->rowCount(); ++i)
            if (AW.Grid->item(i, 0)->text() == AText)
                return i;
        ADD_FAILURE() << AText.toStdString();
        return -1;
    }
    // Both settings objects as one text, so comparing two snapshots also catches a write to a
    // property other than the edited one.
    QByteArray Settings() const { return ComponentToText(PlayerIni()) + ComponentToText(SystemIni()); }
};

} // namespace

TEST_F(Advanced, RowsShowTheCurrentValuesAndBooleansPick)
{
    TPlayerIni* ps = PlayerIni();
    ps->EventDirFromFilename = true;
    ps->DoNotActionWhenStoppedLegacy = false;
    // Row 9 below expects a plain text cell for this value, which shows that the pick list follows
    // the property's type and not what the value looks like.
    ps->UserTrayText = "True"; // a text that reads like a Boolean
    ps->CountStartTimeFor = 321;
    ps->SetTrackListSelectTimeout(4500);
    ps->InternalServerBufferSizeMs = 800;
    ps->ArtworkSize = 250;
    SystemIni()->UseAPEv2TagForFlac = true;
    SystemIni()->DisableMFCodecs = false;
    SystemIni()->StreamUserAgent = "Agent/2";
    // The settings above must be in place before the window is built, because its cells are
    // checked without a further load step.
    TAdvancedSettingsFrm w(nullptr);
    ASSERT_EQ(w.Grid->rowCount(), 41);
    ASSERT_EQ(w.Grid->columnCount(), 2);
    const TSettingsStringList list = TAdvancedSettingsFrm::BuildList();
    ASSERT_EQ(list.Count(), 41);
    EXPECT_EQ(list.GetInternalName(0), "PlayerIni.EventDirFromFilename");
    EXPECT_EQ(list.GetInternalName(25), "SystemIni.DisableVisThread");
    EXPECT_EQ(list.GetInternalName(40), "SystemIni.UseAPEv2TagForFlac");
    const struct
    {
        // Counted from 1, while the grid and the list count from 0: row 41 is index 40, the last
        // one.
        int Row; // from 1
        const char* Text;
        const char* Value;
        bool Pick;
    } rows[] = {
        {1, "Event editor - File browser starts in event directory", "True", true},
        {2, "Events - Legacy behavior for \"Do not action event when playlist is stopped\" option", "False", true},
        {9, "Text - Additional text for system tray icon", "True", false},
        {11, "Playlist - Start Time calculation track limit", "321", false},
        {22, "Audio - Do not use Media Foundation codecs", "False", true},
        {27, "Broadcast - Internal server buffer size (ms)", "800", false},
        {29, "Track List - Track selection timeout (ms)", "4500", false},
        {34, "Stream playback - User Agent", "Agent/2", false},
        {36, "Album Cover - image size for saving and export (px)", "250", false},
        {41, "Legacy - Use APEv2 tag for FLAC", "True", true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Row);
        EXPECT_EQ(w.Grid->item(r.Row - 1, 0)->text(), r.Text);
        EXPECT_EQ(list.Name(r.Row - 1), r.Text);
        EXPECT_EQ(list.Value(r.Row - 1), r.Value);
        EXPECT_EQ(w.CellValue(r.Row - 1), r.Value);
        auto* combo = qobject_cast<QComboBox*>(w.Grid->cellWidget(r.Row - 1, 1));
        // Text and number rows have no cell widget, so the cast gives null and the value lives in
        // the table item, which must then be editable.
        EXPECT_EQ(combo != nullptr, r.Pick);
        if (combo) {
            EXPECT_FALSE(combo->isEditable());
            EXPECT_EQ(combo->count(), 2);
        } else {
            EXPECT_TRUE(w.Grid->item(r.Row - 1, 1)->flags() & Qt::ItemIsEditable);
        }
    }
    // Every Boolean row, and only those, picks.
    int picks = 0;
    for (int i = 0; i < 41; ++i)
        picks += w.Grid->cellWidget(i, 1) != nullptr;
    // 22 pick rows out of 41 leave 19 that are typed.
    EXPECT_EQ(picks, 22);
    // A click shows the row's text above the grid.
    w.Grid->setCurrentCell(18, 1);
    EXPECT_TRUE(w.lbDescription->text().startsWith("Audio - Improve seeking"));
    // The tray text leaves "True" for any other text.
    w.SetCellValue(8, "On air");
    w.Grid->setCurrentCell(0, 0);
    w.show();
    Shot(&w, "advanced");
    ASSERT_TRUE(w.OkClick());
    EXPECT_EQ(ps->UserTrayText, "On air");
}

// A failing row must stop the whole OK. Each case puts one bad value between two good ones and
// compares the settings as text with a snapshot taken before.
TEST_F(Advanced, BadValueWritesNothingAndKeepsTheWindow)
{
    PlayerIni()->CountStartTimeFor = 50;
    PlayerIni()->StrTrackList = "Tracks";
    const QByteArray before = Settings();
    const struct
    {
        // The values fail in different ways: not a number, empty, beyond the 32-bit maximum of
        // 2147483647, a fraction where a whole number is needed, and a word that is no Boolean.
        const char* Row;
        const char* Value;
    } cases[] = {
        {"Playlist - Start Time calculation track limit", "abc"},
        {"Playlist - Start Time calculation track limit", ""},
        {"Playlist - Start Time calculation track limit", "99999999999"},
        {"Weather - data expiration (hours)", "12.5"},
        {"Playlist - Enable next track preload", "maybe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value);
        TAdvancedSettingsFrm w(nullptr);
        // This row would already be stored if OK wrote each row as soon as it converted; the one
        // after the bad row would be stored if OK merely skipped what failed.
        w.SetCellValue(3, "Changed"); // a good row before the bad one
        const int row = Row(w, c.Row);
        if (auto* combo = qobject_cast<QComboBox*>(w.Grid->cellWidget(row, 1))) {
            // The pick list offers no such word; a typed value arrives the same way.
            combo->setEditable(true);
            combo->setEditText(c.Value);
        } else {
            w.SetCellValue(row, c.Value);
        }
        w.SetCellValue(40 - 1, "777"); // and a good one after it (row 40)
        // Emptied for each case, so the count of one below means a single message for this OK.
        Boxes.clear();
        w.show();
        w.btOK->click();
        ASSERT_EQ(Boxes.size(), 1);
        EXPECT_TRUE(Boxes[0].startsWith("Error: ")) << Boxes[0].toStdString();
        EXPECT_TRUE(Boxes[0].contains(c.Row)) << Boxes[0].toStdString();
        EXPECT_TRUE(Boxes[0].contains(QString("\"%1\"").arg(c.Value))) << Boxes[0].toStdString();
        EXPECT_TRUE(w.isVisible());
        // Zero is also QDialog::Rejected, so it shows only that the window was not accepted; the
        // visibility check tells that it was not closed either.
        EXPECT_EQ(w.result(), 0);
        // The selection moves to the refused row, so the user lands on the value to correct.
        EXPECT_EQ(w.Grid->currentRow(), row);
        EXPECT_EQ(Settings(), before);
    }
}

TEST_F(Advanced, GoodOkWritesEveryRowThroughTheSetters)
{
    TAdvancedSettingsFrm w(nullptr);
    const struct
    {
        // Words count in either case, and a number counts as true unless it is zero, so "-3"
        // stores true. The expected results alternate, so from the second pass on a write that did
        // not happen would leave the wrong value behind.
        const char* Value;
        bool Stored;
    } booleans[] = {{"1", true}, {"0", false}, {"true", true}, {"FALSE", false}, {"-3", true}};
    const int preload = Row(w, "Playlist - Enable next track preload");
    // One window serves all passes: OkClick stores and returns true, and the next pass edits the
    // same grid again.
    for (const auto& b : booleans) {
        SCOPED_TRACE(b.Value);
        auto* combo = qobject_cast<QComboBox*>(w.Grid->cellWidget(preload, 1));
        combo->setEditable(true);
        combo->setEditText(b.Value);
        w.SetCellValue(Row(w, "Playlist Text - Teaser"), "Teaser!");
        // 90000 comes back as 30000, which would not happen if the value went into the field past
        // the setter.
        w.SetCellValue(Row(w, "Track List - Track selection timeout (ms)"), "90000");
        // The blanks around the 7 must not make the conversion fail.
        w.SetCellValue(Row(w, "Stream playback - Network connect attempts"), " 7 ");
        w.SetCellValue(Row(w, "Audio - Disable tag reading"), "True");
        Boxes.clear();
        ASSERT_TRUE(w.OkClick());
        EXPECT_EQ(Boxes, QStringList{"Information: Some configuration changes will only take effect after Selvantro "
                                     "is restarted"});
        EXPECT_EQ(PlayerIni()->Preload, b.Stored);
        EXPECT_EQ(PlayerIni()->StrTeaser, "Teaser!");
        EXPECT_EQ(PlayerIni()->TrackListSelectTimeout(), 30000); // the setter's own limit
        EXPECT_EQ(PlayerIni()->StreamRestartAttempts, 7);
        EXPECT_TRUE(SystemIni()->DisableTags);
    }
    // A value still in its cell editor at OK counts.
    const int limit = Row(w, "Playlist - Start Time calculation track limit");
    w.show();
    w.Grid->setCurrentCell(limit, 1);
    w.Grid->editItem(w.Grid->item(limit, 1));
    // The preload row's combo box was made editable above and has a line edit of its own.
    // findChild prefers the most direct match, so it returns the cell editor, a child of the
    // viewport itself.
    auto* editor = w.Grid->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText("77");
    // A click made by code does not move the focus, so the editor is still open with its text when
    // OK runs, and OK has to take the 77 from it.
    w.btOK->click();
    EXPECT_EQ(PlayerIni()->CountStartTimeFor, 77);
    EXPECT_EQ(w.result(), int(QDialog::Accepted));

    // Through the General page's button, modally; OK closes it with OK.
    Open(0);
    auto* general = static_cast<TGeneralSettingsFr*>(Dialog->Page(0));
    ASSERT_TRUE(general);
    EXPECT_TRUE(general->btnAdvanced->isEnabled());
    // Neither Accepted (1) nor Rejected (0), so a value left at -1 shows that the dialog was never
    // run.
    int result = -1;
    // Takes the place of the modal loop: it edits and closes the window itself, and its return
    // value is the dialog's result. It runs within the button's click, so the checks can follow
    // directly.
    OnExec = [&](QDialog* ADialog) {
        auto* a = static_cast<TAdvancedSettingsFrm*>(ADialog);
        a->SetCellValue(Row(*a, "Weather - data expiration (hours)"), "9");
        a->btOK->click();
        result = a->result();
        return result;
    };
    general->btnAdvanced->click();
    EXPECT_EQ(Picks.last(), "exec AdvancedSettingsFrm");
    EXPECT_EQ(result, int(QDialog::Accepted));
    EXPECT_EQ(PlayerIni()->WeatherValidPeriod, 9);
}

TEST_F(Advanced, CancelChangesNothing)
{
    const QByteArray before = Settings();
    TAdvancedSettingsFrm w(nullptr);
    // "12" reads as a whole number and as a text alike, so unchanged settings point to Cancel and
    // not to a value that failed to convert.
    for (int i = 0; i < w.Grid->rowCount(); ++i)
        if (!w.Grid->cellWidget(i, 1))
            w.SetCellValue(i, "12");
    w.show();
    w.btCancel->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(Boxes.isEmpty());
    EXPECT_EQ(Settings(), before);
}

// The view page loads its controls before the advanced window changes the same two settings, so it
// holds old values when the dialog's OK runs. Writing those back unchanged would undo the advanced
// edits.
TEST_F(Advanced, ItsEditsOutliveTheViewPageAtTheDialogsOk)
{
    SystemIni()->DisableVisThread = false;
    PlayerIni()->StrStreamHideURL = "Old name";
    Open(0);
    auto* view = static_cast<TViewSettingsFr*>(Dialog->Page(5, 0));
    ASSERT_FALSE(view->chDisableVis->isChecked());
    ASSERT_EQ(view->edStreamHideURL->text(), "Old name");
    OnExec = [&](QDialog* ADialog) {
        auto* a = static_cast<TAdvancedSettingsFrm*>(ADialog);
        // Index 25 is SystemIni.DisableVisThread, the name the list gives for it in the first
        // test.
        a->SetCellValue(25, "True");     // row 26
        a->SetCellValue(9, "New name");  // row 10
        a->btOK->click();
        return a->result();
    };
    static_cast<TGeneralSettingsFr*>(Dialog->Page(0))->btnAdvanced->click();
    // The advanced window stores at its own OK, before the settings dialog is confirmed.
    ASSERT_TRUE(SystemIni()->DisableVisThread);
    ASSERT_TRUE(Dialog->Button1Click());
    EXPECT_TRUE(SystemIni()->DisableVisThread);
    EXPECT_EQ(PlayerIni()->StrStreamHideURL, "New name");
}

TEST_F(Advanced, ArtworkSizeReachesTheNextExport)
{
    PlayerIni()->ArtworkExport = true;
    PlayerIni()->ArtworkExportFileName = "\\art.png";
    {
        TAdvancedSettingsFrm w(nullptr);
        // The new size is set through the window, which is gone again before the export starts, so
        // the export must take it from the settings.
        w.SetCellValue(Row(w, "Album Cover - image size for saving and export (px)"), "500");
        ASSERT_TRUE(w.OkClick());
    }
    // The cover is smaller than the target, so the export has to enlarge it: 40 to 500 is a factor
    // of 12.5, which takes the height from 30 to 375. Only the longer side is checked.
    QImage cover(40, 30, QImage::Format_RGB32);
    cover.fill(qRgb(10, 120, 200));
    QByteArray jpeg;
    QBuffer buf(&jpeg);
    buf.open(QIODevice::WriteOnly);
    cover.save(&buf, "JPEG");
    // The export is handed the address of a local array, which stays alive until the export has
    // been shut down and the pointer is replaced by null.
    SetExportArtwork(&jpeg);
    ExportArtwork(); // as at the next track
    // The picture may be written after ExportArtwork returns, so the file is read only once the
    // export is idle.
    ASSERT_TRUE(WaitExportIdle(30000));
    ShutdownExport(2000);
    SetExportArtwork(nullptr);
    const QImage written(Data + "art.png");
    ASSERT_FALSE(written.isNull());
    EXPECT_EQ(qMax(written.width(), written.height()), 500);
}
