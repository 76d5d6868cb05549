// The encoder editor and the custom encoders list: the format mapping, the WMA rule, the
// reconnect question against a running output, the defaults of a new output and deleting a
// custom encoder; each dialog rendered to build/screens/.
#include "broadcast/frm_customencoder.h"
#include "broadcast/frm_encoderedit.h"

#include "broadcast/sv_broadcast.h"
#include "broadcast/sv_encoders.h"
#include "controls/paint_screens.h"
#include "foundation/com_broadcast.h"
#include "foundation/com_playerini.h"
#include "foundation/com_settings.h"
#include "platform/sound/sound.h"
#include "platform/sys/sys_msgbox.h"
#include "platform/wnd/wnd.h"
#include "support/test_nosoundpull.h"
#include "support/test_ultravox.h"
#include "support/test_util.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void AddCustom(TBroadcastSettings& s, const QString& name)
{
    TCustomEncoder* e = s.CustomEncoders->Add();
    e->Name = name;
    e->CommandLine = "enc -b {Bitrate}";
    e->ContentType = "audio/x-test";
}

// The expected text is the whole chain of controls in page order, so a control added, removed or
// moved in the editor changes this string.
TEST(EncoderEdit, TabGoesThroughThePagesInOrder)
{
    TBroadcastSettings s;
    TEncoderEditOpener op;
    op.BroadcastSettings = &s;
    TEncoderEditFrm form(op);
    // The override box heads the station page and follows its edits.
    EXPECT_EQ(TestUtil::TabOrder(&form).toStdString(),
              "PageControl ed_server ed_Password chShowPassword chk_public cbFormat cb_Bitrate cbSampleFreq cbChans "
              "edDisplayName udReconnect btWizard ed_title ed_url ed_desc ed_genre ed_ICQ ed_AIM ed_IRC chOverrideInfo "
              "cbMetaEnc chDoNotSendMetadata chCustomTitleFormat edCustomTitleFormat btTitleHelp rbStatsFromServer "
              "rbStatsFromRelay cbRelayServerType edRelayServerAddress edRelayPort edRelayMount ed_adminpass "
              "chShowAdminPass btOK btCancel");
}

TEST(EncoderEdit, CustomEncodersInTheFormatListAndANewOutputsDefaults)
{
    TBroadcastSettings s;
    AddCustom(s, "First");
    AddCustom(s, "Second");
    TEncoderEditOpener op;
    op.BroadcastSettings = &s;
    {
        // The opener names no output, so the first ApplyOK adds one; the second must write to that
        // same output, which the count of one below confirms. The inner block ends this form
        // before the next one opens on the stored result.
        TEncoderEditFrm form(op);
        // Six built-in formats and two custom ones. Custom encoder n, counted from 0, sits at list
        // index 6 + n but is stored as 7 + n, since 6 is kept for WMA, which is not listed here.
        // Index 6 is thus stored as 7.
        ASSERT_EQ(form.cbFormat->count(), 8);
        EXPECT_EQ(form.cbFormat->itemText(6), "First");
        form.ApplyOK(); // the form's defaults
        form.cbFormat->setCurrentIndex(6);
        form.ApplyOK(); // the same output again, now on the first custom encoder
    }
    ASSERT_EQ(s.BOutputs->Count(), 1);
    const TBroadcastOutput* o = s.BOutputs->GetItem(0);
    EXPECT_EQ(o->iFormat, 7);
    EXPECT_EQ(o->iBitrate, 128);
    EXPECT_EQ(o->iSampleRate, 44100);
    EXPECT_EQ(o->iChannels, 2);
    // The editor works in seconds and the output in milliseconds, so the default of 10 becomes
    // 10000.
    EXPECT_EQ(o->ReconnectMS, 10000);
    EXPECT_EQ(o->iEncoding, 0);
    EXPECT_EQ(o->sCustomTitleFormat, "%artist - %title");
    // Address and port are joined by a colon, so two empty fields leave just ":". Further down,
    // the blanks around both are trimmed before joining.
    EXPECT_EQ(o->sRelayAddress, ":");

    op.Idx = 0;
    TEncoderEditFrm again(op);
    EXPECT_EQ(again.cbFormat->currentIndex(), 6);
    EXPECT_EQ(again.cbFormat->currentText(), "First");
    // Nothing selected in the bitrate and rate lists: the defaults are stored.
    again.cb_Bitrate->setCurrentIndex(-1);
    again.cbSampleFreq->setCurrentIndex(-1);
    again.cbFormat->setCurrentIndex(7);
    again.edRelayServerAddress->setText(" stats.example ");
    again.edRelayPort->setText(" 8000 ");
    again.ApplyOK();
    EXPECT_EQ(o->iFormat, 8);
    EXPECT_EQ(o->iBitrate, 128);
    EXPECT_EQ(o->iSampleRate, 44100);
    EXPECT_EQ(o->sRelayAddress, "stats.example:8000");
}

