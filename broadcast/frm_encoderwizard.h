#pragma once

// The connection wizard ("Connection"): composes a broadcast output's server text and password
// from a few questions by server kind and writes them into the encoder editor that opened it;
// for the hosting service it looks the account up over HTTPS (TCloudThread) and fills in the
// server, password, metadata encoding and statistics settings. Main thread, except the lookup.
#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class TEncoderEditFrm;

// Where the hosting service lives. The maker's service is a constant; tests point it at a
// local server. Hosts from the list are used only as single labels under Domain.
struct TCloudService
{
    QString ListUrl;  // the server list, an https address ending in "/cloudsrv"
    QString Domain;   // the accounts live on "https://<label>." Domain
    int Port = 443;
    int TimeoutMs = 15000;
};
void SetCloudService(const TCloudService& AService); // main thread, before a lookup
TCloudService CloudService();

// The lookup's result, as the wizard acts on it.
struct TCloudResult
{
    QString Err;    // the list could not be had
    QStringList Res; // "ERR" per failed host, or the answer that ended the search
};
// Blocks: the whole lookup for one account (the worker's body). Any thread.
TCloudResult RunCloudLookup(const QString& AUser, const QString& APassword);
// Whether a list entry may carry the password: one host label (letters, digits, hyphens, 1..63).
bool IsCloudHostLabel(const QString& AHost);

// The editor fields an account answer fills; false when it holds no usable element.
struct TCloudAccount
{
    QString Host, Port, Password;
};
bool ParseCloudAnswer(const QByteArray& AXml, TCloudAccount& AAccount);

class TEncoderWizardFrm : public QDialog
{
    Q_OBJECT
public:
    TEncoderWizardFrm(TEncoderEditFrm* ARef_E, QWidget* parent = nullptr);
    ~TEncoderWizardFrm() override;

    TEncoderEditFrm* Ref_E;
    QString LangFilePath;
    std::function<void(QWidget*)> InitFunction;
    bool CloudInProgress = false;
    int Kind = 0; // 1 SHOUTcast v1, 2 SHOUTcast v2, 3 Icecast or hosting, 4 Windows Media, 5 built-in

    QStackedWidget* Pages;
    // page 0
    QRadioButton* rbShoutcast1;
    QRadioButton* rbShoutcast2;
    QRadioButton* rbIcecast;
    QRadioButton* rbWindowsMedia;
    QRadioButton* rbBuiltIn;
    QRadioButton* rbCloud;
    // page 1
    QLineEdit* Edit1; // address
    QSpinBox* sePort;
    QLineEdit* Edit3; // user
    QLineEdit* Edit4; // password
    QLabel* lbEdit5;
    QLineEdit* Edit5; // SID or mount
    // page 2
    QSpinBox* seIntPort;
    QSpinBox* seIntMax;
    QRadioButton* rbAnyClient;
    QRadioButton* rbLocalOnly;
    // page 3
    QRadioButton* rbPush;
    QRadioButton* rbPull;
    // page 4
    QLineEdit* Edit9;
    QLineEdit* Edit10;
    QLineEdit* Edit11;
    QLineEdit* Edit12;
    // page 5
    QSpinBox* seWmaPort;
    QSpinBox* seWmaMax;
    // page 6
    QLineEdit* edCloudUser;
    QLineEdit* edCloudPass;
    QLabel* lbCloudLink;
    QProgressBar* pbCloud;

    QPushButton* btPrev;
    QPushButton* btNext;
    QPushButton* btCancel;

    void Next();
    void Prev();
    // Waits (pumping events) until a running lookup has ended; for tests and closing.
    void WaitForLookup();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void Preselect();
    void Go(int APage, bool AFinish);
    void ShowError(const QString& AText, uint32_t AIcon);
    void LookupDone(const TCloudResult& AResult);
    void ApplyAccount(const TCloudAccount& AAccount);
    bool FShown = false;
    QString FLetter = QStringLiteral("A"); // the built-in server's access letter found at the start
    class TCloudThread* FThread = nullptr;
};

// Opens the wizard modally over the editor.
void ShowEncoderWizard(TEncoderEditFrm* AEditor);
