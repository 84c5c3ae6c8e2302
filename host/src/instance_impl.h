#pragma once

// What stands behind an Instance: the state every part of it shares (lifecycle,
// processing, parameters, ports, state, host callbacks, diagnostics), each part
// in its own file.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clap/ext/state.h"

#include "quolva/instance.h"

#include "audio_thread.h"

namespace quolva::host {

// A number in problem and error messages: nine significant digits.
std::string fmtDouble(double v);

// Copies a fixed-size char array from the plug-in, stopping at the array's end
// even when the plug-in forgot the terminator.
template <size_t N> std::string boundedString(const char (&text)[N])
{
    return std::string(text, strnlen(text, N));
}

struct Instance::Impl {
    Instance* owner = nullptr;
    Module* module = nullptr;
    const clap_plugin_descriptor_t* desc = nullptr;
    const clap_plugin_t* plugin = nullptr;
    clap_host_t host{};
    std::string requestedId;

    std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<std::thread::id> audioThreadId{}; // the thread inside an audio call
    AudioThread audio;

    mutable std::mutex extMutex;
    std::map<std::string, const void*> hostExtensions;

    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_audio_ports_t* audioPorts = nullptr;

    bool initialised = false;
    // Set on the main thread (active) or by whichever thread drives processing,
    // read on both.
    std::atomic<bool> active{false};
    std::atomic<bool> processing{false};
    double sampleRate = 0.0;
    uint32_t maxFrames = 0;
    int64_t steadyTime = 0;
    std::vector<float> inputCopy[2];

    std::vector<ParamInfo> paramList;
    std::vector<clap_id> sortedParamIds; // read from the audio thread while main waits
    std::atomic<bool> paramsDirty{false};

    struct Timer {
        clap_id id;
        uint32_t periodMs;
    };
    mutable std::mutex timerMutex; // never held while calling the plug-in
    std::vector<Timer> timers;
    clap_id nextTimerId = 1;
    std::atomic<bool> callbackRequested{false};
    std::atomic<bool> flushRequested{false};
    std::atomic<bool> processRequested{false};
    std::atomic<bool> restartRequested{false};

    mutable std::mutex diagMutex;
    std::vector<Problem> problems;
    std::vector<LogEntry> logs;
    HostCalls calls;
    bool echoProblems = true;
    bool echoLogs = true;

    // Why the last host-side operation failed, per calling thread: processing
    // may be driven from a thread other than the main thread.
    mutable std::mutex errorMutex;
    std::map<std::thread::id, std::string> lastErrors;

    // ---- thread roles
    bool onMainThread() const { return std::this_thread::get_id() == mainThread; }
    bool onAudioThread() const { return std::this_thread::get_id() == audioThreadId.load(); }

    template <typename F> void runOnAudioThread(F&& fn)
    {
        audio.run([&] {
            // Restored afterwards rather than cleared, in case of a nested call.
            const std::thread::id previous = audioThreadId.exchange(std::this_thread::get_id());
            fn();
            audioThreadId.store(previous);
        });
    }

    // ---- diagnostics
    void problem(const std::string& message)
    {
        std::lock_guard<std::mutex> lock(diagMutex);
        for (Problem& p : problems) {
            if (p.message == message) {
                ++p.count;
                return;
            }
        }
        problems.push_back({message, 1});
        if (echoProblems)
            std::fprintf(stderr, "quolva-host: problem: %s\n", message.c_str());
    }

    bool fail(const std::string& why)
    {
        std::lock_guard<std::mutex> lock(errorMutex);
        lastErrors[std::this_thread::get_id()] = why;
        return false;
    }
    void clearError()
    {
        std::lock_guard<std::mutex> lock(errorMutex);
        lastErrors.erase(std::this_thread::get_id());
    }

    void requireMainThread(const char* what)
    {
        if (onMainThread())
            return;
        problem(std::string(what) + " called from "
                + (onAudioThread() ? "the audio thread" : "a thread other than the main thread")
                + "; it belongs on the main thread");
    }

    template <typename F> void record(F&& fn)
    {
        std::lock_guard<std::mutex> lock(diagMutex);
        fn(calls);
    }

    bool knownParam(clap_id id) const
    {
        return std::binary_search(sortedParamIds.begin(), sortedParamIds.end(), id);
    }
    const ParamInfo* findParamInfo(clap_id id) const
    {
        for (const ParamInfo& p : paramList)
            if (p.id == id)
                return &p;
        return nullptr;
    }

    void scanParams();
    void checkPorts();
    std::vector<PortInfo> readPorts(bool input);
};

// ---- the host side the plug-in sees (host_callbacks.cpp)

// Fills in `d.host` and offers the host extensions every Instance has.
void setUpHost(Instance::Impl& d);
// Whether `host` is one that setUpHost filled in.
bool isOurHost(const clap_host_t* host);
Instance::Impl* implOf(const clap_host_t* host);

// ---- event lists handed to the plug-in (event_lists.cpp)

// ---- input event list handed to the plug-in

struct InputEvents {
    clap_input_events_t iface;
    Instance::Impl* d;
    const EventList* list;
    const char* where;

    InputEvents(Instance::Impl* impl, const EventList* events, const char* context)
        : iface{this, &sizeCb, &getCb}, d(impl), list(events), where(context)
    {
    }

    static uint32_t CLAP_ABI sizeCb(const clap_input_events_t* l)
    {
        return uint32_t(static_cast<const InputEvents*>(l->ctx)->list->size());
    }
    static const clap_event_header_t* CLAP_ABI getCb(const clap_input_events_t* l, uint32_t index);
};

// ---- output event list: checks every event the plug-in pushes

struct OutputEvents {
    clap_output_events_t iface;
    Instance::Impl* d;
    EventList* target;
    uint32_t frames;
    bool inProcess;
    const char* where;
    uint32_t lastTime = 0;

    OutputEvents(Instance::Impl* impl, EventList* sink, uint32_t blockFrames, bool process,
                 const char* context)
        : iface{this, &tryPushCb}, d(impl), target(sink), frames(blockFrames), inProcess(process),
          where(context)
    {
    }

    static bool CLAP_ABI tryPushCb(const clap_output_events_t* l, const clap_event_header_t* ev)
    {
        return static_cast<OutputEvents*>(l->ctx)->push(ev);
    }

    bool push(const clap_event_header_t* ev);
};

} // namespace quolva::host
