// The VST3 modules against the CLAP modules of the same build, through our
// host's VST3 path, with the checks a strict VST3 host makes: identity and
// buses, parameters (ids, normalisation, texts both ways in any locale),
// renders bit-identical to CLAP for any schedule of changes (changes inside
// blocks, several per block, Retrigger, unknown ids and non-finite values
// among them), no output from the audio thread when the host gives no
// output-parameter list, blocks of many sizes and rates, and state: the same
// bytes as CLAP, round trips, streams that move a few bytes at a time, and
// damaged states rejected with nothing applied, in any locale.
#include "CommaLocale.hpp"
#include "Conformance.hpp"

#include "quolva/render.h"
#include "quolva/vst3.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <cstring>
#include <random>

using namespace quolva;
using namespace quolva::conformance;
using host::Vst3Plugin;
using host::firstDifference;
using host::sameBits;

namespace {

constexpr uint32_t kFirstId = 2;  // the wrapper's two hidden parameters come first

struct Pair
{
    Plugin clap;
    std::unique_ptr<Vst3Plugin> vst3;
    explicit operator bool() const { return clap && vst3 != nullptr; }
};

class Vst3 : public ModuleTest
{
protected:
    std::unique_ptr<Vst3Plugin> openVst3() const
    {
        std::string error;
        auto p = Vst3Plugin::load(vst3Path(GetParam()), error);
        EXPECT_NE(p, nullptr) << vst3Path(GetParam()) << ": " << error;
        return p;
    }
    Pair openPair() const { return Pair { open(), openVst3() }; }
};

// A test signal with some of everything: a decaying click train over noise.
host::AudioBuffer testSignal(size_t frames, double rate, uint32_t seed)
{
    host::AudioBuffer b;
    b.sampleRate = rate;
    b.resize(frames);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
    for (size_t i = 0; i < frames; ++i)
    {
        const float click = (i % 997) < 40 ? 0.6f * std::exp(-static_cast<float>(i % 997) / 9.0f) : 0.0f;
        b.left[i] = noise(rng) + click;
        b.right[i] = noise(rng) - click;
    }
    return b;
}

// A value within a parameter's range as a host gives it: whole numbers for
// stepped parameters.
double hostValue(const host::ParamInfo& info, std::mt19937& rng)
{
    double v = std::uniform_real_distribution<double>(info.min, info.max)(rng);
    if (info.flags & CLAP_PARAM_IS_STEPPED)
        v = std::round(v);
    return v;
}

// Changes of random parameters at random frames, several per block, as a
// host's automation gives them: a stepped parameter changes only to another
// value (a VST3 host may send an unchanged value again, which for a trigger
// is no new trigger; a CLAP event always is).
std::vector<host::TimedParamChange> randomSchedule(host::Instance& clap, size_t frames, size_t count, uint32_t seed)
{
    std::mt19937 rng(seed);
    const auto& params = clap.params();
    std::vector<host::TimedParamChange> out;
    for (size_t i = 0; i < count; ++i)
    {
        const host::ParamInfo& p = params[std::uniform_int_distribution<size_t>(0, params.size() - 1)(rng)];
        out.push_back(host::TimedParamChange::atFrame(
            p.id, hostValue(p, rng), std::uniform_int_distribution<int64_t>(0, int64_t(frames) - 1)(rng)));
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.frame < b.frame; });
    std::map<clap_id, double> last;
    std::vector<host::TimedParamChange> changes;
    for (const auto& c : out)
    {
        const bool stepped = clap.paramById(c.id)->flags & CLAP_PARAM_IS_STEPPED;
        if (stepped && last.count(c.id) != 0 && last[c.id] == c.value)
            continue;
        last[c.id] = c.value;
        changes.push_back(c);
    }
    return changes;
}

std::vector<host::TimedParamChange> toVst3Ids(std::vector<host::TimedParamChange> changes)
{
    for (auto& c : changes)
        c.id += kFirstId;
    return changes;
}

struct Scenario
{
    const char* name;
    double rate;
    uint32_t block;
    size_t frames;
    size_t changes;  // random changes over the render
    uint32_t seed;
};

host::AudioBuffer renderClap(Plugin& clap, const host::AudioBuffer& in, const Scenario& s,
                             const std::vector<host::TimedParamChange>& changes)
{
    host::AudioBuffer out;
    std::string error;
    EXPECT_TRUE(host::render(*clap, in, s.rate, s.block, changes, out, false, &error)) << error;
    return out;
}

