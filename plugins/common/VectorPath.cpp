/*
 * Picks the vector path once, at load: the widest one the processor supports, possibly narrowed by
 * the environment. The audio thread reads it atomically, and tests may switch it later.
 */
#include "VectorPath.hpp"

#include <atomic>
#include <initializer_list>
#include <cstdlib>
#include <cstring>

namespace quolva {

namespace {

bool has(VectorPath path)
{
    // gPath is set during static initialisation, so the feature data is filled here before it is
    // queried.
    __builtin_cpu_init();
    switch (path)
    {
    case VectorPath::Plain:
        return true;
    case VectorPath::Avx2:
        return __builtin_cpu_supports("avx2");
    case VectorPath::Avx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")
            && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq");
    }
    return false;
}

VectorPath chooseAtLoad()
{
    VectorPath best = VectorPath::Plain;
    for (VectorPath p : { VectorPath::Avx2, VectorPath::Avx512 })
        if (has(p))
            best = p;
    // A request can only narrow: asking for "avx512" on a processor with only AVX2 keeps "avx2",
    // and unknown names are ignored.
    if (const char* asked = std::getenv("QUOLVA_VECTOR_PATH"))
        for (VectorPath p : { VectorPath::Plain, VectorPath::Avx2, VectorPath::Avx512 })
            if (std::strcmp(asked, vectorPathName(p)) == 0 && static_cast<int>(p) < static_cast<int>(best))
                best = p;
    return best;
}

// Chosen when the module loads, read by the audio thread at every block.
std::atomic<VectorPath> gPath { chooseAtLoad() };

} // namespace

VectorPath vectorPath() { return gPath.load(std::memory_order_relaxed); }

bool processorHas(VectorPath path) { return has(path); }

bool useVectorPath(VectorPath path)
{
    if (!has(path))
        return false;
    // Relaxed ordering suffices because readers need only the value itself.
    gPath.store(path, std::memory_order_relaxed);
    return true;
}

const char* vectorPathName(VectorPath path)
{
    switch (path)
    {
    case VectorPath::Plain:  return "plain";
    case VectorPath::Avx2:   return "avx2";
    case VectorPath::Avx512: return "avx512";
    }
    return "?";
}

} // namespace quolva
