// bare_sdl: the least an SDL2 program does to show a CPU picture every retrace, for script/bench
// to set the program's figures beside. Not part of the product.
//
// An 800 x 600 window titled "attractor" (so the same tools find it), its unaccelerated window
// surface (on X11 plain shared memory) lit at one corner pixel once, as the program's first
// frame is, then every 1/60 s: poll the events, present the unchanged surface. It ends on any
// key, the close button or SIGTERM. SIGUSR1 makes it print how many frames it has presented,
// so frames can be counted from outside as they are for the program.
#include <SDL.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

namespace {

volatile std::sig_atomic_t frameCountAsked = 0;

void askFrameCount(int) { frameCountAsked = 1; }

}  // namespace

int main(int, char**) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "bare_sdl: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window =
        SDL_CreateWindow("attractor", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 800, 600, 0);
    SDL_Surface* surface = window != nullptr ? SDL_GetWindowSurface(window) : nullptr;
    if (surface == nullptr) {
        std::fprintf(stderr, "bare_sdl: %s\n", SDL_GetError());
        return 1;
    }
    static_cast<Uint32*>(surface->pixels)[0] = 0x0000ff;
    std::signal(SIGUSR1, askFrameCount);

    using Clock = std::chrono::steady_clock;
    constexpr auto period = std::chrono::nanoseconds(1'000'000'000 / 60);
    Clock::time_point deadline = Clock::now();
    long frames = 0;
    for (bool running = true; running;) {
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            running = running && event.type != SDL_QUIT && event.type != SDL_KEYDOWN;
        }
        SDL_UpdateWindowSurface(window);
        ++frames;
        if (frameCountAsked != 0) {
            frameCountAsked = 0;
            std::printf("frames %ld\n", frames);
            std::fflush(stdout);
        }
        deadline += period;
        std::this_thread::sleep_until(deadline);
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
