// Control values as LV2 hosts keep them: as text, some with only 8 decimals.
#pragma once

#include <cmath>

namespace quolva::lv2 {

// The float nearest to the value's rounding to 8 decimals. Writing the result
// with 8 decimals and reading it back gives the result again, and a value of
// 8 decimals or fewer (as people type them) comes back as itself; values of
// 1/8 and more are always unchanged (their floats lie further apart than
// 1e-8).
inline float eightDecimals(float v)
{
    const double scaled = std::nearbyint(static_cast<double>(v) * 1e8);
    return std::fabs(scaled) < 9e15 ? static_cast<float>(scaled / 1e8) : v;
}

} // namespace quolva::lv2
