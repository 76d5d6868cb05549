#pragma once

// Frames at a stream's own rate and layout in one of the decoders' usual formats, interleaved to float
// here: the values libswresample makes (integers scaled by a power of two), without its per-call set-up
// or its fallback to a plain loop for an output that is not 32-byte aligned (most places in a ring).
struct AVFrame;

// A format converted here: float, 16-bit or 32-bit integers, interleaved or planar.
bool IsPlainSampleFormat(int format);
// The frame's samples [from, from + n) of its chans channels to out, interleaved.
void ConvertPlainSamples(const AVFrame* f, int chans, int from, int n, float* out);
