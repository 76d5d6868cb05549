#include "playout/frm_teaser.h"

#include "audio/sv_presets.h"
#include "foundation/basetype.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/file_utils.h"
#include "foundation/frm_rename.h"
#include "foundation/qv_named.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "playout/frm_itemeditors_util.h"

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdlib>
#include <stdexcept>

// ---- teaser ----

TTeaserFrm::TTeaserFrm(QWidget* AParent)
    : TItemEditorDlg(AParent, QStringLiteral("TeaserFrm"), QStringLiteral("Teaser"), QStringLiteral("Teaser.Captions"))
{
    auto* layout = new QVBoxLayout(this);
    auto* parts = new QGridLayout;
    const auto pathRow = [&](int ARow, const QString& AName, const QString& ACaption, QLineEdit*& AEdit,
                             QToolButton*& AButton) {
        parts->addWidget(new QLabel(ACaption, this), ARow, 0);
        AEdit = new QLineEdit(this);
        AEdit->setObjectName(QStringLiteral("ed") + AName);
        AEdit->setMinimumWidth(360);
        AButton = new QToolButton(this);
        AButton->setObjectName(QStringLiteral("bt") + AName);
        AButton->setText(QStringLiteral("..."));
        parts->addWidget(AEdit, ARow, 1);
        parts->addWidget(AButton, ARow, 2);
    };
    pathRow(0, QStringLiteral("Start"), QStringLiteral("Start"), edStart, btStart);
    pathRow(1, QStringLiteral("Transition"), QStringLiteral("Transition"), edTransition, btTransition);
    chShuffleTransition = NewNamed<QCheckBox>(QStringLiteral("chShuffleTransition"), QStringLiteral("Shuffle tracks"), this);
    parts->addWidget(chShuffleTransition, 2, 1);
    pathRow(3, QStringLiteral("End"), QStringLiteral("End"), edEnd, btEnd);
    layout->addLayout(parts);

    auto* tracks = NewNamed<QGroupBox>(QStringLiteral("gbTracks"), QStringLiteral("Tracks"), this);
    auto* t = new QGridLayout(tracks);
    rbComingUp = NewNamed<QRadioButton>(QStringLiteral("rbComingUp"), QStringLiteral("Coming up next"), tracks);
    t->addWidget(rbComingUp, 0, 0, 1, 3);
    t->addWidget(new QLabel(QStringLiteral("Max tracks to look ahead"), tracks), 1, 0);
    seLookAhead = NewNamed<QSpinBox>(QStringLiteral("seLookAhead"), tracks);
    seLookAhead->setRange(0, 1000);
    t->addWidget(seLookAhead, 1, 1);
    rbFromSource = NewNamed<QRadioButton>(QStringLiteral("rbFromSource"), QStringLiteral("Tracks from a folder or playlist"), tracks);
    t->addWidget(rbFromSource, 2, 0, 1, 3);
    edSource = NewNamed<QLineEdit>(QStringLiteral("edSource"), tracks);
    btSource = NewNamed<QToolButton>(QStringLiteral("btSource"), tracks);
    btSource->setText(QStringLiteral("..."));
    t->addWidget(edSource, 3, 0, 1, 2);
    t->addWidget(btSource, 3, 2);
    chSubfolders = NewNamed<QCheckBox>(QStringLiteral("chSubfolders"), QStringLiteral("Include subfolders"), tracks);
    t->addWidget(chSubfolders, 4, 0);
    layout->addWidget(tracks);

    auto* opts = new QGridLayout;
    opts->addWidget(new QLabel(QStringLiteral("Track count"), this), 0, 0);
    seCount = NewNamed<QSpinBox>(QStringLiteral("seCount"), this);
    seCount->setRange(0, 1000);
    opts->addWidget(seCount, 0, 1);
    chShuffle = NewNamed<QCheckBox>(QStringLiteral("chShuffle"), QStringLiteral("Shuffle tracks"), this);
    opts->addWidget(chShuffle, 0, 2);
    chAutoHook = NewNamed<QCheckBox>(QStringLiteral("chAutoHook"), QStringLiteral("AutoHook for tracks without hook points"), this);
    opts->addWidget(chAutoHook, 1, 0, 1, 2);
    auto* hook = new QHBoxLayout;
    hook->addWidget(new QLabel(QStringLiteral("Duration"), this));
    seHookDuration = NewNamed<QSpinBox>(QStringLiteral("seHookDuration"), this);
    seHookDuration->setRange(0, 3600);
    hook->addWidget(seHookDuration);
    opts->addLayout(hook, 1, 2);
    layout->addLayout(opts);

    auto* row = new QHBoxLayout;
    btSettings = NewNamed<QPushButton>(QStringLiteral("btSettings"), QStringLiteral("Settings..."), this);
    btPreset = NewNamed<QPushButton>(QStringLiteral("btPreset"), QStringLiteral("Preset"), this);
    row->addWidget(btSettings);
    row->addWidget(btPreset);
    row->addStretch();
    layout->addLayout(row);
    AddButtons(layout, QStringLiteral("::/Teasers.htm"));

    pmPreset = NewNamed<QMenu>(QStringLiteral("pmPreset"), this);
    miLoad = pmPreset->addMenu(QStringLiteral("Load"));
    miLoad->setObjectName(QStringLiteral("miLoad"));
    QAction* save = pmPreset->addAction(QStringLiteral("Save..."));
    save->setObjectName(QStringLiteral("miSave"));
    miDelete = pmPreset->addMenu(QStringLiteral("Delete"));
    miDelete->setObjectName(QStringLiteral("miDelete"));
    FPresets = std::make_unique<TPresetManager>(
        PresetFolder(), QStringLiteral("prs"), [this](const QString& AFileName) { LoadPreset(AFileName); }, miDelete,
        miLoad);
    FPresets->UpdateMenus();
    connect(save, &QAction::triggered, this, &TTeaserFrm::SavePresetClick);
    connect(btPreset, &QPushButton::clicked, this, [this] { PopupMenuBelow(btPreset, pmPreset); });
    connect(btSettings, &QPushButton::clicked, this, [this] { ShowTeaserSettings(this); });
    connect(btStart, &QToolButton::clicked, this, [this] { PathMenu(btStart, edStart, true); });
    connect(btTransition, &QToolButton::clicked, this, [this] { PathMenu(btTransition, edTransition, true); });
    connect(btEnd, &QToolButton::clicked, this, [this] { PathMenu(btEnd, edEnd, true); });
    connect(btSource, &QToolButton::clicked, this, [this] { PathMenu(btSource, edSource, false); });

    // A new teaser: the form's defaults.
    seCount->setValue(4);
    seLookAhead->setValue(10);
    seHookDuration->setValue(5);
    chShuffle->setChecked(true);
    chShuffleTransition->setChecked(true);
    rbComingUp->setChecked(true);
}

