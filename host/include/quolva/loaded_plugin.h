#pragma once

// A plug-in ready to use: its module loaded, the plug-in created and
// initialised, and, when any step fails, one message saying which and why.

#include <functional>
#include <memory>
#include <string>

#include "quolva/instance.h"
#include "quolva/module.h"

namespace quolva::host {

struct LoadOptions {
    // The plug-in to create; empty: the module's first.
    std::string id;
    // Fail when the module offers more than one plug-in (and no id is given).
    bool onlyOne = false;
    // false: the plug-in is created but not initialised, so that host
    // extensions (an Editor's, for example) can be offered first; call init().
    bool initialise = true;
    InstanceOptions instance;
    // Told which plug-in is used when no id is given and the module offers
    // several ("PATH offers 2 plug-ins; using ID").
    std::function<void(const std::string& note)> onChoice;
};

// Creates plug-in `id` of a loaded module and, unless told otherwise,
// initialises it. Null with the reason in `error` when either step fails.
std::unique_ptr<Instance> openInstance(Module& module, const std::string& id, std::string& error,
                                       const InstanceOptions& options = {}, bool initialise = true);

class LoadedPlugin {
public:
    // Never fails outright: check the result (operator bool) and error().
    static LoadedPlugin open(const std::string& path, const LoadOptions& options = {});

    LoadedPlugin() = default;
    LoadedPlugin(LoadedPlugin&&) = default;
    LoadedPlugin& operator=(LoadedPlugin&& other) noexcept;
    ~LoadedPlugin() = default;

    // Whether every step so far succeeded (a plug-in opened with
    // initialise = false counts as ready before init()).
    explicit operator bool() const { return instance_ != nullptr && error_.empty(); }
    // What failed, or empty.
    const std::string& error() const { return error_; }

    // Initialises a plug-in opened with initialise = false.
    bool init();

    // Valid while the load succeeded (the module also when only the plug-in failed).
    Module& module() const { return *module_; }
    Instance& instance() const { return *instance_; }
    Instance& operator*() const { return *instance_; }
    Instance* operator->() const { return instance_.get(); }
    bool hasModule() const { return module_ != nullptr; }

private:
    // In this order, so that the plug-in goes before its module.
    std::unique_ptr<Module> module_;
    std::unique_ptr<Instance> instance_;
    std::string error_;
};

} // namespace quolva::host
