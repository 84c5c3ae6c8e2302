// Fuzzes a CLAP module's state loading with the bytes a host hands back:
// a rejected state changes no parameter; an accepted one saves back to bytes
// that load (into a second instance) to the same values; the plug-in then
// still processes finite input to finite output. QUOLVA_FUZZ_MODULE names the
// module.
#include "FuzzCommon.hpp"

#include "quolva/loaded_plugin.h"

#include <cstdint>

using namespace quolva;

namespace {

// Never destroyed: the process ends without unloading the module, as the
// module's own statics are gone by the time globals of this file would go.
host::LoadedPlugin* gPlugin = nullptr;
host::LoadedPlugin* gChecker = nullptr;
fuzz::Block gBlock;

std::vector<double> values(host::Instance& p)
{
    std::vector<double> out;
    for (const host::ParamInfo& info : p.params())
        out.push_back(p.getValue(info.id).value_or(-1.0));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    host::LoadOptions options;
    options.instance.echoProblems = false;
    options.instance.echoLogs = false;
    const std::string path = fuzz::setting("QUOLVA_FUZZ_MODULE");
    gPlugin = new host::LoadedPlugin(host::LoadedPlugin::open(path, options));
    gChecker = new host::LoadedPlugin(host::LoadedPlugin::open(path, options));
    QUOLVA_FUZZ_CHECK(*gPlugin && *gChecker, "the module loads");
    QUOLVA_FUZZ_CHECK((*gPlugin)->activate(48000, 1, fuzz::Block::kFrames), "the plug-in activates");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    host::Instance& p = **gPlugin;
    const std::vector<uint8_t> bytes(data, data + size);
    const std::vector<double> before = values(p);
    const size_t chunk = size > 0 ? 1 + data[size - 1] % 9 : 0;
    if (!p.loadState(bytes, chunk))
    {
        QUOLVA_FUZZ_CHECK(values(p) == before, "a rejected state changes no parameter");
    }
    else
    {
        std::vector<uint8_t> saved, again;
        QUOLVA_FUZZ_CHECK(p.saveState(saved), "an accepted state saves");
        QUOLVA_FUZZ_CHECK((*gChecker)->loadState(saved), "a saved state loads");
        QUOLVA_FUZZ_CHECK(values(**gChecker) == values(p), "a saved state loads to the same values");
        QUOLVA_FUZZ_CHECK((*gChecker)->saveState(again) && again == saved, "it saves to the same bytes");
    }
    QUOLVA_FUZZ_CHECK(p.startProcessing(), "the plug-in starts processing");
    p.process(gBlock.ip, gBlock.op, fuzz::Block::kFrames);
    p.stopProcessing();
    QUOLVA_FUZZ_CHECK(gBlock.finite(), "finite input gives finite output");
    QUOLVA_FUZZ_CHECK(p.problems().empty(), "the host sees no fault of the plug-in");
    return 0;
}
