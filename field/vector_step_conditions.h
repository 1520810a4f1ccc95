// vector_step_conditions.h - what the vector step requires of a field, and the constants it
// works out from one once a frame.
#pragma once

#include <cstdint>

#include "field/field_model.h"

// Separations up to this keep every squared separation below 2^22, where the quotients by
// reciprocal are proven exact (exact_ops-inl.h).
inline constexpr int32_t maxVectorSeparation = 2047;

// The preconditions under which every operation of a block is exact and no integer can
// overflow: sides from 2 and a squared diagonal below 2^24, a velocity scale of 2 to 256 that is
// a power of two, every attractor inside the world within maxVectorSeparation of every particle
// on each axis, a total strength of at most 16, and at least one attractor. They hold for the
// configured world; any other configuration takes the scalar step.
bool vectorStepExact(const ParticleField& field);

// What a block needs of the field, set up once per step.
struct Setup {
    float w;
    float h;
    float inverseScale;   // a power of two: exact
    float inverseWAbove;  // 1 / w and 1 / h rounded and raised by one unit in the last place
    float inverseHAbove;
    int32_t limitX;  // velocities within scale * (size - 1) move less than one world across
    int32_t limitY;
    float limitXf;  // the same as floats (exact: below 2^24)
    float limitYf;
};

// The setup of a field for which vectorStepExact holds.
Setup setupOf(const FieldConfig& config);

// 1 / size rounded, raised by one unit in the last place: the wrap's worlds across.
float inverseAbove(int32_t size);
