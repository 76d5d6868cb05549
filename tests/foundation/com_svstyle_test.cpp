/*
 * Checks that a TSVStyle starts with the expected defaults, survives a save and read with its font
 * heights rescaled, and can be deleted. The fixture tests work in the Data folder, while the last
 * test takes its folders from environment variables. That last test uses MakeBuiltInStyle both to
 * write the shipped style files on request and to compare the stored files with what it builds
 * now. A change to a default, to that function or to the text format therefore shows up as a
 * mismatch until the files are written again.
 */
#include "foundation/com_svstyle.h"

#include "foundation/com_stream.h"
#include "settings_test_helpers.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using StyleTest = SettingsFolderTest;

namespace {

// The built-in styles that the program folder ships ("Style/<name>.svstyle").
// Their files in resources/Style are written from here: run this test program with
// SELVANTRO_WRITE_STYLES=<folder> to write them into <folder>/Style.
void MakeBuiltInStyle(const QString& name, TSVStyle& s)
{
    // PlayingFont is left out of this list, so the dark styles must set its colour on their own at
    // the end.
    auto fonts = [&](TColor color) {
        for (TFont* f : {s.MainFont, s.PlayedFont, s.WindowFont, s.AuxFont, s.CountersFont, s.CartWallFont})
            f->Color = color;
    };
    // Set ahead of the name checks, so each built-in style gets the bold counters, including the
    // two that return early.
    s.CountersFont->Height = -13;
    s.CountersFont->Style = fsBold;
    if (name == "Flat")
        return; // the plain look of a new profile
    if (name == "Light") {
        s.WindowColor = 0xF0F0F0;
        s.SplitterColor = 0xDCDCDC;
        s.ListsColor = 0xFFFFFF;
        s.FrameColor = 0xC8C8C8;
        s.PlaylistSelectionColor = 0xF7E4CC;
        return;
    }
    // There is no check for the remaining name: whatever is not Flat, Light or Black takes the
    // second value of each pair. A new built-in name needs its own branch above, or it gets that
    // palette.
    const bool black = name == "Black";
    s.SelectionSystem = false;
    s.PlaylistBg = black ? 0x000000 : 0x2D2D2D;
    s.PlaylistSelectionColor = black ? 0x5A3A10 : 0x6E4A1F;
    s.WindowColor = black ? 0x000000 : 0x202020;
    s.SplitterColor = black ? 0x202020 : 0x3A3A3A;
    s.TabsColor = black ? 0x101010 : 0x2D2D2D;
    s.TabsActivePlaylistColor = black ? 0x303030 : 0x4A4A4A;
    s.ListsColor = black ? 0x000000 : 0x262626;
    s.FrameColor = black ? 0x404040 : 0x505050;
    s.PrevTrackColor = black ? 0x1A3A5A : 0x2E4E6E;
    s.CurTrackColor = black ? 0x1E5A1E : 0x2E6E3E;
    s.NextTrackColor = black ? 0x5A3A1E : 0x6E4E2E;
    fonts(black ? 0xFFFFFF : 0xE0E0E0);
    s.PlayingFont->Color = black ? 0x00FFFF : 0x7FD7FF;
}

} // namespace

TEST_F(StyleTest, Defaults)
{
    TSVStyle s(Data);
    ExpectProperties(&s, {{"PlaylistBg", 0xFFFFFF},
                          {"PlaylistSelectionColor", 16767660},
                          {"SelectionSystem", true},
                          {"PlayingBackground", uint(clNone)},
                          {"PlayedBackground", uint(clNone)},
                          {"WindowColor", 14803425},
                          {"SplitterColor", 13092807},
                          {"TabsColor", 0xFFFFFF},
                          {"TabsActivePlaylistColor", uint(clNone)},
                          {"ListsColor", uint(clWindow)},
                          {"FrameColor", 0x808080},
                          {"PlaybackButtonStyle", ""},
                          {"WindowStyle", ""},
                          {"PrevTrackColor", 9948159},
                          {"CurTrackColor", 11796401},
                          {"NextTrackColor", 12645871},
                          {"TabSize", 27},
                          {"IconSetIdx", 0},
                          {"PlaylistIconSet", 1},
                          {"SavedDPI", 96}});
    // PlayedFont and CartWallFont are not in this list because the comparisons below tie them to
    // MainFont and WindowFont.
    for (TFont* f : {s.MainFont, s.AuxFont, s.CountersFont, s.WindowFont})
        EXPECT_EQ(f->Color, 0u);
    EXPECT_EQ(s.PlayingFont->Color, clNone);
    EXPECT_EQ(s.PlayingFont->Style, TFont::TFontStyles(fsBold));
    EXPECT_EQ(s.PlayingFont->Name, s.MainFont->Name);
    EXPECT_TRUE(*s.PlayedFont == *s.MainFont);
    EXPECT_TRUE(*s.CartWallFont == *s.WindowFont);
    // The folder is joined to "Style/" as it stands, so callers must pass it with its trailing
    // slash.
    EXPECT_EQ(TSVStyle::GetFN("/d/", "Dark"), "/d/Style/Dark.svstyle");
}

