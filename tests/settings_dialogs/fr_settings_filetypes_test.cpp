// The File Types page: the editor's round trip, the at-once stores and their guards,
// add, delete, defaults, reordering, the identifier check at OK and the colours.
#include "lists_fixture.h"

#include "settings_dialogs/fr_settings_filetypes.h"
#include "settings_dialogs/frm_selectft.h"

#include "controls/qv_gdipcolor.h"
#include "controls/qv_lbar.h"
#include "foundation/sv_utils.h"
#include "support/test_util.h"
#include "foundation/com_stream.h"
#include "foundation/qv_translate.h"

#include <QScreen>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QPushButton>
#include <QTreeWidget>

namespace {

// Drives the File Types page inside the settings dialog and reads the results straight from the
// profile's array of file types. Most tests prepare entries first, then open the page, work its
// controls and compare the array, because the editor stores a change at once and not at OK. Row n
// of the list stands for entry n + 2, so row 0 is Type(2). Message boxes, pickers and nested
// dialogs go through hooks and prepared answers that the tests set beforehand, and what was asked
// is read from records such as Boxes, Picks and Trace.
class FileTypesPage : public ListsFixture
{
protected:
    // Page 1 must be this page, as the cast is not checked at run time and the expectation only
    // catches null. A test that opens the page a second time has to go on with the pointer
    // returned then.
    TFileTypesSettingsFr* OpenPage()
    {
        Open(1);
        auto* p = static_cast<TFileTypesSettingsFr*>(Dialog->Page(1));
        EXPECT_TRUE(p);
        return p;
    }
    TFileTypesArray* Types() const { return Profile->GetFileTypes(); }
    // The index counts from the start of the array, including the two entries that the list leaves
    // out.
    TPlFileType* Type(int AIdx) const { return Types()->GetItem(AIdx); }
    QStringList Names() const
    {
        QStringList r;
        for (int i = 0; i < Types()->Count(); ++i)
            r << Type(i)->Name;
        return r;
    }
    // Texts in row order, so one comparison with Names().mid(2) checks the offset, the order and
    // the number of rows together.
    static QStringList Rows(const QListWidget* AList)
    {
        QStringList r;
        for (int i = 0; i < AList->count(); ++i)
            r << AList->item(i)->text();
        return r;
    }
};

} // namespace

TEST_F(FileTypesPage, ListsFromTheThirdEntryAndDeletesThroughTheOffset)
{
    TFileTypesSettingsFr* p = OpenPage();
    EXPECT_EQ(Dialog->CurrentPageIndex(), 1);
    EXPECT_EQ(Rows(p->ListView1), Names().mid(2));
    EXPECT_EQ(p->ListView1->currentRow(), 0);
    EXPECT_EQ(p->ed_Name->text(), "Commercial");
    EXPECT_TRUE(p->lbIdentSearch->text().endsWith(":"));

    const QStringList before = Names();
    p->BitBtn9->click(); // the box answers OK, not Yes: nothing goes
    EXPECT_EQ(Names(), before);
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_EQ(Boxes[0], "Delete: " + MsgStr(31));
    // From here the question is answered with Yes. The hook gets the text before the caption, but
    // the record is kept as "caption: text" like the other entries in Boxes.
    SettingsDialogHooks().MessageBox = [this](const QString& t, const QString& c, uint32_t f) {
        Boxes << c + ": " + t;
        EXPECT_EQ(f, MB_YESNO | MB_ICONQUESTION);
        return IDYES;
    };
    p->BitBtn9->click();
    QStringList expect = before;
    // Row 0 is selected, so entry 0 + 2 has to go. Deleting by the bare row number would take
    // entry 0.
    expect.removeAt(2);
    EXPECT_EQ(Names(), expect);
    EXPECT_EQ(Rows(p->ListView1), expect.mid(2));
    EXPECT_EQ(p->ed_Name->text(), "Station ID"); // the next type is loaded

    // Defaults: six more, duplicates included.
    p->btAddDefault->click();
    // The profile starts with ten entries and one was deleted, so 9 + 6 = 15. The six added names
    // equal those from index 4 of the first list, which are all still present: adding defaults
    // does not look for duplicates.
    EXPECT_EQ(Types()->Count(), expect.size() + 6);
    EXPECT_EQ(Names().mid(expect.size()), before.mid(4));
    EXPECT_EQ(Boxes.last(), "Default file types: " + MsgStr(65));
    EXPECT_EQ(p->ListView1->count(), Types()->Count() - 2);
}

