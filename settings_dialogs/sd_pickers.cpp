// The replaceable pickers of the settings pages.
#include "settings_dialogs/sd_pickers.h"

#include "foundation/com_profile.h"
#include "foundation/file_utils.h"
#include "foundation/qv_customcolors.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/sv_paths.h"
#include "playout/frm_itemeditors_util.h"

#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QStringList>

namespace {

// Builds a complete new set on each call, so the first use and a later reset start from the same
// defaults.
TSettingsPickers DefaultPickers()
{
    TSettingsPickers p;
    p.BrowseFolder = [](QString& AFolder, QWidget* AParent) { return BrowseForFolder(AFolder, AParent); };
    p.FileDialog = [](QWidget* AParent, const QString& AFilter, const QString& AFolder, const QString& AFileName,
                      bool ASave) {
        QFileDialog d(AParent);
        d.setNameFilter(QtFileFilter(AFilter));
        d.setAcceptMode(ASave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // Saving must accept a name that does not exist yet; opening must not.
        d.setFileMode(ASave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        // The folder is set before the file, so that a bare file name is selected inside it. An
        // empty preset leaves the dialog's own choice.
        if (!AFolder.isEmpty())
            d.setDirectory(AFolder);
        if (!AFileName.isEmpty())
            d.selectFile(AFileName);
        if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
            return QString();
        return d.selectedFiles().first();
    };
    p.ChooseColor = [](QColor& AColor, QWidget* AParent) {
        TProfileStd* prof = MainProfile();
        if (prof)
            ReadCustomColors(prof->CustomColors);
        const QColor c = QColorDialog::getColor(AColor, AParent);
        // Done before the cancel test, so custom colours the user defined are kept even when no
        // colour is chosen.
        if (prof)
            WriteCustomColors(prof->CustomColors);
        // QColorDialog returns an invalid colour on cancel; AColor then stays as it was.
        if (!c.isValid())
            return false;
        AColor = c;
        return true;
    };
    p.InputQuery = [](const QString& ACaption, const QString& APrompt, QString& AValue, QWidget* AParent) {
        bool ok = false;
        const QString v = QInputDialog::getText(AParent, ACaption, APrompt, QLineEdit::Normal, AValue, &ok);
        // The flag, not the text, tells OK from cancel, so an empty answer can be accepted.
        if (ok)
            AValue = v;
        return ok;
    };
    p.ShowHelp = [](const QString& ATopic) { ShowHelpTopic(GetHelpFileName(), ATopic); };
    return p;
}

} // namespace

TSettingsPickers& SettingsPickers()
{
    // Built on first use. Callers get the object itself, so replacing one member affects all later
    // users.
    static TSettingsPickers p = DefaultPickers();
    return p;
}

void ResetSettingsPickers()
{
    // Assigns into the same object, so references obtained earlier remain valid and see the
    // defaults.
    SettingsPickers() = DefaultPickers();
}
