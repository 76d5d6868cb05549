#include "playout/frm_itemeditors.h"

#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/file_utils.h"
#include "foundation/frm_rename.h"
#include "foundation/qv_auxfont.h"
#include "foundation/qv_named.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_commands.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "playout/frm_itemeditors_util.h"
#include "playout/frm_repeat.h"
#include "playout/frm_teaser.h"
#include "playout/sv_schedulerservices.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <algorithm>

// ---- running and picking ----

namespace {
TEditorDialogRunner GRunner;
} // namespace

void SetEditorDialogRunner(TEditorDialogRunner ARunner)
{
    GRunner = std::move(ARunner);
}

int RunEditorDialog(QDialog* ADialog)
{
    if (GRunner)
        return GRunner(ADialog);
    if (MessageBoxNonInteractive()) {
        qInfo("%s skipped (non-interactive)", qUtf8Printable(ADialog->windowTitle()));
        return QDialog::Rejected;
    }
    return ADialog->exec();
}

bool EditorInputQuery(const QString& ACaption, QString& AText)
{
    TRenameFrm form;
    form.setWindowTitle(ACaption);
    form.edString->setText(AText);
    if (RunEditorDialog(&form) != QDialog::Accepted)
        return false;
    AText = form.edString->text();
    return true;
}

