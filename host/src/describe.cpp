/*
 * Turns a loaded plug-in into a JSON description covering its descriptor fields, the module it
 * came from, which known extensions it answers, its audio ports and, separately, single
 * parameters. describePlugin is the top-level entry and calls describeExtensions and
 * describeAudioPorts, which in turn builds one object per port with describeAudioPort. The small
 * helpers map absent or unusable values to JSON null instead of dropping the key: non-finite
 * numbers, null C strings and empty optionals. jsonText renders the finished document with
 * two-space indentation and a trailing newline.
 */
#include "quolva/describe.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace quolva::host {

namespace {

// The extensions a host looks for, in the order they are listed.
const char* const kKnownExtensions[] = {
    "clap.params",        "clap.state",       "clap.audio-ports", "clap.audio-ports-config",
    "clap.gui",           "clap.latency",     "clap.note-ports",  "clap.note-name",
    "clap.timer-support", "clap.posix-fd-support", "clap.render", "clap.tail",
    "clap.thread-pool",   "clap.voice-info",
};

} // namespace

std::string numberText(double value)
{
    if (!std::isfinite(value))
        return "null";
    if (value == 0.0)
        return "0"; // also for -0.0, which JSON readers treat alike anyway
    char buf[32];
    // std::to_chars without a format gives the shortest text that reads back to the same double,
    // so 0.1 becomes "0.1" and not a long expansion.
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

Json jsonNumber(double value)
{
    // NaN and infinities have no JSON form and become null.
    if (!std::isfinite(value))
        return nullptr;
    // The JSON library writes every double with a fraction ("1.0"); whole
    // numbers go in as integers so that they read "1".
    if (value == std::trunc(value) && std::fabs(value) < 9.0e15)
        return static_cast<int64_t>(value);
    // Fractions and magnitudes of 9.0e15 or more stay doubles, so 2.5 is written as 2.5 while 3.0
    // becomes the integer 3.
    return value;
}

Json jsonString(const char* text)
{
    return text ? Json(text) : Json(nullptr);
}

Json jsonOrNull(const std::optional<double>& value)
{
    return value ? jsonNumber(*value) : Json(nullptr);
}

Json jsonOrNull(const std::optional<std::string>& text)
{
    return text ? Json(*text) : Json(nullptr);
}

std::string jsonText(const Json& doc)
{
    // The replace handler substitutes invalid UTF-8 in plug-in strings instead of throwing while
    // dumping, and non-ASCII text is kept as is rather than escaped.
    return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

Json describeAudioPort(const PortInfo& p)
{
    Json j;
    j["id"] = p.id;
    j["name"] = p.name;
    j["channels"] = p.channels;
    j["flags"] = Json(audioPortFlagNames(p.flags));
    j["port_type"] = p.hasPortType ? Json(p.portType) : Json(nullptr);
    // CLAP_INVALID_ID means the port has no in-place partner, so that case is written as null.
    j["in_place_pair"] = p.inPlacePair == CLAP_INVALID_ID ? Json(nullptr) : Json(p.inPlacePair);
    return j;
}

Json describeAudioPorts(Instance& instance)
{
    Json j;
    for (bool input : {true, false}) {
        // The array is assigned before filling so that a direction without ports still shows up as
        // an empty list.
        Json& list = j[input ? "inputs" : "outputs"] = Json::array();
        for (const PortInfo& p : instance.audioPorts(input))
            list.push_back(describeAudioPort(p));
    }
    return j;
}

Json describeParam(const ParamInfo& p)
{
    Json j;
    j["id"] = p.id;
    j["name"] = p.name;
    j["module"] = p.module;
    j["min"] = jsonNumber(p.min);
    j["max"] = jsonNumber(p.max);
    j["default"] = jsonNumber(p.def);
    j["flags"] = Json(paramFlagNames(p.flags));
    return j;
}

Json describeExtensions(Instance& instance)
{
    Json j = Json::object();
    for (const char* ext : kKnownExtensions)
        j[ext] = instance.pluginExtension(ext) != nullptr;
    return j;
}

Json describePlugin(const Module& module, Instance& instance)
{
    const clap_plugin_descriptor_t* d = instance.descriptor();
    Json j;
    j["module_clap_version"] = versionString(module.clapVersion());
    j["plugins_in_module"] = Json(module.pluginIds());
    j["id"] = jsonString(d->id);
    j["name"] = jsonString(d->name);
    j["vendor"] = jsonString(d->vendor);
    j["version"] = jsonString(d->version);
    j["description"] = jsonString(d->description);
    j["url"] = jsonString(d->url);
    j["manual_url"] = jsonString(d->manual_url);
    j["support_url"] = jsonString(d->support_url);
    j["clap_version"] = versionString(d->clap_version);
    // A null features pointer in the descriptor is written as null, which keeps it apart from an
    // empty feature list.
    j["features"] = d->features ? Json(instance.features()) : Json(nullptr);
    j["extensions"] = describeExtensions(instance);
    j["audio_ports"] = describeAudioPorts(instance);
    return j;
}

} // namespace quolva::host
