// The Zivaz engine's block processing, written once for every vector width.
// Each vector path's source file includes this header and compiles it for
// its own instruction set; everything here has internal linkage, so that no
// copy built for a wider unit can stand in for the plain one at link time
// (nor does it use library templates, which would be shared between them).
#pragma once

#include "CrushBlock.hpp"

#include <cstdint>
#include <cstring>

#include <immintrin.h>

namespace quolva::crush {
namespace {

// Noise generator: state <- state * kRandMul + kRandInc (mod 2^32).
constexpr uint32_t kRandMul = 24691u;
constexpr uint32_t kRandInc = 1103515245u;

// The state k steps ahead of s is mul * s + inc (mod 2^32). Computing the
// draws of a frame from its starting state side by side, instead of one after
// the other, gives the same states without the chain of dependent multiplies.
struct RandJump
{
    uint32_t mul, inc;
    constexpr RandJump next() const { return { mul * kRandMul, inc * kRandMul + kRandInc }; }
    constexpr uint32_t operator()(uint32_t s) const { return mul * s + inc; }
};
constexpr RandJump kJump1 { kRandMul, kRandInc };
constexpr RandJump kJump2 = kJump1.next();
constexpr RandJump kJump3 = kJump2.next();
constexpr RandJump kJump4 = kJump3.next();
constexpr RandJump kJump5 = kJump4.next();
constexpr RandJump kJump6 = kJump5.next();
constexpr RandJump kJump7 = kJump6.next();
constexpr RandJump kJump8 = kJump7.next();

// Jumps over 2^k steps, k = 0 ... 63.
struct PowerJumps
{
    RandJump jump[64];
    constexpr PowerJumps() : jump {}
    {
        jump[0] = kJump1;
        for (int k = 1; k < 64; ++k)
            jump[k] = { jump[k - 1].mul * jump[k - 1].mul, jump[k - 1].mul * jump[k - 1].inc + jump[k - 1].inc };
    }
};
constexpr PowerJumps kPowerJumps;

// The jump over any number of steps: one composition per set bit.
inline RandJump jumpBy(uint64_t steps)
{
    RandJump result { 1u, 0u };
    for (int k = 0; steps != 0; ++k, steps >>= 1)
        if (steps & 1u)
        {
            const RandJump& base = kPowerJumps.jump[k];
            result = { base.mul * result.mul, base.mul * result.inc + base.inc };
        }
    return result;
}

// Two scalar helpers, written out so that no library template is shared
// between the paths' files.
inline uint64_t minU64(uint64_t a, uint64_t b) { return a < b ? a : b; }
inline double maxD(double a, double b) { return a < b ? b : a; }
inline double minD(double a, double b) { return b < a ? b : a; }

// The plain path computes four samples at once: a single frame as left,
// right, left, right (the copies are computed and dropped), a pair of frames
// i and i + 1 as left i, left i + 1, right i, right i + 1. Wider paths hold K
// frames as the left samples of frames i ... i + K - 1, then their right
// samples. Each lane does exactly the single-precision operations of a scalar
// sample, whatever the width.
template <int W> struct Lanes;
#define QUOLVA_LANES(W)                                              \
    template <> struct Lanes<W>                                      \
    {                                                                \
        typedef float F __attribute__((vector_size(4 * W)));         \
        typedef uint32_t U __attribute__((vector_size(4 * W)));      \
        typedef int32_t I __attribute__((vector_size(4 * W)));       \
        typedef double D __attribute__((vector_size(4 * W)));        \
        typedef uint64_t U64 __attribute__((vector_size(4 * W)));    \
    };
QUOLVA_LANES(4)
QUOLVA_LANES(8)
QUOLVA_LANES(16)
#undef QUOLVA_LANES
template <int W> using VecOf = typename Lanes<W>::F;
template <int W> using UVecOf = typename Lanes<W>::U;
template <int W> using IVecOf = typename Lanes<W>::I;
using Vec = VecOf<4>;
using UVec = UVecOf<4>;
using IVec = IVecOf<4>;

// v in every lane (not as 0 + v, which would turn -0 into +0).
template <class V> inline V splatAs(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return reinterpret_cast<V>(UVecOf<sizeof(V) / sizeof(float)> {} + bits);
}
inline Vec splat(float v) { return splatAs<Vec>(v); }

// Generator states k1..k4 steps ahead of s, one per lane.
struct RandLanes
{
    UVec mul, inc;
    constexpr RandLanes(RandJump a, RandJump b, RandJump c, RandJump d)
        : mul { a.mul, b.mul, c.mul, d.mul }, inc { a.inc, b.inc, c.inc, d.inc } {}
    UVec operator()(uint32_t s) const { return mul * UVec { s, s, s, s } + inc; }
};

// Generator states as numbers in [0, 1]: each state converted to single
// precision with rounding to nearest, then scaled by 2^-32. Both 16-bit
// halves convert exactly and their sum rounds once, as the direct conversion does.
template <class U> inline auto unitFloat(U state)
{
    constexpr int W = sizeof(U) / 4;
    using V = VecOf<W>;
    using I = IVecOf<W>;
#ifdef __AVX512F__
    // The unit converts unsigned integers itself.
    if constexpr (W == 16)
        return __builtin_convertvector(state, V) * 0x1p-32f;
#endif
    const I hi = reinterpret_cast<I>(state >> 16);
    const I lo = reinterpret_cast<I>(state & 0xFFFFu);
    return (__builtin_convertvector(hi, V) * 65536.0f + __builtin_convertvector(lo, V)) * 0x1p-32f;
}

// x limited to [-3, 3], the constant as the first operand of each limit, so
// that a NaN passes through.
template <class V> inline V limit3(V x)
{
    if constexpr (sizeof(V) == 16)
        return reinterpret_cast<V>(_mm_min_ps(_mm_set1_ps(3.0f), _mm_max_ps(_mm_set1_ps(-3.0f), reinterpret_cast<__m128>(x))));
#ifdef __AVX__
    else if constexpr (sizeof(V) == 32)
        return reinterpret_cast<V>(
            _mm256_min_ps(_mm256_set1_ps(3.0f), _mm256_max_ps(_mm256_set1_ps(-3.0f), reinterpret_cast<__m256>(x))));
#endif
#ifdef __AVX512F__
    else if constexpr (sizeof(V) == 64)
        return reinterpret_cast<V>(
            _mm512_min_ps(_mm512_set1_ps(3.0f), _mm512_max_ps(_mm512_set1_ps(-3.0f), reinterpret_cast<__m512>(x))));
#endif
}

// Rational soft clipper: slope 1 at 0, reaches +-1 at +-3 and stays there.
// The curve gives exactly +-1 at +-3, so limiting x to [-3, 3] first gives the
// same results as testing x < -3 and x > 3; a NaN passes through as the tests
// would let it.
template <class V> inline V softClip(V x)
{
    const V y = limit3(x);
    const V y2 = y * y;
    return ((27.0f + y2) * y) / (y2 * 9.0f + 27.0f);
}

// Everything of the five ramped parameters that a lane needs.
template <class V> struct LaneParamsOf
{
    V biasStart, biasStep;    // r - bias is (r - biasStart) - biasStep
    V inAmount, inDry;        // Input Noise and 1 - Input Noise
    V outAmount, outDry;      // Output Noise and 1 - Output Noise
    V distDry, distWet;       // 1 - Distort and 2 * Distort
    V clipWet, clipDry;       // Post Clip and 1 - Post Clip

    V bias(V r) const { return (r - biasStart) - biasStep; }
};
using LaneParams = LaneParamsOf<Vec>;

// Noise stage: noise proportional to x^2, its sign from r - bias, mixed with the dry signal.
template <class V> inline V addNoise(V x, V amount, V dry, V rb)
{
    return amount * (x + rb * (x * x)) + dry * x;
}

// Distortion then input noise: the sample a capture frame holds.
template <class V> inline V captureSample(V x, const LaneParamsOf<V>& p, V r)
{
    const V distorted = p.distDry * x + p.distWet * softClip(x);
    return addNoise(distorted, p.inAmount, p.inDry, p.bias(r));
}

// Post Clip of a held sample whose soft-clipped value is already known.
template <class V> inline V postClip(V held, V clipped, const LaneParamsOf<V>& p)
{
    return p.clipDry * held + p.clipWet * clipped;
}

// The ramped parameters at t (one t per lane).
template <class V> inline LaneParamsOf<V> rampsAt(const BlockRamps& r, V t)
{
    const auto ramp = [&](int k) { return splatAs<V>(r.start[k]) + splatAs<V>(r.delta[k]) * t; };
    LaneParamsOf<V> p;
    p.biasStart = splatAs<V>(r.start[BlockRamps::kBias]);
    p.biasStep = splatAs<V>(r.delta[BlockRamps::kBias]) * t;
    p.inAmount = ramp(BlockRamps::kIn);
    p.inDry = 1.0f - p.inAmount;
    p.outAmount = ramp(BlockRamps::kOut);
    p.outDry = 1.0f - p.outAmount;
    const V d = ramp(BlockRamps::kDist);
    p.distDry = 1.0f - d;
    p.distWet = 2.0f * d;
    p.clipWet = ramp(BlockRamps::kClip);
    p.clipDry = 1.0f - p.clipWet;
    return p;
}

// Lane layouts of the generator's numbers. A capture frame draws left and
// right input noise, then left and right output noise; a hold frame draws
// only the two output numbers. Pairs of frames follow the pair layout above.
constexpr RandLanes kCaptureIn(kJump1, kJump2, kJump1, kJump2);
constexpr RandLanes kCaptureOut(kJump3, kJump4, kJump3, kJump4);
constexpr RandLanes kCapturePairIn(kJump1, kJump5, kJump2, kJump6);
constexpr RandLanes kCapturePairOut(kJump3, kJump7, kJump4, kJump8);
constexpr RandLanes kHold(kJump1, kJump2, kJump1, kJump2);
constexpr RandLanes kHoldPair(kJump1, kJump3, kJump2, kJump4);

// Jumps over 0 ... 64 steps.
struct StepJumps
{
    RandJump jump[65];
    constexpr StepJumps() : jump {}
    {
        jump[0] = { 1u, 0u };
        for (int k = 1; k <= 64; ++k)
            jump[k] = { kRandMul * jump[k - 1].mul, kRandMul * jump[k - 1].inc + kRandInc };
    }
};
constexpr StepJumps kSteps;

template <class T, class A> inline T loadAs(const A& array)
{
    T v;
    std::memcpy(&v, &array, sizeof v);
    return v;
}

// Whether any lane of an integer vector is not zero.
template <class I> inline bool anyLane(I mask)
{
    if constexpr (sizeof(I) == 16)
        return _mm_movemask_epi8(_mm_cmpeq_epi32(reinterpret_cast<__m128i>(mask), _mm_setzero_si128())) != 0xFFFF;
#ifdef __AVX__
    else if constexpr (sizeof(I) == 32)
        return !_mm256_testz_si256(reinterpret_cast<__m256i>(mask), reinterpret_cast<__m256i>(mask));
#endif
#ifdef __AVX512F__
    else if constexpr (sizeof(I) == 64)
        return _mm512_test_epi32_mask(reinterpret_cast<__m512i>(mask), reinterpret_cast<__m512i>(mask)) != 0;
#endif
}

// Nonzero subnormal lanes.
template <class V> inline auto subnormalLanes(V x)
{
    constexpr int W = sizeof(V) / 4;
    const UVecOf<W> magnitude = reinterpret_cast<UVecOf<W>>(x) & 0x7FFFFFFFu;
    return (magnitude - 1u) < 0x007FFFFFu;  // zero wraps to the top
}

// Whether any input sample of the block is subnormal (and not zero).
template <int W> bool anySubnormalInput(const BlockIO& b, uint32_t frames)
{
    using V = VecOf<W>;
    IVecOf<W> found {};
    uint32_t i = 0;
    for (; i + W <= frames; i += W)
    {
        V l, r;
        std::memcpy(&l, b.inL + i, sizeof l);
        std::memcpy(&r, b.inR + i, sizeof r);
        found |= subnormalLanes(l) | subnormalLanes(r);
    }
    bool any = anyLane(found);
    for (; i < frames; ++i)
        any = any || anyLane(subnormalLanes(Vec { b.inL[i], b.inR[i], 0.0f, 0.0f }));
    return any;
}

// Frames from counter value c to the next capture frame (0: c itself captures).
// Captures fall on multiples of n, and the counter's wrap to 0 is one of them.
inline uint64_t framesToCapture(uint32_t c, uint32_t n)
{
    const uint32_t rem = c % n;
    if (rem == 0)
        return 0;
    return minU64(n - rem, (uint64_t(1) << 32) - c);
}

// Frames after a capture at counter value c until the next one.
inline uint64_t holdAfterCapture(uint32_t c, uint32_t n)
{
    return minU64(uint64_t(c) + n, uint64_t(1) << 32) - c - 1;
}

using Buffers = BlockIO;

// The state the loop carries from frame to frame.
struct Running
{
    uint32_t state;
    Vec held;         // held samples: left, right, left, right
    Vec heldClipped;  // softClip of held
    Vec clipped;      // Post Clip of held; kept up to date only while nothing ramps
    // Output of every hold frame, when the noise cannot touch it (see hold()).
    bool still;
    Vec stillOut;
    // Held samples of the last pair of frames, still as counts of 2^-149 (left
    // of both frames, right of both frames) when the subnormal shortcut took it.
    bool heldInUnits;
    typename Lanes<4>::D heldUnitsL, heldUnitsR;
};

// ---- Subnormal samples --------------------------------------------------
// Subnormal operands and results slow the processor's floating-point units
// down several times, and a signal fading out consists of nothing else. On
// such tiny samples the stages take simple forms: x * x underflows to 0, so
// softClip(x) is (27 * x) / 27 rounded twice, which gives x back bit for bit
// when x is subnormal, and a noise stage gives amount * x + (1 - amount) * x
// whatever r - bias is (finite, as it is without ramps). Every value is a
// multiple of 2^-149; below 2^-125 a product rounds to the nearest multiple,
// ties to even, and a sum is exact. The shortcut counts in units of 2^-149 in
// double precision, where that rounding is one addition and one subtraction,
// and touches no subnormal number. It applies to inputs small enough that
// every product and sum stays below 2^24 units, and to frames whose outputs
// are not zero (a zero anywhere on the way makes the output zero, and zeros
// carry signs the shortcut does not track); any other frame takes the
// ordinary path.
namespace subnormal {

// Coefficients of one block without ramps, and the input range they allow.
struct Coefficients
{
    double distDry, distWet, inAmount, inDry, clipDry, clipWet, outAmount, outDry;
    int32_t maxUnits;  // largest input magnitude, in units, the shortcut takes; 0: none

