// The VST3 path of our host: the objects a host gives a plug-in (host
// application, parameter change lists, streams) and the calls a DAW makes, in
// its order: module entry, factory, component created and initialised,
// controller created from the component's controller class id and
// initialised, the component's state handed to the controller, bus
// arrangement, setup, activation, processing.
#include "quolva/vst3.h"

#include "platform.h"

#include "travesty/audio_processor.h"
#include "travesty/bstream.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/factory.h"
#include "travesty/host.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <sys/stat.h>

namespace quolva::host {

namespace {

// Interface ids are compared byte for byte over their full length.
bool sameIid(const v3_tuid a, const v3_tuid b) { return std::memcmp(a, b, sizeof(v3_tuid)) == 0; }

// Calls query_interface through the first table slot; every VST3 object begins with a pointer to a
// table that starts with the FUnknown calls.
template <class T>
v3_result queryOf(T** object, const v3_tuid iid, void** out)
{
    return (*reinterpret_cast<v3_funknown**>(object))->query_interface(object, iid, out);
}
// The answer of one of our objects that has one interface besides FUnknown.
v3_result answer(void* self, const v3_tuid iid, const v3_tuid own, void** obj)
{
    // Hands out self for FUnknown and for the object's own interface; anything else gets a null
    // pointer and V3_NO_INTERFACE.
    if (sameIid(iid, v3_funknown_iid) || sameIid(iid, own))
    {
        *obj = self;
        return V3_OK;
    }
    *obj = nullptr;
    return V3_NO_INTERFACE;
}

// Drops one reference and then nulls the pointer, so a second call on the same variable does
// nothing.
template <class T>
void release(T**& object)
{
    if (object != nullptr)
        (*reinterpret_cast<v3_funknown**>(object))->unref(object);
    object = nullptr;
}

// Converts up to max UTF-16 units, stopping at the first zero; any unit outside 1 to 127 becomes
// '?', so a surrogate pair turns into two question marks.
std::string narrow(const int16_t* text, size_t max)
{
    std::string out;
    for (size_t i = 0; i < max && text[i] != 0; ++i)
        out += text[i] > 0 && text[i] < 128 ? static_cast<char>(text[i]) : '?';
    return out;
}

// Copies a fixed-size field that need not be null-terminated, stopping at the first zero or after
// max bytes.
std::string bounded(const char* text, size_t max) { return std::string(text, strnlen(text, max)); }

// Objects of ours the plug-in only borrows: reference counts are not needed.
uint32_t V3_API noRef(void*) { return 1; }

// ---- host application
struct HostApp {
    // The table pointer comes first, so the address of a HostApp can be passed where the plug-in
    // expects an interface pointer.
    const v3_host_application_cpp* vtbl;
    static v3_result V3_API query(void* self, const v3_tuid iid, void** obj) { return answer(self, iid, v3_host_application_iid, obj); }
    // Copies the fixed name including its terminator into the 128-unit buffer.
    static v3_result V3_API name(void*, v3_str_128 out)
    {
        const char* n = "quolva-host";
        size_t i = 0;
        for (; n[i] != '\0'; ++i)
            out[i] = n[i];
        out[i] = 0;
        return V3_OK;
    }
    // The host creates no objects for the plug-in; every request gets a null pointer and
    // V3_NO_INTERFACE.
    static v3_result V3_API create(void*, v3_tuid, v3_tuid, void** obj)
    {
        *obj = nullptr;
        return V3_NO_INTERFACE;
    }
};
// The table is built once; ref and unref are no-ops because the object lives inside Impl for the
// plug-in's whole life.
const v3_host_application_cpp kHostAppVtbl = [] {
    v3_host_application_cpp v {};
    v.query_interface = HostApp::query;
    v.ref = noRef;
    v.unref = noRef;
    v.app.get_name = HostApp::name;
    v.app.create_instance = HostApp::create;
    return v;
}();

// ---- parameter changes: one queue per parameter, points in order
struct Queue {
    const v3_param_value_queue_cpp* vtbl;
    uint32_t id = 0;
    // Each point is a sample offset within the block and a value, kept in the order they were
    // added.
    std::vector<std::pair<int32_t, double>> points;

