// The averaged read of Radeda's varispeed playback on a wide vector unit.
#pragma once

#include <cstdint>

namespace quolva::repeat {

// Means of the averaged reads of count (1 to 16) consecutive output samples at
// gain 1: sample g adds, starting from zero, the samples at the integer parts
// of pos + (32 g + j) * inc for j = 0 ... 31 in turn, each times gain (which
// is 1, and multiplied only where the processor flushes subnormals), and its
// mean is that sum times 1/32. The caller guarantees that every one of those
// positions is exact in double precision, at least 0 and below 2^31, that
// every index lies below the recorded end of the buffers, and that inc is at
// most 1/8 (Speed 4).
// flushing: the processor flushes subnormals; standard: it rounds to nearest
// and keeps subnormals (the mode as the block found it).
void averagedMeansAvx512(const float* bufL, const float* bufR, double pos, float inc, float gain, uint32_t count,
                         bool flushing, bool standard, float* outL, float* outR);

} // namespace quolva::repeat
