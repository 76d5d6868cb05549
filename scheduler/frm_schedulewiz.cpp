// The command wizard.
#include "scheduler/frm_schedulewiz.h"

#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/qv_auxfont.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_paths.h"
#include "platform/sys/sys_cmdline.h"
#include "platform/sys/sys_msgbox.h"
#include "playout/frm_itemeditors.h"
#include "playout/frm_teaser.h"
#include "scheduler/frm_event.h"
#include "scheduler/frm_run.h"
#include "scheduler/sv_scheduler_ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

enum : int { pgStart, pgComms, pgAnnounce, pgOneTrack, pgGenerate, pgDownload, pgRelay, pgStay = -1 };

QRadioButton* Radio(QWidget* AParent, QLayout* ALayout, const QString& AName, const QString& ACaption)
{
    auto* r = new QRadioButton(ACaption, AParent);
    r->setObjectName(AName);
    ALayout->addWidget(r);
    return r;
}

QLabel* Title(QWidget* AParent, QLayout* ALayout, const QString& AName)
{
    auto* l = new QLabel(AParent);
    l->setObjectName(AName);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    ALayout->addWidget(l);
    return l;
}

// Always one quoted argument; a quote or trailing backslashes inside cannot end it early.
QString QuoteArg(const QString& AArg)
{
    const QString q = QuoteCommandLineArgument(AArg);
    if (q.startsWith(QLatin1Char('"')))
        return q;
    QString body = AArg;
    qsizetype tail = 0;
    while (tail < body.size() && body.at(body.size() - 1 - tail) == QLatin1Char('\\'))
        ++tail;
    body += QString(tail, QLatin1Char('\\'));
    return QLatin1Char('"') + body + QLatin1Char('"');
}

} // namespace

