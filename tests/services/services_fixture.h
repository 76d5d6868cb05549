/*
 * Builds the process-wide state the services need before each test: data folder, settings, profile
 * and log first, then the notify/export services on top. Teardown waits for sends, then uninstalls
 * from the services down to the settings. Derived fixtures call this setup first and this teardown
 * last, and adjust settings through Ini() in between. Log texts are read back after pumping the
 * event loop, because lines are queued.
 */
#pragma once

// The state the notification and export tests share: a data folder, player settings,
// the program log with the notify/export services installed, and the log's lines.
#include "foundation/com_collections.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/sv_report.h"
#include "foundation/sv_services.h"
#include "platform/net/net_http.h"
#include "services/sv_exportservices.h"
#include "services/sv_notify.h"
#include "support/test_util.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class ServicesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Data = Tmp.path() + "/";
        SetDataFolder(Data);
        SetPlayerIni(new TPlayerIni);
        SetMainProfile(&Profile);
        CreateMainLog();
        Ini()->MakeReport = false;
        InstallServices<TRemoteServices>(NotifyExportServices());
    }
    void TearDown() override
    {
        // Must come before anything is uninstalled: sends still under way report to the log.
        WaitNotificationsIdle(20000);
        TestUtil::Pump(20);
        InstallServices<TRemoteServices>(nullptr);
        NetSetCaFile({});
        FreeMainLog();
        SetMainProfile(nullptr);
        SetPlayerIni(nullptr);
    }
    static TPlayerIni* Ini() { return PlayerIni(); }
    // Subscribes to errors; tests flip the other flags through the returned pointer.
    static THTTPRequest* AddRequest(const QString& AUrl, int AEncoding = 0)
    {
        THTTPRequest* r = Ini()->GetHTTPReq()->Add();
        r->URL = AUrl;
        r->HttpEncoding = AEncoding;
        r->RequestType = "GET";
        r->NotifyPlayback = false;
        r->NotifyErrors = true;
        return r;
    }
    // The log's texts, after the queued lines have arrived.
    static QStringList LogLines()
    {
        TestUtil::Pump(5);
        QStringList out;
        if (TMainLog* log = MainLog())
            for (const TMainLogEntry& e : log->List())
                out << e.Event;
        return out;
    }
    static QStringList LogLinesWith(const QString& AText)
    {
        return LogLines().filter(AText);
    }

    QTemporaryDir Tmp;
    QString Data;
    TProfileStd Profile;
};