    Coefficients() = default;

    explicit Coefficients(const LaneParams& p)
    {
        const float c[8] = { p.distDry[0], p.distWet[0], p.inAmount[0], p.inDry[0],
                             p.clipDry[0], p.clipWet[0], p.outAmount[0], p.outDry[0] };
        double* const dst[8] = { &distDry, &distWet, &inAmount, &inDry, &clipDry, &clipWet, &outAmount, &outDry };
        bool moderate = true;
        for (int k = 0; k < 8; ++k)
        {
            *dst[k] = c[k];
            moderate = moderate && __builtin_fabs(c[k]) <= 4.0f;
        }
        maxUnits = moderate ? inputLimit(c) : 0;
    }

private:
    // Each value's magnitude is bounded by a * U + b for inputs of at most U
    // units (each rounding adds at most half a unit, softClip at most one).
    // Every product is at most the bound of the sum it enters, so the sums'
    // bounds staying within 2^24 - 1 units keeps everything in range; the
    // largest a and b of them bound them together, and one division gives U.
    static int32_t inputLimit(const float (&c)[8])
    {
        const auto mag = [&c](int k) { return __builtin_fabs(double(c[k])); };
        const double distortedA = mag(0) + mag(1), distortedB = 1.0;
        const double heldA = (mag(2) + mag(3)) * distortedA, heldB = (mag(2) + mag(3)) * distortedB + 1.0;
        const double clippedA = (mag(4) + mag(5)) * heldA, clippedB = (mag(4) + mag(5)) * (heldB + 1.0) + 1.0;
        const double outA = (mag(6) + mag(7)) * clippedA, outB = (mag(6) + mag(7)) * clippedB + 1.0;
        const double a = maxD(maxD(distortedA, heldA), maxD(clippedA, outA));
        const double b = maxD(maxD(distortedB, heldB + 1.0), maxD(clippedB, outB));
        constexpr double kTop = 16777215.0;
        if (!(a > 0.0))
            return 0;
        const double cap = minD((kTop - b) / a, 8388607.0);  // 8388607: the largest subnormal
        // Stay clear of the rounding in the bounds themselves.
        return cap <= 0.0 ? 0 : static_cast<int32_t>(cap * (1.0 - 1e-9));
    }
};

} // namespace subnormal

// What the shortcut needs of a unit: the two halves of a vector of int32
// lanes as doubles, doubles truncated back into int32 lanes, and doubles
// rounded to single precision and back. The wide units' forms come with their
// other helpers below.
template <int W> struct Unit;

template <> struct Unit<4>
{
    using I = IVecOf<4>;
    using D = typename Lanes<4>::D;
    static void toDoubles(I v, D& lo, D& hi)
    {
        const __m128i i = reinterpret_cast<__m128i>(v);
        lo = reinterpret_cast<D>(_mm_cvtepi32_pd(i));
        hi = reinterpret_cast<D>(_mm_cvtepi32_pd(_mm_unpackhi_epi64(i, i)));
    }
    static I fromDoubles(D lo, D hi)
    {
        return reinterpret_cast<I>(_mm_unpacklo_epi64(_mm_cvttpd_epi32(reinterpret_cast<__m128d>(lo)),
                                                      _mm_cvttpd_epi32(reinterpret_cast<__m128d>(hi))));
    }
    static D throughFloat(D v) { return reinterpret_cast<D>(_mm_cvtps_pd(_mm_cvtpd_ps(reinterpret_cast<__m128d>(v)))); }
};

// The shortcut's arithmetic on W float lanes, as two halves of W / 2 doubles
// (on the plain path a frame's left and right samples, or the left samples of
// two frames and then their right ones; on a wide path K left, then K right).
template <int W> struct UnitLanes
{
    using V = VecOf<W>;
    using I = IVecOf<W>;
    using D = typename Lanes<W>::D;

    struct Coefficients
    {
        D distDry, distWet, inAmount, inDry, clipDry, clipWet, outAmount, outDry;
        int32_t maxUnits;
    };
    // The values of all lanes of one half, as units.
    struct Half
    {
        D held, heldClipped, clipped, out;
    };

    static D splat(double v)
    {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return reinterpret_cast<D>(typename Lanes<W>::U64 {} + bits);
    }

    static Coefficients from(const subnormal::Coefficients& c)
    {
        return { splat(c.distDry), splat(c.distWet), splat(c.inAmount), splat(c.inDry),
                 splat(c.clipDry), splat(c.clipWet), splat(c.outAmount), splat(c.outDry), c.maxUnits };
    }

    static D round(D y)
    {
        const D k = splat(6755399441055744.0);  // 1.5 * 2^52
        return (y + k) - k;
    }
    static D mix(D a, D v, D b, D w) { return round(a * v) + round(b * w); }
    static D softClip(D v)
    {
        const D product = Unit<W>::throughFloat(splat(27.0) * v);
        return round(product * splat(1.0 / 27.0));
    }

    // All lanes subnormal, not zero, and at most maxUnits units.
    static bool takes(V x, int32_t maxUnits)
    {
        const I bits = reinterpret_cast<I>(x);
        const I mantissa = bits & 0x007FFFFF;
        const I ok = ((bits & 0x7F800000) == 0) & (mantissa != 0) & (mantissa <= maxUnits);
        return !anyLane(~ok);
    }

    static void toUnits(V x, D& left, D& right)
    {
        const I bits = reinterpret_cast<I>(x);
        const I negative = bits >> 31;
        const I units = ((bits & 0x007FFFFF) ^ negative) - negative;
        Unit<W>::toDoubles(units, left, right);
    }

    // Counts below 2^24 in magnitude back to single precision.
    static V fromUnits(D left, D right)
    {
        const I units = Unit<W>::fromDoubles(left, right);
        const I negative = units >> 31;
        const I magnitude = (units ^ negative) - negative;
        return reinterpret_cast<V>(magnitude | (negative & static_cast<int32_t>(0x80000000u)));
    }

    static Half process(D units, const Coefficients& c)
    {
        Half h;
        const D distorted = mix(c.distDry, units, c.distWet, units);  // softClip(x) == x
        h.held = mix(c.inAmount, distorted, c.inDry, distorted);
        h.heldClipped = softClip(h.held);
        h.clipped = mix(c.clipDry, h.held, c.clipWet, h.heldClipped);
        h.out = mix(c.outAmount, h.clipped, c.outDry, h.clipped);
        return h;
    }

    // Hold frames after subnormal, nonzero held samples: softClip(held) is
    // held, and their Post Clip and output (noise-free) in units, when every
    // product and sum stays within 2^24 units and the outputs are not zero.
    static bool holdOutputs(V held, const Coefficients& c, V& clipped, V& out)
    {
        if (!takes(held, 8388607))
            return false;
        D hl, hr;
        toUnits(held, hl, hr);
        const D top = splat(16777215.0), none = splat(0.0);
        D worst = none, smallest = splat(16777216.0);
        const auto track = [&](D v) {
            const D magnitude = v < none ? -v : v;
            worst = magnitude > worst ? magnitude : worst;
            return magnitude;
        };
        D clip[2], o[2];
        const D h[2] = { hl, hr };
        for (int k = 0; k < 2; ++k)
        {
            clip[k] = mix(c.clipDry, h[k], c.clipWet, h[k]);
            o[k] = mix(c.outAmount, clip[k], c.outDry, clip[k]);
            track(c.clipDry * h[k]);
            track(c.clipWet * h[k]);
            track(c.outAmount * clip[k]);
            track(c.outDry * clip[k]);
            track(clip[k]);
            const D magnitude = track(o[k]);
            smallest = magnitude < smallest ? magnitude : smallest;
        }
        for (unsigned k = 0; k < sizeof(D) / sizeof(double); ++k)
            if (!(worst[k] <= top[k]) || !(smallest[k] >= 1.0))
                return false;
        clipped = fromUnits(clip[0], clip[1]);
        out = fromUnits(o[0], o[1]);
        return true;
    }

    // Outputs of at least one unit in magnitude (zeros carry signs the
    // shortcut does not track), in the lanes where use is set. (A magnitude
    // of 2^31 or more, which the input limit rules out, would count as zero:
    // the ordinary path would take the frames.)
    static bool nonzero(D left, D right, I use)
    {
        const auto magnitude = [](D v) { return v < splat(0.0) ? -v : v; };
        const I units = Unit<W>::fromDoubles(magnitude(left), magnitude(right));
        return !anyLane(use & ~(units >= 1));
    }
};

// The shortcut on the plain path's four lanes.
using Units = UnitLanes<4>;

template <bool kRamp>
class BlockProcessor
{
public:
    // shortcuts: whether the exact shortcuts for tiny values may be taken.
    BlockProcessor(const BlockRamps& ramps, uint32_t frames, bool shortcuts)
        : fRamps(ramps), fFramesF(static_cast<float>(frames)), fSteady(rampsAt(ramps, splat(0.0f))),
          fShortcuts(!kRamp && shortcuts) {}

