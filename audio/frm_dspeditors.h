#pragma once

// The editors of DSP chain items: the equaliser window with its bands dialog, the
// compressor window, and the plug-in parameter window (the plug-in's own X11 editor, or a
// generated list of sliders). The equaliser and compressor windows are single process-wide
// instances, shown without blocking and freed on close. Main thread only.
#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/com_dspitems.h"

class QLabel;
class QMenu;
class QPushButton;
class QSlider;
class QSpinBox;
class QDoubleSpinBox;
class QTimer;
class TLBar;
class TPresetManager;

using TDSPFrmInitProc = std::function<void(QWidget* form)>;
extern TDSPFrmInitProc EqDSPFrmInitProc;
extern TDSPFrmInitProc CompressorDSPFrmInitProc;

QString FormatBandFrequency(int AHz); // 999 -> "999", 1500 -> "1K"

class TEqDSPFrm : public QDialog
{
public:
    explicit TEqDSPFrm(QWidget* AParent = nullptr);
    ~TEqDSPFrm() override;
    void SetItem(TDSPItemC* AItem); // points the window at the item and reloads the sliders
    TDSPItemC* Item() const { return FItem; }
    void Layout();
    void Reset();
    void LoadPreset(const QString& AFileName);
    bool SavePreset(const QString& AName); // false after a shown error or with nothing written
    void ShowBandsDialog();

    QSlider* TrackBar[12];
    QLabel* leq[12];
    QLabel* l_eq[12];
    QPushButton *btReset, *btBands, *btOK, *btPreset;
    QMenu *FLoadMenu, *FDelMenu;

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    void LoadItem();
    void SliderChanged(int ABand);
    TDSPItemC* FItem = nullptr;
    bool FLoading = true;
    std::unique_ptr<TPresetManager> FPresets;
};

class TDSPEqBandsFrm : public QDialog
{
public:
    explicit TDSPEqBandsFrm(QWidget* AParent = nullptr);
    void Store(); // what OK does
    void UpdateRows();

    QSpinBox* edBands;
    QSpinBox* edFreq[12];
    QLabel* lBand[12];
    QDoubleSpinBox* edBandwidth;
    QSpinBox* edRange;
};

class TCompressorDSPFrm : public QDialog
{
public:
    explicit TCompressorDSPFrm(QWidget* AParent = nullptr);
    ~TCompressorDSPFrm() override;
    void SetItem(TDSPItemC* AItem);
    TDSPItemC* Item() const { return FItem; }
    void Reset();
    void LoadPreset(const QString& AFileName);
    bool SavePreset(const QString& AName);

    TLBar *cpGain, *cpThres, *cpRatio, *cpAttack, *cpRelease;
    QPushButton *btReset, *btOK, *btPreset;
    QMenu *FLoadMenu, *FDelMenu;

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    void Changed();
    TDSPItemC* FItem = nullptr;
    bool FLive = false;
    std::unique_ptr<TPresetManager> FPresets;
};

struct TVSTUI
{
    QLabel* Val = nullptr;
    QSlider* Track = nullptr;
};

class TFrmVSTParam : public QDialog
{
public:
    TFrmVSTParam(uint32_t AH, QWidget* AParent = nullptr);
    ~TFrmVSTParam() override;
    void BuildVSTTextUI();
    bool EmbedEditor(QString* AError); // the plug-in's X11 UI, when the program runs on X11
    uint32_t H;
    std::vector<TVSTUI> UI;

private:
    QWidget* FRows = nullptr;
    uintptr_t FEditor = 0;
    QTimer* FIdle = nullptr;
};

void ShowEqualizerDialog(TDSPItemC* AItem);
void UpdateEqualizerDialog(TDSPItemC* AItem);
void CloseEqualizerDialog();
void ShowCompressorDialog(TDSPItemC* AItem);
void CloseCompressorDialog();
void CloseDSPEditorOf(const TDSPItemC* AItem); // the equaliser or compressor window bound to it
TEqDSPFrm* EqualizerDialog();                   // the open window, or null
TCompressorDSPFrm* CompressorDialog();
