// The event lists the plug-in reads and writes. Every event the plug-in pushes
// is checked: size, event space, type, time within the block and in order,
// known parameter, finite value within the parameter's range.

#include <cmath>
#include <string>

#include "instance_impl.h"

namespace quolva::host {

const clap_event_header_t* CLAP_ABI InputEvents::getCb(const clap_input_events_t* l, uint32_t index)
{
    // ctx points back at the InputEvents object that owns this list. An index past the end yields
    // the list's null, which is reported and then handed to the plug-in unchanged.
    const auto* self = static_cast<const InputEvents*>(l->ctx);
    const clap_event_header_t* ev = self->list->get(index);
    if (!ev)
        self->d->problem(std::string(self->where) + ": input_events.get called with an index past the end");
    return ev;
}

bool OutputEvents::push(const clap_event_header_t* ev)
{
    // Checks run from structure to content. Failures up to the size check reject the event: it
    // returns false and isn't forwarded. The later time, parameter and range findings are only
    // reported, and the event is still forwarded.
    const std::string ctx(where);
    if (!ev) {
        d->problem(ctx + ": out_events.try_push called with a null event");
        return false;
    }
    if (ev->size < sizeof(clap_event_header_t)) {
        d->problem(ctx + ": output event with size " + std::to_string(ev->size)
                   + ", smaller than an event header");
        return false;
    }
    if (ev->space_id != CLAP_CORE_EVENT_SPACE_ID) {
        d->problem(ctx + ": output event in event space " + std::to_string(ev->space_id)
                   + ", which the host never announced");
        return false;
    }
    const uint32_t expected = coreEventSize(ev->type);
    // coreEventSize gives 0 for a type it doesn't know, so 0 here means an unknown type.
    if (expected == 0) {
        d->problem(ctx + ": output event of unknown core type " + std::to_string(ev->type));
        return false;
    }
    if (ev->size != expected) {
        d->problem(ctx + ": output " + coreEventName(ev->type) + " event has size "
                   + std::to_string(ev->size) + ", expected " + std::to_string(expected));
        return false;
    }
    if (inProcess) {
        // Times are checked only during process. With frames = 256, time 255 passes and 256 is
        // flagged, and an empty block still allows time 0.
        if (ev->time >= frames && !(frames == 0 && ev->time == 0))
            d->problem(ctx + ": output event time " + std::to_string(ev->time)
                       + " lies outside the block of " + std::to_string(frames) + " frames");
        if (ev->time < lastTime)
            d->problem(ctx + ": output events are not in time order");
        // Updated even after an out-of-order event, so each event is compared with the one just
        // before it.
        lastTime = ev->time;
    }

    bool isParamEvent = true;
    clap_id paramId = CLAP_INVALID_ID;
    // The four parameter event types carry their id in different structs, so the id is read
    // through the matching one.
    if (ev->type == CLAP_EVENT_PARAM_VALUE)
        paramId = reinterpret_cast<const clap_event_param_value_t*>(ev)->param_id;
    else if (ev->type == CLAP_EVENT_PARAM_MOD)
        paramId = reinterpret_cast<const clap_event_param_mod_t*>(ev)->param_id;
    else if (ev->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || ev->type == CLAP_EVENT_PARAM_GESTURE_END)
        paramId = reinterpret_cast<const clap_event_param_gesture_t*>(ev)->param_id;
    else
        isParamEvent = false;
    if (isParamEvent && !d->knownParam(paramId))
        d->problem(ctx + ": output " + coreEventName(ev->type) + " event for unknown parameter id "
                   + std::to_string(paramId));
    if (ev->type == CLAP_EVENT_PARAM_VALUE) {
        const auto* pv = reinterpret_cast<const clap_event_param_value_t*>(ev);
        if (!std::isfinite(pv->value)) {
            d->problem(ctx + ": output param-value event for id " + std::to_string(paramId)
                       + " carries a non-finite value");
        } else if (const ParamInfo* info = d->findParamInfo(paramId)) {
            if (pv->value < info->min || pv->value > info->max)
                d->problem(ctx + ": output param-value " + fmtDouble(pv->value) + " for \"" + info->name
                           + "\" lies outside its range [" + fmtDouble(info->min) + ", "
                           + fmtDouble(info->max) + "]");
        }
    }
    // Without a target the event is checked and accepted but not kept.
    if (target)
        target->push(ev);
    return true;
}

} // namespace quolva::host
