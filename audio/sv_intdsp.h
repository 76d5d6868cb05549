#pragma once

// The processors of a DSP chain's items: the built-in equaliser and compressor on the
// sound library's effects, and the plug-in items' parameters kept in Params. Main thread.
#include "foundation/com_dspitems.h"
#include "platform/sound/snd_handle.h"

#include <memory>

constexpr int DSP_CHAIN_PRIORITY = 49;

class TIntegratedDSP
{
public:
    TIntegratedDSP(TDSPItemC* AItem, TSndHandle AChan) : FD(AItem), Chan(AChan) {}
    virtual ~TIntegratedDSP() = default;
    virtual void SetDSP(bool AEnable) = 0;
    virtual void UpdateDSP() = 0;
    TDSPItemC* D() const { return FD; }
    TSndHandle HFX = 0;

protected:
    TDSPItemC* FD;
    TSndHandle Chan;
};

class TIntegratedDSPEq : public TIntegratedDSP
{
public:
    using TIntegratedDSP::TIntegratedDSP;
    void SetDSP(bool AEnable) override;
    void UpdateDSP() override;
};

class TIntegratedDSPCompressor : public TIntegratedDSP
{
public:
    using TIntegratedDSP::TIntegratedDSP;
    void SetDSP(bool AEnable) override;
    void UpdateDSP() override;
};

// The processor of the kind, or null for any other.
std::unique_ptr<TIntegratedDSP> GetIntegratedDSPClass(TIntDSPKind AKind, TDSPItemC* AItem, TSndHandle AChan);

// One invariant-format line per plug-in parameter; applied only when the count matches.
// Both act only on a plug-in item whose handle is attached and whose State is psActive.
void SaveVSTParams(TDSPItemC* AItem);
void LoadVSTParams(TDSPItemC* AItem);
bool VSTAttached(const TDSPItemC* AItem);
