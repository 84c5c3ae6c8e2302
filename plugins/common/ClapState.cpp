// State save and load in front of the framework's wrapper (version 1.6), which
// ignores partial writes (it writes the buffer's start again and reports
// success), accepts short reads, empty and junk streams as success, parses
// numbers in the process locale, and asks the host to rescan values and texts
// after every load. Here:
// - save writes everything through streams that take a few bytes at a time
//   and reports a failing stream;
// - load reads the whole stream and rejects empty, truncated or malformed
//   data without touching a parameter; numbers read the same in every locale;
// - after a load the host is asked to rescan values only, and only when a
//   value changed;
// - a load while processing hands the values to the audio thread, and a save
//   while processing writes the values of the audio thread's last block (the
//   wrapper would set and read the engine's fields from the main thread while
//   the audio thread runs it).
#include "ClapBoundary.hpp"

#include "StateCodec.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <new>
#include <string>
#include <vector>

namespace quolva::clap {

namespace {

// The host's stream writes a few bytes at a time, or fails.
bool writeAll(const clap_ostream_t* stream, const char* data, size_t size)
{
    while (size > 0)
    {
        const int64_t written = stream->write(stream, data, size);
        if (written <= 0 || static_cast<uint64_t>(written) > size)
            return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

struct MemoryOut
{
    clap_ostream_t stream;
    std::string bytes;

    MemoryOut() : stream { this, &MemoryOut::write } {}

    static int64_t CLAP_ABI write(const clap_ostream_t* s, const void* buffer, uint64_t size)
    {
        auto* self = static_cast<MemoryOut*>(s->ctx);
        self->bytes.append(static_cast<const char*>(buffer), static_cast<size_t>(size));
        return static_cast<int64_t>(size);
    }
};

struct MemoryIn
{
    clap_istream_t stream;
    const std::string& bytes;
    size_t offset = 0;

    explicit MemoryIn(const std::string& b) : stream { this, &MemoryIn::read }, bytes(b) {}

    static int64_t CLAP_ABI read(const clap_istream_t* s, void* buffer, uint64_t size)
    {
        auto* self = static_cast<MemoryIn*>(s->ctx);
        const size_t n = static_cast<size_t>(std::min<uint64_t>(size, self->bytes.size() - self->offset));
        std::memcpy(buffer, self->bytes.data() + self->offset, n);
        self->offset += n;
        return static_cast<int64_t>(n);
    }
};

bool readAll(const clap_istream_t* stream, std::string& bytes)
{
    return state::readWhole([stream](char* buffer, size_t size) { return stream->read(stream, buffer, size); }, bytes);
}

// The values as params.get_value answers them (while processing: as of the
// audio thread's last block).
std::vector<double> currentValues(Boundary& b)
{
    std::vector<double> values(b.paramCount, 0.0);
    for (uint32_t i = 0; i < b.paramCount; ++i)
        b.params.get_value(&b.plugin, i, &values[i]);
    return values;
}

// While the plug-in is processing, the audio thread runs the engine (the
// wrapper would set the values on it from this thread at the same time), so
// the values go to the audio thread as parameter changes before the events of
// its next process call. The main thread waits (at most half a second) until
// they are in, so that what the host reads or saves next holds them; a host
// that stopped processing meanwhile has no audio thread in the engine, and
// they are applied here.
bool loadWhileProcessing(Boundary& b, const std::vector<state::Value>& values)
{
    const std::vector<double> before = currentValues(b);
    Boundary::PendingState& pending = b.pendingState;
    {
        std::lock_guard<std::mutex> lock(pending.lock);
        std::array<bool, DISTRHO::kParamCount> seen {};
        pending.count = 0;
        // The last value of each parameter, in the order of the parameters.
        std::array<double, DISTRHO::kParamCount> last {};
        for (const state::Value& v : values)
        {
            const uint32_t index = indexOf(DISTRHO::kParams, v.symbol.c_str());
            if (index < DISTRHO::kParamCount)
            {
                seen[index] = true;
                last[index] = v.value;
            }
        }
        for (uint32_t i = 0; i < DISTRHO::kParamCount; ++i)
        {
            if (!seen[i])
                continue;
            clap_event_param_value_t& ev = pending.events[pending.count++];
            ev = {};
            ev.header = { sizeof(clap_event_param_value_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
            ev.param_id = i;
            ev.note_id = -1;
            ev.port_index = -1;
            ev.channel = -1;
            ev.key = -1;
            ev.value = last[i];
        }
        pending.ready.store(true, std::memory_order_release);
    }
    for (int waited = 0; waited < 500 && pending.ready.load(std::memory_order_acquire); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (pending.ready.load(std::memory_order_acquire) && !b.processing.load())
        flushOutsideProcess(b, nullptr, nullptr);
    if (currentValues(b) != before)
        rescanValues(b);
    return true;
}

bool CLAP_ABI save(const clap_plugin_t* p, const clap_ostream_t* stream)
{
    Boundary* b = Boundary::of(p);
    if (stream == nullptr || stream->write == nullptr)
        return false;
    try
    {
        // While processing, the wrapper would read the engine's fields as the
        // audio thread writes them: the state is written here, the same bytes,
        // from the values of the audio thread's last block.
        if (b->processing.load())
        {
            const std::vector<double> values = currentValues(*b);
            const std::string bytes = state::savedBytes(DISTRHO::kParams, DISTRHO::kParamCount, values.data());
            return writeAll(stream, bytes.data(), bytes.size());
        }
        MemoryOut memory;
        if (!b->innerState->save(p, &memory.stream))
            return false;
        return writeAll(stream, memory.bytes.data(), memory.bytes.size());
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

bool CLAP_ABI load(const clap_plugin_t* p, const clap_istream_t* stream)
{
    Boundary* b = Boundary::of(p);
    if (stream == nullptr || stream->read == nullptr)
        return false;
    try
    {
        std::string bytes;
        std::vector<state::Value> values;
        if (!readAll(stream, bytes) || !state::parse(bytes, values))
            return false;

        if (b->processing.load())
            return loadWhileProcessing(*b, values);

        const std::vector<double> before = currentValues(*b);
        const std::string canonical = state::frameworkBytes(values);
        MemoryIn memory(canonical);
        b->loadingState = true;
        const bool loaded = b->innerState->load(p, &memory.stream);
        b->loadingState = false;
        if (loaded && currentValues(*b) != before)
            rescanValues(*b);
        return loaded;
    }
    catch (const std::bad_alloc&)
    {
        b->loadingState = false;
        return false;
    }
}

} // namespace

const clap_plugin_state_t kState { save, load };

} // namespace quolva::clap
