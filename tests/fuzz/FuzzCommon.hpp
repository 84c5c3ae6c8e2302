// What the fuzz targets share: the module under test (named by an environment
// variable, as libFuzzer passes no arguments of ours), loud failures, and a
// block of finite input whose output must stay finite.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace quolva::fuzz {

inline std::string setting(const char* name)
{
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0')
    {
        std::fprintf(stderr, "set %s\n", name);
        std::abort();
    }
    return v;
}

// A property that must hold: stops the run with the input saved by libFuzzer.
#define QUOLVA_FUZZ_CHECK(cond, what)                                                  \
    do                                                                                 \
    {                                                                                  \
        if (!(cond))                                                                   \
        {                                                                              \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, __FILE__, __LINE__); \
            std::abort();                                                              \
        }                                                                              \
    } while (0)

// 64 frames of a finite test signal per channel, and room for the output.
struct Block
{
    static constexpr uint32_t kFrames = 64;
    std::vector<float> in[2] = { std::vector<float>(kFrames), std::vector<float>(kFrames) };
    std::vector<float> out[2] = { std::vector<float>(kFrames), std::vector<float>(kFrames) };
    const float* ip[2] = { in[0].data(), in[1].data() };
    float* op[2] = { out[0].data(), out[1].data() };

    Block()
    {
        for (uint32_t i = 0; i < kFrames; ++i)
        {
            in[0][i] = 0.7f * std::sin(0.1f * float(i));
            in[1][i] = -0.5f * std::cos(0.07f * float(i));
        }
    }
    bool finite() const
    {
        for (int c = 0; c < 2; ++c)
            for (float v : out[c])
                if (!std::isfinite(v))
                    return false;
        return true;
    }
};

} // namespace quolva::fuzz
