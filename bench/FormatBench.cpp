// What each plug-in format adds to the engine's cost: nanoseconds per stereo
// frame for 256-frame blocks at 48 kHz of
//   engine   the engine's run called directly
//   vst3     the VST3 bundle through our host's VST3 path (no changes)
//   clap     the CLAP module through our host (no events); our host's CLAP
//            path checks every block it hands out and gets back (unwritten
//            and guard samples, output events), so most of this figure is
//            the host's checking, not the module
//   copy     a plain copy of the block, the yardstick for a format's overhead
// with settings that make the engine work. A table at the end gives each
// format's cost beyond the engine next to the copy's, from the fastest of the
// repetitions (run with --benchmark_repetitions=N).
#include QUOLVA_BENCH_PROBE

#include "quolva/instance.h"
#include "quolva/module.h"
#include "quolva/vst3.h"

#include <benchmark/benchmark.h>

#include "BenchSource.hpp"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace DISTRHO;

namespace {

constexpr uint32_t kBlock = 256;
constexpr double kRate = 48000.0;

using Engine = QUOLVA_BENCH_ENGINE;
using Probe = QUOLVA_BENCH_ENGINE_PROBE;

// Settings that make the engine work, by parameter index.
const std::vector<std::pair<uint32_t, float>>& busy()
{
    static const std::vector<std::pair<uint32_t, float>> values = QUOLVA_BENCH_BUSY;
    return values;
}

// A block of input and output buffers.
struct Block : quolva::bench::StereoBlock
{
    Block() : StereoBlock(kBlock) {}
};

void perFrame(benchmark::State& state) { quolva::bench::countPerFrame(state, kBlock); }

void engine(benchmark::State& state)
{
    auto p = Probe::make(kRate, kBlock);
    for (const auto& [i, v] : busy())
        Probe::set(*p, i, v);
    Block b;
    for (auto _ : state)
    {
        const float* const* in = b.next();
        Probe::run(*p, in[0], in[1], b.out[0], b.out[1], kBlock);
        benchmark::ClobberMemory();
    }
    perFrame(state);
}

void vst3(benchmark::State& state)
{
    std::string error;
    auto p = quolva::host::Vst3Plugin::load(QUOLVA_BENCH_VST3, error);
    if (!p || !p->setStereo() || !p->activate(kRate, kBlock))
    {
        state.SkipWithError(("cannot load the VST3 bundle: " + error).c_str());
        return;
    }
    std::vector<quolva::host::Vst3Plugin::Change> changes;
    for (const auto& [i, v] : busy())
        changes.push_back({ i + 2, 0, p->toNormalised(i + 2, v) });
    Block b;
    p->process(b.next(), b.out, kBlock, changes);
    const std::vector<quolva::host::Vst3Plugin::Change> none;
    for (auto _ : state)
    {
        p->process(b.next(), b.out, kBlock, none);
        benchmark::ClobberMemory();
    }
    perFrame(state);
}

void clap(benchmark::State& state)
{
    std::string error;
    auto module = quolva::host::Module::load(QUOLVA_BENCH_CLAP, error);
    std::unique_ptr<quolva::host::Instance> p;
    if (module)
        p = quolva::host::Instance::create(*module, module->pluginIds().front(), error);
    if (!p || !p->init() || !p->activate(kRate, 1, kBlock) || !p->startProcessing())
    {
        state.SkipWithError(("cannot load the CLAP module: " + error).c_str());
        return;
    }
    std::vector<quolva::host::ParamEvent> events;
    for (const auto& [i, v] : busy())
        events.push_back({ i, v });
    Block b;
    p->process(b.next(), b.out, kBlock, events, nullptr);
    const std::vector<quolva::host::ParamEvent> none;
    for (auto _ : state)
    {
        p->process(b.next(), b.out, kBlock, none, nullptr);
        benchmark::ClobberMemory();
    }
    p->stopProcessing();
    p->deactivate();
    perFrame(state);
}

void copy(benchmark::State& state)
{
    Block b;
    for (auto _ : state)
    {
        const float* const* in = b.next();
        std::memcpy(b.out[0], in[0], kBlock * sizeof(float));
        std::memcpy(b.out[1], in[1], kBlock * sizeof(float));
        benchmark::ClobberMemory();
    }
    perFrame(state);
}

class Table : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // The fastest repetition of each: the machine's noise only ever adds.
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration && run.counters.count("per_frame"))
            {
                const double ns = run.counters.at("per_frame").value * 1e9;
                auto it = fNs.find(run.run_name.function_name);
                if (it == fNs.end() || ns < it->second)
                    fNs[run.run_name.function_name] = ns;
            }
        ConsoleReporter::ReportRuns(runs);
    }
    void print() const
    {
        auto ns = [&](const char* name) { return fNs.count(name) ? fNs.at(name) : -1.0; };
        std::printf("\n%s, blocks of %u frames: ns per stereo frame\n", QUOLVA_BENCH_NAME, kBlock);
        std::printf("  engine %.2f   copy %.2f\n", ns("engine"), ns("copy"));
        std::printf("  vst3   %.2f   beyond the engine %+.2f (a copy: %.2f)\n", ns("vst3"),
                    ns("vst3") - ns("engine"), ns("copy"));
        std::printf("  clap   %.2f   (through our checking host)\n", ns("clap"));
    }

private:
    std::map<std::string, double> fNs;
};

} // namespace

BENCHMARK(engine);
BENCHMARK(vst3);
BENCHMARK(clap);
BENCHMARK(copy);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Table table;
    benchmark::RunSpecifiedBenchmarks(&table);
    table.print();
    benchmark::Shutdown();
    return 0;
}
