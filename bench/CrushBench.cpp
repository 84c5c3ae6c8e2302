// Cost of the Zivaz engine per stereo frame, for blocks of 64, 256 and 1024
// frames, beside a plain copy of the same block measured in the same run.
// After the usual output a table sets the figures against their goals.
//
//   copy/...        a plain copy of the stereo block, the yardstick
//   defaults/...    every amount 0, Downsample 1: the output equals the input
//   steady/...      every stage active (Distort, Input Noise, Output Noise and
//                   Post Clip at 0.5, Noise Bias 0.5), parameters set once, at
//                   Downsample 1, 2, 8 and 16, on normal and on subnormal input
//   ramping/...     all five ramped parameters change before every block
//   ds_change/...   Downsample switches between 1 and 8 before every block,
//                   the rest as in steady: against the mean of the two steady figures
#include "CrushProbe.hpp"
#include "QuolvaCrush.hpp"
#include "VectorPath.hpp"

#include <benchmark/benchmark.h>

#include "BenchSource.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using DISTRHO::QuolvaCrush;
using Probe = DISTRHO::QuolvaCrushProbe;
using namespace DISTRHO;

namespace {

constexpr uint32_t kBlocks[] = { 64, 256, 1024 };
constexpr uint32_t kGoalBlock = 256;
constexpr uint32_t kMaxBlock = 1024;

using quolva::bench::Input;
using quolva::bench::inputName;

// Benchmark input of this engine's blocks.
struct Source : quolva::bench::Source
{
    explicit Source(Input kind) : quolva::bench::Source(kind, 0.9f, kMaxBlock) {}
};

void setFramesCounter(benchmark::State& state, double framesPerIteration)
{
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * framesPerIteration));
    quolva::bench::countPerFrame(state, framesPerIteration);
}

std::unique_ptr<QuolvaCrush> allStages(float downsample)
{
    auto p = Probe::make();
    Probe::set(*p, kParamDownsample, downsample);
    Probe::set(*p, kParamNoiseBias, 0.5f);
    Probe::set(*p, kParamInputNoise, 0.5f);
    Probe::set(*p, kParamOutputNoise, 0.5f);
    Probe::set(*p, kParamDistort, 0.5f);
    Probe::set(*p, kParamPostClip, 0.5f);
    return p;
}

// Times the engine block after block of input; beforeBlock runs ahead of
// each. primed: one untimed block first (it ends the ramps from the defaults).
template <class BeforeBlock>
void blocks(benchmark::State& state, QuolvaCrush& p, Input input, uint32_t n, bool primed, BeforeBlock beforeBlock)
{
    Source src(input);
    std::vector<float> outL(kMaxBlock), outR(kMaxBlock);
    if (primed)
        Probe::run(p, src.l(), src.r(), outL.data(), outR.data(), n);
    for (auto _ : state)
    {
        beforeBlock();
        Probe::run(p, src.l(), src.r(), outL.data(), outR.data(), n);
        benchmark::ClobberMemory();
        src.advance(n);
    }
    setFramesCounter(state, n);
}

void steady(benchmark::State& state, float downsample, Input input, uint32_t n)
{
    auto p = allStages(downsample);
    blocks(state, *p, input, n, true, [] {});
}

void copy(benchmark::State& state, uint32_t n)
{
    Source src(Input::Normal);
    std::vector<float> outL(kMaxBlock), outR(kMaxBlock);
    for (auto _ : state)
    {
        std::memcpy(outL.data(), src.l(), n * sizeof(float));
        std::memcpy(outR.data(), src.r(), n * sizeof(float));
        benchmark::ClobberMemory();
        src.advance(n);
    }
    setFramesCounter(state, n);
}

void defaults(benchmark::State& state, uint32_t n)
{
    auto p = Probe::make();
    blocks(state, *p, Input::Normal, n, false, [] {});
}

void downsampleChange(benchmark::State& state, uint32_t n)
{
    auto p = allStages(1.0f);
    bool flip = false;
    blocks(state, *p, Input::Normal, n, true, [&] {
        flip = !flip;
        Probe::set(*p, kParamDownsample, flip ? 8.0f : 1.0f);
    });
}

// Every block ramps all five parameters, alternating between two settings.
void ramping(benchmark::State& state, float downsample, Input input, uint32_t n)
{
    auto p = allStages(downsample);
    bool flip = false;
    blocks(state, *p, input, n, false, [&] {
        flip = !flip;
        for (uint32_t i = kParamNoiseBias; i < kParamCount; ++i)
            Probe::set(*p, i, flip ? 0.3f : 0.6f);
    });
}

// Nanoseconds per stereo frame of every benchmark, by name: with
// --benchmark_repetitions, the fastest repetition (the machine's noise only adds).
class GoalReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            const auto it = run.counters.find("per_frame");
            if (it == run.counters.end())
                continue;
            const double ns = it->second.value * 1e9;  // seconds per frame
            const auto known = fNs.find(run.run_name.function_name);
            if (known == fNs.end() || ns < known->second)
                fNs[run.run_name.function_name] = ns;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    bool has(const std::string& name) const { return fNs.count(name) != 0; }
    double ns(const std::string& name) const { return fNs.at(name); }

