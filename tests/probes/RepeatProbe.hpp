// The Radeda engine as the tests and benchmarks reach it: its framework hooks,
// called the way the framework calls them, and its state, read through the
// engine's one friend.
#pragma once

#include "QuolvaRepeat.hpp"

#include <memory>

START_NAMESPACE_DISTRHO
extern double d_nextSampleRate;
extern uint32_t d_nextBufferSize;

struct QuolvaRepeatProbe
{
    // Made as the framework makes an instance (at 44.1 kHz, then told the
    // host's rate) and activated.
    static std::unique_ptr<QuolvaRepeat> make(double rate = 44100.0, uint32_t maxFrames = 4096)
    {
        d_nextSampleRate = 44100.0;
        d_nextBufferSize = maxFrames;
        auto p = std::make_unique<QuolvaRepeat>();
        if (rate != 44100.0)
            p->sampleRateChanged(rate);
        p->activate();
        return p;
    }
    static void set(QuolvaRepeat& p, uint32_t i, float v) { p.setParameterValue(i, v); }
    static float get(const QuolvaRepeat& p, uint32_t i) { return p.getParameterValue(i); }
    static void init(QuolvaRepeat& p, uint32_t i, Parameter& param) { p.initParameter(i, param); }
    static void activate(QuolvaRepeat& p) { p.activate(); }
    static void rate(QuolvaRepeat& p, double r) { p.sampleRateChanged(r); }
    static void run(QuolvaRepeat& p, const float* l, const float* r, float* ol, float* orr, uint32_t n)
    {
        const float* in[2] = { l, r };
        float* out[2] = { ol, orr };
        p.run(in, out, n);
    }

    static double slice(const QuolvaRepeat& p) { return p.fSliceLength; }
    static double playPos(const QuolvaRepeat& p) { return p.fPlayPos; }
    static uint32_t writePos(const QuolvaRepeat& p) { return p.fWritePos; }
    static void setWritePos(QuolvaRepeat& p, uint32_t w) { p.fWritePos = w; }
    static uint32_t capacity(const QuolvaRepeat& p) { return p.fCapacity; }
    static uint32_t bufferSize(const QuolvaRepeat& p) { return static_cast<uint32_t>(p.fBufferL.size()); }
    static uint32_t recordedEnd(const QuolvaRepeat& p) { return p.fRecordedEnd; }
    static float envelope(const QuolvaRepeat& p) { return p.fEnvelope; }
    static float attackStep(const QuolvaRepeat& p) { return p.fAttackStep; }
    static float releaseStep(const QuolvaRepeat& p) { return p.fReleaseStep; }
    static int32_t latch(const QuolvaRepeat& p) { return p.fRetriggerLatch; }
    static bool wrapped(const QuolvaRepeat& p) { return p.fWrapped; }
    static uint32_t bpmInt(const QuolvaRepeat& p) { return p.fBpmInt; }
};

END_NAMESPACE_DISTRHO
