// The DSP editors and their preset files, the add and plug-in folders dialogs, the
// plug-in parameter window and the crossfade window; each window is also rendered to
// build/screens/.
#include "audio/frm_crossfade.h"
#include "audio/frm_dspeditors.h"
#include "audio/frm_dsplist.h"
#include "audio/frm_dspmanager.h"
#include "audio/sv_dsppresets.h"
#include "audio/sv_intdsp.h"
#include "audio/sv_plugins.h"
#include "audio_engine_test_util.h"
#include "controls/qv_confirmcheckbox.h"
#include "controls/qv_lbar.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "platform/sound/snd_plugin.h"
#include "platform/sys/sys_msgbox.h"
#include "support/test_child.h"
#include "support/test_util.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>

using namespace EngineTest;

namespace {

QStringList MenuTexts(QMenu* m)
{
    QStringList t;
    for (QAction* a : m->actions())
        t << a->text() + (a->isEnabled() ? "" : " (off)");
    return t;
}

QString FileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class DSPEditors : public TEngineSettings
{
protected:
    void SetUp() override
    {
        TEngineSettings::SetUp();
        ASSERT_TRUE(Dir.isValid());
        OldData = GetDataFolder();
        SetDataFolder(Dir.path() + "/");
        Ini->BandsNum = 10;
        Ini->Bandwidth = 2.5f;
        Ini->EQRange = 10;
        Ini->VSTFolder = QStringList{"/usr/lib/lv2/"};
        SetMessageBoxLogHook(
            [this](const QString& Text, const QString& Caption, int) { Boxes << Caption + ": " + Text; });
        Item.T = dspIntegrated;
    }
    void TearDown() override
    {
        SetMessageBoxLogHook({});
        SetDataFolder(OldData);
        TEngineSettings::TearDown();
    }
    QTemporaryDir Dir;
    QString OldData;
    QStringList Boxes;
    TDSPItemC Item;
};

} // namespace

