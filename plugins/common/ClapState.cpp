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
//   value changed.
#include "ClapBoundary.hpp"

#include "StateCodec.hpp"

#include <algorithm>
#include <cstring>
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

std::vector<double> currentValues(Boundary& b)
{
    std::vector<double> values(b.paramCount, 0.0);
    for (uint32_t i = 0; i < b.paramCount; ++i)
        b.innerParams->get_value(&b.plugin, i, &values[i]);
    return values;
}

bool CLAP_ABI save(const clap_plugin_t* p, const clap_ostream_t* stream)
{
    Boundary* b = Boundary::of(p);
    if (stream == nullptr || stream->write == nullptr)
        return false;
    try
    {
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