    // Parameters of frame i in every lane.
    LaneParams frameParams(uint32_t i) const
    {
        if (!kRamp)
            return fSteady;
        return rampsAt(fRamps, splat(static_cast<float>(i)) / fFramesF);
    }

    // Parameters of frames i and i + 1 in the pair layout.
    LaneParams pairParams(uint32_t i) const
    {
        if (!kRamp)
            return fSteady;
        const float ti = static_cast<float>(i), tj = static_cast<float>(i + 1);
        return rampsAt(fRamps, Vec { ti, tj, ti, tj } / fFramesF);
    }

    static Vec loadPair(const Buffers& b, uint32_t i)
    {
        const __m128 left = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(b.inL + i));
        return reinterpret_cast<Vec>(_mm_loadh_pi(left, reinterpret_cast<const __m64*>(b.inR + i)));
    }

    static void storePair(const Buffers& b, uint32_t i, Vec v)
    {
        _mm_storel_pi(reinterpret_cast<__m64*>(b.outL + i), reinterpret_cast<__m128>(v));
        _mm_storeh_pi(reinterpret_cast<__m64*>(b.outR + i), reinterpret_cast<__m128>(v));
    }

    // Coefficients of the subnormal shortcut, worked out at its first use in a block.
    const subnormal::Coefficients& subnormalCoefficients() const
    {
        if (!fSubnormalReady)
        {
            fSubnormal = subnormal::Coefficients(fSteady);
            fUnits = Units::from(fSubnormal);
            fSubnormalReady = true;
        }
        return fSubnormal;
    }

