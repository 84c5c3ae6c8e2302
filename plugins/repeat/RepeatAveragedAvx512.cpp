// One lane per output sample, sixteen at a time. A sample's 32 reads span at
// most five neighbouring buffer samples (its position moves by at most 4),
// so each lane gathers those few once and then picks, read by read, the one
// under the read's position; the sums are formed in the order of the reads,
// exactly as one sample at a time would.

// GCC 12's AVX-512 intrinsics pass an undefined vector as the unused merge
// source, which its own -W(maybe-)uninitialized reports (GCC bug 105593).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include "RepeatAveraged.hpp"

#include <immintrin.h>

namespace quolva::repeat {

namespace {

constexpr int kReads = 32;
constexpr int kMaxSpan = 4;  // the last read of a sample lies at most 4 samples past its first

// Integer parts of sixteen positions held as two vectors of eight doubles.
inline __m512i truncated(__m512d lo, __m512d hi)
{
    return _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvttpd_epi32(lo)), _mm512_cvttpd_epi32(hi), 1);
}

// sum * (1/32) exactly as the multiplication rounds it in the default
// floating-point environment, without multiplying: a subnormal result would
// cost the processor a slow assist for every vector. A normal result only
// lowers the exponent; below the normal range the value, counted in units of
// 2^-149, is divided by 32 rounding to nearest, ties to even; infinities and
// NaN go through the multiplication.
inline __m512 scaledByOne32nd(__m512 sum)
{
    const __m512i bits = _mm512_castps_si512(sum);
    const __m512i magnitudeMask = _mm512_set1_epi32(0x7FFFFFFF);
    const __m512i magnitude = _mm512_and_si512(bits, magnitudeMask);
    const __m512i sign = _mm512_andnot_si512(magnitudeMask, bits);
    const __m512i exponent = _mm512_srli_epi32(magnitude, 23);
    // Exponent fields 0 to 5: the value in units of 2^-149 (below 2^28).
    const __m512i mantissa = _mm512_and_si512(magnitude, _mm512_set1_epi32(0x007FFFFF));
    const __mmask16 normal = _mm512_cmpgt_epi32_mask(exponent, _mm512_setzero_si512());
    const __m512i significand = _mm512_mask_or_epi32(mantissa, normal, mantissa, _mm512_set1_epi32(0x00800000));
    const __m512i shift = _mm512_max_epi32(_mm512_sub_epi32(exponent, _mm512_set1_epi32(1)), _mm512_setzero_si512());
    const __m512i units = _mm512_sllv_epi32(significand, shift);
    const __m512i quotient = _mm512_srli_epi32(units, 5);
    const __m512i rest = _mm512_and_si512(units, _mm512_set1_epi32(31));
    const __m512i half = _mm512_set1_epi32(16);
    const __mmask16 up = _mm512_cmpgt_epi32_mask(rest, half)
        | (_mm512_cmpeq_epi32_mask(rest, half) & _mm512_test_epi32_mask(quotient, _mm512_set1_epi32(1)));
    const __m512i small = _mm512_or_si512(sign, _mm512_mask_add_epi32(quotient, up, quotient, _mm512_set1_epi32(1)));
    const __m512i lowered = _mm512_sub_epi32(bits, _mm512_set1_epi32(5 << 23));
    const __mmask16 stayNormal = _mm512_cmpgt_epi32_mask(exponent, _mm512_set1_epi32(5));
    const __m512 result = _mm512_castsi512_ps(_mm512_mask_blend_epi32(stayNormal, small, lowered));
    const __mmask16 special = _mm512_cmpeq_epi32_mask(exponent, _mm512_set1_epi32(255));
    return _mm512_mask_mul_ps(result, special, sum, _mm512_set1_ps(0.03125f));
}

// kGain: each read is multiplied by gain (1) before it is added, which only
// matters where the processor flushes subnormals (then x * 1 may be 0).
template <int kSpan, bool kGain>
void sums(const __m512 (&wL)[kMaxSpan + 1], const __m512 (&wR)[kMaxSpan + 1], __m512i first, __m512d lo,
          __m512d hi, __m512d inc, __m512 gain, __m512& sumL, __m512& sumR)
{
    __m512 l = _mm512_setzero_ps(), r = _mm512_setzero_ps();
    for (int j = 0; j < kReads; ++j)
    {
        const __m512i d = _mm512_sub_epi32(truncated(lo, hi), first);
        __m512 a = wL[0], b = wR[0];
        for (int t = 1; t <= kSpan; ++t)
        {
            const __mmask16 at = _mm512_cmpge_epi32_mask(d, _mm512_set1_epi32(t));
            a = _mm512_mask_mov_ps(a, at, wL[t]);
            b = _mm512_mask_mov_ps(b, at, wR[t]);
        }
        if (kGain)
        {
            a = _mm512_mul_ps(a, gain);
            b = _mm512_mul_ps(b, gain);
        }
        l = _mm512_add_ps(l, a);
        r = _mm512_add_ps(r, b);
        lo = _mm512_add_pd(lo, inc);
        hi = _mm512_add_pd(hi, inc);
    }
    sumL = l;
    sumR = r;
}

} // namespace

