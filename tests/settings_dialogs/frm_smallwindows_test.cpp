// The small settings windows: sidechain, file-type selection, default artwork, microphone DSP.
#include "settings_fixture.h"

#include "settings_dialogs/frm_defaultartwork.h"
#include "settings_dialogs/frm_micdsp.h"
#include "settings_dialogs/frm_selectft.h"
#include "settings_dialogs/frm_sidechain.h"

#include "audio/frm_dspmanager.h"
#include "controls/qv_lbar.h"
#include "foundation/com_collections.h"
#include "foundation/com_dspitems.h"
#include "foundation/com_stream.h"
#include "foundation/uac.h"
#include "support/test_util.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>

namespace {

// Creates the directory if needed, because QPixmap::save does not create one. The trailing slash
// lets callers append a bare file name.
QString ScreenDir()
{
    const QString dir = qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/../screens/";
    QDir().mkpath(dir);
    return dir;
}

} // namespace

using SmallWindows = SettingsFixture;

TEST_F(SmallWindows, SidechainReachesSettingsOnlyWithOk)
{
    TSystemIni* sys = SystemIni();
    // All five values differ from those Reset sets, so each check below can tell stored values
    // from reset ones.
    sys->MicSidechainThreshold = -20.5;
    sys->MicSidechainAttack = 10;
    sys->MicSidechainRelease = 1000;
    sys->MicSidechainFadeIn = 200;
    sys->MicSidechainFadeOut = 400;
    Open();
    TSidechainFrm* sc = Dialog->Sidechain();
    EXPECT_FLOAT_EQ(sc->lbThreshold->Value(), -20.5f);
    EXPECT_FLOAT_EQ(sc->lbRelease->Value(), 1000.f);
    EXPECT_FLOAT_EQ(sc->lbAttack->MaxValue(), 1000.f);
    EXPECT_FLOAT_EQ(sc->lbFadeOut->MaxValue(), 2000.f);
    // Changes the window's bars only. The settings keep attack 10 and release 1000 until OK, and
    // Cancel drops the reset altogether.
    sc->Reset();
    // Repeated calls return the same window, so the edits in it are still there when OK reads
    // them.
    EXPECT_EQ(Dialog->Sidechain(), sc);
    EXPECT_EQ(sys->MicSidechainAttack, 10); // not yet
    Dialog->reject();
    EXPECT_EQ(sys->MicSidechainRelease, 1000);

    // A second round with OK: the same Reset now reaches the settings, for example attack 10
    // becomes 50 and fade-out 400 becomes 75.
    Open();
    Dialog->Sidechain()->Reset();
    ASSERT_TRUE(Dialog->Button1Click());
    EXPECT_DOUBLE_EQ(sys->MicSidechainThreshold, -10.0);
    EXPECT_EQ(sys->MicSidechainAttack, 50);
    EXPECT_EQ(sys->MicSidechainRelease, 300);
    EXPECT_EQ(sys->MicSidechainFadeIn, 50);
    EXPECT_EQ(sys->MicSidechainFadeOut, 75);
    // After every page.
    EXPECT_EQ(Trace.indexOf("sidechain"), Trace.indexOf("pages stored") + 1);
}

