#pragma once

// An LV2 plug-in as a host built on Debian's lilv drives it: the bundle
// loaded into a lilv world, the plug-in instantiated with a URID map and the
// block-length options (or, as a plain host, with no features at all), every
// port connected, runs split at parameter changes or one block at a time as a
// DAW runs it, and the control values saved and restored through lilv's
// state as text.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quolva/audio_buffer.h"

namespace quolva::host {

class Lv2Plugin {
public:
    // An input control port. The range of a port declared lv2:sampleRate is
    // in Hz here (the plug-in's fractions of the sample rate, scaled).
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

    // Loads the bundle's (first) plug-in, which must be stereo, and
    // instantiates it at `sampleRate`; `plainHost` gives it no features. Null
    // with a reason on failure.
    static std::unique_ptr<Lv2Plugin> load(const std::string& bundle, double sampleRate, uint32_t maxBlock,
                                           bool plainHost, std::string& error);
    // Loads the plug-in `uri` from `bundle`, or with an empty `bundle` from
    // the installed ones (LV2_PATH or lilv's default folders). It may be
    // stereo or mono (one audio input, one output).
    static std::unique_ptr<Lv2Plugin> loadUri(const std::string& bundle, const std::string& uri, double sampleRate,
                                              uint32_t maxBlock, bool plainHost, std::string& error);
    ~Lv2Plugin();

    Lv2Plugin(const Lv2Plugin&) = delete;
    Lv2Plugin& operator=(const Lv2Plugin&) = delete;

    std::string uri() const;
    std::string name() const;
    std::string className() const;
    const std::vector<Control>& controls() const;
    const Control* control(const std::string& symbolOrName) const;

    // Audio channels in and out: 2 and 2, or 1 and 1.
    uint32_t inputChannels() const;
    uint32_t outputChannels() const;

    // The host's value of a control port (what the plug-in reads next run).
    float value(const std::string& symbol) const;
    bool setValue(const std::string& symbol, float value);
    // The same by position in controls(), without a look-up by name.
    bool setValue(size_t control, float value);

    // Running as a DAW does: activate once, run block after block with the
    // host's buffers, deactivate. run() connects the audio ports to `in` and
    // `out` (inputChannels() and outputChannels() buffers of `frames`
    // frames; `in` may equal `out`); it fails without running when the
    // plug-in is not active or the block is longer than the maximum. The
    // plug-in is deactivated before it is freed.
    void activate();
    void deactivate();
    bool isActive() const;
    bool run(const float* const* in, float* const* out, uint32_t frames);

    // Renders all of `input` in blocks of at most `block` frames; a block is
    // split where a change falls inside it (as hosts run LV2 plug-ins with
    // automation). Activates before and deactivates after; stereo plug-ins
    // only, and not while active.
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