QString QtFileFilter(const QString& AFilter)
{
    const QStringList parts = AFilter.split(u'|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << QStringLiteral("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(u';', u' '));
    return out.join(QStringLiteral(";;"));
}

bool PickOpenFile(QWidget* AParent, const QString& AFilter, QString& AFileName)
{
    if (MessageBoxNonInteractive())
        return false;
    const QString name = QFileDialog::getOpenFileName(AParent, QString(), AFileName, QtFileFilter(AFilter));
    if (name.isEmpty())
        return false;
    AFileName = name;
    return true;
}

// ---- the shared dialog ----

TItemEditorDlg::TItemEditorDlg(QWidget* AParent, const QString& AName, const QString& ACaption,
                               const QString& ASection)
    : QDialog(AParent), FSection(ASection)
{
    setObjectName(AName);
    setWindowTitle(ACaption);
    btOK = NewNamed<QPushButton>(QStringLiteral("btOK"), QStringLiteral("OK"), this);
    btOK->setDefault(true);
    btCancel = NewNamed<QPushButton>(QStringLiteral("btCancel"), QStringLiteral("Cancel"), this);
    connect(btOK, &QPushButton::clicked, this, [this] { btOKClick(); });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TItemEditorDlg::showEvent(QShowEvent* AEvent)
{
    TranslateForm(this, FSection);
    ApplyAuxFont(this);
    QDialog::showEvent(AEvent);
}

void TItemEditorDlg::AddButtons(QBoxLayout* ALayout, const QString& AHelpTopic)
{
    auto* row = new QHBoxLayout;
    if (!AHelpTopic.isEmpty()) {
        auto* help = NewNamed<QPushButton>(QStringLiteral("btHelp"), QStringLiteral("?"), this);
        help->setFixedWidth(32);
        connect(help, &QPushButton::clicked, this, [AHelpTopic] { ShowHelpTopic(GetHelpFileName(), AHelpTopic); });
        row->addWidget(help);
    }
    row->addStretch();
    row->addWidget(btOK);
    row->addWidget(btCancel);
    ALayout->addLayout(row);
}

namespace {

QSpinBox* NewSpin(QWidget* AParent, const QString& AName, int AMax)
{
    auto* s = new QSpinBox(AParent);
    s->setObjectName(AName);
    s->setRange(0, AMax);
    return s;
}

QLabel* NewLabel(QWidget* AParent, const QString& AName, const QString& AText)
{
    auto* l = new QLabel(AText, AParent);
    l->setObjectName(AName);
    return l;
}

} // namespace

// ---- URL ----

TStringQryFrm::TStringQryFrm(QWidget* AParent)
    : TItemEditorDlg(AParent, QStringLiteral("StringQryFrm"), QStringLiteral("Enter URL"),
                     QStringLiteral("AddURL.Captions"))
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(NewLabel(this, QStringLiteral("Label1"), QStringLiteral("URL:")));
    cbURL = NewNamed<QComboBox>(QStringLiteral("cbURL"), this);
    cbURL->setEditable(true);
    cbURL->setMinimumWidth(420);
    layout->addWidget(cbURL);
    chPodcast = NewNamed<QCheckBox>(QStringLiteral("chPodcast"), QStringLiteral("Podcast"), this);
    layout->addWidget(chPodcast);
    layout->addWidget(NewLabel(this, QStringLiteral("Label2"), QStringLiteral("Stream duration, 0=infinite")));
    auto* row = new QHBoxLayout;
    seHours = NewSpin(this, QStringLiteral("seHours"), 999);
    seMinutes = NewSpin(this, QStringLiteral("seMinutes"), 59999);
    seSeconds = NewSpin(this, QStringLiteral("seSeconds"), 59);
    row->addWidget(seHours);
    row->addWidget(NewLabel(this, QStringLiteral("lbHours"), QStringLiteral("h")));
    row->addWidget(seMinutes);
    row->addWidget(NewLabel(this, QStringLiteral("lbMinutes"), QStringLiteral("min")));
    row->addWidget(seSeconds);
    row->addWidget(NewLabel(this, QStringLiteral("lbSeconds"), QStringLiteral("sec")));
    row->addStretch();
    layout->addLayout(row);
    lbTitle = NewLabel(this, QStringLiteral("lbTitle"), QStringLiteral("Set broadcast title:"));
    edTitle = NewNamed<QLineEdit>(QStringLiteral("edTitle"), this);
    layout->addWidget(lbTitle);
    layout->addWidget(edTitle);
    AddButtons(layout);
    connect(cbURL, &QComboBox::editTextChanged, this, [this](const QString& AText) {
        const int64_t ms = GetItemDurationMs(AText);
        if (ms > 0)
            seMinutes->setValue(int(std::min<int64_t>(ms / 60000, seMinutes->maximum())));
    });
}

void TStringQryFrm::SetHistory(const QString& AHistory)
{
    QStringList urls;
    for (QString line : AHistory.split(u'\n')) {
        line = StripItemDuration(line.remove(u'\r').trimmed());
        if (!line.isEmpty() && !urls.contains(line))
            urls << line;
    }
    const QString text = cbURL->currentText();
    cbURL->clear();
    cbURL->addItems(urls);
    cbURL->setEditText(text);
}

void TStringQryFrm::SetHideTitle(bool AHide)
{
    lbTitle->setVisible(!AHide);
    edTitle->setVisible(!AHide);
}

namespace {

// The address alone: without its duration and without the podcast word before it, which the result
// writes from the check box (left in, it would be written twice).
QString BareUrl(const QString& AText)
{
    QString url = StripItemDuration(AText.trimmed());
    if (url.endsWith(QLatin1String(" podcast"), Qt::CaseInsensitive))
        url = url.chopped(8).trimmed();
    return url;
}

} // namespace

void TStringQryFrm::FillFrom(const QString& AEntry, const QString& ATitle)
{
    chPodcast->setChecked(IsPodcastItem(AEntry));
    const int64_t s = GetItemDurationMs(AEntry) / 1000;
    cbURL->setEditText(BareUrl(AEntry));
    seHours->setValue(int(s / 3600));
    seMinutes->setValue(int(s / 60 % 60));
    seSeconds->setValue(int(s % 60));
    edTitle->setText(ATitle);
}

void TStringQryFrm::btOKClick()
{
    const QString url = BareUrl(cbURL->currentText());
    if (url.isEmpty()) {
        MyMessageBox(QStringLiteral("URL required."), QStringLiteral("Error"), MB_ICONERROR);
        return;
    }
    Entry = FormatUrlItem(url, seHours->value() * 3600 + seMinutes->value() * 60 + seSeconds->value(),
                          chPodcast->isChecked());
    Title = edTitle->isVisibleTo(this) ? edTitle->text() : QString();
    accept();
}

// ---- track list ----

TfrmAddTrackList::TfrmAddTrackList(QWidget* AParent)
    : TItemEditorDlg(AParent, QStringLiteral("frmAddTrackList"), QStringLiteral("Add Track List"),
                     QStringLiteral("TrackList.Captions"))
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(NewLabel(this, QStringLiteral("Label1"), QStringLiteral("Playlist/folder:")));
    edPath = NewNamed<QLineEdit>(QStringLiteral("edPath"), this);
    edPath->setMinimumWidth(400);
    layout->addWidget(edPath);
    auto* pick = new QHBoxLayout;
    btSelectPlaylist = NewNamed<QPushButton>(QStringLiteral("btSelectPlaylist"), QStringLiteral("Select playlist..."), this);
    btSelectFolder = NewNamed<QPushButton>(QStringLiteral("btSelectFolder"), QStringLiteral("Select folder..."), this);
    pick->addWidget(btSelectPlaylist);
    pick->addWidget(btSelectFolder);
    pick->addStretch();
    layout->addLayout(pick);
    auto* group = NewNamed<QGroupBox>(QStringLiteral("gbSelection"), QStringLiteral("Track selection"), this);
    auto* g = new QVBoxLayout(group);
    rbRandom = NewNamed<QRadioButton>(QStringLiteral("rbRandom"), QStringLiteral("Random"), group);
    rbInOrder = NewNamed<QRadioButton>(QStringLiteral("rbInOrder"), QStringLiteral("In order"), group);
    rbSeries = NewNamed<QRadioButton>(QStringLiteral("rbSeries"), QStringLiteral("Series"), group);
    rbRandom->setChecked(true);
    g->addWidget(rbRandom);
    g->addWidget(rbInOrder);
    g->addWidget(rbSeries);
    layout->addWidget(group);
    chRecurse = NewNamed<QCheckBox>(QStringLiteral("chRecurse"), QStringLiteral("Recurse subfolders"), this);
    chIgnoreRules = NewNamed<QCheckBox>(QStringLiteral("chIgnoreRules"), QStringLiteral("Ignore repeat protection rules"), this);
    layout->addWidget(chRecurse);
    layout->addWidget(chIgnoreRules);
    auto* more = new QHBoxLayout;
    btRepeat = NewNamed<QPushButton>(QStringLiteral("btRepeat"), QStringLiteral("Repeat protection..."), this);
    btCreateEvent = NewNamed<QPushButton>(QStringLiteral("btCreateEvent"), QStringLiteral("Create event..."), this);
    more->addWidget(btRepeat);
    more->addWidget(btCreateEvent);
    more->addStretch();
    layout->addLayout(more);
    AddButtons(layout, QStringLiteral("::/using_track_list.htm"));

    connect(btSelectPlaylist, &QPushButton::clicked, this, [this] {
        QString name = edPath->text();
        if (PickOpenFile(this, QStringLiteral("M3U Playlist|*.m3u;*.m3u8"), name))
            edPath->setText(name);
    });
    connect(btSelectFolder, &QPushButton::clicked, this, [this] {
        QString folder = edPath->text();
        if (BrowseForFolder(folder, this))
            edPath->setText(folder);
    });
    connect(btRepeat, &QPushButton::clicked, this, [this] { ShowTrackListRepeatDialog(this); });
    connect(btCreateEvent, &QPushButton::clicked, this, &TfrmAddTrackList::btCreateEventClick);
    connect(rbSeries, &QRadioButton::toggled, this, &TfrmAddTrackList::UpdateControls);
    connect(edPath, &QLineEdit::textChanged, this, &TfrmAddTrackList::UpdateControls);
    UpdateControls();
}

