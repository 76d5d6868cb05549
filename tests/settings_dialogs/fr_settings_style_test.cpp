// The Style sub-page: previews and their recolouring, the theme and button styles, the
// custom colours, and the style files with their name rules.
#include "settings_fixture.h"

#include "settings_dialogs/fr_settings_style.h"

#include "foundation/com_stream.h"
#include "foundation/com_svstyle.h"
#include "foundation/qv_customcolors.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStyleFactory>

namespace {

// Every file below a folder with its contents.
QMap<QString, QByteArray> Files(const QString& ADir)
{
    // Keyed by full path, so two equal maps mean the same files with the same bytes. Hidden files
    // are included, which lets a leftover temporary file show up. A file that cannot be opened is
    // listed with empty contents.
    QMap<QString, QByteArray> r;
    QDirIterator it(ADir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        r[f.fileName()] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    return r;
}

// Fixture for the Style page. It gives the data folder the built-in styles and some button style
// folders, and replaces the page's dialogs with answers the tests set beforehand: NextColor,
// NextFont and Typed. A value left at its default mostly stands for Cancel, as described at the
// hooks.
class StylePage : public SettingsFixture
{
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        // SELVANTRO_SOURCE_DIR must point at the source tree, since the real style files are used.
        // Without it the copies below fail and SetUp stops there.
        const QString src = qEnvironmentVariable("SELVANTRO_SOURCE_DIR") + "/resources/Style/";
        QDir().mkpath(Data + "Style");
        for (const char* n : BuiltInStyleNames)
            ASSERT_TRUE(QFile::copy(src + n + ".svstyle", Data + "Style/" + n + ".svstyle"));
        // Two button styles that should be offered and two spellings of a folder that should not:
        // LoadAndStore expects just "bold" and "Minimal" in the list.
        for (const char* d : {"Minimal", "UI", "ui", "bold"})
            QDir().mkpath(Data + "Style/" + d);
        TStylePageHooks& h = StylePageHooks();
        // An invalid NextColor, the default, plays the Cancel button: false is returned and the
        // caller's colour is left alone. A choice stays in force for later clicks until the test
        // changes it.
        h.PickColor = [this](QColor& AColor, QWidget*) {
            Asked << AColor;
            if (!NextColor.isValid())
                return false;
            AColor = NextColor;
            return true;
        };
        // Cancel is recognised by an empty family name. A default QFont has the application's
        // family and would count as a choice.
        h.PickFont = [this](QFont& AFont, QWidget*) {
            if (NextFont.family().isEmpty())
                return false;
            AFont = NextFont;
            return true;
        };
        // A null string means Cancel, an empty one means OK with nothing typed. The difference
        // matters in StyleNames, where "" has to reach the page's own name check.
        h.InputQuery = [this](const QString& ACaption, QString& AText) {
            Queries << ACaption + ": " + AText;
            if (Typed.isNull())
                return false;
            AText = Typed;
            return true;
        };
        // The menu is recorded and not run, as it would wait for a user. Tests trigger its actions
        // themselves.
        h.Popup = [this](QMenu* AMenu, const QPoint&) { Popups << AMenu; };
    }
    // The hooks hold this fixture's address, so they are reset while it still exists.
    void TearDown() override
    {
        ResetStylePageHooks();
        SettingsFixture::TearDown();
    }
    // Sub-page 1 of page 5, the one that Open(7) shows.
    TStyleFr* Page() { return static_cast<TStyleFr*>(Dialog->Page(5, 1)); }
    // The page's controls as one text, for comparing two states of the page.
    QString Controls()
    {
        // Covers colours, fonts and the style-dependent controls, but not cbStyle: two states
        // compare equal when they look the same, whatever style name is selected.
        TStyleFr* p = Page();
        QStringList r;
        for (TStylePanel* s : {p->pnPlaylistBg, p->pnMainFont, p->pnWindowColor, p->pnWindowFont, p->pnCountersFont,
                               p->pnAuxFont, p->pnSplitter, p->pnTabs, p->pnActiveTab, p->pnLists, p->pnFrame, p->pnPlaying,
                               p->pnPrevTrack, p->pnCurTrack, p->pnNextTrack, p->pnPlayed, p->pnCartFont, p->pnSelection}) {
            const TFont& f = s->Font();
            r << QStringList{s->objectName(), QString::number(s->Color()), f.Name, QString::number(f.Height),
                             QString::number(int(f.Style)), QString::number(f.Color)}
                     .join(' ');
        }
        r << QString::number(p->edTabSize->value()) << QString::number(p->chSelectionSystem->isChecked())
          << p->cbBtnStyle->currentText() << p->cbControlsStyle->currentText() << QString::number(p->cbIconSet->currentIndex())
          << QString::number(p->cbPlaylistIcons->currentIndex());
        return r.join('\n');
    }
    QList<QColor> Asked;
    QColor NextColor;
    QFont NextFont;
    QString Typed;
    QStringList Queries;
    QList<QMenu*> Popups;
};

} // namespace