TTeaserFrm::~TTeaserFrm() = default;

QString TTeaserFrm::PresetFolder()
{
    QString folder = GetDataFolder();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder + QStringLiteral("Presets/Teasers/");
}

void TTeaserFrm::SetFlags(int AFlags)
{
    btSettings->setVisible(!(AFlags & 1));
}

void TTeaserFrm::PathMenu(QToolButton* AButton, QLineEdit* AEdit, bool AFiles)
{
    QMenu menu(this);
    QAction* folder = menu.addAction(QStringLiteral("Select folder..."));
    QAction* playlist = menu.addAction(QStringLiteral("Select playlist..."));
    QAction* file = AFiles ? menu.addAction(QStringLiteral("Select file...")) : nullptr;
    QAction* chosen = menu.exec(AButton->mapToGlobal(QPoint(0, AButton->height())));
    QString path = AEdit->text();
    bool picked = false;
    if (chosen == folder)
        picked = BrowseForFolder(path, this);
    else if (chosen == playlist)
        picked = PickOpenFile(this, QStringLiteral("Playlist|*.m3u;*.m3u8"), path);
    else if (chosen && chosen == file)
        picked = PickOpenFile(this, GetPlayableExtensionsFilter(), path);
    if (picked)
        AEdit->setText(path);
}