TEST_F(StyleTest, SaveReadDeleteAndDpiScaling)
{
    QDir().mkpath(Data + "Style");
    TSVStyle s(Data);
    s.MainFont->Height = -18;
    s.MainFont->Style = TFont::TFontStyles(fsItalic) | fsUnderline;
    s.CountersFont->Height = -30;
    s.PlaybackButtonStyle = "Round";
    s.TabsColor = 0x123456;
    // The style is saved at 144 and read back at 96, so the read has to scale. The setting
    // outlives the call, which is why it is put back straight after the save.
    SetSettingsPPI(144);
    ASSERT_TRUE(s.Save("Mine"));
    SetSettingsPPI(96);
    const QString fn = TSVStyle::GetFN(Data, "Mine");
    ASSERT_TRUE(QFileInfo::exists(fn));
    ASSERT_TRUE(QFileInfo::exists(fn + ".bak"));
    const QByteArray text = ReadFile(fn);
    EXPECT_TRUE(text.startsWith("object TSVStyle\r\n"));
    EXPECT_TRUE(text.contains("  MainFont.Height = -18\r\n"));
    EXPECT_TRUE(text.contains("  MainFont.Style = [fsItalic, fsUnderline]\r\n"));
    EXPECT_TRUE(text.contains("  SavedDPI = 144\r\n"));
    EXPECT_TRUE(text.contains("  ListsColor = clWindow\r\n"));

    TSVStyle back(Data);
    EXPECT_TRUE(back.Read("Mine"));
    EXPECT_EQ(back.MainFont->Height, -12); // -18 * 96 / 144
    EXPECT_EQ(back.CountersFont->Height, -20);
    // WindowFont was not changed before saving, so its height is the default -11. The exact result
    // is -7.33, so the expected value goes through MulDiv to get the same rounding.
    EXPECT_EQ(back.WindowFont->Height, MulDiv(-11, 96, 144));
    EXPECT_EQ(back.MainFont->Style, s.MainFont->Style);
    // After scaling, the object carries the current density instead of the 144 from the file.
    // Heights and SavedDPI must agree, or saving and reading again would scale them twice.
    EXPECT_EQ(back.SavedDPI, 96);
    EXPECT_EQ(back.PlaybackButtonStyle, "Round");
    EXPECT_EQ(back.TabsColor, 0x123456u);

    // A key without a value makes the read fail, and TabSize must then still hold its default.
    WriteFile(TSVStyle::GetFN(Data, "Broken"), "object TSVStyle\r\n  TabSize = \r\n");
    TSVStyle broken(Data);
    EXPECT_FALSE(broken.Read("Broken"));
    EXPECT_EQ(broken.TabSize, 27);
    TSVStyle missing(Data);
    // A style file that does not exist counts as a successful read, unlike a damaged one.
    EXPECT_TRUE(missing.Read("Nothing"));

    back.Delete("Mine");
    EXPECT_FALSE(QFileInfo::exists(fn));
    EXPECT_FALSE(QFileInfo::exists(fn + ".bak"));
    back.Delete("Mine"); // missing files are no error
}

TEST(BuiltInStyles, ShippedFilesAreTheGeneratorsAndLoadBack)
{
    const QString writeTo = qEnvironmentVariable("SELVANTRO_WRITE_STYLES");
    if (!writeTo.isEmpty()) {
        QDir().mkpath(writeTo + "/Style");
        for (const char* name : BuiltInStyleNames) {
            // A fresh object for each name keeps colours of one style from leaking into the next.
            TSVStyle s(writeTo + "/");
            MakeBuiltInStyle(name, s);
            ASSERT_TRUE(s.Save(name));
            // Save leaves a backup beside the file. It is removed so that the output folder holds
            // just the styles.
            QFile::remove(TSVStyle::GetFN(writeTo + "/", name) + ".bak");
        }
    }
    // This variable must name the source folder. When it is unset the path begins at "/resources/"
    // and opening the file fails the test.
    const QString resources = qEnvironmentVariable("SELVANTRO_SOURCE_DIR") + "/resources/";
    for (const char* name : BuiltInStyleNames) {
        SCOPED_TRACE(name);
        const QString fn = TSVStyle::GetFN(resources, name);
        QFile f(fn);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << fn.toStdString();
        TSVStyle expected(resources);
        MakeBuiltInStyle(name, expected);
        // Compares the raw bytes, so line ends and property order count as well as the values.
        EXPECT_EQ(f.readAll(), ComponentToText(&expected));

        TSVStyle loaded(resources);
        ASSERT_TRUE(loaded.Read(name));
        EXPECT_EQ(ComponentToText(&loaded), ComponentToText(&expected));
    }
}
