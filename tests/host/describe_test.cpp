/*
 * Checks the exact text the describe helpers produce: how jsonText escapes strings and lays out
 * nested documents, how numberText and jsonNumber print doubles, and what describeAudioPort and
 * describeParam put in their JSON. Every test compares whole strings, so any change in escaping,
 * spacing, key order or number notation fails. The table-driven tests run each case under
 * SCOPED_TRACE with its expected output, so a failure names the case.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "quolva/describe.h"

namespace quolva::host {
namespace {

// Strings as the tools print them: JSON escapes for quotes, backslashes and
// control characters, UTF-8 kept, bytes that are not UTF-8 replaced by U+FFFD.
TEST(Describe, StringsAreEscapedAndKeptUtf8)
{
    // Used to count replacements in the expected text: a sequence cut short gives one, the
    // overlong pair gives two and the surrogate's three bytes give three.
    const std::string fffd = "\xef\xbf\xbd";
    struct Case {
        std::string in;
        std::string out;
    };
    // The NUL case is built with an explicit length of five, as a plain literal would end the
    // string at the NUL; 0x7f is expected raw, since only the control characters below 0x20 are
    // escaped.
    const Case cases[] = {
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"tab\tnew\nret\r", "\"tab\\tnew\\nret\\r\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"\x1f\x7f", "\"\\u001f\x7f\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5\""},
        {"bad\xff", "\"bad" + fffd + "\""},
        // A sequence cut short is one bad character.
        {"cut\xe2\x82", "\"cut" + fffd + "\""},
        {"overlong\xc0\xaf", "\"overlong" + fffd + fffd + "\""},
        {"surrogate\xed\xa0\x80", "\"surrogate" + fffd + fffd + fffd + "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        // jsonText ends its output with a newline, so each expected string gets one added.
        EXPECT_EQ(jsonText(Json(c.in)), c.out + "\n");
    }
}

// numberText() in the text output, jsonNumber() in the JSON: the shortest
// digits that read back as the value, whole numbers without a fraction,
// NaN and infinities as null.
TEST(Describe, NumbersAreShortestRoundTrip)
{
    struct Case {
        double in;
        const char* text;
        const char* json;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Negative zero prints as "0" without a sign, and widening 0.3f to double keeps the float's
    // error, so all its digits are needed to read it back.
    const Case cases[] = {
        {0.0, "0", "0"},
        {-0.0, "0", "0"},
        {1.0, "1", "1"},
        {-7.0, "-7", "-7"},
        {44100.0, "44100", "44100"},
        {-2.5, "-2.5", "-2.5"},
        {0.1, "0.1", "0.1"},
        {0.30000000000000004, "0.30000000000000004", "0.30000000000000004"},
        {double(0.3f), "0.30000001192092896", "0.30000001192092896"},
        {1e300, "1e+300", "1e+300"},
        {1e-7, "1e-07", "1e-07"},
        // The same digits, where the two choose another notation.
        {0.0001, "1e-04", "0.0001"},
        {100000.0, "1e+05", "100000"},
        {std::nan(""), "null", "null"},
        {inf, "null", "null"},
        {-inf, "null", "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(numberText(c.in), c.text);
        // dump() of the Json that jsonNumber returns, so NaN and the infinities show as a JSON
        // null, not as text.
        EXPECT_EQ(jsonNumber(c.in).dump(), c.json);
    }
}

TEST(Describe, DocumentsNestWithCommasAndIndentationInOrder)
{
    // Keys go in out of alphabetical order ("a" last), so the expected text checks that the
    // document keeps the order of insertion; empty arrays and objects print as [] and {} on one
    // line.
    Json doc;
    doc["id"] = "x\"y";
    doc["n"] = uint32_t(7);
    doc["ok"] = true;
    doc["none"] = jsonString(nullptr);
    doc["list"] = Json::array({jsonNumber(1.5), Json::object()});
    doc["empty"] = Json::array();
    doc["a"] = jsonOrNull(std::optional<double>());
    EXPECT_EQ(jsonText(doc),
              "{\n"
              "  \"id\": \"x\\\"y\",\n"
              "  \"n\": 7,\n"
              "  \"ok\": true,\n"
              "  \"none\": null,\n"
              "  \"list\": [\n"
              "    1.5,\n"
              "    {}\n"
              "  ],\n"
              "  \"empty\": [],\n"
              "  \"a\": null\n"
              "}\n");
}

TEST(Describe, AudioPortsAndParameters)
{
    PortInfo port;
    port.id = 3;
    port.name = "Side";
    port.channels = 1;
    // The known bit prints by name and the unknown 0x100 bit as hex text; port type and pair stay
    // null until set.
    port.flags = CLAP_AUDIO_PORT_IS_MAIN | 0x100;
    EXPECT_EQ(describeAudioPort(port).dump(),
              R"({"id":3,"name":"Side","channels":1,"flags":["main","0x100"],"port_type":null,"in_place_pair":null})");
    port.hasPortType = true;
    port.portType = CLAP_PORT_MONO;
    // A pair of 0 prints as the number 0, not as null.
    port.inPlacePair = 0;
    EXPECT_EQ(describeAudioPort(port)["port_type"], "mono");
    EXPECT_EQ(describeAudioPort(port)["in_place_pair"], 0);

    ParamInfo param;
    param.id = 5;
    param.name = "Gain";
    param.module = "Main";
    param.min = -1.5;
    param.max = 2.0;
    param.def = 1.0;
    param.flags = CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_AUTOMATABLE;
    // min -1.5 keeps its fraction, while max and default print as whole numbers; def appears under
    // the key "default".
    EXPECT_EQ(describeParam(param).dump(),
              R"({"id":5,"name":"Gain","module":"Main","min":-1.5,"max":2,"default":1,)"
              R"("flags":["stepped","automatable"]})");
}

} // namespace
} // namespace quolva::host
