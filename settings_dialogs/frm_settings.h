#pragma once

// The settings dialog: a tree of categories, one page per category in a page control
// with hidden tabs, loading at show and the OK sequence with its save order, the
// re-initialisation of confirmed outputs and the restart question. Main thread.
#include "settings_dialogs/sd_pages.h"

#include "foundation/sv_services.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <array>
#include <functional>
#include <vector>
#include <QFont>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TQVPageControl;
class TStartupOptionsFrm;
class TSidechainFrm;

// What the dialog does to the running system, replaceable by tests. Defaults: the real calls.
struct TSettingsDialogHooks
{
    std::function<int(const QString& AText, const QString& ACaption, uint32_t AFlags)> MessageBox;
    std::function<void()> SaveSystemIni;
    std::function<void()> SavePlayerIni; // called with the broadcast lock held
    std::function<void(int ARole)> InitMainOutputs; // throws on failure
    std::function<void()> ReapplyMainVolume;
    std::function<void(int AOutput)> ReportDeviceInitErrors;
    std::function<bool()> NoRealOutputDevices;
    std::function<void()> UpdateMixerFlags;
    std::function<void(bool ALogarithmic)> SetVolumeCurve;
    std::function<void(int APriority)> SetProcessPriority; // 0 idle, 1 normal, 2 high
    std::function<void(QWidget* AMainWindow, bool AOn)> SetTaskbarButton;
    std::function<void(const QString& AStep)> Trace; // each step of OK, for tests
    std::function<int(QDialog* ADialog)> ExecDialog;  // a modal sub-dialog: QDialog::exec
    std::function<QString(QWidget* AParent)> PictureFileDialog; // the chosen picture file, empty for none
};
TSettingsDialogHooks& SettingsDialogHooks();
void ResetSettingsDialogHooks();

// Pages are made by factories registered per page index and sub-page (-1: no sub-page);
// the other settings pages register theirs at start-up. Answers the factory it replaced.
TSettingsPageFactory RegisterSettingsPage(int APageIndex, int ASubPage, TSettingsPageFactory AFactory);

class TfrmSettings : public QDialog
{
public:
    explicit TfrmSettings(QWidget* AOwner);
    ~TfrmSettings() override;

    // Creation steps 2-7: translation, the "Settings.Other" combos, the tree's texts and data.
    void Create();

    // Show steps 1-7: fonts, tree, ItemSel, loading, flags. Called by showEvent, and by
    // tests that drive the dialog without exec().
    void FormShow();
    // The OK handler; true when the dialog closed with OK.
    bool Button1Click();
    void SelectNode(int ANodeIndex); // -1 selects none
    int SelectedNode() const;
    int CurrentPageIndex() const;
    int CurrentSubPage() const; // -1 for pages without sub-pages
    QString TitleText() const;
    QString CurrentHelpTopic() const;
    void HelpClick();
    void DoInitSecondaryForm();
    // The page, made (and, once shown, loaded) on first use; null for an empty page.
    ISettingsPage* Page(int APageIndex, int ASubPage = -1);
    bool PageMade(int APageIndex, int ASubPage = -1) const;
    void MakeAllPages(); // as if every node had been shown
    TStartupOptionsFrm* StartupOptions(); // made on first use
    TSidechainFrm* Sidechain();           // made on first use
    void AddRestartDevice(int ARole) { RestartDevicesIdx << ARole; }
    TSettingsDialogResult Result() const;

    // Fields.
    int ItemSel = 0;
    bool InitFinished = false;
    bool NeedRestart = false;
    QList<int> RestartDevicesIdx;
    bool Prv_NoRealOutDevices = false;
    TStartupOptionsFrm* StartupOptionsFrm = nullptr;
    TSidechainFrm* SidechainFrm = nullptr;
    bool NeedReinitDtmf = false;
    bool EncoderSrcChanged = false;
    bool FInputChanged = false;
    bool EncoderTitleFormatChanged = false;
    bool PlaylistTitleFormatChanged = false;
    bool RestartRequested = false; // AskRestart answered Yes and the guard can run

    // Controls.
    QTreeWidget* TreeView1;
    QLabel* lbTitle;
    TQVPageControl* pcSettings;
    TQVPageControl* PageControl1;  // Playback: Devices, Miscellaneous, Fading
    TQVPageControl* QVPageControl1; // View: Settings, Style
    TQVPageControl* QVPageControl2; // Broadcast: encoders, metadata
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnHelp;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void done(int AResult) override;

private:
    void BuildTree();
    void RebuildCombos();
    void TreeView1Change();
    void AskRestart();
    void StopTimers();
    QList<QTreeWidgetItem*> Nodes() const;
    void RebuildCombos(QWidget* ARoot);
    void ShareDeviceCaptions();

    struct TSlot
    {
        int Page;
        int Sub; // -1: a page without sub-pages
        QWidget* Holder;
        TSettingsPageFactory Factory;
        TSettingsPageNeeded Needed;
        ISettingsPage* P = nullptr;
    };
    TSlot* Slot(int APageIndex, int ASubPage);
    ISettingsPage* MakePage(TSlot& ASlot);
    QList<ISettingsPage*> MadePages() const; // in page order: General first

    static constexpr int PageCount = 15;
    std::vector<TSlot> FSlots;
    bool FCreated = false; // Create() has translated the dialog
    bool FShown = false;
    bool FLoaded = false; // show has loaded the pages: later ones load when made
    bool FTimersRunning = false;
    QFont FFontBefore, FFontAfter; // the dialog's font before and after the profile's
};

// Creation steps 1-7: a translated dialog with its tree, owned by AOwner.
TfrmSettings* CreateSettingsDialog(QWidget* AOwner);

// Empty when the guard program exists and is executable, else the reason.
QString CheckGuardProgram();

// Installs the dialog as the settings-dialogs service (null: removes it).
void InstallSettingsDialogsServices();
void UninstallSettingsDialogsServices();
