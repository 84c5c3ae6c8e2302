#pragma once

// What a plug-in offers, as JSON documents: one routine for the command-line
// tool, the Windows probe and the tests. Numbers in the tools' text output are
// written the same way as in their JSON.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "quolva/instance.h"
#include "quolva/module.h"

namespace quolva::host {

// Keys stay in the order they were written.
using Json = nlohmann::ordered_json;

// The shortest decimal that reads back as `value`, independent of the locale;
// "null" for NaN and infinities (as in the JSON).
std::string numberText(double value);
// `value` as a JSON number written as numberText() writes it: integral values
// without a fraction, null for NaN and infinities.
Json jsonNumber(double value);
// Null for a null pointer or an empty optional.
Json jsonString(const char* text);
Json jsonOrNull(const std::optional<double>& value);
Json jsonOrNull(const std::optional<std::string>& text);

// The document as the tools print it: two-space indentation and a final
// newline; bytes that are not UTF-8 become U+FFFD.
std::string jsonText(const Json& doc);

// One audio port: id, name, channels, flag names, port_type (null when the
// plug-in left it out) and in_place_pair (null when none).
Json describeAudioPort(const PortInfo& port);
// {"inputs": [...], "outputs": [...]}
Json describeAudioPorts(Instance& instance);
// A parameter as declared: id, name, module, min, max, default, flag names.
Json describeParam(const ParamInfo& param);
// The extensions a host looks for, each with whether the plug-in offers it.
Json describeExtensions(Instance& instance);
// The module and the plug-in's descriptor, extensions and audio ports:
// module_clap_version, plugins_in_module, id, name, vendor, version,
// description, url, manual_url, support_url, clap_version, features (null
// when the descriptor has none), extensions, audio_ports.
Json describePlugin(const Module& module, Instance& instance);

} // namespace quolva::host