TEST_F(StylePage, LoadAndStore)
{
    TProfileStd* prof = Profile.get();
    prof->PlaylistBg = 0x112233;
    prof->WindowColor = 0x445566;
    // clNone in a background means "none of its own": the page shows the colour of the base
    // instead, here the playlist background, and for the active tab the tabs colour.
    prof->PlayingBg = clNone;
    prof->PlayedBg = 0x010203;
    prof->TabsColor = 0x202020;
    prof->TabsActivePlaylistColor = clNone;
    prof->TabSize = 40;
    prof->SelectionSystem = true;
    prof->PlaybackButtonStyle = "minimal"; // letter case ignored
    prof->WindowStyle = "NoSuchTheme";
    prof->IconSetIdx = 5; // out of range: item 0
    prof->PlaylistIconSet = 1;
    prof->CurrentStyleName = "Dark";
    // The whole profile as text. It includes values the page cannot display, such as the theme
    // "NoSuchTheme" and icon set 5, and so reveals a control that writes back its fallback.
    const QByteArray before = ComponentToText(prof);
    Open(7);
    TStyleFr* p = Page();
    EXPECT_EQ(p->pnMainFont->Color(), 0x112233u);
    EXPECT_EQ(p->pnPlaying->Color(), 0x112233u); // clNone: the playlist background
    EXPECT_EQ(p->pnPlayed->Color(), 0x010203u);
    for (TStylePanel* s : {p->pnWindowFont, p->pnCountersFont, p->pnAuxFont})
        EXPECT_EQ(s->Color(), 0x445566u) << s->objectName().toStdString();
    EXPECT_EQ(p->pnActiveTab->Color(), 0x202020u);
    EXPECT_EQ(p->edTabSize->value(), 40);
    // With the system selection in use the custom colour has no effect, so its preview and label
    // are disabled; unticking the box further down enables them again.
    EXPECT_FALSE(p->pnSelection->isEnabled());
    EXPECT_FALSE(p->lbSelection->isEnabled());
    QStringList buttons;
    for (int i = 0; i < p->cbBtnStyle->count(); ++i)
        buttons << p->cbBtnStyle->itemText(i);
    // Sorted without regard to letter case, otherwise "Minimal" would come before "bold".
    EXPECT_EQ(buttons, QStringList({"bold", "Minimal"}));
    EXPECT_EQ(p->cbBtnStyle->currentText(), "Minimal");
    EXPECT_EQ(p->cbControlsStyle->currentText(), "Windows");
    EXPECT_EQ(p->cbIconSet->currentIndex(), 0);
    EXPECT_EQ(p->cbPlaylistIcons->currentIndex(), 1);
    EXPECT_EQ(p->cbStyle->currentText(), "Dark");
    EXPECT_EQ(p->cbStyle->count(), 4);
    // OK with nothing touched keeps every stored value, those the page cannot show included.
    ASSERT_TRUE(Dialog->Button1Click());
    // Showing a fallback is not a change: IconSetIdx must still be 5 although the combo stood at
    // item 0, and the button style must keep its lower-case spelling.
    EXPECT_EQ(ComponentToText(prof), before);
    EXPECT_FALSE(Trace.contains("AskRestart"));

    // Changes reach the profile at OK.
    Open(7);
    p = Page();
    p->cbBtnStyle->setCurrentIndex(0);
    p->cbIconSet->setCurrentIndex(1);
    p->edTabSize->setValue(27);
    p->chSelectionSystem->setChecked(false);
    EXPECT_TRUE(p->pnSelection->isEnabled());
    // Reset is followed by a choice of colour, and the later one counts: the profile gets the
    // chosen colour, not clNone.
    p->btnActiveTabReset->click();
    NextColor = QColor(1, 2, 3);
    p->pnActiveTab->OnClick();
    NextColor = QColor(0x20, 0x20, 0x20);
    // Choosing the tabs colour it already has must neither alter TabsColor nor disturb the active
    // tab's colour picked just before.
    p->pnTabs->OnClick(); // the same colour again
    ASSERT_TRUE(Dialog->Button1Click());
    EXPECT_EQ(prof->PlaybackButtonStyle, "bold");
    EXPECT_EQ(prof->IconSetIdx, 1);
    EXPECT_EQ(prof->TabSize, 27);
    EXPECT_FALSE(prof->SelectionSystem);
    // A TColor keeps red in the lowest byte: QColor(1, 2, 3) becomes 1 | 2 << 8 | 3 << 16, which
    // is 0x030201.
    EXPECT_EQ(prof->TabsActivePlaylistColor, 0x030201u);
    EXPECT_EQ(prof->TabsColor, 0x202020u);
    // Reset makes the active tab the tabs colour: stored as clNone.
    Open(7);
    Page()->btnActiveTabReset->click();
    ASSERT_TRUE(Dialog->Button1Click());
    EXPECT_EQ(prof->TabsActivePlaylistColor, clNone);
}

