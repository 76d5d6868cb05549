// The ".state" file beside a playlist: its exact bytes and damaged files.
#include "playout/sv_utils_playliststate.h"

#include "foundation/com_stream.h"
#include "foundation/sv_report.h"
#include "platform/wnd/wnd.h"

#include "support/test_report.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>

namespace {

QByteArray StateHeader()
{
    // The literal is split before "C" because a hex escape takes as many hex digits as follow it:
    // written as one piece, \x01C would be read as a single escape.
    return QByteArrayLiteral("TPF0\x0ETPlaylistState\x00\x01"
                             "C\x0E");
}

} // namespace

// Pins the format byte for byte, first in memory and then on disk, so a change in the writer shows
// up even if the reader changed along with it.
TEST(PlaylistState, OnePlayedItemWithMixStreamsToTheKnownBytes)
{
    TPlaylistState state;
    TPlaylistStateItem* item = state.C->Add();
    item->Played = true;
    item->Mix = 2000;
    // Only Played and Mix appear, since properties left at their defaults are not written. 2000 is
    // 0x07D0, stored low byte first as D0 07. The zero after it ends the item, and the last three
    // close the collection and the component around it.
    const QByteArray expected = StateHeader() + QByteArrayLiteral("\x01\x06Played\x09\x03Mix\x03\xD0\x07\x00"
                                                                  "\x00\x00\x00");
    EXPECT_EQ(ComponentToBinary(&state).toHex(' '), expected.toHex(' '));

    QTemporaryDir dir;
    // The suffix goes after the whole file name, so news.m3u8 keeps its extension and becomes
    // news.m3u8.state.
    const QString fn = PlaylistStateFileName(dir.path() + "/news.m3u8");
    EXPECT_TRUE(fn.endsWith("/news.m3u8.state"));
    SaveComponentToBinaryFile(&state, fn);
    QFile f(fn);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), expected);
}

TEST(PlaylistState, EveryValueFormRoundTrips)
{
    TPlaylistState state;
    state.C->Add(); // all defaults: an empty property list
    TPlaylistStateItem* s = state.C->Add();
    s->Scheduled = true;
    s->CueIn = 100;     // 8-bit
    s->FadeIn = 300;    // 16-bit
    s->FadeOut = 70000; // 32-bit
    s->CueOut = -2;
    s->Level = 1.5; // 10-byte extended
    // Each integer takes the smallest form that holds it: 100 is 64 in one byte, 300 is 2C 01 in
    // two, 70000 is 70 11 01 00 in four, and -2 is the signed byte FE. The first item is just an
    // opening 01 and a closing 00. Names starting with C or F stand apart from their length byte
    // because both letters are hex digits.
    const QByteArray expected = StateHeader() + QByteArrayLiteral("\x01\x00"
                                                                  "\x01\x09Scheduled\x09"
                                                                  "\x05"
                                                                  "CueIn\x02\x64"
                                                                  "\x06"
                                                                  "FadeIn\x03\x2C\x01"
                                                                  "\x07"
                                                                  "FadeOut\x04\x70\x11\x01\x00"
                                                                  "\x06"
                                                                  "CueOut\x02\xFE"
                                                                  "\x05"
                                                                  "Level\x05\x00\x00\x00\x00\x00\x00\x00\xC0\xFF\x3F"
                                                                  "\x00\x00\x00\x00");
    EXPECT_EQ(ComponentToBinary(&state).toHex(' '), expected.toHex(' '));

    QTemporaryDir dir;
    const QString fn = dir.path() + "/a.m3u.state";
    SaveComponentToBinaryFile(&state, fn);
    TPlaylistState back;
    ASSERT_TRUE(LoadPlaylistState(fn, back));
    ASSERT_EQ(back.C->Count(), 2);
    const TPlaylistStateItem* d = back.C->GetItem(0);
    // Nothing was stored for this item, so these values come from a newly made item: -1 for the
    // times and 0.0 for the level.
    EXPECT_EQ(std::tuple(d->Played, d->Scheduled, d->CueIn, d->FadeIn, d->FadeOut, d->CueOut, d->Mix, d->Level),
              std::tuple(false, false, -1, -1, -1, -1, -1, 0.0));
    const TPlaylistStateItem* b = back.C->GetItem(1);
    EXPECT_EQ(std::tuple(b->Played, b->Scheduled, b->CueIn, b->FadeIn, b->FadeOut, b->CueOut, b->Mix, b->Level),
              std::tuple(false, true, 100, 300, 70000, -2, -1, 1.5));
}

