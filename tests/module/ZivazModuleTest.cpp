// Zivaz.clap driven through our host.
#include "ModuleFixture.hpp"
#include "CrushReference.hpp"



#include <cmath>
#include <map>

using namespace quolva;
using quolva::host::LoadedPlugin;

namespace {
// The descriptor test compares p->id() with this id, and openPlugin uses it to pick the plug-in to
// load from the .clap.
const char* const kId = "org.quolvan.quolvan.crush";
// Each test opens its own fresh instance; openPlugin only records a failure, so each test still
// checks ASSERT_TRUE(p) before using it.
LoadedPlugin open() { return quolva::test::openPlugin(ZIVAZ_CLAP_PATH, kId); }
}

TEST(ZivazModule, DescriptorPortsAndParameters)
{
    auto p = open();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->id(), kId);
    EXPECT_EQ(p->name(), "Quolvan Zivaz");
    EXPECT_EQ(p->vendor(), "Quolvan Contributors");
    EXPECT_EQ(p->description(), "Sample rate reduction");
    EXPECT_EQ(p->version(), QUOLVA_VERSION);
    // The extra parentheses keep the commas of the braced list from splitting the macro's
    // arguments; vector equality makes the order of the features count too.
    EXPECT_EQ(p->features(), (std::vector<std::string> { "audio-effect", "utility", "stereo" }));
    EXPECT_NE(p->pluginExtension("clap.params"), nullptr);
    EXPECT_NE(p->pluginExtension("clap.state"), nullptr);
    EXPECT_NE(p->pluginExtension("clap.audio-ports"), nullptr);
    EXPECT_NE(p->pluginExtension("clap.gui"), nullptr);
    EXPECT_EQ(p->pluginExtension("clap.latency"), nullptr);
    EXPECT_EQ(p->pluginExtension("clap.note-ports"), nullptr);
    test::expectMainStereoPorts(*p);
    // This table also fixes the ids the later tests use: 0 Downsample, 1 Noise Bias, 2 Input
    // Noise, 3 Output Noise, 4 Distort, 5 Post Clip.
    test::expectParameterTable(*p, {
        { "Downsample", "downsample", 1, 16, 1, true },   { "Noise Bias", "noisebias", 0, 1, 0.5, false },
        { "Input Noise", "prenoise", 0, 1, 0, false },    { "Output Noise", "postnoise", 0, 1, 0, false },
        { "Distort", "distort", 0, 1, 0, false },         { "Post Clip", "postclip", 0, 1, 0, false },
    });
}

TEST(ZivazModule, StateHoldsSixSymbolsAndRoundTrips)
{
    auto a = open();
    ASSERT_TRUE(a);
    std::vector<uint8_t> fresh;
    ASSERT_TRUE(a->saveState(fresh));
    // stateEntries skips the first field, so comparing whole vectors checks the six symbols, their
    // text and their saved order at once.
    const auto defaults = test::stateEntries(fresh);
    const std::vector<std::pair<std::string, std::string>> expected = {
        { "downsample", "1" }, { "noisebias", "0.5" }, { "prenoise", "0" },
        { "postnoise", "0" }, { "distort", "0" }, { "postclip", "0" },
    };
    EXPECT_EQ(defaults, expected);

    // Distort 1.5 lies outside its 0 to 1 range, yet the loaded instance must read back 1.5: the
    // state keeps values as set.
    ASSERT_TRUE(a->flush({ { 0, 7.6 }, { 2, 0.25 }, { 3, 0.75 }, { 4, 1.5 }, { 5, 0.125 } }));
    std::vector<uint8_t> bytes;
    // The save, load and second save use different sizes (5, 3, 2); the final equality shows the
    // bytes do not depend on them.
    ASSERT_TRUE(a->saveState(bytes, 5));
    auto b = open();
    ASSERT_TRUE(b);
    ASSERT_TRUE(b->loadState(bytes, 3));
    EXPECT_EQ(b->getValue(0), 8.0);  // integers are saved rounded
    EXPECT_EQ(b->getValue(2), 0.25);
    EXPECT_EQ(b->getValue(3), 0.75);
    EXPECT_EQ(b->getValue(4), 1.5);
    EXPECT_EQ(b->getValue(5), 0.125);
    std::vector<uint8_t> again;
    ASSERT_TRUE(b->saveState(again, 2));
    EXPECT_EQ(again, bytes);
}

TEST(ZivazModule, LaterEventForOneParameterWins)
{
    auto p = open();
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->activate(48000.0, 1, 64));
    ASSERT_TRUE(p->startProcessing());
    std::vector<float> inL(64, 0.5f), inR(64, 0.5f), outL(64), outR(64);
    const float* in[2] = { inL.data(), inR.data() };
    float* out[2] = { outL.data(), outR.data() };
    // Both events apply before this block, and the later one wins, so Distort ends at 1 and ramps
    // from 0 across this block.
    p->process(in, out, 64, { { 4, 0.0, 0 }, { 4, 1.0, 10 } }, nullptr);
    // This block has no events, so the ramp is over and Distort is 1 from its first frame: 2 ×
    // 13.625 / 29.25 ≈ 0.931624.
    p->process(in, out, 64, std::vector<host::ParamEvent> {}, nullptr);
    // Distort 1 throughout the second block: 2 softClip(0.5).
    EXPECT_NEAR(outL[5], 0.931624f, 1e-6f);
    p->stopProcessing();
    p->deactivate();
    EXPECT_EQ(p->getValue(4), 1.0);
}

TEST(ZivazModule, RenderMatchesTheEngineAlgorithm)
{
    auto p = open();
    ASSERT_TRUE(p);
    CrushReference reference;
    reference.activate();
    const double rate = 44100.0;
    // Blocks are 300 frames; the change at 0.3 s lands at frame 13230, inside the block starting
    // at 13200, so the reference applies it before that block.
    test::expectRenderMatches(*p, test::noise(44100 * 2, rate, 99), 300,
                              {
                                  { 0.0, 0, 4 }, { 0.0, 2, 0.3 }, { 0.0, 3, 0.2 }, { 0.3, 4, 0.8 }, { 0.6, 5, 0.5 },
                                  { 0.9, 0, 11 }, { 1.1, 1, 0.1 }, { 1.4, 0, 2.5 }, { 1.7, 4, 0.0 },
                              },
                              true, reference);
}
