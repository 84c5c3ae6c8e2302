/*
 * Reads and writes the framework's saved parameter state. parse splits the bytes into NUL-ended
 * fields up to the 0xFE terminator, then checks the markers and the pairing, and converts each
 * number strictly. frameworkBytes and savedBytes both build their output through framed. They
 * differ only in how they write numbers.
 */
#include "StateCodec.hpp"

#include <charconv>
#include <utility>
#include <cfloat>
#include <cmath>
#include <cstdio>

namespace quolva::state {

namespace {

constexpr const char* kBegin = "__dpf_parameters_begin__";
constexpr const char* kEnd = "__dpf_parameters_end__";

// The whole field must be the number. A leading '+' is dropped because from_chars rejects it, and
// "1e39" fails as beyond FLT_MAX.
bool parseNumber(const std::string& text, double& out)
{
    if (text.empty())
        return false;
    const char* first = text.data();
    const char* last = first + text.size();
    if (*first == '+')
        ++first;
    const auto result = std::from_chars(first, last, out, std::chars_format::general);
    // Parameters are floats: a number beyond the float range would load as an
    // infinity, which no saved state could then hold.
    return result.ec == std::errc() && result.ptr == last && std::isfinite(out) && std::fabs(out) <= FLT_MAX;
}

} // namespace

bool parse(const std::string& bytes, std::vector<Value>& values)
{
    if (bytes.size() > kMaxBytes)
        return false;
    std::vector<std::string> fields;
    size_t pos = 0;
    bool terminated = false;
    while (pos < bytes.size())
    {
        // A 0xFE byte ends the state only at the start of a field; inside a field it is part of
        // the text.
        if (static_cast<unsigned char>(bytes[pos]) == 0xFE)
        {
            terminated = true;
            ++pos;
            break;
        }
        const size_t end = bytes.find('\0', pos);
        if (end == std::string::npos)
            return false;  // a field without its end: truncated
        fields.emplace_back(bytes, pos, end - pos);
        pos = end + 1;
    }
    if (!terminated)
        return false;
    // At most one NUL may follow the terminator, the form framed writes.
    if (pos < bytes.size() && !(pos + 1 == bytes.size() && bytes[pos] == '\0'))
        return false;  // data after the terminator
    if (fields.size() < 2 || fields.front() != kBegin || fields.back() != kEnd)
        return false;
    // After the two markers, fields must come in symbol–number pairs.
    if ((fields.size() - 2) % 2 != 0)
        return false;
    values.clear();
    for (size_t i = 1; i + 1 < fields.size(); i += 2)
    {
        Value v { fields[i], 0.0 };
        // A symbol starting with "__dpf_" is refused, so a marker can never be read as a
        // parameter.
        if (v.symbol.empty() || v.symbol.compare(0, 6, "__dpf_") == 0 || !parseNumber(fields[i + 1], v.value))
            return false;
        values.push_back(std::move(v));
    }
    return true;
}

namespace {

// The framework's framing around (symbol, number) fields.
std::string framed(const std::vector<std::pair<std::string, std::string>>& fields)
{
    std::string out(kBegin);
    out.push_back('\0');
    for (const auto& [symbol, number] : fields)
    {
        out += symbol;
        out.push_back('\0');
        out += number;
        out.push_back('\0');
    }
    out += kEnd;
    out.push_back('\0');
    out.push_back(static_cast<char>(0xFE));
    out.push_back('\0');
    return out;
}

} // namespace

std::string frameworkBytes(const std::vector<Value>& values)
{
    std::vector<std::pair<std::string, std::string>> fields;
    for (const Value& v : values)
    {
        char number[64];
        // Whole numbers below 1e9 are written bare, for example "3". Others get 17 significant
        // digits, enough to read back the same double. snprintf follows the process locale, as the
        // framework's reader does.
        if (std::trunc(v.value) == v.value && std::fabs(v.value) < 1e9)
            std::snprintf(number, sizeof number, "%.0f", v.value);
        else
            std::snprintf(number, sizeof number, "%.17g", v.value);
        fields.emplace_back(v.symbol, number);
    }
    return framed(fields);
}

std::string savedBytes(const ParamDef* table, size_t count, const double* values)
{
    std::vector<std::pair<std::string, std::string>> fields;
    for (size_t i = 0; i < count; ++i)
    {
        if ((table[i].hints & hint::kTrigger) == hint::kTrigger)
            continue;
        char number[64];
        // Values are narrowed to float first, so the text describes the float the parameter holds.
        // For example, 0.25 is written as "0.25".
        const float value = static_cast<float>(values[i]);
        const auto written = (table[i].hints & hint::kInteger)
                                 ? std::to_chars(number, number + sizeof number, static_cast<int>(std::round(value)))
                                 : std::to_chars(number, number + sizeof number, static_cast<double>(value),
                                                 std::chars_format::general, 12);
        fields.emplace_back(table[i].symbol, std::string(number, written.ptr));
    }
    return framed(fields);
}

} // namespace quolva::state
