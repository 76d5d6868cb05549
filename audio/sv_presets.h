#pragma once

// The preset menus of the sound tool windows: one Load and one Delete sub-menu
// listing the files of a preset folder with one extension. Main thread only. The
// menus may outlive the manager: what their actions run is bound to the manager's
// context object, so nothing reaches a freed manager.
#include <QString>
#include <functional>
#include <memory>

class QByteArray;
class QMenu;
class QObject;

// A preset file's payload: the hex text of the "Settings" key under ASection (empty when
// the file or key is missing).
QByteArray ReadPresetBlock(const QString& AFileName, const QString& ASection);
// Writes it, making the folder first; with AEraseSection the section loses its other
// keys. Raises std::runtime_error when the folder or the file cannot be written.
void WritePresetBlock(const QString& AFileName, const QString& ASection, const QByteArray& AData,
                      bool AEraseSection);

class TPresetManager
{
public:
    using TPresetLoadEvent = std::function<void(const QString& AFileName)>;

    // APresetFolder ends with "/"; APresetExt is without the dot.
    TPresetManager(const QString& APresetFolder, const QString& APresetExt, TPresetLoadEvent AOnLoadPreset,
                   QMenu* ADelMenu, QMenu* ALoadMenu);
    ~TPresetManager();
    void UpdateMenus();

private:
    std::unique_ptr<QObject> FContext; // the actions' connections and queued rebuilds die with it
    QMenu* FLoadMenu;
    QMenu* FDelMenu;
    TPresetLoadEvent FOnLoadPreset;
    QString FPresetFolder, FPresetExt;
};
