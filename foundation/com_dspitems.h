#pragma once

// The stored items of a DSP chain (player.ini's DSPList and MicDSPList). The audio
// engine attaches the running processors through the run-time fields.

#include "foundation/com_classes.h"

#include <QStringList>

#include <cstdint>

class TFrmVSTParam;
class TIntegratedDSP;

class TDSPItemC : public TCollectionItem
{
    Q_OBJECT
public:
    enum TDSPType { dspPlugin, dspIntegrated };
    Q_ENUM(TDSPType)
    enum TPluginType { ptDSP, ptGEN, ptVST };
    Q_ENUM(TPluginType)
    enum TPluginState { psOff, psActive };
    Q_ENUM(TPluginState)
    enum TIntDSPKind { dspEqualizer, dspCompressor };
    Q_ENUM(TIntDSPKind)

private:
    Q_PROPERTY(TDSPType T MEMBER T)
    Q_PROPERTY(QStringList Params MEMBER Params)
    Q_PROPERTY(QString DispName MEMBER DispName)
    Q_PROPERTY(QString PluginPath MEMBER PluginPath)
    Q_PROPERTY(TPluginType PluginType MEMBER PluginType)
    Q_PROPERTY(TPluginState State MEMBER State)
    Q_PROPERTY(TIntDSPKind IntDSPKind MEMBER IntDSPKind)
    Q_PROPERTY(QString PresetName MEMBER PresetName)

public:
    Q_INVOKABLE explicit TDSPItemC(TCollection* collection = nullptr) : TCollectionItem(collection) {}
    ~TDSPItemC() override;

    // Copies the kind, names, path and plug-in handle; parameters, state and preset
    // name stay, so an item added from the list of processors starts off and empty.
    void AssignTo(TDSPItemC* dest) const;

    TDSPType T = dspPlugin;
    QStringList Params;
    QString DispName;
    QString PluginPath;
    TPluginType PluginType = ptDSP;
    TPluginState State = psOff;
    TIntDSPKind IntDSPKind = dspEqualizer;
    QString PresetName;

    // Run time, not stored; owned by the item. The audio engine, which knows their
    // classes, installs the routine that frees them with the item.
    TFrmVSTParam* Frm = nullptr;
    uint32_t H = 0;
    TIntegratedDSP* IntDsp = nullptr;
    static inline void (*FreeRunTimeObjects)(TDSPItemC* item) = nullptr;
};
using TDSPType = TDSPItemC::TDSPType;
using TPluginType = TDSPItemC::TPluginType;
using TPluginState = TDSPItemC::TPluginState;
using TIntDSPKind = TDSPItemC::TIntDSPKind;
inline constexpr TDSPType dspPlugin = TDSPItemC::dspPlugin;
inline constexpr TDSPType dspIntegrated = TDSPItemC::dspIntegrated;
inline constexpr TPluginType ptDSP = TDSPItemC::ptDSP;
inline constexpr TPluginType ptGEN = TDSPItemC::ptGEN;
inline constexpr TPluginType ptVST = TDSPItemC::ptVST;
inline constexpr TPluginState psOff = TDSPItemC::psOff;
inline constexpr TPluginState psActive = TDSPItemC::psActive;
inline constexpr TIntDSPKind dspEqualizer = TDSPItemC::dspEqualizer;
inline constexpr TIntDSPKind dspCompressor = TDSPItemC::dspCompressor;

using TDSPItemsC = TCollectionOf<TDSPItemC>;
