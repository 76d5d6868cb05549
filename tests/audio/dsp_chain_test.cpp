// The DSP chain on the carrier of a pulled main mix, with real LV2 and LADSPA plug-ins:
// discovery in child processes, start and stop, order, parameters, the built-in
// equaliser and compressor, plug-in switches, and the chain frame's permission.
#include "audio/frm_dspmanager.h"
#include "audio/sv_intdsp.h"
#include "audio/sv_plugins.h"
#include "audio_engine_test_util.h"
#include "foundation/com_settings.h"
#include "platform/sound/snd_plugin.h"
#include "platform/sys/sys_msgbox.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <thread>

using namespace EngineTest;

namespace {

const QString EgAmp = "/usr/lib/lv2/eg-amp.lv2#http://lv2plug.in/plugins/eg-amp";
const QString AmpMono = "/usr/lib/ladspa/amp.so#amp_mono";
const QString Limiter = "/usr/lib/ladspa/hard_limiter_1413.so#hardLimiter";

QString TestPlugin(const char* name)
{
    return qEnvironmentVariable("SELVANTRO_TEST_PLUGIN_DIR") + "/" + name;
}

class DSPChain : public TEngineSettings
{
protected:
    void SetUp() override
    {
        TEngineSettings::SetUp();
        Ini->ProduceSilence = true;
        Ini->AllowVstPlugins = true;
        MakeAudio();
        SetPluginProbeProgram(qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/selvantro_plugin_probe");
        SetMessageBoxLogHook([this](const QString& Text, const QString& Caption, int) { Boxes << Caption + ": " + Text; });
        Frame = std::make_unique<TDSPManagerFr>();
        Frame->WorkChannel = Audio->MainMixerDSPChan();
        List = Player->DSPList;
        List->Clear();
        Frame->SetDSPList(List);
        Tone(0.1f); // the mix's first block fades in
    }
    void TearDown() override
    {
        for (int i = 0; i < List->Count(); ++i)
            Frame->StopDSP(i);
        Frame.reset();
        List->Clear();
        SetMessageBoxLogHook({});
        Ini->AllowVstPlugins = false;
        RefreshVSTPlugins();
        TEngineSettings::TearDown();
    }
    TDSPItemC* AddPlugin(const QString& path, bool on = true)
    {
        TDSPItemC* d = List->Add();
        d->T = dspPlugin;
        d->PluginType = ptVST;
        d->PluginPath = path;
        d->DispName = path;
        d->State = on ? psActive : psOff;
        Frame->UpdateDSPListView();
        return d;
    }
    TDSPItemC* AddBuiltIn(TIntDSPKind kind, QStringList params = {})
    {
        TDSPItemC* d = List->Add();
        d->T = dspIntegrated;
        d->IntDSPKind = kind;
        d->DispName = kind == dspEqualizer ? "Equalizer" : "Compressor";
        d->State = psActive;
        d->Params = params;
        Frame->UpdateDSPListView();
        return d;
    }
    void SetValue(TDSPItemC* d, int index, float value)
    {
        TSndPluginParamInfo info;
        ASSERT_TRUE(SndPluginGetParamInfo(d->H, index, &info));
        SndPluginSetParam(d->H, index, SndPluginValueToNormal(info, value));
    }
    // A 1 kHz tone of amplitude `amp` through the music mixer; the main mix's last `frames` frames.
    std::vector<float> Tone(float amp, int frames = 9600)
    {
        TSine sine;
        sine.Amp = amp;
        sine.Limit = frames;
        const TSndHandle h = sine.Stream();
        SndMixerAddChannel(Audio->MusicMixer(), h, SND_MIXER_CHAN_NORAMPIN);
        std::vector<float> out;
        Pull(Audio->MainMixer(), out, frames);
        SndStreamFree(h);
        return out;
    }
    std::unique_ptr<TDSPManagerFr> Frame;
    TDSPItemsC* List = nullptr;
    QStringList Boxes;
};

double MaxDiff(const std::vector<float>& a, const std::vector<float>& b, size_t from = 0)
{
    double d = 0;
    for (size_t i = from; i < a.size() && i < b.size(); ++i)
        d = std::max(d, double(std::fabs(a[i] - b[i])));
    return d;
}

} // namespace

TEST_F(DSPChain, DiscoveryProbesInChildrenAndSurvivesCrashAndHang)
{
    QTemporaryDir dir;
    const QString f = dir.path() + "/";
    ASSERT_TRUE(QFile::copy("/usr/lib/ladspa/amp.so", f + "amp.so"));
    ASSERT_EQ(QProcess::execute("cp", {"-r", "/usr/lib/lv2/eg-amp.lv2", f}), 0);
    for (const char* p : {"crash.so", "hang.so", "mono2stereo.so"})
        ASSERT_TRUE(QFile::copy(TestPlugin(p), f + p));
    QFile text(f + "notes.so");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a library\n");
    text.close();
    Ini->VSTFolder = QStringList{"  " + dir.path() + "  "};
    SetPluginProbeTimeout(1500);

    // The main mix keeps flowing on its own thread while the scan waits for its children.
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0}, short_{0};
    std::thread drain([&] {
        std::vector<float> out;
        while (!stop) {
            if (Pull(Audio->MainMixer(), out, 480) != 960)
                ++short_;
            ++blocks;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    auto list = ListAvailableDSPs();
    stop = true;
    drain.join();
    SetPluginProbeTimeout(10000);

    QStringList names;
    for (int i = 0; i < list->Count(); ++i)
        names << list->GetItem(i)->DispName;
    EXPECT_EQ(names, QStringList({"Equalizer", "Compressor",
                                  "(LADSPA) Richard Furse (LADSPA example plugins) Mono Amplifier [amp.so:amp_mono]",
                                  "(LADSPA) Richard Furse (LADSPA example plugins) Stereo Amplifier [amp.so:amp_stereo]",
                                  "(LV2) LV2 Simple Amplifier [eg-amp.lv2]"}));
    EXPECT_EQ(list->GetItem(2)->PluginPath, f + "amp.so#amp_mono");
    EXPECT_EQ(list->GetItem(4)->PluginType, ptVST);
    EXPECT_EQ(Boxes, QStringList({"Error: Error loading VST plugin (crash.so): Segmentation fault (signal 11) h=0",
                                  "Error: Error loading VST plugin (hang.so): no answer within 1500 ms h=0"}));
    EXPECT_GT(blocks, 0);
    EXPECT_EQ(short_, 0);
    // Built once per enabling.
    Boxes.clear();
    EXPECT_EQ(ListAvailableDSPs()->Count(), 5);
    EXPECT_TRUE(Boxes.isEmpty());
}

TEST_F(DSPChain, EmptyOrMissingFolderListsNothingAndSaysNothing)
{
    QTemporaryDir dir;
    for (const QString& folder : {dir.path(), dir.path() + "/missing", dir.path() + "\n" + dir.path()}) {
        Ini->AllowVstPlugins = false;
        RefreshVSTPlugins();
        Ini->AllowVstPlugins = true;
        Ini->VSTFolder = QStringList{folder};
        RefreshVSTPlugins();
        ASSERT_NE(VSTPlugins(), nullptr);
        EXPECT_TRUE(VSTPlugins()->empty());
    }
    EXPECT_TRUE(Boxes.isEmpty());
    Ini->AllowWinampPlugins = true;
    EXPECT_EQ(ListAvailableDSPs()->Count(), 2); // no Winamp DSP here
}

TEST_F(DSPChain, PluginsInListOrderGiveTheInputBack)
{
    const std::vector<float> dry = Tone(0.4f);
    TDSPItemC* half = AddPlugin(EgAmp);
    TDSPItemC* twice = AddPlugin(AmpMono);
    Frame->StartAllDSPs();
    ASSERT_NE(half->H, 0u);
    ASSERT_NE(twice->H, 0u);
    SetValue(half, 0, -6.0206f);
    SetValue(twice, 0, 2.0f);
    Tone(0.4f); // eg-amp glides to its new gain over the first block
    EXPECT_LT(MaxDiff(Tone(0.4f), dry), 1e-5);
    EXPECT_EQ(SndPluginCount(), 2);
    Frame->StartAllDSPs(); // a full restart re-attaches with the values kept
    EXPECT_EQ(SndPluginCount(), 2);
    Tone(0.4f);
    EXPECT_LT(MaxDiff(Tone(0.4f), dry), 1e-5);
}

TEST_F(DSPChain, ListOrderIsProcessingOrderAndMovesReattach)
{
    // A limiter at -12 dB before a x4 amp lets 1.0 through; after it, it holds 0.25.
    TDSPItemC* limiter = AddPlugin(Limiter);
    TDSPItemC* amp = AddPlugin(AmpMono);
    limiter->Params.clear();
    Frame->StartAllDSPs();
    SetValue(limiter, 0, -12.0f);
    SetValue(amp, 0, 4.0f);
    Frame->SaveAllVSTParams();
    EXPECT_NEAR(PeakOf(Tone(0.5f)), 1.0f, 0.01f);

    auto names = [this] {
        QStringList n;
        for (int i = 0; i < List->Count(); ++i)
            n << List->GetItem(i)->PluginPath;
        return n;
    };
    Frame->SelectRow(0);
    Frame->MoveSelected(-1); // the first up: nothing
    EXPECT_EQ(names(), QStringList({Limiter, AmpMono}));
    Frame->MoveSelected(+1);
    EXPECT_EQ(names(), QStringList({AmpMono, Limiter}));
    EXPECT_EQ(Frame->SelectedRow(), 1);
    EXPECT_EQ(SndPluginCount(), 2);
    EXPECT_NEAR(PeakOf(Tone(0.5f)), 0.25f, 0.01f);
    Frame->MoveSelected(+1); // the last down: nothing
    EXPECT_EQ(names(), QStringList({AmpMono, Limiter}));
    EXPECT_NEAR(PeakOf(Tone(0.5f)), 0.25f, 0.01f);
}

TEST_F(DSPChain, EmptyChainMakesNoLibraryCalls)
{
    Frame->WorkChannel = 0xDEAD; // any call on it would fail and set the error
    SndChannelGetInfo(Audio->MainMixer(), nullptr);
    TSndChannelInfo info;
    ASSERT_TRUE(SndChannelGetInfo(Audio->MainMixer(), &info));
    Frame->StartAllDSPs();
    EXPECT_EQ(SndErrorGetCode(), sndOk);
    EXPECT_TRUE(Boxes.isEmpty());
}

TEST_F(DSPChain, BuiltInEqualiserAndCompressorFollowTheirLines)
{
    Ini->BandsNum = 10;
    const std::vector<float> dry = Tone(0.25f);
    TDSPItemC* eq = AddBuiltIn(dspEqualizer, {"0", "0", "0", "0", "0", "6", "0", "0", "0"}); // 9 of 10 lines
    Frame->StartAllDSPs();
    ASSERT_NE(eq->IntDsp, nullptr);
    EXPECT_NE(eq->IntDsp->HFX, 0u);
    EXPECT_LT(MaxDiff(Tone(0.25f), dry), 1e-4); // flat
    eq->Params << "0";
    eq->IntDsp->UpdateDSP();
    Tone(0.25f);
    EXPECT_NEAR(PeakOf(Tone(0.25f)), 0.25f * 2.0f, 0.02f); // band 5 is 1 kHz: +6 dB
    Frame->StopDSP(0);
    EXPECT_EQ(eq->IntDsp, nullptr);
    EXPECT_EQ(eq->State, psActive);

    // The compressor with 4 or 6 lines runs on the library's defaults (threshold -15, ratio 3).
    List->Clear();
    for (const QStringList& params : {QStringList{"0", "-30", "20", "1"}, QStringList{"0", "-30", "20", "1", "200", "9"}}) {
        TDSPItemC* comp = AddBuiltIn(dspCompressor, params);
        Frame->StartAllDSPs();
        Tone(0.5f);
        const float defaults = PeakOf(Tone(0.5f));
        comp->Params = QStringList{"0", "-30", "20", "1", "200"};
        comp->IntDsp->UpdateDSP();
        Tone(0.5f);
        EXPECT_LT(PeakOf(Tone(0.5f)), defaults * 0.5f) << params.size();
        Frame->StopDSP(0);
        List->Clear();
    }
}

TEST_F(DSPChain, GenAndWinampItemsNeverStartAndAreGrey)
{
    TDSPItemC* gen = AddPlugin("x");
    gen->PluginType = ptGEN;
    TDSPItemC* winamp = AddPlugin("dsp_stereo.dll");
    winamp->PluginType = ptDSP;
    TDSPItemC* vst = AddPlugin(AmpMono);
    Frame->UpdateDSPListView();
    Frame->StartAllDSPs();
    EXPECT_EQ(gen->H, 0u);
    EXPECT_EQ(winamp->H, 0u);
    EXPECT_NE(vst->H, 0u);
    EXPECT_EQ(SndPluginCount(), 1);
    EXPECT_FALSE(Frame->RowGrey(0));
    EXPECT_TRUE(Frame->RowGrey(1));
    EXPECT_FALSE(Frame->RowGrey(2));
    EXPECT_EQ(Frame->lDSP->topLevelItem(1)->foreground(1).color(), QColor(Qt::gray));
    EXPECT_EQ(Frame->lDSP->topLevelItem(1)->checkState(0), Qt::Checked); // State kept
}

TEST_F(DSPChain, SwitchingPluginsOffStopsThemInEveryFrameAndKeepsState)
{
    TDSPItemC* main = AddPlugin(AmpMono);
    TDSPItemsC micList;
    TDSPItemC* mic = micList.Add();
    main->AssignTo(mic);
    mic->State = psActive;
    TDSPManagerFr micFrame;
    micFrame.WorkChannel = Audio->MicMixer();
    micFrame.SetDSPList(&micList);
    Frame->StartAllDSPs();
    micFrame.StartAllDSPs();
    EXPECT_EQ(SndPluginCount(), 2);
    ASSERT_EQ(DSPChainFrames().size(), 2u);

    Ini->AllowVstPlugins = false;
    RefreshVSTPlugins();
    EXPECT_EQ(SndPluginCount(), 0);
    EXPECT_EQ(main->State, psActive);
    EXPECT_EQ(mic->State, psActive);
    EXPECT_TRUE(Frame->RowGrey(0));
    Frame->StartAllDSPs(); // still off: nothing starts
    EXPECT_EQ(SndPluginCount(), 0);
    Frame->SetChecked(0, false);
    Frame->SetChecked(0, true); // refused while off, with the warning
    EXPECT_EQ(Frame->lDSP->topLevelItem(0)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(main->State, psOff);
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_TRUE(Boxes[0].startsWith("Plugins: Plugins of this type are turned off.")) << Boxes[0].toStdString();

    Ini->AllowVstPlugins = true;
    micFrame.StartAllDSPs();
    EXPECT_EQ(SndPluginCount(), 1);
    micFrame.StopDSP(0);
}

TEST_F(DSPChain, ParameterValuesSurviveUntickTickAndARestart)
{
    QTemporaryDir dir;
    const QString oldData = GetDataFolder();
    SetDataFolder(dir.path() + "/");
    Player->Read(); // a first start: saving is allowed after it
    List->Clear();
    TDSPItemC* amp = AddPlugin(AmpMono);
    Frame->UpdateDSPListView();
    Frame->StartAllDSPs();
    SetValue(amp, 0, 3.0f);
    const float normal = SndPluginGetParam(amp->H, 0);
    EXPECT_EQ(SndPluginCount(), 1);
    Frame->SetChecked(0, false); // saved before the state changes
    EXPECT_EQ(amp->State, psOff);
    EXPECT_EQ(SndPluginCount(), 0);
    ASSERT_EQ(amp->Params.size(), 1);
    Frame->SetChecked(0, true);
    EXPECT_EQ(amp->State, psActive);
    EXPECT_FLOAT_EQ(SndPluginGetParam(amp->H, 0), normal);

    // Through player.ini: saved at close, read back by a new settings object.
    Frame->SaveAllVSTParams();
    Player->Save();
    TPlayerIni loaded;
    loaded.Read();
    SetDataFolder(oldData);
    ASSERT_EQ(loaded.DSPList->Count(), 1);
    TDSPManagerFr again;
    again.WorkChannel = Audio->MainMixerDSPChan();
    again.SetDSPList(loaded.DSPList);
    again.StartAllDSPs();
    const TDSPItemC* back = loaded.DSPList->GetItem(0);
    ASSERT_NE(back->H, 0u);
    EXPECT_FLOAT_EQ(SndPluginGetParam(back->H, 0), normal);
    for (int i = 0; i < loaded.DSPList->Count(); ++i)
        again.StopDSP(i);

    // A count that does not match is not applied.
    Frame->StopDSP(0);
    amp->Params = QStringList{"0.9", "0.1"};
    Frame->StartDSP(0);
    TSndPluginParamInfo info;
    SndPluginGetParamInfo(amp->H, 0, &info);
    EXPECT_EQ(info.Display, "1.000");
}

TEST_F(DSPChain, TickAsksThePermissionAndARefusalPutsTheBoxBack)
{
    TDSPItemC* eq = AddBuiltIn(dspEqualizer);
    eq->State = psOff;
    Frame->UpdateDSPListView();
    bool allowed = false;
    int asked = 0;
    Frame->UACCallback = [&] {
        ++asked;
        return allowed;
    };
    Frame->SetChecked(0, true);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(eq->State, psOff);
    EXPECT_EQ(eq->IntDsp, nullptr);
    EXPECT_EQ(Frame->lDSP->topLevelItem(0)->checkState(0), Qt::Unchecked);
    allowed = true;
    Frame->SetChecked(0, true);
    EXPECT_EQ(eq->State, psActive);
    EXPECT_NE(eq->IntDsp, nullptr);
    allowed = false;
    Frame->SelectRow(0);
    Frame->RemoveSelected();
    EXPECT_EQ(List->Count(), 1);
}

TEST_F(DSPChain, RefusedLayoutShowsTheMessage)
{
    TDSPItemC* bad = AddPlugin(TestPlugin("mono2stereo.so") + "#faulty");
    Frame->StartAllDSPs();
    EXPECT_EQ(bad->H, 0u);
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_EQ(Boxes[0], ": Unable to start VST plugin (" + bad->PluginPath +
                            "): unsupported port layout (1 audio inputs, 2 audio outputs)");
}

TEST_F(DSPChain, MicrophoneChainChangesOnlyTheMicrophoneMixer)
{
    TDSPItemsC micList;
    TDSPItemC* amp = micList.Add();
    amp->T = dspPlugin, amp->PluginType = ptVST, amp->PluginPath = AmpMono, amp->State = psActive;
    TDSPManagerFr micFrame;
    micFrame.WorkChannel = Audio->MicMixer();
    micFrame.SetDSPList(&micList);
    micFrame.StartAllDSPs();
    SetValue(amp, 0, 0.5f);
    const std::vector<float> music = Tone(0.4f);
    EXPECT_NEAR(PeakOf(music), 0.4f, 0.01f);
    TSine sine;
    sine.Amp = 0.4f;
    const TSndHandle h = sine.Stream();
    SndMixerAddChannel(Audio->MicMixer(), h, SND_MIXER_CHAN_NORAMPIN);
    std::vector<float> out;
    Pull(Audio->MainMixer(), out, 4800);
    EXPECT_NEAR(PeakOf(out), 0.2f, 0.01f);
    SndStreamFree(h);
    micFrame.StopDSP(0);
}
