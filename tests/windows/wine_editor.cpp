// wine_editor: opens a Windows module's editor inside a Win32 window of ours,
// the way a Windows DAW embeds it, for the editor test under Wine
// (wine_editor_test.py drives it from the X side).
//
//   wine_editor MODULE.clap WORKDIR [--scale S | --no-scale]
//               [--transport playing|stopped|deactivated] [--sizes S,S,...]
// (a size "none" opens the editor without set_scale)
//
// The host behaves as a DAW (quolva::host::Session): while playing, blocks of
// quiet audio go through the plug-in on an audio thread in real time; stopped,
// the plug-in is active but not processing; deactivated, it is inactive with
// the editor open. The idle loop serves the plug-in's timers and requests
// (a flush of the editor's changes among them). The editor is opened in CLAP's
// order: create, set_scale (S, 1 by default; none with --no-scale), get_size,
// our window at that size, set_parent, show. With --sizes the editor is first
// opened and closed once at each scale, to compare the window it makes with
// what get_size said. The program talks to the test through files in WORKDIR:
//   sizes.txt   per --sizes scale: "<scale> <get_size w> <h> <editor window w> <h>
//               <request_resize count>"
//   ready       written once the editor has been shown and running for a while:
//               "<width> <height> <editor window width> <height> <window title>"
//   events.txt  one line "<param id> <value>" per parameter value the plug-in
//               reported, flushed as they arrive
//   final.txt   at the end: "value <param id> <value>" per parameter, then
//               "saved <symbol> <value>" per value of a saved state
//   quit        created by the test: close the editor and exit
// Exit status 0 after a clean close with no host problems; 1 on a failure,
// with the reason on stderr; 3 when no quit came within the time limit.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "clap/ext/gui.h"
#include "quolva/instance.h"
#include "quolva/describe.h"
#include "quolva/loaded_plugin.h"
#include "quolva/module.h"
#include "quolva/session.h"

using namespace quolva::host;

namespace {

constexpr auto kReadyAfter = std::chrono::milliseconds(1500);
constexpr auto kTimeLimit = std::chrono::seconds(120);
constexpr uint32_t kBlock = 256;

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---- the host side of clap.gui: requests are recorded; a resize request
// resizes our window.
struct GuiRequests {
    unsigned resizeHints = 0, resize = 0, show = 0, hide = 0, closed = 0;
};
GuiRequests gRequests;
HWND gParent = nullptr;

void CLAP_ABI hostResizeHintsChanged(const clap_host_t*) { ++gRequests.resizeHints; }
bool CLAP_ABI hostRequestResize(const clap_host_t*, uint32_t width, uint32_t height)
{
    ++gRequests.resize;
    return gParent != nullptr && SetWindowPos(gParent, nullptr, 0, 0, int(width), int(height),
                                              SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}
bool CLAP_ABI hostRequestShow(const clap_host_t*)
{
    ++gRequests.show;
    return true;
}
bool CLAP_ABI hostRequestHide(const clap_host_t*)
{
    ++gRequests.hide;
    return true;
}
void CLAP_ABI hostClosed(const clap_host_t*, bool) { ++gRequests.closed; }

const clap_host_gui_t kHostGui = {hostResizeHintsChanged, hostRequestResize, hostRequestShow,
                                  hostRequestHide, hostClosed};

// ---- our window

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_CLOSE)
        return 0; // only the test closes it, through the quit file
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND makeParent(const std::wstring& title, uint32_t width, uint32_t height)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = L"QuolvaWineEditorHost";
    static const bool registered = RegisterClassW(&wc) != 0;
    if (!registered)
        throw Failure("RegisterClass failed");
    // A popup window at the screen's corner: no frame, so screen and editor
    // coordinates agree (there is no window manager under Xvfb either).
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, title.c_str(), WS_POPUP | WS_CLIPCHILDREN, 0, 0,
                                int(width), int(height), nullptr, nullptr, wc.hInstance, nullptr);
    if (!hwnd)
        throw Failure("CreateWindowEx failed");
    return hwnd;
}

bool pumpMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT)
            return false;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}

