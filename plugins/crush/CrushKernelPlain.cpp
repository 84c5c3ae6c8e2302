// The engine's block processing on the plain path (4 lanes).
#include "CrushKernel.hpp"

namespace quolva::crush {

void processBlockPlain(const BlockRamps& ramps, const BlockIO& io, uint32_t frames, uint32_t n, Carry& carry)
{
    processEngineBlock<4>(ramps, io, frames, n, carry);
}

} // namespace quolva::crush
