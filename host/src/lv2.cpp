// The LV2 path of our host, on Debian's lilv.
#include "quolva/lv2.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace quolva::host {

namespace {

// URIs to numbers and back, as hosts keep them.
struct UridMap {
    std::mutex lock;
    std::vector<std::string> uris;
    LV2_URID_Map map { this, &UridMap::toId };
    LV2_URID_Unmap unmap { this, &UridMap::toUri };

    static LV2_URID toId(LV2_URID_Map_Handle h, const char* uri)
    {
        auto* self = static_cast<UridMap*>(h);
        std::lock_guard<std::mutex> guard(self->lock);
        for (size_t i = 0; i < self->uris.size(); ++i)
            if (self->uris[i] == uri)
                return static_cast<LV2_URID>(i + 1);
        self->uris.emplace_back(uri);
        return static_cast<LV2_URID>(self->uris.size());
    }
    static const char* toUri(LV2_URID_Unmap_Handle h, LV2_URID id)
    {
        auto* self = static_cast<UridMap*>(h);
        std::lock_guard<std::mutex> guard(self->lock);
        return id >= 1 && id <= self->uris.size() ? self->uris[id - 1].c_str() : nullptr;
    }
};

std::string nodeString(const LilvNode* n) { return n != nullptr ? lilv_node_as_string(n) : ""; }

} // namespace

struct Lv2Plugin::Impl {
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    UridMap urids;
    int32_t maxBlock = 0;
    double rate = 0;
    LV2_Options_Option options[3] {};
    LV2_Feature mapFeature { LV2_URID__map, nullptr };
    LV2_Feature unmapFeature { LV2_URID__unmap, nullptr };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, nullptr };
    std::vector<const LV2_Feature*> features;
    std::vector<Control> controls;
    std::vector<float> values;  // by control, connected to the ports
    std::string className;
    uint32_t audioIn[2] {}, audioOut[2] {};

    ~Impl()
    {
        if (instance != nullptr)
            lilv_instance_free(instance);
        if (world != nullptr)
            lilv_world_free(world);
    }

    int controlAt(const std::string& symbol) const
    {
        for (size_t i = 0; i < controls.size(); ++i)
            if (controls[i].symbol == symbol || controls[i].name == symbol)
                return static_cast<int>(i);
        return -1;
    }
};

