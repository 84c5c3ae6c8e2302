// Our module entry and the plug-in calls of the layer in front of the
// framework's CLAP wrapper (framework version 1.6). What it mends:
// - the descriptor's version is empty: ours carries the project's version;
// - create_plugin ignores the id: we accept only the plug-in's own;
// - only well-formed parameter-value events of the core event space, for
//   existing parameters and with a value a float can hold, reach the wrapper
//   (in process and in params.flush): it crashes on unknown ids and prints from
//   the audio thread on other event kinds; everything else is dropped quietly;
// - params.flush applies the editor's queued changes and reports them, as a
//   process call does (the wrapper applies them only in process);
// - a change of a trigger parameter made in the editor is reported once (the
//   wrapper reports it a second time after the block);
// - parameter queries for ids that do not exist fail instead of reaching the
//   wrapper, which would print an assertion and answer with made-up data;
// - values read as text a person understands ("On", "120", "25.0 ms") and
//   that text reads back (the wrapper writes "1.000000");
// - stereo ports report their port type (the wrapper leaves it null);
// - the buffer of the editor's queued changes is freed as it was made (the
//   wrapper makes it with malloc and frees it with delete[]).
// The layer reuses the wrapper's own plug-in data, so every call it does not
// change goes straight to the framework.
#include "ClapBoundary.hpp"

#include "ParamText.hpp"

#include "clap/entry.h"
#include "clap/plugin-factory.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

extern "C" const clap_plugin_entry_t quolva_framework_clap_entry;

namespace quolva::clap {

namespace {

const clap_plugin_factory_t* gInnerFactory = nullptr;
clap_plugin_descriptor_t gDescriptor {};

bool isTrigger(clap_id id)
{
    return id < DISTRHO::kParamCount && (DISTRHO::kParams[id].hints & hint::kTrigger) == hint::kTrigger;
}

// ---------------------------------------------------------------------------------------------
// Events

bool acceptedEvent(const clap_event_header_t* ev, uint32_t paramCount)
{
    if (ev == nullptr || ev->space_id != CLAP_CORE_EVENT_SPACE_ID || ev->type != CLAP_EVENT_PARAM_VALUE)
        return false;
    // The wrapper asserts (printing from the audio thread) on any other size.
    if (ev->size != sizeof(clap_event_param_value_t))
        return false;
    const auto* pv = reinterpret_cast<const clap_event_param_value_t*>(ev);
    // NaN, infinities and doubles beyond the float range mean no value at all;
    // the wrapper would store them (or convert out of range, which is undefined).
    return pv->param_id < paramCount && std::fabs(pv->value) <= FLT_MAX;
}

// A view of the host's input events that shows only the accepted ones. The
// framework reads the list in order, so a cursor makes each lookup cheap; it
// allocates nothing. Accepted changes of trigger parameters are what the host
// has seen of them.
struct FilteredEvents
{
    clap_input_events_t list;
    const clap_input_events_t* source;
    uint32_t paramCount;
    uint32_t sourceSize = 0;
    uint32_t count = 0;
    uint32_t cursorIndex = 0;   // filtered index of the cursor
    uint32_t cursorSource = 0;  // its position in the source list
    // A loaded state's values, first of all (audio thread).
    std::array<clap_event_param_value_t, DISTRHO::kParamCount> state;
    uint32_t stateCount = 0;

    FilteredEvents(Boundary& b, const clap_input_events_t* src)
        : list { this, &FilteredEvents::size, &FilteredEvents::get }, source(src), paramCount(b.paramCount)
    {
        Boundary::PendingState& pending = b.pendingState;
        if (pending.ready.load(std::memory_order_acquire))
        {
            std::unique_lock<std::mutex> lock(pending.lock, std::try_to_lock);
            if (lock.owns_lock())
            {
                state = pending.events;
                stateCount = pending.count;
                count = stateCount;
                pending.ready.store(false, std::memory_order_release);
            }
        }
        if (source == nullptr || source->size == nullptr || source->get == nullptr)
            return;
        sourceSize = source->size(source);
        for (uint32_t i = 0; i < sourceSize; ++i)
        {
            const clap_event_header_t* ev = source->get(source, i);
            if (!acceptedEvent(ev, paramCount))
                continue;
            ++count;
            const auto* pv = reinterpret_cast<const clap_event_param_value_t*>(ev);
            if (isTrigger(pv->param_id))
                b.triggerSeen[pv->param_id] = static_cast<float>(pv->value);
        }
    }

