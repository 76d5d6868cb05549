// The command wizard.
#include "scheduler/frm_schedulewiz.h"

#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/qv_auxfont.h"
#include "foundation/qv_formrows.h"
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

// Leads the user from a choice of action to one line of command text for the scheduler. The
// constructor builds seven pages in a stacked widget; these values are their indexes, so the pages
// must be added in this order, while pgStay is no page but tells NextClick not to move. NextClick
// looks at the current page and either shows another one or stores the command in Res and accepts
// the dialog. RunScheduleWizard hands Res to the caller only after acceptance.
enum : int { pgStart, pgComms, pgAnnounce, pgOneTrack, pgGenerate, pgDownload, pgRelay, pgStay = -1 };

// A bold label: a page's title.
QWidget* MakeWizTitle(QWidget&, QWidget* AParent, const formrows::TCtl& ACtl)
{
    auto* l = new QLabel(QString::fromUtf8(ACtl.Caption), AParent);
    l->setObjectName(QString::fromLatin1(ACtl.Name));
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

// Table entry for a title that no member points to. With the default empty caption the constructor
// fills in the text later, finding the label by its object name.
constexpr formrows::TCtl WizTitle(const char* AName, const char* ACaption = "")
{
    return {&MakeWizTitle, AName, ACaption, nullptr, 0, 0};
}

// Always one quoted argument; a quote or trailing backslashes inside cannot end it early.
QString QuoteArg(const QString& AArg)
{
    const QString q = QuoteCommandLineArgument(AArg);
    // The helper may leave a plain argument bare; only then are the quotes added by hand below.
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

// The order matters: pages are built first, then translated, then the texts derived from
// translated captions are set, and the signals are connected after that.
TScheduleWizFrm::TScheduleWizFrm(QWidget* AParent) : QDialog(AParent)
{
    using namespace formrows;
    using W = TScheduleWizFrm;
    setObjectName(QStringLiteral("ScheduleWizFrm"));
    setWindowTitle(QStringLiteral("Scheduler Wizard"));
    FMediaFilter = EventMediaFileFilter();
    auto* root = new QVBoxLayout(this);
    PageControl1 = new QStackedWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    root->addWidget(PageControl1, 1);
    MakeChoicePages();
    MakeSourcePages();
    MakeRow(*this, this, Line(root),
            {Space(), Ctl<&W::Button1>("Button1", "< Prev"), Ctl<&W::Button2>("Button2", "Next >"),
             Ctl<&W::Button3>("Button3", "Cancel")});
    Button1->setEnabled(false);
    Button2->setDefault(true);
    PageControl1->setCurrentIndex(pgStart);

    TranslateForm(this, QStringLiteral("ScheduleWizard.Captions"));
    try {
        // The combo's entries are read separately, under the keys GetFile0 to GetFile2. The
        // present text is the default, so a missing key changes nothing.
        TQVMemIniFile ini(GetLangFileName());
        for (int i = 0; i < 3; ++i)
            cbGetFileMethod->setItemText(i, ini.ReadString(QStringLiteral("ScheduleWizard.Captions"),
                                                           QStringLiteral("GetFile%1").arg(i),
                                                           cbGetFileMethod->itemText(i)));
    } catch (const std::exception&) {
        // A damaged language file leaves the built-in texts.
    }
    cbGetFileMethod->setCurrentIndex(0);
    // A page's title is the (translated) caption of the choice that leads to it.
    for (auto [title, choice] : {std::pair{"Label103", RadioButton5}, std::pair{"Label8", RadioButton13},
                                 std::pair{"Label7", RadioButton3}, std::pair{"Label6", RadioButton9}})
        findChild<QLabel*>(QString::fromLatin1(title))->setText(choice->text());
    // Must follow the translation, because it copies the translated caption. The suffix itself
    // stays as written here.
    rbTrackList->setText(RadioButton3->text() + QStringLiteral(" (Track List)"));
    // Called by hand because rbTrackList was checked before its toggled signal had a handler.
    UpdateGetFileControls();
    // Connected only now because filling the controls emits signals too: adding the first item to
    // cbEncSrc changes its index from -1 to 0, which would tick rbChangeEncoderSrc and replace the
    // page's default choice.
    ConnectControls();
    // The two links are plain labels (the language file gives their texts) that act on a click.
    for (QLabel* link : {Label2, Label5}) {
        QFont f = link->font();
        f.setUnderline(true);
        link->setFont(f);
        // A QLabel has no clicked signal, so eventFilter watches for the mouse release and tells
        // the two labels apart by pointer.
        link->installEventFilter(this);
    }
    resize(480, 420);
}

// The pages are made in the order of their numbers; each control's place in its table is its
// place in the tab order. These three choose among radio buttons.
void TScheduleWizFrm::MakeChoicePages()
{
    using namespace formrows;
    using W = TScheduleWizFrm;
    // Created without a parent; addWidget hands the page to the stack, which then owns it.
    QWidget* p = new QWidget;
    auto* l = new QVBoxLayout(p);
    MakeRow(*this, p, l,
            {Label("Label1", "Select action:"), Ctl<&W::RadioButton1>("RadioButton1", "Play a track or playlist"),
             Ctl<&W::RadioButton2>("RadioButton2", "Play Internet stream"),
             Ctl<&W::RadioButton3>("RadioButton3", "Play one track from a playlist or folder"),
             Ctl<&W::RadioButton4>("RadioButton4", "Select random playlist a from folder"),
             Ctl<&W::RadioButton5>("RadioButton5", "Perform an action"),
             Ctl<&W::RadioButton10>("RadioButton10", "Play all tracks from a folder"),
             Ctl<&W::RadioButton11>("RadioButton11", "Play \"Line Input\""),
             Ctl<&W::RadioButton12>("RadioButton12", "Start a program"),
             Ctl<&W::RadioButton13>("RadioButton13", "Automatic announcement"),
             Ctl<&W::RadioButton9>("RadioButton9", "Generate a playlist"),
             Ctl<&W::RadioButton16>("RadioButton16", "Download a file or podcast"),
             Ctl<&W::rbWizRelay>("rbWizRelay", "Relay"), Space()});
    // Radio buttons with the same parent exclude one another, so each page has its own group and
    // needs its own default.
    RadioButton1->setChecked(true);
    PageControl1->addWidget(p);

    // Actions.
    p = new QWidget;
    l = new QVBoxLayout(p);
    MakeRow(*this, p, l,
            {WizTitle("Label103"), Ctl<&W::RadioButton6>("RadioButton6", "Stop playback"),
             Ctl<&W::RadioButton7>("RadioButton7", "Next track"),
             Ctl<&W::RadioButton8>("RadioButton8", "Set volume (0-100)")});
    MakeRow(*this, p, Line(l),
            {Gap(20), Ctl<&W::UpDown1>("UpDown1"), Label({}, "fade"), Gap(6), Ctl<&W::UpDown2>("UpDown2"),
             Label({}, "ms"), Space()});
    // These ranges are the only bounds on the numbers in the setvol command: volume 0 to 100, fade
    // 0 to 30000 ms.
    UpDown1->setRange(0, 100);
    UpDown2->setRange(0, 30000);
    MakeRow(*this, p, l, {Ctl<&W::rbSettingsBackup>("rbSettingsBackup", "Create settings backup")});
    MakeRow(*this, p, Line(l),
            {Gap(20), Label({}, "Save backup to"), Ctl<&W::edBackupFN>("edBackupFN", {}, {}, 1),
             Ctl<&W::Button5>("Button5", "...")});
    MakeRow(*this, p, l, {Ctl<&W::rbChangeEncoderSrc>("rbChangeEncoderSrc", "Change streaming encoder source")});
    MakeRow(*this, p, Line(l), {Gap(20), Ctl<&W::cbEncSrc>("cbEncSrc"), Space()});
    // The order is part of the command: NextClick writes the index, so "Input 1" gives
    // "setencodersource 1". Reordering the items would change what the command selects.
    cbEncSrc->addItems({QStringLiteral("Audio mix"), QStringLiteral("Input 1"), QStringLiteral("Input 2")});
    MakeRow(*this, p, l,
            {Ctl<&W::rbStopAllOverlays>("rbStopAllOverlays", "Stop all overlay playback events"), Space(),
             Ctl<&W::Label2>("Label2", "You can find additional commands in the help system")});
    RadioButton6->setChecked(true);
    PageControl1->addWidget(p);

    // Announcements.
    p = new QWidget;
    l = new QVBoxLayout(p);
    MakeRow(*this, p, l,
            {WizTitle("Label8"), Ctl<&W::RadioButton14>("RadioButton14", "Time announcement"),
             Ctl<&W::RadioButton15>("RadioButton15", "Text-to-Speech"), Ctl<&W::rbTeaser>("rbTeaser", "Teaser"),
             Ctl<&W::RadioButton17>("RadioButton17", "DTMF"), Space()});
    rbTeaser->setChecked(true);
    PageControl1->addWidget(p);
}

// One track, generation, download and relay: their files, folders and addresses.
void TScheduleWizFrm::MakeSourcePages()
{
    using namespace formrows;
    using W = TScheduleWizFrm;
    // One track.
    QWidget* p = new QWidget;
    auto* l = new QVBoxLayout(p);
    MakeRow(*this, p, l,
            {WizTitle("Label7"), Ctl<&W::rbTrackList>("rbTrackList"),
             Ctl<&W::rbGetFile>("rbGetFile", "Select one track from a folder")});
    auto* g = new QGridLayout;
    g->setContentsMargins(20, 0, 0, 0);
    l->addLayout(g);
    MakeRow(*this, p, g, 0,
            {Ctl<&W::lbGetFileFolder>({}, "Folder"), Ctl<&W::edGetFileFolder>("edGetFileFolder"),
             Ctl<&W::Button4>("Button4", "...")});
    MakeRow(*this, p, g, 1,
            {Ctl<&W::lbGetFileSelect>({}, "Select track:"), Ctl<&W::cbGetFileMethod>("cbGetFileMethod")});
    MakeRow(*this, p, g, 2, {Space(), Ctl<&W::chGetFileDelete>("chGetFileDelete", "Delete after playback")});
    // Keep this order in step with the methods array in NextClick and with the GetFile0 to
    // GetFile2 language keys, all of which go by index.
    cbGetFileMethod->addItems({QStringLiteral("Random"), QStringLiteral("Newest"), QStringLiteral("Oldest")});
    rbTrackList->setChecked(true);
    l->addStretch(1);
    PageControl1->addWidget(p);

    // Generation.
    p = new QWidget;
    l = new QVBoxLayout(p);
    MakeRow(*this, p, l, {WizTitle("Label6")});
    MakeRow(*this, p, Line(l),
            {Ctl<&W::Label4>("Label4", "Select template:"), Ctl<&W::ComboBox1>("ComboBox1", {}, {}, 1)});
    MakeRow(*this, p, l,
            {Ctl<&W::Label5>("Label5", "Start the playlist generator"),
             Ctl<&W::chGenOnly>("chGenOnly", "Save genertated playlist to a file (do not start playback)")});
    MakeRow(*this, p, Line(l),
            {Gap(20), Ctl<&W::lbGenPlaylistFN>({}, "File name"), Ctl<&W::edGenFilename>("edGenFilename", {}, {}, 1),
             Ctl<&W::Button6>("Button6", "...")});
    // Matches chGenOnly, which starts unchecked; its toggled handler runs only on a change and
    // would not set this first state.
    SetControlsEnabled({lbGenPlaylistFN, edGenFilename, Button6}, false);
    l->addStretch(1);
    PageControl1->addWidget(p);

    // Download.
    p = new QWidget;
    auto* d = new QGridLayout(p);
    MakeRow(*this, p, d, 0, {WizTitle("lbURL", "URL"), Ctl<&W::edDownloadUrl>("edDownloadUrl", {}, {}, 2)});
    MakeRow(*this, p, d, 1, {Space(), Ctl<&W::chDownloadPodcast>("chDownloadPodcast", "Podcast")});
    MakeRow(*this, p, d, 2,
            {Label({}, "Save to"), Ctl<&W::edDownloadSave>("edDownloadSave"), Ctl<&W::Button7>("Button7", "...")});
    d->setRowStretch(3, 1);
    PageControl1->addWidget(p);

    // Relay.
    p = new QWidget;
    l = new QVBoxLayout(p);
    MakeRow(*this, p, l, {WizTitle("lbRelayTitle", "Relay"), Ctl<&W::rbRelayStart>("rbRelayStart", "Start relay")});
    MakeRow(*this, p, Line(l), {Gap(20), Ctl<&W::lbRelayURL>({}, "URL"), Ctl<&W::edRelayURL>("edRelayURL", {}, {}, 1)});
    MakeRow(*this, p, l, {Ctl<&W::rbRelayStop>("rbRelayStop", "Stop relay"), Space()});
    // The address controls start enabled, which agrees with this default, so no first update is
    // needed.
    rbRelayStart->setChecked(true);
    PageControl1->addWidget(p);
}

void TScheduleWizFrm::ConnectControls()
{
    connect(Button1, &QPushButton::clicked, this, [this] { PrevClick(); });
    connect(Button2, &QPushButton::clicked, this, [this] { NextClick(); });
    connect(Button3, &QPushButton::clicked, this, &QDialog::reject);
    // Touching the volume or the fade selects the volume action, so the user need not tick its
    // radio button as well.
    connect(UpDown1, &QSpinBox::valueChanged, this, [this] { RadioButton8->setChecked(true); });
    connect(UpDown2, &QSpinBox::valueChanged, this, [this] { RadioButton8->setChecked(true); });
    // Fires only when the index changes; picking the entry already shown does not select this
    // action.
    connect(cbEncSrc, &QComboBox::currentIndexChanged, this, [this] { rbChangeEncoderSrc->setChecked(true); });
    // Watching one of the two buttons is enough: they exclude each other, so choosing either one
    // toggles rbTrackList.
    connect(rbTrackList, &QRadioButton::toggled, this, [this] { UpdateGetFileControls(); });
    connect(rbRelayStart, &QRadioButton::toggled, this, [this](bool on) {
        lbRelayURL->setEnabled(on);
        edRelayURL->setEnabled(on);
    });
    connect(chGenOnly, &QCheckBox::toggled, this, [this](bool on) {
        SetControlsEnabled({lbGenPlaylistFN, edGenFilename, Button6}, on);
    });
    connect(Button4, &QToolButton::clicked, this, [this] {
        // The variable goes in holding the current text and comes back changed; the field takes it
        // only when the call returns true.
        QString folder = edGetFileFolder->text();
        if (SchedBrowseFolder(folder))
            edGetFileFolder->setText(folder);
    });
    connect(Button5, &QToolButton::clicked, this, [this] {
        // The backup is a ZIP archive.
        const QString fn =
            SchedSaveFile(this, {}, QStringLiteral("Selvantro Settings Backup Archive|*.zip"), QStringLiteral("zip"));
        // Picking a file also selects the backup action; an empty name leaves both the field and
        // the choice alone.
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
        // No filter and no default extension, as a download can be of any type.
        const QString fn = SchedSaveFile(this, {}, {}, {});
        if (!fn.isEmpty())
            edDownloadSave->setText(fn);
    });
}

void TScheduleWizFrm::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    ApplyAuxFont(this);
    for (QLabel* link : {Label2, Label5}) {
        link->setStyleSheet(QStringLiteral("QLabel { color: navy; }"));
        link->setCursor(Qt::PointingHandCursor);
    }
    // The templates are read again on each show, so presets added since the last one appear.
    FillTemplateList();
}

bool TScheduleWizFrm::eventFilter(QObject* AObject, QEvent* AEvent)
{
    // Handled releases return true and go no further; everything else takes the normal path.
    if (AEvent->type() == QEvent::MouseButtonRelease) {
        if (AObject == Label2) {
            ShowHelpTopic(GetHelpFileName(), QStringLiteral("::/scheduling_playback.htm"));
            return true;
        }
        // A filter sees events before the label does, so the enabled state is tested here. Without
        // the test a click could start the generator even after DisableGeneration.
        if (AObject == Label5 && Label5->isEnabled()) {
            StartGenerator();
            return true;
        }
    }
    return QDialog::eventFilter(AObject, AEvent);
}

// The folder controls follow rbGetFile: they are usable only while a track is to be taken from a
// folder.
void TScheduleWizFrm::UpdateGetFileControls()
{
    const bool on = rbGetFile->isChecked();
    SetControlsEnabled({lbGetFileSelect, cbGetFileMethod, chGetFileDelete, lbGetFileFolder, edGetFileFolder, Button4},
                       on);
}

// Greys out the choice that leads to the generation page. NextFromStart tests RadioButton9's
// enabled state as well, so the page stays out of reach even if the button were checked.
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
    // The selection is remembered by name, since clearing the list loses it and indexes can shift
    // when files come or go.
    const QString previous = ComboBox1->currentText();
    ComboBox1->clear();
    QDir dir(GetDataFolder() + QStringLiteral("Presets/Brellgen/"));
    const QStringList files = dir.entryList({QStringLiteral("*.genprs")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    // Cuts the seven characters of ".genprs": "Jazz.genprs" is listed as "Jazz".
    for (const QString& f : files)
        ComboBox1->addItem(f.left(f.size() - 7));
    const int i = ComboBox1->findText(previous);
    // Falls back to the first template when the earlier one is gone or nothing was selected, and
    // to -1 when the list is empty.
    ComboBox1->setCurrentIndex(i >= 0 ? i : (ComboBox1->count() ? 0 : -1));
}

// Returns true only when the program file exists and starting it gave no error text. A missing
// file is reported in a message box.
bool TScheduleWizFrm::StartGenerator()
{
    const QString program = GetProgramFolder() + QStringLiteral("Brellwick.exe");
    if (!QFileInfo::exists(program)) {
        MyMessageBox(QStringLiteral("The playlist generator is not installed (%1 not found).").arg(program),
                     QStringLiteral("Error"), MB_ICONERROR);
        return false;
    }
    QString error;
    // The quotes keep a program folder with spaces in its name in one piece.
    StartProgram(QLatin1Char('"') + program + QLatin1Char('"'), error);
    return error.isEmpty();
}

// Gives one of two commands. With template Jazz and chGenOnly unchecked it is "generate Jazz";
// with it checked, a run command that passes the template and the output file as two switches.
QString TScheduleWizFrm::GenerateResult() const
{
    const QString templ = ComboBox1->currentText();
    if (!chGenOnly->isChecked())
        return QStringLiteral("generate ") + templ;
    QString out = edGenFilename->text();
    // Works on a copy, so the field still shows the marker. Every occurrence is removed, not just
    // one at the front.
    out.remove(QStringLiteral("[pro] "));
    // Each switch is quoted together with its value, so spaces in a template or file name do not
    // split the argument.
    return QStringLiteral("run Brellwick.exe ") + QuoteArg(QStringLiteral("-preset=") + templ) + QLatin1Char(' ') +
           QuoteArg(QStringLiteral("-out=") + out);
}

// No history is kept: every other page is entered straight from the start page, so going back
// always means going there.
void TScheduleWizFrm::PrevClick()
{
    PageControl1->setCurrentIndex(pgStart);
    Button1->setEnabled(false);
}

// Page 0's choice: the page it leads to, or (AFinish) the command it gives at once; the start
// page again when its dialog was cancelled.
int TScheduleWizFrm::NextFromStart(bool& AFinish)
{
    // Storing a command only raises the flag; the dialog is closed by NextClick after this method
    // has returned.
    auto done = [&](const QString& ARes) {
        Res = ARes;
        AFinish = true;
    };
    if (RadioButton1->isChecked()) {
        const QString fn = SchedOpenFile(this, {}, FMediaFilter);
        if (!fn.isEmpty())
            done(fn);
    } else if (RadioButton2->isChecked()) {
        QString entry, title;
        // Without a main profile an empty history is passed. The title is required by the call but
        // not used in the command.
        if (EditURLItem(entry, title, MainProfile() ? MainProfile()->UrlHistory : QString(), true))
            done(entry);
    } else if (RadioButton3->isChecked()) {
        return pgOneTrack;
    } else if (RadioButton4->isChecked()) {
        QString folder;
        if (SchedBrowseFolder(folder))
            done(QStringLiteral("getrandomplaylist ") + folder);
    } else if (RadioButton5->isChecked()) {
        return pgComms;
    } else if (RadioButton10->isChecked()) {
        QString folder;
        if (SchedBrowseFolder(folder))
            done(folder);
    } else if (RadioButton11->isChecked()) {
        QString entry, title;
        if (EditLineInItem(entry, title, true)) {
            // "line.in #90": the file-name part of the entry and its seconds.
            const qsizetype hash = entry.indexOf(QStringLiteral(" #"));
            // The part from " #" on is set aside before the last path section is taken. With
            // "a/line.in #90" the mark is at 9, the file becomes "line.in" and the result "line.in
            // #90"; an entry without the mark gives just its last section.
            const QString file = (hash < 0 ? entry : entry.left(hash)).section(QLatin1Char('/'), -1);
            done(hash < 0 ? file : file + entry.mid(hash));
        }
    } else if (RadioButton12->isChecked()) {
        // The dialog lives on the stack, so its text can still be read after it has closed.
        TFrmRun run(this);
        if (SchedRunDialog(&run) == QDialog::Accepted)
            done(QStringLiteral("run ") + run.Edit1->text());
    } else if (RadioButton13->isChecked()) {
        return pgAnnounce;
    } else if (RadioButton9->isChecked() && RadioButton9->isEnabled()) {
        return pgGenerate;
    } else if (RadioButton16->isChecked()) {
        return pgDownload;
    } else if (rbWizRelay->isChecked()) {
        return pgRelay;
    }
    // Reached after a cancelled dialog and also after a finished command; the caller tells them
    // apart by AFinish.
    return pgStart;
}

// Each page either finishes through done or names the page to show. The target starts as pgStart,
// so finishing puts the stack back on the start page before the dialog closes.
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
        target = NextFromStart(finish);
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
        // A cancelled editor keeps the user on this page, so another kind of announcement can be
        // chosen.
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
            // The folder is always quoted, and the switches follow. Folder D:\Music with "Newest"
            // and the delete box checked gives: getfile "D:\Music" /newest /delete
            QString res = QStringLiteral("getfile \"%1\" ").arg(edGetFileFolder->text());
            static const char* const methods[3] = {"/random", "/newest", "/oldest"};
            // A combo without a selection has index -1; clamping turns that into 0, /random,
            // instead of reading outside the array.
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
        // The parts come in a fixed order: the optional word podcast, the address, then the target
        // file. The target is added only when given, so no trailing space is left without it.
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
    // The stack gets a real page index only; pgStay leaves the current page showing.
    if (target != pgStay)
        PageControl1->setCurrentIndex(target);
    // With pgStay "Prev" stays enabled, which is right because only pages after the start page use
    // it.
    Button1->setEnabled(target != pgStart);
    // Comes last, when Res already holds the command that the caller reads after acceptance.
    if (finish)
        accept();
}

// Returns true and sets ARes only when the wizard was finished; on cancel ARes keeps its old
// value.
bool RunScheduleWizard(QWidget* AParent, QString& ARes, bool ADisableGeneration)
{
    TScheduleWizFrm frm(AParent);
    // Has to happen before the dialog is run, so the generation choice is grey from the start.
    if (ADisableGeneration)
        frm.DisableGeneration();
    if (SchedRunDialog(&frm) != QDialog::Accepted)
        return false;
    ARes = frm.Res;
    return true;
}