host::AudioBuffer renderVst3(Vst3Plugin& vst3, const host::AudioBuffer& in, const Scenario& s,
                             const std::vector<host::TimedParamChange>& changes, bool outputList = true)
{
    host::AudioBuffer out;
    std::string error;
    EXPECT_TRUE(host::renderVst3(vst3, in, s.rate, s.block, toVst3Ids(changes), out, &error, outputList)) << error;
    return out;
}

// The component's state as the host would save it.
std::vector<uint8_t> vst3State(Vst3Plugin& p)
{
    std::vector<uint8_t> bytes;
    EXPECT_EQ(p.saveState(bytes), 0);
    return bytes;
}

// What the controller shows for each of our parameters, as the plain value
// the engine takes (a float).
std::vector<float> controllerValues(Vst3Plugin& p)
{
    std::vector<float> out;
    for (const auto& info : p.params())
        if (info.id >= kFirstId)
            out.push_back(static_cast<float>(p.toPlain(info.id, p.controllerValue(info.id))));
    return out;
}

// Sets every parameter to the module's busy values as a host does: in the
// controller, and in the processor through one zero-length block.
void setBusy(Vst3Plugin& p, const ModuleCase& c)
{
    std::vector<Vst3Plugin::Change> changes;
    for (const ParamEvent& e : c.busy)
    {
        changes.push_back({ e.id + kFirstId, 0, p.toNormalised(e.id + kFirstId, e.value) });
        ASSERT_TRUE(p.setControllerValue(changes.back().id, changes.back().value));
    }
    ASSERT_TRUE(p.activate(48000, 256));
    ASSERT_EQ(p.process(nullptr, nullptr, 0, changes), 0);
    p.deactivate();
}

} // namespace

TEST_P(Vst3, DescribesItselfAsTheClapModuleDoes)
{
    Pair p = openPair();
    ASSERT_TRUE(p);
    const Vst3Plugin::ClassInfo& info = p.vst3->info();
    EXPECT_EQ(info.name, p.clap->name());
    EXPECT_EQ(info.vendor, p.clap->vendor());
    EXPECT_EQ(p.vst3->factoryVendor(), p.clap->vendor());
    EXPECT_EQ(info.version, QUOLVA_VERSION);
    EXPECT_EQ(info.subCategories, GetParam().vst3SubCategories);
    EXPECT_EQ(p.vst3->classCount(), 2);  // the component and its controller

    for (bool input : { true, false })
    {
        const auto buses = p.vst3->buses(input);
        ASSERT_EQ(buses.size(), 1u) << (input ? "inputs" : "outputs");
        EXPECT_EQ(buses[0].channels, 2);
        EXPECT_EQ(buses[0].type, 0);  // main
    }
}

TEST_P(Vst3, ParametersAreTheClapParametersFromIdTwo)
{
    Pair p = openPair();
    ASSERT_TRUE(p);
    const auto vst3 = p.vst3->params();
    const auto& clap = p.clap->params();
    ASSERT_EQ(vst3.size(), clap.size() + kFirstId);
    for (uint32_t hidden = 0; hidden < kFirstId; ++hidden)
    {
        EXPECT_EQ(vst3[hidden].id, hidden);
        EXPECT_EQ(vst3[hidden].flags & 0x12, 0x12) << "parameter " << hidden << " is not hidden and read-only";
    }
    for (size_t i = 0; i < clap.size(); ++i)
    {
        const auto& v = vst3[i + kFirstId];
        SCOPED_TRACE(clap[i].name);
        EXPECT_EQ(v.id, clap[i].id + kFirstId);
        EXPECT_EQ(v.title, clap[i].name);
        EXPECT_EQ(static_cast<float>(p.vst3->toPlain(v.id, v.defaultNormalised)), static_cast<float>(clap[i].def));
        if (clap[i].flags & CLAP_PARAM_IS_STEPPED)
        {
            EXPECT_EQ(v.stepCount, static_cast<int32_t>(clap[i].max - clap[i].min));
        }
        EXPECT_EQ(static_cast<float>(p.vst3->toPlain(v.id, p.vst3->controllerValue(v.id))),
                  static_cast<float>(clap[i].def)) << "the controller's value at the start";
    }
}

// The controller shows the value the host set last, also after a change
// smaller than the framework's wrapper notices on its own.
TEST_P(Vst3, ControllerShowsTheValueTheHostSetLast)
{
    Pair p = openPair();
    ASSERT_TRUE(p);
    for (const auto& info : p.vst3->params())
    {
        if (info.id < kFirstId || info.stepCount != 0)
            continue;
        SCOPED_TRACE(info.title);
        for (double n : { 0.3, 0.3 + 5e-8, 0.3 - 3e-8, 0.75, 0.75 + 1e-9, 0.0, 1e-8 })
        {
            ASSERT_TRUE(p.vst3->setControllerValue(info.id, n));
            EXPECT_EQ(p.vst3->controllerValue(info.id), n);
        }
    }
}