    static Queue* of(void* self) { return static_cast<Queue*>(self); }
    static v3_result V3_API query(void* self, const v3_tuid iid, void** obj) { return answer(self, iid, v3_param_value_queue_iid, obj); }
    static v3_param_id V3_API paramId(void* self) { return of(self)->id; }
    static int32_t V3_API count(void* self) { return static_cast<int32_t>(of(self)->points.size()); }
    static v3_result V3_API point(void* self, int32_t idx, int32_t* offset, double* value)
    {
        Queue* q = of(self);
        // An out-of-range index or a null output pointer gives V3_INVALID_ARG and leaves the
        // outputs untouched.
        if (idx < 0 || static_cast<size_t>(idx) >= q->points.size() || offset == nullptr || value == nullptr)
            return V3_INVALID_ARG;
        *offset = q->points[static_cast<size_t>(idx)].first;
        *value = q->points[static_cast<size_t>(idx)].second;
        return V3_OK;
    }
    static v3_result V3_API add(void* self, int32_t offset, double value, int32_t* idx)
    {
        Queue* q = of(self);
        // Points are appended unsorted; the index handed back is that of the new last point.
        q->points.emplace_back(offset, value);
        if (idx != nullptr)
            *idx = static_cast<int32_t>(q->points.size() - 1);
        return V3_OK;
    }
};
const v3_param_value_queue_cpp kQueueVtbl = [] {
    v3_param_value_queue_cpp v {};
    v.query_interface = Queue::query;
    v.ref = noRef;
    v.unref = noRef;
    v.queue.get_param_id = Queue::paramId;
    v.queue.get_point_count = Queue::count;
    v.queue.get_point = Queue::point;
    v.queue.add_point = Queue::add;
    return v;
}();

// A parameter change list whose queues are reused across blocks: only the first used queues are
// live, and the rest are kept allocated for later blocks.
struct Changes {
    const v3_param_changes_cpp* vtbl;
    std::vector<std::unique_ptr<Queue>> queues;
    size_t used = 0;

    // Empties every queue and marks none live, keeping the allocations for the next block.
    void clear()
    {
        for (auto& q : queues)
            q->points.clear();
        used = 0;
    }
    // Finds the live queue for id or takes the next spare one, growing the list only when all are
    // live; with three queues allocated and used at 1, a new id reuses queues[1].
    Queue* queueFor(uint32_t id)
    {
        for (size_t i = 0; i < used; ++i)
            if (queues[i]->id == id)
                return queues[i].get();
        if (used == queues.size())
            queues.push_back(std::unique_ptr<Queue>(new Queue { &kQueueVtbl, 0, {} }));
        Queue* q = queues[used++].get();
        q->id = id;
        return q;
    }
    // Because vtbl is the first member, this object's address serves as the interface pointer.
    v3_param_changes** handle() { return reinterpret_cast<v3_param_changes**>(this); }

    static Changes* of(void* self) { return static_cast<Changes*>(self); }
    static v3_result V3_API query(void* self, const v3_tuid iid, void** obj) { return answer(self, iid, v3_param_changes_iid, obj); }
    static int32_t V3_API count(void* self) { return static_cast<int32_t>(of(self)->used); }
    static v3_param_value_queue** V3_API data(void* self, int32_t idx)
    {
        Changes* c = of(self);
        // An index beyond the live queues gives null, so spare queues are never exposed.
        if (idx < 0 || static_cast<size_t>(idx) >= c->used)
            return nullptr;
        return reinterpret_cast<v3_param_value_queue**>(c->queues[static_cast<size_t>(idx)].get());
    }
    // A null id gives null; otherwise the queue for that id is returned, and its index is found by
    // searching the live queues.
    static v3_param_value_queue** V3_API add(void* self, v3_param_id* id, int32_t* idx)
    {
        Changes* c = of(self);
        if (id == nullptr)
            return nullptr;
        Queue* q = c->queueFor(*id);
        if (idx != nullptr)
            for (size_t i = 0; i < c->used; ++i)
                if (c->queues[i].get() == q)
                    *idx = static_cast<int32_t>(i);
        return reinterpret_cast<v3_param_value_queue**>(q);
    }
};
const v3_param_changes_cpp kChangesVtbl = [] {
    v3_param_changes_cpp v {};
    v.query_interface = Changes::query;
    v.ref = noRef;
    v.unref = noRef;
    v.changes.get_param_count = Changes::count;
    v.changes.get_param_data = Changes::data;
    v.changes.add_param_data = Changes::add;
    return v;
}();

// ---- a stream over memory that moves at most `chunk` bytes per call (0: any)
struct Stream {
    // FUnknown slots followed by the bstream slots, the table layout the plug-in calls through.
    struct Vtbl : v3_funknown { v3_bstream stream; };
    const Vtbl* vtbl;
    std::vector<uint8_t> bytes;
    size_t pos = 0;
    int32_t chunk = 0;