TEST_F(SmallWindows, SelectFileTypes)
{
    TFileTypesArray* types = Profile->GetFileTypes();
    while (types->Count() > 2)
        types->Delete(types->Count() - 1);
    // Names a type that does not exist at this point. StoreList rebuilds the list from the ticked
    // rows, so with no rows the stale name disappears.
    QStringList list{"Jingle"};
    {
        TSelectFTFrm f(&list, nullptr);
        f.LoadList();
        EXPECT_EQ(f.clbTypes->count(), 0); // the first two are never offered
        f.StoreList();
        EXPECT_TRUE(list.isEmpty());
    }
    for (const char* name : {"Jingle", "Promo", "Ad"})
        types->Add()->Name = name;
    // Deliberately not in type order, so that the last check can show which order StoreList uses.
    list = {"Ad", "Jingle"};
    TSelectFTFrm f(&list, nullptr);
    f.show(); // loads on show
    // Five types less the first two leave three rows, so row 0 is the type at index 2, Jingle.
    ASSERT_EQ(f.clbTypes->count(), 3);
    EXPECT_EQ(f.clbTypes->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(f.clbTypes->item(1)->checkState(), Qt::Unchecked);
    f.clbTypes->item(1)->setCheckState(Qt::Checked);
    EXPECT_TRUE(f.grab().save(ScreenDir() + "select_filetypes.png"));
    f.reject(); // Cancel changes nothing
    EXPECT_EQ(list, QStringList({"Ad", "Jingle"}));
    // Called directly in place of the OK button. The form holds a pointer to the caller's list and
    // writes there, in row order: Promo joins, and Ad moves from first to last.
    f.StoreList(); // OK: list order
    EXPECT_EQ(list, QStringList({"Jingle", "Promo", "Ad"}));
}

TEST_F(SmallWindows, DefaultArtwork)
{
    // A wide JPEG: fitted into 1024 x 1024 with black bars above and below.
    QImage wide(3000, 1000, QImage::Format_RGB32);
    wide.fill(Qt::white);
    QByteArray jpeg;
    QBuffer buf(&jpeg);
    buf.open(QIODevice::WriteOnly);
    ASSERT_TRUE(wide.save(&buf, "JPEG"));
    TestUtil::WriteFile(Tmp.path() + "/wide.jpg", jpeg);
    TestUtil::WriteFile(Tmp.path() + "/text.png", "this is no picture");

    TDefaultArtworkFrm f(nullptr);
    EXPECT_TRUE(f.imgPreview->pixmap().isNull());
    f.show();
    EXPECT_TRUE(f.grab().save(ScreenDir() + "default_artwork_none.png"));
    SettingsDialogHooks().PictureFileDialog = [this](QWidget*) { return Tmp.path() + "/wide.jpg"; };
    f.ChangeClick();
    // Read explicitly as PNG, which shows that the JPEG was converted and not just copied.
    const QImage out(DefaultArtworkFileName(), "PNG");
    ASSERT_EQ(out.size(), QSize(1024, 1024));
    EXPECT_EQ(QColor(out.pixel(512, 20)), QColor(Qt::black));
    EXPECT_EQ(QColor(out.pixel(512, 1000)), QColor(Qt::black));
    // Not compared with exact white, because JPEG coding and scaling may shift the value slightly.
    EXPECT_GT(qGray(out.pixel(512, 512)), 240);
    EXPECT_FALSE(f.imgPreview->pixmap().isNull());
    EXPECT_TRUE(f.grab().save(ScreenDir() + "default_artwork.png"));

    // A missing file and a text file named .png leave the picture as it was.
    const QByteArray before = TestUtil::ReadFile(DefaultArtworkFileName());
    EXPECT_FALSE(f.ChangeTo(Tmp.path() + "/missing.png"));
    EXPECT_FALSE(f.ChangeTo(Tmp.path() + "/text.png"));
    EXPECT_EQ(TestUtil::ReadFile(DefaultArtworkFileName()), before);
    // One box for each refused file. The successful change before them added none.
    ASSERT_EQ(Boxes.size(), 2);
    EXPECT_TRUE(Boxes[1].contains("is not a picture")) << Boxes[1].toStdString();

    // Clear asks, and only Yes deletes.
    SettingsDialogHooks().MessageBox = [](const QString&, const QString&, uint32_t) { return IDNO; };
    f.ClearClick();
    EXPECT_TRUE(QFile::exists(DefaultArtworkFileName()));
    // Says Yes only to the box titled "Delete", so the file can disappear only if that question
    // was asked.
    SettingsDialogHooks().MessageBox = [](const QString&, const QString& c, uint32_t) {
        return c == "Delete" ? IDYES : IDOK;
    };
    f.ClearClick();
    EXPECT_FALSE(QFile::exists(DefaultArtworkFileName()));
    EXPECT_TRUE(f.imgPreview->pixmap().isNull());
}

TEST_F(SmallWindows, MicDSPWindowIsOneInstanceOnTheMicChain)
{
    TDSPItemsC* list = PlayerIni()->GetMicDSPList();
    for (auto [kind, name] :
         {std::pair{TDSPItemC::dspEqualizer, "Equalizer"}, std::pair{TDSPItemC::dspCompressor, "Compressor"}}) {
        TDSPItemC* d = list->Add();
        d->T = TDSPItemC::dspIntegrated;
        d->IntDSPKind = kind;
        d->DispName = name;
        // The entries start switched off, so the tick tried further down would be a visible change
        // if it were let through.
        d->State = TDSPItemC::psOff;
    }
    TDSPItemC* plug = list->Add();
    plug->T = TDSPItemC::dspPlugin;
    plug->PluginType = TDSPItemC::ptVST;
    plug->PluginPath = plug->DispName = "/usr/lib/lv2/reverb.lv2";
    plug->State = TDSPItemC::psOff;

    TMicDSPFrm* f = MicDSPForm();
    EXPECT_EQ(MicDSPForm(), f);
    EXPECT_EQ(f->DSPManager->DSPList(), list);
    bool shown = false;
    // Stands in for the modal loop, which would block the test, and notes whether the dialog to be
    // run is the one shared window.
    SettingsDialogHooks().ExecDialog = [&](QDialog* d) {
        shown = d == f;
        return int(QDialog::Accepted);
    };
    ShowMicDSPDialog();
    EXPECT_TRUE(shown);
    InstallSettingsDialogsServices();
    // The service hands out the manager inside the window, not the window itself.
    EXPECT_EQ(SettingsDialogsServices()->MicDSPFrame(), f->DSPManager);
    UninstallSettingsDialogsServices();
    f->show();
    EXPECT_TRUE(f->grab().save(ScreenDir() + "mic_dsp.png"));
    f->hide();

    // A user without the DSP right: ticking, moving and deleting are refused, the list stays.
    InitUserModule();
    // Joe has ucSettings but no DSP right. The text is scrambled first because ReadUsers expects
    // the stored form.
    SystemIni()->Settings =
        ScrambleUsersText("object TUACUsersClass\r\n  Users = <\r\n    item\r\n      Username = 'Admin'\r\n"
                          "      Password = 'a'\r\n      Permissions = [ucAdmin]\r\n    end\r\n    item\r\n"
                          "      Username = 'Joe'\r\n      Password = 'j'\r\n      Permissions = [ucSettings]\r\n"
                          "    end>\r\nend\r\n");
    UAC::ReadUsers();
    // An ASSERT, since the refusals below mean nothing unless this user is logged in.
    ASSERT_TRUE(UAC::Login("Joe", "j"));
    const QByteArray before = ComponentToText(PlayerIni());
    f->DSPManager->SetChecked(0, true);
    // Row 1 could move up to row 0 and could be deleted, so only the missing right can stop the
    // next two calls.
    f->DSPManager->SelectRow(1);
    f->DSPManager->MoveSelected(-1);
    f->DSPManager->RemoveSelected();
    // The microphone chain belongs to the player settings, so one comparison of their text covers
    // all three attempts.
    EXPECT_EQ(ComponentToText(PlayerIni()), before);
    FinalizeUserModule();
    // The single instance would otherwise outlive the test while still bound to this test's list.
    FreeMicDSPForm();
}

TEST_F(SmallWindows, StartupAndSidechainScreens)
{
    // The sidechain window is obtained from the dialog, so the dialog has to be open first.
    Open();
    TSidechainFrm* sc = Dialog->Sidechain();
    sc->show();
    EXPECT_TRUE(sc->grab().save(ScreenDir() + "sidechain.png"));
    sc->hide();
}
