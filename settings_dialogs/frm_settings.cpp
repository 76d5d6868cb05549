// The settings dialog frame: tree, pages, show, OK sequence and the restart question.
#include "settings_dialogs/frm_settings.h"
#include "settings_dialogs/frm_hotkey.h"

#include "settings_dialogs/fr_settings_general.h"
#include "settings_dialogs/fr_settings_playback.h"
#include "settings_dialogs/fr_settings_broadcast.h"
#include "settings_dialogs/fr_settings_dtmf_remote_scheduler_relay.h"
#include "settings_dialogs/fr_settings_recording.h"
#include "settings_dialogs/fr_settings_silence_video_controls.h"
#include "settings_dialogs/fr_settings_style.h"
#include "settings_dialogs/fr_settings_view.h"
#include "settings_dialogs/fr_settings_filetypes.h"
#include "settings_dialogs/fr_settings_logfiles.h"
#include "settings_dialogs/frm_micdsp.h"
#include "audio/frm_dspmanager.h"
#include "settings_dialogs/frm_sidechain.h"
#include "settings_dialogs/frm_startupoptions.h"

#include "audio/audio_main.h"
#include "audio/frm_crossfade.h"
#include "controls/qvpagecontrol.h"
#include "controls/taskbar_buttons.h"
#include "foundation/com_broadcast.h"
#include "foundation/com_playerini.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/inifiles.h"
#include "foundation/qv_auxfont.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_system.h"
#include "platform/sound/sound.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Top-level nodes after creation, before the FX node goes: caption, children.
struct TNodeDef
{
    // Runs the settings window: a tree selects pages, which registered factories build when they
    // are first needed. CreateSettingsDialog constructs the window and then calls Create for texts
    // and nodes; the first show runs FormShow, which makes the pages needed at once, selects the
    // requested node and loads them. MakePage gives a later page the steps it missed, told by
    // FCreated, FShown and FLoaded. OK validates all made pages, then stores them, saves the
    // settings files and restarts changed outputs. Result passes the outcome to the opener, and
    // SettingsDialogHooks holds the replaceable calls to the outside.
    const char* Text;
    // One less than the page's sub-pages, because the top node itself stands for sub-page 0:
    // Playback has three sub-pages and 2 children.
    int Children;
};
// Create stores each node's position here as its data, and that number is the page index. The
// order must therefore match pageNames, HelpTopics and the factory keys.
const TNodeDef NodeDefs[] = {
    {"General", 0},          {"File Types", 0}, {"Playback", 2}, {"FX", 0},       {"Recording", 0},
    {"View", 1},             {"Silence Detector", 0}, {"Broadcast", 1}, {"Log Files", 0}, {"Video", 0},
    {"Controls", 0},         {"DTMF", 0},       {"API", 0},      {"Scheduler", 0}, {"Relay", 0},
};

// Help topics by page index.
const char* const HelpTopics[] = {
    "general.htm", "file_types.htm", "playback.htm", "fx.htm", "microphone___line-in.htm",
    "view.htm", "silence_detector.htm", "broadcast.htm", "log_files___reports.htm", "video.htm",
    "controls.htm", "dtmf.htm", "remote_control_api.htm", "schedule_settings.htm", "relay.htm",
};

// The combos filled from "Settings.Other": name, key prefix, count (-1: one per item), rebuilt.
struct TComboDef
{
    // The combo's object name; RebuildCombos finds it by this.
    const char* Name;
    const char* Prefix;
    int Count;
    // True: the items are cleared and read anew. False: only the texts of existing items change,
    // which keeps any data attached to them.
    bool Rebuilt;
};
// "cbClose" with prefix "cl" and count 2 takes its items from the keys "cl0" and "cl1".
const TComboDef ComboDefs[] = {
    {"cbClose", "cl", 2, true},          {"cbVolumeType", "vl", 2, true},
    {"cbFNColumn", "fncol", 3, true},    {"cbPlayFunction", "pb", 2, true},
    {"cbMouseDblFunction", "mc", 5, true}, {"cbReplayGain", "rg", 3, true},
    {"cbDTMFChannelMode", "dtmfch", 4, true}, {"cbTitleUpdatePeriod", "tu", 2, true},
    {"cbAddInfoStorage", "ai", 3, false}, {"cbFTTitle", "fttitle", 3, false},
    {"cbIdentSearch", "ident", 2, false}, {"cbNPVis", "npvis", -1, false},
};

