// A long run of a module through our host, faster than real time, as a busy
// session would drive it: random parameter changes (out of range and
// non-finite ones among them) at random offsets, random block sizes from 1 to
// 8192, sample-rate changes with reactivation, state saved and loaded every
// few seconds, and bursts of subnormal, NaN and huge input. It checks:
// - no crash (the run finishes);
// - the output is finite whenever the input and the parameters have been
//   clean since the last reset (a reactivation);
// - every saved state loads back (into a second instance) to the same values;
// - resident memory after the first minute of audio grows by less than 1 MiB;
// - the host sees no problem (unwritten samples, wrong threads, bad events).
//
//   quolva-soak MODULE.clap SECONDS [SEED]
#include "quolva/loaded_plugin.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace quolva::host;

namespace {

long residentKiB()
{
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f != nullptr)
    {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * 4;
}

std::vector<double> values(Instance& p)
{
    std::vector<double> out;
    for (const ParamInfo& info : p.params())
        out.push_back(p.getValue(info.id).value_or(std::nan("")));
    return out;
}

bool sameValues(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i]))))
            return false;
    return true;
}

int fail(const char* what, double at)
{
    std::fprintf(stderr, "soak: %s (at %.1f s of audio)\n", what, at);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: quolva-soak MODULE.clap SECONDS [SEED]\n");
        return 2;
    }
    const std::string path = argv[1];
    const double seconds = std::atof(argv[2]);
    std::mt19937_64 rng(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);
    auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };

    // The host's own check of non-finite output is left to the loop below,
    // which knows when the input was clean.
    LoadOptions options;
    options.instance.echoProblems = false;
    LoadedPlugin plugin = LoadedPlugin::open(path, options);
    LoadedPlugin checker = LoadedPlugin::open(path, options);
    if (!plugin || !checker)
    {
        std::fprintf(stderr, "soak: %s\n", (plugin ? checker : plugin).error().c_str());
        return 1;
    }
    Instance& p = *plugin;
    const std::vector<ParamInfo> params = p.params();
    const double rates[] = { 22050, 44100, 48000, 88200, 96000, 192000 };
    const uint32_t kMaxBlock = 8192;
    std::vector<float> in[2] = { std::vector<float>(kMaxBlock), std::vector<float>(kMaxBlock) };
    std::vector<float> out[2] = { std::vector<float>(kMaxBlock), std::vector<float>(kMaxBlock) };

    // The first minute visits every rate once (so that the largest buffers have
    // been made before memory is measured); later changes are random.
    double rate = rates[0], audio = 0, nextState = 3, nextRate = 8;
    size_t rateVisits = 1;
    long rssAfterMinute = -1;
    bool clean = true;  // input and parameters clean since the last reset
    uint64_t blocks = 0, states = 0, resets = 0;
    auto activate = [&]() {
        if (!p.activate(rate, 1, kMaxBlock) || !p.startProcessing())
            return false;
        clean = true;
        ++resets;
        return true;
    };
    if (!activate())
        return fail("the plug-in did not activate", 0);

    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    while (audio < seconds)
    {
        const uint32_t frames = chance(0.05) ? 1 + uint32_t(rng() % kMaxBlock) : 1 + uint32_t(rng() % 1024);

        // Input: mostly music-like noise, sometimes a burst of trouble.
        const int kind = chance(0.02) ? int(rng() % 3) : -1;
        for (int c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < frames; ++i)
            {
                float v = sample(rng) * 0.8f;
                if (kind == 0)
                    v = std::numeric_limits<float>::denorm_min() * float(1 + rng() % 1000);
                else if (kind == 1)
                    v = chance(0.1) ? std::nanf("") : v;
                else if (kind == 2)
                    v = v * 1e30f;
                in[c][i] = v;
            }
        if (kind == 1 || kind == 2)
            clean = false;

        // Parameter changes: mostly in range, sometimes not, sometimes not numbers.
        std::vector<ParamEvent> events;
        for (int n = int(rng() % 4); n > 0; --n)
        {
            const ParamInfo& info = params[rng() % params.size()];
            double v = std::uniform_real_distribution<double>(info.min, info.max)(rng);
            if (chance(0.05))
            {
                const double odd[] = { std::nan(""), INFINITY, -INFINITY, info.max * 1e6, info.min - 1e6, 1e300 };
                v = odd[rng() % 6];
                clean = false;
            }
            events.push_back({ info.id, v, uint32_t(rng() % frames) });
        }
        const float* ip[2] = { in[0].data(), in[1].data() };
        float* op[2] = { out[0].data(), out[1].data() };
        p.process(ip, op, frames, events, nullptr);
        ++blocks;
        if (clean)
            for (int c = 0; c < 2; ++c)
                for (uint32_t i = 0; i < frames; ++i)
                    if (!std::isfinite(out[c][i]))
                        return fail("non-finite output from clean input and parameters", audio);
        audio += frames / rate;

        if (audio >= nextState)
        {
            nextState += 2 + double(rng() % 4);
            std::vector<uint8_t> bytes;
            if (!p.saveState(bytes))
                return fail("the state could not be saved", audio);
            if (!checker->loadState(bytes, 1 + rng() % 64))
                return fail("a saved state did not load", audio);
            if (!sameValues(values(*checker), values(p)))
            {
                // Values a state does not keep (a trigger) may differ: compare what the state holds.
                std::vector<uint8_t> again;
                if (!checker->saveState(again) || again != bytes)
                    return fail("a saved state loaded to other values", audio);
            }
            ++states;
        }
        if (audio >= nextRate)
        {
            p.stopProcessing();
            p.deactivate();
            if (rateVisits < 6)
            {
                rate = rates[rateVisits++];
                nextRate += 8;
            }
            else
            {
                rate = rates[rng() % 6];
                nextRate += 10 + double(rng() % 20);
            }
            if (!activate())
                return fail("the plug-in did not activate again", audio);
        }
        if (rssAfterMinute < 0 && audio >= 60)
            rssAfterMinute = residentKiB();
    }
    p.stopProcessing();
    p.deactivate();

    const long rssEnd = residentKiB();
    std::printf("%s: %.0f s of audio, %" PRIu64 " blocks, %" PRIu64 " states, %" PRIu64
                " activations, resident %ld KiB after a minute, %ld KiB at the end\n",
                path.c_str(), audio, blocks, states, resets, rssAfterMinute, rssEnd);
    if (rssAfterMinute >= 0 && rssEnd - rssAfterMinute > 1024)
        return fail("resident memory grew by more than 1 MiB after the first minute", audio);
    int faults = 0;
    for (const std::string& problem : p.problems())
        if (problem.find("non-finite output") == std::string::npos)
        {
            std::fprintf(stderr, "soak: the host saw: %s\n", problem.c_str());
            ++faults;
        }
    return faults == 0 ? 0 : 1;
}
