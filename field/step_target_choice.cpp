// step_target_choice.cpp - the CPU checks of the vector targets and the choice among them,
// once per process: the first row of stepTargets this build compiled and this CPU runs.
//
// Only Highway's headers are used, not libhwy and its detection: loading libhwy 1.0.3 runs an
// initialiser that times the clock, which every start would wait for, and the cross builds
// have no libhwy. On x86 the compiler's CPU check answers
// for every feature a target's code is compiled to use (it also checks that the OS saves the
// wide registers); every AArch64 CPU has NEON, and SVE is asked of the kernel (getauxval);
// WebAssembly has no run-time detection, so the web build runs what it was compiled for
// (-msimd128). Any other available target can be chosen for the tests through the same rows,
// without process-wide state such as hwy::SetSupportedTargetsForTest.
#include <cassert>

#include "field/motion_step_simd.h"
#include "field/step_kernels.h"
#include "field/step_targets.h"
#include "hwy/highway.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif
#if defined(__aarch64__) && defined(__linux__)
#include <sys/auxv.h>
#ifndef HWCAP_SVE
#define HWCAP_SVE (1 << 22)
#endif
#endif

// The checks below name the features Highway 1.0 to 1.3 (Debian 12, 13 and unstable) compile
// each x86 target for (their HWY_TARGET_STR_* attributes; 1.2 added avx512cd to AVX3, checked
// here for every version), and the rows name targets by Highway's own bits, which later
// versions renumber. A newer Highway may add features again: read its attributes before
// admitting it here.
static_assert(HWY_MAJOR == 1 && HWY_MINOR <= 3, "the CPU checks are Highway 1.0 to 1.3's");

namespace step_cpu {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
namespace {
// clang's check knows no "f16c": CPUID tells it (leaf 1, ECX).
bool hasF16c() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_F16C) != 0;
}
}  // namespace

bool runsSse4() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("sse4.2") &&
           __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("aes");
}

bool runsAvx2() {
    return runsSse4() && __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
           __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma") &&
           hasF16c();
}

bool runsAvx3() {
    return runsAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512cd") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512bw");
}
#else
bool runsSse4() { return false; }
bool runsAvx2() { return false; }
bool runsAvx3() { return false; }
#endif

#if defined(__aarch64__)
bool runsNeon() { return true; }
#else
bool runsNeon() { return false; }
#endif

#if defined(__aarch64__) && defined(__linux__)
bool runsSve() { return (getauxval(AT_HWCAP) & HWCAP_SVE) != 0; }
#elif defined(__ARM_FEATURE_SVE)
bool runsSve() { return true; }  // compiled for SVE: the build promises it
#else
bool runsSve() { return false; }
#endif

#if defined(__wasm_simd128__)
bool runsWasmSimd128() { return true; }
#else
bool runsWasmSimd128() { return false; }
#endif

}  // namespace step_cpu

namespace {

// The Highway bits of the rows this build compiled and this CPU runs, asked once.
int64_t runnableTargets() {
    static const int64_t runnable = [] {
        int64_t bits = 0;
        for (const StepTarget& t : stepTargets) {
            if (compiledStepKernels(t.highwayTarget) != nullptr && t.cpuRuns()) {
                bits |= t.highwayTarget;
            }
        }
        return bits;
    }();
    return runnable;
}

const StepKernels* runnable(StepPath path) {
    const StepTarget* t = stepTargetOf(path);
    if (t == nullptr || (runnableTargets() & t->highwayTarget) == 0) {
        return nullptr;
    }
    return compiledStepKernels(t->highwayTarget);
}

const StepKernels& kernelsOf(StepPath path) {
    const StepKernels* k = runnable(path);
    assert(k != nullptr && "vector step path not available on this CPU");
    return *k;
}

}  // namespace

bool vectorPathAvailable(StepPath path) { return runnable(path) != nullptr; }

StepPath fastestVectorPath() {
    for (const StepTarget& t : stepTargets) {
        if (vectorPathAvailable(t.path)) {
            return t.path;
        }
    }
    return StepPath::Scalar;
}

int32_t stepFieldVector(ParticleField& field, StepPath path) { return kernelsOf(path).step(field); }

void roundedSqrtVector(StepPath path, const int32_t* n, int32_t* d, std::size_t count) {
    kernelsOf(path).roundedSqrt(n, d, count);
}

void truncatedQuotientVector(StepPath path, const int32_t* a, const int32_t* d, int32_t* q, std::size_t count) {
    kernelsOf(path).truncatedQuotient(a, d, q, count);
}

void wrappedPositionVector(StepPath path, int32_t size, const int32_t* p, int32_t* w, std::size_t count) {
    kernelsOf(path).wrappedPosition(size, p, w, count);
}

std::size_t vectorPathLanes(StepPath path) { return kernelsOf(path).lanes(); }

float divisionRootFloor(const ParticleField& field, StepPath path) { return kernelsOf(path).divisionRootFloor(field); }