// Sub is -1 for a page without sub-pages, otherwise the tab index in the page's container.
struct TPageKey
{
    int Page, Sub;
    // QMap needs a strict order: first by page, then by sub-page, so {2, 1} comes before {2, 2}
    // and both before {4, -1}.
    bool operator<(const TPageKey& o) const { return Page != o.Page ? Page < o.Page : Sub < o.Sub; }
};
QMap<TPageKey, TSettingsPageFactory>& Factories()
{
    // The dialog's constructor copies these into its slots, so a factory registered later reaches
    // only dialogs made after that. Page 3 has no entry and its holder stays empty.
    static QMap<TPageKey, TSettingsPageFactory> f{{{0, -1}, &CreateGeneralSettingsPage},
                                                 {{2, 0}, &CreatePlaybackDevicesPage},
                                                 {{2, 1}, &CreatePlaybackMiscPage},
                                                 {{2, 2}, &CreatePlaybackFadingPage},
                                                 {{7, 0}, &CreateBroadcastEncodersPage},
                                                 {{7, 1}, &CreateBroadcastMetadataPage},
                                                 {{11, -1}, &CreateDTMFSettingsPage},
                                                 {{12, -1}, &CreateRemoteSettingsPage},
                                                 {{13, -1}, &CreateSchedulerSettingsPage},
                                                 {{14, -1}, &CreateRelaySettingsPage},
                                                 {{4, -1}, &CreateRecordingPage},
                                                 {{5, 0}, &CreateViewSettingsPage},
                                                 {{5, 1}, &CreateStylePage},
                                                 {{6, -1}, &CreateSilencePage},
                                                 {{9, -1}, &CreateVideoPage},
                                                 {{10, -1}, &CreateControlsPage},
                                                 {{1, -1}, &CreateFileTypesSettingsPage},
                                                 {{8, -1}, &CreateLogFilesSettingsPage}};
    return f;
}

// Pages whose loading would change stored values or whose validation would refuse them:
// made at show even when not seen.
QMap<TPageKey, TSettingsPageNeeded>& NeededPages()
{
    // A page missing here gets a null function in its slot, and the show then has no reason to
    // make it early unless it is General or the selected page.
    static QMap<TPageKey, TSettingsPageNeeded> n{{{1, -1}, &FileTypesSettingsPageNeeded},
                                                 {{2, 0}, &PlaybackDevicesPageNeeded},
                                                 {{2, 1}, &PlaybackMiscPageNeeded},
                                                 {{5, 0}, &ViewSettingsPageNeeded},
                                                 {{6, -1}, &SilencePageNeeded},
                                                 {{10, -1}, &ControlsPageNeeded},
                                                 {{11, -1}, &DTMFSettingsPageNeeded}};
    return n;
}

void DefaultPriority(int APriority)
{
    // A refused priority is only logged; the caller is not told.
    if (!RunAtPriority(APriority))
        qWarning().noquote() << QStringLiteral("Priority %1 not set: %2")
                                    .arg(APriority)
                                    .arg(QString::fromLocal8Bit(std::strerror(errno)));
}

TSettingsDialogHooks DefaultDialogHooks()
{
    // The lambdas look up Audio(), SystemIni() and the like when they are called, not now. The
    // table can therefore be built before those exist, and a hook whose object is missing does
    // nothing.
    TSettingsDialogHooks h;
    h.MessageBox = [](const QString& t, const QString& c, uint32_t f) { return MyMessageBox(t, c, f); };
    h.SaveSystemIni = [] {
        if (TSystemIni* s = SystemIni())
            s->Save();
    };
    h.SavePlayerIni = [] {
        if (TPlayerIni* p = PlayerIni())
            p->Save();
    };
    h.InitMainOutputs = [](int ARole) {
        if (TAudio* a = Audio())
            a->InitMainOutputs(ARole);
    };
    h.ReapplyMainVolume = [] {
        if (TMainWindowServices* m = MainWindowServices())
            m->ReapplyMainVolume();
    };
    h.ReportDeviceInitErrors = [](int AOutput) { ::ReportDeviceInitErrors(AOutput); };
    h.NoRealOutputDevices = [] { return ::NoRealOutputDevices(); };
    h.UpdateMixerFlags = [] {
        if (TAudio* a = Audio())
            a->UpdateMixerFlags();
    };
    h.SetVolumeCurve = [](bool ALog) { SndSetConfig(sndConfigCurve, ALog ? 1 : 0); };
    h.SetProcessPriority = &DefaultPriority;
    h.SetTaskbarButton = [](QWidget* AMain, bool AOn) {
        if (!AMain)
            return;
        if (AOn)
            AddTaskbarTab(AMain);
        else
            DeleteTaskbarTab(AMain);
    };
    h.Trace = [](const QString&) {};
    h.ExecDialog = [](QDialog* ADialog) { return ADialog->exec(); };
    h.PictureFileDialog = [](QWidget* AParent) {
        return QFileDialog::getOpenFileName(AParent, QString(), QString(),
                                            QStringLiteral("Pictures (*.png *.jpg *.jpeg *.bmp *.gif)"));
    };
    return h;
}

} // namespace

