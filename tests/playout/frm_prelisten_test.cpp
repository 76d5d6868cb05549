// The pre-listen window on the ALSA test device (a file that records what it plays),
// with a real main controller: where the sound goes, the mute hand-over between
// windows, captions, the list walk, the next-track timer, the device check and the
// network stream's notices from the loopback stream server.
#include "playout/frm_prelisten.h"

#include "audio/audio_engine_test_util.h"
#include "audio/audio_playback_engine_url.h"
#include "foundation/com_profile.h"
#include "foundation/qv_translate.h"
#include "library/tagedit.h"
#include "library/tagger.h"
#include "platform/sys/sys_msgbox.h"
#include "platform/wnd/wnd.h"
#include "playout/audio_playback_controller.h"
#include "playout/sv_mainplayback.h"
#include "support/test_alsa.h"
#include "support/test_services.h"
#include "support/test_streamserver.h"
#include "support/test_tags.h"
#include "support/test_util.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include <cmath>

using namespace EngineTest;
using TestUtil::PumpUntil;

namespace {

// A 16-bit stereo WAV file of a sine at 48 kHz.
void WriteTone(const QString& AFileName, double AFreq, int AMs)
{
    const int frames = 48 * AMs;
    QByteArray pcm(frames * 4, Qt::Uninitialized);
    auto* s = reinterpret_cast<int16_t*>(pcm.data());
    for (int i = 0; i < frames; ++i)
        s[2 * i] = s[2 * i + 1] = int16_t(16000 * std::sin(2 * M_PI * AFreq * i / 48000));
    QByteArray wav;
    const auto u32 = [&](uint32_t v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](uint16_t v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
    wav += "RIFF";
    u32(36 + pcm.size());
    wav += "WAVEfmt ";
    u32(16), u16(1), u16(2), u32(48000), u32(48000 * 4), u16(4), u16(16);
    wav += "data";
    u32(pcm.size());
    wav += pcm;
    TestUtil::WriteFile(AFileName, wav);
}

class TListEnum : public IPrelistenTrackEnum
{
public:
    explicit TListEnum(QStringList AFiles) : Files(std::move(AFiles)) {}
    QString PrelistenGetNextTrack(int32_t AIndex) override { return Files.value(AIndex); }
    int32_t PrelistenGetInitialIndex() override { return 0; }
    QStringList Files;
};

class Prelisten : public TAlsaEngineTest
{
protected:
    void SetUp() override
    {
        TAlsaEngineTest::SetUp();
        TestUtil::StartApeTagging(Dir.path());
        Prof.RearVolume = 100;
        SetMainProfile(&Prof);
        SetMessageBoxLogHook(
            [this](const QString& AText, const QString& ACaption, int) { Boxes << ACaption + ": " + AText; });
        RegisterPlaybackEngineURL();
    }
    void TearDown() override
    {
        ClosePrelisten();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetPrelistenCallbacks({}, {});
        SetMainPlaybackController(nullptr);
        Main.reset();
        SetMessageBoxLogHook({});
        SetMainProfile(nullptr);
        FreeTagLoader();
        FinalizeTagEdit();
        TAlsaEngineTest::TearDown();
    }
    // The Prelisten role on the recording ALSA default device, the main output decoding (pulled by no one).
    void UseAlsaPrelisten()
    {
        Out(2)->DeviceID = "ALSA|default";
        Out(2)->DeviceName2 = "default";
    }
    void MakeMain()
    {
        MakeAudio();
        Main = std::make_unique<TPlayback>(Audio->MusicMixer(), nullptr, [] { return 46000.5; });
        SetMainPlaybackController(Main.get());
    }
    QString Tone(const QString& AName, double AFreq = 1000, int AMs = 600)
    {
        const QString fn = Dir.filePath(AName);
        WriteTone(fn, AFreq, AMs);
        return fn;
    }
    bool Boxed(const QString& AStart) const
    {
        return std::any_of(Boxes.begin(), Boxes.end(), [&](const QString& b) { return b.startsWith(AStart); });
    }

    QTemporaryDir Dir;
    TProfileStd Prof;
    std::unique_ptr<TPlayback> Main;
    QStringList Boxes;
};

TEST_F(Prelisten, AFilePlaysOnThePrelistenDeviceAndNotIntoTheMainMix)
{
    if (!InChild())
        return;
    UseAlsaPrelisten();
    MakeMain();
    // Shared only with a role in use on the same method and device.
    Out(3)->DeviceID = "ALSA|default";
    Out(3)->DeviceName2 = "default";
    EXPECT_FALSE(IsPrelistenDeviceShared()) << "Jingles unused";
    Out(3)->DevType = TOutputDevice::odMixer;
    EXPECT_TRUE(IsPrelistenDeviceShared());
    Out(3)->Method = 1;
    EXPECT_FALSE(IsPrelistenDeviceShared()) << "another method";
    Out(3)->Method = 0;
    Out(3)->DevType = TOutputDevice::odNotUsed;

    const QString fn = Tone("tone.wav", 1000, 600);
    StartPrelisten(fn);
    QPointer<TPrelistenFrm> w = CurrentPrelisten();
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->InitDone());
    ASSERT_TRUE(w->Player());
    EXPECT_EQ(w->Player()->PlaybackState(), psPlay);
    EXPECT_EQ(Audio->Outputs()[2].InitResult, 0);
    EXPECT_NE(Audio->Outputs()[2].Handle, 0u);
    EXPECT_FALSE(IsPrelistenDeviceShared());
    EXPECT_EQ(w->windowTitle(), "Monitor") << "no list: no index in the caption";

    // At its end the window closes by itself and gives the device back.
    ASSERT_TRUE(PumpUntil([&] { return !CurrentPrelisten(); }, 10000));
    EXPECT_EQ(Audio->Outputs()[2].Handle, 0u);
    std::vector<float> mix;
    // A main mix with nothing playing gives nothing or silence.
    ASSERT_GE(Pull(Audio->MainMixer(), mix, 48000), 0);
    EXPECT_EQ(PeakOf(mix), 0.0f) << "the main mix stays silent";

    TestUtil::TLoudSound tone(FDir + "/tone.raw", 2001);
    tone.ReadToEnd();
    EXPECT_GT(tone.Peak(), 12000) << "the tone at volume 100";
    EXPECT_GT(tone.Loud(), 48000 * 6 / 10 / 2) << "most of its 600 ms";
}

TEST_F(Prelisten, ASecondStartLiftsOnlyTheMuteItsWindowSetAndAMutedMainStaysMuted)
{
    if (!InChild())
        return;
    UseAlsaPrelisten();
    MakeMain();
    bool muted = false;
    int toggles = 0;
    SetPrelistenCallbacks([&] { return muted; }, [&] { muted = !muted, ++toggles; });
    // The callbacks read this test's locals: the window closes and they go before the locals do.
    const auto reset = qScopeGuard([] {
        ClosePrelisten();
        SetPrelistenCallbacks({}, {});
    });
    Prof.AllowPrelistenMutePlaylist = true;
    Player->MutePlaybackOnPrelisten = true;
    const QString a = Tone("a.wav", 500, 3000), b = Tone("b.wav", 700, 3000);

    StartPrelisten(a);
    QPointer<TPrelistenFrm> first = CurrentPrelisten();
    ASSERT_TRUE(first && first->chMutePlaylist->isVisibleTo(first) && first->chMutePlaylist->isChecked());
    EXPECT_TRUE(muted);
    EXPECT_EQ(toggles, 1);

    StartPrelisten(b);
    EXPECT_TRUE(!first || first->Closed());
    EXPECT_NE(CurrentPrelisten(), first.data());
    EXPECT_EQ(toggles, 3) << "the first window lifts its mute, the second sets its own";
    EXPECT_TRUE(muted);
    EXPECT_NE(Audio->Outputs()[2].Handle, 0u) << "the output is open again for the second window";

    ClosePrelisten();
    EXPECT_FALSE(muted);
    EXPECT_EQ(toggles, 4);
    EXPECT_EQ(Audio->Outputs()[2].Handle, 0u);

    // Muted before: the window finds it so and leaves it so.
    muted = true;
    StartPrelisten(a);
    ClosePrelisten();
    EXPECT_TRUE(muted);
    EXPECT_EQ(toggles, 4);

    // Unticking the box lifts the mute and is remembered.
    muted = false;
    StartPrelisten(a);
    TPrelistenFrm* w = CurrentPrelisten();
    ASSERT_TRUE(w);
    w->chMutePlaylist->setChecked(false);
    w->chMutePlaylistClick();
    EXPECT_FALSE(muted);
    EXPECT_FALSE(Player->MutePlaybackOnPrelisten);
}

TEST_F(Prelisten, TheListWalkCaptionsTheNextTrackTimerAndTheLastRow)
{
    if (!InChild())
        return;
    UseAlsaPrelisten();
    MakeMain();
    TListEnum list({Tone("first.wav", 500, 6000), Tone("second.wav", 700, 6000)});
    Prof.RearNextSec = 0;
    StartPrelisten(list.Files[0], &list);
    QPointer<TPrelistenFrm> w = CurrentPrelisten();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), "[1] first.wav");
    EXPECT_TRUE(w->Button5->isVisibleTo(w) && w->UpDown1->isVisibleTo(w));

    // 0 seconds never advances: the timer does not run at all.
    w->CheckBox1->setChecked(true);
    EXPECT_FALSE(w->tmrNextTrack->isActive());
    w->UpDown1->setValue(2);
    EXPECT_TRUE(w->tmrNextTrack->isActive());
    EXPECT_EQ(w->tmrNextTrack->interval(), 2000);
    EXPECT_EQ(Prof.RearNextSec, 2);

    w->tmrNextTrackTimer();
    EXPECT_EQ(w->Idx(), 1);
    EXPECT_EQ(w->windowTitle(), "[2] second.wav");
    ASSERT_TRUE(w->Player());
    EXPECT_EQ(w->Player()->FN(), list.Files[1]);
    EXPECT_EQ(w->Player()->PlaybackState(), psPlay);
    EXPECT_TRUE(w->tmrNextTrack->isActive()) << "each file gets the full interval";

    // Volume is gain stage 6 and the profile's RearVolume.
    w->tbVolume->setValue(150);
    EXPECT_EQ(w->Player()->Preamp()->GetValue(TPreampValues::Volume), 150);
    EXPECT_EQ(Prof.RearVolume, 150);
    EXPECT_EQ(w->Label1->text(), "150");

    w->tmrPlaybackTimer();
    EXPECT_TRUE(w->Label3->text().endsWith(" / 00:06")) << w->Label3->text().toStdString();
    const QString dir = qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/../screens/";
    QDir().mkpath(dir);
    EXPECT_TRUE(w->grab().save(dir + "prelisten.png"));

    // Seeking near the end of the bar: 90 % of the 6 s file. The position read back may run ahead by what the
    // decoder has already buffered, never past the end.
    w->SeekAt(w->pb->width() * 9 / 10);
    EXPECT_GE(w->Player()->GetPlaybackPos(), 5300);
    EXPECT_LE(w->Player()->GetPlaybackPos(), 6000);
    EXPECT_NEAR(w->pb->value(), 900, 3);

    // Next on the last row: nothing more, the window closes shortly.
    w->NavigateClick(1);
    EXPECT_TRUE(w->tmrClose->isActive());
    EXPECT_EQ(w->tmrClose->interval(), 100);
    w->tmrCloseTimer();
    EXPECT_TRUE(w->Closed());
    EXPECT_EQ(CurrentPrelisten(), nullptr);
}

