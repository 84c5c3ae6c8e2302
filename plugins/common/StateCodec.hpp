// The framework's saved parameter values as bytes: NUL-separated strings
//   "__dpf_parameters_begin__" (symbol value)* "__dpf_parameters_end__"
// then the terminator byte 0xFE, optionally followed by one NUL. Read strictly
// and in the same way in every locale, so that a host's saved state either
// loads exactly or is rejected whole.
#pragma once

#include "ParamDef.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace quolva::state {

struct Value {
    std::string symbol;
    double value;
};

// Largest state accepted, in bytes.
constexpr size_t kMaxBytes = 1 << 20;

// Reads a host's stream to its end through `read(buffer, size)`, which gives
// the number of bytes read, 0 at the end, or a negative number when the
// stream fails. False on a failing stream or more than kMaxBytes.
template <class Read>
bool readWhole(Read read, std::string& bytes)
{
    char chunk[4096];
    for (;;)
    {
        const int64_t got = read(chunk, sizeof chunk);
        if (got < 0 || got > static_cast<int64_t>(sizeof chunk))
            return false;
        if (got == 0)
            return true;
        bytes.append(chunk, static_cast<size_t>(got));
        if (bytes.size() > kMaxBytes)
            return false;
    }
}

// The values of `bytes`, in their order. False for anything that is not a
// complete, well-formed state with finite numbers (then `values` is undefined).
bool parse(const std::string& bytes, std::vector<Value>& values);

// The same values written for the framework's own reader, which reads numbers
// in the process's current locale; it then reads exactly the parsed values.
std::string frameworkBytes(const std::vector<Value>& values);

// The bytes the framework saves for these values of the parameters `table`
// (in table order, triggers left out, integer parameters as whole numbers,
// the others with 12 significant digits), the same in every locale.
std::string savedBytes(const ParamDef* table, size_t count, const double* values);

} // namespace quolva::state
