/*
 * Hosts a plug-in's editor inside an X11 top-level window through the plug-in's clap.gui
 * extension. Editor::open negotiates support, creation, scale and size, then creates a window of
 * the answered size, hands it over as the parent and shows the editor. close undoes these steps in
 * reverse and releases the X connection. The host side of clap.gui is a table of C callbacks that
 * find their Editor::Impl through a global registry keyed by instance. The constructor adds each
 * editor to that registry, the destructor removes it, and the callbacks count each call under a
 * mutex. While the editor is open, tick must be called regularly to drain X events, which keep the
 * size and the close request current, and the screenshot methods read window pixels back as RGBA.
 */
#include "quolva/editor.h"

#include <atomic>
#include <map>
#include <mutex>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "clap/ext/gui.h"

#include "quolva/instance.h"

namespace quolva::host {

struct Editor::Impl {
    Instance& instance;
    const clap_plugin_gui_t* gui = nullptr;

    Display* display = nullptr;
    // Zero means no window exists.
    Window window = 0;
    Atom wmDelete = 0;
    bool created = false; // gui->create succeeded and destroy is still due
    // Becomes true only after show succeeded, and it gates tick, the screenshots and editorWindow.
    bool open = false;
    // Set both by the window manager's close message and by the plug-in's closed callback, then
    // read through closeRequested().
    std::atomic<bool> closeRequested{false};
    uint32_t width = 0;
    uint32_t height = 0;

    mutable std::mutex callsMutex; // the gui callbacks may come from any thread
    GuiCalls calls;
    // Holds what the last open negotiated: the scale sent, the size the plug-in answered, whether
    // it can resize, and the editor child's real size. It is reset on each open.
    OpenRecord opened;

    std::string lastError;

    explicit Impl(Instance& inst)
        : instance(inst)
    {
    }

    // Returns false so callers can write return d->fail(...) in a single step.
    bool fail(const std::string& why)
    {
        lastError = why;
        return false;
    }

    // Repeated calls do nothing further, because display and window are reset afterwards.
    void releaseWindow()
    {
        if (display) {
            if (window)
                XDestroyWindow(display, window);
            XCloseDisplay(display);
        }
        display = nullptr;
        window = 0;
    }

    void handleXEvents()
    {
        // XPending only counts queued events, so XNextEvent never blocks here and tick returns
        // once the queue is empty.
        while (XPending(display) > 0) {
            XEvent ev;
            XNextEvent(display, &ev);
            // This is the WM_DELETE_WINDOW protocol registered in open. The window stays up and
            // only the flag is raised, so the owner decides when to close.
            if (ev.type == ClientMessage && ev.xclient.window == window
                && static_cast<Atom>(ev.xclient.data.l[0]) == wmDelete)
                closeRequested = true;
            else if (ev.type == ConfigureNotify && ev.xconfigure.window == window) {
                width = uint32_t(ev.xconfigure.width);
                height = uint32_t(ev.xconfigure.height);
            }
        }
    }

