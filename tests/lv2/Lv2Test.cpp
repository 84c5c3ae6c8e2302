// The LV2 bundles against the CLAP modules of the same build, through our
// host's LV2 path on lilv: what they declare, renders bit-identical to CLAP
// for changes on block boundaries (as a full host and as a plain host that
// gives no features), values that come back exactly from lilv's text state,
// control ports holding NaN or infinities, running block by block as a DAW
// does, loading by URI, and a mono plug-in of the installed ones.
#include "quolva/instance.h"
#include "quolva/lv2.h"
#include "quolva/module.h"
#include "quolva/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>

using namespace quolva::host;

namespace {

struct Case
{
    const char* name;
    const char* clap;
    const char* lv2;
    const char* className;
};

const Case kCases[] = {
    { "Radeda", QUOLVA_RADEDA_CLAP_PATH, QUOLVA_RADEDA_LV2_PATH, "Delay Plugin" },
    { "Zivaz", QUOLVA_ZIVAZ_CLAP_PATH, QUOLVA_ZIVAZ_LV2_PATH, "Distortion Plugin" },
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

struct Clap
{
    std::unique_ptr<Module> module;
    std::unique_ptr<Instance> instance;
};

Clap openClap(const Case& c)
{
    Clap p;
    std::string error;
    p.module = Module::load(c.clap, error);
    EXPECT_NE(p.module, nullptr) << error;
    if (p.module)
    {
        p.instance = Instance::create(*p.module, p.module->pluginIds().front(), error);
        EXPECT_TRUE(p.instance && p.instance->init()) << error;
    }
    return p;
}

std::unique_ptr<Lv2Plugin> openLv2(const Case& c, bool plain = false, double rate = 48000)
{
    std::string error;
    auto p = Lv2Plugin::load(c.lv2, rate, 4096, plain, error);
    EXPECT_NE(p, nullptr) << error;
    return p;
}

AudioBuffer signal(size_t frames, uint32_t seed)
{
    AudioBuffer b;
    b.sampleRate = 48000;
    b.resize(frames);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (size_t i = 0; i < frames; ++i)
    {
        const float click = (i % 1201) < 30 ? 0.4f : 0.0f;
        b.left[i] = noise(rng) + click;
        b.right[i] = noise(rng) - click;
    }
    return b;
}

// Changes of random parameters on block boundaries, as host automation gives
// them: a stepped parameter only to another value, values with at most six
// decimals (values of more than 8 decimals below 1/8 are taken as their
// 8-decimal rounding in LV2, so that they survive hosts' text files).
std::vector<TimedParamChange> randomSchedule(Instance& clap, size_t frames, uint32_t block, size_t count, uint32_t seed)
{
    std::mt19937 rng(seed);
    const auto& params = clap.params();
    std::vector<TimedParamChange> out;
    for (size_t i = 0; i < count; ++i)
    {
        const ParamInfo& p = params[std::uniform_int_distribution<size_t>(0, params.size() - 1)(rng)];
        double v = std::uniform_real_distribution<double>(p.min, p.max)(rng);
        v = (p.flags & CLAP_PARAM_IS_STEPPED) ? std::round(v) : std::round(v * 1e6) / 1e6;
        v = static_cast<float>(v);
        const int64_t at = std::uniform_int_distribution<int64_t>(0, int64_t(frames / block) - 1)(rng) * block;
        out.push_back(TimedParamChange::atFrame(p.id, v, at));
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.frame < b.frame; });
    std::map<clap_id, double> last;
    std::vector<TimedParamChange> kept;
    for (const auto& c : out)
    {
        if (last.count(c.id) != 0 && last[c.id] == c.value)
            continue;
        last[c.id] = c.value;
        kept.push_back(c);
    }
    return kept;
}

std::vector<Lv2Plugin::Change> toLv2(const std::vector<TimedParamChange>& changes, Instance& clap, Lv2Plugin& lv2)
{
    std::vector<Lv2Plugin::Change> out;
    for (const auto& c : changes)
        out.push_back({ lv2.controls()[c.id].symbol, static_cast<float>(c.value), c.frame });
    (void)clap;
    return out;
}

class Lv2 : public testing::TestWithParam<Case>
{
};

} // namespace