    // The same coefficients for the plain path's lanes.
    const Units::Coefficients& units() const
    {
        subnormalCoefficients();
        return fUnits;
    }

    // Whether the subnormal shortcut may take these four input samples.
    bool subnormalShortcut(Vec x) const
    {
        return fShortcuts && Units::takes(x, subnormalCoefficients().maxUnits);
    }

    // The block starts inside a hold: the held samples' values for hold().
    void resumeHold(Running& run) const
    {
        run.still = false;
        if (fShortcuts && Units::holdOutputs(run.held, units(), run.clipped, run.stillOut))
        {
            run.heldClipped = run.held;
            run.still = true;
            return;
        }
        run.heldClipped = softClip(run.held);
        run.clipped = postClip(run.held, run.heldClipped, fSteady);
    }

    void captureOne(const Buffers& b, uint32_t i, Running& run) const
    {
        const float xL = b.inL[i], xR = b.inR[i];
        const Vec x { xL, xR, xL, xR };
        if (subnormalShortcut(x))
        {
            // Lanes 0 and 1 (left and right) are the frame; 2 and 3 copy them.
            Units::D frame, copy;
            Units::toUnits(x, frame, copy);
            const Units::Half f = Units::process(frame, units());
            if (Units::nonzero(f.out, f.out, IVec {} - 1))
            {
                run.state = kJump4(run.state);
                run.held = Units::fromUnits(f.held, f.held);
                run.heldClipped = Units::fromUnits(f.heldClipped, f.heldClipped);
                run.clipped = Units::fromUnits(f.clipped, f.clipped);
                const Vec out = Units::fromUnits(f.out, f.out);
                b.outL[i] = out[0];
                b.outR[i] = out[1];
                // Hold frames repeat this frame's output (the same formula, see hold()).
                run.still = true;
                run.stillOut = out;
                return;
            }
        }

        const LaneParams p = frameParams(i);
        const Vec rIn = unitFloat(kCaptureIn(run.state));
        const Vec rOut = unitFloat(kCaptureOut(run.state));
        run.state = kJump4(run.state);
        run.held = captureSample(x, p, rIn);
        run.heldClipped = softClip(run.held);
        run.clipped = postClip(run.held, run.heldClipped, p);
        run.still = false;
        const Vec out = addNoise(run.clipped, p.outAmount, p.outDry, p.bias(rOut));
        b.outL[i] = out[0];
        b.outR[i] = out[1];
    }

    // Frames i and i + 1, both capture frames (every frame captures). Lanes:
    // left of i, left of i + 1, right of i, right of i + 1.
    void capturePair(const Buffers& b, uint32_t i, Running& run) const
    {
        const Vec x = loadPair(b, i);
        if (subnormalShortcut(x))
        {
            Units::D lefts, rights;
            Units::toUnits(x, lefts, rights);
            const Units::Half left = Units::process(lefts, units());
            const Units::Half right = Units::process(rights, units());
            if (Units::nonzero(left.out, right.out, IVec {} - 1))
            {
                run.state = kJump8(run.state);
                storePair(b, i, Units::fromUnits(left.out, right.out));
                // Only the block's last pair leaves its held samples behind.
                run.heldInUnits = true;
                run.heldUnitsL = left.held;
                run.heldUnitsR = right.held;
                return;
            }
        }

        const LaneParams p = pairParams(i);
        const Vec rIn = unitFloat(kCapturePairIn(run.state));
        const Vec rOut = unitFloat(kCapturePairOut(run.state));
        run.state = kJump8(run.state);
        const Vec held = captureSample(x, p, rIn);
        const Vec clipped = postClip(held, softClip(held), p);
        storePair(b, i, addNoise(clipped, p.outAmount, p.outDry, p.bias(rOut)));
        run.heldInUnits = false;
        run.held = Vec { held[1], held[3], held[1], held[3] };
    }

    // Hold frames i .. end - 1, two at a time.
    void hold(const Buffers& b, uint32_t i, uint32_t end, Running& run) const
    {
        if (fShortcuts)
        {
            // A Post Clip output c so small that c * c underflows to 0 (|c| at
            // most 2^-75) gets no noise: c + (r - bias) * 0 == c for c != 0,
            // and every hold frame gives amount * c + (1 - amount) * c.
            if (!run.still)
            {
                const IVec magnitude = reinterpret_cast<IVec>(run.clipped) & 0x7FFFFFFF;
                const IVec tiny = (magnitude != 0) & (magnitude <= 0x1A000000);  // 2^-75
                if (_mm_movemask_ps(reinterpret_cast<__m128>(tiny)) == 0xF)
                {
                    run.still = true;
                    run.stillOut = fSteady.outAmount * run.clipped + fSteady.outDry * run.clipped;
                }
            }
            if (run.still)
            {
                for (uint32_t k = i; k < end; ++k)
                {
                    b.outL[k] = run.stillOut[0];
                    b.outR[k] = run.stillOut[1];
                }
                run.state = jumpBy(uint64_t(end - i) * 2)(run.state);
                return;
            }
        }
        // Without ramps the Post Clip output is fixed for the whole run.
        const Vec square = run.clipped * run.clipped;
        const Vec dry = fSteady.outDry * run.clipped;
        // Pairs of frames: left of i, left of i + 1, right of i, right of i + 1.
        const auto pairs = [](Vec v) { return Vec { v[0], v[0], v[1], v[1] }; };
        const Vec held2 = pairs(run.held), heldClipped2 = pairs(run.heldClipped), clipped2 = pairs(run.clipped);
        const Vec square2 = pairs(square), dry2 = pairs(dry);
        for (; i + 1 < end; i += 2)
        {
            const Vec r = unitFloat(kHoldPair(run.state));
            run.state = kJump4(run.state);
            Vec out;
            if (kRamp)
            {
                const LaneParams p = pairParams(i);
                out = addNoise(postClip(held2, heldClipped2, p), p.outAmount, p.outDry, p.bias(r));
            }
            else
            {
                out = fSteady.outAmount * (clipped2 + fSteady.bias(r) * square2) + dry2;
            }
            storePair(b, i, out);
        }
        if (i < end)
        {
            const LaneParams p = frameParams(i);
            const Vec r = unitFloat(kHold(run.state));
            run.state = kJump2(run.state);
            const Vec clipped = kRamp ? postClip(run.held, run.heldClipped, p) : run.clipped;
            const Vec out = addNoise(clipped, p.outAmount, p.outDry, p.bias(r));
            b.outL[i] = out[0];
            b.outR[i] = out[1];
        }
    }

