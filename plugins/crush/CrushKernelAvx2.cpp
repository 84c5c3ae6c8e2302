// The engine's block processing on the AVX2 path (8 lanes).
#include "CrushKernel.hpp"

namespace quolva::crush {

void processBlockAvx2(const BlockRamps& ramps, const BlockIO& io, uint32_t frames, uint32_t n, Carry& carry)
{
    processEngineBlock<8>(ramps, io, frames, n, carry);
}

} // namespace quolva::crush
