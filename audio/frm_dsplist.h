#pragma once

// The add dialog of a DSP chain (the processors that can be added, and the switches of
// the plug-in kinds) and the plug-in folders dialog. Both modal, main thread.
#include <QDialog>
#include <memory>

#include "foundation/com_dspitems.h"

class QLineEdit;
class QListWidget;
class QPushButton;
class TQVConfirmCheckBox;

class TDSPListFrm : public QDialog
{
public:
    explicit TDSPListFrm(QWidget* AParent = nullptr);
    ~TDSPListFrm() override;
    void FillList();
    const TDSPItemC* SelectedEntry() const; // null when no row is selected
    // The switches as the user clicks them (asks before switching a kind off).
    void ClickWinamp();
    void ClickVST();

    TQVConfirmCheckBox* chWinamp;
    TQVConfirmCheckBox* chVST;
    QListWidget* lvDSP;
    QPushButton *btFolders, *btRefresh, *btOK, *btCancel;

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    void KindChanged();
    std::unique_ptr<TDSPItemsC> FList;
    bool FShown = false;
};

class TPluginFoldersFrm : public QDialog
{
public:
    explicit TPluginFoldersFrm(QWidget* AParent = nullptr);
    void Load();
    void Store(); // what OK does
    // "open folder" of the plug-in folder: creates a missing one (after asking) as this user.
    bool OpenVSTFolder();

    QLineEdit* edWinamp;
    QLineEdit* edVST;
    QPushButton *btWinampBrowse, *btWinampOpen, *btVSTBrowse, *btVSTOpen, *btOK, *btCancel;

protected:
    void showEvent(QShowEvent* AEvent) override;
};

// Opens a folder in the desktop's file manager; replaceable for tests.
extern bool (*OpenFolderInFileManager)(const QString& AFolder);
