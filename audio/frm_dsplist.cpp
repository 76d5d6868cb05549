// The add dialog of a DSP chain and the plug-in folders dialog.
#include "audio/frm_dsplist.h"

#include "audio/sv_plugins.h"
#include "controls/qv_confirmcheckbox.h"
#include "foundation/com_systemini.h"
#include "foundation/file_utils.h"
#include "foundation/qv_named.h"
#include "foundation/qv_utils_thread.h"
#include "platform/sys/sys_msgbox.h"

#include <QDesktopServices>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

static bool OpenWithDesktop(const QString& AFolder)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(AFolder));
}
bool (*OpenFolderInFileManager)(const QString& AFolder) = &OpenWithDesktop;

// ---- TDSPListFrm ----

TDSPListFrm::TDSPListFrm(QWidget* AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("DSPListFrm"));
    setWindowTitle(QStringLiteral("DSP"));
    auto* layout = new QVBoxLayout(this);
    chWinamp = NewNamed<TQVConfirmCheckBox>(QStringLiteral("chWinamp"), QStringLiteral("Winamp DSP plug-ins"), this);
    chVST = NewNamed<TQVConfirmCheckBox>(QStringLiteral("chVST"), QStringLiteral("LV2/LADSPA plug-ins"), this);
    auto* switches = new QHBoxLayout;
    switches->addWidget(chWinamp);
    switches->addWidget(chVST);
    switches->addStretch();
    layout->addLayout(switches);
    lvDSP = NewNamed<QListWidget>(QStringLiteral("lvDSP"), this);
    layout->addWidget(lvDSP, 1);
    auto* buttons = new QHBoxLayout;
    btFolders = new QPushButton(QStringLiteral("Plugin folders..."), this);
    btRefresh = new QPushButton(QStringLiteral("Refresh list"), this);
    btRefresh->hide();
    btOK = new QPushButton(QStringLiteral("OK"), this);
    btCancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(btFolders);
    buttons->addWidget(btRefresh);
    buttons->addStretch();
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);
    layout->addLayout(buttons);
    btOK->setDefault(true);
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(lvDSP, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    resize(460, 360);

    auto ask = [](bool turningOff, const QString& text, const QString& caption, bool& allow) {
        if (turningOff)
            allow = MyMessageBox(text, caption, MB_ICONWARNING | MB_OKCANCEL) == IDOK;
    };
    chWinamp->OnBeforeChange = [this, ask](TQVConfirmCheckBox* box, bool& allow) {
        ask(box->isChecked(), QStringLiteral("All Winamp DSP plugins will be stopped. Are you sure?"),
            QStringLiteral("Turn off Winamp plugins"), allow);
    };
    chVST->OnBeforeChange = [this, ask](TQVConfirmCheckBox* box, bool& allow) {
        ask(box->isChecked(), QStringLiteral("All VST plugins will be stopped. Are you sure?"),
            QStringLiteral("Turn off VST plugins"), allow);
    };
    connect(chWinamp, &QCheckBox::toggled, this, [this] { KindChanged(); });
    connect(chVST, &QCheckBox::toggled, this, [this] { KindChanged(); });
    connect(btFolders, &QPushButton::clicked, this, [this] {
        const QString before = GetVSTFolder();
        TPluginFoldersFrm dlg(this);
        if (dlg.exec() != QDialog::Accepted || GetVSTFolder().compare(before, Qt::CaseInsensitive) == 0)
            return;
        TSystemIni* ini = GetPluginSystemIni();
        const bool on = ini->AllowVstPlugins;
        ini->AllowVstPlugins = false;
        RefreshVSTPlugins();
        ini->AllowVstPlugins = on;
        FillList();
    });
}

TDSPListFrm::~TDSPListFrm() = default;

void TDSPListFrm::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    if (FShown)
        return;
    PluginTranslate(this, QStringLiteral("DSPAdd.Captions"), false);
    PluginFormInit(this);
    TSystemIni* ini = GetPluginSystemIni();
    FShown = false;
    chWinamp->setChecked(ini && ini->AllowWinampPlugins);
    chVST->setChecked(ini && ini->AllowVstPlugins);
    FillList();
    FShown = true;
}

void TDSPListFrm::KindChanged()
{
    if (!FShown)
        return;
    TSystemIni* ini = GetPluginSystemIni();
    if (!ini)
        return;
    ini->AllowWinampPlugins = chWinamp->isChecked();
    ini->AllowVstPlugins = chVST->isChecked();
    FillList();
}

void TDSPListFrm::ClickWinamp()
{
    chWinamp->click();
}

