/*
 * Implements the editor test fixture: one display connection kept for the whole run, XTest pointer
 * input, a plug-in session with its editor open, pointer scripts, event comparison and pixel and
 * process probes. EditorSession builds its parts in a fixed order: the plug-in is loaded
 * uninitialised, the Editor is created before init, then the audio session starts and the editor
 * opens. tick() drives the editor, then the session's idle work, and collects the parameter events
 * the plug-in reported. perform and play convert design units to pixels with the session's scale,
 * and play waits on a sentinel click's event.
 */
#include "EditorFixture.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include <png.h>

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace quolva::test {

// ---- the display

namespace {

// Holds one connection to the display for the whole test program: an X server
// resets when its last client disconnects, and connections attempted during that
// reset fail (an editor's would crash the plug-in). Its GLX query also keeps the
// GL driver loaded for the whole run: otherwise every editor loads and unloads
// it, and each unload strands the driver's own allocations, which the leak
// checker then reports. For the same reason the connection stays open until the
// process ends.
class DisplayHolder : public ::testing::Environment
{
public:
    // Runs once before the first test; the GLX query is made only when the display opened, so a
    // run without a display still proceeds.
    void SetUp() override
    {
        fDisplay = XOpenDisplay(nullptr);
        if (fDisplay)
            glXQueryExtensionsString(fDisplay, DefaultScreen(fDisplay));
    }

private:
    Display* fDisplay = nullptr;
};

// Registered during static initialisation; gtest owns the environment object from here on.
[[maybe_unused]] ::testing::Environment* const gDisplayHolder =
    ::testing::AddGlobalTestEnvironment(new DisplayHolder);

} // namespace

// ---- Pointer

Pointer::Pointer()
{
    Display* d = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    // A display without the XTest extension is closed and left null, so ok() reports false and no
    // fake events are attempted.
    if (d && !XTestQueryExtension(d, &event, &error, &major, &minor))
    {
        XCloseDisplay(d);
        d = nullptr;
    }
    fDisplay = d;
}

Pointer::~Pointer()
{
    if (fDisplay)
        XCloseDisplay(static_cast<Display*>(fDisplay));
}

// Needs ok(). XTestFakeMotionEvent takes root coordinates, so the window-relative point is
// translated first; XSync makes the server handle the motion before the next action.
void Pointer::moveTo(unsigned long window, int x, int y)
{
    Display* d = static_cast<Display*>(fDisplay);
    const Window root = DefaultRootWindow(d);
    int rx = 0, ry = 0;
    Window child = 0;
    XTranslateCoordinates(d, window, root, x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(d, DefaultScreen(d), rx, ry, CurrentTime);
    XSync(d, False);
}

void Pointer::press(unsigned button)
{
    Display* d = static_cast<Display*>(fDisplay);
    // True is a press; release sends False for the same button.
    XTestFakeButtonEvent(d, button, True, CurrentTime);
    XSync(d, False);
}

void Pointer::release(unsigned button)
{
    Display* d = static_cast<Display*>(fDisplay);
    XTestFakeButtonEvent(d, button, False, CurrentTime);
    XSync(d, False);
}

host::LoadedPlugin openForEditor(const std::string& path, bool onlyOne)
{
    host::LoadOptions options;
    options.onlyOne = onlyOne;
    // Not initialised here, so the caller can create an Editor before init; on failure a gtest
    // failure is added but the empty plugin is still returned, and callers must test it.
    options.initialise = false;
    options.instance.echoLogs = false;
    host::LoadedPlugin p = host::LoadedPlugin::open(path, options);
    if (!p)
        ADD_FAILURE() << p.error();
    return p;
}

// ---- EditorSession

EditorSession::EditorSession(const std::string& path, std::optional<double> scale, bool playing)
    : fScale(scale.value_or(1.0))
{
    fPlugin = openForEditor(path);
    if (!fPlugin)
        return;
    // The Editor exists before init so its host extensions are there when the plug-in looks for
    // them.
    fEditor = std::make_unique<host::Editor>(*fPlugin);
    if (!fPlugin.init())
    {
        ADD_FAILURE() << fPlugin.error();
        return;
    }
    fSession = std::make_unique<host::Session>(*fPlugin);
    // Playing starts real-time processing; otherwise the plug-in is only activated.
    if (!(playing ? fSession->play() : fSession->activate()))
    {
        ADD_FAILURE() << "cannot start the plug-in: " << fSession->lastError();
        return;
    }
    if (!fEditor->open(scale))
    {
        ADD_FAILURE() << "cannot open the editor: " << fEditor->lastError();
        return;
    }
    // With no scale given, it is derived from the width get_size answered over the 800-unit design
    // width: 1200 / 800 gives 1.5.
    if (!scale)
        fScale = static_cast<double>(fEditor->openRecord().answeredWidth) / 800.0;
}

EditorSession::~EditorSession()
{
    // The editor goes before the audio, the audio before the instance, the
    // instance before its module.
    fEditor.reset();
    fSession.reset();
    fPlugin = {};
}

void EditorSession::tick()
{
    // The editor window is served first, then the session's idle work, and only then are its
    // reported events drained into fReported.
    fEditor->tick();
    fSession->idle();
    const std::vector<host::ParamEvent> got = fSession->takeReported();
    fReported.insert(fReported.end(), got.begin(), got.end());
}

void EditorSession::setValues(const std::vector<std::pair<uint32_t, double>>& values)
{
    for (const auto& [id, value] : values)
        fSession->setParam(id, value);
    // The result is ignored: on timeout the method carries on to the extra ticks.
    tickUntil([&] {
        for (const auto& [id, value] : values)
            if (fPlugin->getValue(id).value_or(-1e300) != static_cast<float>(value))
                return false;
        return true;
    });
    // The editor hears of them on a timer round after the block that applied them.
    for (int i = 0; i < 3; ++i)
    {
        tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(17));
    }
}

bool EditorSession::tickUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // done() is checked before the first tick, so a condition that already holds returns true
    // without ticking; rounds are 2 ms apart.
    while (!done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string EditorSession::waitForPicture(const std::function<std::string(const host::Image&)>& check,
                                          int timeoutMs)
{
    std::string complaint = "no screenshot";
    tickUntil(
        [&] {
            const host::Image shot = fEditor->screenshot();
            complaint = shot.empty() ? "no screenshot" : check(shot);
            return complaint.empty();
        },
        timeoutMs);
    return complaint;
}

// ---- pointer scripts

Script drag(double x, double y, const std::vector<std::pair<double, double>>& rightUp)
{
    // Up offsets are subtracted because screen y grows downward: drag(100, 200, {{0, 70}}) moves
    // to (100, 130) before releasing.
    Script s = moveTo(x, y) + press(1);
    for (const auto& [right, up] : rightUp)
        s = s + moveTo(x + right, y - up);
    return s + release(1);
}

void perform(EditorSession& session, Pointer& pointer, const Script& script)
{
    const unsigned long window = session.editor().editorWindow();
    // Rounds to the nearest pixel: 321 at scale 1.5 is 481.5, which lround takes to 482.
    const auto pixel = [&](double v) { return static_cast<int>(std::lround(v * session.scale())); };
    for (const PointerAction& a : script)
    {
        switch (a.kind)
        {
        case PointerAction::Move: pointer.moveTo(window, pixel(a.x), pixel(a.y)); break;
        case PointerAction::Press: pointer.press(a.button); break;
        case PointerAction::Release: pointer.release(a.button); break;
        }
    }
}

std::vector<host::ParamEvent> play(EditorSession& session, Pointer& pointer, const Script& script,
                                   const Script& sentinel, const ExpectedEvent& sentinelEvent,
                                   size_t expectedBeforeSentinel)
{
    perform(session, pointer, script + sentinel);
    std::vector<host::ParamEvent>& got = session.reported();
    // perform never ticks, so nothing the script caused has been collected yet; clearing here
    // drops only older events.
    got.clear();
    const auto isSentinel = [&](const host::ParamEvent& e) {
        return e.id == sentinelEvent.id && std::fabs(e.value - sentinelEvent.value) <= 1e-6;
    };
    // Waits for more than expectedBeforeSentinel events and the sentinel's event among them; on
    // timeout whatever arrived is returned.
    session.tickUntil([&] {
        return got.size() > expectedBeforeSentinel && std::any_of(got.begin(), got.end(), isSentinel);
    });
    // Events of one block arrive in time order, and the framework reports a
    // trigger parameter's new value at the end of the block, possibly after the
    // sentinel's change. So the sentinel's event is taken out wherever it is.
    std::vector<host::ParamEvent> out = got;
    got.clear();
    // Only the last matching event is removed; std::next(last).base() is the forward iterator to
    // that same element.
    const auto last = std::find_if(out.rbegin(), out.rend(), isSentinel);
    if (last != out.rend())
        out.erase(std::next(last).base());
    return out;
}

::testing::AssertionResult sameEvents(const std::vector<ExpectedEvent>& expected,
                                      const std::vector<host::ParamEvent>& got)
{
    // Order matters: the lists must have equal length and match position by position.
    bool same = expected.size() == got.size();
    for (size_t i = 0; same && i < expected.size(); ++i)
        same = expected[i].id == got[i].id && std::fabs(expected[i].value - got[i].value) <= 1e-6;
    if (same)
        return ::testing::AssertionSuccess();
    std::vector<host::ParamEvent> want;
    for (const ExpectedEvent& e : expected)
        want.push_back({ e.id, e.value, 0 });
    return ::testing::AssertionFailure() << "expected " << describe(want) << "\n     got " << describe(got);
}

// ---- probes

std::string checkPointer(const host::Image& shot, double scale, double cx, double cy, double degrees,
                         const std::string& what)
{
    const double pi = 3.14159265358979323846;
    std::string wrong;
    for (const double offset : { 0.0, -30.0, 30.0 })
    {
        // Degrees run clockwise from straight up: at 90 the probe lies at (cx + 25, cy).
        const double a = (degrees + offset) * pi / 180.0;
        const double x = cx + 25.0 * std::sin(a);
        const double y = cy - 25.0 * std::cos(a);
        const host::Rgba p = designPixel(shot, scale, x, y);
        const bool white = isWhite(p);
        // The body counts as dark below luminance 90; the centre probe must pass isWhite, the two
        // side probes this test.
        const bool dark = luminance(p) < 90;
        if (offset == 0.0 ? !white : !dark)
        {
            char buf[200];
            std::snprintf(buf, sizeof buf, "%s: at %+.0f degrees (%.1f, %.1f) the pixel is %s, wanted %s; ",
                          what.c_str(), degrees + offset, x, y, describe(p).c_str(),
                          offset == 0.0 ? "the white pointer" : "the dark body");
            wrong += buf;
        }
    }
    return wrong;
}

size_t topLevelWindowCount()
{
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return 0;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // Counts every client's top-level windows, not just the plug-in's; if XQueryTree fails, count
    // stays 0.
    XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count);
    if (children)
        XFree(children);
    XCloseDisplay(d);
    return count;
}

size_t openFileCount()
{
    size_t n = 0;
    // The directory being iterated is itself open while counting, so the result can include that
    // descriptor; comparisons between two counts cancel it.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    {
        (void)entry;
        ++n;
    }
    return n;
}

host::Image readPng(const std::string& path)
{
    host::Image out;
    png_image image;
    // The simplified libpng API needs the struct zeroed and its version set before reading.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return out;
    // Set after the header is read, so libpng converts whatever the file holds to 8-bit RGBA.
    image.format = PNG_FORMAT_RGBA;
    out.width = image.width;
    out.height = image.height;
    // A row stride of 0 in finish_read means tightly packed rows, matching this buffer size.
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr))
    {
        png_image_free(&image);
        return host::Image();
    }
    return out;
}

std::string describe(const std::vector<host::ParamEvent>& events)
{
    std::string s;
    for (const host::ParamEvent& e : events)
    {
        char buf[64];
        // Entries after the first get a leading space; %.9g prints values finely enough to tell
        // ones that differ by about 1e-6 apart.
        std::snprintf(buf, sizeof buf, "%s(%u, %.9g)", s.empty() ? "" : " ", unsigned(e.id), e.value);
        s += buf;
    }
    // An empty list reads "none" in failure messages.
    return s.empty() ? "none" : s;
}

} // namespace quolva::test
