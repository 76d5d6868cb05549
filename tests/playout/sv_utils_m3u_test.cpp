// Playlist files: encodings, the size cap, "#EXTINF" lines, relative and Windows
// paths, folders read as playlists, and what the writer puts on disk.
#include "foundation/sv_utils_m3u.h"
#include "playout/sv_utils_m3u_save.h"

#include "foundation/ansi_codepage.h"
#include "foundation/file_utils.h"
#include "foundation/sv_utils_items.h"
#include "playout/audio_playback_playlist.h"
#include "playout/sv_utils_playliststate.h"
#include "support/test_item.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Googletest creates a new fixture object for each test, so each one has its own empty folder, and
// QTemporaryDir deletes it with its contents afterwards.
class M3U : public ::testing::Test
{
protected:
    // Builds the name without looking at the disk, so it serves for files that are meant to be
    // missing too.
    QString Path(const QString& name) const { return Dir.path() + u'/' + name; }

    // Replaces a file of the same name. The QFile closes on return, so the bytes are on disk
    // before a loader opens the path.
    QString Write(const QString& name, const QByteArray& bytes) const
    {
        QFile f(Path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return Path(name);
    }

    // A file that cannot be opened gives an empty array, just like an empty file.
    static QByteArray ReadAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static QStringList Filenames(const TPlaylistEntryArr& entries)
    {
        QStringList names;
        for (const TPlaylistEntry& e : entries)
            names << e.Filename;
        return names;
    }

    QTemporaryDir Dir;
};

} // namespace

// The same text is stored in several encodings and must load as the same single entry; the
// "#EXTM3U" header adds none. "bom8.m3u" and "be.m3u8" show the mark overruling the extension.
TEST_F(M3U, EncodingFollowsTheByteOrderMarkThenTheExtensionThenTheDefault)
{
    const QString text = QStringLiteral("#EXTM3U\r\n/m/Caf\u00e9 \u0141\u00f3d\u017a.mp3\r\n");
    const QString expected = QStringLiteral("/m/Caf\u00e9 \u0141\u00f3d\u017a.mp3");
    QByteArray utf16le("\xFF\xFE"), utf16be("\xFE\xFF");
    // The bytes are split by hand, so the result does not depend on the byte order of the machine.
    // "Ł" is U+0141: 41 01 in the little-endian file and 01 41 in the big-endian one.
    for (QChar c : text) {
        utf16le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        utf16be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }
    struct Case
    {
        const char* Name;
        QByteArray Bytes;
    };
    const Case cases[] = {
        {"bom8.m3u", "\xEF\xBB\xBF" + text.toUtf8()},
        {"le.m3u", utf16le},
        {"be.m3u8", utf16be},
        {"plain.m3u8", text.toUtf8()},
    };
    for (const Case& c : cases) {
        TPlaylistEntryArr entries;
        ASSERT_EQ(LoadM3UFile(Write(c.Name, c.Bytes), entries), 0) << c.Name;
        EXPECT_EQ(Filenames(entries), QStringList{expected}) << c.Name;
    }

    // No mark on ".m3u": ANSI, unless the start-up restore asks for UTF-8.
    const QString ansiFile = Write("ansi.m3u", "#EXTM3U\r\n/m/Caf\xE9.mp3\r\n");
    const QString utf8File = Write("utf8.m3u", QStringLiteral("/m/Caf\u00e9.mp3").toUtf8());
    TPlaylistEntryArr entries;
    ASSERT_EQ(LoadM3UFile(ansiFile, entries), 0);
    EXPECT_EQ(entries[0].Filename, QStringLiteral("/m/Caf\u00e9.mp3"));
    // Read as ANSI, the two UTF-8 bytes C3 A9 of "é" turn into two separate characters.
    ASSERT_EQ(LoadM3UFile(utf8File, entries), 0);
    EXPECT_EQ(entries[0].Filename, QStringLiteral("/m/Caf\u00c3\u00a9.mp3"));
    // The switch is not tied to a file or a list and stays on until it is reset. Left on, it would
    // make later tests read unmarked ".m3u" files as UTF-8.
    SetPlaylistLoadUTF8();
    ASSERT_EQ(LoadM3UFile(utf8File, entries), 0);
    EXPECT_EQ(entries[0].Filename, QStringLiteral("/m/Caf\u00e9.mp3"));
    ResetPlaylistLoadUTF8();
    EXPECT_FALSE(IsPlaylistLoadUTF8());
}

