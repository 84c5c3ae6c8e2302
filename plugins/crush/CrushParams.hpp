// Zivaz's parameters: the one table that the engine, the editor, the format
// layers and the tests all read.
#pragma once

#include "DistrhoPlugin.hpp"
#include "ParamSpec.hpp"

#include <cstdint>

namespace DISTRHO {

enum CrushParam : uint32_t {
    kParamDownsample = 0,
    kParamNoiseBias,
    kParamInputNoise,
    kParamOutputNoise,
    kParamDistort,
    kParamPostClip,
    kParamCount
};

using ::quolva::ParamSpec;
using ::quolva::ValueText;

// The two noise amounts are saved under shorter symbols.
inline constexpr ParamSpec kParams[kParamCount] = {
    { "Downsample",   "downsample", kParameterIsAutomatable | kParameterIsInteger, 1, 16, 1,    ValueText::Whole },
    { "Noise Bias",   "noisebias",  kParameterIsAutomatable,                       0, 1,  0.5f, ValueText::Percent },
    { "Input Noise",  "prenoise",   kParameterIsAutomatable,                       0, 1,  0,    ValueText::Percent },
    { "Output Noise", "postnoise",  kParameterIsAutomatable,                       0, 1,  0,    ValueText::Percent },
    { "Distort",      "distort",    kParameterIsAutomatable,                       0, 1,  0,    ValueText::Percent },
    { "Post Clip",    "postclip",   kParameterIsAutomatable,                       0, 1,  0,    ValueText::Percent },
};

inline constexpr auto kParamMin = ::quolva::column(kParams, &ParamSpec::min);
inline constexpr auto kParamMax = ::quolva::column(kParams, &ParamSpec::max);
inline constexpr auto kParamDefault = ::quolva::column(kParams, &ParamSpec::def);

} // namespace DISTRHO