    v3_bstream** handle() { return reinterpret_cast<v3_bstream**>(this); }
    static Stream* of(void* self) { return static_cast<Stream*>(self); }
    // chunk 0 or below means no limit; with chunk 100, a request for 250 bytes is cut to 100.
    int32_t limit(int32_t n) const { return chunk > 0 && n > chunk ? chunk : n; }

    static v3_result V3_API query(void* self, const v3_tuid iid, void** obj) { return answer(self, iid, v3_bstream_iid, obj); }
    // Reads up to the limited size or whatever remains; at the end it returns V3_OK with 0 bytes,
    // which is how a reader sees the end of the stream.
    static v3_result V3_API read(void* self, void* buffer, int32_t size, int32_t* got)
    {
        Stream* s = of(self);
        if (size < 0 || buffer == nullptr)
            return V3_INVALID_ARG;
        const size_t n = std::min(static_cast<size_t>(s->limit(size)), s->bytes.size() - s->pos);
        if (n > 0)
            std::memcpy(buffer, s->bytes.data() + s->pos, n);
        s->pos += n;
        if (got != nullptr)
            *got = static_cast<int32_t>(n);
        return V3_OK;
    }
    // Writes at pos, overwriting existing bytes and growing the buffer as needed; with a chunk set
    // the writer gets a short count and must call again.
    static v3_result V3_API write(void* self, void* buffer, int32_t size, int32_t* wrote)
    {
        Stream* s = of(self);
        if (size < 0 || buffer == nullptr)
            return V3_INVALID_ARG;
        const size_t n = static_cast<size_t>(s->limit(size));
        const auto* b = static_cast<const uint8_t*>(buffer);
        if (s->pos + n > s->bytes.size())
            s->bytes.resize(s->pos + n);
        std::copy(b, b + n, s->bytes.begin() + static_cast<std::ptrdiff_t>(s->pos));
        s->pos += n;
        if (wrote != nullptr)
            *wrote = static_cast<int32_t>(n);
        return V3_OK;
    }
    // SET counts from 0, CUR from pos and any other mode from the end; the target must lie between
    // 0 and the size, so seeking past the end fails instead of growing the buffer.
    static v3_result V3_API seek(void* self, int64_t pos, int32_t mode, int64_t* result)
    {
        Stream* s = of(self);
        const int64_t base = mode == V3_SEEK_SET ? 0 : mode == V3_SEEK_CUR ? static_cast<int64_t>(s->pos)
                                                                           : static_cast<int64_t>(s->bytes.size());
        if (base + pos < 0 || base + pos > static_cast<int64_t>(s->bytes.size()))
            return V3_INVALID_ARG;
        s->pos = static_cast<size_t>(base + pos);
        if (result != nullptr)
            *result = base + pos;
        return V3_OK;
    }
    static v3_result V3_API tell(void* self, int64_t* pos)
    {
        if (pos == nullptr)
            return V3_INVALID_ARG;
        *pos = static_cast<int64_t>(of(self)->pos);
        return V3_OK;
    }
};
const Stream::Vtbl kStreamVtbl = [] {
    Stream::Vtbl v {};
    v.query_interface = Stream::query;
    v.ref = noRef;
    v.unref = noRef;
    v.stream.read = Stream::read;
    v.stream.write = Stream::write;
    v.stream.seek = Stream::seek;
    v.stream.tell = Stream::tell;
    return v;
}();

// A path that stat cannot read counts as not a directory.
bool isDirectory(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == S_IFDIR;
}

} // namespace

// A path that is not a directory is taken as the binary itself. For a bundle such as
// /p/Delay.vst3/ outside Windows, the trailing slash is trimmed and the suffix stripped, giving
// /p/Delay.vst3/Contents/x86_64-linux/Delay.so.
std::string vst3Binary(const std::string& bundle)
{
    if (!isDirectory(bundle))
        return bundle;
    std::string base = bundle;
    // Trailing separators are trimmed so that find_last_of finds the separator before the name
    // rather than one at the end.
    while (!base.empty() && (base.back() == '/' || base.back() == '\\'))
        base.pop_back();
    // Without any separator, npos + 1 wraps to 0, so the whole string is taken as the name.
    std::string name = base.substr(base.find_last_of("/\\") + 1);
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".vst3") == 0)
        name.resize(name.size() - 5);
