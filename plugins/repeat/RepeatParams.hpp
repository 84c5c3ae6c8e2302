// Radeda's parameters: the one table that the engine, the editor, the format
// layers and the tests all read.
#pragma once

#include "ParamDef.hpp"

#include <cstdint>

namespace quolva::repeat {

// Each enumerator is the index of its own row in kParams, and kParamCount sizes that array, so the
// enum order and the row order have to match.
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

// Rows follow RepeatParam order, so kParams[kParamSpeed] is the Speed row. The conformance table's
// Radeda ids 0 to 9 and their texts (for example id 9 showing 1.00x, 0.25x and 4.00x) line up with
// these rows.
inline constexpr ParamDef kParams[kParamCount] = {
    { "Active",      "active",     hint::kAutomatable | hint::kBoolean, 0,    1,   0,    ValueText::Switch },
    { "BPM",         "bpm",        hint::kAutomatable | hint::kInteger, 10,   480, 100,  ValueText::Whole },
    { "Beats",       "beats",      hint::kAutomatable | hint::kInteger, 1,    4,   2,    ValueText::Whole },
    { "Division",    "division",   hint::kAutomatable | hint::kInteger, 1,    16,  4,    ValueText::Whole },
    { "Retrigger",   "retrigger",  hint::kAutomatable | hint::kTrigger, 0,    1,   0,    ValueText::Switch },
    { "Attack",      "attack",     hint::kAutomatable,                  0,    1,   0,    ValueText::Tenths },
    { "Hold",        "hold",       hint::kAutomatable,                  0,    1,   1,    ValueText::Percent },
    { "Release",     "release",    hint::kAutomatable,                  0,    1,   1,    ValueText::Tenths },
    { "Varispeed",   "varispeed",  hint::kAutomatable | hint::kBoolean, 0,    1,   0,    ValueText::Switch },
    { "Speed",       "speed",      hint::kAutomatable | hint::kLogarithmic,
                                                                         0.25f, 4,   1,    ValueText::Rate },
};

// Compile-time arrays of each row's min, max and default, indexed by RepeatParam like kParams, so
// kParamDefault[kParamBpm] is 100.
inline constexpr auto kParamMin = column(kParams, &ParamDef::min);
inline constexpr auto kParamMax = column(kParams, &ParamDef::max);
inline constexpr auto kParamDefault = column(kParams, &ParamDef::def);

} // namespace quolva::repeat

// The plug-in's engine and editor know these names in the framework's namespace.
namespace DISTRHO {
using namespace ::quolva::repeat;
} // namespace DISTRHO
