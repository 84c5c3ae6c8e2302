// Saving and loading the plug-in's state through streams that can move at
// most `chunk` bytes per call, as some hosts' streams do.

#include <algorithm>
#include <cstring>

#include "instance_impl.h"

namespace quolva::host {

namespace {

// Adapts a byte vector to clap_ostream_t; the interface's ctx points back at this object so the
// static callback can find it.
struct OutStream {
    clap_ostream_t iface;
    std::vector<uint8_t>* data;
    size_t chunk;
    Instance::Impl* d;

    // Appends at most chunk bytes per call, with 0 meaning no limit, and returns the count, so the
    // plug-in must loop; with chunk 16, a 40-byte write takes calls of 16, 16 and 8.
    static int64_t CLAP_ABI writeCb(const clap_ostream_t* s, const void* buffer, uint64_t size)
    {
        auto* self = static_cast<OutStream*>(s->ctx);
        // A zero-size write returns before the null check, so a null buffer with size 0 is not
        // reported.
        if (size == 0)
            return 0;
        if (!buffer) {
            self->d->problem("state save: write called with a null buffer");
            return -1;
        }
        uint64_t n = size;
        if (self->chunk && n > self->chunk)
            n = self->chunk;
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        self->data->insert(self->data->end(), bytes, bytes + n);
        return int64_t(n);
    }
};

struct InStream {
    clap_istream_t iface;
    const std::vector<uint8_t>* data;
    size_t pos;
    size_t chunk;
    Instance::Impl* d;

    static int64_t CLAP_ABI readCb(const clap_istream_t* s, void* buffer, uint64_t size)
    {
        auto* self = static_cast<InStream*>(s->ctx);
        // Reads the smallest of the request, the bytes left and chunk; once pos reaches the end
        // the result is 0, which tells the plug-in the data is exhausted.
        uint64_t n = std::min<uint64_t>(size, self->data->size() - self->pos);
        if (self->chunk && n > self->chunk)
            n = self->chunk;
        if (n == 0)
            return 0;
        if (!buffer) {
            self->d->problem("state load: read called with a null buffer");
            return -1;
        }
        std::memcpy(buffer, self->data->data() + self->pos, size_t(n));
        self->pos += size_t(n);
        return int64_t(n);
    }
};

} // namespace

bool Instance::hasState() const { return d->state != nullptr; }

bool Instance::saveState(std::vector<uint8_t>& data, size_t chunk)
{
    d->clearError();
    // The output starts empty, so saved bytes never mix with earlier contents of data.
    data.clear();
    if (!d->state || !d->state->save)
        return d->fail("the plug-in has no clap.state");
    OutStream os{{nullptr, &OutStream::writeCb}, &data, chunk, d.get()};
    // ctx can only point at os once os exists, so it is set after construction; the stream lives
    // only for the duration of the save call.
    os.iface.ctx = &os;
    if (!d->state->save(d->plugin, &os.iface))
        return d->fail("the plug-in refused to save its state");
    return true;
}

bool Instance::loadState(const std::vector<uint8_t>& data, size_t chunk)
{
    d->clearError();
    if (!d->state || !d->state->load)
        return d->fail("the plug-in has no clap.state");
    // Reading starts at offset 0 of data.
    InStream is{{nullptr, &InStream::readCb}, &data, 0, chunk, d.get()};
    is.iface.ctx = &is;
    if (!d->state->load(d->plugin, &is.iface))
        return d->fail("the plug-in refused the state");
    return true;
}

} // namespace quolva::host