Lv2Plugin::Lv2Plugin(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
Lv2Plugin::~Lv2Plugin() = default;

std::unique_ptr<Lv2Plugin> Lv2Plugin::load(const std::string& bundle, double sampleRate, uint32_t maxBlock,
                                           bool plainHost, std::string& error)
{
    auto d = std::make_unique<Impl>();
    // Everything installed (for the LV2 vocabularies and plug-in classes), then
    // the bundle itself.
    d->world = lilv_world_new();
    lilv_world_load_all(d->world);
    std::string dir = bundle;
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    LilvNode* bundleUri = lilv_new_file_uri(d->world, nullptr, dir.c_str());
    lilv_world_load_bundle(d->world, bundleUri);
    const LilvPlugins* plugins = lilv_world_get_all_plugins(d->world);
    LILV_FOREACH (plugins, it, plugins)
    {
        const LilvPlugin* p = lilv_plugins_get(plugins, it);
        if (lilv_node_equals(lilv_plugin_get_bundle_uri(p), bundleUri))
        {
            d->plugin = p;
            break;
        }
    }
    lilv_node_free(bundleUri);
    if (d->plugin == nullptr)
    {
        error = bundle + ": no plug-in in the bundle";
        return nullptr;
    }
    const LilvPluginClass* cls = lilv_plugin_get_class(d->plugin);
    d->className = cls != nullptr ? nodeString(lilv_plugin_class_get_label(cls)) : "";

    d->rate = sampleRate;
    d->maxBlock = static_cast<int32_t>(maxBlock);
    if (!plainHost)
    {
        d->mapFeature.data = &d->urids.map;
        d->unmapFeature.data = &d->urids.unmap;
        LV2_URID_Map* m = &d->urids.map;
        const LV2_URID intType = m->map(m->handle, LV2_ATOM__Int);
        d->options[0] = { LV2_OPTIONS_INSTANCE, 0, m->map(m->handle, LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
                          intType, &d->maxBlock };
        d->options[1] = { LV2_OPTIONS_INSTANCE, 0, m->map(m->handle, LV2_BUF_SIZE__nominalBlockLength),
                          sizeof(int32_t), intType, &d->maxBlock };
        d->optionsFeature.data = d->options;
        d->features = { &d->mapFeature, &d->unmapFeature, &d->optionsFeature };
    }
    d->features.push_back(nullptr);

    d->instance = lilv_plugin_instantiate(d->plugin, sampleRate, d->features.data());
    if (d->instance == nullptr)
    {
        error = bundle + ": the plug-in did not instantiate";
        return nullptr;
    }

    LilvNode* audio = lilv_new_uri(d->world, LV2_CORE__AudioPort);
    LilvNode* control = lilv_new_uri(d->world, LV2_CORE__ControlPort);
    LilvNode* input = lilv_new_uri(d->world, LV2_CORE__InputPort);
    const uint32_t ports = lilv_plugin_get_num_ports(d->plugin);
    std::vector<float> mins(ports), maxs(ports), defs(ports);
    lilv_plugin_get_port_ranges_float(d->plugin, mins.data(), maxs.data(), defs.data());
    int ins = 0, outs = 0;
    for (uint32_t i = 0; i < ports; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index(d->plugin, i);
        const bool isInput = lilv_port_is_a(d->plugin, port, input);
        if (lilv_port_is_a(d->plugin, port, audio))
        {
            if (isInput && ins < 2)
                d->audioIn[ins++] = i;
            else if (!isInput && outs < 2)
                d->audioOut[outs++] = i;
        }
        else if (lilv_port_is_a(d->plugin, port, control) && isInput)
        {
            LilvNode* name = lilv_port_get_name(d->plugin, port);
            d->controls.push_back({ i, nodeString(lilv_port_get_symbol(d->plugin, port)), nodeString(name), mins[i],
                                    maxs[i], defs[i] });
            lilv_node_free(name);
        }
    }
    lilv_node_free(audio);
    lilv_node_free(control);
    lilv_node_free(input);
    if (ins != 2 || outs != 2)
    {
        error = bundle + ": not a stereo plug-in";
        return nullptr;
    }
    d->values.resize(d->controls.size());
    for (size_t i = 0; i < d->controls.size(); ++i)
    {
        d->values[i] = d->controls[i].def;
        lilv_instance_connect_port(d->instance, d->controls[i].index, &d->values[i]);
    }
    return std::unique_ptr<Lv2Plugin>(new Lv2Plugin(std::move(d)));
}

std::string Lv2Plugin::uri() const { return nodeString(lilv_plugin_get_uri(d->plugin)); }
std::string Lv2Plugin::name() const
{
    LilvNode* n = lilv_plugin_get_name(d->plugin);
    std::string s = nodeString(n);
    lilv_node_free(n);
    return s;
}
std::string Lv2Plugin::className() const { return d->className; }
const std::vector<Lv2Plugin::Control>& Lv2Plugin::controls() const { return d->controls; }
const Lv2Plugin::Control* Lv2Plugin::control(const std::string& s) const
{
    const int i = d->controlAt(s);
    return i < 0 ? nullptr : &d->controls[static_cast<size_t>(i)];
}

float Lv2Plugin::value(const std::string& symbol) const
{
    const int i = d->controlAt(symbol);
    return i < 0 ? 0.0f : d->values[static_cast<size_t>(i)];
}

bool Lv2Plugin::setValue(const std::string& symbol, float value)
{
    const int i = d->controlAt(symbol);
    if (i < 0)
        return false;
    d->values[static_cast<size_t>(i)] = value;
    return true;
}

bool Lv2Plugin::render(const AudioBuffer& input, uint32_t block, const std::vector<Change>& changes,
                       AudioBuffer& output, std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error != nullptr)
            *error = why;
        return false;
    };
    if (block == 0 || block > static_cast<uint32_t>(d->maxBlock))
        return fail("the block size must be between 1 and the plug-in's maximum");
    const size_t total = input.frames();
    std::vector<Change> ordered = changes;
    std::stable_sort(ordered.begin(), ordered.end(), [](const Change& a, const Change& b) { return a.frame < b.frame; });
    for (const Change& c : ordered)
        if (d->controlAt(c.symbol) < 0 || c.frame < 0 || static_cast<size_t>(c.frame) >= total)
            return fail("a change of " + c.symbol + " at frame " + std::to_string(c.frame) + " cannot be made");
    output.sampleRate = input.sampleRate;
    output.resize(total);
    lilv_instance_activate(d->instance);
    size_t next = 0;
    for (size_t pos = 0; pos < total;)
    {
        while (next < ordered.size() && static_cast<size_t>(ordered[next].frame) <= pos)
        {
            d->values[static_cast<size_t>(d->controlAt(ordered[next].symbol))] = ordered[next].value;
            ++next;
        }
        size_t end = std::min(total, pos + block);
        if (next < ordered.size())
            end = std::min(end, static_cast<size_t>(ordered[next].frame));
        lilv_instance_connect_port(d->instance, d->audioIn[0], const_cast<float*>(input.left.data() + pos));
        lilv_instance_connect_port(d->instance, d->audioIn[1], const_cast<float*>(input.right.data() + pos));
        lilv_instance_connect_port(d->instance, d->audioOut[0], output.left.data() + pos);
        lilv_instance_connect_port(d->instance, d->audioOut[1], output.right.data() + pos);
        lilv_instance_run(d->instance, static_cast<uint32_t>(end - pos));
        pos = end;
    }
    lilv_instance_deactivate(d->instance);
    return true;
}

