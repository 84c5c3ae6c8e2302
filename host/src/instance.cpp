// An Instance's birth and lifecycle: creation through the module's factory,
// init, activation, start and stop of processing, reset, and destruction in
// the right order.

#include <cmath>
#include <cstdio>

#include "clap/ext/audio-ports.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"

#include "quolva/module.h"

#include "instance_impl.h"

namespace quolva::host {

// Example: 44100.0 gives "44100", and a NaN sample rate prints as "nan".
std::string fmtDouble(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

Instance::Instance(std::unique_ptr<Impl> impl)
    : d(std::move(impl))
{
    // The back pointer lets fromHost turn a clap_host_t from the plug-in into its Instance.
    d->owner = this;
}

std::unique_ptr<Instance> Instance::create(Module& module, const std::string& pluginId,
                                           std::string& error, const InstanceOptions& options)
{
    const clap_plugin_descriptor_t* desc = module.findDescriptor(pluginId);
    if (!desc) {
        // Lists what the module offers, e.g. "(it offers: a b)", or "(it offers: none)" when it
        // has no ids.
        error = "no plug-in with id '" + pluginId + "' in " + module.path() + " (it offers:";
        const std::vector<std::string> ids = module.pluginIds();
        for (const std::string& id : ids)
            error += " " + id;
        error += ids.empty() ? " none)" : ")";
        return nullptr;
    }

    auto impl = std::make_unique<Impl>();
    Impl* d = impl.get();
    d->module = &module;
    d->desc = desc;
    d->requestedId = pluginId;
    d->echoProblems = options.echoProblems;
    d->echoLogs = options.echoLogs;
    // The host must be filled in before create_plugin receives it, and descriptor problems are
    // logged even if creation then fails.
    setUpHost(*d);

    for (const std::string& p : descriptorProblems(desc))
        d->problem(p);

    const clap_plugin_factory_t* factory = module.factory();
    const clap_plugin_t* plugin = factory->create_plugin(factory, &d->host, pluginId.c_str());
    if (!plugin) {
        error = "the factory refused to create '" + pluginId + "'";
        return nullptr;
    }
    // Every function the lifecycle calls must be present. On failure destroy is still called if it
    // exists, and the Impl is discarded.
    if (!plugin->init || !plugin->destroy || !plugin->activate || !plugin->deactivate
        || !plugin->start_processing || !plugin->stop_processing || !plugin->reset || !plugin->process
        || !plugin->get_extension || !plugin->on_main_thread) {
        error = "plug-in '" + pluginId + "' has a null function in its clap_plugin_t";
        if (plugin->destroy)
            plugin->destroy(plugin);
        return nullptr;
    }
    d->plugin = plugin;
    // A created plug-in whose id differs from the requested one is only reported, not refused.
    if (!plugin->desc)
        d->problem("created plug-in has a null desc");
    else if (!plugin->desc->id || pluginId != plugin->desc->id)
        d->problem("created plug-in reports id '" + std::string(plugin->desc->id ? plugin->desc->id : "(null)")
                   + "' instead of '" + pluginId + "'");

    return std::unique_ptr<Instance>(new Instance(std::move(impl)));
}

// Tears down in CLAP order: stop processing, then deactivate, then destroy. Each step is skipped
// when its state is already off.
Instance::~Instance()
{
    if (!d->plugin)
        return;
    if (d->processing)
        stopProcessing();
    if (d->active)
        deactivate();
    d->plugin->destroy(d->plugin);
    d->plugin = nullptr;
}

const clap_plugin_t* Instance::plugin() const { return d->plugin; }
const clap_host_t* Instance::host() const { return &d->host; }
Module& Instance::module() const { return *d->module; }

Instance* Instance::fromHost(const clap_host_t* host)
{
    if (!isOurHost(host))
        return nullptr;
    return implOf(host)->owner;
}

// Replaces any entry with the same id, so it can override an extension setUpHost installed.
void Instance::addHostExtension(const std::string& id, const void* ext)
{
    std::lock_guard<std::mutex> lock(d->extMutex);
    d->hostExtensions[id] = ext;
}

// The id is passed straight to the plug-in's get_extension without any check.
const void* Instance::pluginExtension(const char* id) const
{
    return d->plugin->get_extension(d->plugin, id);
}

const clap_plugin_descriptor_t* Instance::descriptor() const { return d->desc; }

static std::string orEmpty(const char* s) { return s ? s : ""; }

std::string Instance::id() const { return orEmpty(d->desc->id); }
std::string Instance::name() const { return orEmpty(d->desc->name); }
std::string Instance::vendor() const { return orEmpty(d->desc->vendor); }
std::string Instance::version() const { return orEmpty(d->desc->version); }
std::string Instance::description() const { return orEmpty(d->desc->description); }

// The features array is null-terminated; a null array gives an empty list.
std::vector<std::string> Instance::features() const
{
    std::vector<std::string> out;
    if (d->desc->features)
        for (const char* const* f = d->desc->features; *f; ++f)
            out.emplace_back(*f);
    return out;
}

// ---- lifecycle

bool Instance::init()
{
    // Each public operation starts by clearing this thread's last error, so lastError describes
    // only the latest call made on that thread.
    d->clearError();
    if (d->initialised)
        return d->fail("init called twice");
    // A failed init leaves initialised false, so init may be tried again.
    if (!d->plugin->init(d->plugin))
        return d->fail("the plug-in's init failed");
    d->initialised = true;
    // Extensions are queried only after a successful init. scanParams and checkPorts use them and
    // may find null for any extension the plug-in lacks.
    d->params = pluginExtension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    d->state = pluginExtension<clap_plugin_state_t>(CLAP_EXT_STATE);
    d->audioPorts = pluginExtension<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
    d->scanParams();
    d->checkPorts();
    return true;
}

bool Instance::isInitialised() const { return d->initialised; }

bool Instance::activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames)
{
    d->clearError();
    if (!d->initialised)
        return d->fail("activate before init");
    if (d->active)
        return d->fail("activate while already active");
    // !(sampleRate > 0.0) rejects zero, negative values and NaN, and isfinite rejects +infinity.
    // Frame counts such as 0..512 or 64..32 are rejected as well.
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate))
        return d->fail("activate with sample rate " + fmtDouble(sampleRate));
    if (minFrames < 1 || minFrames > maxFrames)
        return d->fail("activate with frame counts " + std::to_string(minFrames) + ".."
                       + std::to_string(maxFrames));
    if (!d->plugin->activate(d->plugin, sampleRate, minFrames, maxFrames))
        return d->fail("the plug-in refused to activate at " + fmtDouble(sampleRate) + " Hz with blocks of "
                       + std::to_string(minFrames) + ".." + std::to_string(maxFrames) + " frames");
    // State changes only after the plug-in accepts. Both inputCopy channels are zero-filled to
    // maxFrames and steadyTime starts again at 0.
    d->active = true;
    d->sampleRate = sampleRate;
    d->maxFrames = maxFrames;
    d->steadyTime = 0;
    d->inputCopy[0].assign(maxFrames, 0.0f);
    d->inputCopy[1].assign(maxFrames, 0.0f);
    return true;
}

