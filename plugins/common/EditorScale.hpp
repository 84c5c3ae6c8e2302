// The editor's window size, worked out before the framework makes the window,
// so that a host can size its own window from the answer.
//
// Framework version 1.6 makes the window of a fixed-size editor width x scale
// by height x scale, each product truncated to whole pixels, where scale is the
// host's clap.gui set_scale value or, when the host set none, the platform's
// scale: DPF_SCALE_FACTOR when set, else the X resource Xft.dpi / 96 on X11, and
// on Windows the monitor's scale when the host process is DPI aware. These
// functions reproduce that computation.
#pragma once

#include <cstdint>

namespace quolva {

// One side of the window for a side of `designSize` units at `scale`.
uint32_t scaledSide(uint32_t designSize, double scale);

// The scale the framework takes from the environment variable's text.
double scaleFromVariable(const char* text);
// The scale of an X display with the resource Xft.dpi given as `xftDpi` (null
// when the resource is not set).
double scaleFromXftDpi(const char* xftDpi);
// The scale on Windows: the monitor's scale in percent, used only when the
// host process is DPI aware (otherwise Windows scales the window itself).
double scaleFromMonitor(bool processIsDpiAware, uint32_t monitorPercent);

// The platform's scale for an editor whose parent is `parentWindow` (an X11
// window id or a Windows HWND; 0 when not known yet).
double platformScale(uintptr_t parentWindow);

} // namespace quolva