    const BlockRamps& ramps() const { return fRamps; }
    float framesF() const { return fFramesF; }
    bool shortcuts() const { return fShortcuts; }

private:
    const BlockRamps& fRamps;
    const float fFramesF;
    const LaneParams fSteady;
    const bool fShortcuts;
    // Worked out at the first subnormal frame of a block, if any.
    mutable bool fSubnormalReady = false;
    mutable subnormal::Coefficients fSubnormal;
    mutable Units::Coefficients fUnits {};
};

// ---- Wide groups ---------------------------------------------------------
// A wide path takes K = W / 2 frames at a time, whatever mixture of capture
// and hold frames they are: the left samples of the K frames in lanes
// 0 ... K - 1, their right samples in lanes K ... W - 1. The generator's
// numbers for the group are the next 4K at most; frame k draws from where
// the frames before it left off (two numbers per frame, two more per capture).
// At Downsample 1 every lane computes its frame's capture; with longer holds
// the captures, every n frames, are computed K at a time in a batch, and each
// frame takes the held value of the last capture at or before it, or the one
// carried in.

// Where each lane's numbers and held value come from, for every pattern of
// capture frames (bit k: frame k captures).
template <int K> struct GroupLayouts
{
    static constexpr int W = 2 * K;
    uint8_t in[1 << K][W];    // input noise numbers of capture lanes (0 elsewhere)
    uint8_t out[1 << K][W];   // output noise numbers
    uint8_t draws[1 << K];    // numbers the group draws
    // For captures taken from a batch (left samples of K captures, then their
    // right ones): the rank of the frame's capture in the group, plus K on the
    // right, where taken[] is 1; else W plus the lane (a carried value).
    uint8_t rank[1 << K][W];
    uint8_t taken[1 << K][W];
    constexpr GroupLayouts() : in {}, out {}, draws {}, rank {}, taken {}
    {
        for (int m = 0; m < (1 << K); ++m)
        {
            int d = 0, count = 0;
            for (int k = 0; k < K; ++k)
            {
                if ((m >> k) & 1)
                {
                    in[m][k] = static_cast<uint8_t>(d);
                    in[m][K + k] = static_cast<uint8_t>(d + 1);
                    d += 2;
                    ++count;
                }
                rank[m][k] = static_cast<uint8_t>(count > 0 ? count - 1 : W + k);
                rank[m][K + k] = static_cast<uint8_t>(count > 0 ? K + count - 1 : W + K + k);
                taken[m][k] = taken[m][K + k] = count > 0 ? 1 : 0;
                out[m][k] = static_cast<uint8_t>(d);
                out[m][K + k] = static_cast<uint8_t>(d + 1);
                d += 2;
            }
            draws[m] = static_cast<uint8_t>(d);
        }
    }
};

// The generator's next 2W numbers: jumps by 1 ... 2W steps, one per lane.
template <int W> struct WindowJumps
{
    uint32_t mul[2][W], inc[2][W];
    constexpr WindowJumps() : mul {}, inc {}
    {
        for (int h = 0; h < 2; ++h)
            for (int k = 0; k < W; ++k)
            {
                mul[h][k] = kSteps.jump[h * W + k + 1].mul;
                inc[h][k] = kSteps.jump[h * W + k + 1].inc;
            }
    }
};

// What the wide paths need of their unit: loading and storing a group,
// picking lanes by index from one vector or from two, and the shortcut's conversions.

#ifdef __AVX2__
template <> struct Unit<8>
{
    using V = VecOf<8>;
    using I = IVecOf<8>;
    static V load(const float* l, const float* r)
    {
        return reinterpret_cast<V>(_mm256_set_m128(_mm_loadu_ps(r), _mm_loadu_ps(l)));
    }
    static void store(float* l, float* r, V v)
    {
        _mm_storeu_ps(l, _mm256_castps256_ps128(reinterpret_cast<__m256>(v)));
        _mm_storeu_ps(r, _mm256_extractf128_ps(reinterpret_cast<__m256>(v), 1));
    }
    static I widen(const uint8_t* idx)
    {
        return reinterpret_cast<I>(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(idx))));
    }
    static V pick(V a, I idx)
    {
        return reinterpret_cast<V>(_mm256_permutevar8x32_ps(reinterpret_cast<__m256>(a), reinterpret_cast<__m256i>(idx)));
    }
    static V pick2(V a, V b, I idx)
    {
        const V fromA = pick(a, idx), fromB = pick(b, idx);
        return idx > 7 ? fromB : fromA;
    }
    using D = typename Lanes<8>::D;
    static void toDoubles(I v, D& lo, D& hi)
    {
        const __m256i i = reinterpret_cast<__m256i>(v);
        lo = reinterpret_cast<D>(_mm256_cvtepi32_pd(_mm256_castsi256_si128(i)));
        hi = reinterpret_cast<D>(_mm256_cvtepi32_pd(_mm256_extracti128_si256(i, 1)));
    }
    static I fromDoubles(D lo, D hi)
    {
        return reinterpret_cast<I>(_mm256_set_m128i(_mm256_cvttpd_epi32(reinterpret_cast<__m256d>(hi)),
                                                    _mm256_cvttpd_epi32(reinterpret_cast<__m256d>(lo))));
    }
    static D throughFloat(D v)
    {
        return reinterpret_cast<D>(_mm256_cvtps_pd(_mm256_cvtpd_ps(reinterpret_cast<__m256d>(v))));
    }
    // The 2W samples from p, of which only the first available exist (zero after them).
    static void loadUpTo(const float* p, uint32_t available, V& a, V& b)
    {
        const I lane = I { 0, 1, 2, 3, 4, 5, 6, 7 };
        const I n = I {} + static_cast<int32_t>(available < 16 ? available : 16);
        a = reinterpret_cast<V>(_mm256_maskload_ps(p, reinterpret_cast<__m256i>(lane < n)));
        b = reinterpret_cast<V>(_mm256_maskload_ps(p + 8, reinterpret_cast<__m256i>(lane + 8 < n)));
    }
    // Lanes where use is set read base[idx], the others keep v.
    static V gather(V v, const float* base, I idx, I use)
    {
        return reinterpret_cast<V>(_mm256_mask_i32gather_ps(reinterpret_cast<__m256>(v), base, reinterpret_cast<__m256i>(idx),
                                                            reinterpret_cast<__m256>(use), 4));
    }
};
#endif

#ifdef __AVX512F__
template <> struct Unit<16>
{
    using V = VecOf<16>;
    using I = IVecOf<16>;
    static V load(const float* l, const float* r)
    {
        return reinterpret_cast<V>(_mm512_insertf32x8(_mm512_castps256_ps512(_mm256_loadu_ps(l)), _mm256_loadu_ps(r), 1));
    }
    static void store(float* l, float* r, V v)
    {
        _mm256_storeu_ps(l, _mm512_castps512_ps256(reinterpret_cast<__m512>(v)));
        _mm256_storeu_ps(r, _mm512_extractf32x8_ps(reinterpret_cast<__m512>(v), 1));
    }
    static I widen(const uint8_t* idx)
    {
        return reinterpret_cast<I>(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(idx))));
    }
    static V pick(V a, I idx)
    {
        return reinterpret_cast<V>(_mm512_permutexvar_ps(reinterpret_cast<__m512i>(idx), reinterpret_cast<__m512>(a)));
    }
    static V pick2(V a, V b, I idx)
    {
        return reinterpret_cast<V>(_mm512_permutex2var_ps(reinterpret_cast<__m512>(a), reinterpret_cast<__m512i>(idx),
                                                          reinterpret_cast<__m512>(b)));
    }
    using D = typename Lanes<16>::D;
    static void toDoubles(I v, D& lo, D& hi)
    {
        const __m512i i = reinterpret_cast<__m512i>(v);
        lo = reinterpret_cast<D>(_mm512_cvtepi32_pd(_mm512_castsi512_si256(i)));
        hi = reinterpret_cast<D>(_mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(i, 1)));
    }
    static I fromDoubles(D lo, D hi)
    {
        return reinterpret_cast<I>(_mm512_inserti64x4(
            _mm512_castsi256_si512(_mm512_cvttpd_epi32(reinterpret_cast<__m512d>(lo))),
            _mm512_cvttpd_epi32(reinterpret_cast<__m512d>(hi)), 1));
    }
    static D throughFloat(D v)
    {
        return reinterpret_cast<D>(_mm512_cvtps_pd(_mm512_cvtpd_ps(reinterpret_cast<__m512d>(v))));
    }
    // The 2W samples from p, of which only the first available exist (zero after them).
    static void loadUpTo(const float* p, uint32_t available, V& a, V& b)
    {
        const uint32_t inA = available < 16 ? available : 16;
        const uint32_t inB = available < 32 ? available - inA : 16;
        a = reinterpret_cast<V>(_mm512_maskz_loadu_ps(static_cast<__mmask16>((1u << inA) - 1), p));
        b = reinterpret_cast<V>(_mm512_maskz_loadu_ps(static_cast<__mmask16>((1u << inB) - 1), p + 16));
    }
    // Lanes where use is set read base[idx], the others keep v.
    static V gather(V v, const float* base, I idx, I use)
    {
        const __mmask16 k = _mm512_test_epi32_mask(reinterpret_cast<__m512i>(use), reinterpret_cast<__m512i>(use));
        return reinterpret_cast<V>(_mm512_mask_i32gather_ps(reinterpret_cast<__m512>(v), k, reinterpret_cast<__m512i>(idx), base, 4));
    }
};
#endif