TEST(EncoderEdit, TheWmaRuleBothWaysAndThePages)
{
    TBroadcastSettings s;
    AddCustom(s, "Mine");
    TBroadcastOutput* o = s.BOutputs->Add();
    o->sServer = "radio.example:8000/live";
    o->iFormat = efAAC;
    o->iBitrate = 96;
    o->iSampleRate = 48000;
    o->iChannels = 1;
    o->ReconnectMS = 25000;
    o->sRelayAddress = "relay.example:8010";
    o->bUseRelay = true;
    o->iRelayType = 1;
    TEncoderEditOpener op;
    op.BroadcastSettings = &s;
    op.Idx = 0;
    TEncoderEditFrm form(op);
    ASSERT_TRUE(ShowExposed(&form));
    // Filling sets the same controls a user would edit, so the flag has to come out of loading
    // unset; otherwise an untouched editor would count as changed.
    EXPECT_FALSE(form.EncoderChanged) << "filling is no change";
    EXPECT_EQ(form.cb_Bitrate->currentText(), "96");
    EXPECT_EQ(form.cbChans->currentText(), "mono");
    EXPECT_EQ(form.udReconnect->value(), 25);
    EXPECT_EQ(form.edRelayServerAddress->text(), "relay.example");
    EXPECT_EQ(form.edRelayPort->text(), "8010");
    // Relay type 1 takes a mount point, marked by a bold label; type 0, tried at the end, names
    // the field a stream ID in normal type.
    EXPECT_TRUE(form.edRelayMount->isEnabled());
    EXPECT_EQ(form.lbRelayMount->text(), "Mount Point");
    EXPECT_TRUE(form.lbRelayMount->font().bold());
    for (int page = 0; page < 4; ++page) {
        form.PageControl->setCurrentIndex(page);
        SavePaintScreen(&form, QString("encoderedit_%1").arg(page));
    }
    form.PageControl->setCurrentIndex(0);

    // An address beginning with "WMA=" puts a WMA entry into the list, selects it and locks the
    // list. The plain address below takes the entry out again and brings back the stored AAC,
    // which is still there because ApplyOK has not run yet.
    form.ed_server->setText("WMA=8080;10");
    EXPECT_EQ(form.cbFormat->currentText(), "WMA");
    EXPECT_FALSE(form.cbFormat->isEnabled());
    EXPECT_TRUE(form.EncoderChanged);
    form.ed_server->setText("radio.example:8000/live");
    EXPECT_EQ(form.cbFormat->findText("WMA"), -1);
    EXPECT_EQ(form.cbFormat->currentText(), "AAC") << "the stored format again";
    EXPECT_TRUE(form.cbFormat->isEnabled());
    form.ed_server->setText("WMA=8080;10");
    form.ApplyOK();
    EXPECT_EQ(o->iFormat, 6);

    form.cbFormat->setEnabled(true);
    form.ed_server->setText("x:1/y");
    form.cbFormat->setCurrentIndex(4); // FLAC: no bitrate
    EXPECT_FALSE(form.cb_Bitrate->isEnabled());
    form.rbStatsFromServer->setChecked(true);
    EXPECT_FALSE(form.edRelayServerAddress->isEnabled());
    EXPECT_FALSE(form.ed_adminpass->isEnabled());
    form.cbRelayServerType->setCurrentIndex(0);
    EXPECT_EQ(form.lbRelayMount->text(), "Stream ID");
    EXPECT_FALSE(form.lbRelayMount->font().bold());
}

