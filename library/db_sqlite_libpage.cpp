// A library's tracks a page at a time, for exports that must not hold the module lock, or
// the whole selection, while they write to a slow reader.
#include "library/db_sqlite.h"

#include "platform/db/db.h"

// Reads one page of a library's rows in row id order and hands each as a playlist entry to the
// callback. AAfterRow is the cursor: the caller passes the last row id seen and gets the new one
// back, so pages follow on from each other without an offset, and rows deleted meanwhile don't
// shift them. The query and the copying run under ExecGuarded into a local list, and the callback
// is fed from that list afterwards.
bool TdmSQLite::LibrarySelectPage(int32_t ALibraryId, int64_t& AAfterRow, int ALimit, TLibrarySelectCallback* ACallback,
                                  bool& AMore)
{
    QList<TPlaylistEntry> page;
    // Starts at the caller's cursor, so an empty page hands the same position back.
    int64_t last = AAfterRow;
    const bool done = ExecGuarded([&](TDbConnection& c) {
        const TDbResult r = c.OpenSQL(
            QStringLiteral("SELECT L.id lrow, L.fn lfn, T.*, I.* FROM library_%1 L LEFT JOIN tracks2 T ON T.track_id = "
                           "L.track_id LEFT JOIN taginfo I ON I.track_id = L.track_id WHERE L.id > :after ORDER BY "
                           "L.id LIMIT %2")
                .arg(ALibraryId)
                .arg(ALimit),
            {{"after", QVariant::fromValue<qlonglong>(AAfterRow)}});
        // Columns are looked up by name once, before the loop. The file name needs its alias lfn
        // because tracks2 has an fn column of its own in T.*.
        auto col = [&](const char* name) { return r.ColumnIndex(QLatin1String(name)); };
        // The fields of LibrarySelect's records.
        const int cRow = col("lrow"), cFn = col("lfn"), cTitle = col("title"), cArtist = col("artist"),
                  cAlbum = col("album"), cYear = col("year"), cComment = col("comment"), cGenre = col("genre"),
                  cLength = col("length"), cAdded = col("dateadded"), cBpm = col("bpm"), cRating = col("rating"),
                  cLang = col("language"), cGender = col("gender"), cCount = col("playcount"),
                  cLast = col("lastplayed"), cIdent = col("identifier"), cStart = col("startdate"),
                  cEnd = col("enddate"), cTags = col("tagslist"), cCueIn = col("cuein"), cCueOut = col("cueout");
        page.reserve(r.RowCount());
        for (int i = 0; i < r.RowCount(); ++i) {
            auto s = [&](int c) { return DbAsString(r.Value(i, c)); };
            auto n = [&](int c) { return DbAsInt64(r.Value(i, c), 0); };
            TPlaylistEntry t;
            t.Filename = s(cFn);
            t.Title = s(cTitle);
            t.Artist = s(cArtist);
            t.Album = s(cAlbum);
            t.Year = s(cYear);
            t.Comment = s(cComment);
            t.Genre = s(cGenre);
            t.Duration = n(cLength);
            t.DateAdded = s(cAdded);
            t.BPM = s(cBpm);
            t.Rating = int32_t(n(cRating));
            t.Language = s(cLang);
            t.Gender = int32_t(n(cGender));
            t.PlayCount = int32_t(n(cCount));
            t.DateLastPlayed = s(cLast);
            t.Identifier = s(cIdent);
            t.StartDate = s(cStart);
            t.EndDate = s(cEnd);
            t.TagsList = s(cTags);
            t.CueIn = int32_t(n(cCueIn));
            t.CueOut = int32_t(n(cCueOut));
            // Rows come in ascending id, so after the loop this is the highest id of the page.
            last = n(cRow);
            page.append(std::move(t));
        }
    });
    // The callback runs after the lock is released.
    AMore = done && page.size() == ALimit;
    // With row ids 3, 7 and 9 and a limit of 2, a start at 0 delivers 3 and 7 and leaves 7 here;
    // the next call delivers 9.
    AAfterRow = last;
    if (ACallback)
        for (const TPlaylistEntry& t : page)
            ACallback->DoTrack(t);
    return done;
}
