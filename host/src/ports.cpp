// Audio ports: read from the plug-in, and checked against what this host
// feeds (one stereo input port and one stereo output port).

#include <cstring>

#include "instance_impl.h"

namespace quolva::host {

// Returns ports in index order. The result is empty when the extension or its functions are
// missing. A port whose `get` fails is reported and skipped.
std::vector<PortInfo> Instance::Impl::readPorts(bool input)
{
    std::vector<PortInfo> out;
    if (!audioPorts || !audioPorts->count || !audioPorts->get)
        return out;
    const uint32_t n = audioPorts->count(plugin, input);
    for (uint32_t i = 0; i < n; ++i) {
        clap_audio_port_info_t info;
        std::memset(&info, 0, sizeof info);
        // The id is preset to `CLAP_INVALID_ID`, so a port whose `get` leaves the id untouched
        // shows up as invalid rather than as 0.
        info.id = CLAP_INVALID_ID;
        if (!audioPorts->get(plugin, i, input, &info)) {
            problem(std::string("clap.audio-ports get failed for ") + (input ? "input" : "output")
                    + " port " + std::to_string(i));
            continue;
        }
        PortInfo p;
        p.id = info.id;
        p.name = boundedString(info.name);
        p.channels = info.channel_count;
        p.flags = info.flags;
        // Kept apart from `portType` because an empty string cannot tell a null `port_type` from
        // "".
        p.hasPortType = info.port_type != nullptr;
        if (info.port_type)
            p.portType = info.port_type;
        p.inPlacePair = info.in_place_pair;
        out.push_back(std::move(p));
    }
    return out;
}

// This only reports problems; nothing here stops the plug-in from being used. Both directions are
// checked.
void Instance::Impl::checkPorts()
{
    if (!audioPorts) {
        problem("plug-in offers no clap.audio-ports; this host feeds one stereo input and output port");
        return;
    }
    for (bool input : {true, false}) {
        const char* dir = input ? "input" : "output";
        const std::vector<PortInfo> ports = readPorts(input);
        if (ports.size() != 1)
            problem("plug-in has " + std::to_string(ports.size()) + " " + dir
                    + " ports; this host feeds exactly one stereo " + dir + " port");
        for (size_t i = 0; i < ports.size(); ++i) {
            const PortInfo& p = ports[i];
            const std::string label = std::string(dir) + " port " + std::to_string(i) + " (\"" + p.name + "\")";
            // The type check and the two-channel check are independent. A mono port with one
            // channel passes the first and fails the second. A stereo port with one channel is
            // reported twice.
            if (!p.hasPortType)
                problem(label + " has a null port_type");
            else if ((p.portType == CLAP_PORT_STEREO && p.channels != 2)
                     || (p.portType == CLAP_PORT_MONO && p.channels != 1))
                problem(label + " has port_type \"" + p.portType + "\" but "
                        + std::to_string(p.channels) + " channels");
            if (p.channels != 2)
                problem(label + " has " + std::to_string(p.channels)
                        + " channels; this host feeds two");
        }
    }
}

bool Instance::hasAudioPorts() const { return d->audioPorts != nullptr; }

// Read from the plug-in on every call; nothing is cached.
std::vector<PortInfo> Instance::audioPorts(bool input)
{
    return d->readPorts(input);
}

} // namespace quolva::host
