// Main-thread services: the timers the plug-in registered, its
// request_callback, and the requests the host's main thread takes over.

#include "clap/ext/timer-support.h"

#include "instance_impl.h"

namespace quolva::host {

size_t Instance::pumpTimers()
{
    std::vector<Impl::Timer> due;
    {
        std::lock_guard<std::mutex> lock(d->timerMutex);
        due = d->timers;
    }
    if (due.empty())
        return 0;
    const auto* ext = pluginExtension<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT);
    if (!ext || !ext->on_timer) {
        d->problem("plug-in registered a timer but offers no clap.timer-support on_timer");
        return 0;
    }
    // The plug-in may unregister timers from on_timer: work on a copy and skip
    // timers that have gone meanwhile.
    size_t fired = 0;
    for (const Impl::Timer& t : due) {
        bool still;
        {
            std::lock_guard<std::mutex> lock(d->timerMutex);
            still = std::any_of(d->timers.begin(), d->timers.end(),
                                [&](const Impl::Timer& x) { return x.id == t.id; });
        }
        if (!still)
            continue;
        ext->on_timer(d->plugin, t.id);
        ++fired;
    }
    return fired;
}

std::vector<clap_id> Instance::timers() const
{
    std::lock_guard<std::mutex> lock(d->timerMutex);
    std::vector<clap_id> out;
    for (const Impl::Timer& t : d->timers)
        out.push_back(t.id);
    return out;
}

bool Instance::pumpCallback()
{
    if (!d->callbackRequested.exchange(false))
        return false;
    d->plugin->on_main_thread(d->plugin);
    return true;
}

void Instance::idle()
{
    pumpCallback();
    pumpTimers();
}

bool Instance::takeRequest(HostRequest request)
{
    switch (request) {
    case HostRequest::Flush: return d->flushRequested.exchange(false);
    case HostRequest::Process: return d->processRequested.exchange(false);
    case HostRequest::Restart: return d->restartRequested.exchange(false);
    case HostRequest::Callback: return d->callbackRequested.exchange(false);
    }
    return false;
}

} // namespace quolva::host