void TfrmAddTrackList::UpdateControls()
{
    // A series walks every track in turn: repeat protection cannot apply to it.
    if (rbSeries->isChecked())
        chIgnoreRules->setChecked(true);
    chIgnoreRules->setEnabled(!rbSeries->isChecked());
    btCreateEvent->setVisible(rbSeries->isChecked() && !edPath->text().trimmed().isEmpty());
}

void TfrmAddTrackList::FillFrom(const QString& AEntry)
{
    const int flags = GetTrackListFlags(AEntry);
    edPath->setText(GetTrackListSource(AEntry));
    chRecurse->setChecked(flags & tlfSubfolders);
    chIgnoreRules->setChecked(flags & tlfIgnoreRepeatRules);
    if (flags & tlfSeries)
        rbSeries->setChecked(true);
    else if (flags & tlfRandom)
        rbRandom->setChecked(true);
    else
        rbInOrder->setChecked(true);
    UpdateControls();
}

int TfrmAddTrackList::Flags() const
{
    int flags = rbSeries->isChecked() ? tlfSeries : rbRandom->isChecked() ? tlfRandom : 0;
    if (chRecurse->isChecked())
        flags |= tlfSubfolders;
    if (chIgnoreRules->isChecked())
        flags |= tlfIgnoreRepeatRules;
    return flags;
}

