// field_model.cpp - the start-up state: the particle arrays, allocated aligned and zeroed
// once, the first positions, and the attractor.
#include "field/field_model.h"

#include <cmath>
#include <cstdlib>
#if defined(_WIN32)
#include <malloc.h>
#endif

namespace {

// Windows' C runtime has no aligned_alloc (its free cannot give back an aligned block): its
// own pair instead.
void* alignedAllocate(std::size_t alignment, std::size_t bytes) {
#if defined(_WIN32)
    return _aligned_malloc(bytes, alignment);
#else
    return std::aligned_alloc(alignment, bytes);
#endif
}

}  // namespace

void AlignedFree::operator()(float* p) const noexcept {
#if defined(_WIN32)
    _aligned_free(p);
#else
    std::free(p);
#endif
}

namespace {

FloatArray allocateZeroed(int32_t count) {
    std::size_t bytes = static_cast<std::size_t>(count) * sizeof(float);
    // aligned_alloc wants a multiple of the alignment (no code reads past the last particle).
    bytes = (bytes + fieldArrayAlignment - 1) / fieldArrayAlignment * fieldArrayAlignment;
    if (bytes == 0) {
        bytes = fieldArrayAlignment;
    }
    auto* p = static_cast<float*>(alignedAllocate(fieldArrayAlignment, bytes));
    if (p != nullptr) {
        for (std::size_t i = 0; i < bytes / sizeof(float); ++i) {
            p[i] = 0.0f;
        }
    }
    return FloatArray(p);
}

}  // namespace

ParticleField initField(const FieldConfig& config) {
    ParticleField field;
    field.config = config;
    // A negative count would turn into a huge std::size_t in the allocations below.
    if (config.particleCount < 0 || config.attractorCount < 0) {
        return field;
    }
    field.posX = allocateZeroed(config.particleCount);
    field.posY = allocateZeroed(config.particleCount);
    field.velX = allocateZeroed(config.particleCount);
    field.velY = allocateZeroed(config.particleCount);
    // With nothrow, failure gives null and reaches the same check as the float arrays.
    field.attractors.reset(new (std::nothrow) Attractor[static_cast<std::size_t>(config.attractorCount)]);
    if (!fieldAllocated(field)) {
        // Assigning an empty field frees whichever arrays were obtained.
        field = ParticleField{};
        field.config = config;
        return field;
    }

    for (int32_t i = 0; i < config.particleCount; ++i) {
        // Particle 3200 starts at (0, 1200) in the default world; velocities stay zero.
        field.posX[i] = static_cast<float>(i % config.worldWidth);
        field.posY[i] = static_cast<float>(i % config.worldHeight);
    }
    for (int32_t a = 0; a < config.attractorCount; ++a) {
        field.attractors[a] = Attractor{config.worldWidth / 2 - 1, config.worldHeight / 2 - 1, 1};
    }
    return field;
}

bool fieldAllocated(const ParticleField& field) {
    return field.posX && field.posY && field.velX && field.velY && field.attractors;
}
