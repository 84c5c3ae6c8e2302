/*
 * Opens a CLAP module and creates one plug-in Instance from it, optionally initialising it.
 * openInstance and LoadedPlugin::open both go through Instance::create and turn an init failure
 * into an "id: reason" message. LoadedPlugin keeps its error in error_ rather than returning null.
 * It owns both module and instance, and the instance must be released before the module it came
 * from.
 */
#include "quolva/loaded_plugin.h"

#include <utility>
#include <vector>

namespace quolva::host {

namespace {

std::string initFailure(Instance& instance)
{
    return instance.id() + ": " + instance.lastError();
}

} // namespace

std::unique_ptr<Instance> openInstance(Module& module, const std::string& id, std::string& error,
                                       const InstanceOptions& options, bool initialise)
{
    // If init fails, the Instance is destroyed and null is returned with the error set.
    auto instance = Instance::create(module, id, error, options);
    if (instance && initialise && !instance->init()) {
        error = initFailure(*instance);
        instance.reset();
    }
    return instance;
}

LoadedPlugin LoadedPlugin::open(const std::string& path, const LoadOptions& options)
{
    LoadedPlugin p;
    p.module_ = Module::load(path, p.error_);
    if (!p.module_)
        return p;
    // With no id given: none offered fails, more than one fails under onlyOne, and otherwise the
    // first is used and onChoice is told, e.g. "offers 3 plug-ins; using a".
    std::string id = options.id;
    if (id.empty()) {
        const std::vector<std::string> ids = p.module_->pluginIds();
        if (ids.empty() || (options.onlyOne && ids.size() > 1)) {
            p.error_ = ids.empty() ? path + " offers no plug-in"
                                   : path + " offers " + std::to_string(ids.size()) + " plug-ins, expected one";
            return p;
        }
        id = ids.front();
        if (ids.size() > 1 && options.onChoice)
            options.onChoice(path + " offers " + std::to_string(ids.size()) + " plug-ins; using " + id);
    }
    p.instance_ = Instance::create(*p.module_, id, p.error_, options.instance);
    // Unlike openInstance, an init failure keeps instance_ and only sets error_.
    if (p.instance_ && options.initialise)
        p.init();
    return p;
}

LoadedPlugin& LoadedPlugin::operator=(LoadedPlugin&& other) noexcept
{
    if (this != &other) {
        instance_ = std::move(other.instance_); // the old plug-in goes before the old module
        module_ = std::move(other.module_);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool LoadedPlugin::init()
{
    if (!instance_)
        return false;
    if (!instance_->init()) {
        error_ = initFailure(*instance_);
        return false;
    }
    return true;
}

} // namespace quolva::host