    static uint32_t CLAP_ABI size(const clap_input_events_t* l)
    {
        return static_cast<const FilteredEvents*>(l->ctx)->count;
    }

    static const clap_event_header_t* CLAP_ABI get(const clap_input_events_t* l, uint32_t index)
    {
        FilteredEvents* self = static_cast<FilteredEvents*>(l->ctx);
        if (index >= self->count)
            return nullptr;
        if (index < self->stateCount)
            return &self->state[index].header;
        index -= self->stateCount;
        if (index < self->cursorIndex)
        {
            self->cursorIndex = 0;
            self->cursorSource = 0;
        }
        for (; self->cursorSource < self->sourceSize; ++self->cursorSource)
        {
            const clap_event_header_t* ev = self->source->get(self->source, self->cursorSource);
            if (!acceptedEvent(ev, self->paramCount))
                continue;
            if (self->cursorIndex == index)
                return ev;
            ++self->cursorIndex;
        }
        return nullptr;
    }
};

// The host's output list, without a trigger value the host has already seen.
struct ReportedEvents
{
    clap_output_events_t list;
    Boundary& b;
    const clap_output_events_t* target;

    ReportedEvents(Boundary& boundary, const clap_output_events_t* out)
        : list { this, &ReportedEvents::tryPush }, b(boundary), target(out)
    {
    }

    static bool CLAP_ABI tryPush(const clap_output_events_t* l, const clap_event_header_t* ev)
    {
        ReportedEvents* self = static_cast<ReportedEvents*>(l->ctx);
        if (self->target == nullptr || self->target->try_push == nullptr)
            return false;
        if (ev != nullptr && ev->space_id == CLAP_CORE_EVENT_SPACE_ID && ev->type == CLAP_EVENT_PARAM_VALUE)
        {
            const auto* pv = reinterpret_cast<const clap_event_param_value_t*>(ev);
            if (isTrigger(pv->param_id))
            {
                if (self->b.triggerSeen[pv->param_id] == pv->value)
                    return true;
                self->b.triggerSeen[pv->param_id] = pv->value;
            }
        }
        return self->target->try_push(self->target, ev);
    }
};

uint32_t CLAP_ABI noEventsSize(const clap_input_events_t*) { return 0; }
const clap_event_header_t* CLAP_ABI noEventsGet(const clap_input_events_t*, uint32_t) { return nullptr; }
const clap_input_events_t kNoEvents { nullptr, noEventsSize, noEventsGet };

void noteValues(Boundary& b);

// ---------------------------------------------------------------------------------------------
// Plug-in lifecycle and processing

bool CLAP_ABI activate(const clap_plugin_t* p, double rate, uint32_t minFrames, uint32_t maxFrames)
{
    Boundary* b = Boundary::of(p);
    if (!b->inner->activate(p, rate, minFrames, maxFrames))
        return false;
    b->active = true;
    return true;
}

void CLAP_ABI deactivate(const clap_plugin_t* p)
{
    Boundary* b = Boundary::of(p);
    b->inner->deactivate(p);
    b->active = false;
    b->processing = false;
}

bool CLAP_ABI startProcessing(const clap_plugin_t* p)
{
    Boundary* b = Boundary::of(p);
    if (!b->inner->start_processing(p))
        return false;
    noteValues(*b);
    b->processing = true;
    return true;
}

void CLAP_ABI stopProcessing(const clap_plugin_t* p)
{
    Boundary* b = Boundary::of(p);
    b->inner->stop_processing(p);
    b->processing = false;
}

clap_process_status CLAP_ABI process(const clap_plugin_t* p, const clap_process_t* proc)
{
    Boundary* b = Boundary::of(p);
    if (proc == nullptr)
        return CLAP_PROCESS_ERROR;
    FilteredEvents events(*b, proc->in_events);
    ReportedEvents reported(*b, proc->out_events);
    clap_process_t filtered = *proc;
    filtered.in_events = &events.list;
    if (proc->out_events != nullptr)
        filtered.out_events = &reported.list;
    const clap_process_status status = b->inner->process(p, &filtered);
    noteValues(*b);
    return status;
}

void CLAP_ABI onMainThread(const clap_plugin_t* p)
{
    Boundary* b = Boundary::of(p);
    b->inner->on_main_thread(p);
    editorOnMainThread(*b);
}

// ---------------------------------------------------------------------------------------------
// Parameters: the wrapper's parameter ids are the indices.

bool CLAP_ABI paramsGetInfo(const clap_plugin_t* p, uint32_t index, clap_param_info_t* info)
{
    Boundary* b = Boundary::of(p);
    return info != nullptr && index < b->paramCount && b->innerParams->get_info(p, index, info);
}

// Keeps what params.get_value answers while processing (audio thread).
void noteValues(Boundary& b)
{
    for (uint32_t i = 0; i < b.paramCount; ++i)
    {
        double v = 0.0;
        if (b.innerParams->get_value(&b.plugin, i, &v))
            b.valuesSeen[i].store(v, std::memory_order_relaxed);
    }
}

bool CLAP_ABI paramsGetValue(const clap_plugin_t* p, clap_id id, double* value)
{
    Boundary* b = Boundary::of(p);
    if (value == nullptr || id >= b->paramCount)
        return false;
    if (b->processing.load())
    {
        *value = b->valuesSeen[id].load(std::memory_order_relaxed);
        return true;
    }
    return b->innerParams->get_value(p, id, value);
}

bool CLAP_ABI paramsValueToText(const clap_plugin_t*, clap_id id, double value, char* display, uint32_t size)
{
    return id < DISTRHO::kParamCount && valueToText(DISTRHO::kParams[id], value, display, size);
}

bool CLAP_ABI paramsTextToValue(const clap_plugin_t*, clap_id id, const char* display, double* value)
{
    return value != nullptr && id < DISTRHO::kParamCount && textToValue(DISTRHO::kParams[id], display, *value);
}

void CLAP_ABI paramsFlush(const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out)
{
    flushOutsideProcess(*Boundary::of(p), in, out);
}

// ---------------------------------------------------------------------------------------------
// Audio ports

bool CLAP_ABI portsGet(const clap_plugin_t* p, uint32_t index, bool isInput, clap_audio_port_info_t* info)
{
    Boundary* b = Boundary::of(p);
    if (info == nullptr || !b->innerPorts->get(p, index, isInput, info))
        return false;
    if (info->port_type == nullptr)
    {
        if (info->channel_count == 2)
            info->port_type = CLAP_PORT_STEREO;
        else if (info->channel_count == 1)
            info->port_type = CLAP_PORT_MONO;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Plug-in

const void* CLAP_ABI getExtension(const clap_plugin_t* p, const char* id)
{
    Boundary* b = Boundary::of(p);
    if (id == nullptr)
        return nullptr;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0)
        return b->innerState != nullptr ? &kState : nullptr;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0)
        return b->innerParams != nullptr ? &b->params : nullptr;
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0)
        return b->innerPorts != nullptr ? &b->ports : nullptr;
    if (std::strcmp(id, CLAP_EXT_GUI) == 0)
        return b->innerGui != nullptr ? &kGui : nullptr;
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0)
        return b->innerGui != nullptr ? &kTimer : nullptr;
    return b->inner->get_extension(p, id);
}