// Per lane of the wide layout: its frame in the group, its side (0 left, -1
// right), the lane of the group's last frame on its side, and K on the right.
template <int W> struct LaneTables
{
    uint32_t frame[W];
    int32_t side[W], last[W], sideK[W];
    constexpr LaneTables() : frame {}, side {}, last {}, sideK {}
    {
        for (int k = 0; k < W; ++k)
        {
            frame[k] = static_cast<uint32_t>(k % (W / 2));
            side[k] = k < W / 2 ? 0 : -1;
            last[k] = k < W / 2 ? W / 2 - 1 : W - 1;
            sideK[k] = k < W / 2 ? 0 : W / 2;
        }
    }
};

template <int W> constexpr LaneTables<W> kLaneTables {};
template <int W> constexpr GroupLayouts<W / 2> kGroupLayouts {};
template <int W> constexpr WindowJumps<W> kWindowJumps {};

template <bool kRamp, int W>
class WideGroups
{
    using V = VecOf<W>;
    using U = UVecOf<W>;
    using I = IVecOf<W>;
    using X = Unit<W>;
    using WU = UnitLanes<W>;
    using D = typename Lanes<W>::D;
    static constexpr uint32_t K = W / 2;

public:
    // units: whether the block has subnormal input that the shortcut in
    // units of 2^-149 may take (steady parameters, default environment).
    WideGroups(const BlockProcessor<kRamp>& proc, const Running& run, bool units)
        : fProc(proc), fSteady(rampsAt(proc.ramps(), splatAs<V>(0.0f))),
          fFrame(loadAs<U>(kLaneTables<W>.frame)), fSide(loadAs<I>(kLaneTables<W>.side)),
          fLast(loadAs<I>(kLaneTables<W>.last)), fSideK(loadAs<I>(kLaneTables<W>.sideK)), fUnitsOn(units)
    {
        if (fUnitsOn)
            fUnits = WU::from(proc.subnormalCoefficients());
        carry(run);
    }

    // Takes the held samples over from the plain path.
    void carry(const Running& run)
    {
        fHeld = fSide ? splatAs<V>(run.held[1]) : splatAs<V>(run.held[0]);
        fDerived = false;
        fPending = fPendingBatch = false;
        fCarriedStill = false;
        fBatchCount = fBatchUsed = 0;
        // Subnormal held samples: what frames holding them output, in units.
        if (fUnitsOn && WU::holdOutputs(fHeld, fUnits, fClipped, fCarriedOut))
        {
            fHeldClipped = fHeld;
            fDerived = true;
            fCarriedStill = true;
        }
    }

    // Hands the held samples to the plain path.
    void handOver(Running& run)
    {
        settle();
        run.held = Vec { fHeld[0], fHeld[K], fHeld[0], fHeld[K] };
        run.heldInUnits = false;
    }

    // The K frames from i when every frame captures (Downsample 1); last: no
    // whole group follows in the block, so this one's held samples are carried.
    void captureGroup(const Buffers& b, uint32_t i, uint32_t& state, bool last)
    {
        constexpr uint32_t kAll = (1u << K) - 1;
        const GroupLayouts<K>& layouts = kGroupLayouts<W>;
        const WindowJumps<W>& window = kWindowJumps<W>;
        const V x = X::load(b.inL + i, b.inR + i);
        if (fUnitsOn && WU::takes(x, fUnits.maxUnits))
        {
            // Subnormal inputs: the shortcut, where every output is nonzero.
            D left, right;
            WU::toUnits(x, left, right);
            const typename WU::Half l = WU::process(left, fUnits), r = WU::process(right, fUnits);
            if (WU::nonzero(l.out, r.out, I {} - 1))
            {
                X::store(b.outL + i, b.outR + i, WU::fromUnits(l.out, r.out));
                state = kSteps.jump[layouts.draws[kAll]](state);
                if (last)
                {
                    fLastHeld = WU::fromUnits(l.held, r.held);
                    fLastHeldClipped = WU::fromUnits(l.heldClipped, r.heldClipped);
                    fLastClipped = WU::fromUnits(l.clipped, r.clipped);
                    fPending = true;
                }
                return;
            }
        }
        const LaneParamsOf<V> p = kRamp ? paramsAt(i) : fSteady;
        const U s = U {} + state;
        const V r0 = unitFloat(loadAs<U>(window.mul[0]) * s + loadAs<U>(window.inc[0]));
        const V r1 = unitFloat(loadAs<U>(window.mul[1]) * s + loadAs<U>(window.inc[1]));
        const V rIn = X::pick2(r0, r1, X::widen(layouts.in[kAll]));
        const V rOut = X::pick2(r0, r1, X::widen(layouts.out[kAll]));
        const V held = captureSample(x, p, rIn);
        const V heldClipped = softClip(held);
        const V clipped = postClip(held, heldClipped, p);
        X::store(b.outL + i, b.outR + i, addNoise(clipped, p.outAmount, p.outDry, p.bias(rOut)));
        state = kSteps.jump[layouts.draws[kAll]](state);
        // The last frame's values, taken out when a later frame needs them.
        fLastHeld = held;
        fLastHeldClipped = heldClipped;
        fLastClipped = clipped;
        fPending = true;
    }

    // The K frames from i with capture pattern m, where captures come every n
    // frames (n at least 2, and the counter does not wrap before the block
    // ends): the held samples come from batches of K captures, each computed
    // once, and the frames pick theirs.
    void groupBatched(const Buffers& b, uint32_t i, uint32_t m, uint32_t n, uint32_t frames, uint32_t& state)
    {
        const GroupLayouts<K>& layouts = kGroupLayouts<W>;
        const WindowJumps<W>& window = kWindowJumps<W>;
        if (m == 0)
        {
            hold(b, i, state);
            return;
        }
        settle();
        const uint32_t captures = static_cast<uint32_t>(__builtin_popcount(m));
        if (fBatchUsed + captures > fBatchCount)
            computeBatch(b, i + static_cast<uint32_t>(__builtin_ctz(m)), i, n, frames, state);
        // Lanes whose frame holds a capture of this group read the batch (after
        // the captures earlier groups used), the others the carried values.
        const I idx = X::widen(layouts.rank[m]) + ((I {} - X::widen(layouts.taken[m])) & static_cast<int32_t>(fBatchUsed));
        V out;
        if (!kRamp && fBatchUnits && ((m & 1) || fCarriedStill))
        {
            // Held samples from the shortcut: x * x is 0 for them, so no noise
            // reaches the output, the same for every frame holding one.
            out = X::pick2(fBatchOut, fCarriedOut, idx);
        }
        else
        {
            derive();
            const U s = U {} + state;
            const V r0 = unitFloat(loadAs<U>(window.mul[0]) * s + loadAs<U>(window.inc[0]));
            const V r1 = unitFloat(loadAs<U>(window.mul[1]) * s + loadAs<U>(window.inc[1]));
            const V rOut = X::pick2(r0, r1, X::widen(layouts.out[m]));
            if (kRamp)
            {
                const LaneParamsOf<V> p = paramsAt(i);
                const V held = X::pick2(fBatchHeld, fHeld, idx);
                const V heldClipped = X::pick2(fBatchHeldClipped, fHeldClipped, idx);
                out = addNoise(postClip(held, heldClipped, p), p.outAmount, p.outDry, p.bias(rOut));
            }
            else
            {
                const V clipped = X::pick2(fBatchClipped, fClipped, idx);
                out = fSteady.outAmount * (clipped + fSteady.bias(rOut) * (clipped * clipped)) + fSteady.outDry * clipped;
            }
        }
        X::store(b.outL + i, b.outR + i, out);
        state = kSteps.jump[layouts.draws[m]](state);
        // The group's last capture is carried on.
        fBatchUsed += captures;
        fPendingBatch = true;
    }

