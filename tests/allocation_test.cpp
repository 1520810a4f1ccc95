// Counts every heap allocation of the process (operator new and malloc) across frames of the
// loop after the first, with SDL's dummy driver: the loop itself must allocate nothing. What
// SDL allocates to present a frame is SDL's, not the loop's (SDL 2 allocates nothing there;
// SDL 3's window surface update allocates on every call), so the loop is held to what a bare
// SDL loop allocates presenting and polling as many frames, counted in the same run.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "display/display_service.h"
#include "display/frame_loop.h"
#include "field/field_model.h"

extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void* __libc_memalign(std::size_t, std::size_t);
extern "C" void __libc_free(void*);

namespace {
std::atomic<long> allocations{0};
}

extern "C" {
void* malloc(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}
void free(void* p) { __libc_free(p); }
}

// operator new goes through malloc above in libstdc++, and so is counted there.

namespace {

constexpr int frames = 120;

// What SDL allocates for `frames` frames of the least a program showing a window surface
// does each frame: present it, then drain the events. Set up and shown once before counting,
// as the service is.
long bareSdlAllocations() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        ADD_FAILURE() << "SDL_Init: " << SDL_GetError();
        return 0;
    }
    SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 800, 600,
                                          SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    long counted = 0;
    if (window == nullptr || SDL_GetWindowSurface(window) == nullptr) {
        ADD_FAILURE() << "no window surface: " << SDL_GetError();
    } else {
        SDL_ShowWindow(window);
        SDL_Event event;
        SDL_UpdateWindowSurface(window);
        while (SDL_PollEvent(&event) != 0) {
        }
        const long before = allocations.load();
        for (int frame = 0; frame < frames; ++frame) {
            SDL_UpdateWindowSurface(window);
            while (SDL_PollEvent(&event) != 0) {
            }
        }
        counted = allocations.load() - before;
    }
    if (window != nullptr) {
        SDL_DestroyWindow(window);
    }
    SDL_Quit();
    return counted;
}

TEST(Allocations, NoneInTheFrameLoopAfterTheFirstFrame) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    const long sdls = bareSdlAllocations();

    ParticleField field = initField(FieldConfig{});
    DisplayService display;
    std::string error;
    ASSERT_TRUE(openScreen(display, ScreenRequest{}, error)) << error;
    setPages(display, 0, 1);
    ASSERT_STREQ(presenterName(display), "window surface (dummy)") << "not the presenter the bare loop stands for";
    DrawnPixels drawn = makeDrawnPixels(field.config.particleCount);
    ASSERT_FALSE(runFrame(display, field, drawn));

    const long before = allocations.load();
    for (int frame = 0; frame < frames; ++frame) {
        ASSERT_FALSE(runFrame(display, field, drawn));
    }
    const long loops = allocations.load() - before;
    closeScreen(display);
    EXPECT_LE(loops, sdls) << "allocations in " << frames << " frames of the loop, against " << sdls
                           << " by SDL alone presenting as many";

    // The counter itself works: a plain allocation is seen.
    const long probeBefore = allocations.load();
    void* volatile p = std::malloc(16);
    std::free(p);
    std::string* volatile s = new std::string(100, 'x');
    delete s;
    EXPECT_GE(allocations.load() - probeBefore, 2);
}

}  // namespace
