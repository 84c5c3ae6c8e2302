// An engine's framework hooks, called the way the framework calls them; each
// engine's probe (RepeatProbe.hpp, CrushProbe.hpp) adds what it reads of its
// engine's state. The engines befriend this template and their probe.
#pragma once

#include "DistrhoPlugin.hpp"

#include <memory>

START_NAMESPACE_DISTRHO
extern double d_nextSampleRate;
extern uint32_t d_nextBufferSize;

template <class Engine>
struct EngineProbe
{
    // Made as the framework makes an instance (at 44.1 kHz, then told the
    // host's rate) and activated.
    static std::unique_ptr<Engine> make(double rate = 44100.0, uint32_t maxFrames = 4096)
    {
        d_nextSampleRate = 44100.0;
        d_nextBufferSize = maxFrames;
        auto p = std::make_unique<Engine>();
        if (rate != 44100.0)
            p->sampleRateChanged(rate);
        p->activate();
        return p;
    }
    static void set(Engine& p, uint32_t i, float v) { p.setParameterValue(i, v); }
    static float get(const Engine& p, uint32_t i) { return p.getParameterValue(i); }
    static void init(Engine& p, uint32_t i, Parameter& param) { p.initParameter(i, param); }
    static void activate(Engine& p) { p.activate(); }
    static void rate(Engine& p, double r) { p.sampleRateChanged(r); }
    static void run(Engine& p, const float* l, const float* r, float* ol, float* orr, uint32_t n)
    {
        const float* in[2] = { l, r };
        float* out[2] = { ol, orr };
        p.run(in, out, n);
    }
};

END_NAMESPACE_DISTRHO
