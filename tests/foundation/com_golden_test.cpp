// A fresh data folder writes system.ini, player.ini and the default profile byte
// for byte as the files in tests/foundation/golden (checked by hand against the
// settings tables: key order, defaults left out, CR LF, 18-decimal doubles).
// SELVANTRO_WRITE_GOLDEN=<folder> writes the files there instead of comparing.

#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_systemini.h"
#include "settings_test_helpers.h"

#include <gtest/gtest.h>

namespace {

class GoldenTest : public SettingsFolderTest
{
protected:
    void Check(const QString& written, const char* golden)
    {
        SCOPED_TRACE(golden);
        // Paths inside the data folder differ from run to run.
        QByteArray actual = ReadFile(written);
        actual.replace(Data.toUtf8(), "<DATA>/");
        const QString writeTo = qEnvironmentVariable("SELVANTRO_WRITE_GOLDEN");
        if (!writeTo.isEmpty()) {
            WriteFile(writeTo + "/" + golden, actual);
            return;
        }
        const QByteArray expected =
            ReadFile(qEnvironmentVariable("SELVANTRO_SOURCE_DIR") + "/tests/foundation/golden/" + golden);
        ASSERT_FALSE(expected.isEmpty());
        const QList<QByteArray> a = actual.split('\n'), e = expected.split('\n');
        for (int i = 0; i < std::min(a.size(), e.size()); ++i)
            ASSERT_EQ(a[i], e[i]) << "line " << i + 1;
        EXPECT_EQ(a.size(), e.size());
    }
};

} // namespace

TEST_F(GoldenTest, FreshSettingsFiles)
{
    TSystemIni system;
    system.Read();
    system.Save();
    Check(Data + "system.ini", "system.ini");

    TPlayerIni player;
    player.Read();
    player.UID = 12345; // drawn at random
    player.Save();
    Check(Data + "player.ini", "player.ini");

    TProfileStd profile;
    // Sizes that follow the screen.
    profile.FormWidth = 1440;
    profile.FormHeight = 810;
    profile.Sz_Height = 486;
    ASSERT_TRUE(profile.Save(Data + "Default.prf"));
    Check(Data + "Default.prf", "Default.prf");
}
