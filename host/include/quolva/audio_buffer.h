#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace quolva::host {

// Non-interleaved stereo audio.
struct AudioBuffer {
    double sampleRate = 0.0;
    std::vector<float> left;
    std::vector<float> right;

    size_t frames() const { return left.size(); }
    void resize(size_t frames)
    {
        left.resize(frames);
        right.resize(frames);
    }
};

// Whether two buffers hold the same samples, bit for bit.
inline bool sameBits(const AudioBuffer& a, const AudioBuffer& b)
{
    return a.frames() == b.frames() && b.right.size() == a.right.size()
           && std::memcmp(a.left.data(), b.left.data(), a.frames() * sizeof(float)) == 0
           && std::memcmp(a.right.data(), b.right.data(), a.right.size() * sizeof(float)) == 0;
}

// Where two buffers first differ, for messages: "frame N: x vs y", "none" or
// "lengths differ".
inline std::string firstDifference(const AudioBuffer& a, const AudioBuffer& b)
{
    for (size_t i = 0; i < std::min(a.frames(), b.frames()); ++i)
        if (std::memcmp(&a.left[i], &b.left[i], sizeof(float)) != 0
            || std::memcmp(&a.right[i], &b.right[i], sizeof(float)) != 0)
            return "frame " + std::to_string(i) + ": " + std::to_string(a.left[i]) + " vs " + std::to_string(b.left[i]);
    return a.frames() == b.frames() ? "none" : "lengths differ";
}

} // namespace quolva::host
