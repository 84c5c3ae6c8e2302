// Fuzzes a VST3 module's state loading (component and controller) with the
// bytes a host hands back: a rejected state changes nothing the component
// saves; an accepted one saves back to bytes that load to the same values;
// finite input still gives finite output. QUOLVA_FUZZ_MODULE names the bundle.
#include "FuzzCommon.hpp"

#include "quolva/vst3.h"

#include <cstdint>

using namespace quolva;

namespace {

// Never destroyed: the process ends without unloading the module, as the
// module's own statics are gone by the time globals of this file would go.
host::Vst3Plugin* gPlugin = nullptr;
host::Vst3Plugin* gChecker = nullptr;
fuzz::Block gBlock;

std::vector<double> shown(host::Vst3Plugin& p)
{
    std::vector<double> out;
    for (const auto& info : p.params())
        out.push_back(p.controllerValue(info.id));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string path = fuzz::setting("QUOLVA_FUZZ_MODULE");
    std::string error;
    gPlugin = host::Vst3Plugin::load(path, error).release();
    gChecker = host::Vst3Plugin::load(path, error).release();
    QUOLVA_FUZZ_CHECK(gPlugin && gChecker, "the bundle loads");
    QUOLVA_FUZZ_CHECK(gPlugin->setStereo() && gPlugin->activate(48000, fuzz::Block::kFrames), "it activates");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    host::Vst3Plugin& p = *gPlugin;
    const std::vector<uint8_t> bytes(data, data + size);
    std::vector<uint8_t> before, after;
    QUOLVA_FUZZ_CHECK(p.saveState(before) == 0, "the state saves");
    const std::vector<double> shownBefore = shown(p);
    const int32_t chunk = size > 0 ? 1 + data[size - 1] % 9 : 0;
    if (p.loadState(bytes, chunk) != 0)
    {
        QUOLVA_FUZZ_CHECK(p.saveState(after) == 0 && after == before, "a rejected state changes nothing");
        QUOLVA_FUZZ_CHECK(shown(p) == shownBefore, "a rejected state changes nothing the controller shows");
    }
    else
    {
        // Saved, the values are in their plain form (whole numbers where the
        // parameter is one); loaded from there, both instances agree.
        std::vector<uint8_t> saved, again;
        QUOLVA_FUZZ_CHECK(p.saveState(saved) == 0, "an accepted state saves");
        QUOLVA_FUZZ_CHECK(gChecker->loadState(saved) == 0, "a saved state loads");
        QUOLVA_FUZZ_CHECK(gChecker->saveState(again) == 0 && again == saved, "to the same values");
        QUOLVA_FUZZ_CHECK(p.loadState(saved) == 0, "a saved state loads into its own instance");
        QUOLVA_FUZZ_CHECK(shown(*gChecker) == shown(p), "the controllers show the same values");
    }
    QUOLVA_FUZZ_CHECK(p.process(gBlock.ip, gBlock.op, fuzz::Block::kFrames, {}) == 0, "a block processes");
    QUOLVA_FUZZ_CHECK(gBlock.finite(), "finite input gives finite output");
    return 0;
}