    // Whether a held sample is so small (below 2^-62, and not zero) that hold
    // frames would square it into the subnormal range: the plain path has
    // shortcuts for such values.
    bool tinyHeld()
    {
        settle();
        if (fCarriedStill)
            return false;  // hold() repeats the known output
        const I magnitude = reinterpret_cast<I>(fHeld) & 0x7FFFFFFF;
        return anyLane((magnitude != 0) & (magnitude < 0x20800000));
    }

private:
    // K hold frames from i: the carried samples with new output noise.
    void hold(const Buffers& b, uint32_t i, uint32_t& state)
    {
        const GroupLayouts<K>& layouts = kGroupLayouts<W>;
        const WindowJumps<W>& window = kWindowJumps<W>;
        settle();
        if (!kRamp && fCarriedStill)
        {
            X::store(b.outL + i, b.outR + i, fCarriedOut);
            state = kSteps.jump[layouts.draws[0]](state);
            return;
        }
        derive();
        // The numbers lie in the first half of the window.
        const V r = unitFloat(loadAs<U>(window.mul[0]) * (U {} + state) + loadAs<U>(window.inc[0]));
        const V rOut = X::pick(r, X::widen(layouts.out[0]));
        V out;
        if (kRamp)
        {
            const LaneParamsOf<V> p = paramsAt(i);
            out = addNoise(postClip(fHeld, fHeldClipped, p), p.outAmount, p.outDry, p.bias(rOut));
        }
        else
        {
            out = fSteady.outAmount * (fClipped + fSteady.bias(rOut) * (fClipped * fClipped)) + fSteady.outDry * fClipped;
        }
        X::store(b.outL + i, b.outR + i, out);
        state = kSteps.jump[layouts.draws[0]](state);
    }

    // The carried sample's soft clip and (without ramps) its Post Clip output.
    void derive()
    {
        if (fDerived)
            return;
        fHeldClipped = softClip(fHeld);
        fClipped = postClip(fHeld, fHeldClipped, fSteady);
        fDerived = true;
    }

    // Up to K captures at frames first, first + n, ... before the block's end,
    // computed together; i is the frame whose generator state is state.
    void computeBatch(const Buffers& b, uint32_t first, uint32_t i, uint32_t n, uint32_t frames, uint32_t state)
    {
        const uint32_t count = (frames - 1 - first) / n + 1;
        fBatchCount = count < K ? count : K;
        fBatchUsed = 0;
        // fFrame holds each lane's capture number c, on both sides.
        const U frame = fFrame * n + first;
        const I valid = reinterpret_cast<I>(fFrame < fBatchCount);
        // The frames from i to the first capture draw two numbers each; from
        // one capture to the next, n frames draw 2 n and the capture 2 more.
        prepareStride(n);
        const uint32_t atFirst = kSteps.jump[2 * (first - i)](state);
        V x;
        if (n * (K - 1) < 2 * W)
        {
            // Close captures: two loads per channel and a pick.
            V l0, l1, r0, r1;
            X::loadUpTo(b.inL + first, frames - first, l0, l1);
            X::loadUpTo(b.inR + first, frames - first, r0, r1);
            const I offset = reinterpret_cast<I>(fFrame * n);
            x = fSide ? X::pick2(r0, r1, offset) : X::pick2(l0, l1, offset);
        }
        else
        {
            const I where = reinterpret_cast<I>(frame) & valid;
            x = X::gather(V {}, b.inL, where, valid & ~fSide);
            x = X::gather(x, b.inR, where, valid & fSide);
        }
        fBatchUnits = false;
        if (fUnitsOn)
        {
            // Subnormal inputs: the shortcut (lanes past the batch's captures
            // get a stand-in of one unit).
            const V probe = valid ? x : splatAs<V>(0x1p-149f);
            if (WU::takes(probe, fUnits.maxUnits))
            {
                D left, right;
                WU::toUnits(probe, left, right);
                const typename WU::Half l = WU::process(left, fUnits), h = WU::process(right, fUnits);
                if (WU::nonzero(l.out, h.out, valid))
                {
                    fBatchHeld = WU::fromUnits(l.held, h.held);
                    fBatchHeldClipped = WU::fromUnits(l.heldClipped, h.heldClipped);
                    fBatchClipped = WU::fromUnits(l.clipped, h.clipped);
                    fBatchOut = WU::fromUnits(l.out, h.out);
                    fBatchUnits = true;
                    return;
                }
            }
        }
        const LaneParamsOf<V> p = kRamp ? rampsAt(fProc.ramps(), __builtin_convertvector(frame, V) / fProc.framesF()) : fSteady;
        const V r = unitFloat(fStrideMul * (U {} + atFirst) + fStrideInc);
        fBatchHeld = captureSample(x, p, r);
        fBatchHeldClipped = softClip(fBatchHeld);
        fBatchClipped = postClip(fBatchHeld, fBatchHeldClipped, fSteady);
    }

    // The generator's input noise numbers of a batch, lane by lane, as jumps
    // from the state at its first capture: capture c draws its left and right
    // numbers c (2 n + 2) + 1 and + 2 steps on.
    void prepareStride(uint32_t n)
    {
        if (n == fStride)
            return;
        fStride = n;
        const RandJump between = jumpBy(2 * uint64_t(n) + 2);
        RandJump upTo { 1u, 0u };
        for (uint32_t c = 0; c < K; ++c)
        {
            for (uint32_t side = 0; side < 2; ++side)
            {
                const RandJump& step = kSteps.jump[1 + side];
                fStrideMul[c + side * K] = step.mul * upTo.mul;
                fStrideInc[c + side * K] = step.mul * upTo.inc + step.inc;
            }
            upTo = { between.mul * upTo.mul, between.mul * upTo.inc + between.inc };
        }
    }

    void settle()
    {
        if (fPending)
        {
            fHeld = X::pick(fLastHeld, fLast);
            fHeldClipped = X::pick(fLastHeldClipped, fLast);
            fClipped = X::pick(fLastClipped, fLast);
            fCarriedStill = false;
        }
        else if (fPendingBatch)
        {
            const I idx = fSideK + static_cast<int32_t>(fBatchUsed - 1);
            fHeld = X::pick(fBatchHeld, idx);
            fHeldClipped = X::pick(fBatchHeldClipped, idx);
            fClipped = X::pick(fBatchClipped, idx);
            fCarriedStill = fBatchUnits;
            if (fCarriedStill)
                fCarriedOut = X::pick(fBatchOut, idx);
        }
        else
        {
            return;
        }
        fDerived = true;
        fPending = fPendingBatch = false;
    }

    LaneParamsOf<V> paramsAt(uint32_t i) const
    {
        const V t = __builtin_convertvector(fFrame + i, V) / fProc.framesF();
        return rampsAt(fProc.ramps(), t);
    }

    const BlockProcessor<kRamp>& fProc;
    const LaneParamsOf<V> fSteady;
    const U fFrame;
    const I fSide, fLast, fSideK;
    V fHeld {}, fHeldClipped {}, fClipped {};  // carried from the last capture, in every lane of its side
    bool fDerived = false;            // fHeldClipped and fClipped follow fHeld
    V fLastHeld {}, fLastHeldClipped {}, fLastClipped {};  // of the last capture group
    bool fPending = false;                        // whose last frame is still to be carried
    bool fPendingBatch = false;                   // the batch's last used capture is still to be carried
    V fBatchHeld {}, fBatchHeldClipped {}, fBatchClipped {};  // a batch of captures: K left, then K right
    V fBatchOut {};              // with fBatchUnits: the output of every frame holding each capture
    bool fBatchUnits = false;    // the batch came from the shortcut in units
    V fCarriedOut {};            // with fCarriedStill: the output of frames holding the carried samples
    bool fCarriedStill = false;
    const bool fUnitsOn;
    typename WU::Coefficients fUnits {};
    uint32_t fBatchCount = 0, fBatchUsed = 0;       // captures in it, and taken by groups
    uint32_t fStride = 0;                           // the n of fStrideMul and fStrideInc
    U fStrideMul {}, fStrideInc {};
};

