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
    // Guards uris because the plug-in may map or unmap from any of its threads.
    std::mutex lock;
    std::vector<std::string> uris;
    // The handles point at this object, so a UridMap must stay where it is once map and unmap are
    // handed out; it lives inside a heap-held Impl.
    LV2_URID_Map map { this, &UridMap::toId };
    LV2_URID_Unmap unmap { this, &UridMap::toUri };

    // Ids are the index plus one, so 0 is never issued. The first URI gets 1, the same URI again
    // gets 1, and a new one gets 2. The search is linear.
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
        // Ids of 0 or beyond the count return nullptr.
        return id >= 1 && id <= self->uris.size() ? self->uris[id - 1].c_str() : nullptr;
    }
};

// A null node gives an empty string.
std::string nodeString(const LilvNode* n) { return n != nullptr ? lilv_node_as_string(n) : ""; }

// Room for an atom port's sequence.
constexpr size_t kAtomBytes = 8192;

} // namespace

struct Lv2Plugin::Impl {
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    UridMap urids;
    // Kept as int32_t because the buffer-size options below hand the plug-in a pointer to it as an
    // atom Int.
    int32_t maxBlock = 0;
    double rate = 0;
    // Only the first two entries are filled; the third stays zeroed and ends the list.
    LV2_Options_Option options[3] {};
    // The data pointers stay null unless open runs in non-plain mode.
    LV2_Feature mapFeature { LV2_URID__map, nullptr };
    LV2_Feature unmapFeature { LV2_URID__unmap, nullptr };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, nullptr };
    std::vector<const LV2_Feature*> features;
    std::vector<Control> controls;
    // Sized once in findPorts and never resized, so the addresses given to connect_port stay valid
    // and setValue writes reach the ports directly.
    std::vector<float> values;  // by control, connected to the ports
    std::string className;
    uint32_t audioIn[2] {}, audioOut[2] {};
    uint32_t ins = 0, outs = 0;
    bool active = false;
    // What the host gives the ports it does not feed: control outputs, audio
    // and CV ports beyond the ones in use, atom ports (an empty sequence in,
    // room for one out, its size set again before every run).
    std::vector<float> spareControls;
    std::vector<std::vector<float>> spareBuffers;
    std::vector<std::vector<uint64_t>> atomBuffers;  // 8-byte aligned, as atoms are
    std::vector<size_t> atomOutputs;                 // into atomBuffers
    LV2_URID chunkType = 0;

    // The instance is deactivated if needed, then freed before the world that owns its plug-in
    // data.
    ~Impl()
    {
        if (instance != nullptr)
        {
            if (active)
                lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
        if (world != nullptr)
            lilv_world_free(world);
    }

    // Matches the symbol or, failing that, the display name; the first match wins and -1 means
    // none.
    int controlAt(const std::string& symbol) const
    {
        for (size_t i = 0; i < controls.size(); ++i)
            if (controls[i].symbol == symbol || controls[i].name == symbol)
                return static_cast<int>(i);
        return -1;
    }

    bool open(const std::string& bundle, const std::string& uri, double sampleRate, uint32_t block, bool plainHost,
              bool allowMono, std::string& error);
    bool findPorts(const std::string& what, bool allowMono, std::string& error);
};