TEST_F(StylePage, RecolouringAndTrackBackgrounds)
{
    Profile->PlaylistBg = 0xFFFFFF;
    Profile->PlayingBg = 0x00FF00;
    Open(7);
    TStyleFr* p = Page();
    // A new window colour recolours the three previews shown on it.
    NextColor = QColor(0x10, 0x20, 0x30);
    p->pnWindowColor->OnClick();
    for (TStylePanel* s : {p->pnWindowColor, p->pnWindowFont, p->pnCountersFont, p->pnAuxFont})
        EXPECT_EQ(s->Color(), 0x302010u) << s->objectName().toStdString();
    // The playing preview's background chosen equal to the playlist background: clNone.
    p->pnPlaying->OnClick();
    // A click on this preview brings up a menu for font and background, not a dialog. The colour
    // has not been asked for yet, so NextColor can still be changed before the action is
    // triggered.
    ASSERT_EQ(Popups, QList<QMenu*>{p->mnPlaying});
    NextColor = QColor(0xFF, 0xFF, 0xFF);
    // Action 1 is the background; action 0, used for the played preview in FontsAndResets, is the
    // font.
    p->mnPlaying->actions()[1]->trigger();
    EXPECT_EQ(p->pnPlaying->Color(), 0xFFFFFFu);
    ASSERT_TRUE(Dialog->Button1Click());
    // White equals PlaylistBg, so the page stores clNone in place of 0xFFFFFF. The preview looks
    // the same either way, and the difference appears when the playlist background changes.
    EXPECT_EQ(Profile->PlayingBg, clNone);
    EXPECT_EQ(Profile->WindowColor, 0x302010u);

    // It then follows the playlist background, on the page and in the profile.
    Open(7);
    p = Page();
    NextColor = QColor(0, 0, 0x80);
    p->pnPlaylistBg->OnClick();
    // QColor(0, 0, 0x80) is 0x800000 as a TColor. Had the playing background been stored as plain
    // white, pnPlaying would have stayed white here.
    EXPECT_EQ(p->pnMainFont->Color(), 0x800000u);
    EXPECT_EQ(p->pnPlaying->Color(), 0x800000u);
    ASSERT_TRUE(Dialog->Button1Click());
    EXPECT_EQ(Profile->PlaylistBg, 0x800000u);
    EXPECT_EQ(Profile->PlayingBg, clNone);
}

