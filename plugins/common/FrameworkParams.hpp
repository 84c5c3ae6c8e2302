// A parameter table entry as the framework's parameter record.
#pragma once

#include "DistrhoPlugin.hpp"
#include "ParamDef.hpp"

namespace quolva {

static_assert(hint::kAutomatable == DISTRHO::kParameterIsAutomatable && hint::kBoolean == DISTRHO::kParameterIsBoolean
                  && hint::kInteger == DISTRHO::kParameterIsInteger
                  && hint::kLogarithmic == DISTRHO::kParameterIsLogarithmic
                  && hint::kTrigger == DISTRHO::kParameterIsTrigger,
              "the hint flags are the framework's");

// Fills the framework's record of a parameter, in the order hints, name,
// symbol, ranges.
inline void fillParameter(const ParamDef& entry, DISTRHO::Parameter& parameter)
{
    parameter.hints = entry.hints;
    parameter.name = entry.name;
    parameter.symbol = entry.symbol;
    parameter.ranges.def = entry.def;
    parameter.ranges.min = entry.min;
    parameter.ranges.max = entry.max;
}

} // namespace quolva
