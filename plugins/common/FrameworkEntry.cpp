// The framework's plug-in code, compiled with its CLAP entry under another name
// and not exported, so that ClapBoundary.cpp can export the real `clap_entry`
// in front of it.
// The CLAP headers must not mark the renamed entry for export either.
#define CLAP_EXPORT
#include "src/DistrhoDefines.h"

#undef DISTRHO_PLUGIN_EXPORT
#define DISTRHO_PLUGIN_EXPORT extern "C"

#define clap_entry quolva_framework_clap_entry
#include "DistrhoPluginMain.cpp"
#undef clap_entry

// How many of the editor's changes the wrapper holds for its next process call
// (framework version 1.6 keeps them in the event queue of its plug-in class, a
// private base; a C-style cast is the way to it from outside). Main thread.
extern "C" uint32_t quolva_framework_queued_edits(const clap_plugin_t* plugin)
{
#if DISTRHO_PLUGIN_HAS_UI
    DISTRHO::PluginCLAP* const instance = static_cast<DISTRHO::PluginCLAP*>(plugin->plugin_data);
    DISTRHO::ClapEventQueue* const queue = (DISTRHO::ClapEventQueue*)instance;
    const DISTRHO::MutexLocker lock(queue->fEventQueue.lock);
    return queue->fEventQueue.used;
#else
    (void)plugin;
    return 0;
#endif
}

// Frees the buffer of the editor's queued changes the C way before the wrapper
// goes (framework version 1.6 makes it with malloc/realloc but frees it with
// delete[], a mismatch). Main thread, after the editor is gone.
extern "C" void quolva_framework_release_edit_queue(const clap_plugin_t* plugin)
{
#if DISTRHO_PLUGIN_HAS_UI
    DISTRHO::PluginCLAP* const instance = static_cast<DISTRHO::PluginCLAP*>(plugin->plugin_data);
    DISTRHO::ClapEventQueue* const queue = (DISTRHO::ClapEventQueue*)instance;
    const DISTRHO::MutexLocker lock(queue->fEventQueue.lock);
    std::free(queue->fEventQueue.events);
    queue->fEventQueue.events = nullptr;
    queue->fEventQueue.allocated = 0;
    queue->fEventQueue.used = 0;
#else
    (void)plugin;
#endif
}
