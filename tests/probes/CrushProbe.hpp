// The Zivaz engine as the tests and benchmarks reach it: the framework hooks of
// EngineProbe.hpp and what they read of the engine's state.
#pragma once

#include "EngineProbe.hpp"
#include "QuolvaCrush.hpp"

#include <array>

START_NAMESPACE_DISTRHO

struct QuolvaCrushProbe : EngineProbe<QuolvaCrush>
{
    // noiseState, counter and their setters read or place the generator and frame counter, so
    // tests can start them anywhere, such as just before the counter wraps at 2^32.
    static uint32_t noiseState(const QuolvaCrush& p) { return p.fNoiseState; }
    static void setNoiseState(QuolvaCrush& p, uint32_t s) { p.fNoiseState = s; }
    static uint32_t counter(const QuolvaCrush& p) { return p.fFrameCounter; }
    static void setCounter(QuolvaCrush& p, uint32_t c) { p.fFrameCounter = c; }
    static std::array<float, 2> held(const QuolvaCrush& p) { return { p.fHeldL, p.fHeldR }; }
    // The five entries follow parameter indices 1 to 5, so entry k is the ramp start of parameter
    // k + 1; Downsample has no ramp here.
    static std::array<float, 5> rampStarts(const QuolvaCrush& p)
    {
        return { p.fPrevNoiseBias, p.fPrevInputNoise, p.fPrevOutputNoise, p.fPrevDistort, p.fPrevPostClip };
    }
    // The identity getters are called through a const reference.
    static const char* label(const QuolvaCrush& p) { return p.getLabel(); }
    static const char* description(const QuolvaCrush& p) { return p.getDescription(); }
    static const char* maker(const QuolvaCrush& p) { return p.getMaker(); }
    static const char* license(const QuolvaCrush& p) { return p.getLicense(); }
    static uint32_t version(const QuolvaCrush& p) { return p.getVersion(); }
    static int64_t uniqueId(const QuolvaCrush& p) { return p.getUniqueId(); }
};

END_NAMESPACE_DISTRHO