TEST_P(Lv2, DeclaresWhatTheClapModuleDeclares)
{
    Clap clap = openClap(GetParam());
    auto lv2 = openLv2(GetParam());
    ASSERT_TRUE(clap.instance && lv2);
    EXPECT_EQ(lv2->name(), clap.instance->name());
    EXPECT_EQ(lv2->className(), GetParam().className);
    const auto& params = clap.instance->params();
    ASSERT_EQ(lv2->controls().size(), params.size());
    for (size_t i = 0; i < params.size(); ++i)
    {
        const auto& c = lv2->controls()[i];
        SCOPED_TRACE(params[i].name);
        EXPECT_EQ(c.name, params[i].name);
        EXPECT_EQ(c.index, 4 + i);
        EXPECT_EQ(c.min, static_cast<float>(params[i].min));
        EXPECT_EQ(c.max, static_cast<float>(params[i].max));
        EXPECT_EQ(c.def, static_cast<float>(params[i].def));
    }
}

TEST_P(Lv2, RendersBitIdenticalToClapForChangesOnBlockBoundaries)
{
    struct Scenario { const char* name; uint32_t block; size_t frames; size_t changes; bool plainHost; };
    const Scenario scenarios[] = {
        { "defaults", 256, 24000, 0, false },
        { "changes", 256, 48000, 150, false },
        { "large blocks", 4096, 60000, 40, false },
        { "odd blocks", 333, 30000, 80, false },
        { "a plain host", 512, 40000, 60, true },
    };
    for (const Scenario& s : scenarios)
    {
        SCOPED_TRACE(s.name);
        Clap clap = openClap(GetParam());
        auto lv2 = openLv2(GetParam(), s.plainHost);
        ASSERT_TRUE(clap.instance && lv2);
        const AudioBuffer in = signal(s.frames, s.block);
        const auto changes = randomSchedule(*clap.instance, s.frames, s.block, s.changes, s.block + 1);
        AudioBuffer a, b;
        std::string error;
        ASSERT_TRUE(render(*clap.instance, in, 48000, s.block, changes, a, false, &error)) << error;
        ASSERT_TRUE(lv2->render(in, s.block, toLv2(changes, *clap.instance, *lv2), b, &error)) << error;
        EXPECT_TRUE(sameBits(a, b)) << firstDifference(a, b);
    }
}

// A host saves the control values as lilv's text and loads them into a new
// instance: the sound is the same, for any value (small ones included).
TEST_P(Lv2, ValuesComeBackExactlyFromLilvTextState)
{
    std::mt19937 rng(5);
    const AudioBuffer in = signal(20000, 5);
    for (int round = 0; round < 20; ++round)
    {
        auto first = openLv2(GetParam());
        ASSERT_TRUE(first);
        for (const auto& c : first->controls())
        {
            float v = std::uniform_real_distribution<float>(c.min, c.max)(rng);
            if (round % 2 == 0)
                v = c.min + std::exp2(std::uniform_real_distribution<float>(-24.0f, -4.0f)(rng)) * (c.max - c.min);
            if (c.max - c.min >= 2.0f)
                v = std::round(v);  // whole-number controls
            first->setValue(c.symbol, std::min(v, c.max));
        }
        AudioBuffer before, after;
        ASSERT_TRUE(first->render(in, 512, {}, before));
        const std::string text = first->saveStateText();
        ASSERT_NE(text.find("lv2:port"), std::string::npos) << text;

        auto second = openLv2(GetParam());
        ASSERT_TRUE(second);
        ASSERT_TRUE(second->loadStateText(text));
        ASSERT_TRUE(second->render(in, 512, {}, after));
        EXPECT_TRUE(sameBits(before, after)) << "round " << round << ", state:\n" << text;
    }
}