bool TTeaserFrm::FillFrom(const QString& AEntry)
{
    TTeaser t;
    if (!IsTeaserItem(AEntry) || !ParseTeaserItem(AEntry, t))
        return false;
    edStart->setText(t.S);
    edTransition->setText(t.T);
    edEnd->setText(t.E);
    (t.TrackSrcType == QLatin1String("P") ? rbComingUp : rbFromSource)->setChecked(true);
    seLookAhead->setValue(t.TrackAhead);
    QString source = t.TrackSrc;
    chSubfolders->setChecked(source.endsWith(u'*'));
    if (source.endsWith(u'*'))
        source.chop(1);
    edSource->setText(source);
    seCount->setValue(t.Cnt);
    chShuffle->setChecked(t.Shuffle);
    chShuffleTransition->setChecked(t.ShuffleTransition);
    chAutoHook->setChecked(t.AutoHook > 0);
    seHookDuration->setValue(std::abs(t.AutoHook) / 1000);
    return true;
}

QString TTeaserFrm::CurrentEntry() const
{
    TTeaser t;
    t.S = edStart->text();
    t.T = edTransition->text();
    t.E = edEnd->text();
    t.TrackSrcType = rbComingUp->isChecked() ? QStringLiteral("P") : QStringLiteral("F");
    t.TrackAhead = seLookAhead->value();
    t.TrackSrc = edSource->text() + (chSubfolders->isChecked() ? QStringLiteral("*") : QString());
    t.Cnt = seCount->value();
    t.Shuffle = chShuffle->isChecked();
    t.AutoHook = seHookDuration->value() * 1000 * (chAutoHook->isChecked() ? 1 : -1);
    t.ShuffleTransition = chShuffleTransition->isChecked();
    return FormatTeaserItem(t);
}

bool TTeaserFrm::CheckPaths()
{
    for (const QLineEdit* edit : {edStart, edTransition, edEnd, edSource})
        if (edit->text().contains(u'|')) {
            MyMessageBox(QStringLiteral("The path must not contain \"|\": ") + edit->text(), QStringLiteral("Error"),
                         MB_ICONERROR);
            return false;
        }
    return true;
}

void TTeaserFrm::btOKClick()
{
    if (!CheckPaths())
        return;
    Entry = CurrentEntry();
    if (TProfileStd* prof = MainProfile())
        prof->TeaserLast = Entry;
    accept();
}

void TTeaserFrm::SavePresetClick()
{
    QString name;
    if (EditorInputQuery(QStringLiteral("Save preset"), name))
        SavePreset(name);
}

bool TTeaserFrm::SavePreset(const QString& AName)
{
    const QString name = RemoveInvalidFileNameChars(AName).trimmed();
    if (name.isEmpty() || name.contains(u'/') || name.contains(QLatin1String(".."))) {
        MyMessageBox(QStringLiteral("Unable to save preset: invalid name \"%1\"").arg(AName), QStringLiteral("Error"),
                     MB_ICONERROR);
        return false;
    }
    if (!CheckPaths())
        return false;
    try {
        if (!QDir().mkpath(PresetFolder()))
            throw std::runtime_error("cannot create the folder " + PresetFolder().toStdString());
        WriteFileAtomic(PresetFolder() + name + QStringLiteral(".prs"), CurrentEntry().toUtf8());
    } catch (const std::exception& e) {
        MyMessageBox(QStringLiteral("Unable to save preset: ") + QString::fromUtf8(e.what()), QStringLiteral("Error"),
                     MB_ICONERROR);
        return false;
    }
    FPresets->UpdateMenus();
    return true;
}

bool TTeaserFrm::LoadPreset(const QString& AFileName)
{
    QFile file(AFileName);
    QString error;
    if (!file.open(QIODevice::ReadOnly))
        error = file.errorString();
    else if (!FillFrom(QString::fromUtf8(file.readAll()).trimmed()))
        error = QStringLiteral("not a teaser entry");
    if (!error.isEmpty()) {
        MyMessageBox(QStringLiteral("Unable to load preset: ") + error, QStringLiteral("Error"), MB_ICONERROR);
        return false;
    }
    return true;
}

