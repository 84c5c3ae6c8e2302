// Process calls: one stereo input and one stereo output port. Outputs are
// pre-filled with a marker NaN and inputs handed over as a private copy, so the
// host notices samples the plug-in left unwritten and writes into its inputs.

#include <cmath>
#include <cstring>

#include "instance_impl.h"

namespace quolva::host {

namespace {

// Output samples are pre-filled with this quiet NaN; finding it after a process
// call means the plug-in did not write that sample.
constexpr uint32_t kUnwrittenMarker = 0x7FC5A5A5u;

// Copies the marker's bits into a float so its exact bit pattern is kept.
float unwrittenMarker()
{
    float f;
    std::memcpy(&f, &kUnwrittenMarker, sizeof f);
    return f;
}

// Tests whether two half-open byte ranges meet. Zero frames counts as one, so equal pointers still
// overlap. For example, a=1000, b=1008 and frames=4 give 16 bytes; 1000 < 1024 and 1008 < 1016, so
// they overlap.
bool rangesOverlap(const float* a, const float* b, uint32_t frames)
{
    const auto pa = reinterpret_cast<uintptr_t>(a);
    const auto pb = reinterpret_cast<uintptr_t>(b);
    const uintptr_t bytes = uintptr_t(frames ? frames : 1) * sizeof(float);
    return pa < pb + bytes && pb < pa + bytes;
}

} // namespace

clap_process_status Instance::process(const float* const in[2], float* const out[2], uint32_t frames,
                                      const EventList& inEvents, EventList* outEvents)
{
    d->clearError();
    // The preconditions are checked in order: processing started, `frames` within `maxFrames`, and
    // no null buffer. Each failure returns `CLAP_PROCESS_ERROR` without calling the plug-in.
    if (!d->processing) {
        d->fail("process called while not processing");
        return CLAP_PROCESS_ERROR;
    }
    if (frames > d->maxFrames) {
        d->fail("process with " + std::to_string(frames) + " frames, more than the "
                + std::to_string(d->maxFrames) + " given to activate");
        return CLAP_PROCESS_ERROR;
    }
    if (!in || !out || !in[0] || !in[1] || !out[0] || !out[1]) {
        d->fail("process with a null channel buffer");
        return CLAP_PROCESS_ERROR;
    }

    // If any of the four input/output pairs overlaps, the call is treated as in-place. Then no
    // copy and no marker fill are made, and the unwritten-sample and input-write checks are
    // skipped.
    bool inPlace = false;
    for (int i = 0; i < 2; ++i)
        for (int o = 0; o < 2; ++o)
            inPlace = inPlace || rangesOverlap(in[i], out[o], frames);

    float* inPtrs[2];
    float* outPtrs[2] = {out[0], out[1]};
    if (inPlace) {
        inPtrs[0] = const_cast<float*>(in[0]);
        inPtrs[1] = const_cast<float*>(in[1]);
    } else {
        // The plug-in reads a private copy, so writing into its inputs shows up
        // below without harming the caller's data.
        const float marker = unwrittenMarker();
        for (int c = 0; c < 2; ++c) {
            // The copy relies on `inputCopy[c]` holding at least `frames` floats; `frames` was
            // checked against `maxFrames` above.
            std::copy(in[c], in[c] + frames, d->inputCopy[c].begin());
            inPtrs[c] = d->inputCopy[c].data();
            std::fill(out[c], out[c] + frames, marker);
        }
    }

    // Only 32-bit data is passed: no 64-bit pointers, two channels, and zero latency and constant
    // mask.
    clap_audio_buffer_t inBuffer{inPtrs, nullptr, 2, 0, 0};
    clap_audio_buffer_t outBuffer{outPtrs, nullptr, 2, 0, 0};
    InputEvents inList(d.get(), &inEvents, "process");
    OutputEvents outList(d.get(), outEvents, frames, true, "process");

    clap_process_t proc;
    // `steady_time` starts from the host's counter. Three calls of 256 frames give 0, 256 and 512.
    proc.steady_time = d->steadyTime;
    proc.frames_count = frames;
    proc.transport = nullptr;
    proc.audio_inputs = &inBuffer;
    proc.audio_outputs = &outBuffer;
    proc.audio_inputs_count = 1;
    proc.audio_outputs_count = 1;
    proc.in_events = &inList.iface;
    proc.out_events = &outList.iface;

    clap_process_status status = CLAP_PROCESS_ERROR;
    d->runOnAudioThread([&] { status = d->plugin->process(d->plugin, &proc); });
    // The counter advances by `frames` even when `process` returned an error.
    d->steadyTime += frames;

    if (status == CLAP_PROCESS_ERROR)
        d->problem("process returned CLAP_PROCESS_ERROR");
    else if (status < CLAP_PROCESS_ERROR || status > CLAP_PROCESS_SLEEP)
        d->problem("process returned unknown status " + std::to_string(status));

    for (int c = 0; c < 2; ++c) {
        bool unwritten = false;
        bool nonFinite = false;
        for (uint32_t i = 0; i < frames; ++i) {
            uint32_t bits;
            std::memcpy(&bits, &out[c][i], sizeof bits);
            // The marker is compared by bits because NaN never compares equal to itself. A marker
            // sample is counted as unwritten, not as non-finite.
            if (!inPlace && bits == kUnwrittenMarker)
                unwritten = true;
            else if (!std::isfinite(out[c][i]))
                nonFinite = true;
        }
        if (unwritten)
            d->problem("process left output samples unwritten (channel " + std::to_string(c) + ")");
        if (nonFinite)
            d->problem("process wrote non-finite output samples (channel " + std::to_string(c) + ")");
        // A bitwise comparison, so NaN inputs match themselves while -0 and +0 count as a change.
        if (!inPlace && !std::equal(in[c], in[c] + frames, d->inputCopy[c].begin(),
                                    [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }))
            d->problem("process wrote into its input buffer (channel " + std::to_string(c) + ")");
    }
    return status;
}

// Same vector wrapping as the flush overload: output parameter values are appended only when
// `outEvents` is given.
clap_process_status Instance::process(const float* const in[2], float* const out[2], uint32_t frames,
                                      const std::vector<ParamEvent>& inEvents,
                                      std::vector<ParamEvent>* outEvents)
{
    const EventList inList(inEvents);
    EventList outList;
    const clap_process_status status = process(in, out, frames, inList, outEvents ? &outList : nullptr);
    if (outEvents) {
        const std::vector<ParamEvent> got = outList.paramValues();
        outEvents->insert(outEvents->end(), got.begin(), got.end());
    }
    return status;
}

clap_process_status Instance::process(const float* const in[2], float* const out[2], uint32_t frames)
{
    // Sends no input events and collects no output events.
    return process(in, out, frames, EventList(), nullptr);
}

int64_t Instance::steadyTime() const { return d->steadyTime; }

} // namespace quolva::host
