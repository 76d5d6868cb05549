// The View > "Language" menu, the switch of language and the window's translation.
#include "mainwin_fixture.h"
#include "mainwindow/plmain_viewmenus.h"
#include "mainwindow/plmain_toolbar.h"
#include "mainwindow/plmain_transport.h"

#include "foundation/com_settings.h"
#include "foundation/qv_translate.h"
#include "foundation/sv_mainmessages.h"
#include "mainwindow/plmain_language.h"
#include "mainwindow/plmain_tabs.h"

#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QStringEncoder>
#include <QToolButton>

namespace {

// Builds a program folder of its own with small language folders, starts the main window on it and
// checks the Language menu, the switch and the translated captions. Each test writes its folders
// and settings first and then calls StartIn, which points the path settings at that folder and
// opens the window. MenuCaptions and MenuItem read the finished menu, and triggering one of its
// items switches the language. The decoding and ordering of language names are tested alone,
// without a window.
class Language : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        Prog = Tmp.path() + "/prog/";
        // The shipped English files, and languages of the test's own.
        Lang("En", "English\n");
        // Has to come after Lang, which makes the folder, since QFile::copy creates no
        // directories.
        QFile::copy(qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/Lang/En/lang.ini", Prog + "Lang/En/lang.ini");
    }
    // Takes the name as raw bytes, so that a test can choose the encoding or leave the name file
    // empty.
    void Lang(const QString& AFolder, const QByteArray& AName)
    {
        QDir().mkpath(Prog + "Lang/" + AFolder);
        TestUtil::WriteFile(Prog + "Lang/" + AFolder + "/name", AName);
    }
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        // The file name, the path source and the messages are global and outlive the window, so
        // they are reset once it is gone and do not leak into later tests.
        SetLangFileNameOnly(FOldLangFile);
        SetPathSettingsSource(TPathSettingsSource());
        LoadMessagesFrom(QString());
    }
    void StartIn()
    {
        // The program's start-up names the language file.
        FOldLangFile = GetLangFileNameOnly();
        SetLangFileNameOnly("lang.ini");
        TPathSettingsSource source;
        // Asks the settings at each call and keeps no copy, so paths follow a switch of language.
        source.LangDir = [] { return SystemIni()->LangDir(); };
        SetPathSettingsSource(source);
        SetProgramFolder(Prog);
        Start();
    }
    QStringList MenuCaptions() const
    {
        QStringList c;
        for (QAction* a : Form->ViewMenus().Language1->actions())
            c << a->text();
        return c;
    }
    // Compares the whole caption with its case, and gives null when no item has it.
    QAction* MenuItem(const QString& ACaption) const
    {
        for (QAction* a : Form->ViewMenus().Language1->actions())
            if (a->text() == ACaption)
                return a;
        return nullptr;
    }
    QString Prog;
    QString FOldLangFile;
};

TEST(LanguageFolders, NamesDecodeByTheirMarkAndOrderOrdinally)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/";
    auto write = [&](const QString& AName, const QByteArray& ABytes) { TestUtil::WriteFile(dir + AName, ABytes); };
    // The literal is split because a hex escape takes in every hex digit that follows, and the "a"
    // of "ais" is one.
    const QString word = QString::fromUtf8("Fran\xC3\xA7" "ais");
    // Opens with the UTF-8 mark; the second line must not become part of the name.
    write("utf8", "\xEF\xBB\xBF" + word.toUtf8() + "\r\nsecond line");
    QStringEncoder le(QStringEncoder::Utf16LE);
    // QStringEncoder writes no byte order mark by default, so the UTF-16LE mark is put in front by
    // hand.
    write("utf16", "\xFF\xFE" + QByteArray(le.encode(word)));
    // With no mark the bytes are read as ANSI, where E7 is the c with a cedilla.
    write("ansi", "Fran\xE7" "ais");
    write("empty", "");
    bool empty = false;
    for (const char* f : {"utf8", "utf16", "ansi"}) {
        EXPECT_EQ(ReadLanguageName(dir + f, empty), word) << f;
        EXPECT_FALSE(empty);
    }
    ReadLanguageName(dir + "empty", empty);
    EXPECT_TRUE(empty);
    ReadLanguageName(dir + "missing", empty);
    EXPECT_TRUE(empty);

    // Capitals first, an equal caption after the existing one.
    const QStringList menu{"Alpha", "Beta", "alpha"};
    // The order goes by character code. "_" (5F) comes after the capitals, which end at 5A, and
    // before "a" (61), so it lands at 2. "Zulu" lands there too, ahead of "alpha", while "beta"
    // goes to the end at 3. "Alpha" equals the item at 0 and so gets 1.
    const struct
    {
        const char* Caption;
        int At;
    } cases[] = {{"Aaa", 0}, {"Alpha", 1}, {"Zulu", 2}, {"beta", 3}, {"Beta", 2}, {"_", 2}};
    for (const auto& c : cases)
        EXPECT_EQ(LanguageInsertIndex(menu, c.Caption), c.At) << c.Caption;
    EXPECT_EQ(LanguageFromTag(LanguageTag("De")), "De");
}

