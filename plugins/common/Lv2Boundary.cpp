// Our LV2 entry point and the layer in front of the framework's LV2 wrapper
// (framework version 1.6). What it mends:
// - the wrapper refuses to start without the host's `options` and `urid:map`
//   features, which plain hosts do not give: here the plug-in gets a map and a
//   block-length option of ours when the host has none;
// - hosts save control-port values as text, some with 8 decimals (lilv's
//   state files), which does not bring most values below 1/8 back to the same
//   float: here each control value is taken as the float nearest to its own
//   8-decimal rounding, so that every value the plug-in can take comes back
//   bit for bit from such a file (values of 8 decimals or fewer, as hosts and
//   people type them, are unchanged by this);
// - a control port holding NaN or an infinity would reach the engine: here
//   it keeps its last finite value.
// The wrapper reads the control values from slots of ours, filled from the
// host's ports before each run.
#include "DistrhoPluginInfo.h"
#include "Lv2Values.hpp"
#include QUOLVA_PARAMS_HEADER

#include "lv2/core/lv2.h"
#include "lv2/options/options.h"
#include "lv2/urid/urid.h"
#include "lv2/buf-size/buf-size.h"
#include "lv2/atom/atom.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

extern "C" const LV2_Descriptor* quolva_framework_lv2_descriptor(uint32_t index);

namespace quolva::lv2 {

namespace {

constexpr uint32_t kFirstControl = DISTRHO_PLUGIN_NUM_INPUTS + DISTRHO_PLUGIN_NUM_OUTPUTS;
constexpr uint32_t kCount = DISTRHO::kParamCount;
constexpr int32_t kFallbackBlock = 4096;

// URIs to numbers, for a host that has no map of its own (used while the
// plug-in is made, on the host's instantiating thread).
struct Map
{
    std::vector<std::string> uris;
    LV2_URID_Map feature { this, &Map::map };

    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri)
    {
        auto* self = static_cast<Map*>(handle);
        for (size_t i = 0; i < self->uris.size(); ++i)
            if (self->uris[i] == uri)
                return static_cast<LV2_URID>(i + 1);
        self->uris.emplace_back(uri);
        return static_cast<LV2_URID>(self->uris.size());
    }
};

struct Instance
{
    const LV2_Descriptor* inner = nullptr;
    LV2_Handle handle = nullptr;
    float* port[kCount] {};   // the host's control ports
    float value[kCount] {};   // what the wrapper reads
    float taken[kCount];      // the port value `value` was made from (NaN: none yet)
    // Features of ours where the host has none.
    Map map;
    int32_t blockLength = kFallbackBlock;
    LV2_Options_Option options[2] {};
    LV2_Feature mapFeature { LV2_URID__map, nullptr };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, nullptr };
};

const LV2_Feature* findFeature(const LV2_Feature* const* features, const char* uri)
{
    for (; features != nullptr && *features != nullptr; ++features)
        if (std::strcmp((*features)->URI, uri) == 0)
            return *features;
    return nullptr;
}

