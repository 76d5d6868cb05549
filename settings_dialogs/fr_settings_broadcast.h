#pragma once

// The Broadcast pages of the settings dialog: the encoders sub-page (the live outputs list,
// the broadcast source and connection options) and the metadata sub-page (station texts and
// the title sent to the servers). Main thread; every access to the outputs holds the
// broadcast lock.
#include "settings_dialogs/sd_binding.h"
#include "settings_dialogs/sd_pages.h"

#include <QFrame>
#include <QTimer>
#include <QTreeWidget>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class TBroadcastOutput;
class TfrmSettings;

// The outputs list: drops come only from the list itself and move the selected row onto
// the target row through OnDropOn; the list never moves its rows by itself.
class TEncoderListView : public QTreeWidget
{
public:
    explicit TEncoderListView(QWidget* AParent);
    std::function<void(int ATargetRow)> OnDropOn;

protected:
    void dragEnterEvent(QDragEnterEvent* AEvent) override;
    void dragMoveEvent(QDragMoveEvent* AEvent) override;
    void dropEvent(QDropEvent* AEvent) override;
};

class TBroadcastSettingsFr : public QFrame, public ISettingsPage
{
public:
    TBroadcastSettingsFr(TfrmSettings* ADialog, QWidget* AParent);
    ~TBroadcastSettingsFr() override;

    QWidget* Widget() override { return this; }
    void LoadPage() override;
    void StorePage() override;
    void StartTimers() override;
    void StopTimers() override;
    QString HelpTopic(int) const override { return QStringLiteral("broadcast.htm"); }

    // Refills the list from the outputs, under the broadcast lock.
    void FillEncoderList();
    // One tick of the status timer.
    void UpdateStatus();
    void AddEncoder();
    void EditEncoder();
    void DeleteEncoder();
    // Moves the selected output to ATargetRow's position.
    void DropOn(int ATargetRow);
    void ShowCustomEncodersList();
    bool StatusTimerActive() const { return tmrStatus.isActive(); }

    QCheckBox* chEnableBroadcast;
    TEncoderListView* lvEncoders;
    QPushButton* btnAddEncoder;
    QPushButton* btnEditEncoder;
    QPushButton* btnDeleteEncoder;
    QComboBox* cbBroadcastSource;
    QCheckBox* chPlayIntro;
    QLineEdit* edIntroFile;
    QPushButton* btnIntroFile;
    QCheckBox* chShowOnAir;
    QCheckBox* chStartPlaybackOnConnect;
    QCheckBox* chReconnectImmediately;
    QPushButton* btnAdvanced;
    QFrame* pnAdvanced;
    QLineEdit* edBroadcastProxy;
    QPushButton* btnCustomEncoders;

    bool bInUpdateList = false;

private:
    // An output taken out by Delete: freed with its statistics after OK, put back by Cancel.
    struct TDeletedOutput
    {
        TBroadcastOutput* Output;
        int Index;
    };
    void ItemChanged(QTreeWidgetItem* AItem, int AColumn);
    void OpenEditor(int AIndex);
    void DialogFinished(bool AAccepted, bool ARefill);
    TfrmSettings* FDialog;
    TSettingsBinder FBinder;
    QTimer tmrStatus;
    int FLoadedSource = 0;
    bool FStored = false;
    std::vector<TDeletedOutput> FDeleted;
};

class TMetadataSettingsFr : public QFrame, public ISettingsPage
{
public:
    TMetadataSettingsFr(TfrmSettings* ADialog, QWidget* AParent);

    QWidget* Widget() override { return this; }
    void LoadPage() override;
    void StorePage() override;
    QString HelpTopic(int) const override { return QStringLiteral("metadata.htm"); }

    QLineEdit* edStreamTitle;
    QLineEdit* edStreamUrl;
    QLineEdit* edStreamDescription;
    QLineEdit* edStreamGenre;
    QLineEdit* edICQ;
    QLineEdit* edAIM;
    QLineEdit* edIRC;
    QLineEdit* edStationLogo;
    QPushButton* btnStationLogo;
    QCheckBox* chSendTrackArtwork;
    QComboBox* cbTitleUpdatePeriod;
    QSpinBox* edTitleUpdatePeriod;
    QLabel* lbTitleUpdateSec;
    QPlainTextEdit* mmTitleFormat;

private:
    void UpdatePeriodVisibility();
    TfrmSettings* FDialog;
    TSettingsBinder FBinder;
};

ISettingsPage* CreateBroadcastEncodersPage(TfrmSettings* ADialog, QWidget* AParent);
ISettingsPage* CreateBroadcastMetadataPage(TfrmSettings* ADialog, QWidget* AParent);

// The file dialog of the intro file ("..."): the chosen file, empty for none. Tests set their own.
using TIntroFileDialog = std::function<QString(QWidget* AParent, const QString& ACurrent)>;
void SetIntroFileDialog(TIntroFileDialog ADialog); // empty: the real one