TEST_F(DSPEditors, PresetFilesAreByteExactAndRoundTrip)
{
    const QString eq = Dir.path() + "/a.eqp", cmp = Dir.path() + "/b.cmp";
    WriteEqualizerPresetFile(eq, {1, -1, 12, 0, 0, 0, 0, 0, 0, 0, 0, 256});
    const QString eqText = FileText(eq);
    const QString hex = eqText.section("Settings=", 1).trimmed();
    EXPECT_EQ(hex.size(), 96);
    EXPECT_TRUE(hex.startsWith("01000000FFFFFFFF0C000000"));
    EXPECT_TRUE(hex.endsWith("00010000"));
    EXPECT_TRUE(eqText.startsWith("[Equalizer]"));
    TEqPresetGains gains{};
    ASSERT_TRUE(ReadEqualizerPresetFile(eq, gains));
    EXPECT_EQ(gains, (TEqPresetGains{1, -1, 12, 0, 0, 0, 0, 0, 0, 0, 0, 256}));

    WriteCompressorPresetFile(cmp, {4, -16, 5, 10, 200});
    const QString chex = FileText(cmp).section("Settings=", 1).trimmed();
    EXPECT_EQ(chex, "0000000000001040000000000000"
                    "30C0"
                    "0000000000001440"
                    "0000000000002440"
                    "0000000000006940");
    TCompressorPreset values{};
    ASSERT_TRUE(ReadCompressorPresetFile(cmp, values));
    EXPECT_EQ(values, (TCompressorPreset{4, -16, 5, 10, 200}));

    // A short value loads what it holds, zeros for the rest.
    QFile f(eq);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Equalizer]\nSettings=05000000FD\n");
    f.close();
    gains.fill(7);
    ASSERT_TRUE(ReadEqualizerPresetFile(eq, gains));
    EXPECT_EQ(gains, (TEqPresetGains{5, 0xFD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(ReadEqualizerPresetFile(Dir.path() + "/none.eqp", gains));

    // LoadEqualizerPreset stays inside the preset folder.
    WriteEqualizerPresetFile(GetEqualizerPresetFolder() + "Rock.eqp", {3});
    WriteEqualizerPresetFile(Dir.path() + "/Presets/outside.eqp", {9});
    gains.fill(0);
    EXPECT_TRUE(LoadEqualizerPreset("Rock", gains));
    EXPECT_EQ(gains[0], 3);
    for (const char* bad : {"../outside", "/tmp/x", "", ".."})
        EXPECT_FALSE(LoadEqualizerPreset(bad, gains)) << bad;
}

TEST_F(DSPEditors, EqualizerWindowWritesParamsAndSavesTwelveValues)
{
    Item.IntDSPKind = dspEqualizer;
    Item.Params = QStringList{"3", "-2", "x"};
    TEqDSPFrm frm;
    frm.SetItem(&Item);
    frm.show();
    EXPECT_EQ(frm.TrackBar[0]->value(), -3);
    EXPECT_EQ(frm.leq[0]->text(), "+3");
    EXPECT_EQ(frm.leq[1]->text(), "-2");
    EXPECT_EQ(frm.leq[2]->text(), "0");
    EXPECT_TRUE(frm.TrackBar[9]->isVisible());
    EXPECT_FALSE(frm.TrackBar[10]->isVisible());
    EXPECT_EQ(frm.l_eq[5]->text(), "1K");
    EXPECT_EQ(frm.TrackBar[0]->minimum(), -10);
    EXPECT_EQ(Item.Params, QStringList({"3", "-2", "x"})); // loading writes nothing
    frm.TrackBar[4]->setValue(-5);                         // up 5 dB
    EXPECT_EQ(Item.Params, QStringList({"3", "-2", "0", "0", "5", "0", "0", "0", "0", "0"}));
    EXPECT_EQ(MenuTexts(frm.FLoadMenu), QStringList({"(no presets) (off)"}));

    ASSERT_TRUE(frm.SavePreset("My/Preset"));
    EXPECT_EQ(Item.PresetName, "MyPreset");
    TEqPresetGains gains{};
    ASSERT_TRUE(LoadEqualizerPreset("MyPreset", gains));
    EXPECT_EQ(gains, (TEqPresetGains{3, -2, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0})); // 10 bands: the last two 0
    EXPECT_EQ(MenuTexts(frm.FLoadMenu), QStringList({"MyPreset"}));
    TestUtil::SaveScreen(&frm, "dsp_equalizer");

    // Loaded with 12 bands: bands 11 and 12 get 0 dB.
    Ini->BandsNum = 12;
    frm.Layout();
    frm.TrackBar[11]->setValue(-4);
    frm.LoadPreset(GetEqualizerPresetFolder() + "MyPreset.eqp");
    EXPECT_EQ(frm.TrackBar[11]->value(), 0);
    EXPECT_EQ(Item.Params.size(), 12);

    // Too many lines: an error box, and no file.
    Item.Params = QStringList(13, "1");
    EXPECT_FALSE(frm.SavePreset("Big"));
    EXPECT_FALSE(QFile::exists(GetEqualizerPresetFolder() + "Big.eqp"));
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_TRUE(Boxes[0].startsWith("Error: Unable to save preset: the equalizer has 13 values"))
        << Boxes[0].toStdString();

    // Deleting the last preset leaves "(no presets)" in both menus.
    frm.FDelMenu->actions().at(0)->trigger();
    QApplication::processEvents();
    EXPECT_EQ(MenuTexts(frm.FLoadMenu), QStringList({"(no presets) (off)"}));
    EXPECT_EQ(MenuTexts(frm.FDelMenu), MenuTexts(frm.FLoadMenu));
}

TEST_F(DSPEditors, BandLabelsAndTheBandsDialog)
{
    const struct
    {
        int Hz;
        const char* Text;
    } table[] = {{31, "31"}, {999, "999"}, {1000, "1K"}, {1500, "1K"}, {16000, "16K"}, {20000, "20K"}};
    for (const auto& row : table)
        EXPECT_EQ(FormatBandFrequency(row.Hz), row.Text) << row.Hz;
    TDSPEqBandsFrm dlg;
    EXPECT_EQ(dlg.edBands->value(), 10);
    EXPECT_TRUE(dlg.edFreq[9]->isEnabled());
    EXPECT_FALSE(dlg.edFreq[10]->isEnabled());
    dlg.edBands->setValue(4);
    EXPECT_FALSE(dlg.edFreq[4]->isEnabled());
    dlg.edFreq[0]->setValue(40);
    dlg.edBandwidth->setValue(1.2);
    TestUtil::SaveScreen(&dlg, "dsp_eq_bands");
    dlg.Store();
    EXPECT_EQ(Ini->BandsNum, 4);
    EXPECT_EQ(Ini->GetEQBands()->GetItem(0)->CenterFreq, 40);
    EXPECT_FLOAT_EQ(Ini->Bandwidth, 1.2f);
}

TEST_F(DSPEditors, CompressorWindowShowsResetValuesAndWritesOnlyWhenMoved)
{
    Item.IntDSPKind = dspCompressor;
    TCompressorDSPFrm frm;
    frm.SetItem(&Item);
    frm.show();
    EXPECT_EQ(frm.cpGain->Value(), 4.0f);
    EXPECT_EQ(frm.cpThres->Value(), -16.0f);
    EXPECT_EQ(frm.cpRatio->Value(), 5.0f);
    EXPECT_EQ(frm.cpAttack->Value(), 10.0f);
    EXPECT_EQ(frm.cpRelease->Value(), 200.0f);
    EXPECT_TRUE(Item.Params.isEmpty());
    frm.cpRatio->SetValue(2.5f);
    EXPECT_EQ(Item.Params, QStringList({"4", "-16", "2.5", "10", "200"}));
    TestUtil::SaveScreen(&frm, "dsp_compressor");

    ASSERT_TRUE(frm.SavePreset("Soft"));
    frm.Reset();
    frm.LoadPreset(GetCompressorPresetFolder() + "Soft.cmp");
    EXPECT_EQ(frm.cpRatio->Value(), 2.5f);
    EXPECT_EQ(Item.PresetName, "Soft");
    Item.Params << "1";
    EXPECT_FALSE(frm.SavePreset("Six"));
    EXPECT_FALSE(QFile::exists(GetCompressorPresetFolder() + "Six.cmp"));
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_TRUE(Boxes[0].startsWith("Error: Unable to save preset: the compressor has 6 values"));

    // Five stored lines go to the sliders.
    TDSPItemC other;
    other.Params = QStringList{"-3", "-20", "8.5", "50", "900"};
    frm.SetItem(&other);
    EXPECT_EQ(frm.cpRatio->Value(), 8.5f);
    EXPECT_EQ(frm.cpRelease->Value(), 900.0f);
}

TEST_F(DSPEditors, ChainFrameAddDialogAndFolders)
{
    MakeAudio();
    TDSPItemsC list;
    AddIntegratedDSPItems(&list);
    list.GetItem(0)->State = psActive;
    TDSPItemC* amp = list.Add();
    amp->T = dspPlugin, amp->PluginType = ptVST, amp->State = psActive;
    amp->PluginPath = "/usr/lib/ladspa/amp.so#amp_mono";
    amp->DispName = "(LADSPA) Richard Furse (LADSPA example plugins) Mono Amplifier [amp.so:amp_mono]";
    TDSPItemC* winamp = list.Add();
    winamp->T = dspPlugin, winamp->PluginType = ptDSP, winamp->DispName = "(DSP) Stereo Tool [dsp_stereo_tool.dll]";
    winamp->State = psActive;
    TDSPManagerFr frame;
    frame.resize(380, 200);
    frame.WorkChannel = Audio->MainMixerDSPChan();
    frame.SetDSPList(&list);
    Ini->AllowVstPlugins = true;
    frame.StartAllDSPs();
    frame.UpdateDSPListView();
    EXPECT_FALSE(frame.RowGrey(2));
    EXPECT_TRUE(frame.RowGrey(3));
    TestUtil::SaveScreen(&frame, "dsp_chain_frame");

    SetPluginProbeProgram(qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/selvantro_plugin_probe");
    // A few plug-ins: a scan of all of /usr/lib/ladspa takes a child each.
    const QString plugins = Dir.path() + "/plugins/";
    QDir().mkpath(plugins);
    for (const char* f : {"amp.so", "delay.so", "hard_limiter_1413.so", "sc4_1882.so", "dj_eq_1901.so"})
        ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/lib/ladspa/") + f, plugins + f));
    ASSERT_EQ(QProcess::execute("cp", {"-r", "/usr/lib/lv2/eg-amp.lv2", plugins}), 0);
    Ini->VSTFolder = QStringList{plugins};
    Ini->AllowVstPlugins = false;
    RefreshVSTPlugins();
    Ini->AllowVstPlugins = true;
    {
        // Closed while the probe runs: the scan is cancelled and nothing calls into the dead dialog.
        TDSPListFrm early;
        early.show();
        EXPECT_TRUE(VSTPluginsScanning());
    }
    StopPluginScan();
    EXPECT_EQ(VSTPlugins(), nullptr);
    TDSPListFrm add;
    add.show();
    EXPECT_TRUE(add.chVST->isChecked());
    // The built-in processors show at once; the plug-ins come from a probe off the main thread.
    ASSERT_EQ(add.lvDSP->count(), 3);
    EXPECT_EQ(add.lvDSP->item(2)->flags(), Qt::NoItemFlags);
    add.lvDSP->setCurrentRow(2);
    EXPECT_EQ(add.SelectedEntry(), nullptr);
    for (QDeadlineTimer bound(120000); VSTPluginsScanning() && !bound.hasExpired();)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_FALSE(VSTPluginsScanning());
    EXPECT_EQ(add.lvDSP->count(), 2 + 8) << add.lvDSP->count();
    EXPECT_EQ(add.lvDSP->item(0)->text(), "Equalizer");
    EXPECT_EQ(add.SelectedEntry(), nullptr);
    add.lvDSP->setCurrentRow(1);
    ASSERT_NE(add.SelectedEntry(), nullptr);
    EXPECT_EQ(add.SelectedEntry()->DispName, "Compressor");
    TestUtil::SaveScreen(&add, "dsp_add_dialog");
    // Unticking asks first (the box answers OK when nobody can), then drops the list.
    add.ClickVST();
    EXPECT_FALSE(Ini->AllowVstPlugins);
    EXPECT_EQ(add.lvDSP->count(), 2);
    EXPECT_EQ(Boxes.last(), "Turn off VST plugins: All VST plugins will be stopped. Are you sure?");
    EXPECT_EQ(SndPluginCount(), 0); // the chain's plug-in stopped
    bool allow = false;
    add.chWinamp->OnBeforeChange = [&](TQVConfirmCheckBox*, bool& a) { a = allow; };
    add.ClickWinamp();
    EXPECT_FALSE(add.chWinamp->isChecked());
    EXPECT_FALSE(Ini->AllowWinampPlugins);
    add.close();

    // The folders dialog: OK stores the trimmed text with a "/"; open folder makes a missing one.
    Ini->VSTFolder = QStringList{"  /usr/lib/lv2  "};
    TPluginFoldersFrm folders;
    EXPECT_EQ(folders.edVST->text(), "/usr/lib/lv2");
    EXPECT_TRUE(folders.edWinamp->isReadOnly());
    EXPECT_FALSE(folders.btWinampBrowse->isEnabled());
    TestUtil::SaveScreen(&folders, "dsp_plugin_folders");
    OpenFolderInFileManager = [](const QString& f) { return QDir(f).exists(); };
    const QString fresh = Dir.path() + "/my plugins/lv2";
    folders.edVST->setText(" " + fresh + " ");
    EXPECT_TRUE(folders.OpenVSTFolder());
    EXPECT_TRUE(QDir(fresh).exists());
    EXPECT_TRUE(Boxes.last().startsWith("Create directory: Directory does not exist, create?"));
    QFile blocker(Dir.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    folders.edVST->setText(Dir.path() + "/file/sub");
    EXPECT_FALSE(folders.OpenVSTFolder());
    EXPECT_TRUE(Boxes.last().startsWith("Error: Unable to create the folder")) << Boxes.last().toStdString();
    folders.edVST->setText(" " + fresh + " ");
    folders.Store();
    EXPECT_EQ(Ini->VSTFolder, QStringList{fresh + "/"});
}

TEST_F(DSPEditors, ParameterWindowSlidersCoverZeroToOne)
{
    const TSndHandle d = SndStreamCreateDummy(44100, 2, SND_STREAM_DECODE);
    QString error;
    const TSndHandle h =
        SndPluginChannelSetDSP(d, "/usr/lib/lv2/eg-amp.lv2#http://lv2plug.in/plugins/eg-amp", 49, &error);
    ASSERT_NE(h, 0u) << error.toStdString();
    TDSPItemC item;
    item.T = dspPlugin, item.PluginType = ptVST, item.H = h;
    ShowVSTParamWindow(&item, false, nullptr);
    ASSERT_NE(item.Frm, nullptr);
    TFrmVSTParam* frm = item.Frm;
    ASSERT_EQ(frm->UI.size(), 1u);
    QSlider* track = frm->UI[0].Track;
    EXPECT_EQ(track->minimum(), 0);
    EXPECT_EQ(track->maximum(), 1000);
    EXPECT_EQ(track->value(), int(std::lround(90.0 / 114 * 1000)));
    track->setValue(1000);
    EXPECT_EQ(SndPluginGetParam(h, 0), 1.0f);
    EXPECT_EQ(frm->UI[0].Val->text(), "24.000");
    track->setValue(0);
    EXPECT_EQ(frm->UI[0].Val->text(), "-90.000");
    track->setValue(500);
    TestUtil::SaveScreen(frm, "dsp_param_window_eg_amp");
    delete item.Frm;
    item.Frm = nullptr;

    // A plug-in without parameters has no editor.
    const TSndHandle none = SndPluginChannelSetDSP(d, "/usr/lib/ladspa/dc_remove_1207.so", 49, &error);
    ASSERT_NE(none, 0u) << error.toStdString();
    item.H = none;
    ShowVSTParamWindow(&item, false, nullptr);
    EXPECT_EQ(item.Frm, nullptr);
    ASSERT_FALSE(Boxes.isEmpty());
    EXPECT_EQ(Boxes.last(), "VST: No parameters window available");
    SndPluginChannelRemoveDSP(d, none);
    SndPluginChannelRemoveDSP(d, h);
    SndChannelFree(d);
}

// ---- crossfade window ----

class CrossfadeWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetMainProfile(&Profile);
        TFileTypesArray* ft = Profile.GetFileTypes();
        while (ft->Count() < 4)
            ft->Add();
        while (ft->Count() > 4)
            ft->Delete(4);
        ft->GetItem(1)->Name = "General";
        ft->GetItem(1)->MixPointThreshold = 0;
        ft->GetItem(1)->IsMix = ft->GetItem(1)->IsFadeOut = false;
        ft->GetItem(1)->Mix = ft->GetItem(1)->FadeOut = 0;
        ft->GetItem(2)->Name = "Jingles";
        ft->GetItem(2)->BackColor = 0x0000FF; // red
        ft->GetItem(3)->Name = "Adverts";
        ft->GetItem(3)->Color = 0xFF0000; // blue text
        ft->GetItem(3)->IsMix = true;
        ft->GetItem(3)->Mix = 2.5f;
        ft->GetItem(3)->MixPointThreshold = 0.1;
    }
    void TearDown() override { SetMainProfile(nullptr); }
    TProfileStd Profile;
};

TEST_F(CrossfadeWindow, ThresholdInDecibelsAndListEditsLandAtOnce)
{
    Profile.GetAuxFont()->Name = "DejaVu Serif";
    Profile.GetAuxFont()->Height = -15;
    TCrossfadeFrm frm;
    frm.LoadAll();
    EXPECT_EQ(frm.font().family(), "DejaVu Serif"); // the profile's dialog font
    EXPECT_EQ(frm.font().pixelSize(), 15);
    TFileTypesArray* ft = Profile.GetFileTypes();
    EXPECT_NEAR(frm.uMixThreshold->value(), -80, 1e-9);
    EXPECT_DOUBLE_EQ(ft->GetItem(1)->MixPointThreshold, 0.0001); // in the rule as soon as shown
    ASSERT_EQ(frm.cbFileType->count(), 2);
    EXPECT_EQ(frm.cbFileType->currentRow(), 0);
    frm.cbFileType->setCurrentRow(1);
    EXPECT_TRUE(frm.cbjinmix->isChecked());
    EXPECT_DOUBLE_EQ(frm.jinmix->value(), 2.5);
    EXPECT_NEAR(frm.uFTMixThreshold->value(), -20, 1e-9);
    frm.jinmix->setValue(4.0);
    EXPECT_FLOAT_EQ(ft->GetItem(3)->Mix, 4.0f);
    frm.chFTDetectMix->setChecked(true);
    EXPECT_TRUE(ft->GetItem(3)->MixPointDetect);
    frm.uFTMixThreshold->setValue(-6);
    EXPECT_NEAR(ft->GetItem(3)->MixPointThreshold, 0.501187, 1e-5);
    frm.chFileTypeOverrideMix->setChecked(true);
    frm.flOverrideMix->setValue(1.5);
    EXPECT_TRUE(ft->GetItem(3)->DoNotMix);
    EXPECT_FLOAT_EQ(ft->GetItem(3)->OverrideMix, 1.5f);
    EXPECT_FALSE(ft->GetItem(2)->DoNotMix);

    // The music group waits for the close.
    frm.cbmusfade->setChecked(true);
    frm.musfade->setValue(3);
    EXPECT_FALSE(ft->GetItem(1)->IsFadeOut);
    frm.cbFileType->setCurrentRow(0);
    TestUtil::SaveScreen(&frm, "crossfade_dialog");
    frm.close();
    EXPECT_TRUE(ft->GetItem(1)->IsFadeOut);
    EXPECT_FLOAT_EQ(ft->GetItem(1)->FadeOut, 3.0f);
}

TEST_F(CrossfadeWindow, EscapeStoresTheMusicGroupToo)
{
    auto* frm = new TCrossfadeFrm;
    frm->show();
    frm->cbmusmix->setChecked(true);
    frm->musmix->setValue(6);
    frm->reject();
    EXPECT_TRUE(Profile.GetFileTypes()->GetItem(1)->IsMix);
    EXPECT_FLOAT_EQ(Profile.GetFileTypes()->GetItem(1)->Mix, 6.0f);
    QApplication::processEvents();
}

TEST_F(CrossfadeWindow, EnabledStatesFollowTheBoxes)
{
    TCrossfadeFrm frm;
    frm.LoadAll();
    const struct
    {
        bool Mix, Detect, Fade;
        bool MixEdit, DetectBox, Threshold, FadeOnMix;
    } table[] = {
        {false, false, false, false, false, false, false},
        {true, false, false, true, true, false, false},
        {true, true, false, true, true, true, false},
        {false, true, true, false, false, false, true},
    };
    for (const auto& row : table) {
        frm.cbmusmix->setChecked(row.Mix);
        frm.chDetectMix->setChecked(row.Detect);
        frm.cbmusfade->setChecked(row.Fade);
        frm.cbjinmix->setChecked(row.Mix);
        frm.chFTDetectMix->setChecked(row.Detect);
        frm.cbjinfade->setChecked(row.Fade);
        for (auto [edit, box, thr, fom, dbLabel] :
             {std::tuple{frm.musmix, frm.chDetectMix, frm.uMixThreshold, frm.chFadeOutOnMix, frm.lMixDb},
              std::tuple{frm.jinmix, frm.chFTDetectMix, frm.uFTMixThreshold, frm.chFTFadeOutOnMix, frm.lFTMixDb}}) {
            EXPECT_EQ(edit->isEnabled(), row.MixEdit);
            EXPECT_EQ(box->isEnabled(), row.DetectBox);
            EXPECT_EQ(thr->isEnabled(), row.Threshold);
            EXPECT_EQ(dbLabel->isEnabled(), row.Threshold);
            EXPECT_EQ(fom->isEnabled(), row.FadeOnMix);
        }
    }
    // Unticking "Trigger mix at" keeps the threshold's value.
    frm.uMixThreshold->setValue(-12);
    frm.chDetectMix->setChecked(false);
    EXPECT_DOUBLE_EQ(frm.uMixThreshold->value(), -12);
    frm.chFileTypeOverrideMix->setChecked(false);
    EXPECT_FALSE(frm.flOverrideMix->isEnabled());
}

TEST_F(CrossfadeWindow, OnlyMusicAndDefaultRulesGiveAnEmptyListThatWritesNothing)
{
    while (Profile.GetFileTypes()->Count() > 2)
        Profile.GetFileTypes()->Delete(2);
    TCrossfadeFrm frm;
    frm.LoadAll();
    EXPECT_EQ(frm.cbFileType->count(), 0);
    EXPECT_EQ(frm.SelectedRule(), nullptr);
    const float mix = Profile.GetFileTypes()->GetItem(1)->Mix;
    frm.jinmix->setValue(9);
    frm.cbjinmix->setChecked(true);
    EXPECT_EQ(Profile.GetFileTypes()->GetItem(1)->Mix, mix);
    EXPECT_FALSE(Profile.GetFileTypes()->GetItem(0)->IsMix && Profile.GetFileTypes()->GetItem(0)->Mix == 9);
}

// x42's equaliser brings an X11 editor: under an Xvfb of the test's own it is embedded in
// the parameter window, kept alive by its idle interface, and grabbed from the screen.
TEST_F(DSPEditors, X11EditorIsEmbeddedUnderXvfb)
{
    if (!TestUtil::InTestChild()) {
        QProcess xvfb;
        xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        ASSERT_TRUE(xvfb.waitForStarted(5000));
        ASSERT_TRUE(xvfb.waitForReadyRead(10000)) << "Xvfb gave no display";
        const QString display = ":" + QString::fromLatin1(xvfb.readLine()).trimmed();
        QProcessEnvironment env;
        env.insert("DISPLAY", display);
        env.insert("SELVANTRO_TEST_QPA", "xcb");
        // The editor library draws with OpenGL: the GL driver it loads leaks a little and is
        // unloaded again, so LeakSanitizer cannot name it. Leaks are not looked for in this child.
        if (qEnvironmentVariableIsSet("ASAN_OPTIONS"))
            env.insert("ASAN_OPTIONS", qEnvironmentVariable("ASAN_OPTIONS") + ":detect_leaks=0");
        TestUtil::RunTestInChild(env);
        xvfb.terminate();
        xvfb.waitForFinished(5000);
        return;
    }
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    const TSndHandle d = SndStreamCreateDummy(48000, 2, SND_STREAM_DECODE);
    QString error;
    const TSndHandle h =
        SndPluginChannelSetDSP(d, "/usr/lib/lv2/fil4.lv2#http://gareus.org/oss/lv2/fil4#stereo", 49, &error);
    ASSERT_NE(h, 0u) << error.toStdString();
    TSndPluginInfo info;
    SndPluginGetInfo(h, &info);
    EXPECT_TRUE(info.HasX11UI);
    TDSPItemC item;
    item.T = dspPlugin, item.PluginType = ptVST, item.H = h;
    ShowVSTParamWindow(&item, false, nullptr);
    ASSERT_NE(item.Frm, nullptr);
    EXPECT_TRUE(item.Frm->UI.empty()) << "fell back to the slider list";
    for (int i = 0; i < 40; ++i) { // the editor draws from its idle calls
        QApplication::processEvents();
        QThread::msleep(25);
    }
    const QPixmap shot = item.Frm->screen()->grabWindow(item.Frm->winId());
    const QString dir = qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/../screens/";
    QDir().mkpath(dir);
    EXPECT_TRUE(shot.save(dir + "dsp_param_window_x42_fil4_x11.png"));
    EXPECT_GT(item.Frm->width(), 600) << "the editor's own size";
    delete item.Frm;
    item.Frm = nullptr;
    SndPluginChannelRemoveDSP(d, h);
    SndChannelFree(d);
}
