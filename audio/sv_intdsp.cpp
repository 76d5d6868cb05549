// The built-in equaliser and compressor of the DSP chain, and plug-in parameters in Params.
#include "audio/sv_intdsp.h"

#include "audio/sv_plugins.h"
#include "foundation/com_systemini.h"
#include "platform/sound/snd_plugin.h"
#include "platform/sound/sound.h"

#include <QLocale>

// A second call with true changes nothing, as HFX marks an effect already on the channel. A new
// effect starts flat, with gain 0 on its bands; the gains kept in Params take hold only when
// UpdateDSP runs afterwards. If the library gives no effect, HFX stays 0 and a later call tries
// again.
void TIntegratedDSPEq::SetDSP(bool AEnable)
{
    if (AEnable) {
        if (HFX)
            return;
        HFX = SndChannelSetFX(Chan, sndFxPeakEq, DSP_CHAIN_PRIORITY);
        TSystemIni* ini = GetPluginSystemIni();
        if (!HFX || !ini)
            return;
        for (int i = 0; i < ini->BandsNum; ++i) {
            TSndFxPeakEq p;
            p.lBand = i;
            p.fBandwidth = ini->Bandwidth;
            p.fQ = 0;
            // A band past the end of the band list falls back to 1000 Hz: with BandsNum 12 and 10
            // listed bands, bands 10 and 11 both get it.
            p.fCenter = i < ini->GetEQBands()->Count() ? float(ini->GetEQBands()->GetItem(i)->CenterFreq) : 1000.0f;
            p.fGain = 0;
            p.lChannel = SND_FX_CHANALL;
            SndFXSetParameters(HFX, &p);
        }
    } else if (HFX) {
        SndChannelRemoveFX(Chan, HFX);
        HFX = 0;
    }
}

// Params must hold one gain per band; with another count nothing is sent and the bands keep their
// gains.
void TIntegratedDSPEq::UpdateDSP()
{
    TSystemIni* ini = GetPluginSystemIni();
    if (!HFX || !ini || FD->Params.size() != ini->BandsNum)
        return;
    for (int i = 0; i < ini->BandsNum; ++i) {
        TSndFxPeakEq p;
        p.lBand = i;
        // Reading the band back first keeps the centre and bandwidth SetDSP gave it, so just the
        // gain changes.
        if (!SndFXGetParameters(HFX, &p))
            continue;
        bool ok;
        // Gains are whole numbers: " -3 " gives -3, while "2.5" does not parse and becomes 0.
        const int gain = FD->Params[i].trimmed().toInt(&ok);
        p.fGain = ok ? float(gain) : 0.0f;
        SndFXSetParameters(HFX, &p);
    }
}

void TIntegratedDSPCompressor::SetDSP(bool AEnable)
{
    if (AEnable) {
        if (!HFX)
            HFX = SndChannelSetFX(Chan, sndFxCompressor, DSP_CHAIN_PRIORITY);
    } else if (HFX) {
        SndChannelRemoveFX(Chan, HFX);
        HFX = 0;
    }
}

void TIntegratedDSPCompressor::UpdateDSP()
{
    if (!HFX || FD->Params.size() != 5)
        return;
    // The C locale reads "-12.5" alike whatever decimal sign the user's locale has.
    const QLocale c = QLocale::c();
    float v[5];
    for (int i = 0; i < 5; ++i) {
        bool ok;
        v[i] = float(c.toDouble(FD->Params[i].trimmed(), &ok));
        if (!ok)
            v[i] = 0;
    }
    TSndFxCompressor p;
    p.fGain = v[0], p.fThreshold = v[1], p.fRatio = v[2], p.fAttack = v[3], p.fRelease = v[4];
    p.lChannel = SND_FX_CHANALL;
    SndFXSetParameters(HFX, &p);
}

std::unique_ptr<TIntegratedDSP> GetIntegratedDSPClass(TIntDSPKind AKind, TDSPItemC* AItem, TSndHandle AChan)
{
    switch (AKind) {
    case dspEqualizer: return std::make_unique<TIntegratedDSPEq>(AItem, AChan);
    case dspCompressor: return std::make_unique<TIntegratedDSPCompressor>(AItem, AChan);
    }
    return nullptr;
}

bool VSTAttached(const TDSPItemC* AItem)
{
    // The order matters: the library is asked for a count only once the handle is known to be
    // non-zero.
    return AItem->T == dspPlugin && AItem->PluginType == ptVST && AItem->H && SndPluginGetParamCount(AItem->H) >= 0;
}

void SaveVSTParams(TDSPItemC* AItem)
{
    if (!VSTAttached(AItem) || AItem->State != psActive)
        return;
    const int n = SndPluginGetParamCount(AItem->H);
    AItem->Params.clear();
    // Nine significant digits bring a float back exactly: 0.1f is written as 0.100000001.
    for (int i = 0; i < n; ++i)
        AItem->Params << QString::number(double(SndPluginGetParam(AItem->H, i)), 'g', 9);
}

void LoadVSTParams(TDSPItemC* AItem)
{
    if (!VSTAttached(AItem) || AItem->State != psActive)
        return;
    const int n = SndPluginGetParamCount(AItem->H);
    if (n != AItem->Params.size())
        return;
    const QLocale c = QLocale::c();
    for (int i = 0; i < n; ++i) {
        bool ok;
        const double v = c.toDouble(AItem->Params[i].trimmed(), &ok);
        SndPluginSetParam(AItem->H, i, ok ? float(v) : 0.0f);
    }
}
