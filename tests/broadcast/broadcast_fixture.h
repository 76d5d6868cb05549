#pragma once

// The broadcasting module on the "No sound" device for the outputs' and titles' tests: a 1 kHz
// tone in a mixer pulled in real time as the broadcast source, the process's player settings,
// a helper window for the outputs' messages, and the reports collected.
#include "broadcast/sv_broadcast.h"
#include "foundation/com_broadcast.h"
#include "foundation/com_playerini.h"
#include "foundation/com_settings.h"
#include "platform/sound/sound.h"
#include "platform/wnd/wnd.h"
#include "support/test_nosoundpull.h"
#include "support/test_tone.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>

class TBroadcastFixture : public ::testing::Test
{
protected:
    static constexpr int kRate = 44100;

    void SetUp() override
    {
        SndSetConfig(sndConfigNetTimeout, 3000);
        SetDataFolder(Dir.path()); // the built-in server's log
        Tone = SndStreamCreateProc(kRate, 2, SND_STREAM_DECODE, TestUtil::StereoToneProc<1000, 500>, &Frame);
        SndMixerAddChannel(Pull.Mixer, Tone, 0);
        ASSERT_TRUE(Pull.Start());
        Ini.bEnableBroadcast = true;
        Helper = std::make_unique<TMessageWindow>([this](UINT msg, WPARAM w, LPARAM l, bool& handled) -> LRESULT {
            handled = OnHelperMessage(msg, w, l);
            return 0;
        });
        InitBroadcast(
            &Ini,
            [this](const QString& text) {
                std::lock_guard g(Mx);
                Reports.append(text);
            },
            Dir.path() + "/", Helper->Handle(), [](const TBroadcastOutput&) { return false; }, Dir.path() + "/");
        SetBroadcastSourceDSP(Pull.Mixer, 0);
    }
    void TearDown() override
    {
        for (int i = 0; i < Ini.BOutputs->Count(); ++i)
            StopBroadcastOutput(i);
        FinalizeBroadcast();
        RemoveBroadcastSourceDSP();
        Pull.Stop();
        SetPlayerIni(nullptr);
    }
    // A message of the outputs to the helper window; true when the test took it.
    virtual bool OnHelperMessage(UINT, WPARAM, LPARAM) { return false; }

    static TPlayerIni* InstallPlayerIni()
    {
        auto* ini = new TPlayerIni;
        SetPlayerIni(ini);
        return ini;
    }

    QTemporaryDir Dir;
    TNoSoundPull Pull{kRate, 2};
    int64_t Frame = 0;
    TSndHandle Tone = 0;
    // The process's settings, as the program hands them to InitBroadcast: the built-in server's
    // listener callback finds its output there.
    TPlayerIni& Ini = *InstallPlayerIni();
    std::unique_ptr<TMessageWindow> Helper;
    std::mutex Mx;
    QStringList Reports; // Mx
};