#if defined(_WIN32)
    return base + "/Contents/x86_64-win/" + name + ".vst3";
#else
    return base + "/Contents/x86_64-linux/" + name + ".so";
#endif
}

// Owns the module and every plug-in object; the initialised and active flags record which calls
// succeeded, so the destructor undoes only those.
struct Vst3Plugin::Impl {
    void* library = nullptr;
    bool (*moduleExit)() = nullptr;
    v3_plugin_factory** factory = nullptr;
    HostApp hostApp { &kHostAppVtbl };
    v3_component** component = nullptr;
    v3_audio_processor** processor = nullptr;
    v3_edit_controller** controller = nullptr;
    bool componentInitialised = false;
    bool controllerInitialised = false;
    ClassInfo info;
    int32_t classes = 0;
    std::string vendor;
    bool active = false;
    int32_t maxBlock = 0;
    // The input and output change lists are reused for every process call.
    Changes input { &kChangesVtbl, {}, 0 };
    Changes output { &kChangesVtbl, {}, 0 };
    std::string error;

    // Teardown runs in reverse of load: stop processing and deactivate, release the processor,
    // terminate and release the controller, then the component and the factory, call the module
    // exit and close the library. It also runs for a half-loaded plug-in when load returns early.
    ~Impl()
    {
        if (active && processor != nullptr)
        {
            v3_cpp_obj(processor)->set_processing(processor, false);
            v3_cpp_obj(component)->set_active(component, false);
        }
        release(processor);
        if (controllerInitialised)
            v3_cpp_obj_terminate(controller);
        release(controller);
        if (componentInitialised)
            v3_cpp_obj_terminate(component);
        release(component);
        release(factory);
        if (moduleExit != nullptr)
            moduleExit();
        if (library != nullptr)
            platform::closeLibrary(library);
    }
};