TEST_F(StylePage, FontsAndResets)
{
    Profile->MainFont->Name = "Main";
    Profile->MainFont->Height = -12;
    Profile->MainFont->Color = 0x0000FF;
    // A name different from "Main", so that taking over the playlist font on Reset is visible.
    Profile->PlayedFont->Name = "Other";
    Profile->CartWallFont->Color = 0x00FF00;
    Open(7);
    TStyleFr* p = Page();
    // The cart wall font drops the effects Qt's dialog cannot hide; its colour stays.
    NextFont = QFont("Serif");
    // Sizes in pixels become negative heights: 20 is stored as -20.
    NextFont.setPixelSize(20);
    NextFont.setBold(true);
    NextFont.setUnderline(true);
    NextFont.setStrikeOut(true);
    p->pnCartFont->OnClick();
    EXPECT_EQ(p->pnCartFont->Font().Name, "Serif");
    EXPECT_EQ(p->pnCartFont->Font().Height, -20);
    EXPECT_EQ(p->pnCartFont->Font().Style, TFont::TFontStyles(fsBold));
    // A QFont carries no colour, so the one already in the panel must be kept when the new font is
    // taken over.
    EXPECT_EQ(p->pnCartFont->Font().Color, 0x00FF00u);
    // NextFont is still the bold, underlined, struck-out one, so the same answer gives a different
    // result on this panel than on the cart wall's.
    p->pnWindowFont->OnClick(); // other fonts keep them
    EXPECT_EQ(p->pnWindowFont->Font().Style, TFont::TFontStyles(fsBold | fsUnderline | fsStrikeOut));
    // The played preview's Reset takes the playlist font.
    p->btnPlayedReset->click();
    EXPECT_EQ(p->pnPlayed->Font().Name, "Main");
    EXPECT_EQ(p->pnPlayed->Font().Color, 0x0000FFu);
    // A cancelled dialog changes nothing.
    NextFont = QFont();
    // The family has to be cleared explicitly, because QFont() starts with the default family and
    // the hook would accept it.
    NextFont.setFamily(QString());
    p->mnPlayed->actions()[0]->trigger();
    EXPECT_EQ(p->pnPlayed->Font().Name, "Main");
    ASSERT_TRUE(Dialog->Button1Click());
    EXPECT_EQ(Profile->CartWallFont->Name, "Serif");
    EXPECT_EQ(Profile->PlayedFont->Name, "Main");
    EXPECT_EQ(Profile->WindowFont->Style, TFont::TFontStyles(fsBold | fsUnderline | fsStrikeOut));
}

TEST_F(StylePage, CustomColoursGoBackToTheProfileAfterEveryAcceptedChoice)
{
    // The value is a hexadecimal TColor: FF is 0x0000FF, pure red, and ColorA is slot 0 of the
    // dialog. "Other=1" is a line that is no colour and has to survive the rewriting.
    Profile->CustomColors = QStringList{"ColorA=FF", "Other=1"};
    Open(7);
    TStyleFr* p = Page();
    // Replaces the fixture's hook to look at the colour dialog's custom slots at the moment it
    // would be open. It changes slot 1 on both clicks, before it is known whether the choice is
    // accepted.
    StylePageHooks().PickColor = [this](QColor& AColor, QWidget*) {
        EXPECT_EQ(QColorDialog::customColor(0), QColor(0xFF, 0, 0)); // read from the profile
        QColorDialog::setCustomColor(1, QColor(0, 0x80, 0));
        AColor = NextColor;
        return NextColor.isValid();
    };
    NextColor = QColor();
    p->pnFrame->OnClick();
    // Slot 1 was changed inside the dialog, but the choice was refused, so nothing is copied to
    // the profile.
    EXPECT_EQ(Profile->CustomColors, QStringList({"ColorA=FF", "Other=1"})); // cancelled: unchanged
    NextColor = QColor(1, 1, 1);
    p->pnFrame->OnClick();
    EXPECT_EQ(CustomColorsFromLines(Profile->CustomColors)[1], QColor(0, 0x80, 0));
    EXPECT_TRUE(Profile->CustomColors.contains("Other=1"));
    const QStringList written = Profile->CustomColors;
    Dialog->reject(); // an at-once effect: Cancel keeps them
    EXPECT_EQ(Profile->CustomColors, written);
    // The chosen frame colour itself waits for OK and is lost with Cancel, unlike the custom
    // colours saved along the way.
    EXPECT_NE(Profile->FrameColor, 0x010101u);
}

