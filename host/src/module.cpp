/*
 * Loads a CLAP module file and exposes the plug-in factory it exports. `load` checks the path,
 * opens the library, finds `clap_entry`, checks its CLAP version and its function pointers, runs
 * `init` through a per-handle reference count, and then fetches the plug-in factory. The
 * destructor releases that count, calls `deinit` when the count reaches zero, and always closes
 * the library. The descriptor queries go straight to the factory. `descriptorProblems` lists what
 * is wrong with one descriptor.
 */
#include "quolva/module.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

#include "platform.h"

namespace quolva::host {

namespace {

// The operating system hands out one library handle per file, however often it is
// opened; `init` and `deinit` must run once per loaded file, so Modules sharing a
// handle share one init/deinit pair.
// Made once and never destroyed: a Module may be unloaded from another
// object's destructor at exit, after the globals of this file are gone.
std::mutex& gInitMutexRef() { static auto* m = new std::mutex; return *m; }
// Maps each library handle to the number of live Modules that got past `init` on it. An entry is
// erased when its count falls back to zero, so a later load of the same file runs `init` again.
std::map<void*, unsigned>& gInitCountRef() { static auto* m = new std::map<void*, unsigned>; return *m; }

} // namespace

// Formats as major.minor.revision, for example "1.2.0".
std::string versionString(const clap_version_t& v)
{
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.revision);
}

// On any failure this returns nullptr and fills `error`. Until `entry_` is set, each failure
// branch closes the library itself. After that point the destructor releases the init count and
// the library.
std::unique_ptr<Module> Module::load(const std::string& path, std::string& error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (path.empty()) {
        error = "no module path given";
        return nullptr;
    }
    if (!fs::exists(path, ec)) {
        error = "no such file: " + path;
        return nullptr;
    }
    if (fs::is_directory(path, ec)) {
        error = path + " is a directory, not a CLAP module file";
        return nullptr;
    }
    // An absolute path keeps the loader from searching its library path for a bare
    // file name, and is what `init` should be told.
    fs::path abs = fs::absolute(fs::path(path), ec);
    // If `absolute` fails, `ec` is set and the path is kept as given. `lexically_normal` folds
    // away "." and ".." parts, so "/a/./b/../c.so" becomes "/a/c.so".
    const std::string absPath = ec ? path : abs.lexically_normal().string();

    std::unique_ptr<Module> m(new Module());
    m->path_ = absPath;

    std::string why;
    m->library_ = platform::openLibrary(absPath, why);
    if (!m->library_) {
        error = "cannot load " + path + ": " + why;
        return nullptr;
    }

    auto* entry = static_cast<const clap_plugin_entry_t*>(platform::findSymbol(m->library_, "clap_entry"));
    if (!entry) {
        error = path + " exports no clap_entry (not a CLAP module)";
        // The handle is closed and nulled here because the destructor runs when `m` goes out of
        // scope; with a null `library_` it returns at once instead of closing the handle a second
        // time.
        platform::closeLibrary(m->library_);
        m->library_ = nullptr;
        return nullptr;
    }
    if (!clap_version_is_compatible(entry->clap_version)) {
        error = path + " was built for CLAP " + versionString(entry->clap_version)
                + ", which this host (CLAP " + versionString(CLAP_VERSION) + ") cannot load";
        platform::closeLibrary(m->library_);
        m->library_ = nullptr;
        return nullptr;
    }
    if (!entry->init || !entry->deinit || !entry->get_factory) {
        error = path + ": clap_entry has a null init, deinit or get_factory";
        platform::closeLibrary(m->library_);
        m->library_ = nullptr;
        return nullptr;
    }

    {
        std::lock_guard<std::mutex> lock(gInitMutexRef());
        // `operator[]` inserts a zero the first time a handle is seen. A zero count means no live
        // Module has run `init` on this handle.
        unsigned& count = gInitCountRef()[m->library_];
        // Only the first Module on a handle calls `init`. If `init` fails, the zero entry is
        // erased so the map keeps no stale handle.
        if (count == 0 && !entry->init(absPath.c_str())) {
            gInitCountRef().erase(m->library_);
            error = path + ": clap_entry.init failed";
            platform::closeLibrary(m->library_);
            m->library_ = nullptr;
            return nullptr;
        }
        // The count rises only after `init` succeeded or had already run. A second Module for the
        // same file takes it from 1 to 2 without calling `init`.
        ++count;
    }
    // `entry_` is set only once the count has been taken, so the destructor decrements only for
    // Modules that were counted.
    m->entry_ = entry;

    m->factory_ = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (!m->factory_ || !m->factory_->get_plugin_count || !m->factory_->get_plugin_descriptor
        || !m->factory_->create_plugin) {
        error = path + " offers no usable plug-in factory";
        return nullptr; // the destructor deinits and unloads
    }
    return m;
}

