// motion_step_simd.h - the AVX2 motion step and its exact integer kernels.
//
// The kernels are exposed so tests can run them over every input the world allows and
// compare them with the scalar rules. All functions here require avx2Supported().
#pragma once

#include <cstddef>
#include <cstdint>

#include "field/field_model.h"

// True on x86-64 CPUs (and operating systems) that run AVX2 code; false elsewhere.
bool avx2Supported();

// The whole step, eight particles at a time, and once for particles known to be alike.
// Blocks the vector code cannot prove exact (velocities near the edge of the exactly handled
// range) are handed to stepParticle, so the result equals the scalar step's for every state.
int32_t stepFieldAvx2(ParticleField& field);

// d[k] = roundToInt(sqrt(n[k])) for 0 <= n[k] < 2^24.
void roundedSqrtAvx2(const int32_t* n, int32_t* d, std::size_t count);

// q[k] = a[k] / d[k], truncated, for 0 <= a[k] < 2^22 and 0 <= d[k] <= 4096 (by one
// division per divisor, serving both numerators in the step); 0 where d[k] is 0.
void truncatedQuotientAvx2(const int32_t* a, const int32_t* d, int32_t* q, std::size_t count);