// The capture pattern of K frames, gap frames before the next capture, where
// captures come every n frames (the counter does not wrap in the block);
// leaves gap as it is after them.
template <uint32_t K> inline uint32_t capturePattern(uint64_t& gap, uint32_t n)
{
    if (gap >= K)
    {
        gap -= K;
        return 0;
    }
    uint32_t m = 0;
    uint64_t k = gap;
    for (; k < K; k += n)
        m |= 1u << k;
    gap = k - K;
    return m;
}

// One block: runs of hold frames between capture frames, as the counter gives
// them; on a wide path whole groups of K frames, the rest as the plain path does.
template <bool kRamp, int W>
void processBlock(const BlockRamps& ramps, const Buffers& b, uint32_t frames, uint32_t n,
                  uint32_t& counter, Running& run, bool defaultEnvironment)
{
    // The shortcuts reproduce the default floating-point environment (round to
    // nearest, subnormals kept). A host that has the processor flush subnormals
    // to zero or round otherwise gets the ordinary path, which follows its mode.
    const BlockProcessor<kRamp> proc(ramps, frames, defaultEnvironment);
    uint64_t gap = framesToCapture(counter, n);
    uint32_t i = 0;

    // Frames i ... end - 1 the plain way.
    const auto plain = [&](uint32_t end) {
        if (i >= end)
            return;
        if (n == 1)
        {
            counter += end - i;
            for (; i + 1 < end; i += 2)
                proc.capturePair(b, i, run);
            if (run.heldInUnits)
            {
                const Vec held = Units::fromUnits(run.heldUnitsL, run.heldUnitsR);
                run.held = Vec { held[1], held[3], held[1], held[3] };
                run.heldInUnits = false;
            }
            if (i < end)
                proc.captureOne(b, i, run);
            i = end;
            return;
        }
        if (gap > 0)
            proc.resumeHold(run);
        while (i < end)
        {
            if (gap == 0)
            {
                proc.captureOne(b, i, run);
                gap = holdAfterCapture(counter, n);
                ++counter;
                ++i;
                continue;
            }
            const uint32_t count = static_cast<uint32_t>(minU64(gap, end - i));
            proc.hold(b, i, i + count, run);
            i += count;
            counter += count;
            gap -= count;
        }
    };

    if constexpr (W > 4)
    {
        constexpr uint32_t K = W / 2;
        // A block in which the counter wraps (once in 2^32 frames) goes the
        // plain way: there captures do not come every n frames.
        const bool wraps = uint64_t(counter) + frames > (uint64_t(1) << 32);
        if (frames >= K && !wraps)
        {
            WideGroups<kRamp, W> wide(proc, run, proc.shortcuts() && anySubnormalInput<W>(b, frames));
            bool wideLast = true;
            for (; i + K <= frames; )
            {
                if (!wideLast)
                {
                    wide.carry(run);
                    wideLast = true;
                }
                uint64_t nextGap = gap;
                const uint32_t m = n == 1 ? (1u << K) - 1 : capturePattern<K>(nextGap, n);
                const bool tiny = m == 0 && proc.shortcuts() && wide.tinyHeld();
                if (!tiny)
                {
                    if (n == 1)
                        wide.captureGroup(b, i, run.state, i + 2 * K > frames);
                    else
                        wide.groupBatched(b, i, m, n, frames, run.state);
                    gap = nextGap;
                    counter += K;
                    i += K;
                    continue;
                }
                // The rest of this hold run the plain way, whose shortcut for
                // tiny held samples fills it at once.
                wide.handOver(run);
                wideLast = false;
                plain(i + static_cast<uint32_t>(minU64(gap, frames - i)));
            }
            if (wideLast)
                wide.handOver(run);
        }
    }
    plain(frames);
}

// ---- Every amount at zero ------------------------------------------------
// With Distort, both noise amounts and Post Clip at +0 and Downsample 1 each
// stage gives its input back: (1 - 0) * x + 0 * softClip(x) is x, and
// 0 * (x + (r - bias) * x * x) + 1 * x is x, in any rounding mode. That holds
// for every x except -0 (the noise term may come out +0 and the sum with it
// then +0), values so large that (r - bias) * x * x overflows (|r - bias| is
// at most 1001, so 2^56 is safely below that), and NaN and infinities, which
// stay as the arithmetic makes them. Outside the default floating-point
// environment zeros and subnormals are left to the arithmetic too: flushing
// changes subnormals, and rounding down can turn +0 + -0 into -0.
template <class U> inline auto stagesChange(U bits, uint32_t zeroExponent)
{
    const U magnitude = bits & 0x7FFFFFFFu;
    return (magnitude >= 0x5B800000u)   // |x| >= 2^56, infinite or NaN
         | (bits == 0x80000000u)        // -0
         | (magnitude < zeroExponent);  // zero or subnormal, where they count
}

// Copies a block and tells whether every sample passes through unchanged;
// when one does not, the ordinary path then writes the whole block again
// (the inputs are untouched: in place nothing is copied).
template <int W> bool copyThrough(const Buffers& b, uint32_t frames, bool defaultEnvironment)
{
    using U = UVecOf<W>;
    const uint32_t zeroExponent = defaultEnvironment ? 0u : 0x00800000u;
    const bool copyL = b.outL != b.inL, copyR = b.outR != b.inR;
    IVecOf<W> bad {};
    uint32_t i = 0;
    for (; i + W <= frames; i += W)
    {
        U l, r;
        std::memcpy(&l, b.inL + i, sizeof l);
        std::memcpy(&r, b.inR + i, sizeof r);
        bad |= stagesChange(l, zeroExponent) | stagesChange(r, zeroExponent);
        if (copyL)
            std::memcpy(b.outL + i, &l, sizeof l);
        if (copyR)
            std::memcpy(b.outR + i, &r, sizeof r);
    }
    bool ok = !anyLane(bad);
    for (; i < frames; ++i)
    {
        uint32_t l, r;
        std::memcpy(&l, b.inL + i, sizeof l);
        std::memcpy(&r, b.inR + i, sizeof r);
        ok = ok && !stagesChange(l, zeroExponent) && !stagesChange(r, zeroExponent);
        b.outL[i] = b.inL[i];
        b.outR[i] = b.inR[i];
    }
    return ok;
}

inline bool positiveZero(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits == 0;
}

// One block of the engine on the path of width W.
template <int W>
void processEngineBlock(const BlockRamps& ramps, const BlockIO& io, uint32_t frames, uint32_t n, Carry& carry)
{
    Running run {};
    run.state = carry.noiseState;
    run.held = Vec { carry.heldL, carry.heldR, carry.heldL, carry.heldR };
    uint32_t counter = carry.counter;

    const bool defaultEnvironment = (_mm_getcsr() & 0xE040u) == 0;  // rounding control, FTZ, DAZ
    const bool steady = ramps.steady();
    const bool silentStages = steady && n == 1
        && positiveZero(ramps.start[BlockRamps::kIn]) && positiveZero(ramps.start[BlockRamps::kOut])
        && positiveZero(ramps.start[BlockRamps::kDist]) && positiveZero(ramps.start[BlockRamps::kClip]);
    const float lastL = io.inL[frames - 1], lastR = io.inR[frames - 1];
    if (silentStages && copyThrough<W>(io, frames, defaultEnvironment))
    {
        // Every frame captured its input and drew four numbers.
        run.state = jumpBy(uint64_t(frames) * 4)(run.state);
        run.held = Vec { lastL, lastR, lastL, lastR };
        counter += frames;
    }
    else if (steady)
        processBlock<false, W>(ramps, io, frames, n, counter, run, defaultEnvironment);
    else
        processBlock<true, W>(ramps, io, frames, n, counter, run, defaultEnvironment);

    carry.noiseState = run.state;
    carry.counter = counter;
    carry.heldL = run.held[0];
    carry.heldR = run.held[1];
}

} // namespace
} // namespace quolva::crush
