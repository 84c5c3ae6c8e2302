// The framework's plug-in code with its LV2 wrapper, compiled with the LV2
// entry point under another name and nothing exported, so that
// Lv2Boundary.cpp can export the real `lv2_descriptor` in front of it
// (framework version 1.6). The framework's description writer
// (lv2_generate_ttl) stays reachable for the program that writes the bundle's
// .ttl files at build time.
#include "src/DistrhoDefines.h"

#undef DISTRHO_PLUGIN_EXPORT
#define DISTRHO_PLUGIN_EXPORT extern "C"

#define lv2_descriptor quolva_framework_lv2_descriptor
#include "DistrhoPluginMain.cpp"
#undef lv2_descriptor
