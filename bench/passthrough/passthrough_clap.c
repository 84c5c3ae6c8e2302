/* The CLAP pass-through of the benchmarks: one stereo port in and out, the
 * same samples out, no parameters, no state. */
#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/plugin-factory.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Exposes one CLAP plug-in that copies its stereo input to its output. The host gets kFactory from
   get_factory, finds the single descriptor through it and calls create_plugin, which fills a
   zeroed clap_plugin_t with the static callbacks below. The instance holds no data, so the
   lifecycle callbacks succeed without doing anything. The audio-ports extension reports one stereo
   main port in each direction, which matches the two channels that process copies. */
static const char* kFeatures[] = { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_STEREO, NULL };

static const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION_INIT, "quolva.bench.passthrough", "Quolva Bench Pass-Through", "Quolva", "", "", "", "1.0.0",
    "Copies its input to its output", kFeatures,
};

static bool init(const clap_plugin_t* plugin)
{
    (void)plugin;
    return true;
}

/* create_plugin allocates nothing but this calloc'd struct, so freeing it releases the whole
   instance. */
static void destroy(const clap_plugin_t* plugin) { free((void*)plugin); }

static bool activate(const clap_plugin_t* plugin, double rate, uint32_t minFrames, uint32_t maxFrames)
{
    (void)plugin;
    (void)rate;
    (void)minFrames;
    (void)maxFrames;
    return true;
}

static void deactivate(const clap_plugin_t* plugin) { (void)plugin; }

static bool start_processing(const clap_plugin_t* plugin)
{
    (void)plugin;
    return true;
}

static void stop_processing(const clap_plugin_t* plugin) { (void)plugin; }

static void reset(const clap_plugin_t* plugin) { (void)plugin; }

static clap_process_status process(const clap_plugin_t* plugin, const clap_process_t* p)
{
    (void)plugin;
    /* Without port 0 on both sides there is nothing to copy, so the call is reported as an error
       instead of indexing an empty port array. */
    if (p->audio_inputs_count < 1 || p->audio_outputs_count < 1)
        return CLAP_PROCESS_ERROR;
    /* Channels 0 and 1 are the two channels that port_get reports. When the host processes in
       place, the output pointer equals the input pointer and the copy is skipped, because memcpy
       must not overlap. With 512 frames and 4-byte floats, each channel copies 2048 bytes. */
    for (int c = 0; c < 2; ++c)
        if (p->audio_outputs[0].data32[c] != p->audio_inputs[0].data32[c])
            memcpy(p->audio_outputs[0].data32[c], p->audio_inputs[0].data32[c], p->frames_count * sizeof(float));
    return CLAP_PROCESS_CONTINUE;
}

static uint32_t port_count(const clap_plugin_t* plugin, bool isInput)
{
    (void)plugin;
    (void)isInput;
    return 1;
}

static bool port_get(const clap_plugin_t* plugin, uint32_t index, bool isInput, clap_audio_port_info_t* info)
{
    (void)plugin;
    if (index != 0)
        return false;
    info->id = 0;
    snprintf(info->name, sizeof info->name, "%s", isInput ? "In" : "Out");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    /* Pairs the port with port id 0 of the other direction, so the host may give both the same
       buffers; process handles that by skipping the copy. */
    info->in_place_pair = 0;
    return true;
}

static const clap_plugin_audio_ports_t kPorts = { port_count, port_get };

static const void* get_extension(const clap_plugin_t* plugin, const char* id)
{
    (void)plugin;
    /* Audio ports is the only extension offered; any other id gets NULL. */
    return strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0 ? &kPorts : NULL;
}

static void on_main_thread(const clap_plugin_t* plugin) { (void)plugin; }

static uint32_t plugin_count(const clap_plugin_factory_t* factory)
{
    (void)factory;
    return 1;
}

static const clap_plugin_descriptor_t* plugin_descriptor(const clap_plugin_factory_t* factory, uint32_t index)
{
    (void)factory;
    return index == 0 ? &kDescriptor : NULL;
}

static const clap_plugin_t* create_plugin(const clap_plugin_factory_t* factory, const clap_host_t* host,
                                          const char* id)
{
    (void)factory;
    if (!clap_version_is_compatible(host->clap_version) || strcmp(id, kDescriptor.id) != 0)
        return NULL;
    /* calloc leaves plugin_data NULL, and none of the callbacks read it. */
    clap_plugin_t* p = (clap_plugin_t*)calloc(1, sizeof(clap_plugin_t));
    if (p == NULL)
        return NULL;
    p->desc = &kDescriptor;
    p->init = init;
    p->destroy = destroy;
    p->activate = activate;
    p->deactivate = deactivate;
    p->start_processing = start_processing;
    p->stop_processing = stop_processing;
    p->reset = reset;
    p->process = process;
    p->get_extension = get_extension;
    p->on_main_thread = on_main_thread;
    return p;
}

static const clap_plugin_factory_t kFactory = { plugin_count, plugin_descriptor, create_plugin };

static bool entry_init(const char* path)
{
    (void)path;
    return true;
}

static void entry_deinit(void) {}

static const void* get_factory(const char* id)
{
    /* Only the plug-in factory is served; any other factory id gets NULL. */
    return strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : NULL;
}

CLAP_EXPORT const clap_plugin_entry_t clap_entry = { CLAP_VERSION_INIT, entry_init, entry_deinit, get_factory };
