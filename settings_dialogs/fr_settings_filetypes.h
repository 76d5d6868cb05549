#pragma once

// The File Types page of the settings dialog: the profile's file types from the third
// on, edited in place (every change is stored into the type at once; Cancel keeps it).
// Main thread.
#include "settings_dialogs/sd_pages.h"

#include "foundation/basetype.h"
#include "foundation/com_collections.h"

#include <QFrame>
#include <QListWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class TLBar;
class TfrmSettings;
class TFileTypesSettingsFr;

// The list: drops only from itself, handed to the page (Qt's own item move is not used).
class TFileTypeList : public QListWidget
{
public:
    TFileTypeList(TFileTypesSettingsFr* APage, QWidget* AParent);

protected:
    void dragEnterEvent(QDragEnterEvent* AEvent) override;
    void dragMoveEvent(QDragMoveEvent* AEvent) override;
    void dropEvent(QDropEvent* AEvent) override;

private:
    TFileTypesSettingsFr* FPage;
};

class TFileTypesSettingsFr : public QFrame, public ISettingsPage
{
public:
    TFileTypesSettingsFr(TfrmSettings* ADialog, QWidget* AParent);

    QWidget* Widget() override { return this; }
    void LoadPage() override;
    bool ValidatePage() override;
    void StorePage() override {} // every change is stored at once
    QString HelpTopic(int) const override { return QStringLiteral("file_types.htm"); }

    void FillFileTypeList(bool ASelectFirst);
    void LoadFileTypeEditor();
    void StoreFileType();
    // The preview's colours (resolved TColor values of the panel).
    void SetPreviewColors(TColor AFont, TColor ABack);
    TColor PreviewFont() const { return FFontColor; }
    TColor PreviewBack() const { return FBackColor; }
    void ChangeFontColor();
    void ChangeBackColor();
    void ResetColors();
    void AddClick();
    void DeleteClick();
    void AddDefaultClick();
    void SkipListClick(bool ABefore);
    void FolderClick();
    void BedClick();
    void PanelClick();
    // A drop of the selected row on row ATarget (-1: outside any row).
    void DropOn(int ATarget);
    TPlFileType* SelectedType() const;

    TFileTypeList* ListView1;
    QLineEdit* ed_Name;
    QLineEdit* ed_ID;
    QLabel* lbIdentSearch;
    QComboBox* cbIdentSearch;
    QLineEdit* edFileTypeFolder;
    QPushButton* btFileTypeFolder;
    QLabel* Panel1;
    QMenu* pmColors;
    QPushButton* Button8;
    TLBar* tb_adamp;
    QComboBox* cbFTTitle;
    QLineEdit* edFTTitleFormat;
    QCheckBox* chIncludeInReport;
    QCheckBox* chVoiceTrack;
    QCheckBox* chUseBed;
    QLineEdit* edBedFilename;
    QPushButton* btBedFilename;
    QLabel* lbBedLevel;
    TLBar* tbFTBedLevel;
    QCheckBox* chSkipAfterScheduled;
    QCheckBox* chSkipAfterFileTypes;
    QPushButton* btSkipFT;
    QCheckBox* chSkipBeforeFileTypes;
    QPushButton* btSkipBeforeFT;
    QPushButton* BitBtn8;
    QPushButton* BitBtn9;
    QPushButton* btAddDefault;

protected:
    bool eventFilter(QObject* AObject, QEvent* AEvent) override;

private:
    TFileTypesArray* Types() const;
    void PaintRow(int ARow);
    void UpdateEditorEnabled();
    QList<QWidget*> EditorControls() const;
    TColor PlaylistFontColor() const;
    TColor PlaylistBackColor() const;
    bool ChooseColor(TColor& AColor);

    TfrmSettings* FDialog;
    bool FLoading = false;
    TColor FFontColor = 0;
    TColor FBackColor = 0;
};

ISettingsPage* CreateFileTypesSettingsPage(TfrmSettings* ADialog, QWidget* AParent);
// Validation refuses a file type without identifier.
bool FileTypesSettingsPageNeeded();