Lv2Plugin::Lv2Plugin(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
Lv2Plugin::~Lv2Plugin() = default;

// Loads the first plug-in in the bundle and requires stereo.
std::unique_ptr<Lv2Plugin> Lv2Plugin::load(const std::string& bundle, double sampleRate, uint32_t maxBlock,
                                           bool plainHost, std::string& error)
{
    auto d = std::make_unique<Impl>();
    if (!d->open(bundle, "", sampleRate, maxBlock, plainHost, false, error))
        return nullptr;
    return std::unique_ptr<Lv2Plugin>(new Lv2Plugin(std::move(d)));
}

// With an empty bundle it searches every installed plug-in for the URI, and accepts mono.
std::unique_ptr<Lv2Plugin> Lv2Plugin::loadUri(const std::string& bundle, const std::string& uri, double sampleRate,
                                              uint32_t maxBlock, bool plainHost, std::string& error)
{
    auto d = std::make_unique<Impl>();
    if (!d->open(bundle, uri, sampleRate, maxBlock, plainHost, true, error))
        return nullptr;
    return std::unique_ptr<Lv2Plugin>(new Lv2Plugin(std::move(d)));
}

// The plug-in `wanted` (or, when empty, the first) of `bundle`, or with an
// empty bundle the installed plug-in `wanted`.
bool Lv2Plugin::Impl::open(const std::string& bundle, const std::string& wanted, double sampleRate, uint32_t block,
                           bool plainHost, bool allowMono, std::string& error)
{
    // Names the plug-in in errors, e.g. bundle "b.lv2" with URI "u" gives "b.lv2 (u)".
    const std::string what = bundle.empty() ? wanted : wanted.empty() ? bundle : bundle + " (" + wanted + ")";
    // Everything installed (for the LV2 vocabularies and plug-in classes), then
    // the bundle itself.
    world = lilv_world_new();
    lilv_world_load_all(world);
    LilvNode* bundleUri = nullptr;
    if (!bundle.empty())
    {
        std::string dir = bundle;
        // The bundle URI is compared with lilv_node_equals below, so the directory form with its
        // trailing slash is used for both loading and matching.
        if (dir.back() != '/')
            dir += '/';
        bundleUri = lilv_new_file_uri(world, nullptr, dir.c_str());
        lilv_world_load_bundle(world, bundleUri);
    }
    LilvNode* uriNode = wanted.empty() ? nullptr : lilv_new_uri(world, wanted.c_str());
    const LilvPlugins* plugins = lilv_world_get_all_plugins(world);
    // Either filter may be absent, and the first plug-in passing both is taken.
    LILV_FOREACH (plugins, it, plugins)
    {
        const LilvPlugin* p = lilv_plugins_get(plugins, it);
        if ((bundleUri == nullptr || lilv_node_equals(lilv_plugin_get_bundle_uri(p), bundleUri))
            && (uriNode == nullptr || lilv_node_equals(lilv_plugin_get_uri(p), uriNode)))
        {
            plugin = p;
            break;
        }
    }
    lilv_node_free(bundleUri);
    lilv_node_free(uriNode);
    if (plugin == nullptr)
    {
        // Error suffixes: no bundle gives "no such plug-in installed", a bundle with no URI gives
        // "no plug-in in the bundle", and both give "no such plug-in in the bundle".
        error = what + (bundle.empty()    ? ": no such plug-in installed"
                        : wanted.empty() ? ": no plug-in in the bundle"
                                         : ": no such plug-in in the bundle");
        return false;
    }
    const LilvPluginClass* cls = lilv_plugin_get_class(plugin);
    className = cls != nullptr ? nodeString(lilv_plugin_class_get_label(cls)) : "";

    // The rate must be set before findPorts, which scales sample-rate-relative ranges by it.
    rate = sampleRate;
    maxBlock = static_cast<int32_t>(block);
    LV2_URID_Map* m = &urids.map;
    // Mapped even in plain mode, because run marks atom outputs with it.
    chunkType = m->map(m->handle, LV2_ATOM__Chunk);
    // In plain mode the feature list is only the terminating null.
    if (!plainHost)
    {
        mapFeature.data = &urids.map;
        unmapFeature.data = &urids.unmap;
        const LV2_URID intType = m->map(m->handle, LV2_ATOM__Int);
        // Both the maximum and nominal block length point at the same maxBlock.
        options[0] = { LV2_OPTIONS_INSTANCE, 0, m->map(m->handle, LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
                       intType, &maxBlock };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, m->map(m->handle, LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t),
                       intType, &maxBlock };
        optionsFeature.data = options;
        features = { &mapFeature, &unmapFeature, &optionsFeature };
    }
    features.push_back(nullptr);

    instance = lilv_plugin_instantiate(plugin, sampleRate, features.data());
    if (instance == nullptr)
    {
        error = what + ": the plug-in did not instantiate";
        return false;
    }
    // A port-layout failure leaves the instance in place, and the destructor frees it.
    return findPorts(what, allowMono, error);
}

// Sorts the ports: the audio ports in use, the input controls, and the
// ports the host connects to spare buffers of its own.
bool Lv2Plugin::Impl::findPorts(const std::string& what, bool allowMono, std::string& error)
{
    LilvNode* audio = lilv_new_uri(world, LV2_CORE__AudioPort);
    LilvNode* cv = lilv_new_uri(world, LV2_CORE__CVPort);
    LilvNode* control = lilv_new_uri(world, LV2_CORE__ControlPort);
    LilvNode* atom = lilv_new_uri(world, LV2_ATOM__AtomPort);
    LilvNode* input = lilv_new_uri(world, LV2_CORE__InputPort);
    LilvNode* inHz = lilv_new_uri(world, LV2_CORE__sampleRate);
    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    std::vector<float> mins(ports), maxs(ports), defs(ports);
    lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), defs.data());
    std::vector<uint32_t> spareControlPorts, spareBufferPorts, atomPorts;
    for (uint32_t i = 0; i < ports; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        const bool isInput = lilv_port_is_a(plugin, port, input);
        if (lilv_port_is_a(plugin, port, audio))
        {
            // Only the first two audio inputs and outputs are used; with three inputs, the third
            // is connected to a spare buffer instead.
            if (isInput && ins < 2)
                audioIn[ins++] = i;
            else if (!isInput && outs < 2)
                audioOut[outs++] = i;
            else
                spareBufferPorts.push_back(i);
        }
        else if (lilv_port_is_a(plugin, port, control) && isInput)
        {
            // For a sample-rate-relative port, e.g. a maximum of 0.5 at 48000 Hz, the stored range
            // becomes 24000.
            const float scale = lilv_port_has_property(plugin, port, inHz) ? static_cast<float>(rate) : 1.0f;
            LilvNode* name = lilv_port_get_name(plugin, port);
            controls.push_back({ i, nodeString(lilv_port_get_symbol(plugin, port)), nodeString(name), mins[i] * scale,
                                 maxs[i] * scale, defs[i] * scale });
            lilv_node_free(name);
        }
        else if (lilv_port_is_a(plugin, port, control))
            spareControlPorts.push_back(i);
        else if (lilv_port_is_a(plugin, port, cv))
            spareBufferPorts.push_back(i);
        else if (lilv_port_is_a(plugin, port, atom))
        {
            // atomOutputs holds positions in atomPorts (and so in atomBuffers), not port indices.
            if (!isInput)
                atomOutputs.push_back(atomPorts.size());
            atomPorts.push_back(i);
        }
    }
    for (LilvNode* n : { audio, cv, control, atom, input, inHz })
        lilv_node_free(n);
    // Stereo means exactly two in and two out; with one in and two out, it fails even when mono is
    // allowed.
    if (!((ins == 2 && outs == 2) || (allowMono && ins == 1 && outs == 1)))
    {
        error = what + (allowMono ? ": neither a stereo nor a mono plug-in" : ": not a stereo plug-in");
        return false;
    }

    values.resize(controls.size());
    for (size_t i = 0; i < controls.size(); ++i)
    {
        // Each control starts at its default, and its port reads values[i] from then on.
        values[i] = controls[i].def;
        lilv_instance_connect_port(instance, controls[i].index, &values[i]);
    }
    spareControls.resize(spareControlPorts.size());
    for (size_t i = 0; i < spareControlPorts.size(); ++i)
        lilv_instance_connect_port(instance, spareControlPorts[i], &spareControls[i]);
    // Spare buffers hold maxBlock frames, the most run ever passes.
    spareBuffers.resize(spareBufferPorts.size(), std::vector<float>(static_cast<size_t>(maxBlock)));
    for (size_t i = 0; i < spareBufferPorts.size(); ++i)
        lilv_instance_connect_port(instance, spareBufferPorts[i], spareBuffers[i].data());
    const LV2_URID sequenceType = urids.map.map(urids.map.handle, LV2_ATOM__Sequence);
    // Each atom port gets 8192 bytes as 1024 uint64_t.
    atomBuffers.resize(atomPorts.size(), std::vector<uint64_t>(kAtomBytes / sizeof(uint64_t)));
    for (size_t i = 0; i < atomPorts.size(); ++i)
    {
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(atomBuffers[i].data());
        // An input sequence starts empty: only the body header, with no events.
        seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
        seq->atom.type = sequenceType;
        lilv_instance_connect_port(instance, atomPorts[i], seq);
    }
    return true;
}

