#pragma once

// The stream archive's settings dialog ("Stream Archive"; language-file section
// "StreamArchive.Captions"). Main thread.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TPlayerIni;

class TStreamArchiveFrm : public QDialog
{
    Q_OBJECT
public:
    // AOverrideSAState: opened by the archive button, which means "record": archiving checked,
    // mic-only unchecked, whatever the settings say.
    TStreamArchiveFrm(TPlayerIni* ASettings, bool AOverrideSAState, QWidget* parent = nullptr);

    QCheckBox* chStreamArchive;
    QCheckBox* chSAMicOnly;
    QLabel* lbSource;
    QComboBox* cbEncSrc;
    QGroupBox* gbCodec;
    QComboBox* cbFormat;
    QComboBox* cbBitrate;
    QLabel* lbKbps;
    QComboBox* cbChannels;
    QComboBox* cbSampleFreq;
    QGroupBox* gbSave;
    QLineEdit* edFolder;
    QPushButton* btFolder;
    QLabel* lbHelp;
    QLabel* lbExampleCaption;
    QLabel* lbExample;
    QCheckBox* chSplitRecs;
    QSpinBox* udSplit;
    QLabel* lbMinutes;
    QPushButton* btOK;
    QPushButton* btCancel;

    // OK's work: stores the settings; false when the overwrite question was answered No (the
    // dialog stays open, the settings are stored all the same).
    bool StoreSettings();
    // The extension of the selected format.
    QString SelectedExtension() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormShow();
    void FormatChanged();
    void TemplateChanged();
    void PickFolder();
    TPlayerIni* FSettings;
    bool FOverrideSAState;
    bool FShown = false;
};

// Opens the dialog modally; after OK switches the archive to StreamArchiveOn and not
// StreamArchiveMicOnly. True after OK.
bool ShowStreamArchiveDialog(TPlayerIni* ASettings, bool AOverrideSAState, QWidget* AParent);
