// keystroke.h - which window-system events end the run.
//
// Pure, and declared without SDL's headers, so tests can feed it made-up events.
#pragma once

#include <cstdint>
#include <optional>

union SDL_Event;

enum class KeystrokeKind { Key, CloseRequest };

struct Keystroke {
    KeystrokeKind kind;
    int32_t key;  // the SDL key code for Key, 0 for CloseRequest
};

// A key press that is not a lone modifier or lock key (Shift, Ctrl, Alt, AltGr, Super,
// Caps/Num/Scroll Lock), a window close request, or a quit request (the last window closed,
// or a Wayland connection gone; SIGINT and SIGTERM are stop_signals.h's).
std::optional<Keystroke> keystrokeFromEvent(const SDL_Event& event);
