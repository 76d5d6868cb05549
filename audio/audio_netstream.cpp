#include "audio/audio_netstream.h"

#include "foundation/sv_utils_items.h"
#include "platform/sound/sound.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr int kRate = 44100;
constexpr double kTwoPi = 2 * std::numbers::pi;

QByteArray DigitsOf(const QString& AItemText)
{
    // Only DTMF characters matter and they are all ASCII; anything else is a silent slot.
    QByteArray d = GetDtmfDigits(AItemText).toLatin1();
    if (d.size() > DtmfMaxDigits)
        d.truncate(DtmfMaxDigits);
    return d;
}

uint32_t DtmfProc(TSndHandle, float* buffer, uint32_t bytes, void* user)
{
    auto* st = static_cast<TDtmfGenState*>(user);
    if (bytes < 4)
        return 0;
    const uint32_t samples = bytes / 4;
    const int64_t quarter = st->SegLen / 4;
    for (uint32_t i = 0; i < samples; ++i) {
        st->Phase1 = std::fmod(st->Phase1 + kTwoPi * st->Freq1 / kRate, kTwoPi);
        st->Phase2 = std::fmod(st->Phase2 + kTwoPi * st->Freq2 / kRate, kTwoPi);
        // A silent slot must be silent: a phase frozen by a zero frequency would otherwise give a DC step.
        double sample = (st->Freq1 ? std::round(std::sin(st->Phase1) * 12000) : 0) +
                        (st->Freq2 ? std::round(std::sin(st->Phase2) * 12000) : 0);
        st->Counter += 2;
        double g = 0;
        switch (st->Phase) {
        case 0:
            if (st->Pos > st->Count)
                return (i * 4) | SND_STREAMPROC_END;
            DtmfToneFreqs(st->Digits[st->Pos], st->Freq1, st->Freq2);
            g = double(st->Counter) / quarter;
            if (st->Counter > quarter) {
                st->Counter = 0;
                st->Phase = 2;
            }
            break;
        case 2:
            g = 1;
            if (st->Counter > int64_t(st->SegLen)) {
                st->Counter = 0;
                st->Phase = 1;
            }
            break;
        case 1:
            g = 1 - double(st->Counter) / quarter;
            if (st->Counter > quarter) {
                st->Counter = 0;
                st->Phase = 3;
                st->Pos += 1;
                st->Phase1 = st->Phase2 = 0;
            }
            break;
        default:
            g = 0;
            if (st->Counter > int64_t(st->SegLen / 2)) {
                st->Counter = 0;
                st->Phase = 0;
            }
            break;
        }
        // 16-bit sample values, handed over as float.
        buffer[i] = float(std::round(sample * g) / 32768.0);
    }
    return bytes & ~3u;
}

void FreeStateSync(TSndHandle, TSndHandle, uint32_t, void* user)
{
    delete static_cast<TDtmfGenState*>(user);
}

} // namespace

bool DtmfToneFreqs(char ADigit, int32_t& ARow, int32_t& ACol)
{
    static const char kKeys[] = "123A456B789C*0#D";
    const char* p = ADigit ? std::strchr(kKeys, ADigit) : nullptr;
    if (!p) {
        ARow = ACol = 0;
        return false;
    }
    static const int32_t kRows[] = {697, 770, 852, 941};
    static const int32_t kCols[] = {1209, 1336, 1477, 1633};
    int idx = int(p - kKeys);
    ARow = kRows[idx / 4];
    ACol = kCols[idx % 4];
    return true;
}

int DtmfDigitCount(const QString& AItemText)
{
    return int(DigitsOf(AItemText).size());
}

TSndHandle CreateDtmfStream(const QString& AItemText, uint32_t AFlags)
{
    auto* st = new TDtmfGenState;
    QByteArray d = DigitsOf(AItemText);
    std::memcpy(st->Digits, d.constData(), size_t(d.size()));
    st->Count = int32_t(d.size());
    TSndHandle h = SndStreamCreateProc(kRate, 1, AFlags, DtmfProc, st);
    if (!h) {
        delete st;
        return 0;
    }
    // The library hands out float; the envelope counts bytes of 16-bit samples as the tone table is timed.
    st->SegLen = uint32_t(SndChannelSeconds2Bytes(h, 0.08) / 2);
    // Runs inside the free, after the stream has left any mixer, so no read can follow it.
    SndChannelSetSync(h, SND_SYNC_FREE | SND_SYNC_MIXTIME, 0, FreeStateSync, st);
    return h;
}