TEST_P(Vst3, ValueTextsAreTheClapTextsAndReadBackInAnyLocale)
{
    Pair p = openPair();
    ASSERT_TRUE(p);
    auto check = [&](const char* where) {
        for (const TextCase& t : GetParam().texts)
        {
            SCOPED_TRACE(std::string(where) + ": " + t.text);
            const uint32_t id = t.id + kFirstId;
            const double n = p.vst3->toNormalised(id, t.value);
            EXPECT_EQ(p.vst3->valueText(id, n).value_or("(none)"), t.text);
            const auto back = p.vst3->textValue(id, t.text);
            ASSERT_TRUE(back.has_value());
            EXPECT_EQ(static_cast<float>(p.vst3->toPlain(id, *back)), static_cast<float>(t.value));
        }
        EXPECT_FALSE(p.vst3->textValue(kFirstId, "loud").has_value());
    };
    check("C locale");
    CommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << comma.why();
    check("comma locale");
}

TEST_P(Vst3, RendersBitIdenticalToClapForAnyScheduleOfChanges)
{
    Pair p = openPair();
    ASSERT_TRUE(p);
    const Scenario scenarios[] = {
        { "defaults", 48000, 256, 24000, 0, 1 },
        { "changes inside blocks", 48000, 256, 48000, 120, 2 },
        { "many changes per block", 44100, 4096, 44100, 400, 3 },
        { "odd blocks", 22050, 333, 30000, 80, 4 },
        { "small blocks", 96000, 64, 20000, 60, 5 },
        { "single frames", 48000, 1, 3000, 30, 6 },
    };
    for (const Scenario& s : scenarios)
    {
        SCOPED_TRACE(s.name);
        const host::AudioBuffer in = testSignal(s.frames, s.rate, s.seed);
        const auto changes = randomSchedule(*p.clap, s.frames, s.changes, s.seed);
        const host::AudioBuffer a = renderClap(p.clap, in, s, changes);
        const host::AudioBuffer b = renderVst3(*p.vst3, in, s, changes);
        EXPECT_TRUE(sameBits(a, b)) << firstDifference(a, b);
    }
}

// Retrigger, automated inside a block, restarts the cycle there as in CLAP:
// the render differs from one without it and equals CLAP's.
TEST(Vst3Radeda, RetriggerRestartsTheCycleAsInClap)
{
    const ModuleCase& c = moduleCases().front();
    ASSERT_STREQ(c.name, "Radeda");
    std::string error;
    Pair p { openPlugin(c), Vst3Plugin::load(vst3Path(c), error) };
    ASSERT_TRUE(p) << error;
    const Scenario s { "retrigger", 48000, 512, 96000, 0, 7 };
    const host::AudioBuffer in = testSignal(s.frames, s.rate, 7);
    using C = host::TimedParamChange;
    const std::vector<C> plain = { C::atFrame(0, 1, 0), C::atFrame(1, 173, 0), C::atFrame(3, 16, 0) };
    std::vector<C> retriggered = plain;
    for (int64_t f : { 30100, 50300, 70700 })
    {
        retriggered.push_back(C::atFrame(4, 1, f));
        retriggered.push_back(C::atFrame(4, 0, f + 3000));
    }
    const host::AudioBuffer without = renderVst3(*p.vst3, in, s, plain);
    const host::AudioBuffer with = renderVst3(*p.vst3, in, s, retriggered);
    EXPECT_FALSE(sameBits(without, with)) << "Retrigger changed nothing";
    const host::AudioBuffer clap = renderClap(p.clap, in, s, retriggered);
    EXPECT_TRUE(sameBits(clap, with)) << firstDifference(clap, with);

    // A host that sends the automated value again in every block, as Ardour
    // does while automation plays: an unchanged Retrigger is no new trigger.
    const int64_t frames = static_cast<int64_t>(s.frames);
    auto blockEnd = [&](int64_t f) { return std::min<int64_t>(f / s.block * s.block + s.block, frames) - 1; };
    std::vector<C> resent = plain;
    double value = 0;
    for (int64_t f = 0; f < frames; f += s.block)
    {
        for (const C& r : retriggered)
            if (r.id == 4 && r.frame >= f && r.frame < f + s.block)
                value = r.value;
        resent.push_back(C::atFrame(4, value, blockEnd(f)));
    }
    const host::AudioBuffer again = renderVst3(*p.vst3, in, s, resent);
    std::vector<C> once = plain;  // the same steps, each at the end of its block
    for (const C& r : retriggered)
        if (r.id == 4)
            once.push_back(C::atFrame(4, r.value, blockEnd(r.frame)));
    const host::AudioBuffer stepped = renderClap(p.clap, in, s, once);
    EXPECT_FALSE(sameBits(again, without)) << "Retrigger changed nothing";
    EXPECT_TRUE(sameBits(again, stepped)) << firstDifference(again, stepped);
}