void TDSPListFrm::ClickVST()
{
    chVST->click();
}

// The plug-in probe can take seconds: the built-in processors show at once, the plug-ins
// when their probe on a worker is done.
void TDSPListFrm::FillList()
{
    FList = ListAvailableDSPs(false);
    lvDSP->clear();
    for (int i = 0; i < FList->Count(); ++i)
        lvDSP->addItem(FList->GetItem(i)->DispName);
    TSystemIni* ini = GetPluginSystemIni();
    if (ini && ini->AllowVstPlugins && !VSTPlugins()) {
        auto* searching = new QListWidgetItem(QStringLiteral("Searching for plugins..."), lvDSP);
        searching->setFlags(Qt::NoItemFlags);
        RefreshVSTPluginsAsync(this, [this] { FillList(); });
    }
}

const TDSPItemC* TDSPListFrm::SelectedEntry() const
{
    const int row = lvDSP->currentRow();
    return FList && row >= 0 && row < FList->Count() && lvDSP->currentItem() && lvDSP->currentItem()->isSelected()
               ? FList->GetItem(row)
               : nullptr;
}

// ---- TPluginFoldersFrm ----

TPluginFoldersFrm::TPluginFoldersFrm(QWidget* AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("PluginFoldersFrm"));
    setWindowTitle(QStringLiteral("Plugin Location"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    auto* layout = new QVBoxLayout(this);
    auto group = [this, layout](const QString& caption, QLineEdit*& edit, QPushButton*& browse, QPushButton*& open) {
        auto* box = new QGroupBox(caption, this);
        auto* row = new QHBoxLayout(box);
        edit = new QLineEdit(box);
        edit->setMinimumWidth(320);
        browse = new QPushButton(QStringLiteral("..."), box);
        browse->setFixedWidth(32);
        open = new QPushButton(QStringLiteral("open folder"), box);
        row->addWidget(edit, 1);
        row->addWidget(browse);
        row->addWidget(open);
        layout->addWidget(box);
    };
    group(QStringLiteral("Winamp DSP plugins"), edWinamp, btWinampBrowse, btWinampOpen);
    group(QStringLiteral("LV2/LADSPA plugins"), edVST, btVSTBrowse, btVSTOpen);
    edWinamp->setObjectName(QStringLiteral("edWinamp"));
    edVST->setObjectName(QStringLiteral("edVST"));
    edWinamp->setReadOnly(true);
    btWinampBrowse->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    btOK = new QPushButton(QStringLiteral("OK"), this);
    btCancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addStretch();
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);
    layout->addLayout(buttons);
    connect(btOK, &QPushButton::clicked, this, [this] {
        Store();
        accept();
    });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btWinampOpen, &QPushButton::clicked, this, [this] { OpenFolderInFileManager(edWinamp->text()); });
    connect(btVSTBrowse, &QPushButton::clicked, this, [this] {
        QString folder = edVST->text();
        if (BrowseForFolder(folder, this))
            edVST->setText(folder);
    });
    connect(btVSTOpen, &QPushButton::clicked, this, [this] { OpenVSTFolder(); });
    Load();
}

void TPluginFoldersFrm::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    PluginTranslate(this, QStringLiteral("PluginFolders.Captions"), false);
    PluginFormInit(this);
}

void TPluginFoldersFrm::Load()
{
    edWinamp->setText(GetWinampPluginFolder());
    TSystemIni* ini = GetPluginSystemIni();
    edVST->setText(ini ? ini->VSTFolder.join('\n').trimmed() : QString());
}

void TPluginFoldersFrm::Store()
{
    TSystemIni* ini = GetPluginSystemIni();
    if (!ini)
        return;
    QString folder = edVST->text().trimmed();
    if (!folder.isEmpty() && !folder.endsWith('/'))
        folder += '/';
    ini->VSTFolder = QStringList{folder};
}

bool TPluginFoldersFrm::OpenVSTFolder()
{
    const QString folder = edVST->text().trimmed();
    if (folder.isEmpty())
        return false;
    if (!QDir(folder).exists()) {
        if (MyMessageBox(QStringLiteral("Directory does not exist, create?"), QStringLiteral("Create directory"),
                         MB_ICONQUESTION | MB_YESNO) != IDYES)
            return false;
        // As this user: the folder is the user's own choice, nothing here needs more rights.
        if (!QDir().mkpath(folder)) {
            MyMessageBox(QStringLiteral("Unable to create the folder %1").arg(folder), QStringLiteral("Error"),
                         MB_ICONERROR);
            return false;
        }
    }
    return OpenFolderInFileManager(folder);
}