TEST_F(StylePage, ApplyingAStyleAndTheTheme)
{
    Profile->WindowStyle = "Fusion";
    Open(7);
    TStyleFr* p = Page();
    // The starting theme must be one that Qt offers here; otherwise the combo would already show
    // "Windows" and there would be no change to detect.
    ASSERT_TRUE(QStyleFactory::keys().contains("Fusion"));
    EXPECT_EQ(p->cbControlsStyle->currentText(), "Fusion");
    // Dark names no theme: "Windows", a change that asks for a restart at OK.
    p->cbStyle->setCurrentText("Dark");
    p->ApplyStyleToPage("Dark");
    // The style values are decimal: 2960685 is 0x2D2D2D, 2105376 is 0x202020 and 4868682 is
    // 0x4A4A4A.
    EXPECT_EQ(p->pnPlaylistBg->Color(), 2960685u);
    EXPECT_EQ(p->pnPlaying->Color(), 2960685u);          // clNone background: the playlist's
    EXPECT_EQ(p->pnPlaying->Font().Color, 8378367u);
    EXPECT_EQ(p->pnWindowFont->Color(), 2105376u);       // the window colour on the previews
    EXPECT_EQ(p->pnActiveTab->Color(), 4868682u);
    EXPECT_FALSE(p->chSelectionSystem->isChecked());
    EXPECT_EQ(p->cbControlsStyle->currentText(), "Windows");
    EXPECT_EQ(p->cbBtnStyle->currentIndex(), -1); // the style names no listed button style
    ASSERT_TRUE(Dialog->Button1Click());
    // The page went from "Fusion" to "Windows", so the restart comes from applying the style, with
    // no click on the theme combo.
    EXPECT_TRUE(Trace.contains("AskRestart"));
    EXPECT_EQ(Profile->WindowStyle, "Windows");
    EXPECT_EQ(Profile->PlaylistBg, 2960685u);
    EXPECT_EQ(Profile->SelectionColor, 7227935u); // the style's selection colour
    EXPECT_EQ(Profile->CurrentStyleName, "Dark");

    // "Windows10" in a style file is "Windows": no restart when that is the theme already.
    TSVStyle w10(Data);
    // The remaining fields of the style keep their defaults, which leaves the theme name as the
    // point under test.
    w10.WindowStyle = "Windows10";
    ASSERT_TRUE(w10.Save("Ten"));
    Open(7);
    Page()->ApplyStyleToPage("Ten");
    EXPECT_EQ(Page()->cbControlsStyle->currentText(), "Windows");
    ASSERT_TRUE(Dialog->Button1Click());
    // The first round did record AskRestart, so this holds only with Trace emptied since then. The
    // profile already has "Windows", and "Windows10" must be translated before the comparison or
    // it would count as a change.
    EXPECT_FALSE(Trace.contains("AskRestart"));
}

TEST_F(StylePage, SavedStyleLoadsBackTheSameControls)
{
    Open(7);
    TStyleFr* p = Page();
    p->ApplyStyleToPage("Dark");
    NextColor = QColor(9, 8, 7);
    p->pnNextTrack->OnClick();
    p->pnSelection->OnClick();
    NextFont = QFont("Mono");
    NextFont.setPixelSize(15);
    NextFont.setItalic(true);
    p->pnCountersFont->OnClick();
    p->edTabSize->setValue(33);
    p->cbBtnStyle->setCurrentText("bold");
    p->cbPlaylistIcons->setCurrentIndex(0);
    // Taken before saving, so it also shows that nothing is lost between the page and the file.
    const QString saved = Controls();
    Typed = "Mine";
    p->btnSaveStyle->click();
    EXPECT_TRUE(QFile::exists(Data + "Style/Mine.svstyle"));
    EXPECT_EQ(p->cbStyle->currentText(), "Mine");
    p->ApplyStyleToPage("Flat");
    // Makes sure that "Flat" really altered the page; without that, the last comparison would pass
    // even if loading "Mine" did nothing.
    EXPECT_NE(Controls(), saved);
    p->ApplyStyleToPage("Mine");
    EXPECT_EQ(Controls(), saved);
    // The saved file keeps clNone for what equals its base.
    TSVStyle s(Data);
    ASSERT_TRUE(s.Read("Mine"));
    // Dark leaves the playing background and the played font's colour to their bases, and the page
    // shows them resolved. Saving turns them back into clNone, so the saved style still follows
    // its playlist colours.
    EXPECT_EQ(s.PlayingBackground, clNone);
    EXPECT_EQ(s.PlayedFont->Color, clNone);
    // QColor(9, 8, 7) with red in the lowest byte.
    EXPECT_EQ(s.PlaylistSelectionColor, 0x070809u);
}

