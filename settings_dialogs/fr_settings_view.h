#pragma once

// The View page's Settings sub-page: on-air visualisation, title formats, time zone, list
// spacing, the file name column, grid lines and the weather display. Main thread.
#include "settings_dialogs/sd_binding.h"
#include "settings_dialogs/sd_pages.h"

#include <QFrame>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class TfrmSettings;

// The 34 time-zone texts of the combo, in order; item 14 is "0".
const QStringList& TimeZoneTexts();

class TViewSettingsFr : public QFrame, public ISettingsPage
{
public:
    TViewSettingsFr(TfrmSettings* ADialog, QWidget* AParent);
    QWidget* Widget() override { return this; }
    void LoadPage() override;
    void StorePage() override;
    QString HelpTopic(int) const override { return QStringLiteral("view.htm"); }

    QComboBox* cbNPVis;
    QCheckBox* chDisableVis; // hidden
    QCheckBox* chIncludeStreamName;
    QLineEdit* edTitleFormat;
    QCheckBox* chHideStreamURL;
    QLineEdit* edStreamHideURL;
    QComboBox* cbTimeZone;
    QCheckBox* chClock24h;
    QSpinBox* edPlaylistSpacing;
    QSpinBox* edSearchSpacing;
    QComboBox* cbFNColumn;
    QCheckBox* chGrid;
    QCheckBox* chGridHorz;
    QCheckBox* chWeather;

private:
    TfrmSettings* FDialog;
    TSettingsBinder FBinder;
    bool FWeatherLoaded = false;
};

ISettingsPage* CreateViewSettingsPage(TfrmSettings* ADialog, QWidget* AParent);
// Loading stores an unknown time zone as "0".
bool ViewSettingsPageNeeded();
