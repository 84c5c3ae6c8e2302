#pragma once

// A plug-in in a DAW: audio blocks on a thread of their own, in real time, only
// while the transport plays; everything else on the main thread, in idle(),
// the way hosts musicians use do it:
// - play() starts processing (start_processing on the audio thread) and blocks
//   flow at the block's pace; stop() ends them (stop_processing) and waits;
//   deactivate() stops and deactivates while an editor may stay open;
// - host parameter changes (automation) go with the next block, or through
//   params.flush when no block is coming;
// - the plug-in's requests are honoured in idle(): request_callback
//   (on_main_thread), request_flush (params.flush, while not processing),
//   request_process (activate if needed, then play) and request_restart
//   (deactivate and activate again, playing again if it was).
// The parameter values the plug-in reports, from blocks or flushes, are
// collected in order for takeReported().

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "quolva/events.h"

namespace quolva::host {

class Instance;

struct SessionOptions {
    double sampleRate = 48000.0;
    uint32_t blockFrames = 256;
};

class Session {
public:
    // Fills `left` and `right` with `frames` input samples for the next block.
    using AudioSource = std::function<void(float* left, float* right, uint32_t frames)>;

    // The instance must be initialised and outlive the session.
    explicit Session(Instance& instance, const SessionOptions& options = {});
    // Stops playing; leaves the instance as it is otherwise.
    ~Session();

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // ---- transport (main thread)
    bool activate();   // at the options' rate, blocks of up to blockFrames
    void deactivate(); // stops first
    bool play();       // activates first when needed
    void stop();
    bool isPlaying() const;
    uint64_t blocksProcessed() const;

    // ---- input
    // A host parameter change for the next block (or the next flush).
    void setParam(uint32_t id, double value);
    // Input audio of the blocks; silence when unset. Set before play().
    void setAudioSource(AudioSource source);

    // ---- main-thread idle: the plug-in's callback, timers and requests
    void idle();

    // The parameter values the plug-in reported since the last call, in order.
    std::vector<ParamEvent> takeReported();

    // Why the last transport command failed, or empty.
    const std::string& lastError() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace quolva::host
