// sdl_events.h - SDL events made by hand, for the tests of what the display service reads
// from them (keystrokes, the window's visibility). Only the fields those readers look at are set.
#pragma once

#include <SDL.h>

inline SDL_Event ofType(Uint32 type) {
    SDL_Event e{};
    e.type = type;
    return e;
}

inline SDL_Event keyDown(SDL_Keycode sym) {
    SDL_Event e = ofType(SDL_KEYDOWN);
    e.key.keysym.sym = sym;
    return e;
}

inline SDL_Event windowEvent(Uint8 which) {
    SDL_Event e = ofType(SDL_WINDOWEVENT);
    e.window.event = which;
    return e;
}
