/*
 * Builds the two sweeper dialogs in code: one for the options of a single event, one for the
 * repeat protection shared by sweepers in general. The first stores nothing itself: its caller
 * puts values in with SetValues and reads them back with Values. The second fetches its values
 * from PlayerIni whenever it is shown and writes them back on OK. The first dialog's repeat button
 * opens the second on top of it, and what is accepted there stays even if the first is then
 * cancelled.
 */
#include "scheduler/sv_sweepers_forms.h"

#include "foundation/com_playerini.h"
#include "foundation/file_utils.h"
#include "foundation/qv_auxfont.h"
#include "foundation/qv_named.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/sv_paths.h"
#include "scheduler/sv_sweepers.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

void ShowSweeperHelp()
{
    ShowHelpTopic(GetHelpFileName(), QStringLiteral("::/sweepers.htm"));
}

// The row comes back without a parent, so the caller must add it to a layout, which then owns it.
// The stretch keeps help at the left edge and OK and Cancel at the right.
QHBoxLayout* ButtonRow(QPushButton* AHelp, QPushButton* AOk, QPushButton* ACancel)
{
    auto* row = new QHBoxLayout;
    row->addWidget(AHelp);
    row->addStretch();
    row->addWidget(AOk);
    row->addWidget(ACancel);
    return row;
}

} // namespace

// --- TFillersFrm ---------------------------------------------------------------------------------

TFillersFrm::TFillersFrm(QWidget* AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("SweeperFrm"));
    setWindowTitle(QStringLiteral("Fillers"));
    Label1 = NewNamed<QLabel>(QStringLiteral("Label1"), QStringLiteral("Folder with fillers:"), this);
    edFillers = NewNamed<QLineEdit>(QStringLiteral("edFillers"), this);
    Button3 = NewNamed<QToolButton>(QStringLiteral("Button3"), this);
    Button3->setText(QStringLiteral("..."));
    Label2 = NewNamed<QLabel>(QStringLiteral("Label2"), QStringLiteral("Maximum time to fill:"), this);
    uFillerAmt = NewNamed<QSpinBox>(QStringLiteral("uFillerAmt"), this);
    // Seconds, so at most 30 minutes. QSpinBox clamps what it is given: with 2400 passed to
    // SetValues the box shows 1800, and Values then returns 1800.
    uFillerAmt->setRange(0, 1800);
    uFillerAmt->setValue(90);
    Label3 = NewNamed<QLabel>(QStringLiteral("Label3"), QStringLiteral("sec"), this);
    chSubfolders = NewNamed<QCheckBox>(QStringLiteral("chSubfolders"), QStringLiteral("Include subfolders"), this);
    chAllowMax = NewNamed<QCheckBox>(QStringLiteral("chAllowMax"), QStringLiteral("Allow inserting a sweeper instead of two or more tracks"), this);
    btRepeat = NewNamed<QPushButton>(QStringLiteral("btRepeat"), QStringLiteral("Repeat protection..."), this);
    btHelp = NewNamed<QPushButton>(QStringLiteral("btHelp"), QStringLiteral("?"), this);
    btOK = NewNamed<QPushButton>(QStringLiteral("btOK"), QStringLiteral("OK"), this);
    btOK->setDefault(true);
    btCancel = NewNamed<QPushButton>(QStringLiteral("btCancel"), QStringLiteral("Cancel"), this);

    auto* folderRow = new QHBoxLayout;
    folderRow->setSpacing(2);
    folderRow->addWidget(edFillers, 1);
    folderRow->addWidget(Button3);
    // The up-down, its edit and the unit follow the label's text.
    auto* amountRow = new QHBoxLayout;
    amountRow->addWidget(Label2);
    amountRow->addWidget(uFillerAmt);
    amountRow->addWidget(Label3);
    amountRow->addStretch();
    auto* repeatRow = new QHBoxLayout;
    repeatRow->addWidget(btRepeat);
    repeatRow->addStretch();
    // Passing the dialog makes this its top layout; the rows added below become its children and
    // are deleted with it.
    auto* main = new QVBoxLayout(this);
    main->addWidget(Label1);
    main->addLayout(folderRow);
    main->addLayout(amountRow);
    main->addWidget(chSubfolders);
    main->addWidget(chAllowMax);
    main->addLayout(repeatRow);
    main->addStretch();
    main->addLayout(ButtonRow(btHelp, btOK, btCancel));

    connect(Button3, &QToolButton::clicked, this, [this] {
        // The picker works on a copy of the text, so a cancelled choice leaves the edit as it was.
        QString folder = edFillers->text();
        if (BrowseForFolder(folder, this))
            edFillers->setText(folder);
    });
    connect(btRepeat, &QPushButton::clicked, this, [this] { ShowSweeperRepeatProtection(this); });
    connect(btHelp, &QPushButton::clicked, this, &ShowSweeperHelp);
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The order matters: the button's height is taken from the edit's size hint, which depends on the
// font, so it has to be set after ApplyAuxFont.
void TFillersFrm::showEvent(QShowEvent* AEvent)
{
    TranslateForm(this, QStringLiteral("SweeperFrm.Captions"));
    ApplyAuxFont(this);
    Button3->setFixedHeight(edFillers->sizeHint().height());
    QDialog::showEvent(AEvent);
}

