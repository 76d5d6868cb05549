/*
 * Stores presets as hex text in ini files and fills a pair of menus from the files in a folder.
 * The two block functions stand alone: they turn bytes into the text of one key and back. The
 * manager does not read presets itself; a Load action hands the file's path to the callback, and a
 * Delete action removes the file and queues a rebuild. The menus show the folder as it was at the
 * last UpdateMenus, which the constructor does not call.
 */
#include "audio/sv_presets.h"

#include "foundation/inifiles.h"
#include "foundation/qv_utils_thread.h"
#include "platform/sys/sys_msgbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>

#include <stdexcept>

QByteArray ReadPresetBlock(const QString& AFileName, const QString& ASection)
{
    TMemIniFile ini(AFileName);
    // The text "0AFF" gives the two bytes 0A and FF.
    return QByteArray::fromHex(ini.ReadString(ASection, QStringLiteral("Settings"), QString()).toLatin1());
}

void WritePresetBlock(const QString& AFileName, const QString& ASection, const QByteArray& AData, bool AEraseSection)
{
    const QString folder = QFileInfo(AFileName).absolutePath();
    if (!QDir().mkpath(folder))
        throw std::runtime_error("Unable to create the folder " + folder.toStdString());
    TMemIniFile ini(AFileName);
    if (AEraseSection)
        ini.EraseSection(ASection);
    ini.WriteString(ASection, QStringLiteral("Settings"), QString::fromLatin1(AData.toHex().toUpper()));
    // Whatever standard exception the write raises leaves as std::runtime_error, so callers have
    // one type to catch.
    try {
        ini.UpdateFile();
    } catch (const std::exception& e) {
        throw std::runtime_error(e.what());
    }
}

TPresetManager::TPresetManager(const QString& APresetFolder, const QString& APresetExt, TPresetLoadEvent AOnLoadPreset,
                               QMenu* ADelMenu, QMenu* ALoadMenu)
    : FContext(std::make_unique<QObject>()), FLoadMenu(ALoadMenu), FDelMenu(ADelMenu),
      FOnLoadPreset(std::move(AOnLoadPreset)), FPresetFolder(APresetFolder), FPresetExt(APresetExt)
{
}

TPresetManager::~TPresetManager() = default;

void TPresetManager::UpdateMenus()
{
    FLoadMenu->clear();
    FDelMenu->clear();
    const QStringList files =
        QDir(FPresetFolder).entryList({"*." + FPresetExt}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    if (files.isEmpty()) {
        FLoadMenu->addAction(QStringLiteral("(no presets)"))->setEnabled(false);
        FDelMenu->addAction(QStringLiteral("(no presets)"))->setEnabled(false);
        return;
    }
    for (const QString& f : files) {
        // Only the last suffix is cut: with extension "abc", "Rock.v2.abc" is shown as "Rock.v2",
        // and adding the extension again gives the file's path.
        const QString name = QFileInfo(f).completeBaseName();
        const QString path = FPresetFolder + name + "." + FPresetExt;
        QObject::connect(FLoadMenu->addAction(name), &QAction::triggered, FContext.get(), [this, path] {
            if (FOnLoadPreset)
                FOnLoadPreset(path);
        });
        QObject::connect(FDelMenu->addAction(name), &QAction::triggered, FContext.get(), [this, path] {
            if (!QFile::remove(path))
                MyMessageBox(QStringLiteral("Unable to delete preset"), QStringLiteral("Error"), MB_ICONERROR);
            // Not at once: the menu being rebuilt owns the action that is firing.
            QMetaObject::invokeMethod(
                FContext.get(), [this] { UpdateMenus(); }, Qt::QueuedConnection);
        });
    }
}