// ---- teaser settings ----

TTeaserSettingsFrm::TTeaserSettingsFrm(QWidget* AParent)
    : TItemEditorDlg(AParent, QStringLiteral("TeaserSettingsFrm"), QStringLiteral("Global Teaser Settings"),
                     QStringLiteral("TeaserSettings.Captions"))
{
    auto* layout = new QVBoxLayout(this);
    const auto field = [this](QGridLayout* AGrid, int ARow, const QString& AName, const QString& ACaption) {
        AGrid->addWidget(new QLabel(ACaption, this), ARow, 0);
        auto* s = new QDoubleSpinBox(this);
        s->setObjectName(AName);
        s->setDecimals(3);
        s->setRange(0, 3600);
        s->setSingleStep(0.1);
        AGrid->addWidget(s, ARow, 1);
        AGrid->addWidget(new QLabel(QStringLiteral("sec"), this), ARow, 2);
        return s;
    };
    auto* transitions = NewNamed<QGroupBox>(QStringLiteral("gbTransitions"), QStringLiteral("Transitions"), this);
    auto* tg = new QGridLayout(transitions);
    seFadeIn = field(tg, 0, QStringLiteral("seFadeIn"), QStringLiteral("Fade In"));
    seMix = field(tg, 1, QStringLiteral("seMix"), QStringLiteral("Mix"));
    seFadeOut = field(tg, 2, QStringLiteral("seFadeOut"), QStringLiteral("Fade Out"));
    layout->addWidget(transitions);
    auto* exceptions = NewNamed<QGroupBox>(QStringLiteral("gbExceptions"), QStringLiteral("Track exceptions"), this);
    auto* eg = new QGridLayout(exceptions);
    seExShort = field(eg, 0, QStringLiteral("seExShort"), QStringLiteral("Exclude tracks shorter than"));
    seExLong = field(eg, 1, QStringLiteral("seExLong"), QStringLiteral("Exclude tracks longer than"));
    chExFileTypes = NewNamed<QCheckBox>(QStringLiteral("chExFileTypes"), QStringLiteral("Exclude file types"), exceptions);
    eg->addWidget(chExFileTypes, 2, 0, 1, 3);
    layout->addWidget(exceptions);
    AddButtons(layout);

    if (const TPlayerIni* ps = PlayerIni()) {
        seFadeIn->setValue(ps->VOFadeIn / 1000.0);
        seMix->setValue(ps->VOMix / 1000.0);
        seFadeOut->setValue(ps->VOFadeOut / 1000.0);
        seExShort->setValue(ps->VOExcludeShort / 1000.0);
        seExLong->setValue(ps->VOExcludeLong / 1000.0);
        chExFileTypes->setChecked(ps->VOExFileTypes);
    }
}

void TTeaserSettingsFrm::btOKClick()
{
    if (TPlayerIni* ps = PlayerIni()) {
        const auto ms = [](const QDoubleSpinBox* s) { return int(std::lround(s->value() * 1000)); };
        ps->VOFadeIn = ms(seFadeIn);
        ps->VOMix = ms(seMix);
        ps->VOFadeOut = ms(seFadeOut);
        ps->VOExcludeShort = ms(seExShort);
        ps->VOExcludeLong = ms(seExLong);
        ps->VOExFileTypes = chExFileTypes->isChecked();
    }
    accept();
}

bool EditTeaserItem(QString& AEntry, QString& ATitle, const QString& AOldEntry, int AFlags)
{
    AEntry.clear();
    ATitle.clear();
    TTeaserFrm form;
    form.SetFlags(AFlags);
    const TProfileStd* prof = MainProfile();
    form.FillFrom(!AOldEntry.isEmpty() ? AOldEntry : prof ? prof->TeaserLast : QString());
    if (RunEditorDialog(&form) != QDialog::Accepted)
        return false;
    AEntry = form.Entry;
    return true;
}

bool ShowTeaserSettings(QWidget* AParent)
{
    TTeaserSettingsFrm form(AParent);
    return RunEditorDialog(&form) == QDialog::Accepted;
}
