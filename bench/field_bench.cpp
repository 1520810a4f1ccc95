// Time per frame of the motion step on each path, from the start-up state and from a spread
// state (frame 1000), and the vector/scalar ratio measured side by side.
#include <benchmark/benchmark.h>

#include <chrono>

#include "field/field_model.h"
#include "field/motion_step.h"

namespace {

ParticleField fieldAtFrame(int frames) {
    ParticleField field = initField(FieldConfig{});
    for (int k = 0; k < frames; ++k) {
        stepField(field);
    }
    return field;
}

void stepOn(benchmark::State& state, StepPath path, int startFrame) {
    if (!stepPathAvailable(path)) {
        state.SkipWithError("path not available on this CPU");
        return;
    }
    const ParticleField start = fieldAtFrame(startFrame);
    ParticleField field = fieldAtFrame(startFrame);
    int frames = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(stepFieldOn(field, path));
        // Stay near the chosen state: restart from it every 100 frames, outside the timing.
        if (++frames == 100) {
            state.PauseTiming();
            field = fieldAtFrame(startFrame);
            frames = 0;
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * start.config.particleCount);
}

void BM_StepScalar_StartUp(benchmark::State& state) { stepOn(state, StepPath::Scalar, 0); }
void BM_StepAvx2_StartUp(benchmark::State& state) { stepOn(state, StepPath::Avx2, 0); }
void BM_StepScalar_Frame1000(benchmark::State& state) { stepOn(state, StepPath::Scalar, 1000); }
void BM_StepAvx2_Frame1000(benchmark::State& state) { stepOn(state, StepPath::Avx2, 1000); }

// Both paths on the same frames, alternately, so the ratio is not skewed by machine load.
void BM_StepSpeedup_Frame1000(benchmark::State& state) {
    if (!stepPathAvailable(StepPath::Avx2)) {
        state.SkipWithError("AVX2 not available on this CPU");
        return;
    }
    ParticleField scalar = fieldAtFrame(1000);
    ParticleField vector = fieldAtFrame(1000);
    double scalarSeconds = 0;
    double vectorSeconds = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(stepFieldOn(scalar, StepPath::Scalar));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(stepFieldOn(vector, StepPath::Avx2));
        const auto t2 = Clock::now();
        scalarSeconds += std::chrono::duration<double>(t1 - t0).count();
        vectorSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["scalar_ms"] = 1e3 * scalarSeconds / n;
    state.counters["avx2_ms"] = 1e3 * vectorSeconds / n;
    state.counters["speedup"] = scalarSeconds / vectorSeconds;
}

}  // namespace

BENCHMARK(BM_StepScalar_StartUp)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepAvx2_StartUp)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepScalar_Frame1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepAvx2_Frame1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepSpeedup_Frame1000)->Unit(benchmark::kMicrosecond);
