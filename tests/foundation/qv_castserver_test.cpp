/*
 * Checks how the text of a server entry is taken apart: which kind of server it names, the port
 * and client limit or publishing address of a "WMA=" entry, and the two halves of a login. The
 * functions are pure text parsing, so the tests are tables of input and expected result, many of
 * them malformed on purpose.
 */
#include "foundation/qv_castserver.h"

#include <gtest/gtest.h>

TEST(CastServerStrings, Kinds)
{
    // The slash is character 107 here and 104 in the last case, yet only this one is missed, so
    // the 100 characters are not counted from the start of the text.
    const QString longTail = "host:" + QString(101, 'x') + "/mount";
    const struct
    {
        QString Server;
        int Kind;
    } cases[] = {
        {"", 0},
        {"radio.example:8000", 0},
        {"radio.example:8000,1", 2},
        {"radio.example:8000/live", 1},
        {"radio.example", 1},
        {"http://radio.example:8000/live", 1},
        {"WMA=8080;10", 5},
        {"WMA=media.example/station", 5},
        {"wma=8080;10", 1}, // lower case, and no colon
        {longTail, 0},      // the "/" lies beyond the 100 characters looked at
        {"host:" + QString(98, 'x') + "/m", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetCastServerType(c.Server), c.Kind) << c.Server.toStdString();
}

TEST(CastServerStrings, WindowsMediaForms)
{
    EXPECT_FALSE(IsWmaPublishPoint("WMA=8080;10"));
    EXPECT_TRUE(IsWmaPublishPoint("WMA=media.example/station"));
    EXPECT_EQ(GetWmaPublishUrl("WMA=media.example/station"), "media.example/station");
    EXPECT_EQ(GetWmaPublishUrl("WM"), "");

    // For "WMA=8080" the trailing run loses its first 8, leaving "080"; its first two digits "08"
    // read as 8.
    const struct
    {
        const char* Server;
        int Port, Clients;
    } cases[] = {
        {"WMA=8080;10", 8080, 10},
        {"WMA=8080;250", 8080, 25}, // the first two digits of the trailing run
        {"WMA=8080", 8080, 8},      // the run's first character is never part of it
        {"WMA=;", 0, 0},
        {"WMA=", 0, 0},
        {"WMA=x;7", 0, 7},
        {"WMA=99999999999999;3", 0, 3}, // a port beyond any number reads as none
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Server);
        EXPECT_EQ(GetWmaPort(c.Server), c.Port);
        EXPECT_EQ(GetWmaMaxClients(c.Server), c.Clients);
    }
}

// The first colon splits the login, so a password may hold further colons. Without a colon the
// whole text is the password.
TEST(CastServerStrings, Logins)
{
    EXPECT_EQ(GetLoginUser("admin"), "");
    EXPECT_EQ(GetLoginPassword("admin"), "admin");
    EXPECT_EQ(GetLoginUser("user:pa:ss"), "user");
    EXPECT_EQ(GetLoginPassword("user:pa:ss"), "pa:ss");
    EXPECT_EQ(GetLoginUser(":pw"), "");
    EXPECT_EQ(GetLoginPassword(":pw"), "pw");
    EXPECT_EQ(GetLoginPassword(""), "");
}