// An unknown id or a non-finite value anywhere in a block's list is ignored;
// the other changes of the block still apply.
TEST_P(Vst3, UnknownIdsAndNonFiniteValuesLoseNoOtherChange)
{
    const ModuleCase& c = GetParam();
    const uint32_t frames = 512;
    const host::AudioBuffer in = testSignal(frames * 8, 48000, 9);

    auto run = [&](bool withJunk, bool withChanges = true) {
        Pair p = openPair();
        host::AudioBuffer out;
        if (!p)
            return out;
        out.resize(in.frames());
        EXPECT_TRUE(p.vst3->activate(48000, frames));
        for (size_t pos = 0; pos < in.frames(); pos += frames)
        {
            std::vector<Vst3Plugin::Change> changes;
            if (withJunk)
                changes.push_back({ 9999, 0, 0.5 });
            if (pos == frames && withChanges)
                for (const ParamEvent& e : c.busy)
                {
                    if (withJunk)
                        changes.push_back({ e.id + kFirstId, 3, std::nan("") });
                    changes.push_back({ e.id + kFirstId, 7, p.vst3->toNormalised(e.id + kFirstId, e.value) });
                    if (withJunk)
                        changes.push_back({ 1u << 30, 9, 1.0 });
                }
            const float* i[2] { in.left.data() + pos, in.right.data() + pos };
            float* o[2] { out.left.data() + pos, out.right.data() + pos };
            EXPECT_EQ(p.vst3->process(i, o, frames, changes), 0);
        }
        p.vst3->deactivate();
        return out;
    };
    const host::AudioBuffer clean = run(false);
    const host::AudioBuffer junk = run(true);
    EXPECT_TRUE(sameBits(clean, junk)) << firstDifference(clean, junk);
    EXPECT_FALSE(sameBits(clean, run(true, false))) << "the busy values changed nothing";
}

TEST_P(Vst3, NoOutputListMeansNoOutputFromTheAudioThread)
{
    Pair p = openPair();
    ASSERT_TRUE(p);
    const Scenario s { "no output list", 48000, 256, 12000, 40, 11 };
    const host::AudioBuffer in = testSignal(s.frames, s.rate, 11);
    const auto changes = randomSchedule(*p.clap, s.frames, s.changes, 11);
    host::AudioBuffer quiet;
    std::string printed;
    {
        StderrCapture capture;
        quiet = renderVst3(*p.vst3, in, s, changes, false);
        printed = capture.text();
    }
    EXPECT_EQ(printed, "");
    const host::AudioBuffer clap = renderClap(p.clap, in, s, changes);
    EXPECT_TRUE(sameBits(quiet, clap)) << firstDifference(quiet, clap);
}

