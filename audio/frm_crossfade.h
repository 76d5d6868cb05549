#pragma once

// The crossfade window ("Crossfades"): the mixing fields of the profile's file-type rules,
// the music rule (item 1) in its own group, written when the window closes, and any other
// rule chosen from a list, written field by field at once. One non-modal instance, freed
// when closed. Main thread only.
#include <QDialog>
#include <functional>

class QCheckBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class TPlFileType;

class TCrossfadeFrm : public QDialog
{
public:
    explicit TCrossfadeFrm(QWidget* AParent = nullptr);
    void LoadAll();         // what showing the window does
    void LoadRule(int ARow); // a rule of the list into the list group
    void UpdateEnabled();
    void StoreMusic();      // what closing the window does
    TPlFileType* SelectedRule() const;
    void reject() override; // Escape: stored and freed as by the close button

    QGroupBox *gbMusic, *gbList;
    QCheckBox *cbmusmix, *cbmusfade, *cbmusfadein, *chDetectMix, *chFadeOutOnMix;
    QDoubleSpinBox *musmix, *musfade, *musin, *uMixThreshold;
    QLabel *lmusmix, *lmusfade, *lmusin, *lMixDb;
    QCheckBox *cbjinmix, *cbjinfade, *cbjinfadein, *chFileTypeOverrideMix, *chFTDetectMix, *chFTFadeOutOnMix;
    QDoubleSpinBox *jinmix, *jinfade, *jinfadein, *flOverrideMix, *uFTMixThreshold;
    QLabel *ljinmix, *ljinfade, *ljinfadein, *lOverrideMix, *lFTMixDb;
    QListWidget* cbFileType;
    QPushButton *btnEditTypes, *btOK, *btHelp;
    bool SkipFTUpdate = false;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;

private:
    void ListChanged(QObject* ASender);
    bool FLoaded = false;
};

void ShowCrossfadeDialog(QWidget* AOwner = nullptr);
TCrossfadeFrm* CrossfadeDialog(); // the open window, or null
// Opens the settings window on its file-type page; the main window binds it.
extern std::function<void()> CrossfadeEditTypesCallback;
