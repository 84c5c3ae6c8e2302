// The modules in a host that behaves as DAWs do: the editor's window is made at
// the size get_size answered (with the host's scale, with the display's, and
// with a scale that comes late), and the editor's changes reach the host, the
// plug-in's values and a saved state whether or not the host is processing,
// once each.
#include "EditorFixture.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstring>
#include <map>
#include <thread>

namespace {

using namespace quolva;
using namespace quolva::test;
using host::Image;
using host::ParamEvent;

struct Module
{
    const char* name;
    const char* path;
    const char* background;  // the painted background, under the source folder
    // A click that sets a switch or button, and a knob dragged 70 units up
    // from its default, with the events each must produce.
    double clickX, clickY;
    ExpectedEvent clicked;
    double knobX, knobY;
    ExpectedEvent dragged;
};

const Module kModules[] = {
    { "Radeda", RADEDA_CLAP_PATH, "plugins/repeat/artwork/background.png", 240, 327, { 0, 1 }, 321, 499, { 5, 0.5 } },  // Active on; Attack 0 -> 0.5
    { "Zivaz", ZIVAZ_CLAP_PATH, "plugins/crush/artwork/background.png", 400, 170, { 0, 8 }, 558, 502, { 4, 0.5 } },    // Downsample 8; Distort 0 -> 0.5
};

std::string moduleName(const ::testing::TestParamInfo<Module>& info) { return info.param.name; }
void PrintTo(const Module& m, std::ostream* os) { *os << m.name; }

// The X resources of the display's root window, which the framework reads its
// scale from (Xft.dpi) when the host sets none; restored afterwards.
class XResources
{
public:
    explicit XResources(const std::string& text)
    {
        fDisplay = XOpenDisplay(nullptr);
        if (!fDisplay)
            return;
        const Window root = DefaultRootWindow(fDisplay);
        if (char* old = XResourceManagerString(fDisplay))
            fOld = old;
        XChangeProperty(fDisplay, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.c_str()), static_cast<int>(text.size()));
        XSync(fDisplay, False);
    }
    ~XResources()
    {
        if (!fDisplay)
            return;
        const Window root = DefaultRootWindow(fDisplay);
        if (fOld.empty())
            XDeleteProperty(fDisplay, root, XA_RESOURCE_MANAGER);
        else
            XChangeProperty(fDisplay, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(fOld.c_str()), static_cast<int>(fOld.size()));
        XSync(fDisplay, False);
        XCloseDisplay(fDisplay);
    }
    XResources(const XResources&) = delete;
    XResources& operator=(const XResources&) = delete;

private:
    Display* fDisplay = nullptr;
    std::string fOld;
};

// Waits (ticking) until the plug-in's window has the size.
bool editorWindowIs(EditorSession& session, uint32_t width, uint32_t height)
{
    return session.tickUntil([&] {
        return session.editor().editorWindowWidth() == width && session.editor().editorWindowHeight() == height;
    }, 3000);
}

// The four corners of the faceplate, each with its screw, as the background
// picture has them: a user sees the whole editor when each corner of what our
// window shows matches the picture's (a cropped editor shows black there, or
// another part of the picture).
std::string cornersShown(const Image& shot, const Image& background, double scale)
{
    std::string wrong;
    for (const auto& [x, y] : { std::pair { 17.0, 17.0 }, { 783.0, 17.0 }, { 17.0, 583.0 }, { 783.0, 583.0 } })
    {
        double shown = 0.0, painted = 0.0;
        int n = 0;
        for (double dy = -8; dy <= 8; dy += 1)
            for (double dx = -8; dx <= 8; dx += 1, ++n)
            {
                shown += luminance(designPixel(shot, scale, x + dx, y + dy));
                painted += luminance(background.at(static_cast<int64_t>(x + dx), static_cast<int64_t>(y + dy)));
            }
        if (std::fabs(shown - painted) / n > 12.0)
            wrong += "the corner at (" + std::to_string(int(x)) + ", " + std::to_string(int(y)) + ") averages "
                     + std::to_string(int(shown / n)) + " instead of " + std::to_string(int(painted / n)) + "; ";
    }
    return wrong;
}

struct SizeCase
{
    Module module;
    double scale;
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.module.name << " at " << c.scale; }

class EditorWindowSize : public ::testing::TestWithParam<SizeCase> {};

