// The Log Files page: the round trip, the export controls' enabling, the pickers, and
// the request list that acts at once (masked addresses, ticks, add, edit, delete).
#include "lists_fixture.h"

#include "settings_dialogs/fr_settings_logfiles.h"
#include "settings_dialogs/frm_email.h"
#include "settings_dialogs/frm_ftp.h"
#include "settings_dialogs/frm_httprequest.h"

#include "foundation/com_collections.h"
#include "foundation/sv_paths.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {

// Drives the Log Files page inside the real settings dialog. A test seeds PlayerIni, opens the
// page, works the controls and closes with Button1Click (OK) or reject (Cancel), then compares the
// settings. Two kinds of data meet here: plain properties reach the settings only at OK, while the
// request list is edited in place and so outlives Cancel. Seeding has to come before OpenPage,
// because the controls are loaded from the settings then. Pickers and sub-windows take their
// answers from FolderAnswer, FileAnswer and OnExec, and leave a record in Picks.
class LogFilesPage : public ListsFixture
{
protected:
    TLogFilesSettingsFr* OpenPage()
    {
        // Tree node and page index are different numbers: node 11 leads to page 8. The cast below
        // is unchecked, so both numbers must keep pointing at this page.
        Open(11); // the Log Files node
        auto* p = static_cast<TLogFilesSettingsFr*>(Dialog->Page(8));
        EXPECT_TRUE(p);
        EXPECT_EQ(Dialog->CurrentPageIndex(), 8);
        return p;
    }
    THTTPRequests* Requests() const { return PlayerIni()->GetHTTPReq(); }
    // The request is already in the list when its fields are set, so call this before OpenPage for
    // it to show as a row.
    THTTPRequest* AddRequest(const QString& AUrl, bool AEnabled = true)
    {
        THTTPRequest* r = Requests()->Add();
        r->URL = AUrl;
        r->Enabled = AEnabled;
        return r;
    }
};

} // namespace

TEST_F(LogFilesPage, RoundTrip)
{
    TPlayerIni* ps = PlayerIni();
    // QVariant lets one loop handle ticks, texts and list positions; Control is the widget's
    // object name and Prop the Qt property name.
    struct Row
    {
        const char* Control;
        const char* Prop;
        QVariant Loaded, Typed;
    };
    // Loaded and Typed differ in each row but chEnableExport, which stays true so that the export
    // controls remain enabled while the loop changes them.
    const Row rows[] = {
        {"edReportFolder", "sReportFolder", "/var/report", "/srv/rep"},
        {"chMakeReport", "MakeReport", true, false},
        {"chTrackNumber", "ShowTrackNumberInReport", false, true},
        {"chStoreTrackInfo", "StoreTrackInfoInReport", true, false},
        {"chHTTPOn", "bHTTPOn", false, true},
        {"chEnableExport", "bEnableExport", true, true},
        {"edExportFile", "XMLExportFileName", "/tmp/np.xml", "/tmp/np2.txt"},
        {"cbExportFormat", "iExportFormat", 2, 1},
        {"chIncludeNextTrack", "IncludeNextTrack", true, false},
        {"chArtworkExport", "ArtworkExport", false, true},
        {"edArtworkFile", "ArtworkExportFileName", "/tmp/a.png", "/tmp/b.png"},
        {"chFTPOn", "bFTPOn", true, false},
    };
    for (const Row& r : rows)
        ps->setProperty(r.Prop, r.Loaded);
    OpenPage();
    for (const Row& r : rows) {
        QWidget* w = Dialog->findChild<QWidget*>(r.Control);
        ASSERT_TRUE(w) << r.Control;
        if (auto* c = qobject_cast<QCheckBox*>(w)) {
            EXPECT_EQ(c->isChecked(), r.Loaded.toBool()) << r.Control;
            c->setChecked(r.Typed.toBool());
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            EXPECT_EQ(e->text(), r.Loaded.toString()) << r.Control;
            e->setText(r.Typed.toString());
        } else if (auto* b = qobject_cast<QComboBox*>(w)) {
            EXPECT_EQ(b->currentIndex(), r.Loaded.toInt()) << r.Control;
            b->setCurrentIndex(r.Typed.toInt());
        }
        // The control already holds the typed value here, so a page that wrote on each change
        // instead of at OK would fail.
        EXPECT_EQ(ps->property(r.Prop), r.Loaded) << r.Prop << " before OK";
    }
    ASSERT_TRUE(Dialog->Button1Click());
    for (const Row& r : rows)
        EXPECT_EQ(ps->property(r.Prop), r.Typed) << r.Prop;

    // Cancel writes nothing.
    OpenPage();
    // The expected "/srv/rep" is what the OK above stored. It is read from the field itself, not
    // through the property system.
    Find<QLineEdit>("edReportFolder")->setText("/elsewhere");
    Dialog->reject();
    EXPECT_EQ(ps->sReportFolder, "/srv/rep");
}