void TfrmAddTrackList::btOKClick()
{
    const QString path = edPath->text().trimmed();
    if (path.isEmpty()) {
        MyMessageBox(QStringLiteral("Please select playlist/folder."), QStringLiteral("Error"), MB_ICONERROR);
        return;
    }
    Entry = FormatTrackListItem(path, Flags());
    accept();
}

void TfrmAddTrackList::btCreateEventClick()
{
    const QString path = edPath->text().trimmed();
    if (path.isEmpty() || !rbSeries->isChecked())
        return;
    const QString command = QStringLiteral("series advance ") + FormatTrackListItem(path, Flags());
    if (ForEvent) {
        Entry = command;
        accept();
        return;
    }
    // The scheduler pane takes over with a new event of its own; this dialog makes no playlist entry.
    if (TSchedulerServices* services = SchedulerServices())
        services->AddEventWithCommand(command);
    reject();
}

// ---- line input ----

TFrmAddLineIn::TFrmAddLineIn(QWidget* AParent)
    : TItemEditorDlg(AParent, QStringLiteral("FrmAddLineIn"), QStringLiteral("Line Input"),
                     QStringLiteral("AddLineIn.Captions"))
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(NewLabel(this, QStringLiteral("Label1"), QStringLiteral("Input")));
    cbInput = NewNamed<QComboBox>(QStringLiteral("cbInput"), this);
    cbInput->addItems({QStringLiteral("Input 1"), QStringLiteral("Input 2")});
    cbInput->setCurrentIndex(0);
    layout->addWidget(cbInput);
    layout->addWidget(NewLabel(this, QStringLiteral("Label2"), QStringLiteral("Enter duration, 0 = infinite")));
    auto* row = new QHBoxLayout;
    seMinutes = NewSpin(this, QStringLiteral("seMinutes"), 99999);
    seSeconds = NewSpin(this, QStringLiteral("seSeconds"), 59);
    row->addWidget(seMinutes);
    row->addWidget(NewLabel(this, QStringLiteral("lbMinutes"), QStringLiteral("min")));
    row->addWidget(seSeconds);
    row->addWidget(NewLabel(this, QStringLiteral("lbSeconds"), QStringLiteral("sec")));
    row->addStretch();
    layout->addLayout(row);
    lbTitle = NewLabel(this, QStringLiteral("lbTitle"), QStringLiteral("Set broadcast title:"));
    edTitle = NewNamed<QLineEdit>(QStringLiteral("edTitle"), this);
    edTitle->setMinimumWidth(300);
    layout->addWidget(lbTitle);
    layout->addWidget(edTitle);
    AddButtons(layout);
}

void TFrmAddLineIn::SetHideTitle(bool AHide)
{
    lbTitle->setVisible(!AHide);
    edTitle->setVisible(!AHide);
}

void TFrmAddLineIn::btOKClick()
{
    QString folder = GetDataFolder();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    Entry = FormatLineInputItem(folder, cbInput->currentIndex() == 1 ? 2 : 1,
                                seMinutes->value() * 60 + seSeconds->value());
    Title = edTitle->isVisibleTo(this) ? edTitle->text() : QString();
    accept();
}

// ---- text-to-speech ----

TAddTTSFrm::TAddTTSFrm(QWidget* AParent)
    : TItemEditorDlg(AParent, QStringLiteral("AddTTSFrm"), QStringLiteral("Text-to-Speech"),
                     QStringLiteral("AddTTS.Captions"))
{
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(NewLabel(this, QStringLiteral("Label1"), QStringLiteral("Text to say:")));
    top->addStretch();
    btSelectFile = NewNamed<QPushButton>(QStringLiteral("btSelectFile"), QStringLiteral("Select file"), this);
    top->addWidget(btSelectFile);
    layout->addLayout(top);
    mmText = NewNamed<QPlainTextEdit>(QStringLiteral("mmText"), this);
    mmText->setMinimumSize(400, 120);
    layout->addWidget(mmText);
    auto* row = new QHBoxLayout;
    row->addWidget(NewLabel(this, QStringLiteral("Label2"), QStringLiteral("Speed:")));
    cbSpeed = NewNamed<QComboBox>(QStringLiteral("cbSpeed"), this);
    for (int rate = -9; rate <= 9; ++rate)
        cbSpeed->addItem(QString::number(rate));
    cbSpeed->setCurrentIndex(9);
    row->addWidget(cbSpeed);
    row->addStretch();
    layout->addLayout(row);
    AddButtons(layout);
    connect(btSelectFile, &QPushButton::clicked, this, [this] {
        QString name;
        if (PickOpenFile(this, QStringLiteral("Text files|*.txt|All files|*.*"), name))
            mmText->setPlainText(name);
    });
}

