// The recording, view, style, silence detector, video and controls pages together: OK with
// nothing changed writes the same files, Cancel writes nothing but the at-once effects, and
// the pages' pictures.
#include "settings_fixture.h"

#include "settings_dialogs/fr_settings_recording.h"
#include "settings_dialogs/fr_settings_silence_video_controls.h"
#include "settings_dialogs/fr_settings_style.h"
#include "settings_dialogs/fr_settings_view.h"
#include "settings_dialogs/frm_devices.h"

#include "controls/qv_lbar.h"
#include "foundation/com_settings.h"
#include "foundation/com_stream.h"
#include "foundation/com_svstyle.h"
#include "foundation/sv_services.h"
#include "support/test_util.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

namespace {

// The nodes of the pages, and their page indexes.
const int Nodes[] = {5, 6, 7, 8, 12, 13};

// Checks several settings pages as a group by comparing whole settings objects, not single fields.
// SaveAll writes the system, player and profile settings to files for the OK test, and Texts turns
// the same three into strings for the Cancel tests. ChangeEverything supplies the edits that
// Cancel has to drop and OK has to store. Style files are copied into the data folder and the
// colour and font pickers answered by hooks, so no test waits for a user. The last test only saves
// pictures of the pages.
class LookPages : public SettingsFixture
{
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        const QString src = qEnvironmentVariable("SELVANTRO_SOURCE_DIR") + "/resources/";
        // mkpath also makes the parent folder Style, which the copies need because QFile::copy
        // does not create folders.
        QDir().mkpath(Data + "Style/Minimal");
        for (const char* n : BuiltInStyleNames)
            QFile::copy(src + "Style/" + n + ".svstyle", Data + "Style/" + n + ".svstyle");
        // Returning true stands for a confirmed picker. The fixed colour is what the custom
        // colours row of CancelKeepsTheAtOnceEffects relies on to bring about a change.
        StylePageHooks().PickColor = [](QColor& AColor, QWidget*) {
            AColor = QColor(1, 2, 3);
            return true;
        };
        StylePageHooks().PickFont = [](QFont& AFont, QWidget*) {
            AFont = QFont("Serif");
            return true;
        };
    }
    void TearDown() override
    {
        // The hooks outlive the fixture object, so without this reset the next test would get
        // these answers.
        ResetStylePageHooks();
        SettingsFixture::TearDown();
    }
    void SaveAll()
    {
        // As the settings save themselves (the objects here were not read from files).
        ASSERT_TRUE(SaveSettingsFile(SystemIni(), Data + "system.ini", "%s", true));
        ASSERT_TRUE(SaveSettingsFile(PlayerIni(), Data + "player.ini", "%s", true));
        ASSERT_TRUE(Profile->Save(Data + "profile.ini"));
    }
    QStringList Texts() const
    {
        // The order is system, player, profile; the index printed by a failing comparison follows
        // it.
        return {QString::fromUtf8(ComponentToText(SystemIni())), QString::fromUtf8(ComponentToText(PlayerIni())),
                QString::fromUtf8(ComponentToText(Profile.get()))};
    }
    // Changes every control the pages read at OK, through the controls themselves.
    void ChangeEverything()
    {
        // These pages have a single widget each, while page 5 has two parts: 0 is the view page
        // and 1 the style page.
        for (int page : {4, 6, 9, 10})
            ChangeControls(Dialog->Page(page)->Widget());
        ChangeControls(Dialog->Page(5, 0)->Widget());
        ChangeControls(Dialog->Page(5, 1)->Widget());
        // The generic pass does not reach the level bars or the style panels, as they are not
        // standard Qt input widgets, so they are set by hand. This comes after that pass so its
        // steps cannot alter the fixed values.
        auto* rec = static_cast<TRecordingFr*>(Dialog->Page(4));
        rec->tbMusicVol->SetValue(-44);
        rec->tbMicAmp->SetValue(12);
        rec->edMicPrebuf->setValue(0.9);
        auto* st = static_cast<TStyleFr*>(Dialog->Page(5, 1));
        for (TStylePanel* p : {st->pnPlaylistBg, st->pnWindowColor, st->pnSplitter, st->pnTabs, st->pnActiveTab,
                               st->pnLists, st->pnFrame, st->pnPlaying, st->pnPrevTrack, st->pnCurTrack,
                               st->pnNextTrack, st->pnPlayed, st->pnSelection})
            p->SetColor(0x0A0B0C);
        TFont f;
        f.Name = "Changed";
        for (TStylePanel* p : {st->pnMainFont, st->pnWindowFont, st->pnCountersFont, st->pnAuxFont, st->pnCartFont,
                               st->pnPlaying, st->pnPlayed})
            p->SetFont(f);
        // CancelWritesNothing reads Dark.svstyle before and after, so applying a style to the page
        // must not touch its file.
        st->ApplyStyleToPage("Dark");
    }
    static void ChangeControls(QWidget* APage)
    {
        // click() raises the clicked signal as a user would, which setChecked does not, so
        // handlers tied to either signal run.
        for (QCheckBox* c : APage->findChildren<QCheckBox*>())
            c->click();
        // Picks the last entry; an empty box gets index -1, which Qt takes as no selection.
        for (QComboBox* c : APage->findChildren<QComboBox*>())
            c->setCurrentIndex(c->count() - 1);
        // stepBy belongs to the common base class, so integer and decimal boxes both move by three
        // of their own steps.
        for (QAbstractSpinBox* c : APage->findChildren<QAbstractSpinBox*>())
            c->stepBy(3);
        // In an exclusive group each tick clears the one before, so the last button of the group
        // ends up checked.
        for (QRadioButton* c : APage->findChildren<QRadioButton*>())
            if (!c->isChecked())
                c->setChecked(true);
        // Spin boxes and editable combo boxes hold a line edit of their own. Writing into it would
        // disturb the values set above, so those are skipped.
        for (QLineEdit* c : APage->findChildren<QLineEdit*>())
            if (!qobject_cast<QAbstractSpinBox*>(c->parent()) && !qobject_cast<QComboBox*>(c->parent()))
                c->setText("/elsewhere");
    }
};

} // namespace