void TFillersFrm::SetValues(const TFillerOptions& AValues)
{
    edFillers->setText(AValues.Folder);
    uFillerAmt->setValue(AValues.MaxAmount);
    chSubfolders->setChecked(AValues.Recurse);
    chAllowMax->setChecked(AValues.AllowMax);
}

// The braces fill TFillerOptions by position, so this list must follow the order of its fields;
// the two bools at the end could be swapped without a compile error. The folder is returned as
// typed, neither trimmed nor checked for existence.
TFillerOptions TFillersFrm::Values() const
{
    return TFillerOptions{edFillers->text(), uFillerAmt->value(), chSubfolders->isChecked(), chAllowMax->isChecked()};
}

// --- TSweeperRptFrm ------------------------------------------------------------------------------

TSweeperRptFrm::TSweeperRptFrm(QWidget* AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("TrackListRepeat"));
    setWindowTitle(QStringLiteral("Sweeper repeat protection"));
    auto spin = [this](const char* AName) {
        auto* s = new QSpinBox(this);
        s->setObjectName(QLatin1String(AName));
        // Minutes, up to 14 days (14 * 24 * 60 = 20160). The range has to be set before a value is
        // loaded, because a new QSpinBox stops at 99.
        s->setRange(0, 20160);
        s->setSuffix(QStringLiteral(" min"));
        return s;
    };
    auto menuButton = [this](const char* AName) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(AName));
        b->setArrowType(Qt::DownArrow);
        return b;
    };
    cbNoRptTrack = NewNamed<QCheckBox>(QStringLiteral("cbNoRptTrack"), QStringLiteral("Do not repeat track for:"), this);
    uNoRptTrack = spin("uNoRptTrack");
    btTrackInterval = menuButton("btTrackInterval");
    Label13 = NewNamed<QLabel>(QStringLiteral("Label13"), this);
    cbNoRptArtist = NewNamed<QCheckBox>(QStringLiteral("cbNoRptArtist"), QStringLiteral("Do not repeat artist for:"), this);
    uNoRptArt = spin("uNoRptArt");
    btArtistInterval = menuButton("btArtistInterval");
    Label8 = NewNamed<QLabel>(QStringLiteral("Label8"), this);
    btOK = NewNamed<QPushButton>(QStringLiteral("btOK"), QStringLiteral("OK"), this);
    btOK->setDefault(true);
    btCancel = NewNamed<QPushButton>(QStringLiteral("btCancel"), QStringLiteral("Cancel"), this);
    btHelp = NewNamed<QPushButton>(QStringLiteral("btHelp"), QStringLiteral("?"), this);

    pmInterval = new QMenu(this);
    // Menu texts with their minutes. Each must stay within the boxes' range or setValue would
    // clamp it; the longest, one week, is 7 * 1440 = 10080.
    static const std::pair<const char*, int> kIntervals[] = {
        {"1 hour", 60},    {"3 hours", 180},  {"6 hours", 360}, {"12 hours", 720}, {"24 hours", 1440},
        {"36 hours", 2160}, {"2 days", 2880}, {"3 days", 4320}, {"5 days", 7200},  {"1 week", 10080}};
    for (const auto& [text, minutes] : kIntervals) {
        const int m = minutes;
        connect(pmInterval->addAction(QLatin1String(text)), &QAction::triggered, this, [this, m] {
            // Both arrow buttons share this one menu, so the box to fill is the one that the last
            // click stored in MenuTarget.
            if (MenuTarget)
                MenuTarget->setValue(m);
            UpdateSpans();
        });
    }
    // Ties each arrow button to its own box. The lambdas copy the pointers, since the loop's
    // variables are gone by the time of a click.
    for (const auto& pair : {std::pair{btTrackInterval, uNoRptTrack}, std::pair{btArtistInterval, uNoRptArt}}) {
        // Plain variables, not a structured binding: clang before 16 cannot capture one.
        QToolButton* button = pair.first;
        QSpinBox* target = pair.second;
        connect(button, &QToolButton::clicked, this, [this, button, target] {
            // Set before the menu opens, because the menu's actions read it.
            MenuTarget = target;
            PopupMenuBelow(button, pmInterval);
        });
        connect(target, &QSpinBox::valueChanged, this, [this] { UpdateSpans(); });
    }

    auto* grid = new QGridLayout;
    grid->addWidget(cbNoRptTrack, 0, 0);
    grid->addWidget(uNoRptTrack, 0, 1);
    grid->addWidget(btTrackInterval, 0, 2);
    grid->addWidget(Label13, 0, 3);
    grid->addWidget(cbNoRptArtist, 1, 0);
    grid->addWidget(uNoRptArt, 1, 1);
    grid->addWidget(btArtistInterval, 1, 2);
    grid->addWidget(Label8, 1, 3);
    grid->setColumnStretch(3, 1);
    grid->setHorizontalSpacing(4);
    auto* main = new QVBoxLayout(this);
    main->addLayout(grid);
    main->addStretch();
    main->addLayout(ButtonRow(btHelp, btOK, btCancel));
    setMinimumWidth(420);

    connect(btHelp, &QPushButton::clicked, this, &ShowSweeperHelp);
    // The values are stored before the dialog closes, so they are already in PlayerIni when exec
    // returns. Cancel goes straight to reject and leaves them alone.
    connect(btOK, &QPushButton::clicked, this, [this] {
        SaveSettings();
        accept();
    });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TSweeperRptFrm::showEvent(QShowEvent* AEvent)
{
    // The captions are the track-list repeat dialog's, with the sweeper named in the title.
    TranslateForm(this, QStringLiteral("TrackListRepeat.Captions"));
    // This must come after TranslateForm, which supplies the title to be changed. A title holding
    // neither spelling stays as it is.
    QString caption = windowTitle();
    caption.replace(QStringLiteral("Track List"), QStringLiteral("Sweeper"));
    caption.replace(QStringLiteral("TrackList"), QStringLiteral("Sweeper"));
    setWindowTitle(caption);
    ApplyAuxFont(this);
    LoadSettings();
    QDialog::showEvent(AEvent);
}