void TAddTTSFrm::FillFrom(const QString& AEntry)
{
    mmText->setPlainText(GetTtsText(AEntry));
    const int rate = GetTtsRate(AEntry);
    cbSpeed->setCurrentIndex(rate >= -9 && rate <= 9 ? rate + 9 : 9);
}

void TAddTTSFrm::btOKClick()
{
    // Every CR and LF goes, lone ones too: the entry must stay one playlist line.
    Entry = FormatTtsItem(cbSpeed->currentIndex() - 9, mmText->toPlainText());
    accept();
}

// ---- time announcement ----

TAddSayTimeFrm::TAddSayTimeFrm(QWidget* AParent)
    : TItemEditorDlg(AParent, QStringLiteral("AddSayTimeFrm"), QStringLiteral("Say time"),
                     QStringLiteral("AddSayTime.Captions"))
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        NewLabel(this, QStringLiteral("Label1"), QStringLiteral("Select folder where sound files are located:")));
    auto* row = new QHBoxLayout;
    edFolder = NewNamed<QLineEdit>(QStringLiteral("edFolder"), this);
    edFolder->setMinimumWidth(360);
    btBrowse = NewNamed<QPushButton>(QStringLiteral("btBrowse"), QStringLiteral("..."), this);
    btBrowse->setFixedWidth(32);
    row->addWidget(edFolder);
    row->addWidget(btBrowse);
    layout->addLayout(row);
    AddButtons(layout, QStringLiteral("::/automatic_time_announcements.htm"));
    if (const TProfileStd* prof = MainProfile())
        edFolder->setText(prof->LastTimeFolder);
    connect(btBrowse, &QPushButton::clicked, this, [this] {
        QString folder = edFolder->text();
        if (BrowseForFolder(folder, this))
            edFolder->setText(folder);
    });
}

void TAddSayTimeFrm::btOKClick()
{
    const QString folder = edFolder->text().trimmed();
    if (TProfileStd* prof = MainProfile())
        prof->LastTimeFolder = folder;
    Entry = FormatTimeAnnouncementItem(folder);
    accept();
}

// ---- DTMF ----

TDTMFGenFrm::TDTMFGenFrm(QWidget* AParent)
    : TItemEditorDlg(AParent, QStringLiteral("DTMFGenFrm"), QStringLiteral("DTMF Tone Generator"),
                     QStringLiteral("DtmfGen.Captions"))
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(NewLabel(this, QStringLiteral("Label1"), QStringLiteral("Sequence")));
    edSequence = NewNamed<QLineEdit>(QStringLiteral("edSequence"), this);
    edSequence->setMinimumWidth(260);
    layout->addWidget(edSequence);
    AddButtons(layout);
}

void TDTMFGenFrm::FillFrom(const QString& AEntry)
{
    edSequence->setText(GetDtmfDigits(AEntry));
}

void TDTMFGenFrm::btOKClick()
{
    Entry = FormatDtmfItem(edSequence->text().trimmed());
    accept();
}

// ---- timed pause ----

