// Helpers shared by the motion and frame-loop tests: small fields with hand-set particles,
// compared bit for bit.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "field/field_model.h"
#include "field/motion_step.h"

struct ParticleState {
    float x;
    float y;
    float vx;
    float vy;
};

inline std::ostream& operator<<(std::ostream& os, const ParticleState& p) {
    return os << "pos (" << p.x << ", " << p.y << ") vel (" << p.vx << ", " << p.vy << ")";
}

inline bool operator==(const ParticleState& a, const ParticleState& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

inline ParticleState particleAt(const ParticleField& field, int32_t i) {
    return {field.posX[i], field.posY[i], field.velX[i], field.velY[i]};
}

inline void setParticle(ParticleField& field, int32_t i, const ParticleState& p) {
    field.posX[i] = p.x;
    field.posY[i] = p.y;
    field.velX[i] = p.vx;
    field.velY[i] = p.vy;
}

// Copies of one particle enough to fill whole units of vector blocks on every path whose lane
// count is a power of two (one block of up to 64 lanes, SVE's widest; four blocks of 4 in
// WebAssembly), so the vector code computes every lane rather than leaving them to the scalar
// tail. (Highway 1.2 on a 384-bit SVE vector runs 12 lanes: its last 8 go to the tail.)
inline constexpr int32_t wholeGroups = 128;

// A field of `count` particles in the configured world; strength 0 switches the pull off.
inline ParticleField smallField(int32_t count, int32_t strength = 1) {
    FieldConfig config;
    config.particleCount = count;
    ParticleField field = initField(config);
    field.attractors[0].strength = strength;
    return field;
}

// Compares every stored bit of two fields.
inline ::testing::AssertionResult sameBits(const ParticleField& a, const ParticleField& b) {
    const int32_t n = a.config.particleCount;
    for (int32_t i = 0; i < n; ++i) {
        if (!(particleAt(a, i) == particleAt(b, i))) {
            return ::testing::AssertionFailure()
                   << "particle " << i << ": " << particleAt(a, i) << " vs " << particleAt(b, i);
        }
    }
    return ::testing::AssertionSuccess();
}

inline void PrintTo(StepPath path, std::ostream* os) { *os << stepPathName(path); }

inline std::string pathName(const ::testing::TestParamInfo<StepPath>& info) { return stepPathName(info.param); }