TScheduleWizFrm::TScheduleWizFrm(QWidget* AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("ScheduleWizFrm"));
    setWindowTitle(QStringLiteral("Scheduler Wizard"));
    FMediaFilter = EventMediaFileFilter();
    auto* root = new QVBoxLayout(this);
    PageControl1 = new QStackedWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    root->addWidget(PageControl1, 1);

    // Page 0.
    auto* p0 = new QWidget;
    auto* l0 = new QVBoxLayout(p0);
    auto* select = new QLabel(QStringLiteral("Select action:"), p0);
    select->setObjectName(QStringLiteral("Label1"));
    l0->addWidget(select);
    RadioButton1 = Radio(p0, l0, QStringLiteral("RadioButton1"), QStringLiteral("Play a track or playlist"));
    RadioButton2 = Radio(p0, l0, QStringLiteral("RadioButton2"), QStringLiteral("Play Internet stream"));
    RadioButton3 =
        Radio(p0, l0, QStringLiteral("RadioButton3"), QStringLiteral("Play one track from a playlist or folder"));
    RadioButton4 =
        Radio(p0, l0, QStringLiteral("RadioButton4"), QStringLiteral("Select random playlist a from folder"));
    RadioButton5 = Radio(p0, l0, QStringLiteral("RadioButton5"), QStringLiteral("Perform an action"));
    RadioButton10 = Radio(p0, l0, QStringLiteral("RadioButton10"), QStringLiteral("Play all tracks from a folder"));
    RadioButton11 = Radio(p0, l0, QStringLiteral("RadioButton11"), QStringLiteral("Play \"Line Input\""));
    RadioButton12 = Radio(p0, l0, QStringLiteral("RadioButton12"), QStringLiteral("Start a program"));
    RadioButton13 = Radio(p0, l0, QStringLiteral("RadioButton13"), QStringLiteral("Automatic announcement"));
    RadioButton9 = Radio(p0, l0, QStringLiteral("RadioButton9"), QStringLiteral("Generate a playlist"));
    RadioButton16 = Radio(p0, l0, QStringLiteral("RadioButton16"), QStringLiteral("Download a file or podcast"));
    rbWizRelay = Radio(p0, l0, QStringLiteral("rbWizRelay"), QStringLiteral("Relay"));
    RadioButton1->setChecked(true);
    l0->addStretch(1);
    PageControl1->addWidget(p0);

    // Page 1: actions.
    auto* p1 = new QWidget;
    auto* l1 = new QVBoxLayout(p1);
    QLabel* t1 = Title(p1, l1, QStringLiteral("Label103"));
    RadioButton6 = Radio(p1, l1, QStringLiteral("RadioButton6"), QStringLiteral("Stop playback"));
    RadioButton7 = Radio(p1, l1, QStringLiteral("RadioButton7"), QStringLiteral("Next track"));
    RadioButton8 = Radio(p1, l1, QStringLiteral("RadioButton8"), QStringLiteral("Set volume (0-100)"));
    auto* vol = new QHBoxLayout;
    UpDown1 = new QSpinBox(p1);
    UpDown1->setObjectName(QStringLiteral("UpDown1"));
    UpDown1->setRange(0, 100);
    UpDown2 = new QSpinBox(p1);
    UpDown2->setObjectName(QStringLiteral("UpDown2"));
    UpDown2->setRange(0, 30000);
    vol->addSpacing(20);
    vol->addWidget(UpDown1);
    vol->addWidget(new QLabel(QStringLiteral("fade"), p1));
    vol->addSpacing(6);
    vol->addWidget(UpDown2);
    vol->addWidget(new QLabel(QStringLiteral("ms"), p1));
    vol->addStretch(1);
    l1->addLayout(vol);
    rbSettingsBackup = Radio(p1, l1, QStringLiteral("rbSettingsBackup"), QStringLiteral("Create settings backup"));
    auto* backup = new QHBoxLayout;
    backup->addSpacing(20);
    backup->addWidget(new QLabel(QStringLiteral("Save backup to"), p1));
    edBackupFN = new QLineEdit(p1);
    edBackupFN->setObjectName(QStringLiteral("edBackupFN"));
    Button5 = new QToolButton(p1);
    Button5->setObjectName(QStringLiteral("Button5"));
    Button5->setText(QStringLiteral("..."));
    backup->addWidget(edBackupFN, 1);
    backup->addWidget(Button5);
    l1->addLayout(backup);
    rbChangeEncoderSrc =
        Radio(p1, l1, QStringLiteral("rbChangeEncoderSrc"), QStringLiteral("Change streaming encoder source"));
    cbEncSrc = new QComboBox(p1);
    cbEncSrc->setObjectName(QStringLiteral("cbEncSrc"));
    cbEncSrc->addItems({QStringLiteral("Audio mix"), QStringLiteral("Input 1"), QStringLiteral("Input 2")});
    auto* enc = new QHBoxLayout;
    enc->addSpacing(20);
    enc->addWidget(cbEncSrc);
    enc->addStretch(1);
    l1->addLayout(enc);
    rbStopAllOverlays =
        Radio(p1, l1, QStringLiteral("rbStopAllOverlays"), QStringLiteral("Stop all overlay playback events"));
    Label2 = new QLabel(QStringLiteral("You can find additional commands in the help system"), p1);
    Label2->setObjectName(QStringLiteral("Label2"));
    l1->addStretch(1);
    l1->addWidget(Label2);
    RadioButton6->setChecked(true);
    PageControl1->addWidget(p1);

    // Page 2: announcements.
    auto* p2 = new QWidget;
    auto* l2 = new QVBoxLayout(p2);
    QLabel* t2 = Title(p2, l2, QStringLiteral("Label8"));
    RadioButton14 = Radio(p2, l2, QStringLiteral("RadioButton14"), QStringLiteral("Time announcement"));
    RadioButton15 = Radio(p2, l2, QStringLiteral("RadioButton15"), QStringLiteral("Text-to-Speech"));
    rbTeaser = Radio(p2, l2, QStringLiteral("rbTeaser"), QStringLiteral("Teaser"));
    RadioButton17 = Radio(p2, l2, QStringLiteral("RadioButton17"), QStringLiteral("DTMF"));
    rbTeaser->setChecked(true);
    l2->addStretch(1);
    PageControl1->addWidget(p2);

    // Page 3: one track.
    auto* p3 = new QWidget;
    auto* l3 = new QVBoxLayout(p3);
    QLabel* t3 = Title(p3, l3, QStringLiteral("Label7"));
    rbTrackList = Radio(p3, l3, QStringLiteral("rbTrackList"), {});
    rbGetFile = Radio(p3, l3, QStringLiteral("rbGetFile"), QStringLiteral("Select one track from a folder"));
    auto* g3 = new QGridLayout;
    lbGetFileFolder = new QLabel(QStringLiteral("Folder"), p3);
    edGetFileFolder = new QLineEdit(p3);
    edGetFileFolder->setObjectName(QStringLiteral("edGetFileFolder"));
    Button4 = new QToolButton(p3);
    Button4->setObjectName(QStringLiteral("Button4"));
    Button4->setText(QStringLiteral("..."));
    lbGetFileSelect = new QLabel(QStringLiteral("Select track:"), p3);
    cbGetFileMethod = new QComboBox(p3);
    cbGetFileMethod->setObjectName(QStringLiteral("cbGetFileMethod"));
    cbGetFileMethod->addItems({QStringLiteral("Random"), QStringLiteral("Newest"), QStringLiteral("Oldest")});
    chGetFileDelete = new QCheckBox(QStringLiteral("Delete after playback"), p3);
    chGetFileDelete->setObjectName(QStringLiteral("chGetFileDelete"));
    g3->addWidget(lbGetFileFolder, 0, 0);
    g3->addWidget(edGetFileFolder, 0, 1);
    g3->addWidget(Button4, 0, 2);
    g3->addWidget(lbGetFileSelect, 1, 0);
    g3->addWidget(cbGetFileMethod, 1, 1);
    g3->addWidget(chGetFileDelete, 2, 1);
    g3->setContentsMargins(20, 0, 0, 0);
    l3->addLayout(g3);
    rbTrackList->setChecked(true);
    l3->addStretch(1);
    PageControl1->addWidget(p3);

    // Page 4: generation.
    auto* p4 = new QWidget;
    auto* l4 = new QVBoxLayout(p4);
    QLabel* t4 = Title(p4, l4, QStringLiteral("Label6"));
    Label4 = new QLabel(QStringLiteral("Select template:"), p4);
    Label4->setObjectName(QStringLiteral("Label4"));
    ComboBox1 = new QComboBox(p4);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    auto* tr = new QHBoxLayout;
    tr->addWidget(Label4);
    tr->addWidget(ComboBox1, 1);
    l4->addLayout(tr);
    Label5 = new QLabel(QStringLiteral("Start the playlist generator"), p4);
    Label5->setObjectName(QStringLiteral("Label5"));
    l4->addWidget(Label5);
    chGenOnly = new QCheckBox(QStringLiteral("Save genertated playlist to a file (do not start playback)"), p4);
    chGenOnly->setObjectName(QStringLiteral("chGenOnly"));
    l4->addWidget(chGenOnly);
    auto* gf = new QHBoxLayout;
    lbGenPlaylistFN = new QLabel(QStringLiteral("File name"), p4);
    edGenFilename = new QLineEdit(p4);
    edGenFilename->setObjectName(QStringLiteral("edGenFilename"));
    Button6 = new QToolButton(p4);
    Button6->setObjectName(QStringLiteral("Button6"));
    Button6->setText(QStringLiteral("..."));
    gf->addSpacing(20);
    gf->addWidget(lbGenPlaylistFN);
    gf->addWidget(edGenFilename, 1);
    gf->addWidget(Button6);
    l4->addLayout(gf);
    SetControlsEnabled({lbGenPlaylistFN, edGenFilename, Button6}, false);
    l4->addStretch(1);
    PageControl1->addWidget(p4);

    // Page 5: download.
    auto* p5 = new QWidget;
    auto* l5 = new QGridLayout(p5);
    auto* lbURL = new QLabel(QStringLiteral("URL"), p5);
    lbURL->setObjectName(QStringLiteral("lbURL"));
    QFont bold = lbURL->font();
    bold.setBold(true);
    lbURL->setFont(bold);
    edDownloadUrl = new QLineEdit(p5);
    edDownloadUrl->setObjectName(QStringLiteral("edDownloadUrl"));
    chDownloadPodcast = new QCheckBox(QStringLiteral("Podcast"), p5);
    chDownloadPodcast->setObjectName(QStringLiteral("chDownloadPodcast"));
    edDownloadSave = new QLineEdit(p5);
    edDownloadSave->setObjectName(QStringLiteral("edDownloadSave"));
    Button7 = new QToolButton(p5);
    Button7->setObjectName(QStringLiteral("Button7"));
    Button7->setText(QStringLiteral("..."));
    l5->addWidget(lbURL, 0, 0);
    l5->addWidget(edDownloadUrl, 0, 1, 1, 2);
    l5->addWidget(chDownloadPodcast, 1, 1);
    l5->addWidget(new QLabel(QStringLiteral("Save to"), p5), 2, 0);
    l5->addWidget(edDownloadSave, 2, 1);
    l5->addWidget(Button7, 2, 2);
    l5->setRowStretch(3, 1);
    PageControl1->addWidget(p5);

    // Page 6: relay.
    auto* p6 = new QWidget;
    auto* l6 = new QVBoxLayout(p6);
    auto* lbRelayTitle = new QLabel(QStringLiteral("Relay"), p6);
    lbRelayTitle->setObjectName(QStringLiteral("lbRelayTitle"));
    lbRelayTitle->setFont(bold);
    l6->addWidget(lbRelayTitle);
    rbRelayStart = Radio(p6, l6, QStringLiteral("rbRelayStart"), QStringLiteral("Start relay"));
    auto* rr = new QHBoxLayout;
    lbRelayURL = new QLabel(QStringLiteral("URL"), p6);
    edRelayURL = new QLineEdit(p6);
    edRelayURL->setObjectName(QStringLiteral("edRelayURL"));
    rr->addSpacing(20);
    rr->addWidget(lbRelayURL);
    rr->addWidget(edRelayURL, 1);
    l6->addLayout(rr);
    rbRelayStop = Radio(p6, l6, QStringLiteral("rbRelayStop"), QStringLiteral("Stop relay"));
    rbRelayStart->setChecked(true);
    l6->addStretch(1);
    PageControl1->addWidget(p6);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    Button1 = new QPushButton(QStringLiteral("< Prev"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setEnabled(false);
    Button2 = new QPushButton(QStringLiteral("Next >"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setDefault(true);
    Button3 = new QPushButton(QStringLiteral("Cancel"), this);
    Button3->setObjectName(QStringLiteral("Button3"));
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    buttons->addWidget(Button3);
    root->addLayout(buttons);
    PageControl1->setCurrentIndex(pgStart);

    TranslateForm(this, QStringLiteral("ScheduleWizard.Captions"));
    try {
        TQVMemIniFile ini(GetLangFileName());
        for (int i = 0; i < 3; ++i)
            cbGetFileMethod->setItemText(i, ini.ReadString(QStringLiteral("ScheduleWizard.Captions"),
                                                           QStringLiteral("GetFile%1").arg(i),
                                                           cbGetFileMethod->itemText(i)));
    } catch (const std::exception&) {
        // A damaged language file leaves the built-in texts.
    }
    cbGetFileMethod->setCurrentIndex(0);
    t1->setText(RadioButton5->text());
    t2->setText(RadioButton13->text());
    t3->setText(RadioButton3->text());
    t4->setText(RadioButton9->text());
    rbTrackList->setText(RadioButton3->text() + QStringLiteral(" (Track List)"));
    UpdateGetFileControls();

    connect(Button1, &QPushButton::clicked, this, [this] { PrevClick(); });
    connect(Button2, &QPushButton::clicked, this, [this] { NextClick(); });
    connect(Button3, &QPushButton::clicked, this, &QDialog::reject);
    connect(UpDown1, &QSpinBox::valueChanged, this, [this] { RadioButton8->setChecked(true); });
    connect(UpDown2, &QSpinBox::valueChanged, this, [this] { RadioButton8->setChecked(true); });
    connect(cbEncSrc, &QComboBox::currentIndexChanged, this, [this] { rbChangeEncoderSrc->setChecked(true); });
    connect(rbTrackList, &QRadioButton::toggled, this, [this] { UpdateGetFileControls(); });
    connect(rbRelayStart, &QRadioButton::toggled, this, [this](bool on) {
        lbRelayURL->setEnabled(on);
        edRelayURL->setEnabled(on);
    });
    connect(chGenOnly, &QCheckBox::toggled, this, [this](bool on) {
        SetControlsEnabled({lbGenPlaylistFN, edGenFilename, Button6}, on);
    });
    connect(Button4, &QToolButton::clicked, this, [this] {
        QString folder = edGetFileFolder->text();
        if (SchedBrowseFolder(folder))
            edGetFileFolder->setText(folder);
    });
    connect(Button5, &QToolButton::clicked, this, [this] {
        // The backup is a ZIP archive.
        const QString fn =
            SchedSaveFile(this, {}, QStringLiteral("Selvantro Settings Backup Archive|*.zip"), QStringLiteral("zip"));
        if (!fn.isEmpty()) {
            edBackupFN->setText(fn);
            rbSettingsBackup->setChecked(true);
        }
    });
    connect(Button6, &QToolButton::clicked, this, [this] {
        const QString fn = SchedSaveFile(this, {}, QStringLiteral("Playlist (*.m3u8)|*.m3u8"), QStringLiteral("m3u8"));
        if (!fn.isEmpty())
            edGenFilename->setText(fn);
    });
    connect(Button7, &QToolButton::clicked, this, [this] {
        const QString fn = SchedSaveFile(this, {}, {}, {});
        if (!fn.isEmpty())
            edDownloadSave->setText(fn);
    });
    // The two links are plain labels (the language file gives their texts) that act on a click.
    for (QLabel* link : {Label2, Label5}) {
        QFont f = link->font();
        f.setUnderline(true);
        link->setFont(f);
        link->installEventFilter(this);
    }
    resize(480, 420);
}

void TScheduleWizFrm::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    ApplyAuxFont(this);
    for (QLabel* link : {Label2, Label5}) {
        link->setStyleSheet(QStringLiteral("QLabel { color: navy; }"));
        link->setCursor(Qt::PointingHandCursor);
    }
    FillTemplateList();
}

bool TScheduleWizFrm::eventFilter(QObject* AObject, QEvent* AEvent)
{
    if (AEvent->type() == QEvent::MouseButtonRelease) {
        if (AObject == Label2) {
            ShowHelpTopic(GetHelpFileName(), QStringLiteral("::/scheduling_playback.htm"));
            return true;
        }
        if (AObject == Label5 && Label5->isEnabled()) {
            StartGenerator();
            return true;
        }
    }
    return QDialog::eventFilter(AObject, AEvent);
}

void TScheduleWizFrm::UpdateGetFileControls()
{
    const bool on = rbGetFile->isChecked();
    SetControlsEnabled({lbGetFileSelect, cbGetFileMethod, chGetFileDelete, lbGetFileFolder, edGetFileFolder, Button4},
                       on);
}

void TScheduleWizFrm::DisableGeneration()
{
    SetControlsEnabled({RadioButton9, ComboBox1, Label4, Label5}, false);
}

int TScheduleWizFrm::Page() const
{
    return PageControl1->currentIndex();
}

void TScheduleWizFrm::FillTemplateList()
{
    const QString previous = ComboBox1->currentText();
    ComboBox1->clear();
    QDir dir(GetDataFolder() + QStringLiteral("Presets/Brellgen/"));
    const QStringList files = dir.entryList({QStringLiteral("*.genprs")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString& f : files)
        ComboBox1->addItem(f.left(f.size() - 7));
    const int i = ComboBox1->findText(previous);
    ComboBox1->setCurrentIndex(i >= 0 ? i : (ComboBox1->count() ? 0 : -1));
}

bool TScheduleWizFrm::StartGenerator()
{
    const QString program = GetProgramFolder() + QStringLiteral("Brellwick.exe");
    if (!QFileInfo::exists(program)) {
        MyMessageBox(QStringLiteral("The playlist generator is not installed (%1 not found).").arg(program),
                     QStringLiteral("Error"), MB_ICONERROR);
        return false;
    }
    QString error;
    StartProgram(QLatin1Char('"') + program + QLatin1Char('"'), error);
    return error.isEmpty();
}

QString TScheduleWizFrm::GenerateResult() const
{
    const QString templ = ComboBox1->currentText();
    if (!chGenOnly->isChecked())
        return QStringLiteral("generate ") + templ;
    QString out = edGenFilename->text();
    out.remove(QStringLiteral("[pro] "));
    return QStringLiteral("run Brellwick.exe ") + QuoteArg(QStringLiteral("-preset=") + templ) + QLatin1Char(' ') +
           QuoteArg(QStringLiteral("-out=") + out);
}

void TScheduleWizFrm::PrevClick()
{
    PageControl1->setCurrentIndex(pgStart);
    Button1->setEnabled(false);
}

void TScheduleWizFrm::NextClick()
{
    int target = pgStart;
    bool finish = false;
    auto done = [&](const QString& ARes) {
        Res = ARes;
        finish = true;
    };
    switch (PageControl1->currentIndex()) {
    case pgStart:
        if (RadioButton1->isChecked()) {
            const QString fn = SchedOpenFile(this, {}, FMediaFilter);
            if (!fn.isEmpty())
                done(fn);
        } else if (RadioButton2->isChecked()) {
            QString entry, title;
            if (EditURLItem(entry, title, MainProfile() ? MainProfile()->UrlHistory : QString(), true))
                done(entry);
        } else if (RadioButton3->isChecked()) {
            target = pgOneTrack;
        } else if (RadioButton4->isChecked()) {
            QString folder;
            if (SchedBrowseFolder(folder))
                done(QStringLiteral("getrandomplaylist ") + folder);
        } else if (RadioButton5->isChecked()) {
            target = pgComms;
        } else if (RadioButton10->isChecked()) {
            QString folder;
            if (SchedBrowseFolder(folder))
                done(folder);
        } else if (RadioButton11->isChecked()) {
            QString entry, title;
            if (EditLineInItem(entry, title, true)) {
                // "line.in #90": the file-name part of the entry and its seconds.
                const qsizetype hash = entry.indexOf(QStringLiteral(" #"));
                const QString file = (hash < 0 ? entry : entry.left(hash)).section(QLatin1Char('/'), -1);
                done(hash < 0 ? file : file + entry.mid(hash));
            }
        } else if (RadioButton12->isChecked()) {
            TFrmRun run(this);
            if (SchedRunDialog(&run) == QDialog::Accepted)
                done(QStringLiteral("run ") + run.Edit1->text());
        } else if (RadioButton13->isChecked()) {
            target = pgAnnounce;
        } else if (RadioButton9->isChecked() && RadioButton9->isEnabled()) {
            target = pgGenerate;
        } else if (RadioButton16->isChecked()) {
            target = pgDownload;
        } else if (rbWizRelay->isChecked()) {
            target = pgRelay;
        }
        break;
    case pgComms:
        if (RadioButton6->isChecked())
            done(QStringLiteral("stop"));
        else if (RadioButton7->isChecked())
            done(QStringLiteral("next"));
        else if (RadioButton8->isChecked())
            done(QStringLiteral("setvol %1 %2").arg(UpDown1->value()).arg(UpDown2->value()));
        else if (rbSettingsBackup->isChecked())
            done(QStringLiteral("createbackup ") + edBackupFN->text());
        else if (rbChangeEncoderSrc->isChecked())
            done(QStringLiteral("setencodersource %1").arg(cbEncSrc->currentIndex()));
        else if (rbStopAllOverlays->isChecked())
            done(QStringLiteral("stopoverlays"));
        break;
    case pgAnnounce: {
        QString entry;
        bool ok = false;
        if (RadioButton14->isChecked())
            ok = EditSayTimeItem(entry);
        else if (RadioButton15->isChecked())
            ok = EditTTSItem(entry);
        else if (rbTeaser->isChecked()) {
            QString title;
            ok = EditTeaserItem(entry, title);
        } else if (RadioButton17->isChecked())
            ok = EditDTMFItem(entry);
        if (ok)
            done(entry);
        else
            target = pgStay;
        break;
    }
    case pgOneTrack:
        if (rbTrackList->isChecked()) {
            QString entry;
            if (EditTrackListItem(entry, {}, true))
                done(entry);
            else
                target = pgStay;
        } else {
            QString res = QStringLiteral("getfile \"%1\" ").arg(edGetFileFolder->text());
            static const char* const methods[3] = {"/random", "/newest", "/oldest"};
            res += QString::fromLatin1(methods[std::clamp(cbGetFileMethod->currentIndex(), 0, 2)]);
            if (chGetFileDelete->isChecked())
                res += QStringLiteral(" /delete");
            done(res);
        }
        break;
    case pgGenerate:
        done(GenerateResult());
        break;
    case pgDownload: {
        QString res = QStringLiteral("download ");
        if (chDownloadPodcast->isChecked())
            res += QStringLiteral("podcast ");
        res += edDownloadUrl->text();
        if (!edDownloadSave->text().isEmpty())
            res += QLatin1Char(' ') + edDownloadSave->text();
        done(res);
        break;
    }
    case pgRelay:
        done(rbRelayStart->isChecked() ? QStringLiteral("relaystart ") + edRelayURL->text()
                                       : QStringLiteral("relaystop"));
        break;
    default:
        break;
    }
    if (target != pgStay)
        PageControl1->setCurrentIndex(target);
    Button1->setEnabled(target != pgStart);
    if (finish)
        accept();
}

bool RunScheduleWizard(QWidget* AParent, QString& ARes, bool ADisableGeneration)
{
    TScheduleWizFrm frm(AParent);
    if (ADisableGeneration)
        frm.DisableGeneration();
    if (SchedRunDialog(&frm) != QDialog::Accepted)
        return false;
    ARes = frm.Res;
    return true;
}
