// Our layer in front of the framework's CLAP wrapper (framework version 1.6).
// The host talks to a Boundary, which passes each call on to the wrapper's own
// plug-in and mends what the wrapper gets wrong; the wrapper in turn talks to a
// stand-in host of ours (ClapHost.cpp), which passes its calls on to the real
// host. The files split the jobs:
//   ClapBoundary.cpp  entry, factory, lifecycle, events, parameters, ports
//   ClapHost.cpp      the stand-in host the wrapper sees
//   ClapState.cpp     state save and load
//   ClapEditor.cpp    editor size and the editor's changes outside processing
#pragma once

#include "clap/ext/audio-ports.h"
#include "clap/ext/gui.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/ext/timer-support.h"
#include "clap/host.h"
#include "clap/plugin.h"

#include QUOLVA_PARAMS_HEADER

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace quolva::clap {

struct Boundary
{
    clap_plugin_t plugin;  // first member: the host's pointer is the Boundary's
    const clap_host_t* host = nullptr;  // the real host
    clap_host_t wrapperHost {};         // the stand-in host the wrapper talks to
    const clap_plugin_t* inner = nullptr;

    // The wrapper's extensions and ours, which replace some of their functions.
    const clap_plugin_params_t* innerParams = nullptr;
    const clap_plugin_state_t* innerState = nullptr;
    const clap_plugin_audio_ports_t* innerPorts = nullptr;
    const clap_plugin_gui_t* innerGui = nullptr;
    const clap_plugin_timer_support_t* innerTimer = nullptr;
    clap_plugin_params_t params {};
    clap_plugin_audio_ports_t ports {};
    uint32_t paramCount = 0;

    // The real host's extensions, looked up in init.
    const clap_host_params_t* hostParams = nullptr;
    const clap_host_gui_t* hostGui = nullptr;
    const clap_host_timer_support_t* hostTimer = nullptr;

    bool active = false;                 // main thread only
    std::atomic<bool> processing { false };  // set on the audio thread, read on the main thread
    bool loadingState = false;           // the wrapper's rescan during a load is ours to decide

    // The value the host last saw for each trigger parameter (from its own
    // events or from ours), so that the wrapper's second report of an editor
    // change is not passed on (audio thread, or main thread while inactive).
    std::array<double, DISTRHO::kParamCount> triggerSeen {};

    clap_id wrapperTimer = CLAP_INVALID_ID;  // the wrapper's timer on the host, if any

    // A state loaded while active: its values wait here for the audio thread,
    // which applies them before the events of its next process or flush call
    // (the wrapper would set them on the engine from the main thread while
    // the audio thread runs it). The main thread fills it under the lock; the
    // audio thread only tries the lock, so it never waits.
    struct PendingState {
        std::mutex lock;
        std::atomic<bool> ready { false };
        uint32_t count = 0;
        std::array<clap_event_param_value_t, DISTRHO::kParamCount> events {};
    } pendingState;

    // The parameter values as of the end of the audio thread's last process
    // or flush call, for params.get_value on the main thread while the audio
    // thread runs the engine (the wrapper would read the engine's fields as
    // the audio thread writes them).
    std::array<std::atomic<double>, DISTRHO::kParamCount> valuesSeen {};

    // The editor (main thread).
    struct Editor {
        bool created = false;
        bool windowMade = false;        // the wrapper has made its window
        double hostScale = 0.0;         // set_scale before the window, 0 if none
        uint32_t answeredWidth = 0;     // what get_size said before the window
        uint32_t answeredHeight = 0;
        clap_id timer = CLAP_INVALID_ID;  // ours, where the wrapper runs on none of the host's
        unsigned pendingTicks = 0;      // timer ticks the editor's changes have waited
    } editor;

    static Boundary* of(const clap_plugin_t* p) { return reinterpret_cast<Boundary*>(const_cast<clap_plugin_t*>(p)); }
};

// ClapHost.cpp: fills `b.wrapperHost` to stand in for `b.host`.
void makeWrapperHost(Boundary& b);
// Asks the host to rescan parameter values (main thread).
void rescanValues(Boundary& b);

// ClapState.cpp
extern const clap_plugin_state_t kState;

// ClapEditor.cpp
extern const clap_plugin_gui_t kGui;
extern const clap_plugin_timer_support_t kTimer;
// Main-thread callback: applies the editor's changes where the host cannot flush.
void editorOnMainThread(Boundary& b);

// ClapBoundary.cpp: applies the editor's queued changes, then the host's
// events, and reports to `out` what a process call would report (params.flush,
// and the editor's changes while inactive). Null lists are empty lists.
void flushOutsideProcess(Boundary& b, const clap_input_events_t* in, const clap_output_events_t* out);

} // namespace quolva::clap

// The framework's count of the editor's changes not yet applied (FrameworkEntry.cpp).
extern "C" uint32_t quolva_framework_queued_edits(const clap_plugin_t* plugin);
// Frees that queue's buffer as the framework made it (FrameworkEntry.cpp).
extern "C" void quolva_framework_release_edit_queue(const clap_plugin_t* plugin);
