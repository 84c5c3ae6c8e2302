// Our VST3 entry points and the layer in front of the framework's VST3 wrapper
// (framework version 1.6). The host talks to our factory, component, audio
// processor and edit controller, which pass each call on to the wrapper's own
// objects and mend what the wrapper gets wrong:
// - audio blocks: the wrapper applies a parameter change only when it lies at
//   offset 0 (a later one takes effect a block late, intermediate points are
//   dropped), stops applying a block's changes at an unknown id, never passes
//   trigger parameters to the engine (and would set them again after every
//   block if it did), and prints from the audio thread when the host gives no
//   output-parameter list. Here the layer runs the engine itself: all of a
//   block's changes, triggers included, are applied before the block in the
//   order of their offsets, so each parameter ends on its last change, as in
//   our CLAP modules; a trigger's unchanged value sent again is not a new
//   trigger; unknown ids and non-finite values are ignored; nothing is
//   printed;
// - state: the wrapper's save writes a partial write's data again from the
//   start, and its load parses numbers in the process locale and accepts
//   empty or unterminated data. Here a state is read whole and strictly, the
//   same in every locale, and rejected with nothing applied when invalid;
//   the controller reads the component's state the same way;
// - the controller keeps its older value when a new one differs by less than
//   1e-7, so what it shows depended on earlier values: it shows the value the
//   host set last;
// - values as text read as in our CLAP modules ("25.0 ms", "On") and typed
//   text reads back in any locale;
// - the factory answers class indices beyond its classes with an error.
// Parameter ids are the wrapper's: two hidden read-only parameters (buffer
// size, sample rate) take ids 0 and 1, and parameter index i has id i + 2.
// Hosts store these ids in their projects, so they stay as they are.
#include "Vst3Values.hpp"
#include "ParamText.hpp"
#include "StateCodec.hpp"

#include "DistrhoPlugin.hpp"

#include "travesty/audio_processor.h"
#include "travesty/bstream.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/factory.h"

#include QUOLVA_PARAMS_HEADER

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

extern "C" {
const void* quolva_framework_vst3_factory(void);
DISTRHO::Plugin* quolva_framework_vst3_plugin(void* component);
#if defined(_WIN32)
bool quolva_framework_vst3_entry(void);
#else
bool quolva_framework_vst3_entry(void*);
#endif
bool quolva_framework_vst3_exit(void);
}

