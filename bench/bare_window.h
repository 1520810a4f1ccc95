// bare_window.h - the window and loop bench/bare_sdl.cpp and bench/least_frame.cpp share, so the
// two differ only in what least_frame adds to a frame. Not part of the product.
//
// An 800 x 600 window titled "attractor" (so script/bench's tools find it), its unaccelerated
// window surface (on X11 plain shared memory), then every 1/60 s: the frame's own work, the
// sleep to the deadline, the present, the work after it, the events. It ends on any key, the
// close button or SIGTERM. SIGUSR1 makes it print how many frames it has presented, so frames
// can be counted from outside as they are for the program.
#pragma once

#include <SDL.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <thread>

namespace bare {

inline volatile std::sig_atomic_t frameCountAsked = 0;

inline void askFrameCount(int) { frameCountAsked = 1; }

struct Window {
    SDL_Window* window = nullptr;
    Uint32* pixels = nullptr;  // the surface's, rows of 800 without padding
};

// False, with a line on stderr under the name given, where there is no such window.
inline bool open(const char* name, Window& w) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "%s: %s\n", name, SDL_GetError());
        return false;
    }
    w.window = SDL_CreateWindow("attractor", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 800, 600, 0);
    SDL_Surface* surface = w.window != nullptr ? SDL_GetWindowSurface(w.window) : nullptr;
    if (surface == nullptr || surface->pitch != 800 * 4) {
        std::fprintf(stderr, "%s: %s\n", name, surface == nullptr ? SDL_GetError() : "a padded surface");
        return false;
    }
    w.pixels = static_cast<Uint32*>(surface->pixels);
    std::signal(SIGUSR1, askFrameCount);
    return true;
}

// Frames until a key or the close button: before(frames) ahead of the sleep, after(frames)
// once the present has returned.
template <class Before, class After>
void run(Window& w, Before before, After after) {
    using Clock = std::chrono::steady_clock;
    constexpr auto period = std::chrono::nanoseconds(1'000'000'000 / 60);
    Clock::time_point deadline = Clock::now();
    long frames = 0;
    for (bool running = true; running;) {
        before(frames);
        deadline += period;
        std::this_thread::sleep_until(deadline);
        SDL_UpdateWindowSurface(w.window);
        after(frames);
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            running = running && event.type != SDL_QUIT && event.type != SDL_KEYDOWN;
        }
        ++frames;
        if (frameCountAsked != 0) {
            frameCountAsked = 0;
            std::printf("frames %ld\n", frames);
            std::fflush(stdout);
        }
    }
}

inline void close(Window& w) {
    SDL_DestroyWindow(w.window);
    SDL_Quit();
}

}  // namespace bare