TEST_F(Prelisten, AFailedDeviceCheckShowsItsBoxAndClosesTheWindow)
{
    Out(2)->DeviceID = "ALSA|not-there"; // no device of that name: the output cannot open
    MakeMain();
    StartPrelisten(Tone("t.wav"));
    QPointer<TPrelistenFrm> w = CurrentPrelisten();
    ASSERT_TRUE(w);
    EXPECT_TRUE(Boxed("Preview device: " + MsgStr(35) + " Code: ")) << Boxes.join('\n').toStdString();
    EXPECT_FALSE(w->Player()) << "nothing started";
    EXPECT_TRUE(w->tmrClose->isActive());
    w->tmrCloseTimer();
    EXPECT_EQ(CurrentPrelisten(), nullptr);
}

TEST_F(Prelisten, AnEngineErrorOffersTheSettingsAndClosesTheWindow)
{
    Out(2)->DeviceID = ":decode"; // "No sound": the output opens, nothing is played out
    MakeMain();
    // The box's default answer, Yes, asks the main window for its settings.
    struct TMain : TNoMainWindow
    {
        TMessageWindow Wnd{[this](UINT AMsg, WPARAM, LPARAM, bool&) -> LRESULT {
            Messages << AMsg;
            return 0;
        }};
        QList<UINT> Messages;
        HWND MainWindowHandle() override { return Wnd.Handle(); }
    } main;
    InstallServices<TMainWindowServices>(&main);
    StartPrelisten(Dir.filePath("missing.wav"));
    QPointer<TPrelistenFrm> w = CurrentPrelisten();
    ASSERT_TRUE(w);
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_TRUE(Boxes[0].startsWith("Error: Error playing file (code ")) << Boxes[0].toStdString();
    EXPECT_TRUE(Boxes[0].contains("Please check \"Prelisten\" device settings.")) << Boxes[0].toStdString();
    EXPECT_FALSE(w->tmrPlayback->isActive());
    EXPECT_TRUE(w->tmrClose->isActive());
    w->tmrCloseTimer();
    EXPECT_EQ(CurrentPrelisten(), nullptr);
    EXPECT_TRUE(PumpUntil([&] { return main.Messages.contains(WM_SV_OPENSETTINGS); }, 2000));
    InstallServices<TMainWindowServices>(nullptr);
}