    // Updates the counters under callsMutex so that callbacks on other threads don't race with
    // guiCalls() copying them.
    template <typename F> void record(F&& fn)
    {
        std::lock_guard<std::mutex> lock(callsMutex);
        fn(calls);
    }
};

namespace {

// Editors by instance, so the C callbacks find theirs from the host pointer.
std::mutex gRegistryMutex;
// The pointers are owned by each Editor's unique_ptr, and the entry is erased in the destructor
// before the Impl goes away.
std::map<const Instance*, Editor::Impl*> gRegistry;

Editor::Impl* editorOf(const clap_host_t* host)
{
    const Instance* inst = Instance::fromHost(host);
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    auto it = gRegistry.find(inst);
    // Returns null for an instance that has no editor, so the callbacks below then do nothing.
    return it == gRegistry.end() ? nullptr : it->second;
}

void CLAP_ABI guiResizeHintsChanged(const clap_host_t* host)
{
    if (Editor::Impl* e = editorOf(host))
        e->record([](GuiCalls& c) { ++c.resizeHintsChanged; });
}

bool CLAP_ABI guiRequestResize(const clap_host_t* host, uint32_t width, uint32_t height)
{
    Editor::Impl* e = editorOf(host);
    if (!e)
        return false;
    // The counts and the requested size are recorded before any check, so refused requests show up
    // in guiCalls too.
    e->record([&](GuiCalls& c) {
        ++c.requestResize;
        c.requestedWidth = width;
        c.requestedHeight = height;
    });
    // Our window follows the editor; other threads only get an acknowledgement.
    if (!e->instance.isMainThread() || !e->display || !e->window || width == 0 || height == 0)
        return false;
    XResizeWindow(e->display, e->window, width, height);
    XFlush(e->display);
    // Stored right away, so width() and height() show the new size before the ConfigureNotify
    // arrives.
    e->width = width;
    e->height = height;
    return true;
}

bool CLAP_ABI guiRequestShow(const clap_host_t* host)
{
    if (Editor::Impl* e = editorOf(host))
        e->record([](GuiCalls& c) { ++c.requestShow; });
    return false; // the window is shown for as long as the editor is open
}

bool CLAP_ABI guiRequestHide(const clap_host_t* host)
{
    if (Editor::Impl* e = editorOf(host))
        e->record([](GuiCalls& c) { ++c.requestHide; });
    return false;
}

void CLAP_ABI guiClosed(const clap_host_t* host, bool)
{
    // The flag argument is ignored. Any closed call raises closeRequested, and the actual close is
    // left to the owner.
    if (Editor::Impl* e = editorOf(host)) {
        e->record([](GuiCalls& c) { ++c.closed; });
        e->closeRequested = true;
    }
}

// The order follows the fields of clap_host_gui_t. Because the table is a namespace-level
// constant, the pointer handed to the plug-in stays valid.
const clap_host_gui_t kHostGui = {guiResizeHintsChanged, guiRequestResize, guiRequestShow, guiRequestHide,
                                  guiClosed};

// Scales a colour channel taken out of a pixel by its mask to 8 bits.
uint8_t channel(unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;
    int shift = 0;
    // The check above rules out a zero mask, so this loop reaches the mask's lowest set bit.
    while (!((mask >> shift) & 1ul))
        ++shift;
    const unsigned long max = mask >> shift;
    const unsigned long v = (pixel & mask) >> shift;
    // Rounds to the nearest 8-bit value. For a 16-bit red mask 0xF800 the shift is 11 and max is
    // 31, so v = 16 gives (16*255 + 15) / 31 = 132.
    return uint8_t((v * 255ul + max / 2) / max);
}

} // namespace

Editor::Editor(Instance& instance)
    : d(std::make_unique<Impl>(instance))
{
    {
        std::lock_guard<std::mutex> lock(gRegistryMutex);
        // Registration comes before the extension is announced, so that gui callbacks arriving
        // afterwards find this editor.
        gRegistry[&instance] = d.get();
    }
    instance.addHostExtension(CLAP_EXT_GUI, &kHostGui);
}

Editor::~Editor()
{
    // Closing before the registry entry is removed means callbacks the plug-in makes during hide
    // or destroy still reach this editor.
    close();
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    gRegistry.erase(&d->instance);
}

bool Editor::open(std::optional<double> scale, ScaleOrder order)
{
    d->lastError.clear();
    if (d->open)
        return d->fail("the editor is already open");
    const clap_plugin_t* plugin = d->instance.plugin();
    d->gui = d->instance.pluginExtension<clap_plugin_gui_t>(CLAP_EXT_GUI);
    if (!d->gui)
        return d->fail("the plug-in offers no clap.gui");
    if (!d->gui->is_api_supported(plugin, CLAP_WINDOW_API_X11, false))
        return d->fail("the plug-in's editor cannot be embedded into an X11 window");
    // The framework's editor crashes without a display, so look first.
    d->display = XOpenDisplay(nullptr);
    if (!d->display)
        return d->fail("cannot open the X display (is DISPLAY set?)");

    // State from an earlier open is cleared before create, so the callbacks and the record start
    // fresh.
    d->closeRequested = false;
    d->opened = OpenRecord{};
    if (!d->gui->create(plugin, CLAP_WINDOW_API_X11, false)) {
        // created is still false at this point, so only the display is released and destroy is
        // never called.
        d->releaseWindow();
        return d->fail("the plug-in refused to create its editor");
    }
    d->created = true;
    // A refused scale is reported as a problem but doesn't abort the open. scaleSet records that a
    // scale was sent, whatever the answer.
    const auto setScale = [&] {
        if (!scale)
            return;
        d->opened.scaleSet = true;
        d->opened.scale = *scale;
        if (!d->gui->set_scale(plugin, *scale))
            d->instance.reportProblem("editor: the plug-in refused the scale factor");
    };
    if (order == ScaleOrder::BeforeGetSize)
        setScale();
    d->opened.canResize = d->gui->can_resize(plugin);

    uint32_t w = 0, h = 0;
    // A zero width or height counts as no answer. close() then destroys the created editor and
    // releases the display.
    if (!d->gui->get_size(plugin, &w, &h) || w == 0 || h == 0) {
        close();
        return d->fail("the plug-in gave no editor size");
    }
    d->opened.answeredWidth = w;
    d->opened.answeredHeight = h;
    if (order == ScaleOrder::AfterGetSize)
        setScale();

    // Our window is what the plug-in said; from now on only request_resize
    // changes it.
    const int screen = DefaultScreen(d->display);
    d->window = XCreateSimpleWindow(d->display, RootWindow(d->display, screen), 0, 0, w, h, 0,
                                    BlackPixel(d->display, screen), BlackPixel(d->display, screen));
    const std::string title = "quolva-host: " + d->instance.name();
    XStoreName(d->display, d->window, title.c_str());
    // StructureNotifyMask delivers the ConfigureNotify events that handleXEvents uses to track the
    // size.
    XSelectInput(d->display, d->window, StructureNotifyMask);
    d->wmDelete = XInternAtom(d->display, "WM_DELETE_WINDOW", False);
    // With this protocol set, a close from the window manager arrives as a ClientMessage rather
    // than ending the X connection.
    XSetWMProtocols(d->display, d->window, &d->wmDelete, 1);
    XMapWindow(d->display, d->window);
    // The window has to exist on the server before its id goes to set_parent.
    XSync(d->display, False);
    d->width = w;
    d->height = h;

    clap_window_t parent;
    parent.api = CLAP_WINDOW_API_X11;
    parent.x11 = d->window;
    if (!d->gui->set_parent(plugin, &parent)) {
        close();
        return d->fail("the plug-in refused our window as its parent");
    }
    if (!d->gui->show(plugin)) {
        close();
        return d->fail("the plug-in refused to show its editor");
    }
    // Makes sure the editor's child window is known to the server before its size is queried
    // below.
    XSync(d->display, False);
    // Must be set before the size queries, because editorWindow returns 0 while open is false.
    d->open = true;
    d->opened.editorWidth = editorWindowWidth();
    d->opened.editorHeight = editorWindowHeight();
    return true;
}

const OpenRecord& Editor::openRecord() const { return d->opened; }

void Editor::close()
{
    // Hide is called only on a shown editor and destroy only on a created one, so close works
    // after any failed step of open and also when nothing is open.
    if (d->created) {
        const clap_plugin_t* plugin = d->instance.plugin();
        if (d->open)
            d->gui->hide(plugin);
        d->gui->destroy(plugin);
        d->created = false;
    }
    d->open = false;
    d->releaseWindow();
}

bool Editor::isOpen() const { return d->open; }
bool Editor::closeRequested() const { return d->closeRequested; }
uint32_t Editor::width() const { return d->width; }
uint32_t Editor::height() const { return d->height; }
unsigned long Editor::window() const { return d->window; }

unsigned long Editor::editorWindow() const
{
    if (!d->open)
        return 0;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d->display, d->window, &root, &parent, &children, &count))
        return 0;
    // XQueryTree lists children from bottom to top of the stacking order, so the last entry is the
    // topmost child, which is taken to be the plug-in's window.
    const Window topmost = count > 0 ? children[count - 1] : 0;
    if (children)
        XFree(children);
    return topmost;
}

