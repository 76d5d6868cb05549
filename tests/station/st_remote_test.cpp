// The station core as the remote handlers' target, without a window.
#include "station/st_core.h"

#include "playout/audio_playback_playlist.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

TEST(StationRemoteTarget, FolderInUseByAnUnplayedItem)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString data = tmp.path() + "/";
    TStationCore core;
    const QString pkg = data + "Packages/pkg1";
    TPlaylist list;
    auto item = std::make_unique<TPlaylistItem>();
    item->FN = pkg + "/spot.mp3";
    TPlaylistItem* added = list.AddItem(std::move(item));
    EXPECT_TRUE(core.IsFolderInUse(pkg));
    EXPECT_TRUE(core.IsFolderInUse(pkg + "/"));
    EXPECT_FALSE(core.IsFolderInUse(data + "Packages/pkg")) << "a name's prefix is not its folder";
    added->Played = true;
    EXPECT_FALSE(core.IsFolderInUse(pkg));
}