TEST_F(FileTypesPage, AddNamesByTheCountAfterAppending)
{
    struct Case
    {
        int Entries;
        const char* Name;
        const char* Id;
    };
    // The cases run from the highest count down, because the loop below can only remove entries.
    // The number in the name is the count after appending, 10 + 1 = 11, and the identifier pads it
    // to two digits, so 4 gives ":FType04".
    for (const Case c : {Case{10, "Type 11", ":FType11"}, Case{9, "Type 10", ":FType10"}, Case{3, "Type 4", ":FType04"}}) {
        while (Types()->Count() > c.Entries)
            Types()->Delete(Types()->Count() - 1);
        // Opened after the array was cut, so that the rows match the entries left.
        TFileTypesSettingsFr* p = OpenPage();
        p->BitBtn8->click();
        ASSERT_EQ(Types()->Count(), c.Entries + 1);
        EXPECT_EQ(Type(c.Entries)->Name, c.Name);
        EXPECT_EQ(Type(c.Entries)->Id, c.Id);
        // The new entry is last in the array and gets selected: index 10 is row 8, index 3 is row
        // 1.
        EXPECT_EQ(p->ListView1->currentRow(), c.Entries - 2);
        EXPECT_EQ(p->ed_ID->text(), c.Id);
        // Taken out of the array directly, behind the page's back. This does no harm to the next
        // round, which opens the page again before using it.
        Types()->Delete(c.Entries);
    }
}

