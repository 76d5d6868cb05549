// Frozen track records: they give back the record exactly and compare as the record's
// own == does, field by field.
#include "playout/sv_frozenentry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Changes the field at AIndex of AEntry (by declaration order).
void Touch(TPlaylistEntry& AEntry, size_t AIndex)
{
    // Counts the fields as the fold below visits them; the post-increment lets one call at most
    // get past the test, and none when AIndex lies beyond the last field.
    size_t i = 0;
    const auto one = [&](auto& AField) {
        if (i++ != AIndex)
            return;
        using TField = std::remove_cvref_t<decltype(AField)>;
        // The bool branch must come before the arithmetic one: true + 1 converts back to true, so
        // such a field would stay unchanged. Appending a character changes a string whether it was
        // null, empty or filled; in an array only the last element changes.
        if constexpr (std::is_same_v<TField, QString>)
            AField += QStringLiteral("~");
        else if constexpr (frozen_entry_detail::TStringArray<TField>::value)
            AField.back() += QStringLiteral("~");
        else if constexpr (std::is_same_v<TField, bool>)
            AField = !AField;
        else
            AField = AField + 1;
    };
    std::apply([&](auto&... AFields) { (one(AFields), ...); }, frozen_entry_detail::Fields(AEntry));
}

// Mixes values that a lossy copy would spoil: text outside Latin-1, a negative size, a fraction, a
// number too large for 32 bits, and an empty string beside strings left unset.
TPlaylistEntry Sample()
{
    TPlaylistEntry e;
    e.Title = QString::fromUtf8("Ça ira – 東京");
    e.Artist = QStringLiteral("Artist");
    e.Album = QString(""); // empty, not null
    e.Filename = QStringLiteral("/m/a.mp3");
    e.Duration = 200000;
    e.FileSize = -1;
    e.Rating = 5;
    e.CueOut = 190000;
    e.Level = -3.5;
    e.DisableSong = true;
    e.SVField[0] = QStringLiteral("one");
    e.SVField[4] = QStringLiteral("five");
    e.TagsList = QStringLiteral("a;b");
    e.SkipReport = true;
    e.TrackId = 1LL << 40;
    return e;
}

} // namespace

TEST(FrozenEntry, GivesBackTheRecordExactly)
{
    for (const TPlaylistEntry& e : {TPlaylistEntry(), Sample()}) {
        const TFrozenEntry frozen(e);
        // The target starts full of other values, so a field that ApplyTo skipped would keep its
        // old content and show up when the default record is given back.
        TPlaylistEntry back = Sample();
        back.Comment = QStringLiteral("overwritten");
        frozen.ApplyTo(back);
        EXPECT_EQ(back, e);
        // QString's == takes null and empty as equal, so the comparison above cannot see this
        // difference.
        EXPECT_EQ(back.Album.isNull(), e.Album.isNull()) << "null and empty stay apart";
        EXPECT_EQ(back.Comment.isNull(), e.Comment.isNull());
        EXPECT_TRUE(frozen.Equals(e));
    }
}

// Every field of the record, changed alone, makes both comparisons say "different"; the
// cases where == is subtle (null against empty, NaN, signed zero) answer as == does.
TEST(FrozenEntry, ComparesAsTheRecordsOwnEquality)
{
    const TPlaylistEntry base = Sample();
    const TFrozenEntry frozen(base);
    // The count comes from the tuple type, so a field added there is covered without a change
    // here.
    constexpr size_t fields = std::tuple_size_v<frozen_entry_detail::TFieldTuple>;
    for (size_t i = 0; i < fields; ++i) {
        TPlaylistEntry other = base;
        Touch(other, i);
        EXPECT_FALSE(base == other) << "field " << i;
        EXPECT_FALSE(frozen.Equals(other)) << "field " << i;
    }

    const struct
    {
        const char* Name;
        std::function<void(TPlaylistEntry&)> Change;
    } cases[] = {
        {"null string made empty", [](TPlaylistEntry& e) { e.Year = QString(""); }},
        {"empty string made null", [](TPlaylistEntry& e) { e.Album = QString(); }},
        {"same text, other copy", [](TPlaylistEntry& e) { e.Title = QString::fromUtf8("Ça ira – 東京"); }},
        {"case differs", [](TPlaylistEntry& e) { e.Artist = QStringLiteral("artist"); }},
        {"negative zero", [](TPlaylistEntry& e) { e.Level = -0.0; }},
        {"not a number", [](TPlaylistEntry& e) { e.Level = std::numeric_limits<double>::quiet_NaN(); }},
    };
    for (TPlaylistEntry start : {base, TPlaylistEntry()}) {
        for (const auto& c : cases) {
            TPlaylistEntry other = start;
            c.Change(other);
            // The expected answer is computed by == itself rather than written down. With NaN in
            // Level even a record compared with itself has to differ, so an identity shortcut in
            // Equals would fail here.
            EXPECT_EQ(TFrozenEntry(start).Equals(other), start == other) << c.Name;
            EXPECT_EQ(TFrozenEntry(other).Equals(start), other == start) << c.Name << ", the other way";
            EXPECT_EQ(TFrozenEntry(other).Equals(other), other == other) << c.Name << ", itself";
        }
    }
}