uint32_t Editor::editorWindowWidth() const
{
    XWindowAttributes attrs;
    const Window w = editorWindow();
    // Gives 0 when no child window exists or its attributes cannot be read.
    return w && XGetWindowAttributes(d->display, w, &attrs) ? uint32_t(attrs.width) : 0;
}

uint32_t Editor::editorWindowHeight() const
{
    XWindowAttributes attrs;
    const Window w = editorWindow();
    return w && XGetWindowAttributes(d->display, w, &attrs) ? uint32_t(attrs.height) : 0;
}

void Editor::tick()
{
    if (!d->open)
        return;
    d->handleXEvents();
    // Sends any requests still buffered, such as those from a resize done in a callback.
    XFlush(d->display);
}

namespace {

// Reads back what `target` shows; empty when it is not viewable.
Image grab(Display* display, Window target)
{
    Image shot;
    // Pending drawing reaches the server before the pixels are read.
    XSync(display, False);
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(display, target, &attrs) || attrs.map_state != IsViewable || attrs.width <= 0
        || attrs.height <= 0)
        return shot;
    XImage* img = XGetImage(display, target, 0, 0, unsigned(attrs.width), unsigned(attrs.height), AllPlanes,
                            ZPixmap);
    if (!img)
        return shot;
    shot.width = uint32_t(attrs.width);
    shot.height = uint32_t(attrs.height);
    // Rows are stored top to bottom at four bytes per pixel, computed in size_t so that large
    // windows don't overflow.
    shot.rgba.resize(size_t(shot.width) * shot.height * 4);
    const Visual* v = attrs.visual;
    uint8_t* p = shot.rgba.data();
    for (int y = 0; y < attrs.height; ++y)
        for (int x = 0; x < attrs.width; ++x, p += 4) {
            const unsigned long pixel = XGetPixel(img, x, y);
            p[0] = channel(pixel, v->red_mask);
            p[1] = channel(pixel, v->green_mask);
            p[2] = channel(pixel, v->blue_mask);
            p[3] = 255; // what is on screen is opaque
        }
    XDestroyImage(img);
    return shot;
}

} // namespace

Image Editor::screenshot()
{
    if (!d->open)
        return {};
    const Window target = editorWindow();
    // Falls back to the host's own window when the plug-in has no child window.
    return grab(d->display, target ? target : d->window);
}

Image Editor::hostWindowShot()
{
    return d->open ? grab(d->display, d->window) : Image{};
}

GuiCalls Editor::guiCalls() const
{
    std::lock_guard<std::mutex> lock(d->callsMutex);
    return d->calls;
}

const std::string& Editor::lastError() const { return d->lastError; }

} // namespace quolva::host
