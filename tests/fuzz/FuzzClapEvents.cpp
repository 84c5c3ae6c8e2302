// Fuzzes a CLAP module's input events, in process and in params.flush: any
// sequence of well- and ill-formed events (any type, space, size, id, value,
// time, order) must leave the plug-in running, its output finite for finite
// input, and the host without a fault to report (no malformed output events,
// no unwritten samples). QUOLVA_FUZZ_MODULE names the module.
#include "FuzzCommon.hpp"

#include "quolva/events.h"
#include "quolva/loaded_plugin.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

using namespace quolva;

namespace {

// Never destroyed: the process ends without unloading the module, as the
// module's own statics are gone by the time globals of this file would go.
host::LoadedPlugin* gPlugin = nullptr;
fuzz::Block gBlock;

struct Reader
{
    const uint8_t* data;
    size_t size, pos = 0;
    bool more() const { return pos < size; }
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
    template <class T>
    T value()
    {
        T v {};
        uint8_t raw[sizeof(T)] {};
        for (uint8_t& b : raw)
            b = byte();
        std::memcpy(&v, raw, sizeof v);
        return v;
    }
};

// One list of events from the input.
host::EventList events(Reader& r)
{
    host::EventList list;
    const int count = r.byte() % 12;
    for (int i = 0; i < count && r.more(); ++i)
    {
        const uint8_t kind = r.byte();
        if (kind < 160)
        {
            // A well-formed parameter change; ids and values mostly near the real ones.
            const clap_id id = kind < 128 ? r.byte() % 12 : r.value<clap_id>();
            const double value = kind % 3 == 0 ? r.value<double>() : double(r.value<int16_t>()) / 64.0;
            list.pushParamValue(r.byte() % (fuzz::Block::kFrames + 4), id, value);
        }
        else
        {
            // Anything: header fields and payload from the input, within a real buffer.
            alignas(16) uint8_t raw[256] {};
            const uint32_t claimed = std::max<uint32_t>(sizeof(clap_event_header_t), r.byte());
            for (uint32_t b = sizeof(clap_event_header_t); b < claimed; ++b)
                raw[b] = r.byte();
            clap_event_header_t header;
            header.size = kind % 4 == 0 ? r.value<uint32_t>() % 256 : claimed;
            header.size = std::min<uint32_t>(std::max<uint32_t>(header.size, sizeof header), claimed);
            header.time = r.byte() % (fuzz::Block::kFrames + 4);
            header.space_id = kind % 5 == 0 ? r.value<uint16_t>() : CLAP_CORE_EVENT_SPACE_ID;
            header.type = r.byte() % 16;
            header.flags = r.value<uint32_t>();
            std::memcpy(raw, &header, sizeof header);
            list.pushBytes(raw, header.size);
        }
    }
    return list;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    host::LoadOptions options;
    options.instance.echoProblems = false;
    options.instance.echoLogs = false;
    gPlugin = new host::LoadedPlugin(host::LoadedPlugin::open(fuzz::setting("QUOLVA_FUZZ_MODULE"), options));
    QUOLVA_FUZZ_CHECK(static_cast<bool>(*gPlugin), "the module loads");
    QUOLVA_FUZZ_CHECK((*gPlugin)->activate(48000, 1, fuzz::Block::kFrames), "the plug-in activates");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    host::Instance& p = **gPlugin;
    Reader r { data, size };
    while (r.more())
    {
        const host::EventList in = events(r);
        host::EventList out;
        if (r.byte() % 2 == 0)
        {
            QUOLVA_FUZZ_CHECK(p.startProcessing(), "the plug-in starts processing");
            p.process(gBlock.ip, gBlock.op, fuzz::Block::kFrames, in, &out);
            p.stopProcessing();
            QUOLVA_FUZZ_CHECK(gBlock.finite(), "finite input gives finite output");
        }
        else
        {
            p.flush(in, &out);
        }
    }
    QUOLVA_FUZZ_CHECK(p.problems().empty(), "the host sees no fault of the plug-in");
    return 0;
}