TEST_F(LogFilesPage, UntickedExportDisablesButKeepsAndStores)
{
    TPlayerIni* ps = PlayerIni();
    ps->bEnableExport = true;
    ps->XMLExportFileName = "/tmp/np.xml";
    TLogFilesSettingsFr* p = OpenPage();
    for (QWidget* w : p->ExportControls())
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    // Both values are changed before the export is unticked, so the later checks can tell kept
    // input from a reset to the loaded values.
    p->edExportFile->setText("/tmp/kept.xml");
    p->cbExportFormat->setCurrentIndex(1);
    p->chEnableExport->setChecked(false);
    // The size check keeps the loop below from passing on an empty list.
    EXPECT_EQ(p->ExportControls().size(), 9);
    for (QWidget* w : p->ExportControls())
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_EQ(p->edExportFile->text(), "/tmp/kept.xml");
    ASSERT_TRUE(Dialog->Button1Click());
    EXPECT_FALSE(ps->bEnableExport);
    EXPECT_EQ(ps->XMLExportFileName, "/tmp/kept.xml");
    EXPECT_EQ(ps->iExportFormat, 1);
    // Opened afresh with the export off, the controls must start disabled; reacting to a click on
    // the tick box alone is not enough.
    p = OpenPage();
    EXPECT_FALSE(p->edExportFile->isEnabled());
}

TEST_F(LogFilesPage, Pickers)
{
    // A path with a leading backslash is taken as relative to the data folder and shown with
    // forward slashes: "\Reports\" becomes the data folder plus "Reports/". The absolute artwork
    // path is used as it stands.
    PlayerIni()->sReportFolder = "\\Reports\\";
    PlayerIni()->XMLExportFileName = "\\Export\\now.txt";
    PlayerIni()->ArtworkExportFileName = "/srv/art/art.png";
    TLogFilesSettingsFr* p = OpenPage();
    EXPECT_EQ(p->edReportFolder->text(), GetDataFolder() + "Reports/");
    EXPECT_EQ(p->edExportFile->text(), GetDataFolder() + "Export/now.txt");

    FolderAnswer = "/srv/reports";
    p->btReportFolder->click();
    EXPECT_EQ(Picks.last(), "folder " + GetReportFolder());
    EXPECT_EQ(p->edReportFolder->text(), "/srv/reports");

    FileAnswer = "/srv/out/current.xml";
    p->btExportFile->click();
    // The record holds the filter, the start folder and the suggested name, the last two split
    // from the current export path.
    EXPECT_EQ(Picks.last().toStdString(),
              ("save All Files (*.*)|*.* | " + QFileInfo(GetXMLExportFileName()).absolutePath() + " | now.txt").toStdString());
    EXPECT_EQ(p->edExportFile->text(), "/srv/out/current.xml");

    // The artwork name ends up with a .png extension whatever was picked: "cover.jpg" has its
    // extension replaced, and "cover" gets one added.
    FileAnswer = "/srv/out/cover.jpg";
    p->btArtworkFile->click();
    EXPECT_EQ(Picks.last().toStdString(), "save All Files (*.*)|*.* | /srv/art | art.png");
    EXPECT_EQ(p->edArtworkFile->text(), "/srv/out/cover.png");
    FileAnswer = "/srv/out/cover";
    p->btArtworkFile->click();
    EXPECT_EQ(p->edArtworkFile->text(), "/srv/out/cover.png");
    // An empty answer must leave the field alone, neither clearing it nor turning it into a bare
    // ".png".
    FileAnswer = "";
    p->btArtworkFile->click();
    EXPECT_EQ(p->edArtworkFile->text(), "/srv/out/cover.png");

    // The three windows open from here.
    for (const char* b : {"btEmailSettings", "btFTPSettings", "btDefaultArtwork"})
        Find<QPushButton>(b)->click();
    // Takes the last three records, which must come in the order of the clicks.
    EXPECT_EQ(Picks.mid(Picks.size() - 3),
              QStringList({"exec EmailSettingsFrm", "exec FtpSettingsFrm", "exec DefaultArtworkFrm"}));
}