TEST_P(Lv2, NonFiniteControlValuesKeepTheLastValue)
{
    auto lv2 = openLv2(GetParam());
    auto reference = openLv2(GetParam());
    ASSERT_TRUE(lv2 && reference);
    const AudioBuffer in = signal(8192, 9);
    const auto& controls = lv2->controls();
    std::vector<Lv2Plugin::Change> clean, junk;
    for (const auto& c : controls)
    {
        const float v = c.min + (c.max - c.min) * 0.75f;
        clean.push_back({ c.symbol, std::round(v), 0 });
        junk.push_back({ c.symbol, std::round(v), 0 });
        for (float bad : { NAN, INFINITY, -INFINITY })
            junk.push_back({ c.symbol, bad, 2048 });
    }
    AudioBuffer a, b;
    ASSERT_TRUE(reference->render(in, 1024, clean, a));
    ASSERT_TRUE(lv2->render(in, 1024, junk, b));
    EXPECT_TRUE(sameBits(a, b));
    for (size_t i = 0; i < b.frames(); ++i)
        ASSERT_TRUE(std::isfinite(b.left[i]) && std::isfinite(b.right[i])) << i;
}

// A DAW's way: the plug-in loaded by its URI, activated once, and run block
// after block with the host's own buffers (in place every other block) and
// control values set between blocks: the same bits as render() with the
// same changes.
TEST_P(Lv2, RunningBlockByBlockGivesTheBitsOfRender)
{
    auto reference = openLv2(GetParam());
    ASSERT_TRUE(reference);
    std::string error;
    auto lv2 = Lv2Plugin::loadUri(GetParam().lv2, reference->uri(), 48000, 512, false, error);
    ASSERT_TRUE(lv2) << error;
    EXPECT_EQ(lv2->uri(), reference->uri());
    EXPECT_EQ(lv2->inputChannels(), 2u);
    EXPECT_EQ(lv2->outputChannels(), 2u);

    constexpr uint32_t kBlock = 256;
    const AudioBuffer in = signal(kBlock * 400, 12);
    std::mt19937 rng(12);
    const auto& controls = lv2->controls();
    // A setting that is heard from the start, then random values of the
    // other controls every few blocks.
    const std::vector<Lv2Plugin::Change> heard = std::string(GetParam().name) == "Radeda"
        ? std::vector<Lv2Plugin::Change> { { "active", 1, 0 }, { "bpm", 173, 0 }, { "division", 16, 0 },
                                           { "varispeed", 1, 0 }, { "speed", 2, 0 } }
        : std::vector<Lv2Plugin::Change> { { "downsample", 8, 0 }, { "distort", 0.5f, 0 }, { "postclip", 0.5f, 0 } };
    std::vector<Lv2Plugin::Change> changes = heard;
    auto isHeard = [&](const std::string& symbol) {
        return std::any_of(heard.begin(), heard.end(), [&](const auto& c) { return c.symbol == symbol; });
    };
    for (int64_t frame = kBlock * 5; frame < int64_t(in.frames()); frame += kBlock * 5)
        for (size_t i = 0; i < controls.size(); ++i)
            if (!isHeard(controls[i].symbol) && rng() % 3 == 0)
            {
                float v = std::uniform_real_distribution<float>(controls[i].min, controls[i].max)(rng);
                if (controls[i].max - controls[i].min >= 2.0f)
                    v = std::round(v);
                changes.push_back({ controls[i].symbol, v, frame });
            }
    AudioBuffer expected;
    ASSERT_TRUE(reference->render(in, kBlock, changes, expected, &error)) << error;
    ASSERT_FALSE(sameBits(expected, in)) << "the changes should be heard";

    const float* const noInput[2] { in.left.data(), in.right.data() };
    float* const noOutput[2] { nullptr, nullptr };
    EXPECT_FALSE(lv2->run(noInput, noOutput, kBlock)) << "ran while inactive";
    lv2->activate();
    ASSERT_TRUE(lv2->isActive());
    AudioBuffer got;
    got.sampleRate = in.sampleRate;
    got.resize(in.frames());
    std::vector<float> l(kBlock), r(kBlock);
    size_t next = 0;
    for (size_t pos = 0; pos < in.frames(); pos += kBlock)
    {
        for (; next < changes.size() && size_t(changes[next].frame) <= pos; ++next)
            ASSERT_TRUE(lv2->setValue(size_t(lv2->control(changes[next].symbol) - controls.data()),
                                      changes[next].value));
        std::copy_n(in.left.data() + pos, kBlock, l.data());
        std::copy_n(in.right.data() + pos, kBlock, r.data());
        const float* src[2] { l.data(), r.data() };
        std::vector<float> ol(kBlock), orr(kBlock);
        const bool inPlace = (pos / kBlock) % 2 == 1;
        float* dst[2] { inPlace ? l.data() : ol.data(), inPlace ? r.data() : orr.data() };
        ASSERT_TRUE(lv2->run(src, dst, kBlock));
        std::copy_n(dst[0], kBlock, got.left.data() + pos);
        std::copy_n(dst[1], kBlock, got.right.data() + pos);
    }
    EXPECT_FALSE(lv2->run(noInput, noOutput, 513)) << "ran a block longer than the maximum";
    AudioBuffer ignored;
    EXPECT_FALSE(lv2->render(in, kBlock, {}, ignored, &error)) << "rendered while active";
    lv2->deactivate();
    EXPECT_FALSE(lv2->isActive());
    EXPECT_TRUE(sameBits(expected, got)) << firstDifference(expected, got);
}