void CLAP_ABI destroy(const clap_plugin_t* p)
{
    Boundary* b = Boundary::of(p);
    quolva_framework_release_edit_queue(b->inner);
    b->inner->destroy(b->inner);
    delete b;
}

template <typename T> const T* hostExtension(const clap_host_t* host, const char* id)
{
    return host->get_extension != nullptr ? static_cast<const T*>(host->get_extension(host, id)) : nullptr;
}

bool CLAP_ABI init(const clap_plugin_t* p)
{
    Boundary* b = Boundary::of(p);
    b->hostParams = hostExtension<clap_host_params_t>(b->host, CLAP_EXT_PARAMS);
    b->hostGui = hostExtension<clap_host_gui_t>(b->host, CLAP_EXT_GUI);
    b->hostTimer = hostExtension<clap_host_timer_support_t>(b->host, CLAP_EXT_TIMER_SUPPORT);
    if (!b->inner->init(p))
        return false;
    b->innerParams = static_cast<const clap_plugin_params_t*>(b->inner->get_extension(p, CLAP_EXT_PARAMS));
    b->innerState = static_cast<const clap_plugin_state_t*>(b->inner->get_extension(p, CLAP_EXT_STATE));
    b->innerPorts = static_cast<const clap_plugin_audio_ports_t*>(b->inner->get_extension(p, CLAP_EXT_AUDIO_PORTS));
    b->innerGui = static_cast<const clap_plugin_gui_t*>(b->inner->get_extension(p, CLAP_EXT_GUI));
    b->innerTimer = static_cast<const clap_plugin_timer_support_t*>(b->inner->get_extension(p, CLAP_EXT_TIMER_SUPPORT));
    if (b->innerParams != nullptr)
    {
        b->paramCount = b->innerParams->count(p);
        b->params = *b->innerParams;
        b->params.get_info = paramsGetInfo;
        b->params.get_value = paramsGetValue;
        b->params.value_to_text = paramsValueToText;
        b->params.text_to_value = paramsTextToValue;
        b->params.flush = paramsFlush;
        for (uint32_t i = 0; i < DISTRHO::kParamCount; ++i)
            b->triggerSeen[i] = DISTRHO::kParams[i].def;
    }
    if (b->innerPorts != nullptr)
    {
        b->ports = *b->innerPorts;
        b->ports.get = portsGet;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Factory and entry

uint32_t CLAP_ABI factoryCount(const clap_plugin_factory_t*)
{
    return gInnerFactory->get_plugin_count(gInnerFactory);
}

const clap_plugin_descriptor_t* CLAP_ABI factoryDescriptor(const clap_plugin_factory_t*, uint32_t index)
{
    return index == 0 && gDescriptor.id != nullptr ? &gDescriptor : nullptr;
}

const clap_plugin_t* CLAP_ABI factoryCreate(const clap_plugin_factory_t*, const clap_host_t* host, const char* id)
{
    if (host == nullptr || id == nullptr || gDescriptor.id == nullptr || std::strcmp(gDescriptor.id, id) != 0)
        return nullptr;
    Boundary* b = new (std::nothrow) Boundary;
    if (b == nullptr)
        return nullptr;
    b->host = host;
    makeWrapperHost(*b);
    const clap_plugin_t* inner = gInnerFactory->create_plugin(gInnerFactory, &b->wrapperHost, id);
    if (inner == nullptr)
    {
        delete b;
        return nullptr;
    }
    b->inner = inner;
    b->plugin = *inner;  // the same plug-in data: the framework's calls work unchanged
    b->plugin.desc = &gDescriptor;
    b->plugin.init = init;
    b->plugin.destroy = destroy;
    b->plugin.activate = activate;
    b->plugin.deactivate = deactivate;
    b->plugin.start_processing = startProcessing;
    b->plugin.stop_processing = stopProcessing;
    b->plugin.process = process;
    b->plugin.get_extension = getExtension;
    b->plugin.on_main_thread = onMainThread;
    return &b->plugin;
}

const clap_plugin_factory_t kFactory { factoryCount, factoryDescriptor, factoryCreate };

bool CLAP_ABI entryInit(const char* path)
{
    if (!quolva_framework_clap_entry.init(path))
        return false;
    gInnerFactory = static_cast<const clap_plugin_factory_t*>(
        quolva_framework_clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
    const clap_plugin_descriptor_t* inner = gInnerFactory != nullptr
        ? gInnerFactory->get_plugin_descriptor(gInnerFactory, 0) : nullptr;
    if (inner == nullptr)
        return false;
    gDescriptor = *inner;
    gDescriptor.version = QUOLVA_VERSION;
    return true;
}

void CLAP_ABI entryDeinit()
{
    quolva_framework_clap_entry.deinit();
    gInnerFactory = nullptr;
    gDescriptor = {};
}

const void* CLAP_ABI entryGetFactory(const char* id)
{
    if (id == nullptr || gInnerFactory == nullptr || std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) != 0)
        return nullptr;
    return &kFactory;
}

} // namespace

void flushOutsideProcess(Boundary& b, const clap_input_events_t* in, const clap_output_events_t* out)
{
    FilteredEvents events(b, in != nullptr ? in : &kNoEvents);
    ReportedEvents reported(b, out);
    // A process call without audio: the wrapper applies the editor's queued
    // changes (reporting them), then the host's events, and runs nothing.
    clap_process_t call {};
    call.steady_time = -1;
    call.frames_count = 0;
    call.in_events = &events.list;
    call.out_events = &reported.list;
    b.inner->process(&b.plugin, &call);
    // What the wrapper's own flush reports: trigger parameters changed since.
    b.innerParams->flush(&b.plugin, &kNoEvents, &reported.list);
}

} // namespace quolva::clap

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry {
    CLAP_VERSION_INIT, quolva::clap::entryInit, quolva::clap::entryDeinit, quolva::clap::entryGetFactory
};
