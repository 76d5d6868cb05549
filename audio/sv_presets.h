#pragma once

// The preset menus of the sound tool windows: one Load and one Delete sub-menu
// listing the files of a preset folder with one extension.
#include <QString>
#include <functional>

class QMenu;

class TPresetManager
{
public:
    using TPresetLoadEvent = std::function<void(const QString& AFileName)>;

    // APresetFolder ends with "/"; APresetExt is without the dot.
    TPresetManager(const QString& APresetFolder, const QString& APresetExt, TPresetLoadEvent AOnLoadPreset,
                   QMenu* ADelMenu, QMenu* ALoadMenu);
    void UpdateMenus();

private:
    QMenu* FLoadMenu;
    QMenu* FDelMenu;
    TPresetLoadEvent FOnLoadPreset;
    QString FPresetFolder, FPresetExt;
};