TEST_P(Lv2, LoadingByUriFindsOnlyThatPlugin)
{
    std::string error;
    EXPECT_FALSE(Lv2Plugin::loadUri(GetParam().lv2, "urn:quolva:no-such-plugin", 48000, 512, false, error));
    EXPECT_NE(error.find("no such plug-in"), std::string::npos) << error;
    error.clear();
    EXPECT_FALSE(Lv2Plugin::loadUri("", "urn:quolva:no-such-plugin", 48000, 512, false, error));
    EXPECT_NE(error.find("no such plug-in installed"), std::string::npos) << error;
}

// A mono plug-in from the installed ones (Debian's swh-lv2, when installed):
// one channel in and out, its rate control (declared in fractions of the
// sample rate) in Hz, and what it does with the buffers run() is given:
// 24 bits at the full rate give the input back, an eighth of the rate holds
// every sample for eight.
TEST(Lv2Installed, RunsAMonoPluginWithItsRateInHz)
{
    std::string error;
    auto p = Lv2Plugin::loadUri("", "http://plugin.org.uk/swh-plugins/decimator", 48000, 512, false, error);
    if (!p)
        GTEST_SKIP() << "swh-lv2 is not installed: " << error;
    ASSERT_EQ(p->inputChannels(), 1u);
    ASSERT_EQ(p->outputChannels(), 1u);
    const Lv2Plugin::Control* fs = p->control("fs");
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(fs->def, 48000.0f);
    EXPECT_EQ(fs->max, 48000.0f);
    EXPECT_FLOAT_EQ(fs->min, 48.0f);

    const AudioBuffer in = signal(512 * 20, 3);
    std::vector<float> out(in.frames());
    p->activate();
    for (size_t pos = 0; pos < in.frames(); pos += 512)
    {
        const float* src[1] { in.left.data() + pos };
        float* dst[1] { out.data() + pos };
        ASSERT_TRUE(p->run(src, dst, 512));
    }
    for (size_t i = 0; i < in.frames(); ++i)
        ASSERT_NEAR(out[i], in.left[i], 1.0 / (1 << 22)) << i;

    ASSERT_TRUE(p->setValue(size_t(fs - p->controls().data()), 6000.0f));
    for (size_t pos = 0; pos < in.frames(); pos += 512)
    {
        const float* src[1] { in.left.data() + pos };
        float* dst[1] { out.data() + pos };
        ASSERT_TRUE(p->run(src, dst, 512));
    }
    size_t changes = 0;
    for (size_t i = 1; i < out.size(); ++i)
        changes += out[i] != out[i - 1];
    EXPECT_NEAR(double(changes), out.size() / 8.0, out.size() / 80.0);
}

INSTANTIATE_TEST_SUITE_P(Modules, Lv2, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