TEST_F(StylePage, StyleNames)
{
    // The snapshot spans the whole temporary folder and not just Style, so a refused name that
    // still created, changed or removed a file elsewhere in it would be noticed.
    const QString outside = Tmp.path();
    const QMap<QString, QByteArray> before = Files(outside);
    Open(7);
    TStyleFr* p = Page();
    p->cbStyle->setCurrentText("Dark");
    // Refused: path-like, empty or reserved names write nothing anywhere.
    const struct
    {
        const char* Typed;
        const char* Box;
    } refused[] = {
        {"a/b", "cannot be empty"}, {"..", "cannot be empty"},    {"../x", "cannot be empty"}, {"", "cannot be empty"},
        {"   ", "cannot be empty"}, {"a\\b", "cannot be empty"},   {"dark", "reserved"},        {" LIGHT ", "reserved"},
        {"::", "cannot be empty"},
    };
    for (const auto& c : refused) {
        // Emptied for each name, so the count of one below belongs to this attempt.
        Boxes.clear();
        // None of these is null, the empty string included, so the hook reports OK and the refusal
        // has to come from the page. Names are trimmed and compared without letter case, which
        // makes " LIGHT " reserved; "::" is refused because nothing remains once its colons are
        // dropped.
        Typed = c.Typed;
        p->btnSaveStyle->click();
        ASSERT_EQ(Boxes.size(), 1) << c.Typed;
        EXPECT_TRUE(Boxes[0].startsWith("Style: ")) << c.Typed;
        EXPECT_TRUE(Boxes[0].contains(c.Box)) << c.Typed << " " << Boxes[0].toStdString();
        EXPECT_EQ(Files(outside), before) << c.Typed;
    }
    EXPECT_EQ(Queries.first(), "Style name: Dark"); // preset to the combo's text
    // Characters a file name cannot hold are dropped.
    Typed = "My: Style?";
    Boxes.clear();
    p->btnSaveStyle->click();
    EXPECT_TRUE(Boxes.isEmpty());
    // The colon and the question mark go, the space stays: "My: Style?" becomes "My Style", in the
    // file name and in the combo alike.
    EXPECT_TRUE(QFile::exists(Data + "Style/My Style.svstyle"));
    EXPECT_EQ(p->cbStyle->currentText(), "My Style");
    // Cancel of the name dialog does nothing.
    Typed = QString();
    // A new snapshot, because the accepted name has just added a file.
    const QMap<QString, QByteArray> saved = Files(outside);
    p->btnSaveStyle->click();
    EXPECT_EQ(Files(outside), saved);
}