TEST_F(Prelisten, WithoutAMainControllerTheStartRaises)
{
    MakeAudio();
    try {
        StartPrelisten("x.wav");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Playback is not configured.");
    }
    EXPECT_EQ(CurrentPrelisten(), nullptr);
}

TEST(PrelistenCloseDelay, IsTheBufferLessAQuarterSecondWithinLimits)
{
    for (const auto& [buf, ms] : {std::pair{200, 50}, {1000, 500}, {400, 150}, {0, 50}})
        EXPECT_EQ(PrelistenCloseDelay(buf), ms) << buf;
}

// Network streams on the "No sound" Prelisten output: the URL engine's notices drive the window.
class PrelistenStream : public Prelisten
{
protected:
    void SetUp() override
    {
        Prelisten::SetUp();
        Out(2)->DeviceID = ":decode";
        const QString mp3 = Dir.filePath("s.mp3");
        QString error;
        ASSERT_TRUE(TestUtil::Ffmpeg({"-f", "lavfi", "-i", "sine=f=440:d=4:r=44100", "-ac", "2", "-c:a", "libmp3lame",
                                      "-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0", mp3},
                                     &error))
            << error.toStdString();
        QFile f(mp3);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        Server.On("/live", TTestStreamServer::IcyStream(
                               f.readAll(), 16000, 4000, [](int64_t) { return QByteArray("Band - One"); }, {}, 32000));
        ASSERT_TRUE(Server.Start());
        Player->NetBuffer = 1000;
        Player->NetReadTimeout = 1500;
        MakeMain();
    }
    TTestStreamServer Server;
};