TEST_F(M3U, TextThatCannotBeDecodedIsAFailureNotAnEmptyPlaylist)
{
    TPlaylistEntryArr entries;
    // One entry is put in beforehand, so the emptiness check proves that a failed load clears the
    // caller's array.
    entries.append(TPlaylistEntry());
    // The extension asks for UTF-8, where E9 must be followed by continuation bytes; here a "."
    // follows.
    EXPECT_EQ(LoadM3UFile(Write("bad.m3u8", "#EXTM3U\r\n/m/Caf\xE9.mp3\r\n"), entries), plrDecodeError);
    EXPECT_TRUE(entries.isEmpty());
    // After the mark come five bytes, so the last UTF-16 unit is only half there.
    // QByteArrayLiteral keeps the zero bytes that a plain C string would end at.
    EXPECT_EQ(LoadM3UFile(Write("odd.m3u", QByteArrayLiteral("\xFF\xFE#\0E\0X")), entries), plrDecodeError);
    QStringList lines;
    // The ANSI default does not help, because the ".m3u8" extension comes before the default.
    EXPECT_EQ(ReadPlaylistFileLines(Path("bad.m3u8"), pteAnsi, lines), plrDecodeError);
    // The total has no error code; a file that cannot be decoded counts as 0 seconds.
    EXPECT_EQ(GetM3UTotalSeconds(Path("bad.m3u8")), 0);
}

// Lines are decoded one at a time from the file's bytes; each must come out as from
// the whole text decoded at once.
TEST_F(M3U, LinesDecodeAsTheWholeText)
{
    // Writes a little-endian mark and then each UTF-16 unit, low byte first. Lone surrogates go
    // through unchanged, which a converter might replace.
    const auto le = [](const QString& text) {
        QByteArray b("\xFF\xFE");
        for (QChar c : text)
            b.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        return b;
    };
    struct Case
    {
        const char* Name;
        QByteArray Bytes;
        QStringList Lines; // empty: a decode error
    };
    // CR LF, CR and LF each end one line, and a break at the very end adds no empty line, so
    // "breaks" has six. A zero byte is read as U+0014. Both marks at the start of "twomarks"
    // disappear. Its literal is split because "a" and "b" are hex digits and would otherwise be
    // swallowed by the \x escape before them. Lone surrogates on either side of a break are kept
    // and not joined.
    const Case cases[] = {
        {"breaks.m3u8", "a\r\n\r\nb\rc\n\nd\r\n", {"a", "", "b", "c", "", "d"}},
        {"nul.m3u", QByteArray("a\0b\r\nc", 6), {QStringLiteral("a\u0014b"), "c"}},
        // Only a mark at the very start goes; one heading a later line is a character.
        {"twomarks.m3u8",
         "\xEF\xBB\xBF\xEF\xBB\xBF"
         "a\n\xEF\xBB\xBF"
         "b",
         {"a", QStringLiteral("\uFEFFb")}},
        {"markline2.m3u8",
         "\n\xEF\xBB\xBF"
         "b",
         {"", QStringLiteral("\uFEFFb")}},
        {"le.m3u", le(QStringLiteral("x\r\n\uFEFFy\rz")), {"x", QStringLiteral("\uFEFFy"), "z"}},
        {"lesurrogate.m3u",
         le(QStringLiteral("a") + QChar(0xD800) + u'\n' + QChar(0xDC00)),
         {QStringLiteral("a") + QChar(0xD800), QString(QChar(0xDC00))}},
        // A sequence cut by a break, at the very end, or bad on the last line.
        {"cut.m3u8", "a\xC3\nb", {}},
        {"cutend.m3u8", "a\nb\xC3", {}},
        {"badlast.m3u8", "#EXTM3U\n/m/a.mp3\n/m/b\xFF.mp3\n", {}},
    };
    for (const Case& c : cases) {
        const QString file = Write(c.Name, c.Bytes);
        // The stale contents must be gone afterwards, whether reading fails or succeeds.
        QStringList lines{"stale"};
        TPlaylistEntryArr entries{TPlaylistEntry()};
        if (c.Lines.isEmpty()) {
            EXPECT_EQ(ReadPlaylistFileLines(file, pteAnsi, lines), plrDecodeError) << c.Name;
            EXPECT_TRUE(lines.isEmpty()) << c.Name;
            // Both callbacks share one counter. It must stay 0 even in "badlast", where the first
            // two lines are good, so the reader has to find the bad byte before it reports
            // anything. A caller therefore never receives half a playlist.
            int calls = 0;
            EXPECT_EQ(ReadM3UEntries(
                          file, false, [&](qsizetype) { ++calls; }, [&](TPlaylistEntry&) { ++calls; }),
                      plrDecodeError)
                << c.Name;
            EXPECT_EQ(calls, 0) << c.Name;
        } else {
            ASSERT_EQ(ReadPlaylistFileLines(file, pteAnsi, lines), 0) << c.Name;
            EXPECT_EQ(lines, c.Lines) << c.Name;
            ASSERT_EQ(LoadM3UFile(file, entries), 0) << c.Name;
            // None of the readable cases contains a "#" line, so each line, blank ones included,
            // becomes one entry.
            EXPECT_EQ(entries.size(), c.Lines.size()) << c.Name;
        }
    }
}

