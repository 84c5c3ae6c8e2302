#pragma once

// An LV2 plug-in as a host built on Debian's lilv drives it: the bundle
// loaded into a lilv world, the plug-in instantiated with a URID map and the
// block-length options (or, as a plain host, with no features at all), audio
// and control ports connected, runs split at parameter changes, and the
// control values saved and restored through lilv's state as text.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quolva/audio_buffer.h"

namespace quolva::host {

class Lv2Plugin {
public:
    struct Control {
        uint32_t index = 0;  // the port index
        std::string symbol, name;
        float min = 0, max = 0, def = 0;
    };
    // A control value from `frame` on.
    struct Change {
        std::string symbol;
        float value = 0;
        int64_t frame = 0;
    };

    // Loads the bundle's (first) plug-in and instantiates it at `sampleRate`;
    // `plainHost` gives it no features. Null with a reason on failure.
    static std::unique_ptr<Lv2Plugin> load(const std::string& bundle, double sampleRate, uint32_t maxBlock,
                                           bool plainHost, std::string& error);
    ~Lv2Plugin();

    Lv2Plugin(const Lv2Plugin&) = delete;
    Lv2Plugin& operator=(const Lv2Plugin&) = delete;

    std::string uri() const;
    std::string name() const;
    std::string className() const;
    const std::vector<Control>& controls() const;
    const Control* control(const std::string& symbolOrName) const;

    // The host's value of a control port (what the plug-in reads next run).
    float value(const std::string& symbol) const;
    bool setValue(const std::string& symbol, float value);

    // Renders all of `input` in blocks of at most `block` frames; a block is
    // split where a change falls inside it (as hosts run LV2 plug-ins with
    // automation). Activates before and deactivates after.
    bool render(const AudioBuffer& input, uint32_t block, const std::vector<Change>& changes, AudioBuffer& output,
                std::string* error = nullptr);

    // The control values as lilv writes a state to text, and back.
    std::string saveStateText();
    bool loadStateText(const std::string& text);

    struct Impl;

private:
    explicit Lv2Plugin(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

} // namespace quolva::host
