#pragma once

// What the auxiliary-player and overlay tests share: settings with seven output roles,
// the main profile, the program log, the audio engine on the "No sound" device, and
// tones made with ffmpeg.

#include "audio/audio_main.h"
#include "foundation/com_collections.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/sv_report.h"
#include "platform/sound/sound.h"
#include "platform/sys/sys_msgbox.h"
#include "support/test_outputroles.h"
#include "support/test_report.h"
#include "support/test_util.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace SecondaryTest {

inline QList<TDeviceListEntry> NoDevices(int, bool)
{
    return {};
}

// A mono sine of AFreq Hz for ASeconds at 48 kHz, as a float WAV file.
inline QString MakeTone(const QString& ADir, const QString& AName, double AFreq, double ASeconds)
{
    const QString path = ADir + "/" + AName;
    QString error;
    EXPECT_TRUE(TestUtil::Ffmpeg({"-f", "lavfi", "-i",
                                  QString("sine=frequency=%1:sample_rate=48000:duration=%2").arg(AFreq).arg(ASeconds),
                                  "-c:a", "pcm_f32le", path},
                                 &error))
        << error.toStdString();
    return path;
}

inline void SaveScreen(QWidget& AWidget, const QString& AName)
{
    TestUtil::SaveGrab(&AWidget, AName);
}

class TSecondaryPlayers : public ::testing::Test
{
protected:
    // AListDevices: the sound library's own device lists (ALSA tests in a child), else none.
    void SetUpSettings(bool AListDevices = false)
    {
        SetDeviceLister(AListDevices ? nullptr : &NoDevices);
        SetDataFolder(Dir.path());
        Player = new TPlayerIni;
        SetPlayerIni(Player);
        Ini = new TSystemIni;
        SetSystemIni(Ini);
        TestUtil::SetDecodeOnlyRoles(Ini);
        Out(1)->Method = -1;
        Out(1)->DevType = odMixer;
        SetMainProfile(&Profile);
        Profile.GetFileTypes()->Clear();
        Profile.GetFileTypes()->Add();
        Profile.GetFileTypes()->Add();
        CreateMainLog();
        Report.emplace();
        SetMessageBoxNonInteractive(true);
        SetMessageBoxLogHook([this](const QString& t, const QString& c, int) { Boxes << c + ": " + t; });
    }
    void MakeAudio()
    {
        Audio = std::make_unique<TAudio>(Ini);
        Audio->InitMixer();
    }
    void TearDownSettings()
    {
        Audio.reset();
        SetMessageBoxLogHook(nullptr);
        Report.reset();
        FreeMainLog();
        SetMainProfile(nullptr);
        SetSystemIni(nullptr);
        SetPlayerIni(nullptr);
        SetDeviceLister(nullptr);
    }
    TOutputDevice* Out(int i) const { return Ini->GetOutputDevice()->GetItem(i); }
    QStringList LogEvents() const
    {
        QStringList out;
        for (const TMainLogEntry& e : MainLog()->List())
            out << e.Event;
        return out;
    }
    // Pulls AFrames stereo frames of the main mix; their peak.
    float PullMainPeak(int AFrames)
    {
        std::vector<float> buf(size_t(AFrames) * 2);
        const int got = SndChannelGetData(Audio->MainMixer(), buf.data(), uint32_t(AFrames * 8) | SND_DATA_FLOAT);
        float peak = 0;
        for (int i = 0; i < got / 4; ++i)
            peak = std::max(peak, std::fabs(buf[size_t(i)]));
        return peak;
    }

    QTemporaryDir Dir;
    TPlayerIni* Player = nullptr;
    TSystemIni* Ini = nullptr;
    TProfileStd Profile;
    std::optional<TReportToMainLog> Report;
    std::unique_ptr<TAudio> Audio;
    QStringList Boxes;
};

} // namespace SecondaryTest
