#pragma once

// The request wizard: builds the address of an HTTP request entry for one of two
// outside services (a station directory's now-playing interface, or a microblog post
// through our relay). Main thread.
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;

// The two endpoints (https addresses of ours); tests may point them elsewhere.
struct TWizardEndpoints
{
    QString StationDirectory;
    QString Microblog;
};
TWizardEndpoints& WizardEndpoints();
void ResetWizardEndpoints();

class TNotificationWizardFrm : public QDialog
{
public:
    explicit TNotificationWizardFrm(QWidget* AParent);
    void NextClick(); // "Next >" on the first page, "Finish" on a service's page
    void PrevClick();
    int PageIndex() const;
    // The addresses that "Finish" builds from the boxes.
    QString StationDirectoryUrl() const;
    QString MicroblogUrl() const;

    // After "Finish": the address built; empty otherwise.
    QString Url;

    QStackedWidget* Pages;
    QRadioButton* rbStationDirectory;
    QRadioButton* rbMicroblog;
    QLineEdit* edPartnerId;
    QLineEdit* edPartnerKey;
    QLineEdit* edStationId;
    QLineEdit* edApiKey;
    QLineEdit* edApiSecret;
    QLineEdit* edToken;
    QLineEdit* edTokenSecret;
    QLineEdit* edTweet;
    QPushButton* btPrev;
    QPushButton* btNext;
    QPushButton* btCancel;
    QLabel* lbFinish;

private:
    void UpdateButtons();
    QString FNextText = QStringLiteral("Next >");
};