TEST_P(Vst3, ProcessesEveryBlockSizeAndRateWithinItsBuffers)
{
    Pair p = openPair();
    ASSERT_TRUE(p);
    const ModuleCase& c = GetParam();
    std::vector<Vst3Plugin::Change> busy;
    for (const ParamEvent& e : c.busy)
        busy.push_back({ e.id + kFirstId, 0, p.vst3->toNormalised(e.id + kFirstId, e.value) });
    for (double rate : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (uint32_t block : { 1u, 2u, 63u, 256u, 1000u, 8192u })
        {
            SCOPED_TRACE(std::to_string(rate) + " Hz, blocks of " + std::to_string(block));
            ASSERT_TRUE(p.vst3->activate(rate, static_cast<int32_t>(block)));
            EXPECT_EQ(p.vst3->process(nullptr, nullptr, 0, busy), 0) << "a zero-length block";
            for (uint32_t n = 0; n < 3; ++n)
            {
                GuardedStereo audio(block);
                audio.fillNoise(n + block);
                GuardedStereo in = audio;
                EXPECT_EQ(p.vst3->process(in.in(), audio.out(), static_cast<int32_t>(block), {}), 0);
                EXPECT_EQ(audio.defects(false), "");
            }
            p.vst3->deactivate();
        }
    GuardedStereo audio(64);
    EXPECT_NE(p.vst3->process(audio.in(), audio.out(), 64, {}), 0) << "processing while inactive";
}

TEST_P(Vst3, StateIsTheClapStateAndRoundTrips)
{
    Pair p = openPair();
    ASSERT_TRUE(p);
    const ModuleCase& c = GetParam();
    setBusy(*p.vst3, c);
    ASSERT_TRUE(p.clap->flush(c.busy));
    std::vector<uint8_t> clapBytes;
    ASSERT_TRUE(p.clap->saveState(clapBytes));
    const std::vector<uint8_t> saved = vst3State(*p.vst3);
    EXPECT_EQ(saved, clapBytes);

    std::vector<uint8_t> chunked;
    EXPECT_EQ(p.vst3->saveState(chunked, 3), 0);
    EXPECT_EQ(chunked, saved) << "a stream that takes 3 bytes at a time";

    std::string error;
    auto fresh = Vst3Plugin::load(vst3Path(c), error);
    ASSERT_NE(fresh, nullptr) << error;
    EXPECT_EQ(fresh->loadState(saved, 5), 0);
    EXPECT_EQ(vst3State(*fresh), saved);
    EXPECT_EQ(controllerValues(*fresh), controllerValues(*p.vst3));
}

TEST_P(Vst3, DamagedStatesAreRejectedWithNothingAppliedInAnyLocale)
{
    Pair p = openPair();
    ASSERT_TRUE(p);
    const ModuleCase& c = GetParam();
    setBusy(*p.vst3, c);
    const std::vector<uint8_t> good = readFile(dataDir() + "/" + c.stateFixture);
    ASSERT_FALSE(good.empty());

    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s(good.begin(), good.end());
        const size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            s.replace(at, from.size(), to);
        return std::vector<uint8_t>(s.begin(), s.end());
    };
    // The fixture's first value written with a decimal comma, as NaN, as infinity.
    std::string firstValue;
    {
        const std::string s(good.begin(), good.end());
        const size_t sym = s.find('\0', s.find('\0') + 1) + 1;  // after the marker and the first symbol
        firstValue = s.substr(sym, s.find('\0', sym) - sym);
    }
    const std::pair<const char*, std::vector<uint8_t>> damaged[] = {
        { "empty", {} },
        { "a lone terminator", { 0xFE } },
        { "truncated by one byte", std::vector<uint8_t>(good.begin(), good.end() - 2) },
        { "cut in the middle", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2) },
        { "random bytes", { 0x13, 0x37, 0x00, 0xFF, 0x42 } },
        { "NaN value", replaced("\0" + firstValue + "\0", std::string("\0nan\0", 5)) },
        { "infinite value", replaced("\0" + firstValue + "\0", std::string("\0inf\0", 5)) },
        { "decimal comma", replaced("\0" + firstValue + "\0", std::string("\0", 1) + "0,5" + std::string("\0", 1)) },
        { "beyond the float range", replaced("\0" + firstValue + "\0", std::string("\0", 1) + "-4e38" + std::string("\0", 1)) },
    };
    auto check = [&](const char* where) {
        const std::vector<uint8_t> before = vst3State(*p.vst3);
        const std::vector<float> shown = controllerValues(*p.vst3);
        for (const auto& [name, bytes] : damaged)
        {
            SCOPED_TRACE(std::string(where) + ": " + name);
            EXPECT_NE(p.vst3->loadState(bytes), 0);
            EXPECT_NE(p.vst3->loadControllerState(bytes), 0);
            EXPECT_EQ(vst3State(*p.vst3), before);
            EXPECT_EQ(controllerValues(*p.vst3), shown);
        }
        // The fixture itself loads, with exactly its values.
        EXPECT_EQ(p.vst3->loadState(good), 0) << where;
        std::vector<double> expected = c.stateFixtureValues;
        std::vector<double> plain;
        for (const auto& info : p.vst3->params())
            if (info.id >= kFirstId)
                plain.push_back(static_cast<float>(p.vst3->toPlain(info.id, p.vst3->controllerValue(info.id))));
        ASSERT_EQ(plain.size(), expected.size());
        for (size_t i = 0; i < plain.size(); ++i)
            EXPECT_EQ(static_cast<float>(plain[i]), static_cast<float>(expected[i])) << where << " parameter " << i;
        setBusy(*p.vst3, c);
    };
    check("C locale");
    CommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << comma.why();
    check("comma locale");
}

QUOLVA_FOR_EACH_MODULE(Vst3);
