// Fuzzes reading a parameter's value from text, as hosts pass what a person
// typed: any text either reads as a finite value within the parameter's range
// or is refused; a value read back to text and read again is stable.
#include "FuzzCommon.hpp"

#include "CrushParams.hpp"
#include "ParamText.hpp"
#include "RepeatParams.hpp"

#include <cstdint>
#include <string>

using namespace quolva;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const bool radeda = data[0] % 2 == 0;
    const size_t count = radeda ? repeat::kParamCount : crush::kParamCount;
    const ParamDef& entry = radeda ? repeat::kParams[data[0] / 2 % count] : crush::kParams[data[0] / 2 % count];
    double value = 0.0;
    if (!textToValue(entry, text.c_str(), value))
        return 0;
    QUOLVA_FUZZ_CHECK(std::isfinite(value) && value >= entry.min && value <= entry.max, "a value read is in range");
    char shown[64];
    QUOLVA_FUZZ_CHECK(valueToText(entry, value, shown, sizeof shown), "a value read can be shown");
    double again = 0.0, third = 0.0;
    QUOLVA_FUZZ_CHECK(textToValue(entry, shown, again), "a value's text reads back");
    char shownAgain[64];
    QUOLVA_FUZZ_CHECK(valueToText(entry, again, shownAgain, sizeof shownAgain) && textToValue(entry, shownAgain, third),
                      "and again");
    QUOLVA_FUZZ_CHECK(third == again, "text and value agree after one round");
    return 0;
}
