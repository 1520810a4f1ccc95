// Time per frame of the work around the step: drawing plus erasing, and presenting a page.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "display/display_service.h"
#include "display/frame_loop.h"
#include "field/field_model.h"
#include "field/motion_step.h"

namespace {

void BM_DrawAndErase_Frame1000(benchmark::State& state) {
    ParticleField field = initField(FieldConfig{});
    int32_t reference = 0;
    for (int k = 0; k < 1000; ++k) {
        reference = stepField(field);
    }
    DisplayService pages;  // plain memory, no window
    std::vector<uint32_t> page(800 * 600);
    pages.width = 800;
    pages.height = 600;
    pages.pages[0] = page.data();
    pages.pages[1] = page.data();
    DrawnPixels drawn = makeDrawnPixels(field.config.particleCount);
    for (auto _ : state) {
        drawParticles(pages, field, reference, drawn);
        benchmark::ClobberMemory();
        eraseParticles(pages, drawn);
        benchmark::ClobberMemory();
    }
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
