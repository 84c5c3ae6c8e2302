// The host the framework's wrapper sees: every call goes on to the real host,
// with the real host's pointer, except the wrapper's parameter rescan during a
// state load, which ClapState.cpp replaces by one that says only what changed
// (framework version 1.6 asks for VALUES | TEXT after every load, so hosts
// mark an unchanged project as modified).
// The wrapper of this version asks for the params, gui and timer-support
// extensions only; it gets no other.
#include "ClapBoundary.hpp"

#include <cstring>

namespace quolva::clap {

namespace {

Boundary* boundaryOf(const clap_host_t* h)
{
    return static_cast<Boundary*>(h->host_data);
}

// ---- clap.params
void CLAP_ABI paramsRescan(const clap_host_t* h, clap_param_rescan_flags flags)
{
    Boundary* b = boundaryOf(h);
    if (!b->loadingState)
        b->hostParams->rescan(b->host, flags);
}
void CLAP_ABI paramsClear(const clap_host_t* h, clap_id id, clap_param_clear_flags flags)
{
    Boundary* b = boundaryOf(h);
    b->hostParams->clear(b->host, id, flags);
}
void CLAP_ABI paramsRequestFlush(const clap_host_t* h)
{
    Boundary* b = boundaryOf(h);
    b->hostParams->request_flush(b->host);
}
const clap_host_params_t kParams { paramsRescan, paramsClear, paramsRequestFlush };

// ---- clap.gui
void CLAP_ABI guiResizeHintsChanged(const clap_host_t* h)
{
    Boundary* b = boundaryOf(h);
    b->hostGui->resize_hints_changed(b->host);
}
bool CLAP_ABI guiRequestResize(const clap_host_t* h, uint32_t width, uint32_t height)
{
    Boundary* b = boundaryOf(h);
    return b->hostGui->request_resize(b->host, width, height);
}
bool CLAP_ABI guiRequestShow(const clap_host_t* h)
{
    Boundary* b = boundaryOf(h);
    return b->hostGui->request_show(b->host);
}
bool CLAP_ABI guiRequestHide(const clap_host_t* h)
{
    Boundary* b = boundaryOf(h);
    return b->hostGui->request_hide(b->host);
}
void CLAP_ABI guiClosed(const clap_host_t* h, bool wasDestroyed)
{
    Boundary* b = boundaryOf(h);
    b->hostGui->closed(b->host, wasDestroyed);
}
const clap_host_gui_t kGuiHost { guiResizeHintsChanged, guiRequestResize, guiRequestShow, guiRequestHide, guiClosed };

// ---- clap.timer-support
bool CLAP_ABI timerRegister(const clap_host_t* h, uint32_t periodMs, clap_id* id)
{
    Boundary* b = boundaryOf(h);
    if (!b->hostTimer->register_timer(b->host, periodMs, id))
        return false;
    if (id != nullptr)
        b->wrapperTimer = *id;
    return true;
}
bool CLAP_ABI timerUnregister(const clap_host_t* h, clap_id id)
{
    Boundary* b = boundaryOf(h);
    if (id == b->wrapperTimer)
        b->wrapperTimer = CLAP_INVALID_ID;
    return b->hostTimer->unregister_timer(b->host, id);
}
const clap_host_timer_support_t kTimerHost { timerRegister, timerUnregister };

// ---- the host itself
const void* CLAP_ABI getExtension(const clap_host_t* h, const char* id)
{
    Boundary* b = boundaryOf(h);
    if (id == nullptr)
        return nullptr;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0)
        return b->hostParams != nullptr ? &kParams : nullptr;
    // The wrapper asks for these when the editor is made; a host may offer
    // them only from then on.
    if (std::strcmp(id, CLAP_EXT_GUI) == 0)
    {
        if (b->hostGui == nullptr)
            b->hostGui = static_cast<const clap_host_gui_t*>(b->host->get_extension(b->host, id));
        return b->hostGui != nullptr ? &kGuiHost : nullptr;
    }
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0)
    {
        if (b->hostTimer == nullptr)
            b->hostTimer = static_cast<const clap_host_timer_support_t*>(b->host->get_extension(b->host, id));
        return b->hostTimer != nullptr ? &kTimerHost : nullptr;
    }
    return nullptr;
}
void CLAP_ABI requestRestart(const clap_host_t* h)
{
    Boundary* b = boundaryOf(h);
    b->host->request_restart(b->host);
}
void CLAP_ABI requestProcess(const clap_host_t* h)
{
    Boundary* b = boundaryOf(h);
    b->host->request_process(b->host);
}
void CLAP_ABI requestCallback(const clap_host_t* h)
{
    Boundary* b = boundaryOf(h);
    b->host->request_callback(b->host);
}

} // namespace

void makeWrapperHost(Boundary& b)
{
    b.wrapperHost = *b.host;
    b.wrapperHost.host_data = &b;
    b.wrapperHost.get_extension = getExtension;
    b.wrapperHost.request_restart = requestRestart;
    b.wrapperHost.request_process = requestProcess;
    b.wrapperHost.request_callback = requestCallback;
}

void rescanValues(Boundary& b)
{
    if (b.hostParams != nullptr && b.hostParams->rescan != nullptr)
        b.hostParams->rescan(b.host, CLAP_PARAM_RESCAN_VALUES);
}

} // namespace quolva::clap