TEST(CustomEncoders, AddEditAndDeleteOneOfThree)
{
    TBroadcastSettings s;
    TCustomEncodersFrm form(&s);
    ASSERT_TRUE(ShowExposed(&form));
    EXPECT_FALSE(form.Edit1->isEnabled()) << "nothing selected";
    for (int i = 0; i < 3; ++i)
        form.AddEncoder();
    ASSERT_EQ(s.CustomEncoders->Count(), 3);
    EXPECT_EQ(s.CustomEncoders->GetItem(0)->Name, "ENC1");
    EXPECT_EQ(s.CustomEncoders->GetItem(2)->Name, "ENC3");
    // Edits are written at once.
    form.lbEncoders->setCurrentRow(1);
    EXPECT_EQ(form.Edit1->text(), "ENC2");
    form.Edit1->setText("Opus HQ");
    form.Edit2->setText("opusenc --bitrate {Bitrate} - -");
    form.Edit3->setText("audio/ogg");
    EXPECT_EQ(s.CustomEncoders->GetItem(1)->Name, "Opus HQ");
    EXPECT_EQ(s.CustomEncoders->GetItem(1)->CommandLine, "opusenc --bitrate {Bitrate} - -");
    EXPECT_EQ(form.lbEncoders->item(1)->text(), "Opus HQ");
    SavePaintScreen(&form, "customencoders");

    // Outputs on encoders 1, 2 and 3, and one on AAC.
    for (int f : {7, 8, 9, 2})
        s.BOutputs->Add()->iFormat = f;
    form.lbEncoders->setCurrentRow(0);
    form.DeleteSelected(); // "Are you sure?" answered Yes
    ASSERT_EQ(s.CustomEncoders->Count(), 2);
    EXPECT_EQ(s.CustomEncoders->GetItem(0)->Name, "Opus HQ");
    QList<int> formats;
    for (int i = 0; i < s.BOutputs->Count(); ++i)
        formats.append(s.BOutputs->GetItem(i)->iFormat);
    // The output on the deleted encoder falls from 7 to format 0, MP3. The encoders behind it move
    // up one place, so 8 becomes 7 and 9 becomes 8, and those outputs stay on their encoders. The
    // built-in 2 is untouched.
    EXPECT_EQ(formats, (QList<int>{0, 7, 8, 2}));
    EXPECT_EQ(form.lbEncoders->count(), 2);
}

// ---------------------------------------------------------------- the reconnect question

