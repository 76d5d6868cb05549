/*
 * Checks how system settings reach the sound side: whether the configured outputs include a real
 * device, how proxy settings are handed to the sound library, and how failed outputs end up in the
 * main log. The first two use a fixture that registers a fresh TSystemIni for each test and
 * unregisters it afterwards. The device report test sets up its own log and player settings and
 * feeds output states through a provider callback.
 */
#include "foundation/sv_system.h"

#include "foundation/com_playerini.h"
#include "foundation/com_systemini.h"
#include "foundation/sv_report.h"
#include "foundation/sv_utils.h"
#include "platform/sound/sound.h"
#include "platform/wnd/wnd.h"
#include "support/test_report.h"

#include <gtest/gtest.h>

namespace {

class SystemSettingsTest : public ::testing::Test
{
protected:
    TSystemIni* Ini = nullptr;
    void SetUp() override
    {
        Ini = new TSystemIni;
        SetSystemIni(Ini);
    }
    void TearDown() override { SetSystemIni(nullptr); }
    // Adds outputs until the index exists, then overwrites it, so the cases of a table can reuse
    // the same entries.
    void SetOutput(int index, int method, const char* deviceId)
    {
        while (Ini->OutputDevice->Count() <= index)
            Ini->OutputDevice->Add();
        TOutputDevice* d = Ini->OutputDevice->GetItem(index);
        d->Method = method;
        d->DeviceID = deviceId;
    }
};

// An output with method -1, or with method 0 and the decode device, is not a real one. One real
// output among the first two is enough to make the result false.
TEST_F(SystemSettingsTest, NoRealOutputDevices)
{
    struct Case
    {
        int method0;
        const char* id0;
        int method1;
        const char* id1;
        bool none;
    } cases[] = {
        {0, ":decode", 0, ":decode", true},
        {0, ":decode", -1, "", true},
        {-1, "", -1, "", true},
        {0, ":default", -1, "", false},
        {0, ":decode", 0, ":default", false},
        {1, ":decode", -1, "", false}, // device 0 counts only with method 0
    };
    for (const Case& c : cases) {
        SetOutput(0, c.method0, c.id0);
        SetOutput(1, c.method1, c.id1);
        // A third output never matters.
        SetOutput(2, 0, ":default");
        EXPECT_EQ(NoRealOutputDevices(), c.none) << c.method0 << c.id0 << " / " << c.method1 << c.id1;
    }
}

TEST_F(SystemSettingsTest, ProxiesGoToTheSoundLibrary)
{
    Ini->InetStreamProxy = "proxy.local:3128";
    Ini->BroadcastProxy = "";
    ApplyProxySettings();
    EXPECT_EQ(SndGetConfigStr(sndConfigNetProxy), "proxy.local:3128");
    EXPECT_EQ(SndGetConfigStr(sndConfigCastProxy), "");

    // The second round swaps the empty setting, which shows that an empty proxy clears the value
    // set before instead of leaving it in force.
    Ini->InetStreamProxy = "";
    Ini->BroadcastProxy = "user:pw@cast.local:8080";
    ApplyProxySettings();
    EXPECT_EQ(SndGetConfigStr(sndConfigNetProxy), "");
    EXPECT_EQ(SndGetConfigStr(sndConfigCastProxy), "user:pw@cast.local:8080");
}

TEST(DeviceReportTest, FailedOutputsAreLoggedAsErrors)
{
    CreateMainLog();
    SetPlayerIni(new TPlayerIni);
    // No data folder is set in this test, so the report file is switched off.
    PlayerIni()->MakeReport = false;
    TReportToMainLog report;
    SetOutputInitStateProvider([] {
        return QList<TOutputInitState>{{"Main", 0}, {"Monitor", 23}, {"Prelisten", 0}, {"Jingles", 8}};
    });

    // With -1 every output is looked at, and the two with a nonzero code are logged in list order;
    // an index, as below, reports just that output.
    ReportDeviceInitErrors(-1);
    ASSERT_EQ(MainLog()->List().size(), 2);
    EXPECT_EQ(MainLog()->List()[0].Event,
              QString("'Monitor' Device init error: %1 (23)").arg(GetAudioErrorText(23, false)));
    EXPECT_EQ(MainLog()->List()[0].Kind, "error");
    EXPECT_TRUE(MainLog()->List()[1].Event.startsWith("'Jingles' Device init error: "));

    ReportDeviceInitErrors(0); // started fine: nothing
    ReportDeviceInitErrors(3);
    EXPECT_EQ(MainLog()->List().size(), 3);

    // With no provider there is nothing to report, so the count stays at 3.
    SetOutputInitStateProvider({});
    ReportDeviceInitErrors(-1);
    EXPECT_EQ(MainLog()->List().size(), 3);
    FreeMainLog();
    SetPlayerIni(nullptr);
}

} // namespace
