// window_placement_windows.cpp - what placing the window needs to know of a Windows desktop.
//
// The program is per-monitor DPI aware (v2, in its manifest), so Windows scales nothing:
// SDL's sizes and places are device pixels, and the scale the monitor asks for (its DPI over
// 96, 2 at 200 %) is applied by the program in whole pixels, as Xft.dpi is on X11. SDL 2 on
// Windows places a window's client area, and knows its frame (caption and borders, for the
// window's style and monitor) before the window is shown.
#include <SDL.h>
#include <SDL_syswm.h>

#include "display/display_platform.h"
#include "display/window_frame.h"
#include "display/window_size.h"
#include "display/window_system.h"

int32_t desktopScale(SDL_Window* window) {
    SDL_SysWMinfo wm;
    if (!windowSystemInfo(window, SDL_SYSWM_WINDOWS, wm)) {
        return 1;
    }
    const UINT dpi = GetDpiForWindow(wm.info.win.window);
    return dpi > 0 ? scaleForDpi(static_cast<double>(dpi)) : 1;
}

WindowFrame windowFrame(SDL_Window* window) { return sdlWindowFrame(window); }

bool placesClientArea() { return true; }
