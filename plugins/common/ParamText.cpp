/*
 * Turns a parameter's value into the text a host shows and reads typed text back into a value.
 * formatOf gives each ValueText kind its factor, decimals and unit, and both directions share it.
 * Numbers go through to_chars and from_chars, so no locale changes the decimal point. Switches are
 * handled by name before any number is read.
 */
#include "ParamText.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

namespace quolva {

namespace {

// How a number is scaled, written and followed for each kind of text.
struct Format {
    // For example, a Tenths value of 0.25 is shown as 25.0, and a Percent value of 0.5 as 50.0.
    double factor;  // shown number = value x factor
    int decimals;
    const char* unit;   // written after the number
};

// Whole and Switch get factor 1, no decimals and no unit, so textToValue accepts a bare number for
// them only when nothing follows it.
Format formatOf(ValueText text)
{
    switch (text)
    {
    case ValueText::Tenths:  return { 100.0, 1, " ms" };
    case ValueText::Percent: return { 100.0, 1, " %" };
    case ValueText::Rate:    return { 1.0, 2, "x" };
    case ValueText::Whole:
    case ValueText::Switch:  break;
    }
    return { 1.0, 0, "" };
}

// Fails when the text and its terminator need more than `size` bytes; `out` then keeps what the
// caller left there.
bool copyText(std::string_view text, char* out, size_t size)
{
    if (text.size() + 1 > size)
        return false;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return true;
}

// Ties go away from zero (2.5 gives 3, -2.5 gives -3), and -0.4 gives 0 rather than -0.
double roundHalfAway(double v)
{
    const double r = std::round(v);
    return r == 0.0 ? 0.0 : r;  // never "-0"
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

double limited(const ParamDef& entry, double v)
{
    if (v < entry.min)
        return entry.min;
    if (v > entry.max)
        return entry.max;
    return v;
}

} // namespace

bool valueToText(const ParamDef& entry, double value, char* out, size_t size)
{
    if (out == nullptr || size == 0)
        return false;
    // Set first, so `out` holds an empty string on every failure below.
    out[0] = '\0';
    if (!std::isfinite(value))
        return false;
    if (entry.text == ValueText::Switch)
        return copyText(value >= entry.max ? "On" : "Off", out, size);

    const Format f = formatOf(entry.text);
    // Rounding first settles ties away from zero, so 2.5 shows as "3" whatever rounding the
    // conversion applies.
    const double shown = entry.text == ValueText::Whole ? roundHalfAway(value) : value * f.factor;
    char number[64];
    const auto result = std::to_chars(number, number + sizeof number, shown, std::chars_format::fixed, f.decimals);
    if (result.ec != std::errc())
        return false;
    std::string text(number, result.ptr);
    // A value that rounds to zero is shown without a sign.
    if (text.size() > 1 && text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos)
        text.erase(0, 1);
    text += f.unit;
    return copyText(text, out, size);
}

bool textToValue(const ParamDef& entry, const char* text, double& value)
{
    if (text == nullptr)
        return false;
    std::string_view s = trimmed(text);
    if (entry.text == ValueText::Switch)
    {
        if (equalsIgnoringCase(s, "on"))
        {
            value = entry.max;
            return true;
        }
        if (equalsIgnoringCase(s, "off"))
        {
            value = entry.min;
            return true;
        }
    }

    // from_chars takes no leading '+', so "+25 ms" reads as 25.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    double number = 0.0;
    const auto result = std::from_chars(s.data(), s.data() + s.size(), number, std::chars_format::general);
    if (result.ec != std::errc() || !std::isfinite(number))
        return false;
    // For "25.0 ms", the number is 25 and the rest is "ms". The rest must match the unit without
    // its space, in any case, or be empty.
    const std::string_view rest = trimmed(std::string_view(result.ptr, static_cast<size_t>(s.data() + s.size() - result.ptr)));
    const Format f = formatOf(entry.text);
    if (!rest.empty() && !equalsIgnoringCase(rest, trimmed(f.unit)))
        return false;

    switch (entry.text)
    {
    case ValueText::Switch:
        // A typed number switches on only at the maximum or above: with a maximum of 1, "0.5"
        // gives the minimum.
        value = number >= entry.max ? entry.max : entry.min;
        return true;
    case ValueText::Whole:
        value = limited(entry, roundHalfAway(number));
        return true;
    default:
        // Undoes the display factor: 25 typed for a Tenths parameter gives 0.25, which is then
        // held within the range.
        value = limited(entry, number / f.factor);
        return true;
    }
}

} // namespace quolva