class EncoderEditRunning : public ::testing::Test
{
protected:
    // Brings up the broadcast engine on a running mixer and prepares one output towards the test's
    // own server; the test starts it. If the mixer does not start, the fatal check ends SetUp, the
    // test body is skipped and TearDown still runs.
    void SetUp() override
    {
        SndSetConfig(sndConfigNetTimeout, 3000);
        SetDataFolder(Dir.path());
        ASSERT_TRUE(Pull.Start());
        Ini->bEnableBroadcast = true;
        InitBroadcast(
            Ini, [](const QString&) {}, Dir.path() + "/", 0, [](const TBroadcastOutput&) { return false; },
            Dir.path() + "/");
        SetBroadcastSourceDSP(Pull.Mixer, 0);
        // Each message box is noted as "caption: text", so a test can tell both whether something
        // was asked and what.
        SetMessageBoxLogHook(
            [this](const QString& text, const QString& caption, int) { Asked.append(caption + ": " + text); });
        TBroadcastLock lock;
        TBroadcastOutput* o = Ini->BOutputs->Add();
        o->bEnabled = true;
        o->sServer = QString("127.0.0.1:%1,1").arg(Server.Port);
        o->sPassword = "dj:sc2pass";
        o->iBitrate = 64;
        o->iSampleRate = kRate;
        o->iChannels = 2;
        // 60 seconds is longer than the 15 the test waits, as is the 30 it sets later, so a second
        // login within the wait comes from the restart and not from a timed reconnect.
        o->ReconnectMS = 60000;
    }
    // Undoes SetUp from the user of a thing to the thing itself: output, broadcast engine, source
    // DSP, then the mixer it was attached to. The hook goes first because it captures the fixture.
    void TearDown() override
    {
        SetMessageBoxLogHook({});
        StopBroadcastOutput(0);
        FinalizeBroadcast();
        RemoveBroadcastSourceDSP();
        Pull.Stop();
        SetPlayerIni(nullptr);
    }
    // A reader thread is taken as the sign of a live connection. It is read under the lock because
    // the pointer changes while the output starts and stops.
    bool Connected()
    {
        TBroadcastLock lock;
        return Ini->BOutputs->GetItem(0)->ReaderThrd != nullptr;
    }
    uint32_t Encoder()
    {
        TBroadcastLock lock;
        return Ini->BOutputs->GetItem(0)->hEncoder;
    }

    QTemporaryDir Dir;
    TNoSoundPull Pull{kRate, 2};
    TPlayerIni* Ini = [] {
        auto* ini = new TPlayerIni;
        SetPlayerIni(ini);
        return ini;
    }();
    TTestUltravoxServer Server;
    QStringList Asked;
};

TEST_F(EncoderEditRunning, OnlyChangesToTheEncoderAskAndYesRestartsIt)
{
    StartBroadcastOutput(0);
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return Connected(); }, 15000));
    TEncoderEditOpener op;
    op.BroadcastSettings = Ini;
    op.Idx = 0;
    // Name, reconnect delay and metadata options can change without touching the encoder. Each
    // edit gets a form of its own, opened on what the one before stored.
    const std::function<void(TEncoderEditFrm&)> quiet[] = {
        [](TEncoderEditFrm& f) { f.edDisplayName->setText("Main stream"); },
        [](TEncoderEditFrm& f) { f.udReconnect->setValue(30); },
        [](TEncoderEditFrm& f) { f.chDoNotSendMetadata->setChecked(true); },
        [](TEncoderEditFrm& f) { f.chCustomTitleFormat->setChecked(true); },
    };
    for (const auto& edit : quiet) {
        TEncoderEditFrm form(op);
        edit(form);
        form.ApplyOK();
    }
    EXPECT_TRUE(Asked.isEmpty()) << qPrintable(Asked.join('\n'));
    EXPECT_EQ(Ini->BOutputs->GetItem(0)->sDisplayName, "Main stream");
    EXPECT_EQ(Ini->BOutputs->GetItem(0)->ReconnectMS, 30000);

    const uint32_t before = Encoder();
    TEncoderEditFrm form(op);
    // Going from 64 to 128 changes the encoder itself. The hook sees one question, and the restart
    // that follows shows it was answered Yes.
    form.cb_Bitrate->setCurrentText("128");
    form.ApplyOK();
    ASSERT_EQ(Asked.size(), 1);
    EXPECT_TRUE(Asked[0].startsWith("Settings changed: Encoder settings have been changed. Reconnection required"));
    EXPECT_NE(Encoder(), before) << "restarted";
    // One login came from the first start, so the count of two is reached by the restarted
    // encoder. The rate is sent in bits, 128 becoming 128000.
    ASSERT_TRUE(TestUtil::PumpUntil([&] { return Connected() && Server.Logins() == 2; }, 15000));
    EXPECT_EQ(Server.Payloads(0x1002).last(), "128000:128000") << "the new bitrate";
}

} // namespace
