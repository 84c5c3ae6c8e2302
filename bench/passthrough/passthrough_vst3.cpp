// The VST3 pass-through of the benchmarks, on the VST3 interface headers that
// come with the DPF framework: one class whose component is also its audio
// processor and its edit controller (no parameters, empty state), one stereo
// bus in and out, the same samples out.
#include "travesty/audio_processor.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/factory.h"

#include <atomic>
#include <cstddef>
#include <cstring>

// Exposes one VST3 class through GetPluginFactory. The static factory's create_instance allocates
// a PassThrough whose three fields point at the component, audio processor and edit controller
// vtables. It hands back the address of whichever field the requested interface id selects. Every
// vtable entry recovers the object by subtracting that field's offset from the interface pointer.
// All interfaces share one atomic reference count, so the object is deleted when the last
// reference through any of them is released.
#define PASSTHROUGH_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr v3_tuid kClassId = V3_ID(0x51756F6C, 0x76614265, 0x6E636850, 0x61737354);

// Interface and class ids are 16-byte arrays, so they are compared by content, not by address.
bool same(const v3_tuid a, const v3_tuid b) { return std::memcmp(a, b, sizeof(v3_tuid)) == 0; }

// One object, three interfaces: each interface pointer is the address of one
// of the vtable pointers below.
struct PassThrough
{
    const v3_component_cpp* component;
    const v3_audio_processor_cpp* processor;
    const v3_edit_controller_cpp* controller;
    // Starts at 1 for the reference create_instance holds until its query hands out a second.
    std::atomic<uint32_t> refs { 1 };

    template <size_t Offset>
    static PassThrough* of(void* self)
    {
        // self is the address of one vtable-pointer field, so subtracting that field's offset
        // gives the object. With 8-byte pointers kProcessor is 8, so a processor call with self at
        // p+8 yields p.
        return reinterpret_cast<PassThrough*>(static_cast<char*>(self) - Offset);
    }

    v3_result query(const v3_tuid iid, void** obj)
    {
        void* answer = nullptr;
        // FUnknown, the plug-in base and the component ids all map to the component field, so
        // querying FUnknown through any interface returns the same address.
        if (same(iid, v3_funknown_iid) || same(iid, v3_plugin_base_iid) || same(iid, v3_component_iid))
            answer = &component;
        else if (same(iid, v3_audio_processor_iid))
            answer = &processor;
        else if (same(iid, v3_edit_controller_iid))
            answer = &controller;
        *obj = answer;
        if (answer == nullptr)
            return V3_NO_INTERFACE;
        // A successful query adds a reference the caller must release; a failed one sets *obj to
        // null and adds none.
        ++refs;
        return V3_OK;
    }
    uint32_t unref()
    {
        // Decrementing and reading happen in one atomic step, so two concurrent releases cannot
        // both see zero.
        const uint32_t left = --refs;
        if (left == 0)
            delete this;
        return left;
    }
};

// Each offset becomes a template argument, so each interface gets its own query, ref and unref
// that know which field their self points at.
constexpr size_t kComponent = offsetof(PassThrough, component);
constexpr size_t kProcessor = offsetof(PassThrough, processor);
constexpr size_t kController = offsetof(PassThrough, controller);

// What every interface of the object answers alike.
template <size_t Offset>
v3_result V3_API query(void* self, const v3_tuid iid, void** obj)
{
    return PassThrough::of<Offset>(self)->query(iid, obj);
}
template <size_t Offset>
uint32_t V3_API ref(void* self)
{
    // Returns the new count, for example 2 after the first ref on a fresh object.
    return ++PassThrough::of<Offset>(self)->refs;
}
template <size_t Offset>
uint32_t V3_API unref(void* self)
{
    return PassThrough::of<Offset>(self)->unref();
}
v3_result V3_API ok(void*) { return V3_OK; }
v3_result V3_API okStream(void*, v3_bstream**) { return V3_OK; }

