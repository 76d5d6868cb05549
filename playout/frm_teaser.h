#pragma once

// The teaser editor ("Teaser") with its presets in "Presets/Teasers/" of the data
// folder, and the global teaser settings ("Global Teaser Settings"). Main thread only.

#include "playout/frm_itemeditors.h"

#include <memory>

class QDoubleSpinBox;
class QMenu;
class QToolButton;
class TPresetManager;
struct TTeaser;

class TTeaserFrm : public TItemEditorDlg
{
    Q_OBJECT
public:
    explicit TTeaserFrm(QWidget* AParent = nullptr);
    ~TTeaserFrm() override;
    // Bit 0 hides "Settings...".
    void SetFlags(int AFlags);
    // Fills the form from a teaser entry; false (form unchanged) when it is none.
    bool FillFrom(const QString& AEntry);
    // The entry the form stands for now.
    QString CurrentEntry() const;
    // Refuses (error box) a path holding "|", which would shift the entry's later fields.
    bool CheckPaths();
    void btOKClick() override;

    // Presets: the name is cleaned of characters invalid in file names and refused when it still holds "/"
    // or ".."; errors are shown in a box. True when written or loaded.
    bool SavePreset(const QString& AName);
    bool LoadPreset(const QString& AFileName);
    static QString PresetFolder(); // "<data folder>/Presets/Teasers/"

    QLineEdit* edStart;
    QLineEdit* edTransition;
    QLineEdit* edEnd;
    QToolButton* btStart;
    QToolButton* btTransition;
    QToolButton* btEnd;
    QCheckBox* chShuffleTransition;
    QRadioButton* rbComingUp;
    QSpinBox* seLookAhead;
    QRadioButton* rbFromSource;
    QLineEdit* edSource;
    QToolButton* btSource;
    QCheckBox* chSubfolders;
    QSpinBox* seCount;
    QCheckBox* chShuffle;
    QCheckBox* chAutoHook;
    QSpinBox* seHookDuration; // seconds
    QPushButton* btSettings;
    QPushButton* btPreset;
    QMenu* pmPreset;
    QMenu* miLoad;
    QMenu* miDelete;

    QString Entry; // set by OK

private:
    void PathMenu(QToolButton* AButton, QLineEdit* AEdit, bool AFiles);
    void SavePresetClick();

    std::unique_ptr<TPresetManager> FPresets;
};

class TTeaserSettingsFrm : public TItemEditorDlg
{
    Q_OBJECT
public:
    explicit TTeaserSettingsFrm(QWidget* AParent = nullptr);
    // Stores the fields into the player settings (ms: seconds x 1000 rounded) and accepts.
    void btOKClick() override;

    QDoubleSpinBox* seFadeIn;
    QDoubleSpinBox* seMix;
    QDoubleSpinBox* seFadeOut;
    QDoubleSpinBox* seExShort;
    QDoubleSpinBox* seExLong;
    QCheckBox* chExFileTypes;
};

// AOldEntry empty: the profile's last teaser. The broadcast title is left empty. On OK the entry is stored
// as the profile's last teaser.
bool EditTeaserItem(QString& AEntry, QString& ATitle, const QString& AOldEntry = {}, int AFlags = 0);
bool ShowTeaserSettings(QWidget* AParent = nullptr);
