// field_model.h - the fixed configuration and the state of the particle world.
//
// The world is a 3200 x 2000 torus holding 32768 particles and one fixed attractor.
// Particle state lives in four parallel single-precision arrays that only ever hold
// whole numbers; the rules work on 32-bit integer copies made by roundToInt (the vector step
// on the floats themselves, exactly: exact_ops-inl.h).
// The arrays are allocated once by initField and never resized; a field whose arrays
// could not be allocated comes back empty (fieldAllocated() is false).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <numeric>

#if defined(__x86_64__)
#include <emmintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

#include "field/exact_arithmetic.h"

struct FieldConfig {
    int32_t worldWidth = 3200;   // world units
    int32_t worldHeight = 2000;  // world units
    int32_t screenWidth = 800;   // pixels
    int32_t screenHeight = 600;  // pixels
    int32_t particleCount = 32768;
    int32_t attractorCount = 1;
    int32_t velocityScale = 256;  // velocity units per world unit per frame
    int32_t colourLevels = 256;
};

struct Attractor {
    int32_t x = 0;
    int32_t y = 0;
    int32_t strength = 0;
};

// Frees storage obtained from std::aligned_alloc.
struct AlignedFree {
    void operator()(float* p) const noexcept;
};
using FloatArray = std::unique_ptr<float[], AlignedFree>;

// Arrays start at a multiple of this many bytes (an AVX-512 vector), so the vector step's
// aligned loads of whole blocks are allowed on every target.
inline constexpr std::size_t fieldArrayAlignment = 64;

struct ParticleField {
    FieldConfig config;
    FloatArray posX;  // world units, 0 .. worldWidth - 1
    FloatArray posY;  // world units, 0 .. worldHeight - 1
    FloatArray velX;  // velocity units
    FloatArray velY;
    std::unique_ptr<Attractor[]> attractors;  // config.attractorCount records
};

// Rounds to the nearest integer, halves to even (1.5 -> 2, 2.5 -> 2, -0.5 -> 0).
// Values beyond the 32-bit range saturate to INT32_MIN / INT32_MAX and NaN gives 0, so
// the conversion is defined for every input (a plain cast would be undefined there).
// Inline: the scalar step calls it several times per particle per frame. Every branch rounds
// by a conversion instruction or library call, never by arithmetic such as adding and
// removing 1.5 * 2^52, which value-changing flags let the optimiser cancel into truncation.
inline int32_t roundToInt(double value) {
    // One test for both ends: everything from -2147483647.5 down rounds or saturates to
    // INT32_MIN anyway. False for NaN.
    if (std::fabs(value) < 2147483647.5) {
#if defined(__x86_64__)
        // One instruction: SSE2's conversion rounds in the current mode, which the program
        // never changes from to nearest, ties to even.
        return _mm_cvtsd_si32(_mm_set_sd(value));
#elif defined(__aarch64__)
        // One instruction too: fcvtns converts to nearest, ties to even, whatever the mode.
        return static_cast<int32_t>(vcvtnd_s64_f64(value));
#else
        // nearbyint rounds by the current mode (to nearest, never changed), by instruction
        // where the target has one (WebAssembly's f64.nearest).
        return static_cast<int32_t>(std::nearbyint(value));
#endif
    }
    if (value != value) {
        return 0;
    }
    return value > 0 ? INT32_MAX : INT32_MIN;
}

// Particles this far apart in number start at the same place at rest (positions repeat with
// both world sizes), and as a particle's step depends on its own state alone they move alike
// for as long as nothing else changes them. The steps and the drawing use it to do such
// particles' work once, always after checking that their stored bits still agree.
inline int32_t alikePeriod(const FieldConfig& config) {
    const int64_t period = std::lcm(int64_t{config.worldWidth}, int64_t{config.worldHeight});
    return period < INT32_MAX ? static_cast<int32_t>(period) : INT32_MAX;
}

// Builds the start-up state. Allocation failure yields a field with no arrays.
ParticleField initField(const FieldConfig& config);

// False when initField could not allocate the particle arrays.
bool fieldAllocated(const ParticleField& field);
