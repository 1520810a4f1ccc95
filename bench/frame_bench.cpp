// Time per frame of the work around the step: drawing plus erasing, and presenting a page.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/display_service.h"
#include "display/frame_loop.h"
#include "field/field_model.h"
#include "field/motion_step.h"

namespace {

// The rules read plainly: every particle in turn, plotted at its pixel in its colour, then
// every particle plotted black, in int and double arithmetic.
void plainDraw(uint32_t* page, const ParticleField& field, int32_t reference, bool erase) {
    for (int32_t i = 0; i < field.config.particleCount; ++i) {
        const int32_t column = static_cast<int32_t>(field.posX[i]) * 800 / 3200;
        const int32_t row = static_cast<int32_t>(field.posY[i]) * 600 / 2000;
        uint32_t colour = 0;
        if (!erase) {
            const int64_t s = static_cast<int64_t>(std::fabs(field.velX[i])) + static_cast<int64_t>(std::fabs(field.velY[i]));
            const int64_t speed = s < 2147483647 ? s : 2147483647;
            colour = static_cast<uint32_t>(std::lrint(static_cast<double>(speed * 256) / reference) % 256);
        }
        page[row * 800 + column] = colour;
    }
}

// Drawing plus erasing at frame 1000, the project's against the plain reading on the same
// field, in turn; the drawn pages are compared once before timing.
void BM_DrawAndErase_Frame1000(benchmark::State& state) {
    ParticleField field = initField(FieldConfig{});
    int32_t reference = 0;
    for (int k = 0; k < 1000; ++k) {
        reference = stepField(field);
    }
    DisplayService pages;  // plain memory, no window
    std::vector<uint32_t> page(800 * 600);
    std::vector<uint32_t> plainPage(800 * 600);
    pages.width = 800;
    pages.height = 600;
    pages.pages[0] = page.data();
    pages.pages[1] = page.data();
    DrawnPixels drawn = makeDrawnPixels(field.config.particleCount);
    drawParticles(pages, field, reference, drawn);
    plainDraw(plainPage.data(), field, reference, false);
    if (page != plainPage) {
        state.SkipWithError("the drawing differs from the plain reading's");
        return;
    }
    eraseParticles(pages, drawn);
    plainDraw(plainPage.data(), field, reference, true);
    using Clock = std::chrono::steady_clock;
    double seconds[2] = {0, 0};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        plainDraw(plainPage.data(), field, reference, false);
        benchmark::ClobberMemory();
        plainDraw(plainPage.data(), field, reference, true);
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        drawParticles(pages, field, reference, drawn);
        benchmark::ClobberMemory();
        eraseParticles(pages, drawn);
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        seconds[0] += std::chrono::duration<double>(t1 - t0).count();
        seconds[1] += std::chrono::duration<double>(t2 - t1).count();
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["plain_ms"] = 1000 * seconds[0] / frames;
    state.counters["ms"] = 1000 * seconds[1] / frames;
    state.counters["x"] = seconds[0] / seconds[1];
}

// Copying the work page onto the visible page and presenting it: a real window when a
// display is reachable (run under Xvfb or on a desktop), else SDL's dummy driver.
void BM_CopyAndPresent(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
    }
    DisplayService display;
    std::string error;
    if (!openScreen(display, ScreenRequest{}, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    setPages(display, 0, 1);
    state.SetLabel(presenterName(display));
    for (auto _ : state) {
        copyPage(display, 0, 1);
        benchmark::DoNotOptimize(pollKey(display));
    }
    closeScreen(display);
}

}  // namespace

BENCHMARK(BM_DrawAndErase_Frame1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyAndPresent)->Unit(benchmark::kMicrosecond)->Iterations(1000);
