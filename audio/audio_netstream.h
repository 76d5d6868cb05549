#pragma once

// Generated DTMF tone sequences for "DTMF=<digits>" playlist entries.
#include "platform/sound/snd_handle.h"

#include <QString>
#include <cstdint>

// Generator state of one tone stream; lives exactly as long as the stream.
struct TDtmfGenState
{
    int32_t Freq1 = 0; // row Hz, 0 = silence
    int32_t Freq2 = 0; // column Hz, 0 = silence
    double Phase1 = 0, Phase2 = 0;
    int32_t Pos = 0;     // index of the current digit
    int64_t Counter = 0; // bytes of 16-bit samples made in the current envelope phase
    int32_t Phase = 0;   // 0 attack, 2 hold, 1 release, 3 gap
    char Digits[129] = {};
    int32_t Count = 0;
    uint32_t SegLen = 0; // bytes of 16-bit samples in 0.08 s
};

// Digits beyond this many are cut: only so many fit in the generator state.
constexpr int DtmfMaxDigits = 128;

// Row and column frequency of a (upper-case) DTMF character; false and 0/0 for any other.
bool DtmfToneFreqs(char ADigit, int32_t& ARow, int32_t& ACol);

// A 44100 Hz mono stream playing the entry's digits, 160 ms each, then one silent
// 160 ms slot, then its end. 0 when the library refuses (its error code is set).
TSndHandle CreateDtmfStream(const QString& AItemText, uint32_t AFlags);

// The number of digits the stream of this entry plays.
int DtmfDigitCount(const QString& AItemText);