void expectWholeEditor(EditorSession& session, const Module& m, double scale)
{
    const uint32_t width = static_cast<uint32_t>(800 * scale), height = static_cast<uint32_t>(600 * scale);
    const host::OpenRecord& opened = session.editor().openRecord();
    EXPECT_EQ(opened.answeredWidth, width);
    EXPECT_EQ(opened.answeredHeight, height);
    EXPECT_FALSE(opened.canResize);
    EXPECT_TRUE(editorWindowIs(session, width, height))
        << "get_size said " << opened.answeredWidth << " x " << opened.answeredHeight << ", the window is "
        << session.editor().editorWindowWidth() << " x " << session.editor().editorWindowHeight();
    EXPECT_EQ(session.editor().width(), width) << "our window was resized";
    EXPECT_EQ(session.editor().guiCalls().requestResize, 0u);
    if (scale == 1.5)
    {
        const Image background = readPng(std::string(QUOLVA_SOURCE_DIR) + "/" + m.background);
        ASSERT_FALSE(background.empty());
        std::string complaint;
        session.tickUntil([&] {
            const Image shot = session.editor().hostWindowShot();
            complaint = shot.empty() ? "no screenshot" : cornersShown(shot, background, scale);
            return complaint.empty();
        }, 3000);
        EXPECT_EQ(complaint, "") << "the host's window does not show the whole editor";
    }
    EXPECT_TRUE(session.instance().problems().empty()) << session.instance().problems().front();
}

TEST_P(EditorWindowSize, WithTheHostsScaleIsWhatGetSizeSaid)
{
    const SizeCase& c = GetParam();
    EditorSession session(c.module.path, c.scale);
    ASSERT_TRUE(session.isOpen());
    expectWholeEditor(session, c.module, c.scale);
}

// Without set_scale the framework takes the display's scale (Xft.dpi / 96).
TEST_P(EditorWindowSize, WithTheDisplaysScaleIsWhatGetSizeSaid)
{
    const SizeCase& c = GetParam();
    XResources resources("Xft.dpi:\t" + std::to_string(96.0 * c.scale) + "\n");
    EditorSession session(c.module.path, std::nullopt);
    ASSERT_TRUE(session.isOpen());
    EXPECT_FALSE(session.editor().openRecord().scaleSet);
    expectWholeEditor(session, c.module, c.scale);
}

std::vector<SizeCase> sizeCases()
{
    std::vector<SizeCase> out;
    for (const Module& m : kModules)
        for (double s : { 1.0, 1.25, 1.5, 1.75, 2.0 })
            out.push_back({ m, s });
    return out;
}

std::string sizeCaseName(const ::testing::TestParamInfo<SizeCase>& info)
{
    return std::string(info.param.module.name) + "_x" + std::to_string(static_cast<int>(info.param.scale * 100));
}

INSTANTIATE_TEST_SUITE_P(Scales, EditorWindowSize, ::testing::ValuesIn(sizeCases()), sizeCaseName);

class DawEditor : public ::testing::TestWithParam<Module> {};

// A host that sets the scale only after it asked for the size is told the
// real size with request_resize, and its window follows.
TEST_P(DawEditor, ALateScaleIsAnnouncedWithRequestResize)
{
    host::LoadedPlugin instance = openForEditor(GetParam().path);
    ASSERT_TRUE(instance);
    host::Editor editor(*instance);
    ASSERT_TRUE(instance.init()) << instance.error();
    ASSERT_TRUE(editor.open(1.5, host::ScaleOrder::AfterGetSize)) << editor.lastError();
    EXPECT_EQ(editor.openRecord().answeredWidth, 800u);
    const host::GuiCalls calls = editor.guiCalls();
    EXPECT_EQ(calls.requestResize, 1u);
    EXPECT_EQ(calls.requestedWidth, 1200u);
    EXPECT_EQ(calls.requestedHeight, 900u);
    EXPECT_EQ(editor.width(), 1200u);
    EXPECT_EQ(editor.height(), 900u);
    uint32_t w = 0, h = 0;
    for (int i = 0; i < 200 && (w != 1200 || h != 900); ++i)
    {
        editor.tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        w = editor.editorWindowWidth();
        h = editor.editorWindowHeight();
    }
    EXPECT_EQ(w, 1200u);
    EXPECT_EQ(h, 900u);
    editor.close();
}

// The saved value of each symbol in a framework-format state.
std::map<std::string, double> savedValues(host::Instance& instance)
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(instance.saveState(bytes)) << instance.lastError();
    std::vector<std::string> fields;
    std::string field;
    for (uint8_t b : bytes)
    {
        if (b == 0)
        {
            fields.push_back(field);
            field.clear();
        }
        else
        {
            field.push_back(static_cast<char>(b));
        }
    }
    std::map<std::string, double> out;
    for (size_t i = 1; i + 1 < fields.size() && fields[i] != "__dpf_parameters_end__"; i += 2)
        out[fields[i]] = std::stod(fields[i + 1]);
    return out;
}

