// The Radeda engine as the tests and benchmarks reach it: the framework hooks of
// EngineProbe.hpp and what they read of the engine's state.
#pragma once

#include "EngineProbe.hpp"
#include "QuolvaRepeat.hpp"

START_NAMESPACE_DISTRHO

struct QuolvaRepeatProbe : EngineProbe<QuolvaRepeat>
{
    // The slice length is a double because it need not be whole, such as 344.53 samples for 1/16
    // beat at 480 BPM and 44.1 kHz.
    static double slice(const QuolvaRepeat& p) { return p.fSliceLength; }
    static double playPos(const QuolvaRepeat& p) { return p.fPlayPos; }
    // setPlayPos and setWritePos let a test place the read and write positions directly instead of
    // running audio to reach them.
    static void setPlayPos(QuolvaRepeat& p, double pos) { p.fPlayPos = pos; }
    static uint32_t writePos(const QuolvaRepeat& p) { return p.fWritePos; }
    static void setWritePos(QuolvaRepeat& p, uint32_t w) { p.fWritePos = w; }
    static uint32_t capacity(const QuolvaRepeat& p) { return p.fCapacity; }
    // This is the size of the left buffer itself, narrowed to 32 bits, and is read separately from
    // capacity.
    static uint32_t bufferSize(const QuolvaRepeat& p) { return static_cast<uint32_t>(p.fBufferL.size()); }
    static uint32_t recordedEnd(const QuolvaRepeat& p) { return p.fRecordedEnd; }
    static float envelope(const QuolvaRepeat& p) { return p.fEnvelope; }
    static float attackStep(const QuolvaRepeat& p) { return p.fAttackStep; }
    static float releaseStep(const QuolvaRepeat& p) { return p.fReleaseStep; }
    // The latch is signed, unlike the engine's positions and counters.
    static int32_t latch(const QuolvaRepeat& p) { return p.fRetriggerLatch; }
    static bool wrapped(const QuolvaRepeat& p) { return p.fWrapped; }
    static uint32_t bpmInt(const QuolvaRepeat& p) { return p.fBpmInt; }
};

END_NAMESPACE_DISTRHO
