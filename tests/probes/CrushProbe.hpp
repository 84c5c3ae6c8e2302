// The Zivaz engine as the tests and benchmarks reach it: its framework hooks,
// called the way the framework calls them, and its state, read through the
// engine's one friend.
#pragma once

#include "QuolvaCrush.hpp"

#include <array>
#include <memory>

START_NAMESPACE_DISTRHO
extern double d_nextSampleRate;
extern uint32_t d_nextBufferSize;

struct QuolvaCrushProbe
{
    // Made as the framework makes an instance (at 44.1 kHz, then told the
    // host's rate) and activated.
    static std::unique_ptr<QuolvaCrush> make(double rate = 44100.0, uint32_t maxFrames = 4096)
    {
        d_nextSampleRate = 44100.0;
        d_nextBufferSize = maxFrames;
        auto p = std::make_unique<QuolvaCrush>();
        if (rate != 44100.0)
            p->sampleRateChanged(rate);
        p->activate();
        return p;
    }
    static void set(QuolvaCrush& p, uint32_t i, float v) { p.setParameterValue(i, v); }
    static float get(const QuolvaCrush& p, uint32_t i) { return p.getParameterValue(i); }
    static void init(QuolvaCrush& p, uint32_t i, Parameter& param) { p.initParameter(i, param); }
    static void activate(QuolvaCrush& p) { p.activate(); }
    static void run(QuolvaCrush& p, const float* l, const float* r, float* ol, float* orr, uint32_t n)
    {
        const float* in[2] = { l, r };
        float* out[2] = { ol, orr };
        p.run(in, out, n);
    }

    static uint32_t noiseState(const QuolvaCrush& p) { return p.fNoiseState; }
    static void setNoiseState(QuolvaCrush& p, uint32_t s) { p.fNoiseState = s; }
    static uint32_t counter(const QuolvaCrush& p) { return p.fFrameCounter; }
    static void setCounter(QuolvaCrush& p, uint32_t c) { p.fFrameCounter = c; }
    static std::array<float, 2> held(const QuolvaCrush& p) { return { p.fHeldL, p.fHeldR }; }
    static std::array<float, 5> rampStarts(const QuolvaCrush& p)
    {
        return { p.fPrevNoiseBias, p.fPrevInputNoise, p.fPrevOutputNoise, p.fPrevDistort, p.fPrevPostClip };
    }
    static const char* label(const QuolvaCrush& p) { return p.getLabel(); }
    static const char* description(const QuolvaCrush& p) { return p.getDescription(); }
    static const char* maker(const QuolvaCrush& p) { return p.getMaker(); }
    static const char* license(const QuolvaCrush& p) { return p.getLicense(); }
    static uint32_t version(const QuolvaCrush& p) { return p.getVersion(); }
    static int64_t uniqueId(const QuolvaCrush& p) { return p.getUniqueId(); }
};

END_NAMESPACE_DISTRHO
