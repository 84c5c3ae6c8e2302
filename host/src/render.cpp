/*
 * Renders a whole stereo buffer offline through an instance, block by block, delivering parameter
 * changes at sample-exact offsets. scheduleChanges turns each change's frame or time into a
 * checked frame and a processing order. render checks its inputs and schedules the changes. It
 * then reactivates the instance at the requested rate and block size and walks the input in
 * blocks, handing each block the changes that fall inside it. After a successful render the
 * instance is left deactivated.
 */
#include "quolva/render.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quolva::host {

namespace {

// Stores the reason only when the caller passed somewhere to put it, then returns false, so each
// check can fail in a single statement.
bool failWith(std::string* error, const std::string& why)
{
    if (error)
        *error = why;
    return false;
}

} // namespace

bool scheduleChanges(const std::vector<TimedParamChange>& changes, double sampleRate, size_t total,
                     std::vector<int64_t>& frameOf, std::vector<size_t>& order, std::string* error)
{
    // Resolve every change to a frame, then order by frame; a stable sort keeps
    // the given order among changes at the same frame.
    frameOf.assign(changes.size(), 0);
    for (size_t i = 0; i < changes.size(); ++i) {
        const TimedParamChange& c = changes[i];
        int64_t f = c.frame;
        // A negative frame means the change is timed in seconds instead; for example 0.5 s at
        // 48000 Hz rounds to frame 24000.
        if (f < 0) {
            if (!(c.seconds >= 0.0) || !std::isfinite(c.seconds))
                return failWith(error, "a parameter change has a negative or non-finite time");
            f = int64_t(std::llround(c.seconds * sampleRate));
        }
        // Every change must land inside the input, so with an empty input any change at all makes
        // scheduling fail.
        if (uint64_t(f) >= total)
            return failWith(error, "a parameter change at frame " + std::to_string(f)
                                       + " lies beyond the input's " + std::to_string(total) + " frames");
        frameOf[i] = f;
    }
    order.resize(changes.size());
    // order starts as 0, 1, 2, … and is then sorted by frame, so it indexes changes without moving
    // them.
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return frameOf[a] < frameOf[b]; });
    return true;
}

bool render(Instance& instance, const AudioBuffer& input, double sampleRate, uint32_t blockSize,
            const std::vector<TimedParamChange>& changes, AudioBuffer& output, bool inPlace,
            std::string* error)
{
    if (!instance.isInitialised())
        return failWith(error, "render needs an initialised instance");
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate))
        return failWith(error, "render needs a positive sample rate");
    if (blockSize == 0)
        return failWith(error, "render needs a block size of at least one frame");
    if (input.left.size() != input.right.size())
        return failWith(error, "input channels differ in length");
    const size_t total = input.frames();

    std::vector<int64_t> frameOf;
    std::vector<size_t> order;
    if (!scheduleChanges(changes, sampleRate, total, frameOf, order, error))
        return false;

    // Deactivating first lets activate take the new sample rate and block size even if the
    // instance was already running.
    if (instance.isActive())
        instance.deactivate();
    if (!instance.activate(sampleRate, 1, blockSize))
        return failWith(error, instance.lastError());
    if (!instance.startProcessing()) {
        // The reason is copied before deactivate, so the message returned is the one from
        // startProcessing.
        const std::string why = instance.lastError();
        instance.deactivate();
        return failWith(error, why);
    }

    output.sampleRate = sampleRate;
    output.resize(total);
    // In place, output starts as a copy of the input, and each block then reads and writes the
    // same samples.
    if (inPlace) {
        std::copy(input.left.begin(), input.left.end(), output.left.begin());
        std::copy(input.right.begin(), input.right.end(), output.right.begin());
    }

    size_t next = 0;
    std::vector<ParamEvent> events;
    // The last block may be shorter: 1000 frames in blocks of 256 give blocks at 0, 256, 512 and
    // 768, the last one 232 frames long.
    for (size_t pos = 0; pos < total; pos += blockSize) {
        const uint32_t frames = uint32_t(std::min<size_t>(blockSize, total - pos));
        events.clear();
        // Because order is sorted by frame, the changes for this block are the next ones in order;
        // a change at frame 300 joins the block at 256 with offset 44.
        while (next < order.size() && uint64_t(frameOf[order[next]]) < pos + frames) {
            const TimedParamChange& c = changes[order[next]];
            events.push_back({c.id, c.value, uint32_t(uint64_t(frameOf[order[next]]) - pos)});
            ++next;
        }
        float* out[2] = {output.left.data() + pos, output.right.data() + pos};
        const float* in[2];
        if (inPlace) {
            in[0] = out[0];
            in[1] = out[1];
        } else {
            in[0] = input.left.data() + pos;
            in[1] = input.right.data() + pos;
        }
        // A refused block is recorded as a problem on the instance; the render goes on.
        instance.process(in, out, frames, events, nullptr);
    }

    instance.stopProcessing();
    instance.deactivate();
    return true;
}

} // namespace quolva::host
