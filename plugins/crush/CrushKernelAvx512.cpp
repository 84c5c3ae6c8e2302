// The engine's block processing on the AVX-512 path (16 lanes).
// GCC 12's AVX-512 intrinsics pass an undefined vector as the unused merge
// source, which its own -W(maybe-)uninitialized reports (GCC bug 105593).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include "CrushKernel.hpp"

namespace quolva::crush {

void processBlockAvx512(const BlockRamps& ramps, const BlockIO& io, uint32_t frames, uint32_t n, Carry& carry)
{
    processEngineBlock<16>(ramps, io, frames, n, carry);
}

} // namespace quolva::crush
