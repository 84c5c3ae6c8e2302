#pragma once

// The plug-in's editor, embedded into an X11 window of ours the way a DAW embeds
// it: the host side of `clap.gui` (timer support comes with the Instance) and
// the plug-in's `clap.gui` calls in CLAP's documented order: create, set_scale,
// can_resize, get_size, our window made at exactly that size, set_parent, show.
// Our window changes size only when the plug-in asks with request_resize.
// Screenshots read the editor's window back. Audio, timers and the plug-in's
// requests are the Session's.
//
// Linux/X11 only. Everything runs on the Instance's main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "quolva/image.h"

namespace quolva::host {

class Instance;

// What the plug-in asked of the host through `clap.gui`.
struct GuiCalls {
    unsigned resizeHintsChanged = 0;
    unsigned requestResize = 0;
    uint32_t requestedWidth = 0; // of the last request_resize
    uint32_t requestedHeight = 0;
    unsigned requestShow = 0;
    unsigned requestHide = 0;
    unsigned closed = 0;
};

// What the host did and saw while opening the editor.
struct OpenRecord {
    bool scaleSet = false;          // set_scale was called (and with what)
    double scale = 0.0;
    bool canResize = false;         // the plug-in's can_resize answer
    uint32_t answeredWidth = 0;     // get_size before set_parent
    uint32_t answeredHeight = 0;
    uint32_t editorWidth = 0;       // the plug-in's window right after show
    uint32_t editorHeight = 0;
};

// When the host calls set_scale: CLAP's documented order is before get_size;
// some hosts call it only after they have sized their window.
enum class ScaleOrder { BeforeGetSize, AfterGetSize };

class Editor {
public:
    // Offers the host `clap.gui` to the instance's plug-in (the plug-in looks it up
    // when its editor is created). One Editor per Instance; the Instance must
    // outlive it.
    explicit Editor(Instance& instance);
    // Closes the editor if it is open.
    ~Editor();

    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    // Opens the editor: gui create (X11, embedded), set_scale (unless `scale` is
    // empty: then the plug-in finds its own), can_resize, get_size, a window of
    // that size, set_parent, show. False with a reason in lastError(); nothing
    // stays open then. Fails cleanly without an X display.
    bool open(std::optional<double> scale = 1.0, ScaleOrder order = ScaleOrder::BeforeGetSize);
    const OpenRecord& openRecord() const;
    // hide, destroy, then our window and display connection.
    void close();
    bool isOpen() const;
    // True once the window was closed by the user or the plug-in reported its
    // editor closed; the caller should close().
    bool closeRequested() const;

    // Size of our window in pixels, as get_size answered or request_resize asked.
    uint32_t width() const;
    uint32_t height() const;
    // Size of the plug-in's window inside ours, as the X server has it (0 x 0
    // when it has none).
    uint32_t editorWindowWidth() const;
    uint32_t editorWindowHeight() const;
    // The X11 window we made (the editor's parent), and the plug-in's window inside
    // it (0 when it has none).
    unsigned long window() const;
    unsigned long editorWindow() const;

    // Handles our window's X events (a close by the user, size changes).
    void tick();

    // The editor's window as it is on screen. Empty when the editor is not open
    // or its window is not viewable.
    Image screenshot();
    // Our window as a user sees it: whatever of the editor shows inside it, and
    // black where the editor does not reach.
    Image hostWindowShot();

    GuiCalls guiCalls() const;
    const std::string& lastError() const;

    struct Impl; // internal; public only so the C callbacks can reach it

private:
    std::unique_ptr<Impl> d;
};

} // namespace quolva::host