TEST_F(Language, MenuListsQualifyingFoldersSortedAndChecksIgnoringCase)
{
    Lang("X", "One letter\n");   // a one-character folder never lists
    Lang("Yy", "");              // an empty name file
    QDir().mkpath(Prog + "Lang/Zz"); // no name file at all
    Lang("Nn", "nederlands\n");
    Lang("Dd", "Deutsch\n");
    Lang("Ee", "espa\xF1ol\n"); // ANSI
    TestUtil::WriteFile(Data + "system.ini", TestUtil::NoSoundSystemIni("  LangDir = 'en'\r\n"));
    // Loads the file just written, so that the window starts with the folder name in lower case.
    SystemIni()->Read();
    StartIn();
    // X, Yy and Zz are left out. "English" stands before the Spanish name because a capital E
    // sorts before a small one, not because of the second letter.
    EXPECT_EQ(MenuCaptions(), QStringList({"Deutsch", "English", QString::fromLatin1("espa\xF1ol"), "nederlands"}));
    EXPECT_TRUE(MenuItem("English")->isChecked()) << "\"en\" checks the folder \"En\"";
    EXPECT_FALSE(MenuItem("Deutsch")->isChecked());
    // The language file is found in that folder all the same.
    EXPECT_EQ(GetLangFileName(), Prog + "Lang/En/" + GetLangFileNameOnly());
    // The path has the folder's own spelling "En" and not the "en" of system.ini.
    EXPECT_EQ(GetHelpFileName(), Prog + "Lang/En/help.chm");

    // The menu was not popped up, so it is given its size before the picture is taken.
    Form->ViewMenus().Language1->adjustSize();
    SaveScreen(*Form->ViewMenus().Language1, "language_menu");
}