TEST_F(StylePage, DeletingStyles)
{
    TSVStyle mine(Data);
    ASSERT_TRUE(mine.Save("Mine"));
    // Two saves are needed to have a .bak file, which deletion must remove as well; a backup left
    // behind would keep part of a style the user has deleted.
    ASSERT_TRUE(mine.Save("Mine")); // a second save leaves the backup
    ASSERT_TRUE(QFile::exists(Data + "Style/Mine.svstyle.bak"));
    Open(7);
    TStyleFr* p = Page();
    p->cbStyle->setCurrentText("Black");
    p->btnDeleteStyle->click();
    // A reserved style is refused outright: the only box is the refusal, with no question asked
    // before it.
    EXPECT_EQ(Boxes, QStringList{"Delete: This style is reserved and can't be deleted."});
    EXPECT_TRUE(QFile::exists(Data + "Style/Black.svstyle"));
    p->cbStyle->setCurrentText("Mine");
    Boxes.clear();
    p->btnDeleteStyle->click(); // the fixture answers the question with OK, not Yes
    EXPECT_EQ(Boxes, QStringList{"Delete: Are you sure you want to delete this style?"});
    EXPECT_TRUE(QFile::exists(Data + "Style/Mine.svstyle"));
    // From here the question is answered with Yes. The replacement does not record into Boxes, so
    // the files and the combo are what is checked.
    SettingsDialogHooks().MessageBox = [](const QString&, const QString&, uint32_t) { return IDYES; };
    p->btnDeleteStyle->click();
    EXPECT_FALSE(QFile::exists(Data + "Style/Mine.svstyle"));
    EXPECT_FALSE(QFile::exists(Data + "Style/Mine.svstyle.bak"));
    EXPECT_EQ(p->cbStyle->findText("Mine"), -1);
    Dialog->reject(); // style files change at once: Cancel brings nothing back
    EXPECT_FALSE(QFile::exists(Data + "Style/Mine.svstyle"));
}

TEST_F(StylePage, StyleListTakesAnyLetterCase)
{
    // The extension in capitals must still be recognised and stripped, giving the plain name
    // "Flat". The text file next to it must not be listed.
    QFile::rename(Data + "Style/Flat.svstyle", Data + "Style/Flat.SVSTYLE");
    QFile f(Data + "Style/notes.txt");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    Profile->CurrentStyleName = "Gone";
    Open(7);
    QStringList names;
    for (int i = 0; i < Page()->cbStyle->count(); ++i)
        names << Page()->cbStyle->itemText(i);
    EXPECT_EQ(names, QStringList({"Black", "Dark", "Flat", "Light"}));
    // The profile's style is not in the list, so nothing is selected. OK must then leave
    // CurrentStyleName alone instead of storing an empty name.
    EXPECT_EQ(Page()->cbStyle->currentIndex(), -1);
    ASSERT_TRUE(Dialog->Button1Click());
    EXPECT_EQ(Profile->CurrentStyleName, "Gone"); // untouched
}

TEST_F(StylePage, AProfileNamingAPathReadsNothingOutsideTheFolder)
{
    // A style file outside the Style folder, and a profile that names it.
    TSVStyle evil(Data);
    // A marker colour different from the default: if it turns up later, the file outside the
    // folder has been read.
    evil.PlaylistBg = 0x123456;
    ASSERT_TRUE(evil.Save("Dark"));
    // Seen from the Style folder this copy is exactly "../x", so the name would lead to a valid,
    // readable style if it were used as a path.
    ASSERT_TRUE(QFile::copy(Data + "Style/Dark.svstyle", Data + "x.svstyle"));
    Profile->CurrentStyleName = "../x";
    Open(7);
    Page()->ApplyStyleToPage("../x");
    // Compared with a newly made TSVStyle, not a fixed number, so the check keeps its meaning if
    // the default colours change.
    EXPECT_EQ(Page()->pnPlaylistBg->Color(), TSVStyle(Data).PlaylistBg); // the defaults
    TSVStyle s(Data);
    EXPECT_FALSE(s.Read("../x"));
    EXPECT_NE(s.PlaylistBg, 0x123456u);
    EXPECT_FALSE(s.Save("../y"));
    EXPECT_FALSE(QFile::exists(Data + "y.svstyle"));
    // Delete is checked through the file itself: x.svstyle must still be there afterwards.
    s.Delete("../x");
    EXPECT_TRUE(QFile::exists(Data + "x.svstyle"));
    EXPECT_TRUE(IsReservedStyleName("bLaCk"));
    // Reserved names match as a whole, not by their beginning.
    EXPECT_FALSE(IsReservedStyleName("Blacker"));
}

