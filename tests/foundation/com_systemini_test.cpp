/*
 * Checks the defaults of TSystemIni and how it reads, repairs and saves system.ini. The object is
 * given no path, so the tests rely on the fixture making Data the folder it works in. Most tests
 * put a file there or start without one, call Read, and then look at the properties or at the
 * saved text. The order matters: Read brings the output roles up to seven and settles whether a
 * later Save may write. The last test covers the language folder, which comes from setup.ini and
 * is kept by the object.
 */
#include "foundation/com_systemini.h"

#include "foundation/com_stream.h"
#include "settings_test_helpers.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using SystemIniTest = SettingsFolderTest;

TEST_F(SystemIniTest, Defaults)
{
    TSystemIni ini;
    ExpectProperties(&ini, {{"AllowWinampPlugins", false},
                            {"AllowVstPlugins", false},
                            {"VSTFolder", QStringList{DefaultPluginFolder()}},
                            {"BandsNum", 10},
                            {"Bandwidth", 2.5f},
                            {"EQRange", 10},
                            {"Priority", 2},
                            {"Lg", false},
                            {"MixerFreq", 48000},
                            {"ProduceSilence", false},
                            {"DisableMFCodecs", true},
                            {"InputWasapiBufSize", 20},
                            {"InputAsioBufSize", 0},
                            {"SeparateMicAndMusicDSP", true},
                            {"MicMusicVol", -15},
                            {"MicMusicFade", 400},
                            {"MicMusicFadeOut", 400},
                            {"MicPreamp", 0},
                            {"MicLocalMute", false},
                            {"MicSidechain", false},
                            {"MicSidechainThreshold", -10.0},
                            {"MicSidechainAttack", 50},
                            {"MicSidechainRelease", 300},
                            {"MicSidechainFadeIn", 50},
                            {"MicSidechainFadeOut", 75},
                            {"RequireLogin", false},
                            {"DisableVisThread", false},
                            {"FirstRun", true},
                            {"InetStreamProxy", ""},
                            {"Settings", ""},
                            {"ScreenReaderMode", false},
                            {"DisableScreensaver", true},
                            {"StreamUserAgent", "Selvantro"},
                            {"AdditionalInfoStorage", int(aiSQLite)},
                            {"MySqlHost", ""},
                            {"MySqlPass", ""},
                            {"MySqlDatabase", "selvantro"},
                            {"IsWatchdog", false},
                            {"EnableVideo", true},
                            {"DisableTags", false},
                            {"TagReadHelper", false},
                            {"AnsiCodePage", 0},
                            {"UseAPEv2TagForFlac", false},
                            {"ReadCoverArtFromFolder", false}});
    // The list above compares this property as an int; here the member itself is compared with the
    // enum value.
    EXPECT_EQ(ini.AdditionalInfoStorage, aiSQLite);

    // There are twelve bands in the collection while BandsNum is 10, so the two numbers must not
    // be taken for each other.
    std::vector<int> freqs;
    for (int i = 0; i < ini.EQBands->Count(); ++i)
        freqs.push_back(ini.EQBands->GetItem(i)->CenterFreq);
    EXPECT_EQ(freqs, (std::vector<int>{31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000, 18000, 20000}));

    // The constructor alone makes five roles. The other two appear when Read runs, as the next
    // test shows.
    ASSERT_EQ(ini.OutputDevice->Count(), 5);
    const TOutputDevice* main = ini.OutputDevice->GetItem(0);
    EXPECT_EQ(main->Method, 1);
    EXPECT_EQ(main->DeviceID, ":auto");
    EXPECT_EQ(main->BufSize, 75);
    EXPECT_EQ(main->SampleFreq, 48000);
    EXPECT_EQ(ini.OutputDevice->GetItem(1)->Method, -1);
    EXPECT_EQ(ini.OutputDevice->GetItem(2)->Method, 0);
    EXPECT_EQ(ini.OutputDevice->GetItem(2)->DevType, odRegular);
    EXPECT_EQ(ini.OutputDevice->GetItem(2)->BufSize, 500);
    for (int i : {3, 4}) {
        EXPECT_EQ(ini.OutputDevice->GetItem(i)->Method, 0);
        EXPECT_EQ(ini.OutputDevice->GetItem(i)->DevType, odNotUsed);
    }
    ASSERT_EQ(ini.Inputs->Count(), 3);
    EXPECT_EQ(ini.Inputs->GetItem(0)->Method, -2);
    EXPECT_TRUE(ini.Inputs->GetItem(0)->KeepAlive);
    EXPECT_EQ(ini.Inputs->GetItem(1)->Method, -1);
    EXPECT_FALSE(ini.Inputs->GetItem(2)->KeepAlive);
}

