// Radeda's parameters: the one table that the engine, the editor, the format
// layers and the tests all read.
#pragma once

#include "DistrhoPlugin.hpp"
#include "ParamSpec.hpp"

#include <cstdint>

namespace DISTRHO {

enum RepeatParam : uint32_t {
    kParamActive = 0,
    kParamBpm,
    kParamBeats,
    kParamDivision,
    kParamRetrigger,
    kParamAttack,
    kParamHold,
    kParamRelease,
    kParamVarispeed,
    kParamSpeed,
    kParamCount
};

using ::quolva::ParamSpec;
using ::quolva::ValueText;

// The trigger flag includes the boolean one.
inline constexpr ParamSpec kParams[kParamCount] = {
    { "Active",    "active",    kParameterIsAutomatable | kParameterIsBoolean,      0,    1,   0,   ValueText::Switch },
    { "BPM",       "bpm",       kParameterIsAutomatable | kParameterIsInteger,      10,   480, 100, ValueText::Whole },
    { "Beats",     "beats",     kParameterIsAutomatable | kParameterIsInteger,      1,    4,   2,   ValueText::Whole },
    { "Division",  "division",  kParameterIsAutomatable | kParameterIsInteger,      1,    16,  4,   ValueText::Whole },
    { "Retrigger", "retrigger", kParameterIsAutomatable | kParameterIsTrigger,      0,    1,   0,   ValueText::Switch },
    { "Attack",    "attack",    kParameterIsAutomatable,                            0,    1,   0,   ValueText::Tenths },
    { "Hold",      "hold",      kParameterIsAutomatable,                            0,    1,   1,   ValueText::Percent },
    { "Release",   "release",   kParameterIsAutomatable,                            0,    1,   1,   ValueText::Tenths },
    { "Varispeed", "varispeed", kParameterIsAutomatable | kParameterIsBoolean,      0,    1,   0,   ValueText::Switch },
    { "Speed",     "speed",     kParameterIsAutomatable | kParameterIsLogarithmic, 0.25f, 4,   1,   ValueText::Rate },
};

inline constexpr auto kParamMin = ::quolva::column(kParams, &ParamSpec::min);
inline constexpr auto kParamMax = ::quolva::column(kParams, &ParamSpec::max);
inline constexpr auto kParamDefault = ::quolva::column(kParams, &ParamSpec::def);

} // namespace DISTRHO