bool hasBlockLength(const LV2_Options_Option* options, const LV2_URID_Map* map)
{
    const LV2_URID nominal = map->map(map->handle, LV2_BUF_SIZE__nominalBlockLength);
    const LV2_URID max = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
    for (; options != nullptr && options->key != 0; ++options)
        if (options->key == nominal || options->key == max)
            return true;
    return false;
}

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char* bundle, const LV2_Feature* const* features)
{
    Instance* self = new (std::nothrow) Instance;
    if (self == nullptr)
        return nullptr;
    try
    {
        self->inner = quolva_framework_lv2_descriptor(0);
        std::vector<const LV2_Feature*> given;
        for (const LV2_Feature* const* f = features; f != nullptr && *f != nullptr; ++f)
            if (std::strcmp((*f)->URI, LV2_URID__map) != 0 && std::strcmp((*f)->URI, LV2_OPTIONS__options) != 0)
                given.push_back(*f);

        const LV2_Feature* hostMap = findFeature(features, LV2_URID__map);
        const LV2_URID_Map* map = hostMap != nullptr ? static_cast<const LV2_URID_Map*>(hostMap->data) : nullptr;
        if (map == nullptr)
        {
            self->mapFeature.data = &self->map.feature;
            map = &self->map.feature;
            given.push_back(&self->mapFeature);
        }
        else
        {
            given.push_back(hostMap);
        }

        const LV2_Feature* hostOptions = findFeature(features, LV2_OPTIONS__options);
        if (hostOptions != nullptr && hasBlockLength(static_cast<const LV2_Options_Option*>(hostOptions->data), map))
        {
            given.push_back(hostOptions);
        }
        else
        {
            LV2_Options_Option& o = self->options[0];
            o.context = LV2_OPTIONS_INSTANCE;
            o.subject = 0;
            o.key = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
            o.size = sizeof(int32_t);
            o.type = map->map(map->handle, LV2_ATOM__Int);
            o.value = &self->blockLength;
            self->optionsFeature.data = self->options;
            given.push_back(&self->optionsFeature);
        }
        given.push_back(nullptr);

        self->handle = self->inner->instantiate(self->inner, rate, bundle, given.data());
        if (self->handle == nullptr)
        {
            delete self;
            return nullptr;
        }
        for (uint32_t i = 0; i < kCount; ++i)
        {
            self->taken[i] = NAN;
            self->value[i] = DISTRHO::kParams[i].def;
            self->inner->connect_port(self->handle, kFirstControl + i, &self->value[i]);
        }
        return self;
    }
    catch (const std::bad_alloc&)
    {
        delete self;
        return nullptr;
    }
}

void connectPort(LV2_Handle h, uint32_t port, void* data)
{
    auto* self = static_cast<Instance*>(h);
    if (port >= kFirstControl && port < kFirstControl + kCount)
        self->port[port - kFirstControl] = static_cast<float*>(data);
    else
        self->inner->connect_port(self->handle, port, data);
}

void activate(LV2_Handle h)
{
    auto* self = static_cast<Instance*>(h);
    if (self->inner->activate != nullptr)
        self->inner->activate(self->handle);
}

void run(LV2_Handle h, uint32_t frames)
{
    auto* self = static_cast<Instance*>(h);
    // Hosts run with one frame at a time, too: a value is converted only when it changed.
    for (uint32_t i = 0; i < kCount; ++i)
    {
        if (self->port[i] == nullptr)
            continue;
        const float v = *self->port[i];
        if (v != self->taken[i] && std::isfinite(v))
        {
            self->taken[i] = v;
            self->value[i] = eightDecimals(v);
        }
    }
    self->inner->run(self->handle, frames);
}

void deactivate(LV2_Handle h)
{
    auto* self = static_cast<Instance*>(h);
    if (self->inner->deactivate != nullptr)
        self->inner->deactivate(self->handle);
}

void cleanup(LV2_Handle h)
{
    auto* self = static_cast<Instance*>(h);
    self->inner->cleanup(self->handle);
    delete self;
}

// The wrapper's options interface (block length changes), called with the
// wrapper's own instance; the wrapper offers nothing else to this build.
const LV2_Options_Interface* innerOptions()
{
    return static_cast<const LV2_Options_Interface*>(quolva_framework_lv2_descriptor(0)->extension_data(LV2_OPTIONS__interface));
}

uint32_t getOptions(LV2_Handle h, LV2_Options_Option* options)
{
    const LV2_Options_Interface* inner = innerOptions();
    return inner != nullptr ? inner->get(static_cast<Instance*>(h)->handle, options) : static_cast<uint32_t>(LV2_OPTIONS_ERR_UNKNOWN);
}

uint32_t setOptions(LV2_Handle h, const LV2_Options_Option* options)
{
    const LV2_Options_Interface* inner = innerOptions();
    return inner != nullptr ? inner->set(static_cast<Instance*>(h)->handle, options) : static_cast<uint32_t>(LV2_OPTIONS_ERR_UNKNOWN);
}

const void* extensionData(const char* uri)
{
    static const LV2_Options_Interface options { getOptions, setOptions };
    if (std::strcmp(uri, LV2_OPTIONS__interface) == 0 && innerOptions() != nullptr)
        return &options;
    return nullptr;
}

} // namespace

} // namespace quolva::lv2

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    using namespace quolva::lv2;
    static const LV2_Descriptor descriptor = [] {
        const LV2_Descriptor* inner = quolva_framework_lv2_descriptor(0);
        return LV2_Descriptor { inner->URI, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData };
    }();
    return index == 0 ? &descriptor : nullptr;
}
