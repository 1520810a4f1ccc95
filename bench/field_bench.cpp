// Time per frame of the motion step: every path this machine runs (scalar and each vector
// target) and a plain, literal reading of the rules (plain_reading.h), on the same frames side
// by side so machine load skews none of the ratios; and for each vector path its floor, the
// roots and divisions it must issue timed alone (divisionRootFloor), in the same turn.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "bench/side_by_side.h"
#include "field/field_model.h"
#include "field/motion_step.h"
#include "field/motion_step_simd.h"

namespace {

ParticleField fieldAtFrame(int frames) {
    ParticleField field = initField(FieldConfig{});
    for (int k = 0; k < frames; ++k) {
        stepField(field);
    }
    return field;
}

// The plain reading and every path on copies of the same state, in turn, `run` frames each
// (the frame before a run untimed, so with run > 1 each path finds its own field in cache, as
// when it runs alone); every 100 frames the states are compared bit for bit and put back to
// the start state, outside the timing. Each iteration is one timed frame of every path.
void stepSideBySide(benchmark::State& state, int startFrame, int run) {
    const std::vector<StepPath> paths = availablePaths();
    ParticleField plain = fieldAtFrame(startFrame);
    std::vector<ParticleField> fields;
    for (std::size_t k = 0; k < paths.size(); ++k) {
        fields.push_back(fieldAtFrame(startFrame));
    }
    // Per slot (the plain reading, each path, then each path's floor): the sum of its frames'
    // times and its fastest frame. On a shared machine the sums carry other tenants' load; the
    // fastest frames show each one's own cost.
    const std::size_t slots = 2 * paths.size() + 1;
    std::vector<double> seconds(slots, 0.0);
    std::vector<double> best(slots, 1e9);
    using Clock = std::chrono::steady_clock;
    auto timed = [&](std::size_t slot, auto&& step) {
        if (run > 1) {
            benchmark::DoNotOptimize(step());
        }
        for (int k = 0; k < run; ++k) {
            const auto t0 = Clock::now();
            benchmark::DoNotOptimize(step());
            const double t = std::chrono::duration<double>(Clock::now() - t0).count();
            seconds[slot] += t;
            best[slot] = std::min(best[slot], t);
        }
    };
    const std::size_t floorSlot = paths.size() + 1;  // + k: path k's floor
    int frames = 0;
    for (auto _ : state) {
        timed(0, [&] { return stepPlainReading(plain); });
        for (std::size_t k = 0; k < paths.size(); ++k) {
            timed(k + 1, [&] { return stepFieldOn(fields[k], paths[k]); });
            if (paths[k] != StepPath::Scalar) {
                timed(floorSlot + k, [&] { return divisionRootFloor(fields[k], paths[k]); });
            }
        }
        frames += run > 1 ? run + 1 : 1;
        if (frames >= 100) {
            state.PauseTiming();
            for (const ParticleField& f : fields) {
                if (!sameBits(plain, f)) {
                    state.SkipWithError("the steps disagree: the comparison would not be of equal work");
                    return;
                }
            }
            plain = fieldAtFrame(startFrame);
            for (ParticleField& f : fields) {
                f = fieldAtFrame(startFrame);
            }
            frames = 0;
            state.ResumeTiming();
        }
    }
    const double n = static_cast<double>(state.iterations()) * run;
    state.counters["plain_ms"] = 1e3 * seconds[0] / n;
    state.counters["plain_best_ms"] = 1e3 * best[0];
    for (std::size_t k = 0; k < paths.size(); ++k) {
        const std::string name = stepPathName(paths[k]);
        state.counters[name + "_ms"] = 1e3 * seconds[k + 1] / n;
        state.counters[name + "_x"] = seconds[0] / seconds[k + 1];
        state.counters[name + "_best_ms"] = 1e3 * best[k + 1];
        state.counters[name + "_best_x"] = best[0] / best[k + 1];
        if (paths[k] != StepPath::Scalar) {
            state.counters[name + "_floor_ms"] = 1e3 * seconds[floorSlot + k] / n;
            state.counters[name + "_per_floor"] = seconds[k + 1] / seconds[floorSlot + k];
            state.counters[name + "_best_per_floor"] = best[k + 1] / best[floorSlot + k];
        }
    }
}

// Scalar work of the given length that touches no memory: no vector instruction runs in it.
void spinFor(std::chrono::microseconds length) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + length;
    while (Clock::now() < end) {
    }
}

