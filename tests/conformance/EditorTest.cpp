// The editor as a host sees it before the editor's window exists: the size it
// will have at a scale (so a host can make its own window that size), a fixed
// size, and scales the plug-in must refuse. No display is needed for any of it.
#include "Conformance.hpp"

#include "clap/ext/gui.h"

#include <cstdlib>
#include <limits>

using namespace quolva;
using namespace quolva::conformance;

namespace {

class Editor : public ModuleTest
{
protected:
    // The framework makes an editor only for a host with clap.gui.
    static void CLAP_ABI resizeHintsChanged(const clap_host_t*) {}
    static bool CLAP_ABI requestResize(const clap_host_t*, uint32_t, uint32_t) { return false; }
    static bool CLAP_ABI requestShow(const clap_host_t*) { return false; }
    static bool CLAP_ABI requestHide(const clap_host_t*) { return false; }
    static void CLAP_ABI closed(const clap_host_t*, bool) {}
    static constexpr clap_host_gui_t kHostGui { resizeHintsChanged, requestResize, requestShow, requestHide, closed };

    struct Opened
    {
        Plugin p;
        const clap_plugin_gui_t* gui = nullptr;
        const clap_plugin_t* plugin = nullptr;
    };

    // A plug-in with its editor created (embedded, the platform's own API).
    Opened create() const
    {
        Opened o { open() };
        if (!o.p)
            return o;
        o.p->addHostExtension(CLAP_EXT_GUI, &kHostGui);
        o.plugin = o.p->plugin();
        o.gui = o.p->pluginExtension<clap_plugin_gui_t>(CLAP_EXT_GUI);
        const char* api = nullptr;
        bool floating = true;
        if (o.gui == nullptr || !o.gui->get_preferred_api(o.plugin, &api, &floating)
            || !o.gui->create(o.plugin, api, false))
        {
            ADD_FAILURE() << "no editor";
            o.gui = nullptr;
        }
        return o;
    }
};
QUOLVA_FOR_EACH_MODULE(Editor);

void setVariable(const char* name, const char* value)
{
#ifdef _WIN32
    _putenv_s(name, value != nullptr ? value : "");
#else
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

struct Size { double scale; uint32_t width, height; };

// 800 x 600 design units times the scale, each side cut to whole pixels as the
// framework cuts them when it makes the window.
const Size kSizes[] = { { 1, 800, 600 },       { 1.25, 1000, 750 }, { 1.5, 1200, 900 }, { 1.75, 1400, 1050 },
                        { 2, 1600, 1200 },     { 1.15, 919, 690 },  { 1.1, 880, 660 },  { 3, 2400, 1800 } };

} // namespace

TEST_P(Editor, AnswersTheWindowSizeForTheHostsScale)
{
    for (const Size& s : kSizes)
    {
        SCOPED_TRACE(testing::Message() << "set_scale(" << s.scale << ")");
        Opened o = create();
        ASSERT_NE(o.gui, nullptr);
        ASSERT_TRUE(o.gui->set_scale(o.plugin, s.scale));
        uint32_t w = 0, h = 0;
        ASSERT_TRUE(o.gui->get_size(o.plugin, &w, &h));
        EXPECT_EQ(w, s.width);
        EXPECT_EQ(h, s.height);
        o.gui->destroy(o.plugin);
    }
}

// Without a host scale the framework takes the platform's; DPF_SCALE_FACTOR
// overrides the platform's on every system, at least 1.
TEST_P(Editor, AnswersTheWindowSizeForThePlatformsScale)
{
    const char* before = std::getenv("DPF_SCALE_FACTOR");
    const std::string saved = before != nullptr ? before : "";
    const std::pair<const char*, Size> cases[] = {
        { "1.5", { 1.5, 1200, 900 } }, { "1.75", { 1.75, 1400, 1050 } }, { "2", { 2, 1600, 1200 } },
        { "0.5", { 1, 800, 600 } },
    };
    for (const auto& [variable, s] : cases)
    {
        SCOPED_TRACE(testing::Message() << "DPF_SCALE_FACTOR=" << variable);
        setVariable("DPF_SCALE_FACTOR", variable);
        Opened o = create();
        ASSERT_NE(o.gui, nullptr);
        uint32_t w = 0, h = 0;
        EXPECT_TRUE(o.gui->get_size(o.plugin, &w, &h));
        EXPECT_EQ(w, s.width);
        EXPECT_EQ(h, s.height);
        o.gui->destroy(o.plugin);
    }
    setVariable("DPF_SCALE_FACTOR", before != nullptr ? saved.c_str() : nullptr);
}

TEST_P(Editor, HasAFixedSizeAndRefusesMeaninglessScales)
{
    Opened o = create();
    ASSERT_NE(o.gui, nullptr);
    EXPECT_FALSE(o.gui->can_resize(o.plugin));
    clap_gui_resize_hints_t hints;
    hints.can_resize_horizontally = hints.can_resize_vertically = hints.preserve_aspect_ratio = true;
    hints.aspect_ratio_width = hints.aspect_ratio_height = 7;
    ASSERT_TRUE(o.gui->get_resize_hints(o.plugin, &hints)) << "hosts warn when there are no hints";
    EXPECT_FALSE(hints.can_resize_horizontally);
    EXPECT_FALSE(hints.can_resize_vertically);
    EXPECT_FALSE(hints.preserve_aspect_ratio);
    EXPECT_EQ(hints.aspect_ratio_width, 0u);
    EXPECT_EQ(hints.aspect_ratio_height, 0u);

    for (double bad : { 0.0, -1.5, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
        EXPECT_FALSE(o.gui->set_scale(o.plugin, bad)) << bad;
    ASSERT_TRUE(o.gui->set_scale(o.plugin, 1.5));
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(o.gui->get_size(o.plugin, &w, &h));
    EXPECT_EQ(w, 1200u) << "a refused scale left its mark";
    o.gui->destroy(o.plugin);
    EXPECT_TRUE(o.p->problems().empty()) << o.p->problems().front();
}
