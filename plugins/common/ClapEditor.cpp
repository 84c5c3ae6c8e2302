// The editor in front of the framework's wrapper (version 1.6), which
// - answers gui.get_size with the unscaled 800 x 600 until it has made its
//   window, then makes the window at the scale given by set_scale (or, without
//   one, at 800 x 600 while drawing at the platform's scale), and never asks the
//   host to resize: a host that sizes its window from get_size shows only part
//   of the editor at any scale but 1;
// - answers get_resize_hints with false;
// - applies the editor's changes (and reports them to the host) only inside a
//   process call, so while the host is not processing they reach neither the
//   plug-in's values nor a saved state.
// Here get_size answers, before the window exists, the size the window will
// have; without a host scale the platform's scale is passed on before the
// window is made; a window that differs from the answer is announced with
// request_resize. On each tick of the wrapper's timer (on Linux it runs on the
// host's), or of one of ours where it runs on none (on Windows it uses the
// system's), the editor's queued changes are looked at and, while the host is
// not processing, the host is asked to flush them (or to call us back, or to
// process, where it cannot flush).
#include "ClapBoundary.hpp"

#include "DistrhoPluginInfo.h"
#include "EditorScale.hpp"

#include <cmath>

namespace quolva::clap {

namespace {

constexpr uint32_t kTimerPeriodMs = 16;
// Timer ticks between two requests for the same waiting changes.
constexpr unsigned kRequestEveryTicks = 16;

// The scale the wrapper will make its window at: the host's, else the platform's.
double windowScale(const Boundary& b, uintptr_t parent)
{
    return b.editor.hostScale != 0.0 ? b.editor.hostScale : platformScale(parent);
}

// Called just before the wrapper makes its window (set_parent, or show for a
// floating editor).
void beforeWindow(Boundary& b, uintptr_t parent)
{
    if (b.editor.windowMade)
        return;
    if (b.editor.hostScale == 0.0)
        b.innerGui->set_scale(&b.plugin, platformScale(parent));
}

// Called once the wrapper has made its window.
void afterWindow(Boundary& b)
{
    if (b.editor.windowMade)
        return;
    b.editor.windowMade = true;
    uint32_t width = 0, height = 0;
    if (!b.innerGui->get_size(&b.plugin, &width, &height) || b.editor.answeredWidth == 0)
        return;
    if ((width != b.editor.answeredWidth || height != b.editor.answeredHeight) && b.hostGui != nullptr)
        b.hostGui->request_resize(b.host, width, height);
}

void startTimer(Boundary& b)
{
    if (b.editor.timer != CLAP_INVALID_ID || b.wrapperTimer != CLAP_INVALID_ID || b.hostTimer == nullptr)
        return;
    clap_id id = CLAP_INVALID_ID;
    if (b.hostTimer->register_timer(b.host, kTimerPeriodMs, &id))
        b.editor.timer = id;
}

void stopTimer(Boundary& b)
{
    if (b.editor.timer == CLAP_INVALID_ID)
        return;
    b.hostTimer->unregister_timer(b.host, b.editor.timer);
    b.editor.timer = CLAP_INVALID_ID;
}

bool canFlush(const Boundary& b)
{
    return b.hostParams != nullptr && b.hostParams->request_flush != nullptr;
}

// Main thread, every tick: changes the editor queued wait for the next process
// call; when none is coming, ask the host for the way in it offers.
void watchEditorChanges(Boundary& b)
{
    if (b.processing || quolva_framework_queued_edits(b.inner) == 0)
    {
        b.editor.pendingTicks = 0;
        return;
    }
    if (b.editor.pendingTicks++ % kRequestEveryTicks != 0)
        return;
    if (canFlush(b))
        b.hostParams->request_flush(b.host);
    else if (!b.active)
        b.host->request_callback(b.host);
    else
        b.host->request_process(b.host);
}

// ---- clap.gui

bool CLAP_ABI isApiSupported(const clap_plugin_t* p, const char* api, bool floating)
{
    return api != nullptr && Boundary::of(p)->innerGui->is_api_supported(p, api, floating);
}

bool CLAP_ABI getPreferredApi(const clap_plugin_t* p, const char** api, bool* floating)
{
    return api != nullptr && floating != nullptr && Boundary::of(p)->innerGui->get_preferred_api(p, api, floating);
}

bool CLAP_ABI create(const clap_plugin_t* p, const char* api, bool floating)
{
    Boundary* b = Boundary::of(p);
    if (api == nullptr || b->editor.created || !b->innerGui->create(p, api, floating))
        return false;
    b->editor = Boundary::Editor {};
    b->editor.created = true;
    return true;
}

void CLAP_ABI destroy(const clap_plugin_t* p)
{
    Boundary* b = Boundary::of(p);
    if (!b->editor.created)
        return;
    stopTimer(*b);
    b->innerGui->destroy(p);
    b->editor = Boundary::Editor {};
}

bool CLAP_ABI setScale(const clap_plugin_t* p, double scale)
{
    Boundary* b = Boundary::of(p);
    if (!b->editor.created || !std::isfinite(scale) || scale <= 0.0)
        return false;
    if (!b->editor.windowMade)
        b->editor.hostScale = scale;
    return b->innerGui->set_scale(p, scale);
}

bool CLAP_ABI getSize(const clap_plugin_t* p, uint32_t* width, uint32_t* height)
{
    Boundary* b = Boundary::of(p);
    if (!b->editor.created || width == nullptr || height == nullptr)
        return false;
    if (b->editor.windowMade)
        return b->innerGui->get_size(p, width, height);
    const double scale = windowScale(*b, 0);
    *width = b->editor.answeredWidth = scaledSide(DISTRHO_UI_DEFAULT_WIDTH, scale);
    *height = b->editor.answeredHeight = scaledSide(DISTRHO_UI_DEFAULT_HEIGHT, scale);
    return true;
}

bool CLAP_ABI canResize(const clap_plugin_t* p)
{
    Boundary* b = Boundary::of(p);
    return b->editor.created && b->innerGui->can_resize(p);
}

bool CLAP_ABI getResizeHints(const clap_plugin_t* p, clap_gui_resize_hints_t* hints)
{
    Boundary* b = Boundary::of(p);
    if (!b->editor.created || hints == nullptr)
        return false;
    // A fixed size: neither direction, no aspect ratio to keep.
    *hints = clap_gui_resize_hints_t {};
    return true;
}

bool CLAP_ABI adjustSize(const clap_plugin_t* p, uint32_t* width, uint32_t* height)
{
    Boundary* b = Boundary::of(p);
    return b->editor.created && width != nullptr && height != nullptr && b->innerGui->adjust_size(p, width, height);
}

bool CLAP_ABI setSize(const clap_plugin_t* p, uint32_t width, uint32_t height)
{
    Boundary* b = Boundary::of(p);
    return b->editor.created && b->innerGui->set_size(p, width, height);
}

bool CLAP_ABI setParent(const clap_plugin_t* p, const clap_window_t* window)
{
    Boundary* b = Boundary::of(p);
    if (!b->editor.created || window == nullptr)
        return false;
    beforeWindow(*b, window->uptr);
    if (!b->innerGui->set_parent(p, window))
        return false;
    afterWindow(*b);
    return true;
}

bool CLAP_ABI setTransient(const clap_plugin_t* p, const clap_window_t* window)
{
    Boundary* b = Boundary::of(p);
    return b->editor.created && window != nullptr && b->innerGui->set_transient(p, window);
}

void CLAP_ABI suggestTitle(const clap_plugin_t* p, const char* title)
{
    Boundary* b = Boundary::of(p);
    if (b->editor.created && title != nullptr)
        b->innerGui->suggest_title(p, title);
}

bool CLAP_ABI show(const clap_plugin_t* p)
{
    Boundary* b = Boundary::of(p);
    if (!b->editor.created)
        return false;
    beforeWindow(*b, 0);  // a floating editor makes its window here
    if (!b->innerGui->show(p))
        return false;
    afterWindow(*b);
    startTimer(*b);
    return true;
}

bool CLAP_ABI hide(const clap_plugin_t* p)
{
    Boundary* b = Boundary::of(p);
    if (!b->editor.created)
        return false;
    stopTimer(*b);
    return b->innerGui->hide(p);
}

// ---- clap.timer-support

void CLAP_ABI onTimer(const clap_plugin_t* p, clap_id id)
{
    Boundary* b = Boundary::of(p);
    if (id != b->editor.timer && b->innerTimer != nullptr)
        b->innerTimer->on_timer(p, id);
    if (b->editor.created)
        watchEditorChanges(*b);
}

} // namespace

const clap_plugin_gui_t kGui {
    isApiSupported, getPreferredApi, create, destroy, setScale, getSize, canResize, getResizeHints,
    adjustSize, setSize, setParent, setTransient, suggestTitle, show, hide
};

const clap_plugin_timer_support_t kTimer { onTimer };

void editorOnMainThread(Boundary& b)
{
    // Only a host that cannot flush is asked for this callback, and only while
    // the plug-in is inactive: then nothing else runs, the changes are applied
    // here and the host told to read the values again.
    if (b.active || canFlush(b) || b.inner == nullptr || quolva_framework_queued_edits(b.inner) == 0)
        return;
    flushOutsideProcess(b, nullptr, nullptr);
    rescanValues(b);
}

} // namespace quolva::clap
