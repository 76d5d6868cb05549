#pragma once

// The main window started as the program starts it (stages 1 to 3) in a data folder of
// the test's own, on the No-sound device, with helpers to put stand-in playlist views
// into the main area's tabs and to save pictures of widgets.

#include "broadcast/sv_broadcast.h"
#include "controls/qvpagecontrol.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_processflags.h"
#include "foundation/sv_report.h"
#include "library/tagedit.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_core.h"
#include "mainwindow/plmain_tabstrip.h"
#include "platform/sys/sys_msgbox.h"
#include "platform/wnd/wnd.h"
#include "playout/audio_playback_controller.h"
#include "support/test_util.h"
#include "standin_frame.h"

#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QDir>
#include <QTemporaryDir>

class MainWindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Tmp.isValid());
        Data = Tmp.path() + "/";
        QDir().mkpath(Data + "Profile");
        QDir().mkpath(Data + "Presets/Schedule");
        SetProgramFolder(qEnvironmentVariable("SELVANTRO_BIN_DIR"));
        SetDataFolder(Data);
        InitSmallIniPaths(); // run.ini, lastprofile.ini, resumeplayback.ini in this data folder
        TestUtil::WriteFile(Data + "system.ini", TestUtil::NoSoundSystemIni());
        InitSettingsObjects();
        InitSettingsModuleRest();
        SetCloseReason(0);
        SetMessageBoxLogHook([this](const QString& AText, const QString&, int) { Boxes << AText; });
    }
    void TearDown() override
    {
        if (Form) {
            SetCloseReason(1);
            Form->Closing().FormClose();
        }
        Form.reset();
        // The close shut playback down and marked the program closing, for the process
        // (the program ends there): the next test's playlists must send their change
        // notices again, and its jobs deliver their results.
        SetPlaybackShutdown(false);
        SetProgramClosing(false);
        ResetStartupLog(); // a start that ran to its end closed the start-up log
        FinalizeTagEdit(); // a test that kept extra information in APE tags stops doing so
        FinalizeBroadcast(); // the broadcast module forgets this test's player settings
        SetMessageBoxLogHook({});
        FreeMainLog();
        DoneSettingsObjects();
    }
    // Stages 1 to 3, the window laid out at 1100 x 720 but not shown.
    void Start()
    {
        Form = std::make_unique<TForm1>(QStringList{});
        Form->CreatePlayerModule();
        Form->resize(1100, 720);
        Form->FormShow();
        ASSERT_TRUE(TestUtil::PumpUntil([&] { return Form->Stage3Done(); }));
    }
    TPlayback* Controller() const { return Form->MainPlaybackController(); }
    // Serves the window messages posted so far (stage 4 after a profile load among them):
    // a message posted now to a window of our own is answered after them.
    static bool PumpPosted()
    {
        bool answered = false;
        TMessageWindow marker([&](UINT, WPARAM, LPARAM, bool&) -> LRESULT {
            answered = true;
            return 0;
        });
        marker.Post(WM_APP);
        return TestUtil::PumpUntil([&] { return answered; });
    }
    // A new tab at the end of the main area holding a stand-in view bound to the main
    // controller (AEmpty: a page without a view, as a web tab has).
    TStandInFrame* AddStandInTab(const QString& ACaption, bool AEmpty = false)
    {
        TMyTabSheet2* page = Form->pcPlaylist->AddTab();
        Form->tsPlaylist->addTab(ACaption);
        if (AEmpty)
            return nullptr;
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* frame = new TStandInFrame(page);
        layout->addWidget(frame);
        frame->Pl.SetPlayback(Controller());
        frame->Init(Controller());
        return frame;
    }
    // The built-in style files of the program folder, in the data folder as the style
    // page places them.
    void CopyStyles()
    {
        QDir().mkpath(Data + "Style");
        const QString from = qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/Style/";
        for (const char* name : {"Flat", "Light", "Dark", "Black"})
            QFile::copy(from + name + ".svstyle", Data + "Style/" + name + ".svstyle");
    }
    void SaveScreen(QWidget& AWidget, const QString& AName)
    {
        TestUtil::SaveGrab(&AWidget, AName);
    }

    QTemporaryDir Tmp;
    QString Data;
    std::unique_ptr<TForm1> Form;
    QStringList Boxes;
};
