// The framework's saved parameter values as bytes: NUL-separated strings
//   "__dpf_parameters_begin__" (symbol value)* "__dpf_parameters_end__"
// then the terminator byte 0xFE, optionally followed by one NUL. Read strictly
// and in the same way in every locale, so that a host's saved state either
// loads exactly or is rejected whole.
#pragma once

#include <string>
#include <vector>

namespace quolva::state {

struct Value {
    std::string symbol;
    double value;
};

// Largest state accepted, in bytes.
constexpr size_t kMaxBytes = 1 << 20;

// The values of `bytes`, in their order. False for anything that is not a
// complete, well-formed state with finite numbers (then `values` is undefined).
bool parse(const std::string& bytes, std::vector<Value>& values);

// The same values written for the framework's own reader, which reads numbers
// in the process's current locale; it then reads exactly the parsed values.
std::string frameworkBytes(const std::vector<Value>& values);

} // namespace quolva::state