void averagedMeansAvx512(const float* bufL, const float* bufR, double pos, float inc, float gain, uint32_t count,
                         bool flushing, bool standard, float* outL, float* outR)
{
    const __mmask16 lanes = count >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << count) - 1);
    const __m512d incV = _mm512_set1_pd(inc);
    // Sample g starts at pos + (32 g) * inc: exact, as every sum on the way.
    const __m512d steps = _mm512_set1_pd(32.0 * static_cast<double>(inc));
    const __m512d lo = _mm512_add_pd(_mm512_set1_pd(pos), _mm512_mul_pd(_mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7), steps));
    const __m512d hi = _mm512_add_pd(_mm512_set1_pd(pos), _mm512_mul_pd(_mm512_setr_pd(8, 9, 10, 11, 12, 13, 14, 15), steps));
    const __m512i first = truncated(lo, hi);
    const __m512d lastOffset = _mm512_set1_pd(31.0 * static_cast<double>(inc));
    const __m512i span = _mm512_sub_epi32(truncated(_mm512_add_pd(lo, lastOffset), _mm512_add_pd(hi, lastOffset)), first);
    const int widest = _mm512_mask_reduce_max_epi32(lanes, span);

    // The buffer samples each lane can read; none past its own last read.
    __m512 wL[kMaxSpan + 1], wR[kMaxSpan + 1];
    for (int t = 0; t <= kMaxSpan; ++t)
    {
        wL[t] = _mm512_setzero_ps();
        wR[t] = _mm512_setzero_ps();
        if (t > widest)
            continue;
        const __mmask16 reads = _mm512_mask_cmpge_epi32_mask(lanes, span, _mm512_set1_epi32(t));
        const __m512i index = _mm512_add_epi32(first, _mm512_set1_epi32(t));
        wL[t] = _mm512_mask_i32gather_ps(wL[t], reads, index, bufL, 4);
        wR[t] = _mm512_mask_i32gather_ps(wR[t], reads, index, bufR, 4);
    }

    // Outside the default environment (subnormals flushed, another rounding)
    // the gain and the final scale are multiplications, which are then also quick.
    const __m512 g = _mm512_set1_ps(gain);
    __m512 sumL, sumR;
    switch (widest + (flushing ? kMaxSpan + 1 : 0))
    {
    case 0:  sums<0, false>(wL, wR, first, lo, hi, incV, g, sumL, sumR); break;
    case 1:  sums<1, false>(wL, wR, first, lo, hi, incV, g, sumL, sumR); break;
    case 2:  sums<2, false>(wL, wR, first, lo, hi, incV, g, sumL, sumR); break;
    case 3:  sums<3, false>(wL, wR, first, lo, hi, incV, g, sumL, sumR); break;
    case 4:  sums<4, false>(wL, wR, first, lo, hi, incV, g, sumL, sumR); break;
    case 5:  sums<0, true>(wL, wR, first, lo, hi, incV, g, sumL, sumR); break;
    case 6:  sums<1, true>(wL, wR, first, lo, hi, incV, g, sumL, sumR); break;
    case 7:  sums<2, true>(wL, wR, first, lo, hi, incV, g, sumL, sumR); break;
    case 8:  sums<3, true>(wL, wR, first, lo, hi, incV, g, sumL, sumR); break;
    default: sums<4, true>(wL, wR, first, lo, hi, incV, g, sumL, sumR); break;
    }
    const __m512 scale = _mm512_set1_ps(0.03125f);
    _mm512_mask_storeu_ps(outL, lanes, standard ? scaledByOne32nd(sumL) : _mm512_mul_ps(sumL, scale));
    _mm512_mask_storeu_ps(outR, lanes, standard ? scaledByOne32nd(sumR) : _mm512_mul_ps(sumR, scale));
}

} // namespace quolva::repeat