TEST_F(SystemIniTest, FreshReadPadsSevenRolesAndSavesPrivately)
{
    TSystemIni ini;
    ini.Read(); // no file yet: defaults, saving allowed
    EXPECT_TRUE(ini.ReadSuccessful());
    ASSERT_EQ(ini.OutputDevice->Count(), 7);
    // Roles added by Read are odRegular, whereas roles 3 and 4 from the constructor are odNotUsed.
    for (int i : {5, 6}) {
        EXPECT_EQ(ini.OutputDevice->GetItem(i)->Method, 0);
        EXPECT_EQ(ini.OutputDevice->GetItem(i)->DevType, odRegular);
    }
    // Gives the file something private to hold before its permissions are checked.
    ini.MySqlPass = "secret";
    ini.Save();
    ASSERT_TRUE(QFileInfo::exists(Data + "system.ini"));
    ASSERT_TRUE(QFileInfo::exists(Data + "system.ini.bak"));
    // The mask keeps the read bits of group and others, and both must be clear. The backup is
    // checked too, since a readable copy could give the password away.
    for (const char* name : {"system.ini", "system.ini.bak"})
        EXPECT_EQ(QFileInfo(Data + name).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0) << name;
    const QByteArray text = ReadFile(Data + "system.ini");
    EXPECT_TRUE(text.startsWith("object TSystemIni\r\n"));
    // The search covers the whole text, so a property whose name merely ends in Name or Tag would
    // also fail here if it were written.
    EXPECT_FALSE(text.contains("Name ="));
    EXPECT_FALSE(text.contains("Tag ="));
    // True is also the default of FirstRun, so this shows that the value is written even when
    // nothing was changed. The next line shows the same for an enum, which is written by name and
    // not as a number.
    EXPECT_TRUE(text.contains("  FirstRun = True\r\n"));
    EXPECT_TRUE(text.contains("  AdditionalInfoStorage = aiSQLite\r\n"));
}

TEST_F(SystemIniTest, RoundTrip)
{
    TSystemIni ini;
    // Reading first, with no file present, brings the roles to seven, so the object has the same
    // shape as the one read back later.
    ini.Read();
    ini.AllowVstPlugins = true;
    ini.VSTFolder = QStringList{"/opt/lv2/", "/usr/local/lib/lv2/"};
    ini.Bandwidth = 1.5f;
    ini.EQBands->GetItem(3)->CenterFreq = 300;
    ini.SetPriority(1);
    ini.SetLangDir("De");
    ini.OutputDevice->GetItem(4)->DeviceID = "hw:1";
    ini.OutputDevice->GetItem(4)->DevType = odMixer;
    ini.Inputs->GetItem(1)->Stereo = true;
    ini.MicSidechainThreshold = -20.5;
    ini.AdditionalInfoStorage = aiMySQL;
    ini.MySqlUser = "radio";
    // An apostrophe and a character outside ASCII (U+00E9) test the quoting and encoding of
    // strings.
    ini.MySqlPass = QString("p'w") + QChar(0xE9);
    ini.AnsiCodePage = 1250;
    ini.FirstRun = false;
    ini.Save();

    TSystemIni back;
    back.Read();
    EXPECT_TRUE(back.ReadSuccessful());
    // Comparing the full text also catches streamed properties that have no check of their own
    // below.
    EXPECT_EQ(ComponentToText(&back), ComponentToText(&ini));
    EXPECT_EQ(back.MySqlPass, QString("p'w") + QChar(0xE9));
    EXPECT_EQ(back.AdditionalInfoStorage, aiMySQL);
    EXPECT_EQ(back.LangDir(), "De");
    EXPECT_EQ(back.OutputDevice->Count(), 7);
    EXPECT_EQ(back.OutputDevice->GetItem(4)->DeviceID, "hw:1");
}

TEST_F(SystemIniTest, DamagedFileKeepsDefaultsAndIsNeverSaved)
{
    // The MixerFreq line is valid and stands before the broken Lg line. A reader that applied
    // values as it went would leave 44100 behind.
    const QByteArray damaged = "object TSystemIni\r\n  MixerFreq = 44100\r\n  Lg = \r\n";
    WriteFile(Data + "system.ini", damaged);
    TSystemIni ini;
    ini.Read();
    EXPECT_FALSE(ini.ReadSuccessful());
    EXPECT_EQ(ini.MixerFreq, 48000); // nothing of the damaged file was taken
    // The roles are filled up to seven even after a failed read, so code that indexes them works
    // in either case.
    EXPECT_EQ(ini.OutputDevice->Count(), 7);
    // After a failed read Save must leave the disk alone. Otherwise the defaults would replace a
    // file whose settings might still be recovered by hand.
    ini.Save();
    EXPECT_EQ(ReadFile(Data + "system.ini"), damaged);
    EXPECT_FALSE(QFileInfo::exists(Data + "system.ini.bak"));
}

