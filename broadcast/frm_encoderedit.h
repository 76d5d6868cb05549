#pragma once

// The encoder editor ("Encoder"): edits one broadcast output, new or existing, on four pages
// (connection, station info, metadata, statistics), and restarts a running output after a
// confirmed change. Main thread; the output's fields are read and written under the broadcast lock.
#include <QDialog>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class TBroadcastSettings;

// What the opener hands the editor.
struct TEncoderEditOpener
{
    int Idx = -1; // the output's index; -1 for a new one
    TBroadcastSettings* BroadcastSettings = nullptr;
    QString HelpFilePath, LangFilePath, LangFileSect;
    std::function<void(QWidget*)> InitFunction;
    QString sConfirm = QStringLiteral("Encoder settings have been changed. Reconnection required for the changes "
                                      "to take effect. Reconnect now?");
    // Opens the connection wizard over the editor (ShowEncoderWizard when empty).
    std::function<void(class TEncoderEditFrm*)> OpenWizard;
};

class TEncoderEditFrm : public QDialog
{
    Q_OBJECT
public:
    TEncoderEditFrm(const TEncoderEditOpener& AOpener, QWidget* parent = nullptr);

    TEncoderEditOpener Opener;
    bool EncoderChanged = false;

    QTabWidget* PageControl;
    // Connection
    QLineEdit* ed_server;
    QLineEdit* ed_Password;
    QCheckBox* chShowPassword;
    QCheckBox* chk_public;
    QComboBox* cbFormat;
    QLabel* lbBitrate;
    QComboBox* cb_Bitrate;
    QComboBox* cbSampleFreq;
    QComboBox* cbChans;
    QLineEdit* edDisplayName;
    QSpinBox* udReconnect;
    QPushButton* btWizard;
    QLabel* lbPassword;
    // Station Info
    QLineEdit* ed_title;
    QLineEdit* ed_url;
    QLineEdit* ed_desc;
    QLineEdit* ed_genre;
    QLineEdit* ed_ICQ;
    QLineEdit* ed_AIM;
    QLineEdit* ed_IRC;
    QCheckBox* chOverrideInfo;
    // Metadata
    QComboBox* cbMetaEnc;
    QCheckBox* chDoNotSendMetadata;
    QCheckBox* chCustomTitleFormat;
    QLineEdit* edCustomTitleFormat;
    QPushButton* btTitleHelp;
    // Statistics
    QRadioButton* rbStatsFromServer;
    QRadioButton* rbStatsFromRelay;
    QLabel* lbRelayServerType;
    QComboBox* cbRelayServerType;
    QLabel* lbRelayServerAddress;
    QLineEdit* edRelayServerAddress;
    QLabel* lbRelayPort;
    QLineEdit* edRelayPort;
    QLabel* lbRelayMount;
    QLineEdit* edRelayMount;
    QLabel* lbAdminPass;
    QLineEdit* ed_adminpass;
    QCheckBox* chShowAdminPass;
    QPushButton* btOK;
    QPushButton* btCancel;

    // OK's work: stores the fields, asks to reconnect a running output that changed, restarts it
    // on Yes. The dialog then closes.
    void ApplyOK();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void ServerChanged();
    void FormatChanged();
    void StatsChoiceChanged();
    void RelayTypeChanged();
    int WmaPosition() const; // the "WMA" entry's position, -1 when none
    int StoredFormatPosition(int AFormat) const;
    bool FShown = false;
    bool FFilling = false;
};
