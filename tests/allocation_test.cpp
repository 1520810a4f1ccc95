// Counts every heap allocation of the process (operator new and malloc) across frames of
// the loop after the first, with SDL's dummy driver: the loop must allocate nothing.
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

TEST(Allocations, NoneInTheFrameLoopAfterTheFirstFrame) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ParticleField field = initField(FieldConfig{});
    DisplayService display;
    std::string error;
    ASSERT_TRUE(openScreen(display, ScreenRequest{}, error)) << error;
    setPages(display, 0, 1);
    DrawnPixels drawn = makeDrawnPixels(field.config.particleCount);
    ASSERT_FALSE(runFrame(display, field, drawn));

    const long before = allocations.load();
    for (int frame = 0; frame < 120; ++frame) {
        ASSERT_FALSE(runFrame(display, field, drawn));
    }
    const long during = allocations.load() - before;
    closeScreen(display);
    EXPECT_EQ(during, 0) << "allocations in 120 frames";

    // The counter itself works: a plain allocation is seen.
    const long probeBefore = allocations.load();
    void* volatile p = std::malloc(16);
    std::free(p);
    std::string* volatile s = new std::string(100, 'x');
    delete s;
    EXPECT_GE(allocations.load() - probeBefore, 2);
}

}  // namespace
