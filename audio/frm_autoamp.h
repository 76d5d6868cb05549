#pragma once

// The automatic-gain tool window ("AutoAmp AGC"): one process-wide instance,
// shown without blocking, freed when closed.
#include <QDialog>
#include <memory>

class QCheckBox;
class QMenu;
class TLBar;
class TPresetManager;

class TAutoAmpFrm : public QDialog
{
public:
    explicit TAutoAmpFrm(QWidget* AParent = nullptr);
    ~TAutoAmpFrm() override;

    // The global parameters into the controls; changes are ignored meanwhile, then applied once.
    void LoadValues();
    void Reset();
    void LoadPreset(const QString& AFileName);
    // Saves the current values under AName in the preset folder; false after a shown error.
    bool SavePreset(const QString& AName);

    TLBar* datarg;
    TLBar* daquiet;
    TLBar* darate;
    TLBar* dadelay;
    QCheckBox* chOn;
    QCheckBox* chAutoAmpPrescan;

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    void Apply();

    bool FLoading = false;
    QMenu* FPresetMenu;
    QMenu* FLoadMenu;
    QMenu* FDelMenu;
    std::unique_ptr<TPresetManager> FPresets;
};

void ShowAutoAmpDialog(QWidget* AOwner = nullptr);
TAutoAmpFrm* AutoAmpDialog(); // the open window, or null
