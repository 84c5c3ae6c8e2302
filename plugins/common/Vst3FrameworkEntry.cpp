// The framework's plug-in code with its VST3 wrapper, compiled with the VST3
// entry points under other names and not exported, so that Vst3Boundary.cpp
// can export the real ones in front of it (framework version 1.6). Nothing of
// the framework is exported from here, its DllMain included.
#include "src/DistrhoDefines.h"

#undef DISTRHO_PLUGIN_EXPORT
#define DISTRHO_PLUGIN_EXPORT extern "C"

#define GetPluginFactory quolva_framework_vst3_factory
#define ModuleEntry quolva_framework_vst3_entry
#define ModuleExit quolva_framework_vst3_exit
#define InitDll quolva_framework_vst3_entry
#define ExitDll quolva_framework_vst3_exit
#include "DistrhoPluginMain.cpp"
#undef GetPluginFactory
#undef ModuleEntry
#undef ModuleExit
#undef InitDll
#undef ExitDll

// Our engine behind one of the wrapper's components, once the component is
// initialised; null before. The component object is the wrapper's own
// (framework 1.6: a pointer to its dpf_component).
extern "C" DISTRHO::Plugin* quolva_framework_vst3_plugin(void* component)
{
    DISTRHO::dpf_component* const c = *static_cast<DISTRHO::dpf_component**>(component);
    if (c == nullptr || c->vst3 == nullptr)
        return nullptr;
    return static_cast<DISTRHO::Plugin*>(c->vst3->getInstancePointer());
}
