// window_frame.h - what placing the window needs to know of the window system, answered in a
// file of each window system's own (window_placement_x11.cpp, window_placement_windows.cpp):
// the frame around the window, and how SDL places it.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "display/sdl_version.h"

struct WindowFrame {
    int32_t left = 0;
    int32_t right = 0;
    int32_t top = 0;
    int32_t bottom = 0;
};

// The frame the window system puts around the hidden window, as far as it can tell before it
// is shown; none where it cannot.
WindowFrame windowFrame(SDL_Window* window);
// The frame as SDL knows it (not on Wayland, nor on X11 before the window is shown).
inline WindowFrame sdlWindowFrame(SDL_Window* window) {
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) {
        return {};
    }
    return {left, right, top, bottom};
}

// Whether SDL_SetWindowPosition places the window's client area (true) or its frame's corner.
bool placesClientArea();
// SDL 3 (sdl_version.h) places the client area; SDL 2 on X11 the frame.
inline bool sdlPlacesClientArea() {
    return sdl3Underneath();
}