TEST_F(StylePage, ColourAndFontRowsRoundTrip)
{
    TProfileStd* prof = Profile.get();
    // Pairs a preview with its profile field through member pointers, so one loop can set, show,
    // change and verify the pair. A new colour that maps directly to one field needs just a row
    // here.
    struct ColourRow
    {
        TStylePanel* TStyleFr::*Panel;
        TColor TProfile::*Field;
    };
    const ColourRow colours[] = {
        {&TStyleFr::pnPlaylistBg, &TProfile::PlaylistBg},   {&TStyleFr::pnWindowColor, &TProfile::WindowColor},
        {&TStyleFr::pnSplitter, &TProfile::SplitterColor},  {&TStyleFr::pnTabs, &TProfile::TabsColor},
        {&TStyleFr::pnLists, &TProfile::ListsColor},        {&TStyleFr::pnFrame, &TProfile::FrameColor},
        {&TStyleFr::pnPrevTrack, &TProfile::PrevTrackColor}, {&TStyleFr::pnCurTrack, &TProfile::CurTrackColor},
        {&TStyleFr::pnNextTrack, &TProfile::NextTrackColor}, {&TStyleFr::pnSelection, &TProfile::SelectionColor},
    };
    struct FontRow
    {
        TStylePanel* TStyleFr::*Panel;
        TFont* const TProfile::*Field;
    };
    const FontRow fonts[] = {
        {&TStyleFr::pnMainFont, &TProfile::MainFont},     {&TStyleFr::pnWindowFont, &TProfile::WindowFont},
        {&TStyleFr::pnCountersFont, &TProfile::CountersFont}, {&TStyleFr::pnAuxFont, &TProfile::AuxFont},
        {&TStyleFr::pnPlaying, &TProfile::PlayingFont},   {&TStyleFr::pnPlayed, &TProfile::PlayedFont},
        {&TStyleFr::pnCartFont, &TProfile::CartWallFont},
    };
    prof->ListsColor = clWindow; // a system colour round-trips untouched
    // The rows get different colours, 0x010101, 0x020202 and so on, so two panels wired to each
    // other's fields would fail. ListsColor is passed over to keep clWindow.
    int k = 1;
    for (const ColourRow& r : colours)
        if (r.Field != &TProfile::ListsColor)
            prof->*r.Field = TColor(0x010101 * k++);
    k = 1;
    // The first font becomes "Font1" with height -11, the second "Font2" with -12; k is raised
    // after both have used it.
    for (const FontRow& r : fonts) {
        (prof->*r.Field)->Name = QString("Font%1").arg(k);
        (prof->*r.Field)->Height = -10 - k++;
    }
    Open(7);
    TStyleFr* p = Page();
    for (const ColourRow& r : colours)
        EXPECT_EQ((p->*r.Panel)->Color(), prof->*r.Field) << (p->*r.Panel)->objectName().toStdString();
    for (const FontRow& r : fonts)
        EXPECT_EQ((p->*r.Panel)->Font(), *(prof->*r.Field)) << (p->*r.Panel)->objectName().toStdString();
    ASSERT_TRUE(Dialog->Button1Click());
    // The system colour has to come back as the same constant, not as the RGB value it happens to
    // be drawn with.
    EXPECT_EQ(prof->ListsColor, clWindow);

    // Each changed through its dialog and written at OK.
    Open(7);
    p = Page();
    k = 0x20;
    for (const ColourRow& r : colours) {
        // Three different components per row also catch swapped red and blue: the first is
        // QColor(0x20, 0x21, 0x22), expected back as 0x222120, and the next starts at 0x23.
        NextColor = QColor(k, k + 1, k + 2);
        (p->*r.Panel)->OnClick();
        k += 3;
    }
    for (const FontRow& r : fonts) {
        NextFont = QFont("Picked");
        NextFont.setPixelSize(17);
        // Called directly because a click on pnPlaying would only bring up its menu.
        p->PickPanelFont(p->*r.Panel, false);
    }
    ASSERT_TRUE(Dialog->Button1Click());
    // Starts again at the same value and takes the same steps as the loop that made the choices,
    // so the row order links a colour to its field.
    k = 0x20;
    for (const ColourRow& r : colours) {
        EXPECT_EQ(prof->*r.Field, TColor(k | (k + 1) << 8 | (k + 2) << 16)) << k;
        k += 3;
    }
    for (const FontRow& r : fonts) {
        EXPECT_EQ((prof->*r.Field)->Name, "Picked");
        // The 17 pixels chosen above, stored as a negative height.
        EXPECT_EQ((prof->*r.Field)->Height, -17);
    }
}
