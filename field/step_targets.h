// step_targets.h - the vector targets of the motion step, one row each, best first.
//
// The path names (stepPathName), the paths the tests and the benchmarks run, and the choice
// of target (step_target_choice.cpp: the first row this build compiled and this CPU runs) all
// read this table. A row's CPU check answers for every feature Highway compiles that target's
// code to use. Adding a target is its StepPath and CPU check (step_target_choice.cpp), one row
// here, and its name in ATTRACTOR_FOR_EACH_STEP_TARGET (step_target_bits.h), the one list the
// kernels are compiled and looked up from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "hwy/detect_targets.h"  // Highway's target bits; the version they belong to is checked where they are used

enum class StepPath { Scalar, Sse4, Avx2, Avx3, Neon, Sve, WasmSimd128 };

// The CPU checks, defined in step_target_choice.cpp; false on other architectures.
namespace step_cpu {
bool runsSse4();
bool runsAvx2();
bool runsAvx3();
bool runsNeon();
bool runsSve();
bool runsWasmSimd128();
}  // namespace step_cpu

struct StepTarget {
    StepPath path;
    const char* name;
    int64_t highwayTarget;  // the one bit of HWY_TARGETS whose code this row runs
    bool (*cpuRuns)();
};

// Best first: where a CPU runs several, the first is the fastest.
inline constexpr StepTarget stepTargets[] = {
    {StepPath::Avx3, "avx3", HWY_AVX3, &step_cpu::runsAvx3},  // AVX-512 F, VL, DQ, BW
    {StepPath::Avx2, "avx2", HWY_AVX2, &step_cpu::runsAvx2},
    {StepPath::Sse4, "sse4", HWY_SSE4, &step_cpu::runsSse4},
    {StepPath::Sve, "sve", HWY_SVE, &step_cpu::runsSve},
    {StepPath::Neon, "neon", HWY_NEON, &step_cpu::runsNeon},
    {StepPath::WasmSimd128, "wasm_simd128", HWY_WASM, &step_cpu::runsWasmSimd128},
};

inline constexpr std::size_t stepTargetCount = sizeof stepTargets / sizeof stepTargets[0];

// The row of a vector path; nullptr for Scalar.
constexpr const StepTarget* stepTargetOf(StepPath path) {
    for (const StepTarget& t : stepTargets) {
        if (t.path == path) {
            return &t;
        }
    }
    return nullptr;
}

// Every vector path, in the table's order.
inline constexpr std::array<StepPath, stepTargetCount> vectorStepPaths = [] {
    std::array<StepPath, stepTargetCount> paths{};
    for (std::size_t k = 0; k < stepTargetCount; ++k) {
        paths[k] = stepTargets[k].path;
    }
    return paths;
}();

// Scalar, then every vector path in the table's order.
inline constexpr std::array<StepPath, stepTargetCount + 1> allStepPaths = [] {
    std::array<StepPath, stepTargetCount + 1> paths{StepPath::Scalar};
    for (std::size_t k = 0; k < stepTargetCount; ++k) {
        paths[k + 1] = stepTargets[k].path;
    }
    return paths;
}();