bool exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void writeText(const std::string& path, const std::string& text)
{
    // Written under another name first, so the test never reads half a file.
    const std::string tmp = path + ".tmp";
    {
        std::ofstream f(tmp, std::ios::trunc);
        f << text;
        if (!f)
            throw Failure("cannot write " + tmp);
    }
    if (!MoveFileExA(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
        throw Failure("cannot rename " + tmp);
}

std::wstring widen(const std::string& s)
{
    return std::wstring(s.begin(), s.end()); // plug-in names are ASCII
}

struct Options {
    std::string module;
    std::string work;
    std::optional<double> scale = 1.0;
    std::string transport = "playing";
    std::vector<std::optional<double>> sizes; // none: no set_scale
};

// The size of the plug-in's window inside `parent` (0 x 0 when it has none).
std::pair<uint32_t, uint32_t> childSize(HWND parent)
{
    HWND child = GetWindow(parent, GW_CHILD);
    RECT r = {};
    if (!child || !GetClientRect(child, &r))
        return {0, 0};
    return {uint32_t(r.right - r.left), uint32_t(r.bottom - r.top)};
}

// An editor embedded in a window of ours, opened in CLAP's order.
struct Embedded {
    const clap_plugin_gui_t* gui = nullptr;
    const clap_plugin_t* plugin = nullptr;
    HWND parent = nullptr;
    uint32_t width = 0, height = 0;

    Embedded(Instance& inst, std::optional<double> scale, const std::string& title)
        : gui(inst.pluginExtension<clap_plugin_gui_t>(CLAP_EXT_GUI)), plugin(inst.plugin())
    {
        if (!gui)
            throw Failure("the plug-in offers no clap.gui");
        if (!gui->is_api_supported(plugin, CLAP_WINDOW_API_WIN32, false))
            throw Failure("the editor does not support embedding in a Win32 window");
        if (!gui->create(plugin, CLAP_WINDOW_API_WIN32, false))
            throw Failure("gui.create failed");
        if (scale && !gui->set_scale(plugin, *scale))
            throw Failure("gui.set_scale refused");
        if (!gui->get_size(plugin, &width, &height) || width == 0 || height == 0)
            throw Failure("gui.get_size failed");
        parent = makeParent(widen(title), width, height);
        gParent = parent;
        clap_window_t window = {};
        window.api = CLAP_WINDOW_API_WIN32;
        window.win32 = parent;
        if (!gui->set_parent(plugin, &window))
            throw Failure("gui.set_parent failed");
        ShowWindow(parent, SW_SHOWNORMAL);
        if (!gui->show(plugin))
            throw Failure("gui.show failed");
    }
    ~Embedded()
    {
        gui->hide(plugin);
        gui->destroy(plugin);
        gParent = nullptr;
        DestroyWindow(parent);
    }
    Embedded(const Embedded&) = delete;
    Embedded& operator=(const Embedded&) = delete;
};

int run(const Options& o)
{
    LoadOptions options;
    options.onlyOne = true;
    options.initialise = false; // the editor's host extension goes in first
    options.instance.echoLogs = false;
    LoadedPlugin plugin = LoadedPlugin::open(o.module, options);
    if (plugin)
        plugin->addHostExtension(CLAP_EXT_GUI, &kHostGui);
    if (!plugin || !plugin.init())
        throw Failure(plugin.error());
    Instance* inst = &plugin.instance();
    SessionOptions sessionOptions;
    sessionOptions.blockFrames = kBlock;
    Session session(*inst, sessionOptions);
    const bool started = o.transport == "playing" ? session.play() : session.activate();
    if (!started)
        throw Failure("cannot start the plug-in: " + session.lastError());

    // The window each scale makes, against what get_size said.
    if (!o.sizes.empty()) {
        std::ostringstream sizes;
        for (const std::optional<double>& scale : o.sizes) {
            const unsigned resizesBefore = gRequests.resize;
            Embedded e(*inst, scale, "quolva-wine-editor size check");
            for (int i = 0; i < 10; ++i) {
                pumpMessages();
                session.idle();
                Sleep(10);
            }
            const auto [w, h] = childSize(e.parent);
            sizes << (scale ? numberText(*scale) : std::string("none")) << ' ' << e.width << ' ' << e.height << ' ' << w << ' ' << h << ' '
                  << (gRequests.resize - resizesBefore) << '\n';
        }
        writeText(o.work + "\\sizes.txt", sizes.str());
    }

    const std::string title = "quolva-wine-editor " + inst->name();
    Embedded editor(*inst, o.scale, title);
    if (o.transport == "deactivated")
        session.deactivate();
    std::printf("%s: editor %ux%u in window \"%s\", %s\n", inst->id().c_str(), unsigned(editor.width),
                unsigned(editor.height), title.c_str(), o.transport.c_str());
    std::fflush(stdout);

    std::ofstream events(o.work + "\\events.txt", std::ios::trunc);
    const auto start = std::chrono::steady_clock::now();
    bool ready = false;
    size_t reported = 0;
    for (;;) {
        if (!pumpMessages())
            break;
        session.idle();
        for (const ParamEvent& e : session.takeReported()) {
            events << e.id << ' ' << numberText(e.value) << '\n';
            ++reported;
        }
        events.flush();

        const auto now = std::chrono::steady_clock::now();
        if (!ready && now - start >= kReadyAfter) {
            const auto [w, h] = childSize(editor.parent);
            writeText(o.work + "\\ready", std::to_string(editor.width) + " " + std::to_string(editor.height) + " "
                                               + std::to_string(w) + " " + std::to_string(h) + " " + title + "\n");
            ready = true;
        }
        if (exists(o.work + "\\quit"))
            break;
        if (now - start > kTimeLimit) {
            std::fprintf(stderr, "wine_editor: no quit within %lld s\n",
                         static_cast<long long>(kTimeLimit.count()));
            return 3;
        }
        Sleep(10);
    }

    // What the plug-in holds now, and what a saved project would.
    std::ostringstream final;
    for (const ParamInfo& p : inst->params())
        final << "value " << p.id << ' ' << numberText(inst->getValue(p.id).value_or(-12345.0)) << '\n';
    std::vector<uint8_t> state;
    if (!inst->saveState(state))
        throw Failure("saving the state failed: " + inst->lastError());
    std::vector<std::string> fields(1);
    for (uint8_t b : state) {
        if (b == 0)
            fields.emplace_back();
        else
            fields.back().push_back(char(b));
    }
    for (size_t i = 1; i + 1 < fields.size() && fields[i] != "__dpf_parameters_end__"; i += 2)
        final << "saved " << fields[i] << ' ' << fields[i + 1] << '\n';
    writeText(o.work + "\\final.txt", final.str());

    session.stop();
    std::printf("reported %zu parameter values; gui requests: resize %u, show %u, hide %u, closed %u\n",
                reported, gRequests.resize, gRequests.show, gRequests.hide, gRequests.closed);
    const std::vector<std::string> problems = inst->problems();
    for (const std::string& p : problems)
        std::fprintf(stderr, "host problem: %s\n", p.c_str());
    return problems.empty() ? 0 : 1;
}

Options parseArgs(int argc, char** argv)
{
    if (argc < 3)
        throw std::invalid_argument("usage: wine_editor MODULE.clap WORKDIR [--scale S | --no-scale] "
                                    "[--transport playing|stopped|deactivated] [--sizes S,S,...]");
    Options o;
    o.module = argv[1];
    o.work = argv[2];
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::invalid_argument(a + " needs a value");
            return argv[++i];
        };
        if (a == "--scale")
            o.scale = std::stod(value());
        else if (a == "--no-scale")
            o.scale.reset();
        else if (a == "--transport") {
            o.transport = value();
            if (o.transport != "playing" && o.transport != "stopped" && o.transport != "deactivated")
                throw std::invalid_argument("unknown transport " + o.transport);
        } else if (a == "--sizes") {
            std::istringstream list(value());
            for (std::string item; std::getline(list, item, ',');)
                o.sizes.push_back(item == "none" ? std::nullopt : std::optional<double>(std::stod(item)));
        } else
            throw std::invalid_argument("unknown option " + a);
    }
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    try {
        o = parseArgs(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wine_editor: %s\n", e.what());
        return 2;
    }
    try {
        return run(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wine_editor: %s\n", e.what());
        return 1;
    }
}
