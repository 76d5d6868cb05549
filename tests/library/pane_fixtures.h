#pragma once

// Shared by the library pane tests: stand-ins of the player control and of the pane
// services, the track database and tag manager on either back end, the record of
// tag and database calls made on the main thread, and the pictures under build/screens/.
#include "foundation/com_systemini.h"
#include "foundation/password_hash.h"
#include "foundation/uac.h"
#include "library/db_sqlite.h"
#include "library/sv_panelinks.h"
#include "library/sv_search.h"
#include "library/sv_threadcheck.h"
#include "library/tagedit.h"
#include "library/tagger.h"
#include "platform/sys/sys_msgbox.h"
#include "support/test_print.h"
#include "support/test_trackdb.h"
#include "support/test_util.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

#include <mutex>
#include <ostream>

namespace panetest {

using TestUtil::SaveScreen;

// The player control with one playlist of plain file names.
class TLinkStandIn : public TLibraryPlayerLink
{
public:
    int32_t PlaylistIdx() const override { return Idx; }
    bool HasPlaylistFrame() const override { return HasFrame; }
    bool GetItem(int32_t AIdx, TLibraryPaneItem& AItem) const override
    {
        const int32_t i = AIdx == -1 ? Focused : AIdx;
        if (!HasFrame || i < 0 || i >= Items.size())
            return false;
        AItem = Items[i];
        return true;
    }
    void InsertAfterSelected(const QStringList& AFiles) override { Inserted.append({-2, AFiles}); }
    void InsertAtPos(const QStringList& AFiles, int32_t APos) override { Inserted.append({APos, AFiles}); }
    void ReloadTrackInfo(const QString& AFile) override { Reloaded.append(AFile); }
    TTrackListBase* TrackList() const override { return Lists; }

    int32_t Idx = 0;
    bool HasFrame = true;
    int32_t Focused = -1;
    TTrackListBase* Lists = nullptr;
    QList<TLibraryPaneItem> Items;
    QList<QPair<int32_t, QStringList>> Inserted; // position -2: after the selection
    QStringList Reloaded;
};

class TServicesStandIn : public TLibraryPaneServices
{
public:
    void StartPrelisten(const QString& AFileName, IPrelistenTrackEnum* AEnum) override
    {
        Prelistened.append(AFileName);
        Enum = AEnum;
    }
    void LaunchCuebench(const QString& AFileName) override { Cuebench.append(AFileName); }
    int32_t TrackDuration(const QString&) override
    {
        Probes.fetch_add(1);
        return DurationMs;
    }
    bool PlayingStream(const QString&, TPlayingStreamInfo&) override { return false; }
    void LoadTrackTagList() override { ++TagListLoads; }

    QStringList Prelistened;
    IPrelistenTrackEnum* Enum = nullptr;
    QStringList Cuebench;
    std::atomic<int> Probes{0};
    int32_t DurationMs = 65000;
    int TagListLoads = 0;
};

// The track database and tag manager of one back end, the stand-ins installed, and
// every tag or database call on the main thread recorded once the pane test runs.
class TPaneTest : public TestUtil::TTrackDbTest
{
protected:
    void SetUp() override
    {
        TTrackDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        FDb.reset(); // the panes use the process-wide module
        SetSystemIni(new TSystemIni);
        TTagLibLoader::SetLibraryPath({});
        StartTagLoader();
        TDatabaseParams p;
        p.UsrDir = FDir.path() + u'/';
        p.DBPath = FDir.filePath(QStringLiteral("tracks.db"));
        if (IsMy()) {
            p.Host = Host();
            p.User = mariadb_test::User;
            p.Pass = mariadb_test::Password;
            p.Database = FDbName;
        }
        InitAdditionalInfoStorage(IsMy() ? aiMySQL : aiSQLite, p);
        ASSERT_TRUE(dmSQLite() && dmSQLite()->PingResult());
        InstallServices<TLibraryPaneServices>(&Services);
        SetMessageBoxLogHook([this](const QString& Text, const QString& Caption, int) {
            std::lock_guard lock(BoxLock);
            Boxes << Caption + ": " + Text;
        });
    }

    // From here on a tag or database call on the main thread is a failure.
    void WatchMainThread()
    {
        SetMainThreadCallRecorder([this](const char* AWhat) {
            std::lock_guard lock(BoxLock);
            MainThreadCalls << QString::fromLatin1(AWhat);
        });
    }

    void TearDown() override
    {
        SetMainThreadCallRecorder({});
        EXPECT_TRUE(MainThreadCalls.isEmpty()) << MainThreadCalls.join(u'\n').toStdString();
        if (dmSQLite()) {
            EXPECT_TRUE(WaitSearchListingsStopped(30000));
            EXPECT_TRUE(SearchDbWorker().WaitIdle(30000));
            EXPECT_TRUE(SearchRowLoader().WaitIdle(30000));
            FinalizeTagEdit();
            SetTrackInfoDatabase(nullptr);
            FreeDmSQLite();
            FreeTagLoader();
            SetSystemIni(nullptr);
        }
        InstallServices<TLibraryPaneServices>(nullptr);
        SetMessageBoxLogHook({});
        TTrackDbTest::TearDown();
    }

    // Waits for the workers, then serves the queued answers.
    static void Settle()
    {
        for (int i = 0; i < 3; ++i) {
            SearchDbWorker().WaitIdle(30000);
            SearchRowLoader().WaitIdle(30000);
            QApplication::processEvents();
        }
    }

    void LoginWithout(TUACPerm APerm)
    {
        SetPasswordHashIterations(1000);
        InitUserModule();
        UAC::ReadUsers();
        TUACUser* guest = UAC::Users()->Add();
        guest->Username = "Guest";
        guest->SetPassword("pw");
        guest->Permissions = TUACPerms();
        (void)APerm;
        ASSERT_TRUE(UAC::Login("Guest", "pw"));
    }

    TServicesStandIn Services;
    std::mutex BoxLock;
    QStringList Boxes;
    QStringList MainThreadCalls;
};

} // namespace panetest
