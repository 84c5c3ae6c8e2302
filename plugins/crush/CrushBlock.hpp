// One block of the Zivaz engine, as the vector paths process it.
#pragma once

#include <cstdint>

namespace quolva::crush {

// The five ramped parameters of a block: frame i uses start + delta * (i / frames).
struct BlockRamps
{
    float start[5], delta[5];
    enum { kBias, kIn, kOut, kDist, kClip };

    void set(int k, float prev, float cur)
    {
        start[k] = prev;
        delta[k] = cur - prev;
    }

    // A parameter whose start equals its end gives the same value at every t
    // (delta is zero, so delta * t is the same zero for every frame).
    bool steady() const
    {
        for (float d : delta)
            if (d != 0.0f)
                return false;
        return true;
    }
};

struct BlockIO
{
    const float* inL;
    const float* inR;
    float* outL;
    float* outR;
};

// What the engine carries from block to block.
struct Carry
{
    uint32_t noiseState;
    float heldL, heldR;
    uint32_t counter;
};

// Processes frames (at least 1) with hold factor n (at least 1); the same bits
// on every path.
void processBlockPlain(const BlockRamps& ramps, const BlockIO& io, uint32_t frames, uint32_t n, Carry& carry);
void processBlockAvx2(const BlockRamps& ramps, const BlockIO& io, uint32_t frames, uint32_t n, Carry& carry);
void processBlockAvx512(const BlockRamps& ramps, const BlockIO& io, uint32_t frames, uint32_t n, Carry& carry);

} // namespace quolva::crush