// Built once by an immediately invoked lambda, so the vtable is a const object with every unnamed
// entry left null.
const v3_component_cpp kComponentVtbl = [] {
    v3_component_cpp v {};
    v.query_interface = query<kComponent>;
    v.ref = ref<kComponent>;
    v.unref = unref<kComponent>;
    v.base.initialize = [](void*, v3_funknown**) -> v3_result { return V3_OK; };
    v.base.terminate = ok;
    // There is no separate controller class; the controller interface is reached by a query on
    // this same object.
    v.comp.get_controller_class_id = [](void*, v3_tuid) -> v3_result { return V3_NOT_IMPLEMENTED; };
    v.comp.set_io_mode = [](void*, int32_t) -> v3_result { return V3_OK; };
    // One audio bus in each direction and no event buses.
    v.comp.get_bus_count = [](void*, int32_t type, int32_t) -> int32_t { return type == V3_AUDIO ? 1 : 0; };
    v.comp.get_bus_info = [](void*, int32_t type, int32_t dir, int32_t idx, v3_bus_info* info) -> v3_result {
        if (type != V3_AUDIO || idx != 0)
            return V3_INVALID_ARG;
        *info = {};
        info->media_type = V3_AUDIO;
        info->direction = dir;
        info->channel_count = 2;
        const char* name = dir == V3_INPUT ? "In" : "Out";
        // Widens each ASCII character into the zeroed bus_name, which therefore stays terminated.
        for (int i = 0; name[i] != '\0'; ++i)
            info->bus_name[i] = name[i];
        info->bus_type = V3_MAIN;
        info->flags = V3_DEFAULT_ACTIVE;
        return V3_OK;
    };
    v.comp.get_routing_info = [](void*, v3_routing_info*, v3_routing_info*) -> v3_result { return V3_NOT_IMPLEMENTED; };
    v.comp.activate_bus = [](void*, int32_t, int32_t, int32_t, v3_bool) -> v3_result { return V3_OK; };
    v.comp.set_active = [](void*, v3_bool) -> v3_result { return V3_OK; };
    v.comp.set_state = okStream;
    v.comp.get_state = okStream;
    return v;
}();

const v3_audio_processor_cpp kProcessorVtbl = [] {
    v3_audio_processor_cpp v {};
    v.query_interface = query<kProcessor>;
    v.ref = ref<kProcessor>;
    v.unref = unref<kProcessor>;
    v.proc.set_bus_arrangements = [](void*, v3_speaker_arrangement* in, int32_t ins, v3_speaker_arrangement* out,
                                     int32_t outs) -> v3_result {
        const v3_speaker_arrangement stereo = V3_SPEAKER_L | V3_SPEAKER_R;
        // Only one stereo bus in each direction is accepted; V3_FALSE refuses any other layout.
        return ins == 1 && outs == 1 && in[0] == stereo && out[0] == stereo ? V3_OK : V3_FALSE;
    };
    v.proc.get_bus_arrangement = [](void*, int32_t, int32_t idx, v3_speaker_arrangement* arr) -> v3_result {
        if (idx != 0)
            return V3_INVALID_ARG;
        *arr = V3_SPEAKER_L | V3_SPEAKER_R;
        return V3_OK;
    };
    v.proc.can_process_sample_size = [](void*, int32_t size) -> v3_result {
        // Only 32-bit samples are accepted, since process reads channel_buffers_32 alone.
        return size == V3_SAMPLE_32 ? V3_OK : V3_NOT_IMPLEMENTED;
    };
    v.proc.get_latency_samples = [](void*) -> uint32_t { return 0; };
    v.proc.setup_processing = [](void*, v3_process_setup* setup) -> v3_result {
        return setup->symbolic_sample_size == V3_SAMPLE_32 ? V3_OK : V3_NOT_IMPLEMENTED;
    };
    v.proc.set_processing = [](void*, v3_bool) -> v3_result { return V3_OK; };
    v.proc.process = [](void*, v3_process_data* data) -> v3_result {
        // Without buses there is nothing to copy, so the call succeeds instead of reading an empty
        // bus array.
        if (data->num_input_buses < 1 || data->num_output_buses < 1)
            return V3_OK;  // parameter changes only
        float** in = data->inputs[0].channel_buffers_32;
        float** out = data->outputs[0].channel_buffers_32;
        // An in-place host passes equal pointers, and then the copy is skipped because memcpy must
        // not overlap. nframes is widened to size_t before the multiplication.
        for (int c = 0; c < 2; ++c)
            if (out[c] != in[c])
                std::memcpy(out[c], in[c], static_cast<size_t>(data->nframes) * sizeof(float));
        return V3_OK;
    };
    v.proc.get_tail_samples = [](void*) -> uint32_t { return 0; };
    return v;
}();

