/*
 * Works out the editor's scale factor and the window sides it gives. platformScale takes a
 * DPF_SCALE_FACTOR environment variable first; otherwise it reads the monitor's scale on Windows
 * or the Xft.dpi resource on X11, and falls back to 1. The small helpers turn the raw text or
 * percent into a factor, and scaledSide applies it to a design size.
 */
#include "EditorScale.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#elif !defined(QUOLVA_NO_EDITOR)
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#endif

namespace quolva {

uint32_t scaledSide(uint32_t designSize, double scale)
{
    // The framework leaves the size alone at a scale within a double's epsilon
    // of 0 or 1.
    constexpr double eps = std::numeric_limits<double>::epsilon();
    // Any other scale multiplies the size and truncates toward zero: 600 at 1.75 gives 1050, and
    // 801 at 1.5 gives 1201.
    if (std::fabs(scale) < eps || std::fabs(scale - 1.0) < eps)
        return designSize;
    return static_cast<uint32_t>(designSize * scale);
}

double scaleFromVariable(const char* text)
{
    // atof gives 0 for text it cannot parse, so junk and any value under 1 become 1: "0.5" gives
    // 1, "2" gives 2.
    return std::max(1.0, std::atof(text));
}

double scaleFromXftDpi(const char* xftDpi)
{
    double dpi = 96.0;
    if (xftDpi != nullptr)
    {
        char* end = nullptr;
        const double value = std::strtod(xftDpi, &end);
        // Rejects zero, which is also what strtod returns for unparsable text, negatives, overflow
        // to HUGE_VAL, and NaN, which fails both comparisons; these keep 96. "144" gives 1.5.
        if (value > 0.0 && value < HUGE_VAL)
            dpi = value;
    }
    return dpi / 96.0;
}

double scaleFromMonitor(bool processIsDpiAware, uint32_t monitorPercent)
{
    // A process that is not DPI aware is scaled by the system instead, so it stays at 1. Aware at
    // 150 percent gives 1.5.
    return processIsDpiAware ? monitorPercent / 100.0 : 1.0;
}

double platformScale(uintptr_t parentWindow)
{
    if (const char* variable = std::getenv("DPF_SCALE_FACTOR"))
        return scaleFromVariable(variable);

#if defined(_WIN32)
    const HMODULE shcore = LoadLibraryA("Shcore.dll");
    if (shcore == nullptr)
        return 1.0;
    using GetProcessDpiAwarenessFn = HRESULT(WINAPI*)(HANDLE, DWORD*);
    using GetScaleFactorForMonitorFn = HRESULT(WINAPI*)(HMONITOR, DWORD*);
    const auto getAwareness = reinterpret_cast<GetProcessDpiAwarenessFn>(
        reinterpret_cast<void*>(GetProcAddress(shcore, "GetProcessDpiAwareness")));
    const auto getScale = reinterpret_cast<GetScaleFactorForMonitorFn>(
        reinterpret_cast<void*>(GetProcAddress(shcore, "GetScaleFactorForMonitor")));
    DWORD aware = 0;
    DWORD percent = 100;
    // Awareness 0 is the unaware level; a missing function or a failing call also counts as
    // unaware.
    const bool isAware = getAwareness != nullptr && getScale != nullptr
                         && getAwareness(nullptr, &aware) == 0 && aware != 0;
    if (isAware)
    {
        // Without a parent window, the monitor holding the point (0, 0) is used.
        const HMONITOR monitor = parentWindow != 0
            ? MonitorFromWindow(reinterpret_cast<HWND>(parentWindow), MONITOR_DEFAULTTOPRIMARY)
            : MonitorFromPoint(POINT { 0, 0 }, MONITOR_DEFAULTTOPRIMARY);
        getScale(monitor, &percent);
    }
    FreeLibrary(shcore);
    return scaleFromMonitor(isAware, percent);
#elif !defined(QUOLVA_NO_EDITOR)
    (void)parentWindow;
    Display* const display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return 1.0;
    XrmInitialize();
    double scale = 1.0;
    if (const char* resources = XResourceManagerString(display))
    {
        if (XrmDatabase db = XrmGetStringDatabase(resources))
        {
            char* type = nullptr;
            XrmValue value {};
            const bool found = XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value)
                               && (type == nullptr || std::strcmp(type, "String") == 0);
            scale = scaleFromXftDpi(found ? value.addr : nullptr);
            XrmDestroyDatabase(db);
        }
    }
    XCloseDisplay(display);
    return scale;
#else
    (void)parentWindow;
    return 1.0;
#endif
}

} // namespace quolva