TEST_F(LookPages, OkWithNothingChangedWritesTheSameFiles)
{
    // The first save gives the baseline that the later saves are compared with.
    SaveAll();
    const QByteArray sys = TestUtil::ReadFile(Data + "system.ini");
    const QByteArray ps = TestUtil::ReadFile(Data + "player.ini");
    const QByteArray prof = TestUtil::ReadFile(Data + "profile.ini");
    // Two missing files would compare as equal, so the baseline has to exist.
    ASSERT_NE(sys, "<missing>");
    // The baseline is not renewed between rounds, so each page is held to the first state. A value
    // that is rounded or clamped on its way through a control shows up as a byte difference, with
    // the node number.
    for (int node : Nodes) {
        Open(node);
        ASSERT_TRUE(Dialog->Button1Click());
        // With nothing edited, no page may find a change that calls for a restart.
        EXPECT_FALSE(Trace.contains("AskRestart")) << node;
        SaveAll();
        EXPECT_EQ(TestUtil::ReadFile(Data + "system.ini"), sys) << node;
        EXPECT_EQ(TestUtil::ReadFile(Data + "player.ini"), ps) << node;
        EXPECT_EQ(TestUtil::ReadFile(Data + "profile.ini"), prof) << node;
        EXPECT_FALSE(Dialog->PlaylistTitleFormatChanged || Dialog->FInputChanged);
    }
}

TEST_F(LookPages, CancelWritesNothing)
{
    const QStringList before = Texts();
    const QByteArray style = TestUtil::ReadFile(Data + "Style/Dark.svstyle");
    Open(5);
    ChangeEverything();
    Dialog->reject();
    EXPECT_EQ(Texts(), before);
    EXPECT_EQ(TestUtil::ReadFile(Data + "Style/Dark.svstyle"), style);
    // Cancel must not set off any of the actions the fixture records, besides leaving the data
    // alone.
    EXPECT_TRUE(Trace.isEmpty()) << Trace.join(", ").toStdString();
    // The same changes with OK do reach the settings (the changes above were real ones).
    Open(5);
    ChangeEverything();
    ASSERT_TRUE(Dialog->Button1Click());
    const QStringList after = Texts();
    // Each of the three objects has to differ. If one did not, its equality after Cancel would
    // prove nothing.
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(after[i], before[i]) << i;
}