std::string Lv2Plugin::uri() const { return nodeString(lilv_plugin_get_uri(d->plugin)); }
std::string Lv2Plugin::name() const
{
    // The name node is freed here, while the URI node in uri() is not, because
    // lilv_plugin_get_name returns a new node.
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
    // Returns a pointer into controls, which keeps its elements for the plug-in's lifetime.
    return i < 0 ? nullptr : &d->controls[static_cast<size_t>(i)];
}

float Lv2Plugin::value(const std::string& symbol) const
{
    const int i = d->controlAt(symbol);
    // An unknown control reads as 0.
    return i < 0 ? 0.0f : d->values[static_cast<size_t>(i)];
}

bool Lv2Plugin::setValue(const std::string& symbol, float value)
{
    const int i = d->controlAt(symbol);
    return i >= 0 && setValue(static_cast<size_t>(i), value);
}

bool Lv2Plugin::setValue(size_t control, float value)
{
    if (control >= d->values.size())
        return false;
    // The value is not clamped to the control's range.
    d->values[control] = value;
    return true;
}

uint32_t Lv2Plugin::inputChannels() const { return d->ins; }
uint32_t Lv2Plugin::outputChannels() const { return d->outs; }

void Lv2Plugin::activate()
{
    // Repeated calls activate only once; deactivate below works the same way.
    if (!d->active)
    {
        lilv_instance_activate(d->instance);
        d->active = true;
    }
}

