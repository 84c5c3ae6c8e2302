// Zivaz's parameters: the one table that the engine, the editor, the format
// layers and the tests all read.
#pragma once

#include "ParamDef.hpp"

#include <cstdint>

namespace quolva::crush {

enum CrushParam : uint32_t {
    kParamDownsample = 0,
    kParamNoiseBias,
    kParamInputNoise,
    kParamOutputNoise,
    kParamDistort,
    kParamPostClip,
    kParamCount
};


// The two noise amounts are saved under shorter symbols.
inline constexpr ParamDef kParams[kParamCount] = {
    { "Downsample",  "downsample", hint::kAutomatable | hint::kInteger, 1,    16,  1,    ValueText::Whole },
    { "Noise Bias",  "noisebias",  hint::kAutomatable,                  0,    1,   0.5f, ValueText::Percent },
    { "Input Noise", "prenoise",   hint::kAutomatable,                  0,    1,   0,    ValueText::Percent },
    { "Output Noise", "postnoise",  hint::kAutomatable,                  0,    1,   0,    ValueText::Percent },
    { "Distort",     "distort",    hint::kAutomatable,                  0,    1,   0,    ValueText::Percent },
    { "Post Clip",   "postclip",   hint::kAutomatable,                  0,    1,   0,    ValueText::Percent },
};

inline constexpr auto kParamMin = column(kParams, &ParamDef::min);
inline constexpr auto kParamMax = column(kParams, &ParamDef::max);
inline constexpr auto kParamDefault = column(kParams, &ParamDef::def);

} // namespace quolva::crush

// The plug-in's engine and editor know these names in the framework's namespace.
namespace DISTRHO {
using namespace ::quolva::crush;
} // namespace DISTRHO
