/*
 * Reference model of a tempo-synced repeat effect for unit tests. Input is recorded once into a
 * 24-second stereo buffer, and a play head loops over a slice whose length comes from the tempo,
 * beats and division parameters. setParameterValue and sampleRateChanged both end in recompute,
 * which derives the slice length and envelope steps that run uses. Each wrap restarts a gain
 * envelope that rises during the hold part of the slice and falls after it.
 */
#include "RepeatReference.hpp"

#include "RepeatParams.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
using quolva::repeat::kParamCount;
constexpr auto kMin = quolva::repeat::kParamMin;
constexpr auto kMax = quolva::repeat::kParamMax;
constexpr auto kDef = quolva::repeat::kParamDefault;
constexpr uint32_t kGuard = 8;

// NaN and values below the range give the minimum, and fractions are truncated, so 3.9 gives 3.
uint32_t asInt(float v, int i)
{
    if (!(v >= kMin[i])) return static_cast<uint32_t>(kMin[i]);
    if (v >= kMax[i]) return static_cast<uint32_t>(kMax[i]);
    return static_cast<uint32_t>(v);
}
} // namespace

RepeatReference::RepeatReference(double rate)
{
    for (uint32_t i = 0; i < kParamCount; ++i)
        setParameterValue(i, kDef[i]);
    // The first block starts with no speed ramp.
    prevSpeed = used(9);
    sampleRateChanged(rate);
    writePos = 0; playPos = 0.0; wrapped = false; envelope = 1.0f;
}

float RepeatReference::used(uint32_t i) const
{
    const float v = values[i];
    if (!std::isfinite(v)) return kDef[i];
    return std::min(std::max(v, kMin[i]), kMax[i]);
}

void RepeatReference::recompute()
{
    // At 240 BPM and 44100 Hz a beat is 11025 samples, and with beats 1 and division 4 the slice
    // is 2756.25.
    beatLength = (60.0 / bpmInt) * sampleRate;
    sliceLength = beatsInt * beatLength / divisionInt;
    const auto step = [this](float t) {
        // A time of 0 jumps to full level in one sample; t = 0.2 at 44100 Hz gives a step of
        // 1/882.
        return t == 0.0f ? 1.0f : static_cast<float>(1.0 / ((t * 0.1f) * sampleRate));
    };
    attackStep = step(used(5));
    releaseStep = step(used(7));
}

void RepeatReference::setParameterValue(uint32_t i, float v)
{
    if (i >= 10) return;
    values[i] = v;
    if (i >= 1 && i <= 3) { bpmInt = asInt(values[1], 1); beatsInt = asInt(values[2], 2); divisionInt = asInt(values[3], 3); }
    if (i == 4) {
        // Only a rising edge clears the buffer and restarts recording, because latch stays set
        // while the value holds at 1 or more.
        if (v >= 1.0f && latch == 0) {
            std::fill(bufL.begin(), bufL.end(), 0.0f);
            std::fill(bufR.begin(), bufR.end(), 0.0f);
            writePos = 0; playPos = 0.0; latch = 1; wrapped = false;
        } else {
            latch = 0;
        }
    }
    recompute();
}

void RepeatReference::sampleRateChanged(double rate)
{
    if (!(rate >= 1.0)) rate = 1.0;
    if (rate > 1536000.0) rate = 1536000.0;
    // 24 seconds of frames, e.g. 1058400 at 44100 Hz.
    capacity = static_cast<uint32_t>(std::ceil(rate) * 24.0);
    // Guard samples stay zero: nothing records into them.
    bufL.resize(capacity + kGuard, 0.0f);
    bufR.resize(capacity + kGuard, 0.0f);
    std::fill(bufL.begin() + capacity, bufL.end(), 0.0f);
    std::fill(bufR.begin() + capacity, bufR.end(), 0.0f);
    sampleRate = rate;
    recompute();
}

void RepeatReference::activate() { writePos = 0; playPos = 0.0; }

void RepeatReference::run(const float* inL, const float* inR, float* outL, float* outR, uint32_t frames)
{
    const float speed = used(9);
    // While inactive the input passes through and all recording state is cleared, so the next
    // active block records afresh.
    if (!(values[0] >= 1.0f)) {
        writePos = 0; wrapped = false; playPos = 0.0; envelope = 1.0f; latch = 0;
        std::fill(bufL.begin(), bufL.end(), 0.0f);
        std::fill(bufR.begin(), bufR.end(), 0.0f);
        for (uint32_t i = 0; i < frames; ++i) { outL[i] = inL[i]; outR[i] = inR[i]; }
        prevSpeed = speed;
        return;
    }
    // Only the first capacity frames are recorded. After that writePos keeps counting and
    // saturates instead of wrapping.
    if (writePos < capacity) {
        const uint32_t n = std::min(capacity - writePos, frames);
        for (uint32_t i = 0; i < n; ++i) { bufL[writePos + i] = inL[i]; bufR[writePos + i] = inR[i]; }
        writePos = frames > std::numeric_limits<uint32_t>::max() - writePos
                 ? std::numeric_limits<uint32_t>::max() : writePos + frames;
    } else {
        writePos = frames > std::numeric_limits<uint32_t>::max() - writePos
                 ? std::numeric_limits<uint32_t>::max() : writePos + frames;
    }
    const float hold = std::max(used(6), 0.1f);
    for (uint32_t i = 0; i < frames; ++i) {
        // Speed moves linearly across the block from the previous block's speed to the current
        // one.
        const float s = (static_cast<float>(i) / static_cast<float>(frames)) * (speed - prevSpeed) + prevSpeed;
        // Varispeed averages 32 reads spaced s/32 apart, but only after the first wrap or while s
        // is below 1.
        if (values[8] >= 1.0f && (wrapped || s < 1.0f)) {
            float sl = 0.0f, sr = 0.0f;
            for (int j = 0; j < 32; ++j) {
                const uint32_t k = static_cast<uint32_t>(playPos);
                sl += bufL[k] * envelope;
                sr += bufR[k] * envelope;
                playPos += s * 0.03125f;
            }
            outL[i] = sl * 0.03125f;
            outR[i] = sr * 0.03125f;
        } else {
            const uint32_t k = static_cast<uint32_t>(playPos);
            outL[i] = envelope * bufL[k];
            outR[i] = envelope * bufR[k];
            playPos += 1.0;
        }
        // The loop copes with a slice that shrank by more than one length. Zeroing the envelope
        // makes each repeat fade in.
        if (playPos >= sliceLength) {
            playPos -= sliceLength;
            while (playPos >= sliceLength) playPos -= sliceLength;
            wrapped = true;
            envelope = 0.0f;
        }
        // Hold is clamped to at least a tenth of the slice.
        if (playPos <= static_cast<double>(hold) * sliceLength)
            envelope = std::min(envelope + s * attackStep, 1.0f);
        else
            envelope = std::max(envelope - s * releaseStep, 0.0f);
    }
    prevSpeed = speed;
}