// Three situations that a caller must tell apart: no such file, something there that cannot be
// read as a file, and an empty file, which is a successful load with no entries.
TEST_F(M3U, MissingUnreadableAndEmptyFiles)
{
    TPlaylistEntryArr entries;
    EXPECT_EQ(LoadM3UFile(Path("none.m3u"), entries), plrNotFound);
    // A folder with a playlist's name exists, so the answer is a stream error and not "not found".
    QDir(Dir.path()).mkdir("folder.m3u");
    EXPECT_EQ(LoadM3UFile(Path("folder.m3u"), entries), plrStreamError);
    EXPECT_EQ(LoadM3UFile(Write("empty.m3u8", ""), entries), 0);
    EXPECT_TRUE(entries.isEmpty());
}

TEST_F(M3U, SizeCapIsTwentyMebibytes)
{
    // "#EXTM3U" and one entry, padded with blanks up to the exact size.
    QByteArray bytes = "#EXTM3U\r\n/m/a.mp3";
    // The padding is the cap less the bytes already present, so the file ends exactly on the
    // limit, which is still allowed.
    bytes.append(QByteArray(MaxPlaylistFileSize - bytes.size(), ' '));
    TPlaylistEntryArr entries;
    ASSERT_EQ(LoadM3UFile(Write("cap.m3u", bytes), entries), 0);
    ASSERT_EQ(entries.size(), 1);
    // Compares the beginning only, leaving open whether the padding blanks stay in the name.
    EXPECT_TRUE(entries[0].Filename.startsWith("/m/a.mp3"));

    // One more byte crosses the limit. The array still holds the entry of the previous load, and
    // the failure has to clear it.
    bytes.append(' ');
    EXPECT_EQ(LoadM3UFile(Write("over.m3u", bytes), entries), plrTooLarge);
    EXPECT_TRUE(entries.isEmpty());

    TPlaylist list;
    TPlaylistAddParams params;
    // The playlist reports the refused file with -1 and stays as it was.
    EXPECT_EQ(list.InsertTracks(Path("over.m3u"), params), -1);
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(M3U, ExtInfLinesAndOtherLines)
{
    // Mixes CR LF, LF and CR in one file. The literal macro keeps the zero byte in "nul\0here.mp3"
    // and all the text after it.
    const QString file = Write("x.m3u8", QByteArrayLiteral("#EXTM3U\r\n"
                                                           "#EXTINF:-1,Radio One\r\n"
                                                           "http://radio.example/live\r\n"
                                                           "#EXTINF:abc,Not A Number\n"
                                                           "/m/b.mp3\r"
                                                           "#EXTINF:42,Title, with comma\r\n"
                                                           "/m/c.mp3\r\n"
                                                           "/m/Some Artist - Some Title.mp3\r\n"
                                                           "\r\n"
                                                           "  #EXTM3U  \r\n"
                                                           "#EXTINF:7\r\n"
                                                           "/m/d.mp3\r\n"
                                                           "nul\0here.mp3\r\n"
                                                           "#EXTINF:5,Last line\r\n"));
    TPlaylistEntryArr e;
    ASSERT_EQ(LoadM3UFile(file, e), 0);
    // Seven entries come from lines that are not "#" lines, the blank one included. The eighth is
    // made from the last "#EXTINF", which has no file line after it. The second "#EXTM3U" is
    // skipped despite the blanks around it.
    ASSERT_EQ(e.size(), 8);
    struct Expect
    {
        QString Filename, Artist, Title;
        int64_t Duration;
    };
    const QString folder = Dir.path() + u'/';
    // Durations are stored in milliseconds, so 42 becomes 42000 and -1 becomes -1000. A duration
    // that is no number counts as 0 but its title is kept. The title starts after the first comma,
    // so later commas belong to it. Without "#EXTINF", the file name is split at " - " into artist
    // and title; with no such separator, the whole base name becomes the artist.
    const Expect expected[] = {
        {"http://radio.example/live", "", "Radio One", -1000},
        {"/m/b.mp3", "", "Not A Number", 0},
        {"/m/c.mp3", "", "Title, with comma", 42000},
        {"/m/Some Artist - Some Title.mp3", "Some Artist", "Some Title", 0},
        {"", "", "", 0},          // a blank line is an entry
        {"/m/d.mp3", "", "7", 0}, // no comma: all of it is the title
        {folder + QStringLiteral("nul\u0014here.mp3"), "nul\u0014here", "", 0},
        {"", "", "Last line", 5000},
    };
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(e[i].Filename, expected[i].Filename) << i;
        EXPECT_EQ(e[i].Artist, expected[i].Artist) << i;
        EXPECT_EQ(e[i].Title, expected[i].Title) << i;
        EXPECT_EQ(e[i].Duration, expected[i].Duration) << i;
        EXPECT_EQ(e[i].TrackId, -1) << i;
    }
    // The sum is in seconds and includes the negative value: -1 + 0 + 42 + 0 + 5 = 46. "#EXTINF:7"
    // adds 0, as it has no comma.
    EXPECT_EQ(GetM3UTotalSeconds(file), -1 + 0 + 42 + 0 + 5);
    // Without the "#EXTM3U" header the durations are not counted, so the 10 seconds given here are
    // ignored.
    EXPECT_EQ(GetM3UTotalSeconds(Write("nohead.m3u", "#EXTINF:10,a\r\n/m/a.mp3\r\n")), 0);
    EXPECT_EQ(GetM3UTotalSeconds(Path("missing.m3u")), 0);
}

