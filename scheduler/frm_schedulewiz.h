#pragma once

// The command wizard: composes one action line for an event by a few choices on
// seven pages. It only composes text; it runs nothing but the playlist generator
// from its link. Main thread only.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QToolButton;

class TScheduleWizFrm : public QDialog
{
    Q_OBJECT
public:
    explicit TScheduleWizFrm(QWidget* AParent = nullptr);

    QString Res;

    // For the actions dialog and the Insert command dialog.
    void DisableGeneration();
    void NextClick();
    void PrevClick();
    int Page() const;
    void FillTemplateList();
    // The generator link: false (and a message) when the program is missing.
    bool StartGenerator();
    // The result of page 4 for the current choices.
    QString GenerateResult() const;

    QStackedWidget* PageControl1;
    QPushButton* Button1; // < Prev
    QPushButton* Button2; // Next >
    QPushButton* Button3; // Cancel
    // Page 0.
    QRadioButton *RadioButton1, *RadioButton2, *RadioButton3, *RadioButton4, *RadioButton5, *RadioButton10,
        *RadioButton11, *RadioButton12, *RadioButton13, *RadioButton9, *RadioButton16, *rbWizRelay;
    // Page 1.
    QRadioButton *RadioButton6, *RadioButton7, *RadioButton8, *rbSettingsBackup, *rbChangeEncoderSrc,
        *rbStopAllOverlays;
    QSpinBox *UpDown1, *UpDown2;
    QLineEdit* edBackupFN;
    QToolButton* Button5;
    QComboBox* cbEncSrc;
    QLabel* Label2;
    // Page 2.
    QRadioButton *RadioButton14, *RadioButton15, *rbTeaser, *RadioButton17;
    // Page 3.
    QRadioButton *rbTrackList, *rbGetFile;
    QComboBox* cbGetFileMethod;
    QCheckBox* chGetFileDelete;
    QLineEdit* edGetFileFolder;
    QToolButton* Button4;
    QLabel *lbGetFileSelect, *lbGetFileFolder;
    // Page 4.
    QLabel *Label4, *Label5;
    QComboBox* ComboBox1;
    QCheckBox* chGenOnly;
    QLabel* lbGenPlaylistFN;
    QLineEdit* edGenFilename;
    QToolButton* Button6;
    // Page 5.
    QLineEdit *edDownloadUrl, *edDownloadSave;
    QCheckBox* chDownloadPodcast;
    QToolButton* Button7;
    // Page 6.
    QRadioButton *rbRelayStart, *rbRelayStop;
    QLineEdit* edRelayURL;
    QLabel* lbRelayURL;

protected:
    void showEvent(QShowEvent* AEvent) override;
    bool eventFilter(QObject* AObject, QEvent* AEvent) override;

private:
    void MakeChoicePages();
    void MakeSourcePages();
    void ConnectControls();
    int NextFromStart(bool& AFinish);
    void UpdateGetFileControls();
    QString FMediaFilter;
};

// The wizard as the Insert command dialog opens it (generation disabled); true after OK.
bool RunScheduleWizard(QWidget* AParent, QString& ARes, bool ADisableGeneration);