private:
    std::map<std::string, double> fNs;
};

std::string name(const char* kind, float downsample, Input input, uint32_t n)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s/ds%g/%s/%u", kind, downsample, inputName(input), n);
    return buf;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    const float downsamples[] = { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 8.0f, 16.0f };
    const Input inputs[] = { Input::Normal, Input::Subnormal };
    for (uint32_t n : kBlocks)
    {
        benchmark::RegisterBenchmark(("copy/" + std::to_string(n)).c_str(), [=](benchmark::State& s) { copy(s, n); });
        benchmark::RegisterBenchmark(("defaults/" + std::to_string(n)).c_str(), [=](benchmark::State& s) { defaults(s, n); });
    }
    for (float ds : downsamples)
        for (Input in : inputs)
            for (uint32_t n : kBlocks)
                benchmark::RegisterBenchmark(name("steady", ds, in, n).c_str(),
                                             [=](benchmark::State& s) { steady(s, ds, in, n); });
    for (float ds : { 1.0f, 8.0f })
        for (uint32_t n : kBlocks)
            benchmark::RegisterBenchmark(name("ramping", ds, Input::Normal, n).c_str(),
                                         [=](benchmark::State& s) { ramping(s, ds, Input::Normal, n); });
    for (uint32_t n : kBlocks)
        benchmark::RegisterBenchmark(("ds_change/" + std::to_string(n)).c_str(),
                                     [=](benchmark::State& s) { downsampleChange(s, n); });

    std::printf("Vector path: %s\n", quolva::vectorPathName(quolva::vectorPath()));
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nGoals (ns per stereo frame; with repetitions, the fastest; vector path %s)\n",
                quolva::vectorPathName(quolva::vectorPath()));
    std::printf("%-30s %10s %12s %14s  %s\n", "figure", "ns/frame", "beside", "goal", "met");
    std::printf("(goals in ns hold for blocks of %u frames, where they were set; other sizes for comparison)\n",
                kGoalBlock);
    int missed = 0;
    // judged: whether the goal applies to this row.
    const auto row = [&](const std::string& figure, double ns, const std::string& beside, const char* goal, bool ok,
                         bool judged = true) {
        missed += !judged || ok ? 0 : 1;
        std::printf("%-30s %10.3f %12s %14s  %s\n", figure.c_str(), ns, beside.c_str(), judged ? goal : "-",
                    !judged ? "-" : ok ? "yes" : "NO");
    };
    char buf[64];
    for (uint32_t n : kBlocks)
    {
        const std::string copyName = "copy/" + std::to_string(n), def = "defaults/" + std::to_string(n);
        if (reporter.has(copyName) && reporter.has(def))
        {
            std::snprintf(buf, sizeof buf, "copy %.3f", reporter.ns(copyName));
            row(def, reporter.ns(def), buf, "<= copy + 0.5", reporter.ns(def) <= reporter.ns(copyName) + 0.5,
                n == kGoalBlock);
        }
    }
    for (float ds : downsamples)
        for (uint32_t n : kBlocks)
        {
            const std::string normal = name("steady", ds, Input::Normal, n);
            const std::string sub = name("steady", ds, Input::Subnormal, n);
            if (reporter.has(normal))
                row(normal, reporter.ns(normal), "", "<= 2.5 ns", reporter.ns(normal) <= 2.5, n == kGoalBlock);
            if (reporter.has(normal) && reporter.has(sub))
            {
                const double ratio = reporter.ns(sub) / reporter.ns(normal);
                std::snprintf(buf, sizeof buf, "%.2fx", ratio);
                row(sub, reporter.ns(sub), buf, "<= 1.5x", ratio <= 1.5);
            }
        }
    for (float ds : { 1.0f, 8.0f })
        for (uint32_t n : kBlocks)
        {
            const std::string ramp = name("ramping", ds, Input::Normal, n);
            if (reporter.has(ramp))
                row(ramp, reporter.ns(ramp), "", "<= 4 ns", reporter.ns(ramp) <= 4.0, n == kGoalBlock);
        }
    for (uint32_t n : kBlocks)
    {
        const std::string change = "ds_change/" + std::to_string(n);
        const std::string a = name("steady", 1.0f, Input::Normal, n), b = name("steady", 8.0f, Input::Normal, n);
        if (reporter.has(change) && reporter.has(a) && reporter.has(b))
        {
            const double ordinary = 0.5 * (reporter.ns(a) + reporter.ns(b));
            std::snprintf(buf, sizeof buf, "%.2fx", reporter.ns(change) / ordinary);
            row(change, reporter.ns(change), buf, "<= 2x steady", reporter.ns(change) <= 2.0 * ordinary);
        }
    }
    std::printf("%s\n", missed == 0 ? "All goals met." : "Some goals missed.");
    benchmark::Shutdown();
    return 0;
}