TEST(M3UPaths, RelativeLinesAgainstWindowsAndLinuxPlaylists)
{
    struct Case
    {
        const char* Line;
        const char* Playlist;
        const char* Expected;
    };
    // The form of the playlist's own path decides how a line is read. On a Windows path a leading
    // slash or backslash means the root of the drive or of the network share, and the line's
    // separators stay as written. On a Linux path backslashes become "/", so "\Music\a.mp3" is
    // rooted at "/". A line of a single character is returned unchanged.
    const Case cases[] = {
        {"Music\\a.mp3", "D:\\Lists\\x.m3u", "D:\\Lists\\Music\\a.mp3"},
        {"\\Music\\a.mp3", "D:\\Lists\\x.m3u", "D:\\Music\\a.mp3"},
        {"/Music/a.mp3", "D:\\Lists\\x.m3u", "D:\\Music/a.mp3"},
        {"a.mp3", "\\\\srv\\share\\l\\x.m3u", "\\\\srv\\share\\l\\a.mp3"},
        {"\\a.mp3", "\\\\srv\\share\\l\\x.m3u", "\\\\srv\\share\\a.mp3"},
        {"Music\\a.mp3", "/home/u/Lists/x.m3u", "/home/u/Lists/Music/a.mp3"},
        {"sub/b.mp3", "/home/u/Lists/x.m3u", "/home/u/Lists/sub/b.mp3"},
        {"\\Music\\a.mp3", "/home/u/Lists/x.m3u", "/Music/a.mp3"},
        {"x", "/home/u/Lists/x.m3u", "x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolvePlaylistLine(c.Line, c.Playlist), QString(c.Expected)) << c.Line << " in " << c.Playlist;

    // A leading backslash counts as relative because the drive or share is still missing and must
    // come from the playlist. A leading "/", a drive letter, a network share and an address count
    // as complete. The empty text is relative.
    const std::pair<const char*, bool> relative[] = {
        {"Music\\a.mp3", true}, {"\\Music\\a.mp3", true}, {"a", true},           {"", true},
        {"/srv/a.mp3", false},  {"D:\\a.mp3", false},     {"\\\\srv\\a", false}, {"https://x/y", false},
    };
    for (const auto& [text, expected] : relative)
        EXPECT_EQ(IsRelativePlaylistPath(text), expected) << text;
}

TEST_F(M3U, RelativeLinesOfAFileAreResolvedAndSpecialEntriesKept)
{
    // Sets plain paths next to entries that merely look like relative names. Joining the folder to
    // "pause #10" or "stop.command" would turn them into files that do not exist.
    const QString file = Write("lists.m3u", "#EXTM3U\r\n"
                                            "Music\\a.mp3\r\n"
                                            "\\srv\\b.mp3\r\n"
                                            "/abs/c.mp3\r\n"
                                            "D:\\win\\d.mp3\r\n"
                                            "pause #10\r\n"
                                            "stop.command\r\n"
                                            "Hello.comment\r\n"
                                            "TTS=+0;Hi there\r\n"
                                            "saytime=D:\\Time\r\n"
                                            "DTMF=123\r\n"
                                            "TEASER=a|b|c|P|2||3|S|5000|S\r\n"
                                            "http://radio.example/live #0\r\n"
                                            "Folder*5\r\n"
                                            "x\r\n");
    TPlaylistEntryArr entries;
    ASSERT_EQ(LoadM3UFile(file, entries), 0);
    const QString d = Dir.path() + u'/';
    // "Folder*5" does get the folder, because the part before the star is a path; its flags stay
    // attached. The Windows path with a drive is kept as written, backslashes included, although
    // the playlist lies on a Linux path.
    EXPECT_EQ(Filenames(entries),
              (QStringList{d + "Music/a.mp3", "/srv/b.mp3", "/abs/c.mp3", "D:\\win\\d.mp3", "pause #10", "stop.command",
                           "Hello.comment", "TTS=+0;Hi there", "saytime=D:\\Time", "DTMF=123",
                           "TEASER=a|b|c|P|2||3|S|5000|S", "http://radio.example/live #0", d + "Folder*5", "x"}));

    // Playlist text has no folder: relative lines stay as written.
    ASSERT_EQ(LoadM3UEntries("#EXTM3U\r\n#EXTINF:3,T\r\nMusic\\a.mp3\r\n", entries, true), 0);
    EXPECT_EQ(Filenames(entries), QStringList{"Music\\a.mp3"});
    // Lines before the entry are still evaluated when the playlist comes as text: 3 seconds are
    // 3000 ms.
    EXPECT_EQ(entries[0].Duration, 3000);
}

TEST_F(M3U, FolderReadAsPlaylistTakesPlayableFilesSortedByName)
{
    // Of the five files the text file is left out. Upper and lower case are mixed in names and
    // extensions because neither the selection nor the order may depend on them.
    for (const char* name : {"b.MP3", "a.mp3", "C.wav", "notes.txt", "B.flac"})
        Write(name, "x");
    // A folder with a playable extension must not be taken for a file.
    QDir(Dir.path()).mkdir("sub.mp3");
    TPlaylistEntryArr entries;
    EXPECT_EQ(LoadFolderEntries(Dir.path(), entries), 4);
    const QString d = Dir.path() + u'/';
    // With case ignored, "B.flac" and "b.MP3" start alike and the extension decides between them.
    // Sorting by character code would put "B.flac" and "C.wav" first.
    EXPECT_EQ(Filenames(entries), (QStringList{d + "a.mp3", d + "B.flac", d + "b.MP3", d + "C.wav"}));
    EXPECT_EQ(entries[1].Artist, "B");
    EXPECT_EQ(entries[1].Title, "");
    EXPECT_EQ(entries[1].Duration, 0);
    EXPECT_EQ(LoadFolderEntries(d, entries), 4); // a trailing "/" gives the same names
    EXPECT_EQ(entries[0].Filename, d + "a.mp3");
    // A missing folder gives 0 entries, not an error code.
    EXPECT_EQ(LoadFolderEntries(Path("missing"), entries), 0);
}

// Each item stands for one rule of the writer, and the expected text below lists them in the same
// order.
TEST_F(M3U, WriterTextFollowsTheTitleRules)
{
    TPlaylist list;
    // The file name is written without its outer blanks. The 185900 ms are cut, not rounded, to
    // 185 seconds.
    TPlaylistItem* a = AddTitledItem(list, "  /m/a.mp3 ", " Track A ", 185900);
    // The broadcast title replaces the normal one and is trimmed. " Track B " has none and keeps
    // its blanks.
    a->BroadcastTitle = "  On air A  ";
    AddTitledItem(list, "/m/b.mp3", " Track B ", 61000);
    // For a pause the entry text is written in place of the title. The address in the next item is
    // written with an empty title.
    AddTitledItem(list, "pause #15", "Pause");
    AddTitledItem(list, "http://radio.example/live #60", "Radio");
    TPlaylistItem* negative = AddTitledItem(list, "/m/c.mp3", "C", 3500);
    // 3500 - 5000 = -1500 ms, which gives -1; rounding down would give -2.
    negative->CueIn = 5000; // -1500 ms: the seconds are cut towards zero
    // The line break becomes one blank. Written as it is, it would split the entry in two when the
    // file is read back.
    AddTitledItem(list, "TTS=+0;line one\r\nline two", "Spoken");

    // An empty file name makes the call return the playlist text, which the test compares
    // directly.
    EXPECT_EQ(SavePlaylistM3U(list, QString(), {}), QStringLiteral("#EXTM3U\r\n"
                                                                   "#EXTINF:185,On air A\r\n/m/a.mp3\r\n"
                                                                   "#EXTINF:61, Track B \r\n/m/b.mp3\r\n"
                                                                   "#EXTINF:15,pause #15\r\npause #15\r\n"
                                                                   "#EXTINF:60,\r\nhttp://radio.example/live #60\r\n"
                                                                   "#EXTINF:-1,C\r\n/m/c.mp3\r\n"
                                                                   "#EXTINF:0,Spoken\r\nTTS=+0;line one line two\r\n"));

    // Counted from 0, item 3 is the radio stream. The saved part begins with the entry after it,
    // so the playing item itself is left out.
    list.SetCurrentTrack(list[3]);
    EXPECT_EQ(
        SavePlaylistM3U(list, QString(), spFromPlaying),
        QStringLiteral("#EXTM3U\r\n#EXTINF:-1,C\r\n/m/c.mp3\r\n#EXTINF:0,Spoken\r\nTTS=+0;line one line two\r\n"));
}

// Each formatter's text must come back unchanged, which ties the writer, the reader and the
// special entry forms together. A form that the reader took for a relative path would return with
// the folder in front.
TEST_F(M3U, SpecialEntriesRoundTripThroughBothEncodings)
{
    TTeaser teaser;
    teaser.S = "/m/s.mp3";
    teaser.T = "/m/t.mp3";
    teaser.E = "/m/e.mp3";
    teaser.TrackSrcType = "P";
    teaser.TrackAhead = 3;
    teaser.Cnt = 2;
    teaser.AutoHook = 8000;
    // Every character here exists in ANSI too, "é" included, so the ".m3u" file can hold the list
    // without loss.
    const QStringList texts = {
        FormatUrlItem("http://radio.example/live", 60, false),
        FormatUrlItem("https://pod.example/ep.mp3", 0, true),
        FormatPauseItem(15),
        FormatLineInputItem(Dir.path() + u'/', 2, 30),
        FormatTtsItem(-3, "Good morning"),
        FormatTimeAnnouncementItem("/data/Time"),
        FormatDtmfItem("12#*"),
        FormatTeaserItem(teaser),
        FormatCommentItem("Top of the hour"),
        FormatCommandItem("stop"),
        FormatTrackListItem("/m/Rock", tlfRandom | tlfSubfolders),
        "/m/Caf\u00e9.mp3",
    };
    for (const char* name : {"round.m3u8", "round.m3u"}) {
        TPlaylist list;
        for (const QString& t : texts)
            AddTitledItem(list, t, "T");
        SavePlaylistM3U(list, Path(name), {});
        TPlaylistEntryArr entries;
        ASSERT_EQ(LoadM3UFile(Path(name), entries), 0) << name;
        EXPECT_EQ(Filenames(entries), texts) << name;
    }
    // The extension decides the encoding: ".m3u8" gets UTF-8 with a mark, ".m3u" gets ANSI without
    // one, where "é" is the single byte E9.
    EXPECT_TRUE(ReadAll(Path("round.m3u8")).startsWith("\xEF\xBB\xBF#EXTM3U\r\n"));
    EXPECT_TRUE(ReadAll(Path("round.m3u")).startsWith("#EXTM3U\r\n"));
    EXPECT_TRUE(ReadAll(Path("round.m3u")).contains("/m/Caf\xE9.mp3\r\n"));
}

TEST_F(M3U, WriterEncodingCommonPathAndStateFile)
{
    TPlaylist list;
    AddTitledItem(list, Path("a.mp3"), "A", 1000);
    TPlaylistItem* b = AddTitledItem(list, Path("sub/\u0141.mp3"), "B", 2000);
    // Played and Mix are checked through the state file further down, so they need values that a
    // fresh item would be unlikely to show by chance.
    b->Played = true;
    b->Mix = 2000;

    // Every item lies below the playlist's folder: written relative, read back whole.
    SavePlaylistM3U(list, Path("list.m3u"), spUseCommonPath | spForceUTF8 | spSaveState);
    const QByteArray bytes = ReadAll(Path("list.m3u"));
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    // The line breaks on both sides prove that the name stands alone on its line, with no folder
    // before it.
    EXPECT_TRUE(bytes.contains("\r\na.mp3\r\n"));
    TPlaylistEntryArr entries;
    ASSERT_EQ(LoadM3UFile(Path("list.m3u"), entries), 0);
    EXPECT_EQ(Filenames(entries), (QStringList{Path("a.mp3"), Path("sub/\u0141.mp3")}));

    // The state lies beside the playlist under the full file name plus ".state". It holds one
    // record per item in playlist order, so record 1 belongs to the second item.
    TPlaylistState state;
    ASSERT_TRUE(LoadPlaylistState(Path("list.m3u.state"), state));
    ASSERT_EQ(state.C->Count(), 2);
    EXPECT_FALSE(state.C->GetItem(0)->Played);
    EXPECT_TRUE(state.C->GetItem(1)->Played);
    EXPECT_EQ(state.C->GetItem(1)->Mix, 2000);

    // An item outside the folder: absolute paths. ANSI has no "Ł": it becomes "?".
    AddTitledItem(list, "/elsewhere/c.mp3", "C", 3000);
    // Writes over the first file, this time without the UTF-8 flag, so the mark must be gone as
    // well.
    SavePlaylistM3U(list, Path("list.m3u"), spUseCommonPath);
    const QByteArray ansi = ReadAll(Path("list.m3u"));
    EXPECT_FALSE(ansi.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(ansi.contains(("\r\n" + Path("a.mp3") + "\r\n").toUtf8()));
    EXPECT_TRUE(ansi.contains("sub/?.mp3"));

    // A playlist file that cannot be written raises; the old file stays.
    EXPECT_THROW(SavePlaylistM3U(list, Path("nofolder/list.m3u8"), {}), EStreamError);
    EXPECT_EQ(ReadAll(Path("list.m3u")), ansi);
}

TEST(M3UCommonPath, CommonFolderOfTheItems)
{
    struct Case
    {
        QStringList Names;
        const char* Expected;
    };
    // The result ends with a separator and is cut back to a whole folder: "/m/rock/" and
    // "/m/rocky/" share the text "/m/rock" but only the folder "/m/". Letter case counts, so
    // "Rock" and "rock" differ. A single item gives its own folder. One entry without a path, such
    // as a pause, leaves no common folder.
    const Case cases[] = {
        {{}, ""},
        {{"/m/rock/a.mp3"}, "/m/rock/"},
        {{"/m/rock/a.mp3", "/m/rock/b.mp3", "/m/rock/x/c.mp3"}, "/m/rock/"},
        {{"/m/rock/a.mp3", "/m/rocky/b.mp3"}, "/m/"},
        {{"/m/Rock/a.mp3", "/m/rock/b.mp3"}, "/m/"},
        {{"D:\\m\\a.mp3", "D:\\m\\b.mp3"}, "D:\\m\\"},
        {{"/m/a.mp3", "pause #10"}, ""},
    };
    for (const Case& c : cases) {
        // A new list for every case, so no names carry over from the one before.
        TPlaylist list;
        for (const QString& n : c.Names)
            AddTitledItem(list, n);
        EXPECT_EQ(GetCommonPath(list), QString(c.Expected)) << c.Names.join(", ").toStdString();
    }
}
