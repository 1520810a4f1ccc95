// window_system.h - the window's own handles in the window system it is shown on (the X11
// display and window, the Wayland display), for the few questions SDL does not answer.
// Included only by the files that talk to X11 or Wayland directly: SDL_syswm.h brings in
// Xlib's macros.
#pragma once

#include <SDL_syswm.h>

// Fills info where the window is on `system`; false where it is on another or SDL cannot say.
inline bool windowSystemInfo(SDL_Window* window, SDL_SYSWM_TYPE system, SDL_SysWMinfo& info) {
    SDL_VERSION(&info.version);
    return window != nullptr && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == system;
}