TEST(PlaylistState, DamagedOrMissingFilesLoadNothing)
{
    TPlaylistState state;
    state.C->Add()->Mix = 5;
    const QByteArray good = ComponentToBinary(&state);
    QTemporaryDir dir;
    // Cutting three bytes leaves the item itself complete and removes only the closing zeros after
    // it, so even a file whose data is all there is refused when its end is missing.
    const std::pair<const char*, QByteArray> cases[] = {
        {"truncated", good.left(good.size() - 3)},
        {"signature", "XPF0" + good.mid(4)},
        {"empty", QByteArray()},
    };
    for (const auto& [name, bytes] : cases) {
        const QString fn = dir.path() + "/" + name + ".state";
        QFile f(fn);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // Closing flushes the bytes to disk before the loader opens the file by name.
        f.close();
        TPlaylistState back;
        // An item put in beforehand shows that a failed load empties the state and does not leave
        // old entries behind.
        back.C->Add();
        EXPECT_FALSE(LoadPlaylistState(fn, back)) << name;
        EXPECT_EQ(back.C->Count(), 0) << name;
    }
    TPlaylistState back;
    EXPECT_FALSE(LoadPlaylistState(dir.path() + "/none.state", back));
}

// A level that is no finite number would reach the gain stage as NaN: a state file
// holding one loads without it, the log names the file and the property, and such
// a level is never written.
TEST(PlaylistState, NonFiniteLevelsAreRefusedAndLogged)
{
    TReportLog log;

    TPlaylistState state;
    TPlaylistStateItem* first = state.C->Add();
    first->Level = 1.5;
    first->CueIn = 100;
    // The second item shows that reading carries on in step after the refused value.
    state.C->Add()->Mix = 5;
    const QByteArray good = ComponentToBinary(&state);
    uint8_t ext[10];
    DoubleToExtended(1.5, ext);
    const QByteArray finite(reinterpret_cast<const char*>(ext), 10);
    // The pattern must occur exactly once, or the replacement below would also alter bytes outside
    // Level.
    ASSERT_EQ(good.count(finite), 1);

    QTemporaryDir dir;
    const QString fn = dir.path() + "/show.m3u8.state";
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        SCOPED_TRACE(bad);
        DoubleToExtended(bad, ext);
        QByteArray bytes = good;
        // Both encodings are ten bytes long, so everything after the level keeps its position and
        // only the value is bad.
        bytes.replace(finite, QByteArray(reinterpret_cast<const char*>(ext), 10));
        QFile f(fn);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        TPlaylistState back;
        ASSERT_TRUE(LoadPlaylistState(fn, back));
        ASSERT_EQ(back.C->Count(), 2);
        // The refused level falls back to its default while the item's other property and the next
        // item load as usual.
        EXPECT_EQ(back.C->GetItem(0)->Level, 0.0);
        EXPECT_EQ(back.C->GetItem(0)->CueIn, 100);
        EXPECT_EQ(back.C->GetItem(1)->Mix, 5);
        log.ExpectOneLineNaming(fn, "Level");
    }

    // Now the bad value is in memory, and it is the save that has to drop and log it.
    first->Level = std::nan("");
    SaveComponentToBinaryFile(&state, fn);
    log.ExpectOneLineNaming(fn, "Level");
    TPlaylistState back;
    ASSERT_TRUE(LoadPlaylistState(fn, back));
    EXPECT_EQ(back.C->GetItem(0)->Level, 0.0);
    EXPECT_EQ(back.C->GetItem(0)->CueIn, 100);
    // A silent load proves that the level was left out of the file; had it been written, the
    // loader would have logged it as in the loop above.
    EXPECT_TRUE(log.Lines.isEmpty());
}