Vst3Plugin::Vst3Plugin(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
Vst3Plugin::~Vst3Plugin() = default;

std::unique_ptr<Vst3Plugin> Vst3Plugin::load(const std::string& bundle, std::string& error)
{
    // d is owned by a unique_ptr, so every early return below tears down whatever was set up so
    // far.
    auto d = std::make_unique<Impl>();
    const std::string binary = vst3Binary(bundle);
    d->library = platform::openLibrary(binary, error);
    if (d->library == nullptr)
        return nullptr;
#if defined(_WIN32)
    auto entry = reinterpret_cast<bool (*)()>(platform::findSymbol(d->library, "InitDll"));
    d->moduleExit = reinterpret_cast<bool (*)()>(platform::findSymbol(d->library, "ExitDll"));
    // On Windows the entry point is optional, and only an entry that exists and fails is fatal.
    if (entry != nullptr && !entry())
#else
    auto entry = reinterpret_cast<bool (*)(void*)>(platform::findSymbol(d->library, "ModuleEntry"));
    d->moduleExit = reinterpret_cast<bool (*)()>(platform::findSymbol(d->library, "ModuleExit"));
    // Outside Windows, both ModuleEntry and ModuleExit must exist.
    if (entry == nullptr || d->moduleExit == nullptr)
    {
        error = binary + ": no ModuleEntry/ModuleExit";
        return nullptr;
    }
    if (!entry(d->library))
#endif
    {
        // The exit function is cleared so the destructor does not call ModuleExit for a module
        // whose entry failed.
        d->moduleExit = nullptr;
        error = binary + ": module entry failed";
        return nullptr;
    }
    auto getFactory = reinterpret_cast<const void* (*)()>(platform::findSymbol(d->library, "GetPluginFactory"));
    if (getFactory == nullptr || (d->factory = static_cast<v3_plugin_factory**>(const_cast<void*>(getFactory()))) == nullptr)
    {
        error = binary + ": no plug-in factory";
        return nullptr;
    }

    v3_factory_info finfo {};
    if (v3_cpp_obj(d->factory)->get_factory_info(d->factory, &finfo) == V3_OK)
        d->vendor = bounded(finfo.vendor, sizeof finfo.vendor);

    v3_plugin_factory_2** factory2 = nullptr;
    // The second factory interface is optional; if the query fails it stays null and the extra
    // class details are skipped.
    queryOf(d->factory, v3_plugin_factory_2_iid, reinterpret_cast<void**>(&factory2));
    d->classes = v3_cpp_obj(d->factory)->num_classes(d->factory);
    v3_tuid classId {};
    bool found = false;
    // The first class whose category is "Audio Module Class" is used, while classes still counts
    // every class the factory lists.
    for (int32_t i = 0; i < d->classes && !found; ++i)
    {
        v3_class_info ci {};
        if (v3_cpp_obj(d->factory)->get_class_info(d->factory, i, &ci) != V3_OK)
            continue;
        if (std::strncmp(ci.category, "Audio Module Class", sizeof ci.category) != 0)
            continue;
        found = true;
        std::memcpy(classId, ci.class_id, sizeof classId);
        d->info.name = bounded(ci.name, sizeof ci.name);
        d->info.category = bounded(ci.category, sizeof ci.category);
        if (factory2 != nullptr)
        {
            v3_class_info_2 c2 {};
            if (v3_cpp_obj(factory2)->get_class_info_2(factory2, i, &c2) == V3_OK)
            {
                d->info.subCategories = bounded(c2.sub_categories, sizeof c2.sub_categories);
                d->info.vendor = bounded(c2.vendor, sizeof c2.vendor);
                d->info.version = bounded(c2.version, sizeof c2.version);
                d->info.sdkVersion = bounded(c2.sdk_version, sizeof c2.sdk_version);
                d->info.flags = c2.class_flags;
            }
        }
    }
    // The second factory interface is only needed in the loop above, so its reference is dropped
    // here.
    release(factory2);
    if (!found)
    {
        error = binary + ": no audio module class";
        return nullptr;
    }

    // The host application inside Impl is the context given to both the component and the
    // controller.
    auto* context = reinterpret_cast<v3_funknown**>(&d->hostApp);
    if (v3_cpp_obj(d->factory)->create_instance(d->factory, classId, v3_component_iid,
                                                reinterpret_cast<void**>(&d->component)) != V3_OK
        || d->component == nullptr)
    {
        error = binary + ": the factory made no component";
        return nullptr;
    }
    if (v3_cpp_obj_initialize(d->component, context) != V3_OK)
    {
        error = binary + ": the component did not initialise";
        return nullptr;
    }
    // From here on, the destructor terminates the component as well as releasing it.
    d->componentInitialised = true;
    if (queryOf(d->component, v3_audio_processor_iid, reinterpret_cast<void**>(&d->processor)) != V3_OK
        || d->processor == nullptr)
    {
        error = binary + ": the component has no audio processor";
        return nullptr;
    }

    // The controller: the component itself, or the class it names.
    if (queryOf(d->component, v3_edit_controller_iid, reinterpret_cast<void**>(&d->controller)) != V3_OK)
    {
        // The pointer is reset so that a failed query leaves nothing for the destructor to
        // release.
        d->controller = nullptr;
        v3_tuid controllerId {};
        if (v3_cpp_obj(d->component)->get_controller_class_id(d->component, controllerId) == V3_OK
            && v3_cpp_obj(d->factory)->create_instance(d->factory, controllerId, v3_edit_controller_iid,
                                                       reinterpret_cast<void**>(&d->controller)) == V3_OK
            && d->controller != nullptr)
        {
            if (v3_cpp_obj_initialize(d->controller, context) != V3_OK)
            {
                error = binary + ": the controller did not initialise";
                return nullptr;
            }
            d->controllerInitialised = true;
        }
        else
        {
            d->controller = nullptr;
            error = binary + ": no edit controller";
            return nullptr;
        }
    }

    std::unique_ptr<Vst3Plugin> plugin(new Vst3Plugin(std::move(d)));
    // A host shows the component's state in the controller from the start.
    std::vector<uint8_t> state;
    // The component's state is copied into the controller; if either step fails, loading still
    // succeeds.
    if (plugin->saveState(state) == V3_OK)
        plugin->loadControllerState(state);
    return plugin;
}

const Vst3Plugin::ClassInfo& Vst3Plugin::info() const { return d->info; }
int32_t Vst3Plugin::classCount() const { return d->classes; }
std::string Vst3Plugin::factoryVendor() const { return d->vendor; }
const std::string& Vst3Plugin::lastError() const { return d->error; }

// Buses whose info cannot be read are skipped, so positions in the result can differ from the
// plug-in's bus indices.
std::vector<Vst3Plugin::Bus> Vst3Plugin::buses(bool input) const
{
    std::vector<Bus> out;
    const int32_t dir = input ? V3_INPUT : V3_OUTPUT;
    const int32_t n = v3_cpp_obj(d->component)->get_bus_count(d->component, V3_AUDIO, dir);
    for (int32_t i = 0; i < n; ++i)
    {
        v3_bus_info bi {};
        if (v3_cpp_obj(d->component)->get_bus_info(d->component, V3_AUDIO, dir, i, &bi) != V3_OK)
            continue;
        out.push_back({ narrow(bi.bus_name, 128), bi.channel_count, bi.bus_type, bi.flags });
    }
    return out;
}

std::vector<Vst3Plugin::ParamInfo> Vst3Plugin::params() const
{
    std::vector<ParamInfo> out;
    // Parameters are read from the controller, and those whose info fails are skipped.
    const int32_t n = v3_cpp_obj(d->controller)->get_parameter_count(d->controller);
    for (int32_t i = 0; i < n; ++i)
    {
        v3_param_info pi {};
        if (v3_cpp_obj(d->controller)->get_parameter_info(d->controller, i, &pi) != V3_OK)
            continue;
        out.push_back({ pi.param_id, narrow(pi.title, 128), narrow(pi.short_title, 128), narrow(pi.units, 128),
                        pi.step_count, pi.default_normalised_value, pi.flags });
    }
    return out;
}

// Matches the exact title or the decimal id, first match wins; each call fetches the whole list
// again.
std::optional<Vst3Plugin::ParamInfo> Vst3Plugin::findParam(const std::string& titleOrId) const
{
    for (const ParamInfo& p : params())
        if (p.title == titleOrId || std::to_string(p.id) == titleOrId)
            return p;
    return std::nullopt;
}

double Vst3Plugin::toPlain(uint32_t id, double normalised) const
{
    return v3_cpp_obj(d->controller)->normalised_parameter_to_plain(d->controller, id, normalised);
}
double Vst3Plugin::toNormalised(uint32_t id, double plain) const
{
    return v3_cpp_obj(d->controller)->plain_parameter_to_normalised(d->controller, id, plain);
}
std::optional<std::string> Vst3Plugin::valueText(uint32_t id, double normalised) const
{
    v3_str_128 text {};
    if (v3_cpp_obj(d->controller)->get_parameter_string_for_value(d->controller, id, normalised, text) != V3_OK)
        return std::nullopt;
    return narrow(text, 128);
}
std::optional<double> Vst3Plugin::textValue(uint32_t id, const std::string& text) const
{
    // Each byte is widened into one 16-bit unit, so only ASCII text converts character for
    // character.
    std::vector<int16_t> wide(text.begin(), text.end());
    wide.push_back(0);
    double value = 0.0;
    if (v3_cpp_obj(d->controller)->get_parameter_value_for_string(d->controller, id, wide.data(), &value) != V3_OK)
        return std::nullopt;
    return value;
}
double Vst3Plugin::controllerValue(uint32_t id) const
{
    return v3_cpp_obj(d->controller)->get_parameter_normalised(d->controller, id);
}
bool Vst3Plugin::setControllerValue(uint32_t id, double normalised)
{
    return v3_cpp_obj(d->controller)->set_parameter_normalised(d->controller, id, normalised) == V3_OK;
}

// Asks for one input bus and one output bus, each carrying left and right.
bool Vst3Plugin::setStereo()
{
    v3_speaker_arrangement in = V3_SPEAKER_L | V3_SPEAKER_R, out = V3_SPEAKER_L | V3_SPEAKER_R;
    return v3_cpp_obj(d->processor)->set_bus_arrangements(d->processor, &in, 1, &out, 1) == V3_OK;
}

// Calls come in the order setup_processing, activate each audio bus, set_active and
// set_processing. An already active plug-in returns true without taking the new rate or block
// size.
bool Vst3Plugin::activate(double sampleRate, int32_t maxBlock)
{
    if (d->active)
        return true;
    v3_process_setup setup { V3_REALTIME, V3_SAMPLE_32, maxBlock, sampleRate };
    if (v3_cpp_obj(d->processor)->setup_processing(d->processor, &setup) != V3_OK)
    {
        d->error = "setup_processing refused";
        return false;
    }
    for (int32_t dir : { V3_INPUT, V3_OUTPUT })
        for (int32_t i = 0, n = v3_cpp_obj(d->component)->get_bus_count(d->component, V3_AUDIO, dir); i < n; ++i)
            v3_cpp_obj(d->component)->activate_bus(d->component, V3_AUDIO, dir, i, true);
    // If set_active fails, the buses stay activated and the plug-in remains marked inactive.
    if (v3_cpp_obj(d->component)->set_active(d->component, true) != V3_OK)
    {
        d->error = "set_active refused";
        return false;
    }
    // The result of set_processing is not checked; the plug-in counts as active once set_active
    // succeeds.
    v3_cpp_obj(d->processor)->set_processing(d->processor, true);
    d->active = true;
    d->maxBlock = maxBlock;
    return true;
}

void Vst3Plugin::deactivate()
{
    if (!d->active)
        return;
    v3_cpp_obj(d->processor)->set_processing(d->processor, false);
    v3_cpp_obj(d->component)->set_active(d->component, false);
    d->active = false;
}

bool Vst3Plugin::isActive() const { return d->active; }

// Each change is appended to its parameter's queue in the order given, so callers pass changes
// sorted by offset within each parameter.
int32_t Vst3Plugin::process(const float* const in[2], float* const out[2], int32_t frames,
                            const std::vector<Change>& changes, bool outputList, std::vector<Change>* reported)
{
    d->input.clear();
    d->output.clear();
    for (const Change& c : changes)
        d->input.queueFor(c.id)->points.emplace_back(c.offset, c.value);

    // Null buffers: the host passes no buses (as hosts do for a block of
    // parameter changes only).
    float* inputs[2] { in ? const_cast<float*>(in[0]) : nullptr, in ? const_cast<float*>(in[1]) : nullptr };
    float* outputs[2] { out ? out[0] : nullptr, out ? out[1] : nullptr };
    v3_audio_bus_buffers inBus {};
    inBus.num_channels = 2;
    inBus.channel_buffers_32 = inputs;
    v3_audio_bus_buffers outBus {};
    outBus.num_channels = 2;
    outBus.channel_buffers_32 = outputs;

    v3_process_data data {};
    data.process_mode = V3_REALTIME;
    data.symbolic_sample_size = V3_SAMPLE_32;
    data.nframes = frames;
    data.num_input_buses = in ? 1 : 0;
    data.num_output_buses = out ? 1 : 0;
    data.inputs = in ? &inBus : nullptr;
    data.outputs = out ? &outBus : nullptr;
    data.input_params = d->input.handle();
    // Without outputList the plug-in gets no output list, so nothing is reported.
    data.output_params = outputList ? d->output.handle() : nullptr;
    const int32_t result = v3_cpp_obj(d->processor)->process(d->processor, &data);
    // Reported points are appended queue by queue, so points of different parameters are grouped
    // rather than sorted by offset.
    if (reported != nullptr)
        for (size_t i = 0; i < d->output.used; ++i)
            for (const auto& point : d->output.queues[i]->points)
                reported->push_back({ d->output.queues[i]->id, point.first, point.second });
    return result;
}

// The stream starts empty; bytes receives whatever was written, even when get_state fails.
int32_t Vst3Plugin::saveState(std::vector<uint8_t>& bytes, int32_t chunk)
{
    Stream s { &kStreamVtbl, {}, 0, chunk };
    const int32_t r = v3_cpp_obj(d->component)->get_state(d->component, s.handle());
    bytes = std::move(s.bytes);
    return r;
}

// The component gets the bytes first; only if it accepts them does the controller get a fresh
// stream over the same bytes, read from the start.
int32_t Vst3Plugin::loadState(const std::vector<uint8_t>& bytes, int32_t chunk)
{
    Stream s { &kStreamVtbl, bytes, 0, chunk };
    const int32_t r = v3_cpp_obj(d->component)->set_state(d->component, s.handle());
    if (r != V3_OK)
        return r;
    Stream forController { &kStreamVtbl, bytes, 0, chunk };
    return v3_cpp_obj(d->controller)->set_component_state(d->controller, forController.handle());
}

int32_t Vst3Plugin::loadControllerState(const std::vector<uint8_t>& bytes)
{
    // A chunk of 0 lets each read take everything that is left.
    Stream s { &kStreamVtbl, bytes, 0, 0 };
    return v3_cpp_obj(d->controller)->set_component_state(d->controller, s.handle());
}

bool renderVst3(Vst3Plugin& plugin, const AudioBuffer& input, double sampleRate, uint32_t blockSize,
                const std::vector<TimedParamChange>& changes, AudioBuffer& output, std::string* error,
                bool outputList)
{
    auto fail = [&](const std::string& why) {
        if (error != nullptr)
            *error = why;
        return false;
    };
    // The upper bound keeps the block size within int32_t for activate and process.
    if (blockSize == 0 || blockSize > 0x7fffffffu || !(sampleRate > 0.0))
        return fail("render needs a positive sample rate and block size");
    if (input.left.size() != input.right.size())
        return fail("input channels differ in length");
    const size_t total = input.frames();
    std::vector<int64_t> frameOf;
    std::vector<size_t> order;
    if (!scheduleChanges(changes, sampleRate, total, frameOf, order, error))
        return false;

    plugin.deactivate();
    // The result of setStereo is not checked; activation goes ahead either way.
    plugin.setStereo();
    if (!plugin.activate(sampleRate, static_cast<int32_t>(blockSize)))
        return fail(plugin.lastError());
    output.sampleRate = sampleRate;
    output.resize(total);
    size_t next = 0;
    std::vector<Vst3Plugin::Change> block;
    for (size_t pos = 0; pos < total; pos += blockSize)
    {
        const size_t frames = std::min<size_t>(blockSize, total - pos);
        block.clear();
        while (next < order.size() && static_cast<size_t>(frameOf[order[next]]) < pos + frames)
        {
            const TimedParamChange& c = changes[order[next]];
            // Offsets are counted from the block start, and values are converted from plain to
            // normalised through the controller, since VST3 processors take normalised values.
            block.push_back({ c.id, static_cast<int32_t>(static_cast<size_t>(frameOf[order[next]]) - pos),
                              plugin.toNormalised(c.id, c.value) });
            ++next;
        }
        const float* in[2] { input.left.data() + pos, input.right.data() + pos };
        float* out[2] { output.left.data() + pos, output.right.data() + pos };
        // No reported list is passed, so output changes the plug-in writes are not kept, and the
        // process result is not checked.
        plugin.process(in, out, static_cast<int32_t>(frames), block, outputList);
    }
    plugin.deactivate();
    return true;
}

} // namespace quolva::host
