// Parameter values as text for hosts' parameter views, and back.
#pragma once

#include "ParamDef.hpp"

#include <cstddef>

namespace quolva {

// Writes the text for `value` into `out` (always terminated). False when the
// value is not finite or the text does not fit.
bool valueToText(const ParamDef& entry, double value, char* out, size_t size);

// The value a text stands for, limited to the parameter's range (a whole
// number for integer parameters, the minimum or maximum for switches). Accepts
// what valueToText writes, also without the unit, in any letter case and with
// surrounding spaces; numbers are read the same in every locale. False for
// anything else.
bool textToValue(const ParamDef& entry, const char* text, double& value);

} // namespace quolva
