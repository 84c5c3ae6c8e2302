// Parameters: the list as the plug-in describes it (checked when scanned),
// lookup by name or id, values and their texts, and params.flush.

#include <cmath>
#include <cstring>

#include "instance_impl.h"

namespace quolva::host {

namespace {

// Only 'A' to 'Z' are changed. Non-ASCII bytes stay as they are, so case differences outside ASCII
// do not match.
std::string lowerAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

} // namespace

void Instance::Impl::scanParams()
{
    // The flag is cleared before the plug-in is read. A request to rescan that sets it again
    // during the scan is therefore kept for the next call.
    paramsDirty.store(false);
    paramList.clear();
    sortedParamIds.clear();
    if (!params)
        return;
    if (!params->count || !params->get_info) {
        problem("clap.params has a null count or get_info");
        return;
    }
    const uint32_t n = params->count(plugin);
    // If `get_info` fails for an index, that index is skipped, so `paramList` can be shorter than
    // `count`.
    for (uint32_t i = 0; i < n; ++i) {
        clap_param_info_t info;
        // Zeroed so that any field `get_info` leaves untouched reads as zero.
        std::memset(&info, 0, sizeof info);
        if (!params->get_info(plugin, i, &info)) {
            problem("clap.params get_info failed for index " + std::to_string(i));
            continue;
        }
        ParamInfo p;
        p.id = info.id;
        p.name = boundedString(info.name);
        p.module = boundedString(info.module);
        p.min = info.min_value;
        p.max = info.max_value;
        p.def = info.default_value;
        p.flags = info.flags;
        p.cookie = info.cookie;

        const std::string label = "parameter " + std::to_string(p.id) + " (\"" + p.name + "\")";
        if (p.id == CLAP_INVALID_ID)
            problem("parameter at index " + std::to_string(i) + " uses CLAP_INVALID_ID as its id");
        // The duplicate check is a linear search over the ids seen so far, because the list is
        // sorted only after the loop.
        if (std::find(sortedParamIds.begin(), sortedParamIds.end(), p.id) != sortedParamIds.end())
            problem("parameter id " + std::to_string(p.id) + " is used twice");
        if (p.name.empty())
            problem(label + " has an empty name");
        // The non-finite check comes first because comparisons with NaN are always false. For
        // example, min 0, max 1 and default 2 reports a default outside [0, 1].
        if (!std::isfinite(p.min) || !std::isfinite(p.max) || !std::isfinite(p.def))
            problem(label + " has a non-finite minimum, maximum or default");
        else if (p.min > p.max)
            problem(label + " has minimum " + fmtDouble(p.min) + " above maximum " + fmtDouble(p.max));
        else if (p.def < p.min || p.def > p.max)
            problem(label + " has default " + fmtDouble(p.def) + " outside [" + fmtDouble(p.min) + ", "
                    + fmtDouble(p.max) + "]");
        // A parameter is kept even when problems were reported for it. Only a failed `get_info`
        // drops an entry.
        sortedParamIds.push_back(p.id);
        paramList.push_back(std::move(p));
    }
    // Duplicate ids stay in the sorted list.
    std::sort(sortedParamIds.begin(), sortedParamIds.end());
}

bool Instance::hasParams() const { return d->params != nullptr; }

const std::vector<ParamInfo>& Instance::params()
{
    // The list is rescanned only when it is marked dirty and the plug-in is inactive. While
    // active, the last scanned list is returned.
    if (d->paramsDirty.load() && !d->active)
        d->scanParams();
    return d->paramList;
}

const ParamInfo* Instance::paramById(clap_id id)
{
    // Called only so that a pending rescan happens before the lookup.
    params();
    return d->findParamInfo(id);
}

// Lookup order is exact name, then decimal id, then case-insensitive name. So "12" finds a
// parameter named "12" before it finds id 12.
const ParamInfo* Instance::findParam(const std::string& nameOrId)
{
    const std::vector<ParamInfo>& list = params();
    if (nameOrId.empty())
        return nullptr;
    for (const ParamInfo& p : list)
        if (p.name == nameOrId)
            return &p;
    // Digits only and at most ten of them, so `stoull` cannot throw. Values that do not fit a
    // `clap_id`, such as "9999999999", are rejected by the bound below.
    if (nameOrId.find_first_not_of("0123456789") == std::string::npos && nameOrId.size() <= 10) {
        const unsigned long long id = std::stoull(nameOrId);
        if (id <= 0xFFFFFFFFull)
            if (const ParamInfo* p = d->findParamInfo(clap_id(id)))
                return p;
    }
    const std::string lower = lowerAscii(nameOrId);
    for (const ParamInfo& p : list)
        if (lowerAscii(p.name) == lower)
            return &p;
    return nullptr;
}

std::optional<double> Instance::getValue(clap_id id)
{
    d->clearError();
    if (!d->params || !d->params->get_value) {
        d->fail("the plug-in has no clap.params get_value");
        return std::nullopt;
    }
    double v = 0.0;
    if (!d->params->get_value(d->plugin, id, &v)) {
        // A failed `get_value` counts against the plug-in only for an id in the scanned list. An
        // unknown id is reported only as the caller's failure.
        if (d->knownParam(id))
            d->problem("clap.params get_value failed for parameter id " + std::to_string(id));
        d->fail("no value for parameter id " + std::to_string(id));
        return std::nullopt;
    }
    // A non-finite value is reported and still returned.
    if (!std::isfinite(v))
        d->problem("clap.params get_value gave a non-finite value for parameter id " + std::to_string(id));
    return v;
}

std::optional<std::string> Instance::valueToText(clap_id id, double value)
{
    d->clearError();
    if (!d->params || !d->params->value_to_text) {
        d->fail("the plug-in has no clap.params value_to_text");
        return std::nullopt;
    }
    // Filled with a non-zero byte so a missing terminator is noticed.
    char buf[CLAP_NAME_SIZE];
    std::memset(buf, '#', sizeof buf);
    if (!d->params->value_to_text(d->plugin, id, value, buf, sizeof buf)) {
        d->fail("no text for value " + fmtDouble(value) + " of parameter id " + std::to_string(id));
        return std::nullopt;
    }
    // If no zero byte appears anywhere, the last byte is forced to zero. The text then stops at
    // `CLAP_NAME_SIZE - 1` characters instead of reading past the buffer.
    if (!std::memchr(buf, 0, sizeof buf)) {
        d->problem("clap.params value_to_text wrote no string terminator (parameter id " + std::to_string(id)
                   + ")");
        buf[sizeof buf - 1] = 0;
    }
    return std::string(buf);
}

std::optional<double> Instance::textToValue(clap_id id, const std::string& text)
{
    d->clearError();
    if (!d->params || !d->params->text_to_value) {
        d->fail("the plug-in has no clap.params text_to_value");
        return std::nullopt;
    }
    double v = 0.0;
    if (!d->params->text_to_value(d->plugin, id, text.c_str(), &v)) {
        d->fail("the plug-in cannot read \"" + text + "\" as a value of parameter id " + std::to_string(id));
        return std::nullopt;
    }
    return v;
}

bool Instance::flush(const EventList& inEvents, EventList* outEvents)
{
    d->clearError();
    // The order of checks: initialised, `flush` present, then not processing. While active, the
    // call goes through the audio-thread runner; otherwise it is made directly on this thread.
    if (!d->initialised)
        return d->fail("flush before init");
    if (!d->params || !d->params->flush)
        return d->fail("the plug-in has no clap.params flush");
    if (d->processing)
        return d->fail("flush while processing: send the events with process instead");
    InputEvents inList(d.get(), &inEvents, "flush");
    OutputEvents outList(d.get(), outEvents, 0, false, "flush");
    if (d->active)
        d->runOnAudioThread([&] { d->params->flush(d->plugin, &inList.iface, &outList.iface); });
    else
        d->params->flush(d->plugin, &inList.iface, &outList.iface);
    return true;
}

// Wraps the vectors in EventLists. Output parameter values are collected only when `outEvents` is
// given, and they are appended to it, not replacing what it holds.
bool Instance::flush(const std::vector<ParamEvent>& inEvents, std::vector<ParamEvent>* outEvents)
{
    const EventList inList(inEvents);
    EventList outList;
    const bool ok = flush(inList, outEvents ? &outList : nullptr);
    if (outEvents) {
        const std::vector<ParamEvent> got = outList.paramValues();
        outEvents->insert(outEvents->end(), got.begin(), got.end());
    }
    return ok;
}

} // namespace quolva::host
