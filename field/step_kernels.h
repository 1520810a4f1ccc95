// step_kernels.h - what the vector step compiles for each vector target (step_kernels.cpp),
// found by the target's Highway bit; step_target_choice.cpp hands them out for the rows this
// CPU runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "field/field_model.h"

struct StepKernels {
    int32_t (*step)(ParticleField&);
    void (*roundedSqrt)(const int32_t*, int32_t*, std::size_t);
    void (*truncatedQuotient)(const int32_t*, const int32_t*, int32_t*, std::size_t);
    void (*wrappedPosition)(int32_t, const int32_t*, int32_t*, std::size_t);
    std::size_t (*lanes)();
    float (*divisionRootFloor)(const ParticleField&);
};

// The kernels compiled for that target bit; nullptr where this build has none.
const StepKernels* compiledStepKernels(int64_t highwayTarget);
