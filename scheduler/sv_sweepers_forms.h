#pragma once

// The sweeper dialogs: the sweeper options of one event (TFillersFrm, filled and read
// back by the event editor; it never writes into a live event) and the program-wide
// sweeper repeat protection (TSweeperRptFrm). Main thread only.

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;
class QToolButton;

// An event's sweeper options as the dialog shows them.
struct TFillerOptions
{
    QString Folder;     // FillersSource
    int MaxAmount = 90; // FillerMaxAmount, seconds
    bool Recurse = true;
    bool AllowMax = false;
};

class TFillersFrm : public QDialog
{
public:
    explicit TFillersFrm(QWidget* AParent = nullptr);
    void SetValues(const TFillerOptions& AValues);
    TFillerOptions Values() const;

    QLineEdit* edFillers;
    QToolButton* Button3;
    QLabel *Label1, *Label2, *Label3;
    QSpinBox* uFillerAmt; // the up-down and its edit Edit1 in one
    QCheckBox *chSubfolders, *chAllowMax;
    QPushButton *btRepeat, *btHelp, *btOK, *btCancel;

protected:
    void showEvent(QShowEvent* AEvent) override;
};

class TSweeperRptFrm : public QDialog
{
public:
    explicit TSweeperRptFrm(QWidget* AParent = nullptr);
    void LoadSettings(); // what showing the dialog does
    void SaveSettings(); // what OK does
    void UpdateSpans();

    QCheckBox *cbNoRptTrack, *cbNoRptArtist;
    QSpinBox *uNoRptTrack, *uNoRptArt; // Edit4 and Edit7 with their up-downs
    QToolButton *btTrackInterval, *btArtistInterval;
    QLabel *Label13, *Label8; // the spans in days and hours
    QMenu* pmInterval;
    QPushButton *btOK, *btCancel, *btHelp;
    QSpinBox* MenuTarget = nullptr; // the up-down whose button opened the interval menu

protected:
    void showEvent(QShowEvent* AEvent) override;
};