// Without a PlayerIni the controls keep what they show. Stored times outside the boxes' range are
// clamped on loading.
void TSweeperRptFrm::LoadSettings()
{
    if (const TPlayerIni* ini = PlayerIni()) {
        cbNoRptArtist->setChecked(ini->SwDoNotRepeatArtist);
        uNoRptArt->setValue(ini->SwDoNotRepeatArtistTime);
        cbNoRptTrack->setChecked(ini->SwDoNotRepeatTrack);
        uNoRptTrack->setValue(ini->SwDoNotRepeatTrackTime);
    }
    // Needed although valueChanged is connected: that signal stays silent when the loaded value
    // equals the one shown. A stored time of 0 in a new box would otherwise leave its span label
    // empty.
    UpdateSpans();
}

// The times are stored even when their check boxes are off, so they are there again when the
// option is turned on later. Without a PlayerIni nothing is stored, yet OK still closes the
// dialog.
void TSweeperRptFrm::SaveSettings()
{
    if (TPlayerIni* ini = PlayerIni()) {
        ini->SwDoNotRepeatArtist = cbNoRptArtist->isChecked();
        ini->SwDoNotRepeatArtistTime = uNoRptArt->value();
        ini->SwDoNotRepeatTrack = cbNoRptTrack->isChecked();
        ini->SwDoNotRepeatTrackTime = uNoRptTrack->value();
    }
}

void TSweeperRptFrm::UpdateSpans()
{
    ShowMinutesAsDaysHours(uNoRptTrack, Label13);
    ShowMinutesAsDaysHours(uNoRptArt, Label8);
}

// exec blocks until the dialog is closed, so the dialog and its controls can live on the stack.
bool ShowSweeperRepeatProtection(QWidget* AParent)
{
    TSweeperRptFrm frm(AParent);
    return frm.exec() == QDialog::Accepted;
}