// Each control against its property: what the editor shows, what a change stores.
TEST_F(FileTypesPage, EditorRoundTrip)
{
    // Entry 3 is row 1. Everything is set before the page opens, and each value differs from the
    // one stored later, so a control that fails to load or to store shows up.
    TPlFileType* t = Type(3);
    t->Name = "Jingle";
    t->Id = "jing";
    t->IdentSearch = 1;
    t->FileTypeFolders = "/srv/jingles";
    t->Amp = -7;
    t->DoNotSendTitle = false;
    t->CustomTitleFormat = true;
    t->CustomTitleFormatStr = "%artist!";
    t->IncludeInReport = false;
    t->VoiceTrack = true;
    t->UseBed = true;
    t->BedFilename = "/srv/bed.wav";
    t->BedLevel = -12;
    t->SkipAfterScheduled = true;
    t->SkipAfterFileTypes = true;
    t->SkipBeforeFileTypes = false;
    TFileTypesSettingsFr* p = OpenPage();
    // Row 0 is current after opening; this change of row loads entry 3 into the editor.
    p->ListView1->setCurrentRow(1);

    // Shown and Change are functions, so a control is read or changed when the loops call them and
    // not while the table is built. Prop is the property name used to read the stored value back.
    struct Row
    {
        const char* Prop;
        std::function<QVariant()> Shown;
        QVariant Loaded;
        std::function<void()> Change;
        QVariant Stored;
    };
    const Row rows[] = {
        {"Name", [&] { return QVariant(p->ed_Name->text()); }, "Jingle", [&] { p->ed_Name->setText("Bumper"); }, "Bumper"},
        {"Id", [&] { return QVariant(p->ed_ID->text()); }, "jing", [&] { p->ed_ID->setText("bump"); }, "bump"},
        {"IdentSearch", [&] { return QVariant(p->cbIdentSearch->currentIndex()); }, 1,
         [&] { p->cbIdentSearch->setCurrentIndex(0); }, 0},
        {"FileTypeFolders", [&] { return QVariant(p->edFileTypeFolder->text()); }, "/srv/jingles",
         [&] { p->edFileTypeFolder->setText("/srv/b"); }, "/srv/b"},
        {"Amp", [&] { return QVariant(int(p->tb_adamp->Value())); }, -7, [&] { p->tb_adamp->SetValue(12.f); }, 12},
        {"CustomTitleFormatStr", [&] { return QVariant(p->edFTTitleFormat->text()); }, "%artist!",
         [&] { p->edFTTitleFormat->setText("%title"); }, "%title"},
        {"CustomTitleFormat", [&] { return QVariant(p->cbFTTitle->currentIndex() == 1); }, true,
         [&] { p->cbFTTitle->setCurrentIndex(0); }, false},
        {"IncludeInReport", [&] { return QVariant(p->chIncludeInReport->isChecked()); }, false,
         [&] { p->chIncludeInReport->setChecked(true); }, true},
        {"VoiceTrack", [&] { return QVariant(p->chVoiceTrack->isChecked()); }, true,
         [&] { p->chVoiceTrack->setChecked(false); }, false},
        {"UseBed", [&] { return QVariant(p->chUseBed->isChecked()); }, true, [&] { p->chUseBed->setChecked(false); }, false},
        {"BedFilename", [&] { return QVariant(p->edBedFilename->text()); }, "/srv/bed.wav",
         [&] { p->edBedFilename->setText("/srv/x.mp3"); }, "/srv/x.mp3"},
        {"BedLevel", [&] { return QVariant(int(p->tbFTBedLevel->Value())); }, -12, [&] { p->tbFTBedLevel->SetValue(25.f); },
         25},
        {"SkipAfterScheduled", [&] { return QVariant(p->chSkipAfterScheduled->isChecked()); }, true,
         [&] { p->chSkipAfterScheduled->setChecked(false); }, false},
        {"SkipAfterFileTypes", [&] { return QVariant(p->chSkipAfterFileTypes->isChecked()); }, true,
         [&] { p->chSkipAfterFileTypes->setChecked(false); }, false},
        {"SkipBeforeFileTypes", [&] { return QVariant(p->chSkipBeforeFileTypes->isChecked()); }, false,
         [&] { p->chSkipBeforeFileTypes->setChecked(true); }, true},
    };
    // All controls are compared before the first one is changed, so that no change can disturb
    // what another control was loaded with.
    for (const Row& r : rows)
        EXPECT_EQ(r.Shown(), r.Loaded) << r.Prop;
    // The title edit is enabled only with the custom choice, and each skip button follows its own
    // box: ticked for "after", not ticked for "before". After the changes below all three states
    // are reversed.
    EXPECT_TRUE(p->edFTTitleFormat->isEnabled());
    EXPECT_TRUE(p->btSkipFT->isEnabled());
    EXPECT_FALSE(p->btSkipBeforeFT->isEnabled());
    for (const Row& r : rows) {
        r.Change();
        EXPECT_EQ(t->property(r.Prop), r.Stored) << r.Prop; // at once, without OK
    }
    // The row text follows the name edit without a reload of the list.
    EXPECT_EQ(p->ListView1->item(1)->text(), "Bumper");
    EXPECT_FALSE(p->edFTTitleFormat->isEnabled());
    EXPECT_FALSE(p->btSkipFT->isEnabled());
    EXPECT_TRUE(p->btSkipBeforeFT->isEnabled());
    // The bars: the amp keeps the whole part, the bed level rounds.
    p->tb_adamp->SetValue(-3.f);
    EXPECT_EQ(t->Amp, -3);

    // "Do not send title", then "Use custom title".
    p->cbFTTitle->setCurrentIndex(2);
    // Index 2 stands for DoNotSendTitle and index 1 for CustomTitleFormat. Choosing one clears the
    // other flag, and index 0 left both off.
    EXPECT_TRUE(t->DoNotSendTitle);
    EXPECT_FALSE(t->CustomTitleFormat);
    p->cbFTTitle->setCurrentIndex(1);
    EXPECT_FALSE(t->DoNotSendTitle);
    EXPECT_TRUE(t->CustomTitleFormat);
    // Now both flags are set, which the combo box itself does not produce.
    t->DoNotSendTitle = true; // load: do-not-send wins over custom
    // Selecting the row that is already current would emit no change in Qt, so the test leaves the
    // row and comes back to load the entry again.
    p->ListView1->setCurrentRow(0);
    p->ListView1->setCurrentRow(1);
    EXPECT_EQ(p->cbFTTitle->currentIndex(), 2);
}