TEST_F(LookPages, CancelKeepsTheAtOnceEffects)
{
    struct TMic : IRemoteTarget
    {
        TPlayback* MainController() override { return nullptr; }
        TPlaybackControl* PlayerControl() override { return nullptr; }
        QString LastPlayedTitle() override { return {}; }
        QList<TRemoteOverlayInfo> Overlays() override { return {}; }
        QString GetPlaylistItemTitle(const TPlaylistItem*, const TPlaylist*) override { return {}; }
        void ToggleShuffle() override {}
        void SetMicOn(bool AOn) override { Down = AOn; }
        bool MicOn() override { return Down; }
        bool GetCompressor(TRemoteCompressor&) override { return false; }
        bool SetCompressor(const TRemoteCompressor&) override { return false; }
        bool Down = false;
    } mic;
    // mic lives on this test's stack, so the service is withdrawn on the last line, before the
    // object goes away.
    InstallServices<IRemoteTarget>(&mic);
    // Plays the user in the input device window: loads the entry, chooses "not used" (-1) and
    // stores it. Any other dialog is simply accepted.
    SettingsDialogHooks().ExecDialog = [](QDialog* ADialog) {
        if (auto* d = dynamic_cast<TInputDevicesFrm*>(ADialog)) {
            d->LoadFromEntry();
            d->SelectMethod(-1);
            d->StoreToEntry();
        }
        return int(QDialog::Accepted);
    };
    // The name typed here becomes the file name Saved.svstyle, which the table looks for.
    StylePageHooks().InputQuery = [](const QString&, QString& AText) {
        AText = "Saved";
        return true;
    };
    // Starts from method 0 so that the -1 stored by the dialog is a visible change.
    SystemIni()->GetInputs()->GetItem(2)->Method = 0;
    const QStringList colours = Profile->CustomColors;
    Profile->QThreshold = 0; // below what the page can show
    // The snapshot is taken after the seeding but before Open, because showing the page already
    // raises QThreshold from 0 to 0.0001.
    const QStringList before = Texts();
    Open(5);
    auto* rec = static_cast<TRecordingFr*>(Dialog->Page(4));
    auto* st = static_cast<TStyleFr*>(Dialog->Page(5, 1));
    // Act triggers an effect and Kept tells whether it is still there; both run through references
    // to the test's own variables.
    struct Row
    {
        const char* What;
        std::function<void()> Act;
        std::function<bool()> Kept;
    };
    const std::vector<Row> rows{
        {"Preview", [&] { rec->btnPreview->click(); }, [&] { return mic.Down; }},
        {"confirmed input dialog", [&] { rec->InputButtons[2]->click(); },
         [&] { return SystemIni()->GetInputs()->GetItem(2)->Method == -1; }},
        {"saved style file", [&] { st->btnSaveStyle->click(); },
         [&] { return QFile::exists(Data + "Style/Saved.svstyle"); }},
        {"custom colours", [&] { st->pnFrame->OnClick(); }, [&] { return Profile->CustomColors != colours; }},
        {"threshold clamp written at show", [] {}, [&] { return Profile->QThreshold == 0.0001; }},
    };
    // All actions run first and are checked only after the reject, so each effect is shown to
    // outlast Cancel.
    for (const Row& r : rows)
        r.Act();
    Dialog->reject();
    for (const Row& r : rows)
        EXPECT_TRUE(r.Kept()) << r.What;
    // Nothing else changed: put the at-once effects back and compare.
    SystemIni()->GetInputs()->GetItem(2)->Method = 0;
    // The values put back must be exactly those of the snapshot. The comparison then catches any
    // change that has no row in the table.
    Profile->CustomColors = colours;
    Profile->QThreshold = 0;
    EXPECT_EQ(Texts(), before);
    InstallServices<IRemoteTarget>(nullptr);
}

TEST_F(LookPages, Screens)
{
    const QString dir = qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/../screens/";
    QDir().mkpath(dir);
    QDir().mkpath(Program + "Lang/En");
    QFile::copy(qEnvironmentVariable("SELVANTRO_SOURCE_DIR") + "/resources/Lang/En/lang.ini",
                Program + "Lang/En/lang.ini");
    // Two made-up monitors of equal size keep the video page's picture independent of the machine.
    TVideoFr::MonitorLister() = [] {
        return QList<TVideoFr::TMonitor>{{QSize(1920, 1080), 1}, {QSize(1920, 1080), 1}};
    };
    Profile->QInterval = 125;
    Profile->CurrentStyleName = "Dark";
    const struct
    {
        int Node;
        const char* Name;
    } shots[] = {{5, "settings_recording.png"}, {6, "settings_view.png"},   {7, "settings_style.png"},
                 {8, "settings_silence.png"},   {12, "settings_video.png"}, {13, "settings_controls.png"}};
    for (const auto& s : shots) {
        Open(s.Node);
        Dialog->resize(820, 600);
        Dialog->show();
        // The advanced part of the recording page is opened for its picture.
        if (s.Node == 5)
            static_cast<TRecordingFr*>(Dialog->Page(4))->btnAdvanced->click();
        auto* st = static_cast<TStyleFr*>(Dialog->Page(5, 1));
        st->ApplyStyleToPage("Dark");
        EXPECT_TRUE(Dialog->grab().save(dir + s.Name)) << s.Name;
        // The style page gets a second picture, taken after the Dark one is on disk because it
        // restyles the same dialog.
        if (s.Node == 7) {
            st->cbStyle->setCurrentText("Flat");
            st->ApplyStyleToPage("Flat");
            EXPECT_TRUE(Dialog->grab().save(dir + "settings_style_flat.png"));
        }
        Dialog->hide();
    }
}