enum class Transport { Playing, Stopped, Deactivated };

struct EditCase
{
    Module module;
    Transport transport;
};
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.module.name << " " << static_cast<int>(c.transport); }

class EditorEdits : public ::testing::TestWithParam<EditCase> {};

// A click and a knob drag in the editor: the host receives each change once,
// as an output event, and from then on the plug-in's values and a saved
// state hold them, whether the host is processing, stopped or has the
// plug-in deactivated with the editor still open.
TEST_P(EditorEdits, ReachTheHostOnceAndStay)
{
    const EditCase& c = GetParam();
    const Module& m = c.module;
    Pointer pointer;
    ASSERT_TRUE(pointer.ok()) << "no X display with the XTest extension";
    EditorSession session(m.path, 1.0, c.transport == Transport::Playing);
    ASSERT_TRUE(session.isOpen());
    if (c.transport == Transport::Deactivated)
        session.daw().deactivate();
    ASSERT_EQ(session.daw().isPlaying(), c.transport == Transport::Playing);
    // Let the editor settle before the pointer comes.
    for (int i = 0; i < 10; ++i)
    {
        session.tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    session.reported().clear();

    const unsigned long window = session.editor().editorWindow();
    pointer.moveTo(window, static_cast<int>(m.clickX), static_cast<int>(m.clickY));
    pointer.press(1);
    pointer.release(1);
    pointer.moveTo(window, static_cast<int>(m.knobX), static_cast<int>(m.knobY));
    pointer.press(1);
    pointer.moveTo(window, static_cast<int>(m.knobX), static_cast<int>(m.knobY - 70));
    pointer.release(1);

    const auto has = [](const std::vector<ParamEvent>& events, const ExpectedEvent& e) {
        return std::any_of(events.begin(), events.end(), [&](const ParamEvent& r) {
            return r.id == e.id && std::fabs(r.value - e.value) <= 1e-6;
        });
    };
    EXPECT_TRUE(session.tickUntil([&] { return has(session.reported(), m.dragged); }, 5000))
        << "the host heard of " << describe(session.reported());
    // More ticks bring nothing new.
    for (int i = 0; i < 20; ++i)
    {
        session.tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    EXPECT_TRUE(sameEvents({ m.clicked, m.dragged }, session.reported()));

    host::Instance& inst = session.instance();
    EXPECT_EQ(inst.getValue(m.clicked.id).value_or(-1), m.clicked.value);
    EXPECT_EQ(inst.getValue(m.dragged.id).value_or(-1), m.dragged.value);
    const std::map<std::string, double> saved = savedValues(inst);
    const auto symbol = [&](clap_id id) { return inst.paramById(id)->module; };
    EXPECT_EQ(saved.count(symbol(m.clicked.id)) ? saved.at(symbol(m.clicked.id)) : -1, m.clicked.value);
    EXPECT_NEAR(saved.count(symbol(m.dragged.id)) ? saved.at(symbol(m.dragged.id)) : -1, m.dragged.value, 1e-9);

    const auto calls = inst.hostCalls();
    if (c.transport == Transport::Playing)
        EXPECT_EQ(calls.paramsRequestFlush, 0u) << "a flush was asked for while the host was processing";
    else
        EXPECT_GE(calls.paramsRequestFlush, 1u);
    EXPECT_TRUE(inst.problems().empty()) << inst.problems().front();
}

std::vector<EditCase> editCases()
{
    std::vector<EditCase> out;
    for (const Module& m : kModules)
        for (Transport t : { Transport::Playing, Transport::Stopped, Transport::Deactivated })
            out.push_back({ m, t });
    return out;
}

std::string editCaseName(const ::testing::TestParamInfo<EditCase>& info)
{
    static const char* const kTransport[] = { "Playing", "Stopped", "Deactivated" };
    return std::string(info.param.module.name) + "_" + kTransport[static_cast<int>(info.param.transport)];
}

INSTANTIATE_TEST_SUITE_P(Transports, EditorEdits, ::testing::ValuesIn(editCases()), editCaseName);

INSTANTIATE_TEST_SUITE_P(Modules, DawEditor, ::testing::ValuesIn(kModules), moduleName);

} // namespace