TEST_F(FileTypesPage, PickersStoreWhereTheyShould)
{
    TFileTypesSettingsFr* p = OpenPage();
    TPlFileType* t = Type(2);
    t->FileTypeFolders = "/old";
    // The folder was set after the page had loaded row 0; going away and back brings it into the
    // editor.
    p->ListView1->setCurrentRow(1);
    p->ListView1->setCurrentRow(0);

    FolderAnswer = "/srv/ads";
    p->btFileTypeFolder->click();
    // The picker starts from the stored folder, and its answer is stored in the entry straight
    // away.
    EXPECT_EQ(Picks.last(), "folder /old");
    EXPECT_EQ(t->FileTypeFolders, "/srv/ads");

    FileAnswer = "/music/bed.ogg";
    p->btBedFilename->click();
    EXPECT_TRUE(Picks.last().startsWith("open " + GetPlayableExtensionsFilter() + " |")) << Picks.last().toStdString();
    EXPECT_EQ(t->BedFilename, "/music/bed.ogg");

    // The skip pickers work on the type's own lists, enabled by their boxes.
    p->chSkipAfterFileTypes->setChecked(true);
    QStringList* edited = nullptr;
    // Stands in for running the dialog: it loads, ticks one type and stores as a user would, then
    // reports acceptance. A dialog of another kind is rejected.
    OnExec = [&](QDialog* ADialog) {
        auto* shown = dynamic_cast<TSelectFTFrm*>(ADialog);
        if (!shown)
            return int(QDialog::Rejected);
        edited = shown->FTList;
        shown->LoadList();
        shown->clbTypes->item(1)->setCheckState(Qt::Checked);
        shown->StoreList();
        return int(QDialog::Accepted);
    };
    p->btSkipFT->click();
    // Compares addresses, not contents: the picker must work on the entry's own list. A copy would
    // lose the choice.
    EXPECT_EQ(edited, &t->SkipFTList);
    // Row 1 of the picker is entry 3, so this list too begins at the third entry. What gets stored
    // is the name of the type.
    EXPECT_EQ(t->SkipFTList, QStringList({Type(3)->Name}));
    p->chSkipBeforeFileTypes->setChecked(true);
    p->btSkipBeforeFT->click();
    EXPECT_EQ(edited, &t->SkipBeforeFTList);
}

TEST_F(FileTypesPage, ColoursEqualToThePlaylistsAreStoredAsNone)
{
    // Greys have the same value in all three bytes, so the order of red and blue cannot affect
    // these comparisons. They are set before opening because the page takes the playlist's colours
    // as its base.
    Profile->PlaylistBg = 0x202020;
    Profile->GetMainFont()->Color = 0xE0E0E0;
    TFileTypesSettingsFr* p = OpenPage();
    TPlFileType* t = Type(2); // Commercial: a font colour of its own
    // The entry must start with a colour of its own, or the clNone expected further down would
    // prove nothing.
    ASSERT_NE(t->Color, clNone);
    EXPECT_EQ(p->PreviewBack(), 0x202020u);
    EXPECT_EQ(p->ListView1->item(0)->background().color(), QColor(0x20, 0x20, 0x20));

    // A chosen colour; then the playlist's own, which becomes clNone.
    ColorAnswer = QColor(0x11, 0x22, 0x33);
    // The action is found by its object name and triggered without opening the menu. ColorAnswer
    // is what the colour dialog hands back.
    p->pmColors->findChild<QAction*>("mnBackColor")->trigger();
    EXPECT_EQ(t->BackColor, RGBColor(0x11, 0x22, 0x33));
    EXPECT_EQ(p->ListView1->item(0)->background().color(), QColor(0x11, 0x22, 0x33));
    ColorAnswer = QColor(0xE0, 0xE0, 0xE0);
    p->pmColors->findChild<QAction*>("mnFontColor")->trigger();
    // 0xE0E0E0 is the playlist's font colour set above, so it is stored as "none" and not as a
    // fixed value.
    EXPECT_EQ(t->Color, clNone);
    // Cancelled: stored as it stands.
    ColorAnswer = QColor();
    p->pmColors->findChild<QAction*>("mnBackColor")->trigger();
    EXPECT_EQ(t->BackColor, RGBColor(0x11, 0x22, 0x33));
    p->Button8->click(); // Reset
    EXPECT_EQ(t->Color, clNone);
    EXPECT_EQ(t->BackColor, clNone);

    // clNone follows a later change of the playlist colours.
    Profile->PlaylistBg = 0x0000FF;
    Profile->GetMainFont()->Color = 0x00FF00;
    // The entry was reset to clNone, so the reopened page must show the new playlist colours
    // although the entry itself has not changed.
    p = OpenPage();
    EXPECT_EQ(p->PreviewBack(), 0x0000FFu);
    EXPECT_EQ(p->PreviewFont(), 0x00FF00u);
    EXPECT_EQ(p->ListView1->item(0)->foreground().color(), QColor(0, 0xFF, 0));

    // A system colour that was not touched keeps its stored form when another control stores.
    t->Color = clWindowText;
    p = OpenPage();
    // Editing the name stores into the entry. If that store wrote the colour as resolved for
    // display, the entry would no longer follow the system colour.
    p->ed_Name->setText("Ads");
    EXPECT_EQ(t->Name, "Ads");
    EXPECT_EQ(t->Color, clWindowText);
}

