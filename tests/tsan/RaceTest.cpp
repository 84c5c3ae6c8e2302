// Both modules in our DAW-like host with real threads, for ThreadSanitizer:
// the audio thread processes blocks and applies the automation the main
// thread sends, while the main thread saves and loads the state, and the
// editor is opened, clicked, dragged (XTest) and closed, twice. The checks of
// their own are light (the plug-in keeps working, the state round trip holds);
// the run's worth is what ThreadSanitizer reports about our code.
#include "EditorFixture.hpp"

#include "RadedaLayout.hpp"
#include "RepeatParams.hpp"
#include "ZivazLayout.hpp"
#include "CrushParams.hpp"

#include <chrono>
#include <random>

using namespace quolva;

namespace {

struct Case
{
    const char* name;
    const char* path;
    std::vector<test::Knob> knobs;  // to drag
    std::vector<std::pair<double, double>> clicks;  // design points to click
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Case> cases()
{
    using namespace quolva::layout;
    return {
        { "Radeda", RADEDA_CLAP_PATH,
          { test::knobOf(radeda::kKnobs, repeat::kParams, repeat::kParamAttack),
            test::knobOf(radeda::kKnobs, repeat::kParams, repeat::kParamSpeed) },
          { { 210, 170 }, { 400, 320 } } },
        { "Zivaz", ZIVAZ_CLAP_PATH,
          { test::knobOf(zivaz::kKnobs, crush::kParams, crush::kParamDistort),
            test::knobOf(zivaz::kKnobs, crush::kParams, crush::kParamInputNoise) },
          { { 400, 178 }, { 200, 178 } } },
    };
}

class Threads : public testing::TestWithParam<Case>
{
};

} // namespace

TEST_P(Threads, AutomationStateAndEditorAtOnce)
{
    const Case& c = GetParam();
    std::mt19937 rng(7);
    for (int round = 0; round < 2; ++round)
    {
        test::Pointer pointer;
        ASSERT_TRUE(pointer.ok());
        test::EditorSession s(c.path, 1.0);
        ASSERT_TRUE(s.isOpen());
        const auto params = s.instance().params();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        int step = 0;
        while (std::chrono::steady_clock::now() < until)
        {
            // Automation for the audio thread.
            const host::ParamInfo& p = params[rng() % params.size()];
            s.daw().setParam(p.id, std::uniform_real_distribution<double>(p.min, p.max)(rng));
            // The state, saved and loaded back while the audio runs.
            if (step % 5 == 0)
            {
                std::vector<uint8_t> bytes;
                ASSERT_TRUE(s.instance().saveState(bytes));
                ASSERT_TRUE(s.instance().loadState(bytes));
            }
            // The editor: a click and a drag.
            const auto& [x, y] = c.clicks[step % c.clicks.size()];
            test::perform(s, pointer, test::click(x, y));
            const test::Knob& k = c.knobs[step % c.knobs.size()];
            test::perform(s, pointer, test::drag(k.cx, k.cy, { { 10, 20 }, { -5, -30 } }));
            for (int t = 0; t < 3; ++t)
                s.tick();
            ++step;
        }
        EXPECT_GT(s.daw().blocksProcessed(), 0u);
        EXPECT_TRUE(s.instance().problems().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, Threads, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