Module::~Module()
{
    if (!library_)
        return;
    if (entry_) {
        std::lock_guard<std::mutex> lock(gInitMutexRef());
        auto it = gInitCountRef().find(library_);
        // Only the last Module on a handle calls `deinit`. With two Modules, the first destructor
        // takes the count from 2 to 1 and the second takes it from 1 to 0 and calls `deinit`. This
        // happens under the lock and before the library is closed.
        if (it != gInitCountRef().end() && --it->second == 0) {
            gInitCountRef().erase(it);
            entry_->deinit();
        }
    }
    platform::closeLibrary(library_);
}

uint32_t Module::pluginCount() const
{
    // `load` returns a Module only after checking that `factory_` and its three functions are
    // non-null, so this dereference depends on that check.
    return factory_->get_plugin_count(factory_);
}

const clap_plugin_descriptor_t* Module::descriptor(uint32_t index) const
{
    // An index equal to the count or above it gives nullptr without asking the factory.
    if (index >= pluginCount())
        return nullptr;
    return factory_->get_plugin_descriptor(factory_, index);
}

// Scans in factory order and compares case-sensitively. The first match wins, and null descriptors
// or ids are skipped.
const clap_plugin_descriptor_t* Module::findDescriptor(const std::string& id) const
{
    const uint32_t n = pluginCount();
    for (uint32_t i = 0; i < n; ++i) {
        const clap_plugin_descriptor_t* d = factory_->get_plugin_descriptor(factory_, i);
        if (d && d->id && id == d->id)
            return d;
    }
    return nullptr;
}

// The ids come in factory index order. Entries with a null descriptor or id are left out, so the
// result can be shorter than `pluginCount()`.
std::vector<std::string> Module::pluginIds() const
{
    std::vector<std::string> ids;
    const uint32_t n = pluginCount();
    for (uint32_t i = 0; i < n; ++i) {
        const clap_plugin_descriptor_t* d = factory_->get_plugin_descriptor(factory_, i);
        if (d && d->id)
            ids.emplace_back(d->id);
    }
    return ids;
}

std::vector<std::string> descriptorProblems(const clap_plugin_descriptor_t* desc)
{
    // Every problem found is collected rather than stopping at the first. An empty result means
    // none were found.
    std::vector<std::string> out;
    if (!desc) {
        out.emplace_back("plug-in descriptor is null");
        return out;
    }
    if (!clap_version_is_compatible(desc->clap_version))
        out.push_back("descriptor declares incompatible CLAP version " + versionString(desc->clap_version));
    // The message tells a null pointer apart from an empty string.
    if (!desc->id || !*desc->id)
        out.emplace_back(std::string("descriptor id is ") + (desc->id ? "empty" : "null"));
    if (!desc->name || !*desc->name)
        out.emplace_back(std::string("descriptor name is ") + (desc->name ? "empty" : "null"));
    // Optional fields: hosts commonly print them without a null check.
    const std::pair<const char*, const char*> optional[] = {
        {"vendor", desc->vendor},           {"url", desc->url},
        {"manual_url", desc->manual_url},   {"support_url", desc->support_url},
        {"version", desc->version},         {"description", desc->description},
    };
    for (const auto& [field, value] : optional)
        if (!value)
            out.push_back(std::string("descriptor ") + field + " is null");
    // Only the list pointer is checked; the entries in the list are not.
    if (!desc->features)
        out.emplace_back("descriptor features list is null");
    return out;
}

} // namespace quolva::host