TEST_F(FileTypesPage, ThePreviewsMenuDropsBelowIt)
{
    TFileTypesSettingsFr* p = OpenPage();
    Dialog->show();
    QPoint shownAt;
    int menuWidth = 0;
    // Queued before the release is sent, because the menu keeps sendEvent from returning until it
    // closes. The timer fires while the menu is open, notes its place and closes it, and only then
    // does the test go on.
    QTimer::singleShot(0, [&] {
        shownAt = p->pmColors->pos();
        menuWidth = p->pmColors->width();
        p->pmColors->close();
    });
    // For a release, Qt expects the button that went up as the button and no longer among the
    // buttons still held.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), p->Panel1->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(p->Panel1, &release);
    // At the lower left corner; Qt moves a menu left only as far as the screen's edge asks.
    const QPoint corner = p->Panel1->mapToGlobal(QPoint(0, p->Panel1->height()));
    // QRect::right() is the last column inside, hence the + 1. On a screen 1920 wide starting at
    // 0, a menu of 200 can begin at 1720 at most.
    const int right = p->Panel1->screen()->geometry().right() + 1;
    EXPECT_EQ(shownAt, QPoint(std::min(corner.x(), right - menuWidth), corner.y()));
    Dialog->hide();
}

TEST_F(FileTypesPage, ArrowKeysInTheFocusedListWriteNothing)
{
    // Values that differ between neighbouring entries make the controls change while a row is
    // loaded. Those changes must not be taken for the user's edits and stored.
    Type(3)->Amp = 5;
    Type(4)->CustomTitleFormat = true;
    TFileTypesSettingsFr* p = OpenPage();
    Dialog->show();
    QApplication::setActiveWindow(Dialog.get());
    p->ListView1->setFocus();
    // Focus arrives through the event loop, so the test waits for it. Without it the keys would
    // not test the case of a focused list.
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return p->ListView1->hasFocus(); }));
    // The whole profile as text, so that a stray write to another entry or property is noticed as
    // well.
    const QByteArray before = ComponentToText(Profile.get());
    // Three presses go from row 0 to row 3 and load entries 3, 4 and 5, among them the two
    // prepared above.
    for (int i = 0; i < 3; ++i) {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(p->ListView1, &down);
        EXPECT_EQ(p->ListView1->currentRow(), i + 1);
        EXPECT_EQ(p->ed_Name->text(), Type(i + 3)->Name);
    }
    EXPECT_EQ(ComponentToText(Profile.get()), before);
    Dialog->hide();
}