namespace {

const void* portValue(const char* symbol, void* user, uint32_t* size, uint32_t* type)
{
    auto* d = static_cast<Lv2Plugin::Impl*>(user);
    const int i = d->controlAt(symbol);
    if (i < 0)
        return nullptr;
    *size = sizeof(float);
    *type = d->urids.map.map(d->urids.map.handle, LV2_ATOM__Float);
    return &d->values[static_cast<size_t>(i)];
}

void setPortValue(const char* symbol, void* user, const void* value, uint32_t size, uint32_t type)
{
    auto* d = static_cast<Lv2Plugin::Impl*>(user);
    const int i = d->controlAt(symbol);
    if (i >= 0 && size == sizeof(float) && type == d->urids.map.map(d->urids.map.handle, LV2_ATOM__Float))
        std::memcpy(&d->values[static_cast<size_t>(i)], value, sizeof(float));
}

} // namespace

std::string Lv2Plugin::saveStateText()
{
    LilvState* state = lilv_state_new_from_instance(d->plugin, d->instance, &d->urids.map, nullptr, nullptr, nullptr,
                                                    nullptr, portValue, d.get(), 0, nullptr);
    if (state == nullptr)
        return "";
    char* text = lilv_state_to_string(d->world, &d->urids.map, &d->urids.unmap, state, "urn:quolva:state", nullptr);
    std::string out = text != nullptr ? text : "";
    lilv_free(text);
    lilv_state_free(state);
    return out;
}

bool Lv2Plugin::loadStateText(const std::string& text)
{
    LilvState* state = lilv_state_new_from_string(d->world, &d->urids.map, text.c_str());
    if (state == nullptr)
        return false;
    lilv_state_restore(state, d->instance, setPortValue, d.get(), 0, nullptr);
    lilv_state_free(state);
    return true;
}

} // namespace quolva::host
