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
