// Which vector unit the engines' inner loops use: the plain one every x86-64
// processor has, or a wider one the processor offers. Every path computes the
// same single-precision operations in the same order, so the outputs are the
// same bits whichever runs; only the speed differs.
#pragma once

namespace quolva {

enum class VectorPath : int { Plain = 0, Avx2 = 1, Avx512 = 2 };

// The path in use: the widest the processor has, unless QUOLVA_VECTOR_PATH
// ("plain", "avx2" or "avx512") asked for a narrower one when the module loaded.
VectorPath vectorPath();

// Whether this processor (and its system) can run the path.
bool processorHas(VectorPath path);

// Uses the path from now on, if the processor has it (for tests and
// benchmarks, while nothing processes); returns whether it does.
bool useVectorPath(VectorPath path);

const char* vectorPathName(VectorPath path);

} // namespace quolva