TEST_F(PrelistenStream, ReadyStartsPlayAndTheTimerAndTitlesShowSongAndStation)
{
    const QString url = Server.Url("/live");
    TListEnum list({url});
    StartPrelisten(url, &list);
    QPointer<TPrelistenFrm> w = CurrentPrelisten();
    ASSERT_TRUE(w && w->Player());
    EXPECT_EQ(w->windowTitle(), "[1] " + url) << "a URL is shown whole";
    EXPECT_EQ(w->Player()->Kind(), pkNetworkStream);
    EXPECT_FALSE(w->tmrPlayback->isActive()) << "a stream waits for its ready notice";
    ASSERT_TRUE(PumpUntil([&] { return w && w->tmrPlayback->isActive(); }, 15000));
    EXPECT_EQ(w->Player()->PlaybackState(), psPlay);
    ASSERT_TRUE(PumpUntil([&] { return w && w->lbTrackTitle->text() == "Band - One (Test Radio)"; }, 15000))
        << (w ? w->lbTrackTitle->text().toStdString() : "closed");

    // A status notice shows the stream's status before the address, or the address alone.
    auto* net = dynamic_cast<INetStreamEngineInfo*>(w->Player());
    ASSERT_TRUE(net);
    w->StreamNotice(0);
    const QString status = net->NetStatus();
    EXPECT_EQ(w->lbTrackTitle->text(), status.isEmpty() ? url : "[" + status + "] " + url);
}

TEST_F(PrelistenStream, AStreamErrorShowsItsCodeAndClosesTheWindow)
{
    Server.Stop();
    StartPrelisten(Server.Url("/live"));
    ASSERT_TRUE(CurrentPrelisten());
    ASSERT_TRUE(PumpUntil([&] { return !CurrentPrelisten(); }, 15000));
    EXPECT_TRUE(Boxed("Error playing network stream: Unable to play! Error code ")) << Boxes.join('\n').toStdString();
}

} // namespace