TTimedPauseFrm::TTimedPauseFrm(QWidget* AParent)
    : TItemEditorDlg(AParent, QStringLiteral("TimedPauseFrm"), QStringLiteral("Timed pause"),
                     QStringLiteral("AddPause.Captions"))
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(NewLabel(this, QStringLiteral("Label1"), QStringLiteral("Enter duration")));
    auto* row = new QHBoxLayout;
    seSeconds = NewSpin(this, QStringLiteral("seSeconds"), 86400);
    seSeconds->setValue(1);
    row->addWidget(seSeconds);
    row->addWidget(NewLabel(this, QStringLiteral("lbSeconds"), QStringLiteral("seconds")));
    row->addStretch();
    layout->addLayout(row);
    layout->addWidget(NewLabel(this, QStringLiteral("lbTitle"), QStringLiteral("Set broadcast title:")));
    edTitle = NewNamed<QLineEdit>(QStringLiteral("edTitle"), this);
    edTitle->setMinimumWidth(300);
    layout->addWidget(edTitle);
    AddButtons(layout);
}

void TTimedPauseFrm::FillFrom(const QString& AEntry, const QString& ATitle)
{
    seSeconds->setValue(int(GetItemDurationMs(AEntry) / 1000));
    edTitle->setText(ATitle);
}

void TTimedPauseFrm::btOKClick()
{
    Entry = FormatPauseItem(seSeconds->value());
    Title = edTitle->text();
    accept();
}

// ---- command ----

TInsCommandFrm::TInsCommandFrm(QWidget* AParent)
    : TItemEditorDlg(AParent, QStringLiteral("InsCommandFrm"), QStringLiteral("Insert command"),
                     QStringLiteral("AddCommand.Captions"))
{
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    cbCommand = NewNamed<QComboBox>(QStringLiteral("cbCommand"), this);
    cbCommand->setEditable(true);
    cbCommand->setMinimumWidth(320);
    cbCommand->addItems({"stop", "scheduler on", "scheduler off", "connect", "disconnect", "run ", "setvol ",
                         "getfile ", "clearplaylist", "set repeat_list on", "set repeat_list off",
                         "playrequestedsong", "stopoverlays", "eqpreset ", "relaystop", "resetplayedstate"});
    cbCommand->setEditText(QStringLiteral("stop"));
    btWizard = NewNamed<QPushButton>(QStringLiteral("btWizard"), QStringLiteral("Wizard..."), this);
    row->addWidget(cbCommand);
    row->addWidget(btWizard);
    layout->addLayout(row);
    AddButtons(layout, QStringLiteral("::/scheduler_commands.htm"));
    connect(btWizard, &QPushButton::clicked, this, &TInsCommandFrm::btWizardClick);
}

void TInsCommandFrm::btWizardClick()
{
    QString res;
    if (ShowScheduleWizard(res))
        cbCommand->setEditText(res);
}

void TInsCommandFrm::btOKClick()
{
    const QString text = cbCommand->currentText();
    // A folder path stays a folder entry even when it reads like a command.
    Entry = !QFileInfo(text).isDir() && IsCommand(text) ? FormatCommandItem(text) : text;
    accept();
}

// ---- the Edit functions ----

bool EditURLItem(QString& AEntry, QString& ATitle, const QString& AHistory, bool AHideTitle,
                 const QString& AOldEntry, const QString& AOldTitle)
{
    AEntry.clear();
    ATitle.clear();
    TStringQryFrm form;
    form.SetHistory(AHistory);
    form.SetHideTitle(AHideTitle);
    if (!AOldEntry.isEmpty())
        form.FillFrom(AOldEntry, AOldTitle);
    if (RunEditorDialog(&form) != QDialog::Accepted)
        return false;
    AEntry = form.Entry;
    ATitle = form.Title;
    return true;
}

bool EditTrackListItem(QString& AEntry, const QString& AOldEntry, bool AForEvent)
{
    AEntry.clear();
    TfrmAddTrackList form;
    form.ForEvent = AForEvent;
    if (!AOldEntry.isEmpty())
        form.FillFrom(AOldEntry);
    if (RunEditorDialog(&form) != QDialog::Accepted)
        return false;
    AEntry = form.Entry;
    return true;
}

bool EditLineInItem(QString& AEntry, QString& ATitle, bool AHideTitle)
{
    AEntry.clear();
    ATitle.clear();
    TFrmAddLineIn form;
    form.SetHideTitle(AHideTitle);
    if (RunEditorDialog(&form) != QDialog::Accepted)
        return false;
    AEntry = form.Entry;
    ATitle = form.Title;
    return true;
}

