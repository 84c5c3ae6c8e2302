#pragma once

// A VST3 plug-in as a DAW drives it: the bundle's module opened, its factory
// asked for the component and its edit controller, both initialised with our
// host application, the audio processor set up and activated, blocks
// processed with the host's parameter changes (points at sample offsets), the
// component's state saved and given to the component and the controller.
// Built on the VST3 interface headers that come with the DPF framework.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quolva/audio_buffer.h"
#include "quolva/render.h"

namespace quolva::host {

// The binary inside a bundle for this system (Contents/x86_64-linux/<name>.so,
// Contents/x86_64-win/<name>.vst3); a path that is not a folder is taken as
// the binary itself.
std::string vst3Binary(const std::string& bundle);

class Vst3Plugin {
public:
    struct ClassInfo {
        std::string name, vendor, version, category, subCategories, sdkVersion;
        uint32_t flags = 0;
    };
    struct ParamInfo {
        uint32_t id = 0;
        std::string title, shortTitle, units;
        int32_t stepCount = 0;
        double defaultNormalised = 0.0;
        int32_t flags = 0;
    };
    // A change of a parameter at a sample offset of the block, normalised.
    struct Change {
        uint32_t id = 0;
        int32_t offset = 0;
        double value = 0.0;
    };
    struct Bus {
        std::string name;
        int32_t channels = 0;
        int32_t type = 0;
        uint32_t flags = 0;
    };

    // Opens the bundle and makes the first audio-effect class (component and
    // controller, initialised). Null with a reason in `error` on failure.
    static std::unique_ptr<Vst3Plugin> load(const std::string& bundle, std::string& error);
    ~Vst3Plugin();

    Vst3Plugin(const Vst3Plugin&) = delete;
    Vst3Plugin& operator=(const Vst3Plugin&) = delete;

    const ClassInfo& info() const;
    int32_t classCount() const;
    std::string factoryVendor() const;
    std::vector<Bus> buses(bool input) const;
    std::vector<ParamInfo> params() const;
    std::optional<ParamInfo> findParam(const std::string& titleOrId) const;

    // Controller: value conversions and texts.
    double toPlain(uint32_t id, double normalised) const;
    double toNormalised(uint32_t id, double plain) const;
    std::optional<std::string> valueText(uint32_t id, double normalised) const;
    std::optional<double> textValue(uint32_t id, const std::string& text) const;
    double controllerValue(uint32_t id) const;
    bool setControllerValue(uint32_t id, double normalised);

    // Processing. activate() sets up processing (32-bit floats, realtime),
    // activates the component and starts processing.
    bool setStereo();
    bool activate(double sampleRate, int32_t maxBlock);
    void deactivate();
    bool isActive() const;
    // One block of stereo audio; `changes` in the order given. With
    // `outputList` false the host passes no output-parameter list. Returns
    // the plug-in's result (0 is success).
    int32_t process(const float* const in[2], float* const out[2], int32_t frames,
                    const std::vector<Change>& changes, bool outputList = true,
                    std::vector<Change>* reported = nullptr);

    // State: the component's bytes; loading gives them to the component and,
    // when it accepts them, to the controller. Results are the plug-in's
    // (0 is success).
    int32_t saveState(std::vector<uint8_t>& bytes, int32_t chunk = 0);
    int32_t loadState(const std::vector<uint8_t>& bytes, int32_t chunk = 0);
    int32_t loadControllerState(const std::vector<uint8_t>& bytes);

    // What went wrong last, for messages.
    const std::string& lastError() const;

    struct Impl;

private:
    explicit Vst3Plugin(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

// render() for a VST3 plug-in: each change's id is a VST3 parameter id and its
// value a plain value, which the host normalises through the controller (as a
// DAW does) and delivers in the block holding its frame, at its offset. The
// plug-in is activated at `sampleRate` for blocks of `blockSize` and
// deactivated afterwards; `outputList` false passes no output-parameter list.
bool renderVst3(Vst3Plugin& plugin, const AudioBuffer& input, double sampleRate, uint32_t blockSize,
                const std::vector<TimedParamChange>& changes, AudioBuffer& output,
                std::string* error = nullptr, bool outputList = true);

} // namespace quolva::host