TSettingsDialogHooks& SettingsDialogHooks()
{
    static TSettingsDialogHooks h = DefaultDialogHooks();
    return h;
}

void ResetSettingsDialogHooks()
{
    // Assigns into the same table, so references to it stay valid and see the defaults.
    SettingsDialogHooks() = DefaultDialogHooks();
}

TSettingsPageFactory RegisterSettingsPage(int APageIndex, int ASubPage, TSettingsPageFactory AFactory)
{
    // Returns the factory that was registered before, or null for a new key, so the caller can put
    // it back later.
    return std::exchange(Factories()[{APageIndex, ASubPage}], AFactory);
}

// ---- Creation ---------------------------------------------------------------------------

TfrmSettings::TfrmSettings(QWidget* AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(QStringLiteral("Settings"));
    setModal(true);
    // The profile's dialog font before any control exists, so that controls take it as
    // they are made instead of being changed one by one at show (which applies it again).
    ApplyAuxFont(this);
    TreeView1 = new QTreeWidget(this);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setFixedWidth(190);
    lbTitle = new QLabel(this);
    lbTitle->setObjectName(QStringLiteral("lbTitle"));
    // Starts from the dialog font applied above, so the title grows with it: 10 points become 13.
    QFont tf = lbTitle->font();
    tf.setBold(true);
    tf.setPointSizeF(tf.pointSizeF() * 1.3);
    lbTitle->setFont(tf);
    pcSettings = new TQVPageControl(this);
    pcSettings->setObjectName(QStringLiteral("pcSettings"));
    PageControl1 = new TQVPageControl(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    QVPageControl1 = new TQVPageControl(this);
    QVPageControl1->setObjectName(QStringLiteral("QVPageControl1"));
    QVPageControl2 = new TQVPageControl(this);
    QVPageControl2->setObjectName(QStringLiteral("QVPageControl2"));

    // Indexed by page. The number inside a name is not the index: "ts08" is page 7.
    static const char* const pageNames[PageCount] = {"t00_Gen", "t01_FileType", "t02_Playback", "z_unused", "ts04",
                                                     "ts05", "ts06", "ts08", "ts09", "ts10", "ts12", "ts13",
                                                     "ts14", "ts15", "ts16"};
    struct TSubDef
    {
        int Page;
        TQVPageControl* Container;
        QStringList Names;
    };
    // The order of the names is the tab order and so the sub-page number in the factory keys:
    // Fading is {2, 2}. TreeView1Change and CurrentSubPage repeat this pairing of pages and
    // containers and must agree with it.
    const TSubDef subs[] = {
        {2, PageControl1, {QStringLiteral("Devices"), QStringLiteral("Miscellaneous"), QStringLiteral("Fading")}},
        {5, QVPageControl1, {QStringLiteral("Settings"), QStringLiteral("Style")}},
        {7, QVPageControl2, {QStringLiteral("Encoders"), QStringLiteral("Metadata")}},
    };
    // Holders of the pages, which are made on first show (an empty holder stays blank).
    for (int i = 0; i < PageCount; ++i) {
        auto* page = new QWidget(pcSettings);
        page->setObjectName(QString::fromLatin1(pageNames[i]));
        const TSubDef* sub = nullptr;
        for (const TSubDef& s : subs)
            if (s.Page == i)
                sub = &s;
        if (sub) {
            auto* lay = new QVBoxLayout(page);
            lay->setContentsMargins(0, 0, 0, 0);
            lay->addWidget(sub->Container);
            for (int k = 0; k < sub->Names.size(); ++k) {
                auto* sp = new QWidget(sub->Container);
                sp->setObjectName(pageNames[i] + QStringLiteral("_%1").arg(k));
                // Without a factory there is no slot, and Page() then returns null. FSlots is
                // filled only in this constructor; MakePage holds a reference into it while a page
                // is built, so it must not grow later.
                if (TSettingsPageFactory f = Factories().value({i, k}))
                    FSlots.push_back({i, k, sp, f, NeededPages().value({i, k})});
                sub->Container->addTab(sp, sub->Names[k]);
            }
            sub->Container->Loaded();
        } else if (TSettingsPageFactory f = Factories().value({i, -1})) {
            FSlots.push_back({i, -1, page, f, NeededPages().value({i, -1})});
        }
        pcSettings->addTab(page, QString()); // hidden tabs: the tree names the pages
    }
    pcSettings->Loaded();

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("Button1"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("Button2"));
    btnHelp = new QPushButton(QStringLiteral("?"), this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    btnHelp->setMaximumWidth(40);
    connect(btnOK, &QPushButton::clicked, this, [this] {
        if (Button1Click())
            accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, &TfrmSettings::HelpClick);

    auto* right = new QVBoxLayout;
    right->addWidget(lbTitle);
    right->addWidget(pcSettings, 1);
    auto* top = new QHBoxLayout;
    top->addWidget(TreeView1);
    top->addLayout(right, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(btnHelp);
    bottom->addStretch();
    bottom->addWidget(btnOK);
    bottom->addWidget(btnCancel);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(top, 1);
    lay->addLayout(bottom);
    resize(820, 600);

    BuildTree();
    // Connected after the tree is filled, so that filling it cannot start the making of pages.
    connect(TreeView1, &QTreeWidget::currentItemChanged, this, [this] { TreeView1Change(); });
}

TfrmSettings::~TfrmSettings()
{
    // The child widgets still exist here; QWidget's destructor deletes them after this body.
    StopTimers();
}

void TfrmSettings::BuildTree()
{
    QList<QTreeWidgetItem*> top;
    for (const TNodeDef& d : NodeDefs) {
        auto* item = new QTreeWidgetItem(TreeView1, {QString::fromLatin1(d.Text)});
        // Left without text: FormShow names the children after the tabs they stand for.
        for (int c = 0; c < d.Children; ++c)
            new QTreeWidgetItem(item, {QString()});
        top << item;
    }
}

// ARoot is the whole dialog in Create, or a single page that MakePage adds later. Combos that are
// not found under it are skipped.
void TfrmSettings::RebuildCombos(QWidget* ARoot)
{
    const TSystemIni* sys = SystemIni();
    const QString langFile =
        GetProgramFolder() + QStringLiteral("Lang/") + (sys ? sys->LangDir() : QStringLiteral("En")) + QStringLiteral("/lang.ini");
    const TMemIniFile ini(langFile);
    const QString section = QStringLiteral("Settings.Other");
    for (const TComboDef& d : ComboDefs) {
        auto* cb = ARoot->findChild<QComboBox*>(QString::fromLatin1(d.Name));
        if (!cb)
            continue;
        const QString prefix = QString::fromLatin1(d.Prefix);
        // Clearing and refilling would otherwise fire the change handlers as if the user had
        // chosen something.
        const QSignalBlocker block(cb);
        const int sel = cb->currentIndex();
        if (d.Rebuilt) {
            cb->clear();
            // A missing key still adds an item, shown as "-", so the indexes of the items after it
            // do not shift.
            for (int i = 0; i < d.Count; ++i)
                cb->addItem(ini.ReadString(section, prefix + QString::number(i), QStringLiteral("-")));
        } else {
            // Renames only items that exist: a count of 3 on a combo with two items touches 0 and
            // 1. A missing key keeps the item's present text.
            const int n = d.Count < 0 ? cb->count() : std::min(d.Count, cb->count());
            for (int i = 0; i < n; ++i)
                cb->setItemText(i, ini.ReadString(section, prefix + QString::number(i), cb->itemText(i)));
        }
        // clear() dropped the selection. It is put back within the new range: 4 becomes 2 when
        // three items are left, and -1 (nothing chosen) stays -1.
        cb->setCurrentIndex(std::min(sel, cb->count() - 1));
    }
}

// Runs once per dialog, and the order of the steps counts: steps 4 and 5 find nodes by their first
// row numbers, which step 6 shifts. A second run would delete another node.
void TfrmSettings::Create()
{
    // 2. Texts of the dialog and its frames.
    TranslateForm(this, QStringLiteral("Settings.Captions"), true);
    // 3. The combos of the language file's "Settings.Other".
    RebuildCombos(this);
    // 4. Top-level nodes: caption "GroupName<k>", data k.
    const QString langFile = GetLangFileName();
    const TMemIniFile lang(langFile);
    for (int k = 0; k < TreeView1->topLevelItemCount(); ++k) {
        QTreeWidgetItem* n = TreeView1->topLevelItem(k);
        // A caption missing in the language file keeps the built-in English text.
        n->setText(0, lang.ReadString(QStringLiteral("Settings.Captions"), QStringLiteral("GroupName%1").arg(k), n->text(0)));
        // From here on the data gives the page index, not the row, since the rows shift when a
        // node is deleted.
        n->setData(0, Qt::UserRole, k);
    }
    // 5. The scheduler node takes the main window's scheduler menu caption.
    if (QWidget* owner = parentWidget())
        if (auto* mn = owner->findChild<QAction*>(QStringLiteral("mnScheduler")))
            TreeView1->topLevelItem(13)->setText(0, QString(mn->text()).remove('&'));
    // 6. The FX node goes: it swaps text and data with Recording, and the second is deleted.
    QTreeWidgetItem* fx = TreeView1->topLevelItem(3);
    QTreeWidgetItem* rec = TreeView1->topLevelItem(4);
    const QString t = fx->text(0);
    const QVariant d = fx->data(0, Qt::UserRole);
    fx->setText(0, rec->text(0));
    fx->setData(0, Qt::UserRole, rec->data(0, Qt::UserRole));
    rec->setText(0, t);
    rec->setData(0, Qt::UserRole, d);
    // Row 3 now reads Recording with data 4, and the FX node in row 4 is deleted. The rows behind
    // move up by one: View is in row 4 but keeps data 5.
    delete rec;
    // 7. The device buttons share the main output button's caption (pages that have them).
    ShareDeviceCaptions();
    // Pages made earlier were covered by the steps above; from now on MakePage translates each new
    // page and fills its combos itself.
    FCreated = true;
}

// Works on the whole dialog each time, so MakePage can call it again when a later page brings
// device buttons.
void TfrmSettings::ShareDeviceCaptions()
{
    QString caption;
    if (auto* main = findChild<QPushButton*>(QStringLiteral("btnChangeMain"))) {
        caption = main->text();
    } else {
        // The playback page is not made yet: its button's caption as translation gives it.
        QWidget tmp;
        auto* b = new QPushButton(QStringLiteral("Change..."), &tmp);
        b->setObjectName(QStringLiteral("btnChangeMain"));
        TranslateForm(&tmp, QStringLiteral("Settings.Captions"));
        caption = b->text();
    }
    // A button takes part through its "deviceChange" property; the main button is left out, as it
    // is the source of the caption.
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->objectName() != QLatin1String("btnChangeMain") && b->property("deviceChange").toBool())
            b->setText(caption);
}

TfrmSettings* CreateSettingsDialog(QWidget* AOwner)
{
    // The caller gets the ownership and may delete the dialog before AOwner goes, as
    // ShowSettingsDialog does.
    auto* f = new TfrmSettings(AOwner);
    f->Create();
    return f;
}

void TfrmSettings::DoInitSecondaryForm()
{
    SetFormFontDefault(this);
}

// ---- Show -------------------------------------------------------------------------------

QList<QTreeWidgetItem*> TfrmSettings::Nodes() const
{
    // Lists each top node followed by its children, which gives the numbering of ItemSel and
    // SelectNode. After Create: General 0, File Types 1, Playback 2 with its children 3 and 4,
    // Recording 5, View 6.
    QList<QTreeWidgetItem*> r;
    for (int i = 0; i < TreeView1->topLevelItemCount(); ++i) {
        QTreeWidgetItem* t = TreeView1->topLevelItem(i);
        r << t;
        for (int c = 0; c < t->childCount(); ++c)
            r << t->child(c);
    }
    return r;
}

void TfrmSettings::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    // Only the first show loads. Showing the window again must not write stored values over what
    // the user has typed.
    if (!FShown)
        FormShow();
}

void TfrmSettings::FormShow()
{
    FShown = true;
    TSettingsDialogHooks& h = SettingsDialogHooks();
    // Pages made before the node's own: General, whose OK steps run at every OK, and those
    // whose loading normalises stored values.
    for (TSlot& s : FSlots)
        if (!s.P && (s.Page == 0 || (s.Needed && s.Needed())))
            MakePage(s);
    // 1. Fonts; the previous "no real outputs" state.
    FFontBefore = font();
    ApplyAuxFont(this);
    // Both fonts are kept for MakePage, which repeats this change on pages made later.
    FFontAfter = font();
    // Taken before OK can restart any output; Button1Click compares it with the state afterwards
    // and asks for a restart when the two differ.
    Prv_NoRealOutDevices = h.NoRealOutputDevices();
    // 2. Tree expanded; children named after their sub-pages.
    TreeView1->expandAll();
    // These are rows, not page indexes: after Create row 4 is View and row 6 Broadcast. Tab 0
    // belongs to the top node, so the first child takes the caption of tab 1.
    QTreeWidgetItem* playback = TreeView1->topLevelItem(2);
    playback->child(0)->setText(0, PageControl1->tabText(1));
    playback->child(1)->setText(0, PageControl1->tabText(2));
    TreeView1->topLevelItem(4)->child(0)->setText(0, QVPageControl1->tabText(1));
    TreeView1->topLevelItem(6)->child(0)->setText(0, QVPageControl2->tabText(1));
    // 3. The node asked for.
    SelectNode(ItemSel >= 0 && ItemSel < Nodes().size() ? ItemSel : -1);
    // 4.-5. Loading.
    InitFinished = true;
    // Collected after the selection, which may have made one more page. MakePage does not load
    // while FLoaded is false, so each page in this list is loaded once, here.
    const QList<ISettingsPage*> pages = MadePages();
    for (ISettingsPage* p : pages)
        p->LoadPage();
    // A loop of its own, so no page's timers start before all these pages are loaded.
    for (ISettingsPage* p : pages)
        p->StartTimers();
    FTimersRunning = true;
    // From here on MakePage loads a new page itself.
    FLoaded = true;
    // 6. Loading ticks boxes whose handlers raise these.
    NeedRestart = false;
    NeedReinitDtmf = false;
    // 7. Screen readers read hints of buttons without captions.
    if (const TSystemIni* sys = SystemIni(); sys && sys->ScreenReaderMode)
        SetEmptyButtonCaptionsFromHints(this);
}

void TfrmSettings::SelectNode(int ANodeIndex)
{
    const QList<QTreeWidgetItem*> nodes = Nodes();
    if (ANodeIndex < 0 || ANodeIndex >= nodes.size()) {
        // Clears the selection; TreeView1Change returns early for a null node, so the page on view
        // stays.
        TreeView1->setCurrentItem(nullptr);
        return;
    }
    TreeView1->setCurrentItem(nodes[ANodeIndex]);
    // Called directly too, because setCurrentItem emits nothing when the node is already current.
    // If the signal did come, this second run finds the page made and sets the same state again.
    TreeView1Change();
}

int TfrmSettings::SelectedNode() const
{
    // With no current node indexOf finds nothing and returns -1, which SelectNode takes as "none".
    return Nodes().indexOf(TreeView1->currentItem());
}

void TfrmSettings::TreeView1Change()
{
    QTreeWidgetItem* n = TreeView1->currentItem();
    if (!n)
        return;
    // Only top nodes carry a page index, so a child is looked up through its parent.
    QTreeWidgetItem* top = n->parent() ? n->parent() : n;
    const int page = top->data(0, Qt::UserRole).toInt();
    TQVPageControl* sub = page == 2 ? PageControl1 : page == 5 ? QVPageControl1 : page == 7 ? QVPageControl2 : nullptr;
    QString title = top->text(0);
    if (n->parent()) {
        // Only pages 2, 5 and 7 have child nodes, so sub is set here. The first child is tab 1, as
        // tab 0 belongs to the top node.
        sub->SetPageIndex(top->indexOfChild(n) + 1);
        title += QStringLiteral(" - ") + n->text(0);
    } else if (sub) {
        sub->SetPageIndex(0);
    }
    lbTitle->setText(title);
    // Makes the page, if it has a factory, before its holder comes into view. The sub-page is read
    // after SetPageIndex above, so it is the new one.
    Page(page, sub ? sub->currentIndex() : -1);
    pcSettings->SetPageIndex(page);
}

int TfrmSettings::CurrentPageIndex() const
{
    return pcSettings->currentIndex();
}

int TfrmSettings::CurrentSubPage() const
{
    const int page = CurrentPageIndex();
    TQVPageControl* sub = page == 2 ? PageControl1 : page == 5 ? QVPageControl1 : page == 7 ? QVPageControl2 : nullptr;
    // The -1 for a page without sub-pages is the same value that the slots use as key.
    return sub ? sub->currentIndex() : -1;
}

QString TfrmSettings::TitleText() const
{
    return lbTitle->text();
}

TfrmSettings::TSlot* TfrmSettings::Slot(int APageIndex, int ASubPage)
{
    // Any negative ASubPage counts as -1, the key of pages without sub-pages.
    for (TSlot& s : FSlots)
        if (s.Page == APageIndex && s.Sub == (ASubPage < 0 ? -1 : ASubPage))
            return &s;
    return nullptr;
}

// Asking for a page makes it if needed; PageMade answers without that effect. Null means that no
// factory was registered for it.
ISettingsPage* TfrmSettings::Page(int APageIndex, int ASubPage)
{
    TSlot* s = Slot(APageIndex, ASubPage);
    return !s ? nullptr : s->P ? s->P : MakePage(*s);
}

bool TfrmSettings::PageMade(int APageIndex, int ASubPage) const
{
    for (const TSlot& s : FSlots)
        if (s.Page == APageIndex && s.Sub == (ASubPage < 0 ? -1 : ASubPage))
            return s.P;
    return false;
}

void TfrmSettings::MakeAllPages()
{
    for (TSlot& s : FSlots)
        if (!s.P)
            MakePage(s);
}

QList<ISettingsPage*> TfrmSettings::MadePages() const
{
    // Slot order is page order, then sub-page order, so General comes first. The OK sequence
    // relies on this.
    QList<ISettingsPage*> r;
    for (const TSlot& s : FSlots)
        if (s.P)
            r << s.P;
    return r;
}

ISettingsPage* TfrmSettings::MakePage(TSlot& ASlot)
{
    ISettingsPage* p = ASlot.Factory(this, ASlot.Holder);
    // Recorded before the steps below, so code that asks Page() for this page while it loads gets
    // it instead of a second one.
    ASlot.P = p;
    QWidget* w = p->Widget();
    auto* lay = new QVBoxLayout(ASlot.Holder);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(w);
    // What creation and show did to the pages made with them.
    if (FCreated) {
        TranslateForm(w, QStringLiteral("Settings.Captions"), true);
        RebuildCombos(w);
        const QList<QPushButton*> buttons = w->findChildren<QPushButton*>();
        // Setting the captions searches the whole dialog, so it is done only when this page brings
        // a device button.
        if (std::any_of(buttons.begin(), buttons.end(), [](QPushButton* b) { return b->property("deviceChange").toBool(); }))
            ShareDeviceCaptions();
    }
    // ApplyAuxFont ran before this page existed; this passes the same change of font on to its
    // widgets.
    if (FShown)
        FollowFormFont(w, FFontBefore, FFontAfter);
    if (FLoaded) {
        // Loading raises no flags (show step 6).
        const bool restart = NeedRestart, dtmf = NeedReinitDtmf;
        p->LoadPage();
        // Put back rather than cleared: a restart that another page has already asked for must
        // survive the loading of this one.
        NeedRestart = restart;
        NeedReinitDtmf = dtmf;
        // False again once the dialog has closed, so a page made after that starts no timers that
        // nobody would stop.
        if (FTimersRunning)
            p->StartTimers();
        if (const TSystemIni* sys = SystemIni(); sys && sys->ScreenReaderMode)
            SetEmptyButtonCaptionsFromHints(w);
    }
    return p;
}

QString TfrmSettings::CurrentHelpTopic() const
{
    const int page = CurrentPageIndex();
    const int sub = CurrentSubPage();
    // Decided here by page and sub-page, before the page itself is asked.
    if (page == 7 && sub == 1)
        return QStringLiteral("metadata.htm");
    // Page() may have to make the page, which a const method cannot do without the cast.
    if (ISettingsPage* p = const_cast<TfrmSettings*>(this)->Page(page, sub >= 0 ? sub : -1))
        return p->HelpTopic(sub);
    // Reached when the page has no slot. The range check also covers -1, the index when no page is
    // current.
    return page >= 0 && page < PageCount ? QString::fromLatin1(HelpTopics[page]) : QString();
}

void TfrmSettings::HelpClick()
{
    ShowHelpTopic(GetHelpFileName(), CurrentHelpTopic());
}

TStartupOptionsFrm* TfrmSettings::StartupOptions()
{
    // Made on the first request and kept as a child of the dialog, so later calls return the same
    // window with its state.
    if (!StartupOptionsFrm)
        StartupOptionsFrm = new TStartupOptionsFrm(this);
    return StartupOptionsFrm;
}

TSidechainFrm* TfrmSettings::Sidechain()
{
    // Stays null until someone asks for it, and Button1Click updates its settings only when it was
    // made.
    if (!SidechainFrm)
        SidechainFrm = new TSidechainFrm(this);
    return SidechainFrm;
}

// ---- OK ---------------------------------------------------------------------------------

bool TfrmSettings::Button1Click()
{
    TSettingsDialogHooks& h = SettingsDialogHooks();
    // 1. Validation: a page that refuses keeps the dialog open, nothing written.
    const QList<ISettingsPage*> pages = MadePages();
    // A loop of its own before any StorePage: if the third page refused inside a common loop, the
    // first two would already be stored. Pages never made take no part, and their stored values
    // stand; this is why FormShow makes the pages that NeededPages picks.
    for (ISettingsPage* p : pages)
        if (!p->ValidatePage())
            return false;
    // 2. General first (it writes the start-up options itself), 3. every other page.
    for (ISettingsPage* p : pages)
        p->StorePage();
    h.Trace(QStringLiteral("pages stored"));
    if (SidechainFrm) {
        SidechainFrm->UpdateSettings();
        h.Trace(QStringLiteral("sidechain"));
    }
    // 4.-5. The settings files; player.ini under the broadcast lock.
    h.SaveSystemIni();
    {
        // Held for this one save and released at the brace, before devices are reopened and
        // message boxes wait for the user.
        TBroadcastLock lock;
        h.SavePlayerIni();
    }
    // 6. Outputs whose device dialog was confirmed, repeats included.
    for (const int role : RestartDevicesIdx) {
        // Caught for each output, so one device that fails is reported and the remaining ones are
        // still tried.
        try {
            h.InitMainOutputs(role);
        } catch (const std::exception& e) {
            h.MessageBox(QStringLiteral("Unable to reinit ASIO device: ") + QString::fromUtf8(e.what()),
                         QStringLiteral("Error"), MB_OK | MB_ICONERROR);
        }
    }
    // Done once after the last output, and skipped when no device dialog was confirmed.
    if (!RestartDevicesIdx.isEmpty()) {
        h.ReapplyMainVolume();
        h.ReportDeviceInitErrors(-1);
    }
    // 7.-9.
    if (h.NoRealOutputDevices() != Prv_NoRealOutDevices)
        NeedRestart = true;
    h.UpdateMixerFlags();
    // Comes last, when everything is stored and saved. Whatever the user answers, the method
    // returns true and the dialog closes.
    if (NeedRestart)
        AskRestart();
    return true;
}

// Returns the reason why the guard program cannot be used, as text for the message box. An empty
// string means that the file exists, is a regular file and is executable.
QString CheckGuardProgram()
{
    const QFileInfo fi(GetGuardProgramFileName());
    if (!fi.exists())
        return QStringLiteral("\"%1\" does not exist.").arg(fi.filePath());
    if (!fi.isFile() || !fi.isExecutable())
        return QStringLiteral("\"%1\" is not executable.").arg(fi.filePath());
    return QString();
}

void TfrmSettings::AskRestart()
{
    TSettingsDialogHooks& h = SettingsDialogHooks();
    h.Trace(QStringLiteral("AskRestart"));
    if (h.MessageBox(MsgStr(33), QStringLiteral("Restart required"), MB_YESNO | MB_ICONWARNING) != IDYES)
        return;
    // Checked before the flag is set, so the program does not close for a restart that could not
    // be carried out.
    const QString reason = CheckGuardProgram();
    if (!reason.isEmpty()) {
        h.MessageBox(QStringLiteral("Unable to restart Selvantro: ") + reason, QStringLiteral("Error"), MB_OK | MB_ICONERROR);
        return;
    }
    // The opener saves, closes through the normal close sequence and starts the guard.
    RestartRequested = true;
}

void TfrmSettings::StopTimers()
{
    // Both done() and the destructor come here; the flag turns the second call into a no-op.
    if (!FTimersRunning)
        return;
    FTimersRunning = false;
    for (ISettingsPage* p : MadePages())
        p->StopTimers();
}

void TfrmSettings::done(int AResult)
{
    // accept() and reject() both pass through done(), so the timers stop on either way out.
    StopTimers();
    QDialog::done(AResult);
}

TSettingsDialogResult TfrmSettings::Result() const
{
    TSettingsDialogResult r;
    // Meaningful after exec() has returned; before that, result() does not tell how the dialog
    // ended.
    r.Ok = result() == QDialog::Accepted;
    r.InputChanged = FInputChanged;
    r.NeedReinitDtmf = NeedReinitDtmf;
    r.EncoderSrcChanged = EncoderSrcChanged;
    r.EncoderTitleFormatChanged = EncoderTitleFormatChanged;
    r.PlaylistTitleFormatChanged = PlaylistTitleFormatChanged;
    // A restart counts only together with OK. The other flags are passed on as they stand, even
    // after Cancel, so the opener has to look at Ok as well.
    r.RestartRequested = r.Ok && RestartRequested;
    return r;
}

// ---- The service ------------------------------------------------------------------------

namespace {

class TSettingsDialogsImpl : public TSettingsDialogsServices
{
public:
    TSettingsDialogResult ShowSettingsDialog(int32_t ACatIdx, QWidget* AParent) override
    {
        std::unique_ptr<TfrmSettings> f(CreateSettingsDialog(AParent));
        // Must be set before exec(), since the first show reads it. A number outside the node list
        // selects nothing.
        f->ItemSel = ACatIdx;
        f->exec();
        // The result is copied out before the unique_ptr deletes the dialog.
        return f->Result();
    }
    // Makes the DSP window on first use. The frame belongs to that window, so the pointer is dead
    // after FreeMicDSPForm.
    QWidget* MicDSPFrame() override { return MicDSPForm()->DSPManager; }
    void ShowHotKeysDialog(QWidget* AParent) override { ::ShowHotKeysDialog(AParent); }
};

TSettingsDialogsImpl& Impl()
{
    // A static object, so the address given to InstallServices stays valid until the program
    // exits.
    static TSettingsDialogsImpl impl;
    return impl;
}

} // namespace

void InstallSettingsDialogsServices()
{
    InstallServices<TSettingsDialogsServices>(&Impl());
    // The crossfade window's "edit file types" goes through the main window, which asks
    // the settings permission as every other entry does.
    CrossfadeEditTypesCallback = [] {
        // 1 is File Types, in the tree's numbering as well as in the page order.
        if (TMainWindowServices* m = MainWindowServices())
            m->OpenSettingsWindow(1);
    };
}

void UninstallSettingsDialogsServices()
{
    InstallServices<TSettingsDialogsServices>(nullptr);
    // Cleared along with the service; otherwise the crossfade window could still ask for a
    // settings window that has no service behind it.
    CrossfadeEditTypesCallback = nullptr;
}