TEST_F(LogFilesPage, RequestListActsAtOnce)
{
    AddRequest("https://api.example/n?key=SECRET&t=%title");
    AddRequest("ops@example.org", false);
    TLogFilesSettingsFr* p = OpenPage();
    QListWidget* l = p->lvHTTPRequests;
    ASSERT_EQ(l->count(), 2);
    // Only the value of the key is masked. The text up to "key=" stays readable, and the mail
    // address in the second row, which has no such value, is shown whole.
    EXPECT_FALSE(l->item(0)->text().contains("SECRET")) << l->item(0)->text().toStdString();
    EXPECT_TRUE(l->item(0)->text().startsWith("https://api.example/n?key=")) << l->item(0)->text().toStdString();
    EXPECT_EQ(l->item(1)->text(), "ops@example.org");
    EXPECT_EQ(l->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(l->item(1)->checkState(), Qt::Unchecked);

    // The edit window shows the whole address.
    QString shown;
    // Plays the user in the request window: notes the address shown, types a new one and accepts
    // only if StoreEntry does. It stays installed, so the Add button further down gets the same
    // address.
    OnExec = [&](QDialog* ADialog) {
        auto* w = dynamic_cast<TFrmHttpRequest*>(ADialog);
        if (!w)
            return int(QDialog::Rejected);
        shown = w->edURL->text();
        w->edURL->setText("https://api.example/n?key=NEW");
        return w->StoreEntry() ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    l->setCurrentRow(0);
    // Editing changes the request in place: the count stays 2, and the row text is refreshed and
    // masked again.
    p->btHTTPEdit->click();
    EXPECT_EQ(shown, "https://api.example/n?key=SECRET&t=%title");
    EXPECT_EQ(Requests()->Count(), 2);
    EXPECT_EQ(Requests()->GetItem(0)->URL, "https://api.example/n?key=NEW");
    EXPECT_FALSE(l->item(0)->text().contains("NEW"));

    // Ticks, an addition and a deletion: at once, and kept after Cancel.
    l->item(1)->setCheckState(Qt::Checked);
    EXPECT_TRUE(Requests()->GetItem(1)->Enabled);
    l->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(Requests()->GetItem(0)->Enabled);
    p->btHTTPAdd->click();
    ASSERT_EQ(Requests()->Count(), 3);
    EXPECT_EQ(l->count(), 3);
    // Answers the delete question with Yes and keeps its text; the flags are checked here because
    // they are not recorded.
    SettingsDialogHooks().MessageBox = [this](const QString& t, const QString& c, uint32_t f) {
        Boxes << c + ": " + t;
        EXPECT_EQ(f, MB_YESNO | MB_ICONWARNING);
        return IDYES;
    };
    // Row 1 is the mail address. With it gone, the added request moves up from index 2 to 1, which
    // is why both remaining requests have the "NEW" address.
    l->setCurrentRow(1);
    p->btHTTPDelete->click();
    EXPECT_EQ(Boxes.last(), "Delete: Are you sure you want to delete selected HTTP request?");
    // Cancel comes before the checks, so what they find cannot depend on OK.
    Dialog->reject();
    ASSERT_EQ(Requests()->Count(), 2);
    EXPECT_EQ(Requests()->GetItem(0)->URL, "https://api.example/n?key=NEW");
    EXPECT_FALSE(Requests()->GetItem(0)->Enabled);
    EXPECT_EQ(Requests()->GetItem(1)->URL, "https://api.example/n?key=NEW");

    // Filling the list does not write the ticks back.
    Requests()->GetItem(0)->Enabled = true;
    p = OpenPage();
    // The list is filled twice, by opening and by this call. Setting a row's check state can raise
    // the same change signal as a user's tick, and that must not reach Enabled while rows are
    // being built.
    p->FillHTTPRequestList();
    EXPECT_TRUE(Requests()->GetItem(0)->Enabled);
}

TEST_F(LogFilesPage, Screenshot)
{
    AddRequest("https://api.example/n?key=SECRET&t=%title");
    AddRequest("ops@example.org");
    // Both switches are on so that the picture shows the export controls enabled.
    PlayerIni()->bEnableExport = true;
    PlayerIni()->bHTTPOn = true;
    OpenPage();
    Dialog->resize(900, 640);
    Dialog->show();
    Shot(Dialog.get(), "settings_logfiles");
    Dialog->hide();
}