const v3_edit_controller_cpp kControllerVtbl = [] {
    v3_edit_controller_cpp v {};
    v.query_interface = query<kController>;
    v.ref = ref<kController>;
    v.unref = unref<kController>;
    v.base.initialize = [](void*, v3_funknown**) -> v3_result { return V3_OK; };
    v.base.terminate = ok;
    v.ctrl.set_component_state = okStream;
    v.ctrl.set_state = okStream;
    v.ctrl.get_state = okStream;
    v.ctrl.get_parameter_count = [](void*) -> int32_t { return 0; };
    v.ctrl.get_parameter_info = [](void*, int32_t, v3_param_info*) -> v3_result { return V3_INVALID_ARG; };
    v.ctrl.get_parameter_string_for_value = [](void*, v3_param_id, double, v3_str_128) -> v3_result {
        return V3_INVALID_ARG;
    };
    v.ctrl.get_parameter_value_for_string = [](void*, v3_param_id, int16_t*, double*) -> v3_result {
        return V3_INVALID_ARG;
    };
    // With no parameters, converting between normalised and plain values leaves the value
    // unchanged.
    v.ctrl.normalised_parameter_to_plain = [](void*, v3_param_id, double value) { return value; };
    v.ctrl.plain_parameter_to_normalised = [](void*, v3_param_id, double value) { return value; };
    v.ctrl.get_parameter_normalised = [](void*, v3_param_id) { return 0.0; };
    v.ctrl.set_parameter_normalised = [](void*, v3_param_id, double) -> v3_result { return V3_INVALID_ARG; };
    v.ctrl.set_component_handler = [](void*, v3_component_handler**) -> v3_result { return V3_OK; };
    v.ctrl.create_view = [](void*, const char*) -> v3_plugin_view** { return nullptr; };
    return v;
}();

// The factory: one class, made on request.
struct FactoryVtbl : v3_funknown
{
    // The factory entries follow the FUnknown entries inherited from v3_funknown, the layout read
    // behind a factory pointer.
    v3_plugin_factory v1;
};
struct Factory
{
    // The host's factory pointer is &gFactory, and dereferencing it yields this vtable pointer.
    const FactoryVtbl* vtbl;
};
const FactoryVtbl kFactoryVtbl = [] {
    FactoryVtbl v {};
    v.query_interface = [](void* self, const v3_tuid iid, void** obj) -> v3_result {
        const bool known = same(iid, v3_funknown_iid) || same(iid, v3_plugin_factory_iid);
        *obj = known ? self : nullptr;
        return known ? V3_OK : V3_NO_INTERFACE;
    };
    // gFactory is static and never freed, so ref and unref only report a constant count.
    v.ref = [](void*) -> uint32_t { return 1; };
    v.unref = [](void*) -> uint32_t { return 1; };
    v.v1.get_factory_info = [](void*, v3_factory_info* info) -> v3_result {
        *info = {};
        // strncpy stops one byte short of the field, and the zeroed struct supplies the
        // terminator.
        std::strncpy(info->vendor, "Quolva", sizeof info->vendor - 1);
        info->flags = 0x10;
        return V3_OK;
    };
    v.v1.num_classes = [](void*) -> int32_t { return 1; };
    v.v1.get_class_info = [](void*, int32_t idx, v3_class_info* info) -> v3_result {
        if (idx != 0)
            return V3_INVALID_ARG;
        *info = {};
        std::memcpy(info->class_id, kClassId, sizeof(v3_tuid));
        info->cardinality = 0x7FFFFFFF;
        std::strncpy(info->category, "Audio Module Class", sizeof info->category - 1);
        std::strncpy(info->name, "Quolva Bench Pass-Through", sizeof info->name - 1);
        return V3_OK;
    };
    v.v1.create_instance = [](void*, const v3_tuid cls, const v3_tuid iid, void** obj) -> v3_result {
        *obj = nullptr;
        // Any other class id is refused before allocation, leaving *obj null.
        if (!same(cls, kClassId))
            return V3_NO_INTERFACE;
        auto* p = new PassThrough { &kComponentVtbl, &kProcessorVtbl, &kControllerVtbl };
        // On success refs goes from 1 to 2 and the unref below returns it to 1. On failure refs
        // stays 1, so the unref drops it to 0 and deletes the object.
        const v3_result r = p->query(iid, obj);
        p->unref();  // the caller holds the one reference the query gave
        return r;
    };
    return v;
}();
Factory gFactory { &kFactoryVtbl };

} // namespace

// Entry and exit do nothing because the factory is static and needs no setup.
PASSTHROUGH_EXPORT bool ModuleEntry(void*) { return true; }
PASSTHROUGH_EXPORT bool ModuleExit() { return true; }
PASSTHROUGH_EXPORT const void* GetPluginFactory() { return &gFactory; }
