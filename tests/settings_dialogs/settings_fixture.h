#pragma once

// A settings dialog on settings objects of its own, in a program, data and autostart
// folder of the test's own, with every effect on the running system recorded.
#include "settings_dialogs/frm_settings.h"

#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "platform/sys/sys_msgbox.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// A page of the test's own in place of the program's, which comes back at the end of the
// scope: the next test (in the same process) finds the page it expects.
class TPageFactoryScope
{
public:
    TPageFactoryScope(int APage, int ASubPage, TSettingsPageFactory AFactory)
        : FPage(APage), FSubPage(ASubPage), FSaved(RegisterSettingsPage(APage, ASubPage, AFactory))
    {
    }
    ~TPageFactoryScope() { RegisterSettingsPage(FPage, FSubPage, FSaved); }
    TPageFactoryScope(const TPageFactoryScope&) = delete;
    TPageFactoryScope& operator=(const TPageFactoryScope&) = delete;

private:
    int FPage, FSubPage;
    TSettingsPageFactory FSaved;
};

class SettingsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Tmp.isValid());
        Program = Tmp.path() + "/prog/";
        Data = Tmp.path() + "/data/";
        Config = Tmp.path() + "/cfg";
        QDir().mkpath(Program);
        QDir().mkpath(Data);
        qputenv("SELVANTRO_PROGRAM_DIR", Program.toUtf8());
        qputenv("XDG_CONFIG_HOME", Config.toUtf8());
        InitProgramFolder();
        SetDataFolder(Data);
        SetSystemIni(new TSystemIni);
        SetPlayerIni(new TPlayerIni);
        Profile = std::make_unique<TProfileStd>();
        SetMainProfile(Profile.get());
        TSettingsDialogHooks& h = SettingsDialogHooks();
        h.MessageBox = [this](const QString& t, const QString& c, uint32_t) {
            Boxes << c + ": " + t;
            Trace << "box " + c;
            return c == "Restart required" ? RestartAnswer : IDOK;
        };
        h.SaveSystemIni = [this] { Trace << "save system.ini"; };
        h.SavePlayerIni = [this] { Trace << "save player.ini"; };
        h.InitMainOutputs = [this](int ARole) {
            Trace << QString("init %1").arg(ARole);
            if (FailRole == ARole)
                throw std::runtime_error("device gone");
        };
        h.ReapplyMainVolume = [this] { Trace << "volume"; };
        h.ReportDeviceInitErrors = [this](int AOut) { Trace << QString("report %1").arg(AOut); };
        h.NoRealOutputDevices = [this] { return NoReal; };
        h.UpdateMixerFlags = [this] { Trace << "UpdateMixerFlags"; };
        h.SetVolumeCurve = [this](bool ALog) { Trace << QString("curve %1").arg(ALog); };
        h.SetProcessPriority = [this](int AP) { Trace << QString("priority %1").arg(AP); };
        h.SetTaskbarButton = [this](QWidget*, bool AOn) { Trace << QString("taskbar %1").arg(AOn); };
        h.Trace = [this](const QString& AStep) { Trace << AStep; };
    }

    void TearDown() override
    {
        Dialog.reset();
        ResetSettingsDialogHooks();
        SetMainProfile(nullptr);
        Profile.reset();
        SetDataFolder(QString());
        qunsetenv("SELVANTRO_PROGRAM_DIR");
        qunsetenv("XDG_CONFIG_HOME");
        InitProgramFolder();
    }

    // A created dialog, shown (loaded) on node AItemSel, without exec().
    TfrmSettings* Open(int AItemSel = 0)
    {
        Dialog.reset(CreateSettingsDialog(nullptr));
        Dialog->ItemSel = AItemSel;
        Dialog->FormShow();
        Trace.clear();
        return Dialog.get();
    }

    // A control of the File Types page, which edits the profile at once by design: the
    // Cancel tests that click through every page leave it to its own Cancel rows.
    static bool IsAtOnceControl(const QWidget* AWidget)
    {
        for (const QObject* o = AWidget; o; o = o->parent())
            if (o->objectName() == QLatin1String("FileTypesSettingsFr"))
                return true;
        return false;
    }

    template <class T> T* Find(const char* AName) const
    {
        T* w = Dialog->findChild<T*>(QString::fromLatin1(AName));
        if (!w) { // on a page not seen yet: as if the user went there
            Dialog->MakeAllPages();
            w = Dialog->findChild<T*>(QString::fromLatin1(AName));
        }
        EXPECT_TRUE(w) << AName;
        return w;
    }

    QTemporaryDir Tmp;
    QString Program, Data, Config;
    std::unique_ptr<TProfileStd> Profile;
    std::unique_ptr<TfrmSettings> Dialog;
    QStringList Trace, Boxes;
    int RestartAnswer = IDNO;
    int FailRole = -100;
    bool NoReal = false;
};
