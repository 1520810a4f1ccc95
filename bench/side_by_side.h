// side_by_side.h - what the step benchmarks share: the paths to time, the plain reading run on
// a field, and the bit-for-bit comparison that shows two fields were given the same work.
#pragma once

#include <cstring>
#include <vector>

#include "bench/plain_reading.h"
#include "field/field_model.h"
#include "field/motion_step.h"

// The step paths this machine runs, scalar first.
inline std::vector<StepPath> availablePaths() {
    std::vector<StepPath> paths;
    for (StepPath path : allStepPaths) {
        if (stepPathAvailable(path)) {
            paths.push_back(path);
        }
    }
    return paths;
}

inline int32_t stepPlainReading(ParticleField& field) {
    const Attractor& a = field.attractors[0];
    const FieldConfig& c = field.config;
    return plainReadingStep(field.posX.get(), field.posY.get(), field.velX.get(), field.velY.get(), c.particleCount,
                            a.x, a.y, a.strength, c.worldWidth, c.worldHeight, c.velocityScale);
}

inline bool sameBits(const ParticleField& a, const ParticleField& b) {
    const std::size_t bytes = static_cast<std::size_t>(a.config.particleCount) * sizeof(float);
    return std::memcmp(a.posX.get(), b.posX.get(), bytes) == 0 && std::memcmp(a.posY.get(), b.posY.get(), bytes) == 0 &&
           std::memcmp(a.velX.get(), b.velX.get(), bytes) == 0 && std::memcmp(a.velY.get(), b.velY.get(), bytes) == 0;
}
