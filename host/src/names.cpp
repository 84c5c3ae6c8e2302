// The words the host prints for flag bits and log severities.

#include <cstdio>
#include <utility>

#include "quolva/clap_log.h"
#include "quolva/instance.h"

namespace quolva::host {

// Any value not listed gives "unknown-severity", so the result is never null.
const char* logSeverityName(int32_t severity)
{
    switch (severity) {
    case kLogDebug: return "debug";
    case kLogInfo: return "info";
    case kLogWarning: return "warning";
    case kLogError: return "error";
    case kLogFatal: return "fatal";
    case kLogHostMisbehaving: return "host-misbehaving";
    case kLogPluginMisbehaving: return "plugin-misbehaving";
    default: return "unknown-severity";
    }
}

namespace {

// The names of the set flags, with any bits left unnamed as one hex number.
template <size_t N>
std::vector<std::string> flagNames(uint32_t flags, const std::pair<uint32_t, const char*> (&names)[N])
{
    std::vector<std::string> out;
    // `known` gathers every bit that some entry names. The bits left in `flags & ~known` are those
    // that no entry covers.
    uint32_t known = 0;
    for (const auto& [bit, name] : names) {
        known |= bit;
        // The output follows the table's order, not the order of the bits.
        if (flags & bit)
            out.emplace_back(name);
    }
    // All unnamed bits are grouped into one hex entry. With the audio-port table, for example,
    // `CLAP_AUDIO_PORT_IS_MAIN | 0x100` gives {"main", "0x100"}.
    if (flags & ~known) {
        // 16 bytes hold "0x", up to eight hex digits and the terminator.
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%x", unsigned(flags & ~known));
        out.emplace_back(buf);
    }
    return out;
}

} // namespace

std::vector<std::string> paramFlagNames(uint32_t flags)
{
    // The table is static, so it is built once and shared by every call.
    static const std::pair<uint32_t, const char*> names[] = {
        {CLAP_PARAM_IS_STEPPED, "stepped"},
        {CLAP_PARAM_IS_PERIODIC, "periodic"},
        {CLAP_PARAM_IS_HIDDEN, "hidden"},
        {CLAP_PARAM_IS_READONLY, "readonly"},
        {CLAP_PARAM_IS_BYPASS, "bypass"},
        {CLAP_PARAM_IS_AUTOMATABLE, "automatable"},
        {CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID, "automatable-per-note-id"},
        {CLAP_PARAM_IS_AUTOMATABLE_PER_KEY, "automatable-per-key"},
        {CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL, "automatable-per-channel"},
        {CLAP_PARAM_IS_AUTOMATABLE_PER_PORT, "automatable-per-port"},
        {CLAP_PARAM_IS_MODULATABLE, "modulatable"},
        {CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID, "modulatable-per-note-id"},
        {CLAP_PARAM_IS_MODULATABLE_PER_KEY, "modulatable-per-key"},
        {CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL, "modulatable-per-channel"},
        {CLAP_PARAM_IS_MODULATABLE_PER_PORT, "modulatable-per-port"},
        {CLAP_PARAM_REQUIRES_PROCESS, "requires-process"},
    };
    return flagNames(flags, names);
}

std::vector<std::string> audioPortFlagNames(uint32_t flags)
{
    // Same layout as the parameter table. Bits named in neither table still show up through the
    // hex entry.
    static const std::pair<uint32_t, const char*> names[] = {
        {CLAP_AUDIO_PORT_IS_MAIN, "main"},
        {CLAP_AUDIO_PORT_SUPPORTS_64BITS, "supports-64bits"},
        {CLAP_AUDIO_PORT_PREFERS_64BITS, "prefers-64bits"},
        {CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE, "requires-common-sample-size"},
    };
    return flagNames(flags, names);
}

} // namespace quolva::host