bool EditTTSItem(QString& AEntry, const QString& AOldEntry)
{
    AEntry.clear();
    TAddTTSFrm form;
    if (!AOldEntry.isEmpty())
        form.FillFrom(AOldEntry);
    if (RunEditorDialog(&form) != QDialog::Accepted)
        return false;
    AEntry = form.Entry;
    return true;
}

bool EditSayTimeItem(QString& AEntry)
{
    AEntry.clear();
    TAddSayTimeFrm form;
    if (RunEditorDialog(&form) != QDialog::Accepted)
        return false;
    AEntry = form.Entry;
    return true;
}

bool EditDTMFItem(QString& AEntry, const QString& AOldEntry)
{
    AEntry.clear();
    TDTMFGenFrm form;
    if (!AOldEntry.isEmpty())
        form.FillFrom(AOldEntry);
    if (RunEditorDialog(&form) != QDialog::Accepted)
        return false;
    AEntry = form.Entry;
    return true;
}

bool EditPauseItem(QString& AEntry, QString& ATitle, const QString& AOldEntry, const QString& AOldTitle)
{
    AEntry.clear();
    ATitle.clear();
    TTimedPauseFrm form;
    if (!AOldEntry.isEmpty())
        form.FillFrom(AOldEntry, AOldTitle);
    if (RunEditorDialog(&form) != QDialog::Accepted)
        return false;
    AEntry = form.Entry;
    ATitle = form.Title;
    return true;
}

bool EditCommandItem(QString& AEntry)
{
    AEntry.clear();
    TInsCommandFrm form;
    if (RunEditorDialog(&form) != QDialog::Accepted)
        return false;
    AEntry = form.Entry;
    return true;
}

int EditSpecialItem(const QString& AEntry, const QString& ATitle, QString& AOutEntry, QString& AOutTitle,
                    bool AHideTitle, bool ATestOnly)
{
    enum { kTts, kTrackList, kUrl, kPause, kDtmf, kTeaser, kComment, kNone } kind = kNone;
    if (IsTtsItem(AEntry))
        kind = kTts;
    else if (IsTrackListItem(AEntry))
        kind = kTrackList;
    else if (IsURL(AEntry))
        kind = kUrl;
    else if (IsPauseItem(AEntry))
        kind = kPause;
    else if (IsDtmfItem(AEntry))
        kind = kDtmf;
    else if (IsTeaserItem(AEntry))
        kind = kTeaser;
    else if (IsCommentItem(AEntry))
        kind = kComment;
    if (kind == kNone)
        return 0;
    if (ATestOnly)
        return 1;
    QString entry;
    QString title = ATitle;
    bool ok = false;
    switch (kind) {
    case kTts:
        ok = EditTTSItem(entry, AEntry);
        break;
    case kTrackList:
        ok = EditTrackListItem(entry, AEntry);
        break;
    case kUrl: {
        const TProfileStd* prof = MainProfile();
        ok = EditURLItem(entry, title, prof ? prof->UrlHistory : QString(), AHideTitle, AEntry, ATitle);
        if (ok)
            AddURLHistory(entry);
        break;
    }
    case kPause:
        ok = EditPauseItem(entry, title, AEntry, ATitle);
        break;
    case kDtmf:
        ok = EditDTMFItem(entry, AEntry);
        break;
    case kTeaser:
        ok = EditTeaserItem(entry, title, AEntry, 0);
        break;
    case kComment: {
        QString text = ExtractFileTitle(AEntry);
        ok = EditorInputQuery(QStringLiteral("Comment"), text);
        if (ok)
            entry = FormatCommentItem(text);
        break;
    }
    case kNone:
        break;
    }
    if (!ok)
        return 1;
    AOutEntry = entry;
    AOutTitle = title;
    return 2;
}

QString AddToURLHistory(const QString& AHistory, const QString& AURL)
{
    QStringList lines;
    for (QString line : AHistory.split(u'\n')) {
        line.remove(u'\r');
        if (!line.isEmpty() && line != AURL)
            lines << line;
    }
    lines.prepend(AURL);
    while (lines.size() > 20)
        lines.removeLast();
    return lines.join(QStringLiteral("\r\n"));
}

void AddURLHistory(const QString& AURL)
{
    if (TProfileStd* prof = MainProfile(); prof && !AURL.isEmpty())
        prof->UrlHistory = AddToURLHistory(prof->UrlHistory, AURL);
}