// What the wait before a core runs wide vectors at full speed again costs the step, apart from
// memory: one field (every path gives the same bits, so any path steps it next), small enough
// to stay in the core's cache, stepped by each vector path after range(0) microseconds of
// scalar work, then at once by the same path again; and the path's floor after the same gap.
void BM_GapThenStep(benchmark::State& state) {
    const std::chrono::microseconds gap(state.range(0));
    std::vector<StepPath> paths;
    for (StepPath path : availablePaths()) {
        if (path != StepPath::Scalar) {
            paths.push_back(path);
        }
    }
    ParticleField field = fieldAtFrame(1000);
    // Per path: after the gap, at once after that, its floor after the gap; sums and fastest.
    constexpr std::size_t perPath = 3;
    std::vector<double> seconds(perPath * paths.size(), 0.0);
    std::vector<double> best(perPath * paths.size(), 1e9);
    using Clock = std::chrono::steady_clock;
    auto timed = [&](std::size_t slot, auto&& step) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(step());
        const double t = std::chrono::duration<double>(Clock::now() - t0).count();
        seconds[slot] += t;
        best[slot] = std::min(best[slot], t);
    };
    int frames = 0;
    for (auto _ : state) {
        for (std::size_t k = 0; k < paths.size(); ++k) {
            spinFor(gap);
            timed(perPath * k, [&] { return stepFieldOn(field, paths[k]); });
            timed(perPath * k + 1, [&] { return stepFieldOn(field, paths[k]); });
            spinFor(gap);
            timed(perPath * k + 2, [&] { return divisionRootFloor(field, paths[k]); });
            frames += 2;
        }
        if (frames >= 100) {
            // Every gap steps the same frames, 1000 on: put back, outside the timing.
            state.PauseTiming();
            field = fieldAtFrame(1000);
            frames = 0;
            state.ResumeTiming();
        }
    }
    const double n = static_cast<double>(state.iterations());
    for (std::size_t k = 0; k < paths.size(); ++k) {
        const std::string name = stepPathName(paths[k]);
        state.counters[name + "_ms"] = 1e3 * seconds[perPath * k] / n;
        state.counters[name + "_best_ms"] = 1e3 * best[perPath * k];
        state.counters[name + "_again_ms"] = 1e3 * seconds[perPath * k + 1] / n;
        state.counters[name + "_again_best_ms"] = 1e3 * best[perPath * k + 1];
        state.counters[name + "_floor_ms"] = 1e3 * seconds[perPath * k + 2] / n;
        state.counters[name + "_floor_best_ms"] = 1e3 * best[perPath * k + 2];
    }
}

void BM_Step_StartUp(benchmark::State& state) { stepSideBySide(state, 0, 1); }
void BM_Step_Frame1000(benchmark::State& state) { stepSideBySide(state, 1000, 1); }
void BM_Step_Frame1000_InCache(benchmark::State& state) { stepSideBySide(state, 1000, 10); }

}  // namespace

// Ratios are against the plain reading: scalar_x, avx2_x, ... > 1 means faster than it;
// avx2_per_floor, ...: the step's time over its floor's (1 would be the roots and divisions
// alone); *_best_*: the same of the fastest frames.
BENCHMARK(BM_Step_StartUp)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_Step_Frame1000)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_Step_Frame1000_InCache)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
// *_ms, *_floor_ms: each vector path's step and floor after range(0) microseconds of scalar work;
// *_again_ms: its step straight after its step.
BENCHMARK(BM_GapThenStep)->Arg(100)->Arg(300)->Arg(1000)->Arg(3000)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
