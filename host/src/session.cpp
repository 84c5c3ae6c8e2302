/*
 * Plays audio through an instance in real time on a transport thread while the caller's thread
 * controls it. The caller's thread activates, asks to play or stop, queues parameter changes and
 * calls idle to serve the plug-in's requests. The transport thread starts processing, runs blocks
 * paced by the sample rate and collects what the plug-in reports. The two threads share flags, the
 * pending and reported event lists and the audio source under one mutex, and wake each other
 * through one condition variable. The transport thread lives as long as the session.
 */
#include "quolva/session.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "quolva/instance.h"

namespace quolva::host {

struct Session::Impl {
    Instance& instance;
    SessionOptions options;
    AudioSource source;
    std::string lastError;

    // Shared with the transport thread.
    std::mutex mutex;
    // Notified on every change of wantPlay, playing, startFailed or quit; both threads wait on it.
    std::condition_variable changed;
    // wantPlay is the caller's request; playing and startFailed are the transport thread's answer,
    // which play and stop wait for.
    bool wantPlay = false;
    bool playing = false;
    bool startFailed = false;
    bool quit = false;
    std::vector<ParamEvent> pending;  // host changes for the next block
    std::vector<ParamEvent> reported; // what the plug-in reported, in order
    // Atomic so blocksProcessed can read it without taking the mutex.
    std::atomic<uint64_t> blocks{0};

    // Block buffers used only from playBlock on the transport thread, so they need no lock.
    std::vector<float> in[2];
    std::vector<float> out[2];
    std::thread transport;

    Impl(Instance& inst, const SessionOptions& opt)
        : instance(inst), options(opt)
    {
        // A zero block size would give a zero pacing period and empty blocks, so at least one
        // frame is used.
        options.blockFrames = std::max<uint32_t>(1, options.blockFrames);
        transport = std::thread([this] { loop(); });
    }

    ~Impl()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            wantPlay = false;
            // Clearing wantPlay as well ends a running play loop, which stops processing before
            // the thread sees quit and returns.
            quit = true;
        }
        changed.notify_all();
        transport.join();
    }

    bool fail(const std::string& why)
    {
        lastError = why;
        return false;
    }

    // The transport thread: while wanted, start processing and play blocks at
    // the pace of real time; then stop processing.
    void loop()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            // Sleeps until play is requested or the session is destroyed; the predicate guards
            // against spurious wake-ups.
            changed.wait(lock, [this] { return quit || wantPlay; });
            if (quit)
                return;
            // The mutex is released around startProcessing so the caller's thread can still queue
            // changes or query state meanwhile.
            lock.unlock();
            const bool started = instance.startProcessing();
            lock.lock();
            playing = started;
            startFailed = !started;
            // On refusal, wantPlay is cleared so the loop goes back to waiting instead of retrying
            // at once.
            if (!started)
                wantPlay = false;
            changed.notify_all();
            if (!started)
                continue;

            // The source is copied once per start, so setAudioSource while playing only takes
            // effect at the next play.
            const AudioSource input = source; // set before play()
            // For example, 512 frames at 48000 Hz give a period of about 10.67 ms.
            const auto period = std::chrono::duration<double>(options.blockFrames / instance.sampleRate());
            auto next = std::chrono::steady_clock::now();
            while (wantPlay && !quit) {
                std::vector<ParamEvent> events;
                // Swapping takes every queued change for this block and leaves setParam an empty
                // list to fill.
                events.swap(pending);
                lock.unlock();
                std::vector<ParamEvent> got;
                playBlock(input, events, got);
                lock.lock();
                reported.insert(reported.end(), got.begin(), got.end());
                next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
                const auto now = std::chrono::steady_clock::now();
                if (next < now)
                    next = now; // behind: carry on without catching up
                // Waits until the next block is due, but wakes at once when stop or destruction is
                // requested.
                changed.wait_until(lock, next, [this] { return !wantPlay || quit; });
            }
            lock.unlock();
            instance.stopProcessing();
            lock.lock();
            playing = false;
            changed.notify_all();
        }
    }

    void playBlock(const AudioSource& input, const std::vector<ParamEvent>& events, std::vector<ParamEvent>& got)
    {
        // The block is cut down to the most frames the instance reports it accepts.
        const uint32_t frames = std::min(options.blockFrames, instance.maxFrames());
        for (int c = 0; c < 2; ++c) {
            // Refilled with zeros every block, so with no source the plug-in hears silence.
            in[c].assign(frames, 0.0f);
            out[c].assign(frames, 0.0f);
        }
        if (input)
            input(in[0].data(), in[1].data(), frames);
        const float* inPtrs[2] = {in[0].data(), in[1].data()};
        float* outPtrs[2] = {out[0].data(), out[1].data()};
        instance.process(inPtrs, outPtrs, frames, events, &got);
        ++blocks;
    }
};

