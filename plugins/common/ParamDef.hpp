// One parameter as a plug-in declares it: what the framework's record is filled
// from, what the engine and editor read their ranges from, and how hosts show
// its value as text. Each plug-in has one table of these (RepeatParams.hpp,
// CrushParams.hpp); everything else is derived from it. Free of the framework,
// so that tests and tools can read the tables too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quolva {

// The framework's parameter hint flags (FrameworkParams.hpp checks the values).
namespace hint {
constexpr uint32_t kAutomatable = 0x01;
constexpr uint32_t kBoolean = 0x02;
constexpr uint32_t kInteger = 0x04;
constexpr uint32_t kLogarithmic = 0x08;
constexpr uint32_t kTrigger = 0x20 | kBoolean;  // a trigger is also boolean
} // namespace hint

// How a value reads as text in a host's parameter view.
enum class ValueText : uint8_t {
    Switch,       // "On" at the maximum, else "Off"
    Whole,        // a whole number
    Tenths,       // a value v is v x 100 ms, shown as "25.0 ms"
    Percent,      // a fraction shown as "50.0 %"
    Rate,         // a playback rate shown as "1.00x"
};

struct ParamDef {
    const char* name;
    const char* symbol;
    uint32_t hints;  // hint:: flags
    float min;
    float max;
    float def;
    ValueText text;
};

// One field of every entry of a table, as an array indexed like the table.
template <size_t N, typename T>
constexpr std::array<T, N> column(const ParamDef (&table)[N], T ParamDef::*field)
{
    std::array<T, N> out {};
    for (size_t i = 0; i < N; ++i)
        out[i] = table[i].*field;
    return out;
}

// The index of the parameter with that symbol; the table's size when none has it.
template <size_t N>
constexpr uint32_t indexOf(const ParamDef (&table)[N], const char* symbol)
{
    for (size_t i = 0; i < N; ++i)
    {
        const char* a = table[i].symbol;
        const char* b = symbol;
        while (*a != '\0' && *a == *b)
        {
            ++a;
            ++b;
        }
        if (*a == *b)
            return static_cast<uint32_t>(i);
    }
    return static_cast<uint32_t>(N);
}

} // namespace quolva