TEST_F(SystemIniTest, OlderFilesAndReadRules)
{
    // An older file: fewer roles, no sidechain keys, a priority out of range.
    WriteFile(Data + "system.ini", "object TSystemIni\r\n"
                                   "  Priority = 5\r\n"
                                   "  OutputDevice = <\r\n"
                                   "    item\r\n"
                                   "      Method = 0\r\n"
                                   "      DeviceID = ':default'\r\n"
                                   "    end>\r\n"
                                   "  UnknownKey = 12\r\n"
                                   "  MicMusicVol = -20\r\n"
                                   "end\r\n");
    TSystemIni ini;
    ini.Read();
    // The unknown key does not fail the read, and MicMusicVol, which follows it, is still taken.
    EXPECT_TRUE(ini.ReadSuccessful());
    // Priority 5 is out of range and comes back as 2, the default.
    EXPECT_EQ(ini.Priority(), 2);
    ini.SetPriority(1);
    EXPECT_EQ(ini.Priority(), 1);
    EXPECT_EQ(ini.MicMusicVol, -20);
    EXPECT_EQ(ini.MicSidechainAttack, 50);
    EXPECT_DOUBLE_EQ(ini.MicSidechainThreshold, -10.0);
    ASSERT_EQ(ini.OutputDevice->Count(), 7);
    EXPECT_EQ(ini.OutputDevice->GetItem(0)->DeviceID, ":default");
    // The single item in the file replaces the five roles of the constructor instead of merging
    // with them. Roles 3 and 4 are therefore new ones and odRegular, not odNotUsed.
    for (int i = 1; i < 7; ++i) {
        EXPECT_EQ(ini.OutputDevice->GetItem(i)->Method, 0);
        EXPECT_EQ(ini.OutputDevice->GetItem(i)->DevType, odRegular);
    }
}

TEST_F(SystemIniTest, ScreenReaderMarker)
{
    WriteFile(Data + "system.ini", "object TSystemIni\r\n  ScreenReaderMode = True\r\nend\r\n");
    // The tag belongs to the application and not to the object. It is cleared first so that the 1
    // can only come from Read, and cleared again at the end for the tests that follow.
    SetApplicationTag(0);
    TSystemIni ini;
    ini.Read();
    EXPECT_EQ(ApplicationTag(), 1);
    SetApplicationTag(0);
}

TEST_F(SystemIniTest, LanguageFolderIsLookedUpOnce)
{
    // The cases show that section and key ignore case, that spaces around the equals sign are
    // allowed, and that a Language key in another section does not count even when its folder
    // exists.
    const struct
    {
        const char* SetupIni; // null: no setup.ini
        const char* Folder;   // a Lang folder to create, or null
        const char* Expected;
    } cases[] = {
        {nullptr, nullptr, "En"},
        {"[Setup]\r\nLanguage=De\r\n", "De", "De"},
        {"[setup]\r\nlanguage = Fr\r\n", "Fr", "Fr"},
        {"[Setup]\r\nLanguage=Xx\r\n", nullptr, "En"}, // no such folder under Lang
        {"[Setup]\r\nLanguage=..\r\n", nullptr, "En"},
        {"[Other]\r\nLanguage=De\r\n", "De", "En"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.SetupIni ? c.SetupIni : "(none)");
        // Removes what the previous case left behind, as a leftover Lang folder could change the
        // answer.
        QFile::remove(Data + "setup.ini");
        QDir(Data + "Lang").removeRecursively();
        if (c.SetupIni)
            WriteFile(Data + "setup.ini", c.SetupIni);
        if (c.Folder)
            QDir().mkpath(Data + "Lang/" + c.Folder);
        // The answer is kept per object, so each case needs a new one.
        TSystemIni ini;
        EXPECT_EQ(ini.LangDir(), c.Expected);
        QFile::remove(Data + "setup.ini"); // the answer is kept
        // In the De case a second lookup would find no setup.ini and answer En, so getting De
        // again proves that the first answer was kept.
        EXPECT_EQ(ini.LangDir(), c.Expected);
    }
}