TEST_F(Language, SwitchTranslatesMenusLogColumnsAndJingleHints)
{
    Lang("Tt", "Testish\n");
    // Only some keys are given: c2 has a text and c0 has none, which lets the test see a caption
    // that stays as it was.
    TestUtil::WriteFile(Prog + "Lang/Tt/lang.ini",
                        "[Form1.Captions]\nUser1=Benutzer\n"
                        "[Form1.MenuItems]\nmnTrackInfo=Spurinfo\nmnToolBar=Werkzeugleiste\nmiRenameTab=Umbenennen\n"
                        "zOneCart=Nur ein Cart\nmnWorkZones=Arbeitszonen\nmnAdditionalZone=Zusatz\n"
                        "[Form1.Hints]\ntbj1=Klang\ntbBroadcastOn=Senden\n"
                        "[Log.Columns]\nc2=Ereignis\n"
                        "[Strings]\ns51=T\ns52=S\ns53=M\n");
    const QString jingle = Tmp.path() + "/bell.wav";
    // The content need not be playable, since the hint takes the name "bell" from the file name.
    TestUtil::WriteFile(jingle, QByteArray("not audio"));
    StartIn();
    TStringArr* jingles = MainProfile()->GetJingles();
    // Makes sure that item 0 exists before it is set.
    while (jingles->Count() < 10)
        jingles->Add();
    jingles->GetItem(0)->Value = jingle;
    Form->ToolBar().CheckJingles();
    EXPECT_TRUE(Form->ToolBar().tbj[0]->toolTip().startsWith("Jingle: bell")) << Form->ToolBar().tbj[0]->toolTip().toStdString();

    // A zone tab menu: its items take the main tab menu's captions, but for one.
    PlaylistTabCommands(Form.get());
    auto* zoneMenu = new QMenu(Form.get());
    zoneMenu->setObjectName("pmZone2Control");
    // This item gets no object name, unlike the next one, yet it must end up with the miRenameTab
    // caption.
    QAction* zRename = zoneMenu->addAction("Rename...");
    zoneMenu->addAction("Play only one cart at a time")->setObjectName("zOneCart");

    // The work zones' tool buttons, which the zones' code made with the window.
    auto* wz2 = Form->findChild<QToolButton*>("tbWz2");
    auto* wzAdd = Form->findChild<QToolButton*>("tbWzAdd");
    ASSERT_NE(wz2, nullptr);
    ASSERT_NE(wzAdd, nullptr);

    QAction* item = MenuItem("Testish");
    ASSERT_NE(item, nullptr);
    // The checks that follow run without the event loop, so the first translation has to be
    // complete when trigger returns.
    item->trigger();
    EXPECT_TRUE(item->isChecked());
    EXPECT_FALSE(MenuItem("English")->isChecked());
    EXPECT_EQ(SystemIni()->LangDir(), "Tt");
    EXPECT_TRUE(TestUtil::ReadFile(Data + "system.ini").contains("LangDir = 'Tt'")) << "system.ini is saved";
    EXPECT_EQ(Form->ViewMenus().mnTrackInfo->text(), "Spurinfo");
    EXPECT_EQ(Form->ViewMenus().User2->title(), "Benutzer");
    EXPECT_EQ(Form->ViewMenus().ReportColumnCaption(2), "Ereignis");
    EXPECT_EQ(Form->ViewMenus().ReportColumnCaption(0), "Time") << "a missing key keeps the caption";
    EXPECT_EQ(MsgStr(52), "S");
    EXPECT_TRUE(Form->ToolBar().tbj[0]->toolTip().startsWith("Klang: bell")) << Form->ToolBar().tbj[0]->toolTip().toStdString();
    // The shortcut is not in the language file; it is added behind the translated hint.
    EXPECT_EQ(Form->Transport().tbBroadcastOn->toolTip(), "Senden (Ctrl+E)");
    EXPECT_EQ(zRename->text(), "Umbenennen");
    EXPECT_EQ(wz2->toolTip(), "Arbeitszonen: 2");
    EXPECT_EQ(wzAdd->toolTip(), "Arbeitszonen: Zusatz");
    // The language file has no key of this name, so the caption has to come from zOneCart.
    EXPECT_EQ(Form->findChild<QAction*>("miCartOneAtATime")->text(), "Nur ein Cart");

    // The posted message translates once more: the language file's hint is replaced
    // before its suffix, and the jingle hint does not grow.
    Form->ViewMenus().mnTrackInfo->setText("changed");
    // The caption was spoiled on purpose: it can turn back to "Spurinfo" only if the second
    // translation runs, and that needs the event loop.
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return Form->ViewMenus().mnTrackInfo->text() == "Spurinfo"; }));
    EXPECT_EQ(Form->Transport().tbBroadcastOn->toolTip(), "Senden (Ctrl+E)");
    // The jingle's length comes from a probe of its own.
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return Form->ToolBar().PendingJingleProbes() == 0; }));
    // The bracket opens the length, which is added only when the probe is done, hence the wait
    // above.
    EXPECT_TRUE(Form->ToolBar().tbj[0]->toolTip().startsWith("Klang: bell (")) << Form->ToolBar().tbj[0]->toolTip().toStdString();
    // A hint built on top of the old one would hold the prefix twice.
    EXPECT_EQ(Form->ToolBar().tbj[0]->toolTip().count("Klang"), 1);
}

} // namespace
