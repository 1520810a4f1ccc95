// keystroke.cpp - the decision of which events end the run.
#include "display/keystroke.h"

#include <SDL.h>

std::optional<Keystroke> keystrokeFromEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            return Keystroke{KeystrokeKind::CloseRequest, 0};
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                return Keystroke{KeystrokeKind::CloseRequest, 0};
            }
            return std::nullopt;
        case SDL_KEYDOWN:
            switch (event.key.keysym.sym) {
                // Lone modifiers and locks yield no keystroke; this also ignores the modifier
                // presses X11 synthesises when the window regains focus.
                case SDLK_LSHIFT:
                case SDLK_RSHIFT:
                case SDLK_LCTRL:
                case SDLK_RCTRL:
                case SDLK_LALT:
                case SDLK_RALT:
                case SDLK_LGUI:
                case SDLK_RGUI:
                case SDLK_MODE:
                case SDLK_CAPSLOCK:
                case SDLK_NUMLOCKCLEAR:
                case SDLK_SCROLLLOCK:
                    return std::nullopt;
                default:
                    return Keystroke{KeystrokeKind::Key, event.key.keysym.sym};
            }
        default:
            return std::nullopt;
    }
}