namespace quolva::vst3 {

namespace {

constexpr uint32_t kFirstId = 2;  // ids 0 and 1 are the wrapper's hidden parameters
constexpr uint32_t kCount = DISTRHO::kParamCount;

const ParamDef* paramOf(v3_param_id id)
{
    return id >= kFirstId && id - kFirstId < kCount ? &DISTRHO::kParams[id - kFirstId] : nullptr;
}

// The engine's own calls, which the framework keeps for its wrappers.
struct EngineAccess : DISTRHO::Plugin
{
    using Plugin::run;
    using Plugin::setParameterValue;
    using Plugin::getParameterValue;
};

bool sameIid(const v3_tuid a, const v3_tuid b) { return std::memcmp(a, b, sizeof(v3_tuid)) == 0; }

// Asks any object for another of its interfaces.
template <class T>
v3_result queryOf(T** object, const v3_tuid iid, void** out)
{
    return (*reinterpret_cast<v3_funknown**>(object))->query_interface(object, iid, out);
}

// ---------------------------------------------------------------------------------------------
// Streams

// Reads a host's stream to its end; false on a failing stream or too much data.
bool readAll(v3_bstream** stream, std::string& bytes)
{
    if (stream == nullptr)
        return false;
    return state::readWhole(
        [stream](char* buffer, size_t size) -> int64_t {
            int32_t got = -1;
            if (v3_cpp_obj(stream)->read(stream, buffer, static_cast<int32_t>(size), &got) != V3_OK)
                return -1;
            return got;
        },
        bytes);
}

bool writeAll(v3_bstream** stream, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size())
    {
        int32_t wrote = 0;
        const size_t left = bytes.size() - done;
        const int32_t ask = left > 0x40000000u ? 0x40000000 : static_cast<int32_t>(left);
        if (v3_cpp_obj(stream)->write(stream, const_cast<char*>(bytes.data() + done), ask, &wrote) != V3_OK)
            return false;
        if (wrote <= 0 || wrote > ask)
            return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

// A stream over memory, handed to the wrapper.
struct MemoryStream
{
    struct Vtbl : v3_funknown { v3_bstream stream; };
    const Vtbl* vtbl;
    std::string bytes;
    size_t pos = 0;

    MemoryStream() : vtbl(&kVtbl) {}
    v3_bstream** handle() { return reinterpret_cast<v3_bstream**>(this); }

    static MemoryStream* of(void* self) { return static_cast<MemoryStream*>(self); }
    static v3_result V3_API query(void* self, const v3_tuid iid, void** obj)
    {
        const bool known = sameIid(iid, v3_funknown_iid) || sameIid(iid, v3_bstream_iid);
        *obj = known ? self : nullptr;
        return known ? V3_OK : V3_NO_INTERFACE;
    }
    static uint32_t V3_API ref(void*) { return 1; }  // lives on the caller's stack
    static uint32_t V3_API unref(void*) { return 1; }
    static v3_result V3_API read(void* self, void* buffer, int32_t size, int32_t* got)
    {
        MemoryStream* m = of(self);
        const size_t left = m->bytes.size() - m->pos;
        const size_t n = size <= 0 ? 0 : static_cast<size_t>(size) < left ? static_cast<size_t>(size) : left;
        std::memcpy(buffer, m->bytes.data() + m->pos, n);
        m->pos += n;
        if (got != nullptr)
            *got = static_cast<int32_t>(n);
        return V3_OK;
    }
    static v3_result V3_API write(void* self, void* buffer, int32_t size, int32_t* wrote)
    {
        if (size < 0)
            return V3_INVALID_ARG;
        MemoryStream* m = of(self);
        m->bytes.replace(m->pos, static_cast<size_t>(size), static_cast<const char*>(buffer), static_cast<size_t>(size));
        m->pos += static_cast<size_t>(size);
        if (wrote != nullptr)
            *wrote = size;
        return V3_OK;
    }
    static v3_result V3_API seek(void* self, int64_t pos, int32_t mode, int64_t* result)
    {
        MemoryStream* m = of(self);
        const int64_t base = mode == V3_SEEK_SET ? 0 : mode == V3_SEEK_CUR ? static_cast<int64_t>(m->pos)
                                                                           : static_cast<int64_t>(m->bytes.size());
        const int64_t to = base + pos;
        if (to < 0 || to > static_cast<int64_t>(m->bytes.size()))
            return V3_INVALID_ARG;
        m->pos = static_cast<size_t>(to);
        if (result != nullptr)
            *result = to;
        return V3_OK;
    }
    static v3_result V3_API tell(void* self, int64_t* pos)
    {
        if (pos != nullptr)
            *pos = static_cast<int64_t>(of(self)->pos);
        return V3_OK;
    }
    static constexpr Vtbl kVtbl { { query, ref, unref }, { read, write, seek, tell } };
};
constexpr MemoryStream::Vtbl MemoryStream::kVtbl;

// A host's state as values by parameter index; false for anything invalid.
bool parseState(v3_bstream** stream, std::vector<state::Value>& values)
{
    try
    {
        std::string bytes;
        return readAll(stream, bytes) && state::parse(bytes, values);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Component and audio processor

struct Component;

struct Processor
{
    const v3_audio_processor_cpp* vtbl;
    Component* owner;
};

struct Component
{
    const v3_component_cpp* vtbl;  // first member: the host's handle is the Component
    Processor processor;
    std::atomic<int> refs { 1 };
    v3_component** inner;
    v3_audio_processor** innerProcessor = nullptr;
    DISTRHO::Plugin* engine = nullptr;  // once initialised
    bool active = false;
    // The value each trigger parameter last took (audio thread): a VST3 host
    // may send a parameter's unchanged value again (Ardour does every block
    // while automation plays), and for a trigger only a change counts.
    float triggerValue[kCount];
    // Zeros for an input the host leaves out, scratch for an output it leaves
    // out; sized for the largest block in setup_processing (main thread).
    std::vector<float> zeros, scratch;

    explicit Component(v3_component** i);
    v3_component** handle() { return reinterpret_cast<v3_component**>(this); }
    static Component* of(void* self) { return static_cast<Component*>(self); }
    static Component* ofProcessor(void* self) { return static_cast<Processor*>(self)->owner; }

    uint32_t release()
    {
        const int left = --refs;
        if (left == 0)
        {
            if (innerProcessor != nullptr)
                v3_cpp_obj_unref(innerProcessor);
            v3_cpp_obj_unref(inner);
            delete this;
        }
        return static_cast<uint32_t>(left);
    }
};

// Interfaces of the component the host may ask for through either object.
v3_result queryComponent(Component* c, const v3_tuid iid, void** obj)
{
    if (sameIid(iid, v3_funknown_iid) || sameIid(iid, v3_plugin_base_iid) || sameIid(iid, v3_component_iid))
    {
        ++c->refs;
        *obj = c;
        return V3_OK;
    }
    if (sameIid(iid, v3_audio_processor_iid))
    {
        if (c->innerProcessor == nullptr)
        {
            *obj = nullptr;
            return V3_NO_INTERFACE;
        }
        ++c->refs;
        *obj = &c->processor;
        return V3_OK;
    }
    // Everything else (the connection to the controller, context
    // requirements) is the wrapper's own.
    return queryOf(c->inner, iid, obj);
}

v3_result V3_API compQuery(void* self, const v3_tuid iid, void** obj) { return queryComponent(Component::of(self), iid, obj); }
uint32_t V3_API compRef(void* self) { return static_cast<uint32_t>(++Component::of(self)->refs); }
uint32_t V3_API compUnref(void* self) { return Component::of(self)->release(); }

v3_result V3_API compInitialize(void* self, v3_funknown** context)
{
    Component* c = Component::of(self);
    const v3_result r = v3_cpp_obj_initialize(c->inner, context);
    if (r == V3_OK)
    {
        c->engine = quolva_framework_vst3_plugin(c->inner);
        // The processor exists only once the wrapper's plug-in does.
        if (c->innerProcessor == nullptr)
            v3_cpp_obj_query_interface(c->inner, v3_audio_processor_iid, &c->innerProcessor);
    }
    return r;
}
v3_result V3_API compTerminate(void* self) { return v3_cpp_obj_terminate(Component::of(self)->inner); }

v3_result V3_API compControllerId(void* self, v3_tuid id)
{
    v3_component** in = Component::of(self)->inner;
    return v3_cpp_obj(in)->get_controller_class_id(in, id);
}
v3_result V3_API compIoMode(void* self, int32_t mode)
{
    v3_component** in = Component::of(self)->inner;
    return v3_cpp_obj(in)->set_io_mode(in, mode);
}
int32_t V3_API compBusCount(void* self, int32_t type, int32_t dir)
{
    v3_component** in = Component::of(self)->inner;
    return v3_cpp_obj(in)->get_bus_count(in, type, dir);
}
v3_result V3_API compBusInfo(void* self, int32_t type, int32_t dir, int32_t idx, v3_bus_info* info)
{
    v3_component** in = Component::of(self)->inner;
    return v3_cpp_obj(in)->get_bus_info(in, type, dir, idx, info);
}
v3_result V3_API compRouting(void* self, v3_routing_info* a, v3_routing_info* b)
{
    v3_component** in = Component::of(self)->inner;
    return v3_cpp_obj(in)->get_routing_info(in, a, b);
}
v3_result V3_API compActivateBus(void* self, int32_t type, int32_t dir, int32_t idx, v3_bool state)
{
    v3_component** in = Component::of(self)->inner;
    return v3_cpp_obj(in)->activate_bus(in, type, dir, idx, state);
}
v3_result V3_API compSetActive(void* self, v3_bool state)
{
    Component* c = Component::of(self);
    const v3_result r = v3_cpp_obj(c->inner)->set_active(c->inner, state);
    if (r == V3_OK)
        c->active = state != 0 && c->engine != nullptr;
    return r;
}

v3_result V3_API compSetState(void* self, v3_bstream** stream)
{
    Component* c = Component::of(self);
    std::vector<state::Value> values;
    if (!parseState(stream, values))
        return V3_INVALID_ARG;
    try
    {
        MemoryStream memory;
        memory.bytes = state::frameworkBytes(values);
        return v3_cpp_obj(c->inner)->set_state(c->inner, memory.handle());
    }
    catch (const std::bad_alloc&)
    {
        return V3_INTERNAL_ERR;
    }
}

v3_result V3_API compGetState(void* self, v3_bstream** stream)
{
    Component* c = Component::of(self);
    if (stream == nullptr)
        return V3_INVALID_ARG;
    try
    {
        MemoryStream memory;
        const v3_result r = v3_cpp_obj(c->inner)->get_state(c->inner, memory.handle());
        if (r != V3_OK)
            return r;
        return writeAll(stream, memory.bytes) ? V3_OK : V3_INTERNAL_ERR;
    }
    catch (const std::bad_alloc&)
    {
        return V3_INTERNAL_ERR;
    }
}

constexpr v3_component_cpp kComponentVtbl = [] {
    v3_component_cpp v {};
    v.query_interface = compQuery;
    v.ref = compRef;
    v.unref = compUnref;
    v.base.initialize = compInitialize;
    v.base.terminate = compTerminate;
    v.comp.get_controller_class_id = compControllerId;
    v.comp.set_io_mode = compIoMode;
    v.comp.get_bus_count = compBusCount;
    v.comp.get_bus_info = compBusInfo;
    v.comp.get_routing_info = compRouting;
    v.comp.activate_bus = compActivateBus;
    v.comp.set_active = compSetActive;
    v.comp.set_state = compSetState;
    v.comp.get_state = compGetState;
    return v;
}();

v3_result V3_API procQuery(void* self, const v3_tuid iid, void** obj)
{
    Component* c = Component::ofProcessor(self);
    if (sameIid(iid, v3_funknown_iid) || sameIid(iid, v3_audio_processor_iid))
    {
        ++c->refs;
        *obj = self;
        return V3_OK;
    }
    if (sameIid(iid, v3_plugin_base_iid) || sameIid(iid, v3_component_iid))
        return queryComponent(c, iid, obj);
    return queryOf(c->innerProcessor, iid, obj);
}
uint32_t V3_API procRef(void* self) { return static_cast<uint32_t>(++Component::ofProcessor(self)->refs); }
uint32_t V3_API procUnref(void* self) { return Component::ofProcessor(self)->release(); }

v3_result V3_API procSetArrangements(void* self, v3_speaker_arrangement* in, int32_t nin,
                                     v3_speaker_arrangement* out, int32_t nout)
{
    v3_audio_processor** p = Component::ofProcessor(self)->innerProcessor;
    return v3_cpp_obj(p)->set_bus_arrangements(p, in, nin, out, nout);
}
v3_result V3_API procGetArrangement(void* self, int32_t dir, int32_t idx, v3_speaker_arrangement* a)
{
    v3_audio_processor** p = Component::ofProcessor(self)->innerProcessor;
    return v3_cpp_obj(p)->get_bus_arrangement(p, dir, idx, a);
}
v3_result V3_API procCanSampleSize(void* self, int32_t size)
{
    v3_audio_processor** p = Component::ofProcessor(self)->innerProcessor;
    return v3_cpp_obj(p)->can_process_sample_size(p, size);
}
uint32_t V3_API procLatency(void*) { return 0; }
uint32_t V3_API procTail(void*) { return 0; }

v3_result V3_API procSetup(void* self, v3_process_setup* setup)
{
    Component* c = Component::ofProcessor(self);
    if (setup == nullptr || setup->max_block_size <= 0 || !(setup->sample_rate > 0.0) || c->active)
        return V3_INVALID_ARG;
    try
    {
        c->zeros.assign(static_cast<size_t>(setup->max_block_size), 0.0f);
        c->scratch.assign(static_cast<size_t>(setup->max_block_size), 0.0f);
    }
    catch (const std::bad_alloc&)
    {
        return V3_INTERNAL_ERR;
    }
    return v3_cpp_obj(c->innerProcessor)->setup_processing(c->innerProcessor, setup);
}
v3_result V3_API procSetProcessing(void* self, v3_bool state)
{
    v3_audio_processor** p = Component::ofProcessor(self)->innerProcessor;
    return v3_cpp_obj(p)->set_processing(p, state);
}

// Applies every change of the block before it, in the order of their sample
// offsets across all parameters (the host's queue order among changes at one
// offset), so that each parameter ends on its last change and the engine sees
// the same sequence of values as from a CLAP host's event list. Unknown ids,
// non-finite values and queues beyond the first kMaxQueues of known
// parameters are ignored (audio thread, no allocation).
constexpr int32_t kMaxQueues = 64;

void applyChanges(Component* c, v3_param_changes** changes)
{
    if (changes == nullptr)
        return;
    struct Cursor {
        v3_param_value_queue** queue;
        const ParamDef* entry;
        int32_t next, count, offset;
        double value;
    };
    Cursor cursors[kMaxQueues];
    int32_t used = 0;
    auto advance = [](Cursor& k) {
        while (k.next < k.count)
        {
            if (v3_cpp_obj(k.queue)->get_point(k.queue, k.next, &k.offset, &k.value) == V3_OK)
                return;
            ++k.next;  // an unreadable point is skipped
        }
    };
    const int32_t count = v3_cpp_obj(changes)->get_param_count(changes);
    for (int32_t i = 0; i < count && used < kMaxQueues; ++i)
    {
        v3_param_value_queue** queue = v3_cpp_obj(changes)->get_param_data(changes, i);
        if (queue == nullptr)
            continue;
        Cursor k { queue, paramOf(v3_cpp_obj(queue)->get_param_id(queue)), 0, 0, 0, 0.0 };
        if (k.entry == nullptr)
            continue;
        k.count = v3_cpp_obj(queue)->get_point_count(queue);
        advance(k);
        if (k.next < k.count)
            cursors[used++] = k;
    }
    const auto set = &EngineAccess::setParameterValue;
    for (;;)
    {
        Cursor* first = nullptr;
        for (int32_t i = 0; i < used; ++i)
            if (cursors[i].next < cursors[i].count && (first == nullptr || cursors[i].offset < first->offset))
                first = &cursors[i];
        if (first == nullptr)
            return;
        float plain = 0.0f;
        const uint32_t index = static_cast<uint32_t>(first->entry - DISTRHO::kParams);
        const bool trigger = (first->entry->hints & hint::kTrigger) == hint::kTrigger;
        if (toPlain(*first->entry, first->value, plain) && !(trigger && plain == c->triggerValue[index]))
        {
            (c->engine->*set)(index, plain);
            if (trigger)
                c->triggerValue[index] = plain;
        }
        ++first->next;
        advance(*first);
    }
}

v3_result V3_API procProcess(void* self, v3_process_data* data)
{
    Component* c = Component::ofProcessor(self);
    if (data == nullptr || data->symbolic_sample_size != V3_SAMPLE_32 || data->nframes < 0)
        return V3_INVALID_ARG;
    if (!c->active)
        return V3_NOT_INITIALIZED;

    applyChanges(c, data->input_params);
    const uint32_t frames = static_cast<uint32_t>(data->nframes);
    if (frames == 0)
        return V3_OK;

    // Channels the host leaves out read silence or write to scratch; blocks
    // larger than announced in setup_processing are refused.
    const bool fits = frames <= c->zeros.size();
    const float* in[2] { nullptr, nullptr };
    float* out[2] { nullptr, nullptr };
    for (int ch = 0; ch < 2; ++ch)
    {
        if (data->num_input_buses > 0 && data->inputs != nullptr && data->inputs[0].num_channels > ch
            && data->inputs[0].channel_buffers_32 != nullptr)
            in[ch] = data->inputs[0].channel_buffers_32[ch];
        if (data->num_output_buses > 0 && data->outputs != nullptr && data->outputs[0].num_channels > ch
            && data->outputs[0].channel_buffers_32 != nullptr)
            out[ch] = data->outputs[0].channel_buffers_32[ch];
        if (in[ch] == nullptr)
        {
            if (!fits)
                return V3_INVALID_ARG;
            in[ch] = c->zeros.data();
        }
        if (out[ch] == nullptr)
        {
            if (!fits)
                return V3_INVALID_ARG;
            out[ch] = c->scratch.data();
        }
    }
    const auto run = &EngineAccess::run;
    (c->engine->*run)(in, out, frames);
    if (data->num_output_buses > 0 && data->outputs != nullptr)
        data->outputs[0].channel_silence_bitset = 0;
    return V3_OK;
}

constexpr v3_audio_processor_cpp kProcessorVtbl = [] {
    v3_audio_processor_cpp v {};
    v.query_interface = procQuery;
    v.ref = procRef;
    v.unref = procUnref;
    v.proc.set_bus_arrangements = procSetArrangements;
    v.proc.get_bus_arrangement = procGetArrangement;
    v.proc.can_process_sample_size = procCanSampleSize;
    v.proc.get_latency_samples = procLatency;
    v.proc.setup_processing = procSetup;
    v.proc.set_processing = procSetProcessing;
    v.proc.process = procProcess;
    v.proc.get_tail_samples = procTail;
    return v;
}();

Component::Component(v3_component** i) : vtbl(&kComponentVtbl), processor { &kProcessorVtbl, this }, inner(i)
{
    for (uint32_t p = 0; p < kCount; ++p)
        triggerValue[p] = DISTRHO::kParams[p].def;
}

// ---------------------------------------------------------------------------------------------
// Edit controller

struct Controller
{
    const v3_edit_controller_cpp* vtbl;
    std::atomic<int> refs { 1 };
    v3_edit_controller** inner;
    // The value the host (or a loaded state) last gave each parameter: the
    // wrapper ignores a change of less than 1e-7 and keeps its older value,
    // so the controller would show one that depends on what came before.
    double hostValue[kCount];
    bool hostSet[kCount];

    static Controller* of(void* self) { return static_cast<Controller*>(self); }
    v3_edit_controller** in() { return inner; }
};

v3_result V3_API ctrlQuery(void* self, const v3_tuid iid, void** obj)
{
    Controller* c = Controller::of(self);
    if (sameIid(iid, v3_funknown_iid) || sameIid(iid, v3_plugin_base_iid) || sameIid(iid, v3_edit_controller_iid))
    {
        ++c->refs;
        *obj = self;
        return V3_OK;
    }
    return queryOf(c->inner, iid, obj);
}
uint32_t V3_API ctrlRef(void* self) { return static_cast<uint32_t>(++Controller::of(self)->refs); }
uint32_t V3_API ctrlUnref(void* self)
{
    Controller* c = Controller::of(self);
    const int left = --c->refs;
    if (left == 0)
    {
        v3_cpp_obj_unref(c->inner);
        delete c;
    }
    return static_cast<uint32_t>(left);
}
v3_result V3_API ctrlInitialize(void* self, v3_funknown** context) { return v3_cpp_obj_initialize(Controller::of(self)->in(), context); }
v3_result V3_API ctrlTerminate(void* self) { return v3_cpp_obj_terminate(Controller::of(self)->in()); }

// The component's state, read as the component reads it, shown by the
// controller through its own parameter values.
v3_result V3_API ctrlSetNormalised(void* self, v3_param_id id, double n);

v3_result V3_API ctrlSetComponentState(void* self, v3_bstream** stream)
{
    std::vector<state::Value> values;
    if (!parseState(stream, values))
        return V3_INVALID_ARG;
    for (const state::Value& v : values)
    {
        const uint32_t index = indexOf(DISTRHO::kParams, v.symbol.c_str());
        if (index < kCount)
            ctrlSetNormalised(self, kFirstId + index, toNormalised(DISTRHO::kParams[index], v.value));
    }
    return V3_OK;
}
v3_result V3_API ctrlSetState(void* self, v3_bstream** s)
{
    v3_edit_controller** in = Controller::of(self)->in();
    return v3_cpp_obj(in)->set_state(in, s);
}
v3_result V3_API ctrlGetState(void* self, v3_bstream** s)
{
    v3_edit_controller** in = Controller::of(self)->in();
    return v3_cpp_obj(in)->get_state(in, s);
}
int32_t V3_API ctrlParamCount(void* self)
{
    v3_edit_controller** in = Controller::of(self)->in();
    return v3_cpp_obj(in)->get_parameter_count(in);
}
v3_result V3_API ctrlParamInfo(void* self, int32_t idx, v3_param_info* info)
{
    v3_edit_controller** in = Controller::of(self)->in();
    if (info == nullptr || idx < 0 || idx >= v3_cpp_obj(in)->get_parameter_count(in))
        return V3_INVALID_ARG;
    return v3_cpp_obj(in)->get_parameter_info(in, idx, info);
}

v3_result V3_API ctrlValueToString(void* self, v3_param_id id, double normalised, v3_str_128 output)
{
    v3_edit_controller** in = Controller::of(self)->in();
    const ParamDef* entry = paramOf(id);
    if (entry == nullptr)
        return v3_cpp_obj(in)->get_parameter_string_for_value(in, id, normalised, output);
    float plain = 0.0f;
    char text[128];
    if (output == nullptr || !toPlain(*entry, normalised, plain) || !valueToText(*entry, plain, text, sizeof text))
        return V3_INVALID_ARG;
    size_t i = 0;
    for (; text[i] != '\0' && i < 127; ++i)
        output[i] = static_cast<int16_t>(static_cast<unsigned char>(text[i]));
    output[i] = 0;
    return V3_OK;
}

v3_result V3_API ctrlStringToValue(void* self, v3_param_id id, int16_t* input, double* output)
{
    v3_edit_controller** in = Controller::of(self)->in();
    const ParamDef* entry = paramOf(id);
    if (entry == nullptr)
        return v3_cpp_obj(in)->get_parameter_value_for_string(in, id, input, output);
    if (input == nullptr || output == nullptr)
        return V3_INVALID_ARG;
    // Our texts are ASCII; anything else does not read as a value.
    char text[128];
    size_t i = 0;
    for (; input[i] != 0; ++i)
    {
        if (i == sizeof text - 1 || input[i] < 0 || input[i] > 127)
            return V3_INVALID_ARG;
        text[i] = static_cast<char>(input[i]);
    }
    text[i] = '\0';
    double plain = 0.0;
    if (!textToValue(*entry, text, plain))
        return V3_INVALID_ARG;
    *output = toNormalised(*entry, plain);
    return V3_OK;
}

double V3_API ctrlToPlain(void* self, v3_param_id id, double n)
{
    v3_edit_controller** in = Controller::of(self)->in();
    return v3_cpp_obj(in)->normalised_parameter_to_plain(in, id, n);
}
double V3_API ctrlToNormalised(void* self, v3_param_id id, double plain)
{
    v3_edit_controller** in = Controller::of(self)->in();
    return v3_cpp_obj(in)->plain_parameter_to_normalised(in, id, plain);
}
double V3_API ctrlGetNormalised(void* self, v3_param_id id)
{
    Controller* c = Controller::of(self);
    const double inner = v3_cpp_obj(c->inner)->get_parameter_normalised(c->inner, id);
    // The wrapper's value, unless it is only the wrapper's older value a hair
    // away from the one the host set last (the editor's own changes show).
    if (paramOf(id) != nullptr && c->hostSet[id - kFirstId] && std::fabs(inner - c->hostValue[id - kFirstId]) < 1e-7)
        return c->hostValue[id - kFirstId];
    return inner;
}
v3_result V3_API ctrlSetNormalised(void* self, v3_param_id id, double n)
{
    Controller* c = Controller::of(self);
    if (!std::isfinite(n))
        return V3_INVALID_ARG;
    const v3_result r = v3_cpp_obj(c->inner)->set_parameter_normalised(c->inner, id, n);
    if (r == V3_OK && paramOf(id) != nullptr)
    {
        c->hostValue[id - kFirstId] = n < 0.0 ? 0.0 : n > 1.0 ? 1.0 : n;
        c->hostSet[id - kFirstId] = true;
    }
    return r;
}
v3_result V3_API ctrlSetHandler(void* self, v3_component_handler** h)
{
    v3_edit_controller** in = Controller::of(self)->in();
    return v3_cpp_obj(in)->set_component_handler(in, h);
}
v3_plugin_view** V3_API ctrlCreateView(void* self, const char* name)
{
    v3_edit_controller** in = Controller::of(self)->in();
    return v3_cpp_obj(in)->create_view(in, name);
}

constexpr v3_edit_controller_cpp kControllerVtbl = [] {
    v3_edit_controller_cpp v {};
    v.query_interface = ctrlQuery;
    v.ref = ctrlRef;
    v.unref = ctrlUnref;
    v.base.initialize = ctrlInitialize;
    v.base.terminate = ctrlTerminate;
    v.ctrl.set_component_state = ctrlSetComponentState;
    v.ctrl.set_state = ctrlSetState;
    v.ctrl.get_state = ctrlGetState;
    v.ctrl.get_parameter_count = ctrlParamCount;
    v.ctrl.get_parameter_info = ctrlParamInfo;
    v.ctrl.get_parameter_string_for_value = ctrlValueToString;
    v.ctrl.get_parameter_value_for_string = ctrlStringToValue;
    v.ctrl.normalised_parameter_to_plain = ctrlToPlain;
    v.ctrl.plain_parameter_to_normalised = ctrlToNormalised;
    v.ctrl.get_parameter_normalised = ctrlGetNormalised;
    v.ctrl.set_parameter_normalised = ctrlSetNormalised;
    v.ctrl.set_component_handler = ctrlSetHandler;
    v.ctrl.create_view = ctrlCreateView;
    return v;
}();

// ---------------------------------------------------------------------------------------------
// Factory

struct Factory
{
    const v3_plugin_factory_cpp* vtbl;
    std::atomic<int> refs { 1 };
    v3_plugin_factory_3** inner;

    static Factory* of(void* self) { return static_cast<Factory*>(self); }
    int32_t classes() { return v3_cpp_obj(reinterpret_cast<v3_plugin_factory**>(inner))->num_classes(inner); }
};

v3_result V3_API facQuery(void* self, const v3_tuid iid, void** obj)
{
    if (sameIid(iid, v3_funknown_iid) || sameIid(iid, v3_plugin_factory_iid) || sameIid(iid, v3_plugin_factory_2_iid)
        || sameIid(iid, v3_plugin_factory_3_iid))
    {
        ++Factory::of(self)->refs;
        *obj = self;
        return V3_OK;
    }
    *obj = nullptr;
    return V3_NO_INTERFACE;
}
uint32_t V3_API facRef(void* self) { return static_cast<uint32_t>(++Factory::of(self)->refs); }
uint32_t V3_API facUnref(void* self)
{
    Factory* f = Factory::of(self);
    const int left = --f->refs;
    if (left == 0)
    {
        v3_cpp_obj_unref(f->inner);
        delete f;
    }
    return static_cast<uint32_t>(left);
}

v3_plugin_factory** v1(Factory* f) { return reinterpret_cast<v3_plugin_factory**>(f->inner); }
v3_plugin_factory_2** v2(Factory* f) { return reinterpret_cast<v3_plugin_factory_2**>(f->inner); }

v3_result V3_API facInfo(void* self, v3_factory_info* info)
{
    Factory* f = Factory::of(self);
    return v3_cpp_obj(v1(f))->get_factory_info(f->inner, info);
}
int32_t V3_API facClasses(void* self) { return Factory::of(self)->classes(); }
v3_result V3_API facClassInfo(void* self, int32_t idx, v3_class_info* info)
{
    Factory* f = Factory::of(self);
    if (info == nullptr || idx < 0 || idx >= f->classes())
        return V3_INVALID_ARG;
    return v3_cpp_obj(v1(f))->get_class_info(f->inner, idx, info);
}
v3_result V3_API facClassInfo2(void* self, int32_t idx, v3_class_info_2* info)
{
    Factory* f = Factory::of(self);
    if (info == nullptr || idx < 0 || idx >= f->classes())
        return V3_INVALID_ARG;
    return v3_cpp_obj(v2(f))->get_class_info_2(f->inner, idx, info);
}
v3_result V3_API facClassInfo3(void* self, int32_t idx, v3_class_info_3* info)
{
    Factory* f = Factory::of(self);
    if (info == nullptr || idx < 0 || idx >= f->classes())
        return V3_INVALID_ARG;
    return v3_cpp_obj(f->inner)->get_class_info_utf16(f->inner, idx, info);
}
v3_result V3_API facHostContext(void* self, v3_funknown** context)
{
    Factory* f = Factory::of(self);
    return v3_cpp_obj(f->inner)->set_host_context(f->inner, context);
}

v3_result V3_API facCreate(void* self, const v3_tuid classId, const v3_tuid iid, void** instance)
{
    Factory* f = Factory::of(self);
    if (instance == nullptr)
        return V3_INVALID_ARG;
    *instance = nullptr;
    // Each class is one of the wrapper's objects behind one of ours, which
    // then answers for the interface the host asked for.
    void* inner = nullptr;
    if (v3_cpp_obj(v1(f))->create_instance(f->inner, classId, v3_component_iid, &inner) == V3_OK && inner != nullptr)
    {
        Component* c = new (std::nothrow) Component(static_cast<v3_component**>(inner));
        if (c == nullptr)
        {
            v3_cpp_obj_unref(static_cast<v3_component**>(inner));
            return V3_INTERNAL_ERR;
        }
        const v3_result r = queryComponent(c, iid, instance);
        c->release();
        return r;
    }
    inner = nullptr;
    if (v3_cpp_obj(v1(f))->create_instance(f->inner, classId, v3_edit_controller_iid, &inner) == V3_OK
        && inner != nullptr)
    {
        Controller* c = new (std::nothrow) Controller { &kControllerVtbl, { 1 }, static_cast<v3_edit_controller**>(inner), {}, {} };
        if (c == nullptr)
        {
            v3_cpp_obj_unref(static_cast<v3_edit_controller**>(inner));
            return V3_INTERNAL_ERR;
        }
        const v3_result r = ctrlQuery(c, iid, instance);
        ctrlUnref(c);
        return r;
    }
    return V3_NO_INTERFACE;
}

constexpr v3_plugin_factory_cpp kFactoryVtbl = [] {
    v3_plugin_factory_cpp v {};
    v.query_interface = facQuery;
    v.ref = facRef;
    v.unref = facUnref;
    v.v1.get_factory_info = facInfo;
    v.v1.num_classes = facClasses;
    v.v1.get_class_info = facClassInfo;
    v.v1.create_instance = facCreate;
    v.v2.get_class_info_2 = facClassInfo2;
    v.v3.get_class_info_utf16 = facClassInfo3;
    v.v3.set_host_context = facHostContext;
    return v;
}();

} // namespace

} // namespace quolva::vst3

// ---------------------------------------------------------------------------------------------
// The module's entry points

#if defined(_WIN32)
#define QUOLVA_VST3_EXPORT extern "C" __declspec(dllexport)
#else
#define QUOLVA_VST3_EXPORT extern "C" __attribute__((visibility("default")))
#endif

QUOLVA_VST3_EXPORT const void* GetPluginFactory(void)
{
    using quolva::vst3::Factory;
    auto* inner = static_cast<v3_plugin_factory_3**>(const_cast<void*>(quolva_framework_vst3_factory()));
    if (inner == nullptr)
        return nullptr;
    Factory* f = new (std::nothrow) Factory { &quolva::vst3::kFactoryVtbl, { 1 }, inner };
    if (f == nullptr)
        v3_cpp_obj_unref(inner);
    return f;
}

#if defined(_WIN32)
QUOLVA_VST3_EXPORT bool InitDll(void) { return quolva_framework_vst3_entry(); }
QUOLVA_VST3_EXPORT bool ExitDll(void) { return quolva_framework_vst3_exit(); }
#else
QUOLVA_VST3_EXPORT bool ModuleEntry(void* handle) { return quolva_framework_vst3_entry(handle); }
QUOLVA_VST3_EXPORT bool ModuleExit(void) { return quolva_framework_vst3_exit(); }
#endif
