#pragma once

// The Log Files page of the settings dialog: the daily play report, the HTTP request
// list (changed in place at once, kept after Cancel) and the now-playing export to a
// file and FTP. Main thread.
#include "settings_dialogs/sd_binding.h"
#include "settings_dialogs/sd_pages.h"

#include <QFrame>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class TfrmSettings;

class TLogFilesSettingsFr : public QFrame, public ISettingsPage
{
public:
    TLogFilesSettingsFr(TfrmSettings* ADialog, QWidget* AParent);

    QWidget* Widget() override { return this; }
    void LoadPage() override;
    void StorePage() override;
    QString HelpTopic(int) const override { return QStringLiteral("log_files___reports.htm"); }

    void FillHTTPRequestList();
    void UpdateExportEnabled();
    void ReportFolderClick();
    void ExportFileClick();
    void ArtworkFileClick();
    // The request window on AIdx (-1: a new request); the list is refilled after OK.
    void EditRequest(int AIdx);
    void DeleteRequestClick();
    QList<QWidget*> ExportControls() const;

    QLineEdit* edReportFolder;
    QPushButton* btReportFolder;
    QCheckBox* chMakeReport;
    QCheckBox* chTrackNumber;
    QCheckBox* chStoreTrackInfo;
    QCheckBox* chHTTPOn;
    QListWidget* lvHTTPRequests;
    QPushButton* btHTTPAdd;
    QPushButton* btHTTPEdit;
    QPushButton* btHTTPDelete;
    QPushButton* btEmailSettings;
    QCheckBox* chEnableExport;
    QLineEdit* edExportFile;
    QPushButton* btExportFile;
    QComboBox* cbExportFormat;
    QCheckBox* chIncludeNextTrack;
    QCheckBox* chArtworkExport;
    QLineEdit* edArtworkFile;
    QPushButton* btArtworkFile;
    QCheckBox* chFTPOn;
    QPushButton* btFTPSettings;
    QPushButton* btDefaultArtwork;

private:
    TfrmSettings* FDialog;
    TSettingsBinder FBinder;
    bool FUpdatingHTTP = false;
};

ISettingsPage* CreateLogFilesSettingsPage(TfrmSettings* ADialog, QWidget* AParent);
