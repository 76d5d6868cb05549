#pragma once

// The settings dialog fixture with the pickers recorded and a place for screenshots.
#include "settings_fixture.h"

#include "settings_dialogs/frm_notificationwizard.h"
#include "settings_dialogs/sd_pickers.h"

#include "foundation/sv_paths.h"

#include <QDialog>
#include <QDir>
#include <QPixmap>
#include <QWidget>

class ListsFixture : public SettingsFixture
{
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        // The path helpers read the settings, as at start-up.
        TPathSettingsSource source;
        // PlayerIni() is looked up at each call, not once here, so the paths follow a replaced
        // settings object and are empty while there is none.
        source.ReportFolder = [] { return PlayerIni() ? PlayerIni()->sReportFolder : QString(); };
        source.XMLExportFileName = [] { return PlayerIni() ? PlayerIni()->XMLExportFileName : QString(); };
        source.ArtworkExportFileName = [] { return PlayerIni() ? PlayerIni()->ArtworkExportFileName : QString(); };
        SetPathSettingsSource(source);
        TSettingsPickers& p = SettingsPickers();
        p.BrowseFolder = [this](QString& AFolder, QWidget*) {
            Picks << "folder " + AFolder;
            if (FolderAnswer.isEmpty())
                return false;
            AFolder = FolderAnswer;
            return true;
        };
        p.FileDialog = [this](QWidget*, const QString& AFilter, const QString& AFolder, const QString& AName, bool ASave) {
            Picks << QString("%1 %2 | %3 | %4").arg(ASave ? "save" : "open", AFilter, AFolder, AName);
            return FileAnswer;
        };
        p.ChooseColor = [this](QColor& AColor, QWidget*) {
            Picks << "color " + AColor.name();
            if (!ColorAnswer.isValid())
                return false;
            AColor = ColorAnswer;
            return true;
        };
        p.InputQuery = [this](const QString& ACaption, const QString& APrompt, QString& AValue, QWidget*) {
            Picks << QString("input %1 / %2 / %3").arg(ACaption, APrompt, AValue);
            // Null, not empty, means Cancel here: a test can set InputAnswer to "" to enter an
            // empty text, while an empty FolderAnswer is a refusal either way.
            if (InputAnswer.isNull())
                return false;
            AValue = InputAnswer;
            return true;
        };
        p.ShowHelp = [this](const QString& ATopic) { Picks << "help " + ATopic; };
        // Modal sub-windows: the test's handler fills and closes them (default: Cancel).
        SettingsDialogHooks().ExecDialog = [this](QDialog* ADialog) {
            Picks << "exec " + ADialog->objectName();
            if (OnExec)
                return OnExec(ADialog);
            return int(QDialog::Rejected);
        };
    }

    void TearDown() override
    {
        // The picker lambdas hold this fixture's address, so they must be gone before it is
        // destroyed.
        ResetSettingsPickers();
        SetPathSettingsSource(TPathSettingsSource());
        ResetWizardEndpoints();
        SettingsFixture::TearDown();
    }

    static void Shot(QWidget* AWidget, const QString& AName)
    {
        const QString dir = qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/../screens/";
        QDir().mkpath(dir);
        AWidget->grab().save(dir + AName + ".png");
    }

    QStringList Picks;
    QString FolderAnswer, FileAnswer, InputAnswer;
    QColor ColorAnswer;
    std::function<int(QDialog*)> OnExec;
};
