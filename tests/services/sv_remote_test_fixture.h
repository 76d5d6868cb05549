#pragma once

// The remote-control server started on a free port with a recording log and a main window
// whose interpreter only records what it is asked to run.
#include "foundation/com_playerini.h"
#include "foundation/sv_commands.h"
#include "remote_client.h"
#include "services/sv_remote.h"
#include "support/test_services.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <mutex>

// Lists print as their lines.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QStringList& AList, std::ostream* AOut)
{
    *AOut << "\n  " << AList.join(QStringLiteral("\n  ")).toStdString();
}
QT_END_NAMESPACE

class TRecordingWindow : public TNoMainWindow
{
public:
    TScheduleCmdRes ExecCmd(const TCommand& ACmd, int32_t AIdx) override
    {
        EXPECT_EQ(AIdx, -1);
        std::lock_guard g(Lock);
        Commands << ACmd.Text;
        TScheduleCmdRes res;
        res.Code = ACmd.Id;
        return res;
    }
    std::mutex Lock;
    QStringList Commands;
};

class TRemoteServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetPlayerIni(new TPlayerIni);
        PlayerIni()->RemotePort = RemoteFreePort();
        PlayerIni()->RemotePassword = QStringLiteral("top secret");
        SetRemoteLogSink([this](const QString& AText, TReportType AType) {
            std::lock_guard g(FLogLock);
            FLog << QStringLiteral("%1|%2").arg(int(AType)).arg(AText);
        });
        InstallServices<TMainWindowServices>(&Window);
        // Files of the tests' own folders: the station's folder rule has tests of the real program.
        SetRemotePathCheck([](const QString&) { return true; });
    }
    void TearDown() override
    {
        StopRemoteControl();
        SetRemotePathCheck({});
        SetRemoteLogSink({});
        SetRemoteServerLimits({});
        SetRemoteClock({});
        InstallServices<TMainWindowServices>(nullptr);
    }

    void Start()
    {
        StartRemoteControl();
        ASSERT_NE(RemoteControlPort(), 0) << Log().join('\n').toStdString();
    }
    int Port() const { return PlayerIni()->RemotePort; }
    TRemoteExchange Get(const std::string& ATarget, const std::string& AExtra = {}, const char* AFrom = "127.0.0.1")
    {
        return RemoteExchange(Port(), RemoteGet(Port(), ATarget, AExtra), AFrom);
    }
    QStringList Log()
    {
        std::lock_guard g(FLogLock);
        return FLog;
    }

    TRecordingWindow Window;
    std::mutex FLogLock;
    QStringList FLog;
};