void Lv2Plugin::deactivate()
{
    if (d->active)
    {
        lilv_instance_deactivate(d->instance);
        d->active = false;
    }
}

bool Lv2Plugin::isActive() const { return d->active; }

bool Lv2Plugin::run(const float* const* in, float* const* out, uint32_t frames)
{
    // Returns false when inactive or when frames exceeds maxBlock. Audio ports are reconnected on
    // every call, so the caller may pass different buffers each time.
    if (!d->active || frames > static_cast<uint32_t>(d->maxBlock))
        return false;
    for (uint32_t c = 0; c < d->ins; ++c)
        lilv_instance_connect_port(d->instance, d->audioIn[c], const_cast<float*>(in[c]));
    for (uint32_t c = 0; c < d->outs; ++c)
        lilv_instance_connect_port(d->instance, d->audioOut[c], out[c]);
    // An atom output is handed over empty, its size the room it has.
    for (size_t i : d->atomOutputs)
    {
        // The plug-in overwrites an atom output's size with what it wrote, so the full room is set
        // again before each run.
        auto* atom = reinterpret_cast<LV2_Atom*>(d->atomBuffers[i].data());
        atom->size = static_cast<uint32_t>(kAtomBytes - sizeof(LV2_Atom));
        atom->type = d->chunkType;
    }
    lilv_instance_run(d->instance, frames);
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
    // render needs a stereo, inactive plug-in; it activates it here and deactivates it at the end.
    if (block == 0 || block > static_cast<uint32_t>(d->maxBlock))
        return fail("the block size must be between 1 and the plug-in's maximum");
    if (d->ins != 2 || d->outs != 2)
        return fail("only a stereo plug-in renders stereo buffers");
    if (d->active)
        return fail("the plug-in is active: render() activates it itself");
    const size_t total = input.frames();
    std::vector<Change> ordered = changes;
    // A stable sort keeps changes on the same frame in their given order, so the later one wins.
    std::stable_sort(ordered.begin(), ordered.end(), [](const Change& a, const Change& b) { return a.frame < b.frame; });
    // Every change is checked before any audio is made: an unknown control, a negative frame or a
    // frame past the end renders nothing.
    for (const Change& c : ordered)
        if (d->controlAt(c.symbol) < 0 || c.frame < 0 || static_cast<size_t>(c.frame) >= total)
            return fail("a change of " + c.symbol + " at frame " + std::to_string(c.frame) + " cannot be made");
    output.sampleRate = input.sampleRate;
    output.resize(total);
    activate();
    size_t next = 0;
    for (size_t pos = 0; pos < total;)
    {
        // Applies every change due at or before pos.
        while (next < ordered.size() && static_cast<size_t>(ordered[next].frame) <= pos)
        {
            d->values[static_cast<size_t>(d->controlAt(ordered[next].symbol))] = ordered[next].value;
            ++next;
        }
        // Runs end at the next change. With block 256 and a change at frame 100, frames 0..100
        // run, then the change is applied, then 100..356 run.
        size_t end = std::min(total, pos + block);
        if (next < ordered.size())
            end = std::min(end, static_cast<size_t>(ordered[next].frame));
        const float* in[2] { input.left.data() + pos, input.right.data() + pos };
        float* out[2] { output.left.data() + pos, output.right.data() + pos };
        // run's result is ignored because the block was already checked against maxBlock and the
        // plug-in was activated above.
        run(in, out, static_cast<uint32_t>(end - pos));
        pos = end;
    }
    deactivate();
    return true;
}

namespace {

// Called by lilv while saving: it hands out the current value of each input control as a float
// atom. Any other port returns nullptr and is not saved.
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
    // Restores only values that are exactly one float atom for a known control; anything else is
    // ignored.
    if (i >= 0 && size == sizeof(float) && type == d->urids.map.map(d->urids.map.handle, LV2_ATOM__Float))
        std::memcpy(&d->values[static_cast<size_t>(i)], value, sizeof(float));
}

} // namespace

std::string Lv2Plugin::saveStateText()
{
    // Captures the port values through portValue, with no directories, flags or extra features,
    // and returns "" if lilv builds no state.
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
    // Returns false only when the text does not parse; otherwise the values are written back
    // through setPortValue.
    LilvState* state = lilv_state_new_from_string(d->world, &d->urids.map, text.c_str());
    if (state == nullptr)
        return false;
    lilv_state_restore(state, d->instance, setPortValue, d.get(), 0, nullptr);
    lilv_state_free(state);
    return true;
}

} // namespace quolva::host