TEST_F(FileTypesPage, DropMovesTheEntry)
{
    TFileTypesSettingsFr* p = OpenPage();
    const QStringList before = Names();
    p->ListView1->setCurrentRow(0);
    p->DropOn(-1); // outside a row
    EXPECT_EQ(Names(), before);
    p->DropOn(3);
    QStringList expect = before;
    // Row 0 dropped on row 3 is entry 2 moved to index 5. With A B C D E F this gives A B D E F C:
    // the moved entry ends at the target's index.
    expect.move(2, 5);
    EXPECT_EQ(Names(), expect);
    EXPECT_EQ(Rows(p->ListView1), expect.mid(2));
    // The selection and the editor stay with the moved entry.
    EXPECT_EQ(p->ListView1->currentRow(), 3);
    EXPECT_EQ(p->ed_Name->text(), before[2]);
    p->DropOn(0); // back up
    EXPECT_EQ(Names(), before);
    // A row past the end is ignored, just like -1.
    p->DropOn(99);
    EXPECT_EQ(Names(), before);
}

TEST_F(FileTypesPage, EmptyIdentifierBlocksOk)
{
    // Entries 0 and 1 are empty too but lie outside the check. Entry 5 holds only blanks, which
    // count as empty, and it is the one that must be reported.
    Type(0)->Id = "";
    Type(1)->Id = "";
    Type(5)->Id = "  ";
    const QByteArray sys = ComponentToText(SystemIni());
    TFileTypesSettingsFr* p = OpenPage();
    uint32_t flags = 0;
    SettingsDialogHooks().MessageBox = [&](const QString& t, const QString& c, uint32_t f) {
        Boxes << c + ": " + t;
        flags = f;
        return IDOK;
    };
    // Leaves the page before OK, so that the return to node 1 below is the work of the failed
    // check.
    Dialog->SelectNode(0);
    EXPECT_FALSE(Dialog->Button1Click());
    EXPECT_EQ(flags, MB_OK | MB_ICONWARNING);
    EXPECT_EQ(Boxes, QStringList({"Error: " + MsgStr(48)}));
    EXPECT_EQ(Dialog->SelectedNode(), 1);
    EXPECT_EQ(Dialog->CurrentPageIndex(), 1);
    // Entry 5 is row 3: the page selects the type at fault, ready for correction.
    EXPECT_EQ(p->ListView1->currentRow(), 3);
    // The check runs before anything is stored, so a refused OK leaves no page half written.
    EXPECT_FALSE(Trace.contains("pages stored"));
    EXPECT_FALSE(Trace.contains("save system.ini"));
    EXPECT_EQ(ComponentToText(SystemIni()), sys);
    // The first two are never checked.
    p->ed_ID->setText("x");
    Boxes.clear();
    EXPECT_TRUE(Dialog->Button1Click());
    EXPECT_TRUE(Boxes.isEmpty());
}

TEST_F(FileTypesPage, CancelKeepsTheEdits)
{
    TFileTypesSettingsFr* p = OpenPage();
    p->ed_Name->setText("Renamed");
    p->BitBtn8->click();
    Dialog->reject();
    // Edits go into the profile while typing, and rejecting the dialog does not take them back.
    // The same holds for the added entry.
    EXPECT_EQ(Type(2)->Name, "Renamed");
    // The count already includes the new entry: with ten before, it is 11 and the name is "Type
    // 11".
    EXPECT_EQ(Type(Types()->Count() - 1)->Name, QString("Type %1").arg(Types()->Count()));
}

TEST_F(FileTypesPage, Screenshot)
{
    Type(3)->BackColor = RGBColor(0xFF, 0xF0, 0xC0);
    Type(5)->CustomTitleFormat = true;
    Type(5)->CustomTitleFormatStr = "%artist - %title (live)";
    TFileTypesSettingsFr* p = OpenPage();
    // Row 3 is entry 5, so the editor shows the custom title format, while the coloured entry 3 is
    // visible as row 1.
    p->ListView1->setCurrentRow(3);
    Dialog->resize(900, 640);
    Dialog->show();
    Shot(Dialog.get(), "settings_filetypes");
    Dialog->hide();
}
