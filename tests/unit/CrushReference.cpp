/*
 * Computes the crush effect frame by frame. setParameterValue stores raw values, and used() turns
 * them into the values the effect uses. run ramps each parameter linearly from the previous
 * block's end value, kept in prev. The constructor loads every default and calls activate, which
 * resets the ramps, the held samples and the frame counter. Each frame may refresh a held,
 * distorted and noised sample; the held sample is then soft-clipped and noised again for output,
 * all drawing on one shared noise state.
 */
#include "CrushReference.hpp"

#include <algorithm>

#include "CrushParams.hpp"

#include <cmath>

namespace {
using quolva::crush::kParamCount;
constexpr auto kDef = quolva::crush::kParamDefault;
} // namespace

float CrushReference::softClip(float x)
{
    // Outside [-3, 3] the curve is clamped; at x = 3 the rational gives (36·3)/(81+27) = 1, so
    // both pieces meet without a step.
    if (x < -3.0f) return -1.0f;
    if (x > 3.0f) return 1.0f;
    return ((27.0f + x * x) * x) / (x * x * 9.0f + 27.0f);
}

CrushReference::CrushReference()
{
    noiseState = 1;
    for (uint32_t i = 0; i < kParamCount; ++i)
        setParameterValue(i, kDef[i]);
    activate();
}

float CrushReference::used(uint32_t i) const
{
    // Non-finite values count as the default; values beyond the range widened
    // by a thousand times its width on each side as that band's end.
    if (!std::isfinite(values[i]))
        return kDef[i];
    const float width = quolva::crush::kParamMax[i] - quolva::crush::kParamMin[i];
    return std::min(std::max(values[i], quolva::crush::kParamMin[i] - 1000.0f * width),
                    quolva::crush::kParamMax[i] + 1000.0f * width);
}

// Reads the raw Downsample value, not used(). NaN or anything below 1 gives 1, so c % n never
// divides by zero; values at or above 2^32 saturate; 3.7 truncates to 3.
uint32_t CrushReference::holdFactor() const
{
    const float d = values[0];
    if (!(d >= 1.0f)) return 1;
    if (d >= 4294967296.0f) return 4294967295u;
    return static_cast<uint32_t>(d);
}

void CrushReference::setParameterValue(uint32_t i, float v)
{
    // Indices 6 and above are ignored.
    if (i < 6) values[i] = v;
}

void CrushReference::activate()
{
    // Index 0 is not ramped because holdFactor reads it directly each frame.
    for (uint32_t i = 1; i < 6; ++i)
        prev[i] = used(i);
    heldL = heldR = 0.0f;
    frameCounter = 0;
}

float CrushReference::nextRandom()
{
    noiseState = noiseState * 24691u + 1103515245u;
    // Scaling by 2^-32 maps the 32-bit state into [0, 1).
    return static_cast<float>(noiseState) * 0x1p-32f;
}

void CrushReference::run(const float* inL, const float* inR, float* outL, float* outR, uint32_t frames)
{
    if (frames > 0)
    {
        float start[6], end[6];
        for (uint32_t k = 1; k < 6; ++k) { start[k] = prev[k]; end[k] = used(k); }
        const auto ramp = [&](uint32_t k, float t) { return start[k] + (end[k] - start[k]) * t; };
        const auto noise = [&](float x, float amount, float t) {
            const float r = nextRandom();
            const float rb = (r - start[1]) - (end[1] - start[1]) * t;
            return amount * (x + rb * (x * x)) + (1.0f - amount) * x;
        };
        for (uint32_t i = 0; i < frames; ++i)
        {
            // t never reaches 1, so a block's end value is first used at the next block's start;
            // with 4 frames t is 0, 0.25, 0.5, 0.75.
            const float t = static_cast<float>(i) / static_cast<float>(frames);
            const uint32_t n = holdFactor();
            const uint32_t c = frameCounter++;
            const float x[2] = { inL[i], inR[i] };
            // Held samples refresh only on every n-th frame counted across blocks, so a hold
            // period can span block boundaries.
            if (c % n == 0)
            {
                float* held[2] = { &heldL, &heldR };
                for (int ch = 0; ch < 2; ++ch)
                {
                    const float d = ramp(4, t);
                    const float dist = (1.0f - d) * x[ch] + 2.0f * d * softClip(x[ch]);
                    *held[ch] = noise(dist, ramp(2, t), t);
                }
            }
            float* out[2] = { outL + i, outR + i };
            const float held[2] = { heldL, heldR };
            for (int ch = 0; ch < 2; ++ch)
            {
                const float p = ramp(5, t);
                const float clipped = (1.0f - p) * held[ch] + p * softClip(held[ch]);
                *out[ch] = noise(clipped, ramp(3, t), t);
            }
        }
    }
    // Runs even for zero frames, so an empty block settles the ramps onto the current values.
    for (uint32_t k = 1; k < 6; ++k)
        prev[k] = used(k);
}
