// vector_step_conditions.cpp - the vector step's preconditions and set-up
// (vector_step_conditions.h).
#include "field/vector_step_conditions.h"

#include <algorithm>
#include <cmath>

namespace {

int log2Exact(int32_t v) {
    int k = 0;
    while (k < 30 && (int32_t{1} << k) < v) {
        ++k;
    }
    return (int32_t{1} << k) == v ? k : -1;
}

}  // namespace

bool vectorStepExact(const ParticleField& field) {
    const FieldConfig& c = field.config;
    // With no attractor there is nothing to pipeline: the scalar step moves the particles.
    if (c.worldWidth < 2 || c.worldHeight < 2 || c.attractorCount < 1) {
        return false;
    }
    const int64_t w = c.worldWidth;
    const int64_t h = c.worldHeight;
    if (w * w + h * h >= (int64_t{1} << 24)) {
        return false;
    }
    const int k = log2Exact(c.velocityScale);
    if (k < 1 || k > 8) {
        return false;
    }
    int64_t strength = 0;
    for (int32_t a = 0; a < c.attractorCount; ++a) {
        const Attractor& at = field.attractors[a];
        if (at.x < 0 || at.x >= w || at.y < 0 || at.y >= h) {
            return false;
        }
        // The largest separation any particle can have from this attractor, per axis.
        if (std::max<int64_t>(at.x, w - 1 - at.x) > maxVectorSeparation ||
            std::max<int64_t>(at.y, h - 1 - at.y) > maxVectorSeparation) {
            return false;
        }
        strength += at.strength < 0 ? -int64_t{at.strength} : at.strength;
    }
    // Four pulls below 2^22 each per attractor, times at most 16 in total strength: below 2^28.
    return strength <= 16;
}

Setup setupOf(const FieldConfig& c) {
    const int32_t limitX = c.velocityScale * (c.worldWidth - 1);
    const int32_t limitY = c.velocityScale * (c.worldHeight - 1);
    return Setup{
        .w = static_cast<float>(c.worldWidth),
        .h = static_cast<float>(c.worldHeight),
        .inverseScale = 1.0f / static_cast<float>(c.velocityScale),
        .inverseWAbove = inverseAbove(c.worldWidth),
        .inverseHAbove = inverseAbove(c.worldHeight),
        .limitX = limitX,
        .limitY = limitY,
        .limitXf = static_cast<float>(limitX),
        .limitYf = static_cast<float>(limitY),
    };
}

float inverseAbove(int32_t size) { return std::nextafter(1.0f / static_cast<float>(size), 1.0f); }
