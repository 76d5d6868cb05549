/*
 * Checks translation from a language file on a small window built in code, then the message table
 * and the quote handling of the ini reader. A window's texts go through two steps: the lines of
 * its own section, looked up by object name, and then a map from original text to translation that
 * works on whatever the first step left. The messages are state shared by all callers of MsgStr,
 * replaced as a whole by each load.
 */
#include "foundation/qv_translate.h"
#include "settings_test_helpers.h"

#include <QAction>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <memory>

namespace {

// The parent must already have a layout, since the button is added to it. The object name is what
// a language file line refers to, the text what the map refers to.
QPushButton* Button(QWidget* parent, const char* name, const char* text)
{
    auto* b = new QPushButton(QString::fromLatin1(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    parent->layout()->addWidget(b);
    return b;
}

// A small window as the forms build it: controls, a tab page, an action and a
// frame that has a button of the same name as one of the window's.
struct TFixtureWindow
{
    // The dialog owns all the widgets below through Qt's parent links, so the plain pointers are
    // valid just as long as this object lives.
    std::unique_ptr<QDialog> Form = std::make_unique<QDialog>();
    QPushButton *Button1, *btCancel, *FrameButton1, *FrameCancel;
    QLabel* Label1;
    QGroupBox* GroupBox1;
    QTabWidget* Tabs;
    QAction* actPlay;

    TFixtureWindow()
    {
        Form->setObjectName("SettingsForm");
        Form->setWindowTitle("Form1");
        new QVBoxLayout(Form.get());
        Button1 = Button(Form.get(), "Button1", "Button");
        btCancel = Button(Form.get(), "btCancel", "Cancel");
        Label1 = new QLabel("Label", Form.get());
        Label1->setObjectName("Label1");
        GroupBox1 = new QGroupBox("Group", Form.get());
        GroupBox1->setObjectName("GroupBox1");
        Tabs = new QTabWidget(Form.get());
        auto* page = new QWidget;
        page->setObjectName("TabSheet1");
        // The page is created without a parent; adding it hands it to the tab widget.
        Tabs->addTab(page, "Page");
        actPlay = new QAction("Play", Form.get());
        actPlay->setObjectName("actPlay");
        auto* frame = new QWidget(Form.get());
        frame->setObjectName("Frame1");
        // The mark sets this widget apart from other containers, so that its children are
        // translated on request only.
        MarkAsFrame(frame);
        new QVBoxLayout(frame);
        FrameButton1 = Button(frame, "Button1", "Button");
        FrameCancel = Button(frame, "btFrameCancel", "Cancel");
    }
};

class TranslateTest : public SettingsFolderTest
{
protected:
    QString LangFile()
    {
        const QString name = Data + "lang.ini";
        // Besides ordinary lines the file has some that must do no harm: a comment, a control that
        // does not exist, a map entry with an empty value and quotes in odd places. "@" stands for
        // the window's own title.
        WriteFile(name, QString::fromUtf8("; a language file\r\n"
                                          "[SettingsForm]\r\n"
                                          "@=Einstellungen\r\n"
                                          "Button1='OK'\r\n"
                                          "Label1='  Abstand '\r\n"
                                          "GroupBox1=It's\r\n"
                                          "TabSheet1=Seite\r\n"
                                          "actPlay=Abspielen\r\n"
                                          "NoSuchControl=nichts\r\n"
                                          "\r\n"
                                          "[TranslationStrings]\r\n"
                                          "cancel=Abbrechen\r\n"
                                          "OK=Gut\r\n"
                                          "Button=\r\n"
                                          "\r\n"
                                          "[Strings]\r\n"
                                          "s3='Titel '\r\n"
                                          "s30=It's\r\n"
                                          "s31=''Sicher?''\r\n"
                                          "s44=Bitte\twarten\r\n")
                            .toUtf8());
        return name;
    }
};

} // namespace

TEST_F(TranslateTest, WindowIsTranslatedFromItsSectionThenTheMap)
{
    const QString lang = LangFile();
    for (bool includeFrames : {false, true}) {
        SCOPED_TRACE(includeFrames);
        // Built anew for each pass, because translating overwrites the original texts the map
        // looks for.
        TFixtureWindow w;
        TranslateComponents(w.Form.get(), lang, "SettingsForm", includeFrames, "Caption");
        EXPECT_EQ(w.Form->windowTitle(), "Einstellungen");
        // The map works on the texts as the section lines left them.
        EXPECT_EQ(w.Button1->text(), "Gut");
        EXPECT_EQ(w.btCancel->text(), "Abbrechen"); // map keys ignore case
        EXPECT_EQ(w.Label1->text(), "  Abstand ");
        EXPECT_EQ(w.GroupBox1->title(), "It's");
        EXPECT_EQ(w.Tabs->tabText(0), "Seite");
        EXPECT_EQ(w.actPlay->text(), "Abspielen");
        // Frames are touched only when asked for; an empty map value changes nothing.
        EXPECT_EQ(w.FrameButton1->text(), includeFrames ? "Gut" : "Button");
        EXPECT_EQ(w.FrameCancel->text(), includeFrames ? "Abbrechen" : "Cancel");
    }
}

TEST_F(TranslateTest, MissingFileOrSectionTranslatesNothing)
{
    const QString lang = LangFile();
    // The first case has the file but no section for the window, the second has no file at all, so
    // there not even the map applies.
    for (const auto& [file, section] : {std::pair{lang, QString("OtherForm")}, {Data + "none.ini", "SettingsForm"}}) {
        TFixtureWindow w;
        TranslateComponents(w.Form.get(), file, section, true, "Caption");
        EXPECT_EQ(w.Form->windowTitle(), "Form1");
        EXPECT_EQ(w.Button1->text(), "Button");
        EXPECT_EQ(w.Label1->text(), "Label");
        // The map still applies to a window without a section of its own.
        EXPECT_EQ(w.btCancel->text(), file == lang ? "Abbrechen" : "Cancel");
    }
}

TEST_F(TranslateTest, MessagesComeFromTheStringsSection)
{
    LoadMessagesFrom(LangFile());
    EXPECT_EQ(MsgStr(3), "Titel ");           // quotes keep the trailing blank
    EXPECT_EQ(MsgStr(30), "It's");            // an inner quote alone stays
    EXPECT_EQ(MsgStr(31), "'Sicher?'");       // one quote goes at each end; doubled ones are not made single
    EXPECT_EQ(MsgStr(44), "Bitte\r\nwarten"); // a TAB becomes a line break
    // The file has no line for this number, so the built-in text is used.
    EXPECT_EQ(MsgStr(28), "You don't have permission to perform this action.");
    // Numbers outside 0 to MessageCount - 1 give an empty text.
    EXPECT_EQ(MsgStr(-1), "");
    EXPECT_EQ(MsgStr(MessageCount), "");

    // Loading a missing file must bring back every built-in text; none of the translations loaded
    // above may linger. It also leaves the shared table in its default state for later tests.
    LoadMessagesFrom(Data + "missing.ini");
    for (int i = 0; i < MessageCount; ++i)
        EXPECT_EQ(MsgStr(i), DefaultMsgStr(i)) << i;
    EXPECT_TRUE(MsgStr(45).contains("\r\nClick \"Yes\""));
    EXPECT_EQ(MsgStr(34), "S|M|T|W|T|F|S");
    EXPECT_EQ(MsgStr(51) + MsgStr(52) + MsgStr(53) + MsgStr(66), "dhms");
    EXPECT_EQ(MsgStr(71), "Select...");
}

TEST(TQVMemIniFile, StripsTheQuotesThatKeepBlanks)
{
    // The braces matter: with QString() this line would declare a function instead of an object.
    TQVMemIniFile ini(QString{});
    // The opening quote decides: with it, a closing quote is dropped as well if there is one,
    // while "close'" and "It's" stay whole. A lone quote leaves an empty text.
    const std::pair<const char*, const char*> cases[] = {
        {"'a b '", "a b "}, {"'open", "open"}, {"close'", "close'"}, {"'", ""}, {"''", ""}, {"It's", "It's"},
    };
    for (const auto& [stored, read] : cases) {
        ini.WriteString("S", "k", stored);
        EXPECT_EQ(ini.ReadString("S", "k", "x"), read) << stored;
    }
    // The default passed by the caller goes through the same stripping as a stored value.
    EXPECT_EQ(ini.ReadString("S", "missing", "'d'"), "d");
}
