// The scheduler windows' standard dialogs and modal runner, replaceable by tests.
#include "scheduler/sv_scheduler_ui.h"

#include "foundation/com_profile.h"
#include "foundation/file_utils.h"
#include "foundation/frm_rename.h"
#include "platform/sys/sys_msgbox.h"
#include "playout/frm_itemeditors.h"
#include "playout/frm_itemeditors_util.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QtDebug>

namespace {

bool Headless(const char* AWhat)
{
    if (!MessageBoxNonInteractive())
        return false;
    qInfo().noquote() << QStringLiteral("Non-interactive: %1 cancelled").arg(QLatin1String(AWhat));
    return true;
}

} // namespace

TSchedulerUiHooks& SchedulerUi()
{
    static TSchedulerUiHooks hooks;
    return hooks;
}

QStringList SchedOpenFiles(QWidget* AParent, const QString& AFolder, const QString& AFilter, bool AMulti)
{
    if (SchedulerUi().OpenFiles)
        return SchedulerUi().OpenFiles(AParent, AFolder, AFilter, AMulti);
    if (Headless("open dialog"))
        return {};
    if (AMulti)
        return QFileDialog::getOpenFileNames(AParent, {}, AFolder, QtFileFilter(AFilter));
    const QString f = QFileDialog::getOpenFileName(AParent, {}, AFolder, QtFileFilter(AFilter));
    return f.isEmpty() ? QStringList() : QStringList{f};
}

QString SchedOpenFile(QWidget* AParent, const QString& AFolder, const QString& AFilter)
{
    const QStringList files = SchedOpenFiles(AParent, AFolder, AFilter, false);
    return files.isEmpty() ? QString() : files.first();
}

QString SchedSaveFile(QWidget* AParent, const QString& AFolder, const QString& AFilter, const QString& ADefExt)
{
    QString name;
    if (SchedulerUi().SaveFile) {
        name = SchedulerUi().SaveFile(AParent, AFolder, AFilter, ADefExt);
    } else if (!Headless("save dialog")) {
        QFileDialog dlg(AParent, {}, AFolder, QtFileFilter(AFilter));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setDefaultSuffix(ADefExt);
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
            name = dlg.selectedFiles().first();
    }
    if (!name.isEmpty() && !ADefExt.isEmpty() && QFileInfo(name).suffix().isEmpty())
        name += QLatin1Char('.') + ADefExt;
    return name;
}

bool SchedInputQuery(const QString& ACaption, const QString& APrompt, QString& AText)
{
    if (SchedulerUi().InputQuery)
        return SchedulerUi().InputQuery(ACaption, APrompt, AText);
    if (Headless("input box"))
        return false;
    return MyInputQuery(ACaption, AText);
}

bool SchedBrowseFolder(QString& AFolder)
{
    if (SchedulerUi().BrowseFolder)
        return SchedulerUi().BrowseFolder(AFolder);
    if (Headless("folder picker"))
        return false;
    return BrowseForFolder(AFolder);
}

bool SchedChooseColor(QWidget* AParent, TColor& AColor)
{
    if (SchedulerUi().ChooseColor)
        return SchedulerUi().ChooseColor(AParent, AColor);
    if (Headless("colour dialog"))
        return false;
    // The profile keeps the dialog's 16 custom colours as "ColorA=BBGGRR" .. "ColorP=...".
    TProfileStd* profile = MainProfile();
    auto toQ = [](TColor v) { return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF)); };
    if (profile)
        for (const QString& line : profile->CustomColors) {
            const int slot =
                line.startsWith(QLatin1String("Color")) && line.size() > 6 ? line.at(5).unicode() - 'A' : -1;
            bool ok = false;
            const uint v = line.section(QLatin1Char('='), 1).toUInt(&ok, 16);
            if (slot >= 0 && slot < QColorDialog::customCount() && ok)
                QColorDialog::setCustomColor(slot, toQ(v));
        }
    const QColor c = QColorDialog::getColor(toQ(AColor), AParent);
    if (profile) {
        profile->CustomColors.clear();
        for (int i = 0; i < QColorDialog::customCount(); ++i) {
            const QColor cc = QColorDialog::customColor(i);
            const uint v = uint(cc.red()) | (uint(cc.green()) << 8) | (uint(cc.blue()) << 16);
            profile->CustomColors << QStringLiteral("Color%1=%2")
                                         .arg(QChar(char16_t(u'A' + i)))
                                         .arg(QString::number(v, 16).rightJustified(6, QLatin1Char('0')).toUpper());
        }
    }
    if (!c.isValid())
        return false;
    AColor = TColor(c.red()) | (TColor(c.green()) << 8) | (TColor(c.blue()) << 16);
    return true;
}

int SchedRunDialog(QDialog* ADialog)
{
    return RunEditorDialog(ADialog);
}
