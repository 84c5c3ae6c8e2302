// The host as the plug-in sees it: the clap_host_t callbacks and the host
// extensions every Instance offers. Each call is recorded (HostCalls), checked
// for the thread it belongs on, and turned into a request the host's main
// thread serves later.

#include <cstdio>

#include "clap/ext/audio-ports.h"
#include "clap/ext/latency.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/ext/thread-check.h"
#include "clap/ext/timer-support.h"

#include "quolva/clap_log.h"

#include "instance_impl.h"

namespace quolva::host {

namespace {

const void* CLAP_ABI hostGetExtension(const clap_host_t* host, const char* id);

// Counts the call in HostCalls under diagMutex, then raises an atomic flag for the main thread to
// serve later; there is no thread check, so any thread may call it. Several calls before the flag
// is read leave one pending request but a higher count.
void CLAP_ABI hostRequestRestart(const clap_host_t* host)
{
    auto* d = implOf(host);
    d->record([](HostCalls& c) { ++c.requestRestart; });
    d->restartRequested.store(true);
}
// Same pattern as hostRequestRestart: counted, then processRequested is raised, from any thread.
void CLAP_ABI hostRequestProcess(const clap_host_t* host)
{
    auto* d = implOf(host);
    d->record([](HostCalls& c) { ++c.requestProcess; });
    d->processRequested.store(true);
}
// Same pattern again: counted, then callbackRequested is raised, from any thread.
void CLAP_ABI hostRequestCallback(const clap_host_t* host)
{
    auto* d = implOf(host);
    d->record([](HostCalls& c) { ++c.requestCallback; });
    d->callbackRequested.store(true);
}

// Every flag set is appended to the record, whatever it holds. A full rescan while active is
// reported as a problem but still marks the parameters dirty. Only INFO or ALL set paramsDirty so
// the list is read again later. For example, flags holding only CLAP_PARAM_RESCAN_VALUES are
// recorded and nothing else happens.
void CLAP_ABI paramsRescan(const clap_host_t* host, clap_param_rescan_flags flags)
{
    auto* d = implOf(host);
    d->requireMainThread("clap.params rescan");
    d->record([flags](HostCalls& c) { c.paramsRescanFlags.push_back(flags); });
    if ((flags & CLAP_PARAM_RESCAN_ALL) && d->active)
        d->problem("clap.params rescan with CLAP_PARAM_RESCAN_ALL while the plug-in is active");
    if (flags & (CLAP_PARAM_RESCAN_INFO | CLAP_PARAM_RESCAN_ALL))
        d->paramsDirty.store(true);
}
// Only recorded: the host keeps no per-parameter automation or modulation here that a clear would
// remove.
void CLAP_ABI paramsClear(const clap_host_t* host, clap_id id, clap_param_clear_flags flags)
{
    auto* d = implOf(host);
    d->requireMainThread("clap.params clear");
    d->record([id, flags](HostCalls& c) { c.paramsClears.emplace_back(id, flags); });
}
// Allowed from any thread but the audio thread. onAudioThread only matches while runOnAudioThread
// is inside a plug-in call. After a problem the request is still counted and flushRequested is
// still raised.
void CLAP_ABI paramsRequestFlush(const clap_host_t* host)
{
    auto* d = implOf(host);
    if (d->onAudioThread())
        d->problem("clap.params request_flush called from the audio thread");
    d->record([](HostCalls& c) { ++c.paramsRequestFlush; });
    d->flushRequested.store(true);
}

// The main thread is the one that constructed the Impl. The audio thread is whichever thread is
// currently inside runOnAudioThread, so outside such a call threadIsAudio is false everywhere.
bool CLAP_ABI threadIsMain(const clap_host_t* host)
{
    return implOf(host)->onMainThread();
}
bool CLAP_ABI threadIsAudio(const clap_host_t* host)
{
    return implOf(host)->onAudioThread();
}

// A null message is stored as empty text and also reported as a problem.
void CLAP_ABI hostLog(const clap_host_t* host, int32_t severity, const char* message)
{
    auto* d = implOf(host);
    const std::string text = message ? message : "";
    if (!message)
        d->problem("clap.log called with a null message");
    {
        // The entry is stored and echoed under diagMutex so lines from different threads don't
        // interleave.
        std::lock_guard<std::mutex> lock(d->diagMutex);
        d->logs.push_back({severity, text});
        if (d->echoLogs)
            std::fprintf(stderr, "quolva-host: plug-in log [%s]: %s\n", logSeverityName(severity), text.c_str());
    }
    // problem takes diagMutex itself, so it is called only after the lock above is released;
    // calling it inside that block would deadlock on the non-recursive mutex. Warnings and
    // anything numerically above kLogWarning also count as problems.
    if (severity >= kLogWarning)
        d->problem(std::string("plug-in logged ") + logSeverityName(severity) + ": " + text);
}

// Ids come from nextTimerId, which starts at 1 and only grows, so an id is never handed out twice.
// periodMs is stored as given, zero included. A null timer_id returns false and registers nothing.
bool CLAP_ABI timerRegister(const clap_host_t* host, uint32_t periodMs, clap_id* timerId)
{
    auto* d = implOf(host);
    d->requireMainThread("clap.timer-support register_timer");
    if (!timerId) {
        d->problem("clap.timer-support register_timer called with a null timer_id");
        return false;
    }
    clap_id id;
    {
        std::lock_guard<std::mutex> lock(d->timerMutex);
        id = d->nextTimerId++;
        d->timers.push_back({id, periodMs});
    }
    d->record([](HostCalls& c) { ++c.timersRegistered; });
    *timerId = id;
    return true;
}
// Searches by id in a linear scan. An unknown id, including one already unregistered, is a problem
// and returns false. Only successful removals are counted.
bool CLAP_ABI timerUnregister(const clap_host_t* host, clap_id timerId)
{
    auto* d = implOf(host);
    d->requireMainThread("clap.timer-support unregister_timer");
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(d->timerMutex);
        auto it = std::find_if(d->timers.begin(), d->timers.end(),
                               [timerId](const Instance::Impl::Timer& t) { return t.id == timerId; });
        found = it != d->timers.end();
        if (found)
            d->timers.erase(it);
    }
    if (!found) {
        d->problem("clap.timer-support unregister_timer for unknown timer id " + std::to_string(timerId));
        return false;
    }
    d->record([](HostCalls& c) { ++c.timersUnregistered; });
    return true;
}

// Reports every rescan flag as unsupported, whatever its value.
bool CLAP_ABI audioPortsIsRescanFlagSupported(const clap_host_t* host, uint32_t)
{
    implOf(host)->requireMainThread("clap.audio-ports is_rescan_flag_supported");
    return false;
}
// Only records the flags; the ports are not read again here.
void CLAP_ABI audioPortsRescan(const clap_host_t* host, uint32_t flags)
{
    auto* d = implOf(host);
    d->requireMainThread("clap.audio-ports rescan");
    d->record([flags](HostCalls& c) { c.audioPortsRescanFlags.push_back(flags); });
}

// Only counted; the host keeps no saved state that this would invalidate.
void CLAP_ABI stateMarkDirty(const clap_host_t* host)
{
    auto* d = implOf(host);
    d->requireMainThread("clap.state mark_dirty");
    d->record([](HostCalls& c) { ++c.stateMarkDirty; });
}

void CLAP_ABI latencyChanged(const clap_host_t* host)
{
    auto* d = implOf(host);
    d->requireMainThread("clap.latency changed");
    d->record([](HostCalls& c) { ++c.latencyChanged; });
}

// The extension tables are shared by every Instance and are handed to the plug-in by pointer
// through hostGetExtension. Each initializer follows the function order of its CLAP struct.
const clap_host_params_t kHostParams = {paramsRescan, paramsClear, paramsRequestFlush};
const clap_host_thread_check_t kHostThreadCheck = {threadIsMain, threadIsAudio};
const ClapHostLog kHostLog = {hostLog};
const clap_host_timer_support_t kHostTimerSupport = {timerRegister, timerUnregister};
const clap_host_audio_ports_t kHostAudioPorts = {audioPortsIsRescanFlagSupported, audioPortsRescan};
const clap_host_state_t kHostState = {stateMarkDirty};
const clap_host_latency_t kHostLatency = {latencyChanged};

// The lookup runs under extMutex because addHostExtension may change the map while the plug-in
// queries it. An unknown id returns nullptr without a problem.
const void* CLAP_ABI hostGetExtension(const clap_host_t* host, const char* id)
{
    auto* d = implOf(host);
    if (!id) {
        d->problem("host get_extension called with a null id");
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(d->extMutex);
    auto it = d->hostExtensions.find(id);
    return it == d->hostExtensions.end() ? nullptr : it->second;
}

} // namespace

// Unchecked cast of host_data, which setUpHost points at the Impl; isOurHost is the checked way
// in.
Instance::Impl* implOf(const clap_host_t* host)
{
    return static_cast<Instance::Impl*>(host->host_data);
}

bool isOurHost(const clap_host_t* host)
{
    // A host counts as ours when its get_extension is hostGetExtension, which only setUpHost
    // assigns here.
    return host && host->get_extension == hostGetExtension && host->host_data;
}

// Called from Instance::create before create_plugin, because the plug-in receives &d.host there
// and may query it at once. The extension map is replaced whole, so entries added earlier through
// addHostExtension would be lost.
void setUpHost(Instance::Impl& d)
{
    d.hostExtensions = {
        {CLAP_EXT_PARAMS, &kHostParams},
        {CLAP_EXT_THREAD_CHECK, &kHostThreadCheck},
        {kClapExtLog, &kHostLog},
        {CLAP_EXT_TIMER_SUPPORT, &kHostTimerSupport},
        {CLAP_EXT_AUDIO_PORTS, &kHostAudioPorts},
        {CLAP_EXT_STATE, &kHostState},
        {CLAP_EXT_LATENCY, &kHostLatency},
    };
    d.host.clap_version = CLAP_VERSION;
    d.host.host_data = &d;
    d.host.name = "Quolva Host";
    d.host.vendor = "Quolva";
    d.host.url = "";
    d.host.version = "1.0.0";
    d.host.get_extension = hostGetExtension;
    d.host.request_restart = hostRequestRestart;
    d.host.request_process = hostRequestProcess;
    d.host.request_callback = hostRequestCallback;
}

} // namespace quolva::host
