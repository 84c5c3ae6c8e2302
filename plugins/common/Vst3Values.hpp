// Parameter values as VST3 hosts see them: normalised to 0..1 over the
// parameter's range. Both directions compute exactly as the framework's VST3
// wrapper does (version 1.6: the range's width in float, the rest in double),
// so that a value the wrapper's controller normalised comes back to the same
// float here; switches and whole numbers come back as the wrapper makes them.
#pragma once

#include "ParamDef.hpp"

#include <cmath>

namespace quolva::vst3 {

inline double toNormalised(const ParamDef& p, double plain)
{
    if (!(plain > p.min))  // also NaN
        return 0.0;
    if (plain >= p.max)
        return 1.0;
    const double n = (plain - p.min) / static_cast<double>(p.max - p.min);
    return n <= 0.0 ? 0.0 : n >= 1.0 ? 1.0 : n;
}

// The plain value for a normalised one; false when `normalised` is not finite.
inline bool toPlain(const ParamDef& p, double normalised, float& plain)
{
    if (!std::isfinite(normalised))
        return false;
    double v;
    if (normalised <= 0.0)
        v = p.min;
    else if (normalised >= 1.0)
        v = p.max;
    else
        v = normalised * static_cast<double>(p.max - p.min) + p.min;
    const float f = static_cast<float>(v);
    if ((p.hints & hint::kBoolean) == hint::kBoolean)
        plain = f > p.min + (p.max - p.min) / 2.0f ? p.max : p.min;
    else if (p.hints & hint::kInteger)
        plain = std::round(f);
    else
        plain = f;
    return true;
}

} // namespace quolva::vst3