// Stops processing first so stop_processing always precedes deactivate. It is a no-op when
// inactive and leaves the last error untouched.
void Instance::deactivate()
{
    if (d->processing)
        stopProcessing();
    if (!d->active)
        return;
    d->plugin->deactivate(d->plugin);
    d->active = false;
    d->sampleRate = 0.0;
    d->maxFrames = 0;
}

bool Instance::isActive() const { return d->active; }
double Instance::sampleRate() const { return d->sampleRate; }
uint32_t Instance::maxFrames() const { return d->maxFrames; }

// Calling it while already processing returns true without calling the plug-in. The call runs
// through runOnAudioThread, so thread checks see the audio thread during it.
bool Instance::startProcessing()
{
    d->clearError();
    if (!d->active)
        return d->fail("startProcessing while inactive");
    if (d->processing)
        return true;
    bool ok = false;
    d->runOnAudioThread([&] { ok = d->plugin->start_processing(d->plugin); });
    if (!ok)
        return d->fail("the plug-in refused to start processing");
    d->processing = true;
    return true;
}

// A no-op unless processing; the stop call runs through runOnAudioThread like start.
void Instance::stopProcessing()
{
    if (!d->processing)
        return;
    d->runOnAudioThread([&] { d->plugin->stop_processing(d->plugin); });
    d->processing = false;
}

bool Instance::isProcessing() const { return d->processing; }

// Needs an active plug-in but not a processing one, and runs through runOnAudioThread.
void Instance::reset()
{
    d->clearError();
    if (!d->active) {
        d->fail("reset while inactive");
        return;
    }
    d->runOnAudioThread([&] { d->plugin->reset(d->plugin); });
}

} // namespace quolva::host