Session::Session(Instance& instance, const SessionOptions& options)
    : d(std::make_unique<Impl>(instance, options))
{
}

Session::~Session()
{
    // Waits for processing to end; Impl's destructor then sets quit and joins the thread.
    stop();
}

bool Session::activate()
{
    d->lastError.clear();
    // An already active instance is kept as it is, so changed options only apply after a
    // deactivate.
    if (d->instance.isActive())
        return true;
    if (!d->instance.activate(d->options.sampleRate, 1, d->options.blockFrames))
        return d->fail(d->instance.lastError());
    return true;
}

void Session::deactivate()
{
    // Stopping first means processing has ended before the instance is deactivated.
    stop();
    d->instance.deactivate();
}

bool Session::play()
{
    d->lastError.clear();
    if (!activate())
        return false;
    std::unique_lock<std::mutex> lock(d->mutex);
    if (d->playing)
        return true;
    d->wantPlay = true;
    d->startFailed = false;
    d->changed.notify_all();
    // Blocks until the transport thread answers, so on return the plug-in has either started
    // processing or refused.
    d->changed.wait(lock, [this] { return d->playing || d->startFailed; });
    if (d->startFailed)
        return d->fail("the plug-in did not start processing");
    return true;
}

void Session::stop()
{
    std::unique_lock<std::mutex> lock(d->mutex);
    d->wantPlay = false;
    d->changed.notify_all();
    // Returns once the transport thread has stopped processing; if nothing was playing it returns
    // at once.
    d->changed.wait(lock, [this] { return !d->playing; });
}

bool Session::isPlaying() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->playing;
}

uint64_t Session::blocksProcessed() const { return d->blocks.load(); }

void Session::setParam(uint32_t id, double value)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // Offset zero: the change lands at the start of the next block, or at the next flush in idle
    // when nothing is playing.
    d->pending.push_back({id, value, 0});
}

void Session::setAudioSource(AudioSource source)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->source = std::move(source);
}

void Session::idle()
{
    Instance& inst = d->instance;
    inst.pumpCallback();
    inst.pumpTimers();

    // A restart is served by deactivating and activating again, resuming play if it had been on;
    // for an inactive instance the request is taken and dropped.
    if (inst.takeRequest(HostRequest::Restart) && inst.isActive()) {
        const bool wasPlaying = isPlaying();
        deactivate();
        if (activate() && wasPlaying)
            play();
    }
    if (inst.takeRequest(HostRequest::Process))
        play();

    // While no block is coming, the plug-in's flush request and our own
    // pending changes go through params.flush.
    const bool flushAsked = inst.takeRequest(HostRequest::Flush);
    if (isPlaying())
        return;
    std::vector<ParamEvent> events;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        events.swap(d->pending);
    }
    if (!flushAsked && events.empty())
        return;
    std::vector<ParamEvent> got;
    // Even after a failed flush, whatever the plug-in reported is kept for takeReported.
    if (!inst.flush(events, &got))
        inst.reportProblem("could not flush parameter changes: " + inst.lastError());
    std::lock_guard<std::mutex> lock(d->mutex);
    d->reported.insert(d->reported.end(), got.begin(), got.end());
}

// Hands over everything reported since the last call and leaves the list empty.
std::vector<ParamEvent> Session::takeReported()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    std::vector<ParamEvent> out;
    out.swap(d->reported);
    return out;
}

const std::string& Session::lastError() const { return d->lastError; }

} // namespace quolva::host
