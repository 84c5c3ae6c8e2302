// A parameter table entry as the framework's parameter record.
#pragma once

#include "DistrhoPlugin.hpp"
#include "ParamSpec.hpp"

namespace quolva {

static_assert(hint::kAutomatable == DISTRHO::kParameterIsAutomatable && hint::kBoolean == DISTRHO::kParameterIsBoolean
                  && hint::kInteger == DISTRHO::kParameterIsInteger
                  && hint::kLogarithmic == DISTRHO::kParameterIsLogarithmic
                  && hint::kTrigger == DISTRHO::kParameterIsTrigger,
              "the hint flags are the framework's");

// Fills the framework's record of a parameter, in the order hints, name,
// symbol, ranges.
inline void fillParameter(const ParamSpec& spec, DISTRHO::Parameter& parameter)
{
    parameter.hints = spec.hints;
    parameter.name = spec.name;
    parameter.symbol = spec.symbol;
    parameter.ranges.def = spec.def;
    parameter.ranges.min = spec.min;
    parameter.ranges.max = spec.max;
}

} // namespace quolva
