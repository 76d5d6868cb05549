#pragma once

// Track records with every field a test can round-trip set to a value of its own:
// texts that need quoting in SQL, characters beyond Latin-1 and a tab among them.
#include "foundation/basetype.h"

namespace TestUtil {

// The extra track information (what the track database's rows and the APE info
// hold); the tag fields stay empty.
inline TPlaylistEntry FullExtraInfo()
{
    TPlaylistEntry e;
    e.BPM = QStringLiteral("128");
    e.Rating = 4;
    e.Gender = 2;
    e.Language = QStringLiteral("de");
    e.DateLastPlayed = QStringLiteral("2024-05-06 07:08:09");
    e.LastPlayedHistory = QStringLiteral("2024-05-06 07:08:09\r\n2024-05-01 10:00:00");
    e.DateAdded = QStringLiteral("2023-01-02 03:04:05");
    e.PlayCount = 17;
    e.Intro = 1000;
    e.Outro = 2000;
    e.CueIn = 150;
    e.CueOut = 900;
    e.FadeIn = 50;
    e.FadeOut = 800;
    e.MixPoint = 850;
    e.HookIn = 300;
    e.HookOut = 600;
    e.VoiceIns = 400;
    e.VoiceInsParams = QStringLiteral("vi=1");
    e.Level = -3.25;
    e.Identifier = QStringLiteral("ID-ß 'x'; --");
    e.DisableSong = true;
    e.StartDate = QStringLiteral("2024-01-01");
    e.EndDate = QStringLiteral("2024-12-31");
    e.TagsList = QStringLiteral("rock\tslow");
    e.SVField = {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"), QStringLiteral("four"),
                 QStringLiteral("fünf 😀")};
    return e;
}

// The extra track information and the tag fields.
inline TPlaylistEntry FullEntry()
{
    TPlaylistEntry e = FullExtraInfo();
    e.Title = QStringLiteral("Tïtle");
    e.Artist = QStringLiteral("Ärtist");
    e.Album = QStringLiteral("Album");
    e.Year = QStringLiteral("2021");
    e.Genre = QStringLiteral("Jazz");
    e.Comment = QStringLiteral("Comment");
    return e;
}

} // namespace TestUtil
