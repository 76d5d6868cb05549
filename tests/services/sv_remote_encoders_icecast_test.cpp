// The remote output actions against outputs casting to a real icecast2 on loopback.
#include "broadcast/broadcast_fixture.h"
#include "remote_client.h"

#include "services/sv_remote.h"
#include "support/test_icecast.h"
#include "support/test_util.h"

#include <QUrl>

namespace {

// Drives the encoder actions of the remote control while outputs really connect to a local icecast
// server. SetUp loads the settings, starts icecast and then the remote control; Add creates
// outputs in the shared settings and Do sends the requests. Results are read from three places:
// the reply text, the output's reader thread, and the statistics of icecast. The outputs are
// shared with other threads, so access to them here goes through TBroadcastLock.
class RemoteEncodersIcecast : public TBroadcastFixture
{
protected:
    void SetUp() override
    {
        TBroadcastFixture::SetUp();
        // Reading comes first because it would replace the values assigned below, and port and
        // password must be in place before the remote control starts.
        Ini.Read();
        ASSERT_TRUE(Ini.ReadSuccessful());
        Ini.bEnableBroadcast = true;
        Ini.ReconnectImmediatelyFirstTime = true;
        Ini.RemotePort = RemoteFreePort();
        Ini.RemotePassword = "top secret";
        SetRemoteLogSink([](const QString&, TReportType) {});
        Ice = std::make_unique<TTestIcecast>(Dir.filePath("ice"));
        ASSERT_TRUE(Ice->StartServer());
        StartRemoteControl();
        ASSERT_NE(RemoteControlPort(), 0);
    }
    void TearDown() override
    {
        // The remote control stops first so that no request reaches outputs being torn down.
        // Icecast goes last, so the outputs still have their server while the base fixture ends.
        StopRemoteControl();
        SetRemoteLogSink({});
        TBroadcastFixture::TearDown();
        Ice.reset();
    }
    TBroadcastOutput* Add(const QString& AMount, const QString& AName, const QString& APassword = "srcpw")
    {
        TBroadcastLock lock;
        auto* o = Ini.BOutputs->Add();
        o->bEnabled = true;
        o->sServer = QStringLiteral("127.0.0.1:%1%2").arg(Ice->Port()).arg(AMount);
        o->sDisplayName = AName;
        o->sPassword = APassword;
        o->iBitrate = 128;
        o->iSampleRate = kRate;
        o->iChannels = 2;
        o->ReconnectMS = 60000;
        return o;
    }
    std::string Do(const std::string& AQuery)
    {
        const int port = Ini.RemotePort;
        return RemoteExchange(port, RemoteGet(port, "/?pass=top+secret&" + AQuery)).Body;
    }
    // The test below calls this with a TBroadcastLock already held, so the lock has to allow
    // nesting within one thread.
    bool HasThread(int AIndex)
    {
        TBroadcastLock lock;
        return (*Ini.BOutputs)[AIndex]->ReaderThrd != nullptr;
    }
    std::unique_ptr<TTestIcecast> Ice;
};

} // namespace

TEST_F(RemoteEncodersIcecast, StatusAndReconnectOnlyWhenTheConnectionChanges)
{
    Add("/live.mp3", "Studio");
    TBroadcastOutput* bad = Add("/bad.mp3", "Wrong password", "nope");
    Add("/off.mp3", "Off")->bEnabled = false;
    Add("/noname.mp3", "")->bEnabled = false;
    for (int i = 0; i < 4; ++i)
        StartBroadcastOutput(i);
    // Both outcomes are awaited, since the good and the refused connection settle independently
    // and the status text needs both.
    ASSERT_TRUE(TestUtil::PumpUntil([&] {
        TBroadcastLock lock;
        return HasThread(0) && !bad->ConnectError.isEmpty();
    }, 20000));
    const std::string status = Do("action=encoderstatus");
    const std::string port = std::to_string(Ice->Port());
    EXPECT_NE(status.find("<Encoder index=\"0\" status=\"active\" error=\"\" name=\"Studio\" />"), std::string::npos)
        << status;
    // The index attribute counts from 0 but the message counts from 1, hence "output 2" for index
    // 1.
    EXPECT_NE(status.find("<Encoder index=\"1\" status=\"idle\" error=\"[E2100] Cannot start broadcasting (output 2) "
                          "Error 2100 (wrong password for 127.0.0.1:" + port + "/bad.mp3)\" name=\"Wrong password\" />"),
              std::string::npos)
        << status;
    EXPECT_NE(status.find("<Encoder index=\"2\" status=\"off\" error=\"\" name=\"Off\" />"), std::string::npos);
    EXPECT_NE(status.find("name=\"127.0.0.1:" + port + "/noname.mp3\" />"), std::string::npos);

    // Back as it came: nothing reconnects.
    TThread* feed = nullptr;
    {
        // The thread's address serves as the mark of the connection: if it is unchanged after
        // setencoder, the output was not restarted.
        TBroadcastLock lock;
        feed = (*Ini.BOutputs)[0]->ReaderThrd;
    }
    std::string doc = Do("action=getencoder&id=0");
    doc = doc.substr(doc.find("<Encoder"));
    EXPECT_EQ(doc.find("srcpw"), std::string::npos);
    EXPECT_EQ(Do("action=setencoder&id=0&data=" + QUrl::toPercentEncoding(QString::fromStdString(doc)).toStdString()),
              "OK");
    // Leaves time for a wrongly started reconnect to show before the thread is compared.
    TestUtil::Pump(300);
    {
        TBroadcastLock lock;
        EXPECT_EQ((*Ini.BOutputs)[0]->ReaderThrd, feed);
        EXPECT_EQ((*Ini.BOutputs)[0]->sPassword, "srcpw");
    }
    // A second mount: the output reconnects there, as icecast2's statistics show. The
    // password is given again: a stored one never follows a changed server or mount.
    const QString server = QStringLiteral("127.0.0.1:%1/second.mp3").arg(Ice->Port());
    EXPECT_EQ(Do("action=setencoder&id=0&data=" +
                 QUrl::toPercentEncoding("<Encoder Server=\"" + server + "\" Password=\"srcpw\"/>").toStdString()),
              "OK");
    EXPECT_TRUE(TestUtil::PumpUntil([&] { return Ice->Stats().contains("<source mount=\"/second.mp3\">"); }, 20000))
        << Ice->Stats().toStdString();
    EXPECT_TRUE(TestUtil::PumpUntil([&] { return !Ice->Stats().contains("<source mount=\"/live.mp3\">"); }, 20000));
}
