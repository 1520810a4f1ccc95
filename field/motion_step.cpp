// motion_step.cpp - the scalar motion step, the reference every other path must match bit
// for bit, and the choice of path.
#include "field/motion_step.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "field/motion_step_simd.h"

namespace {

int32_t saturate(int64_t v) {
    if (v > INT32_MAX) {
        return INT32_MAX;
    }
    if (v < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(v);
}

int32_t roundedDistance(int32_t a, int32_t b) {
    // Squares of separations and their sums stay far inside 32 bits on the torus.
    return roundToInt(std::sqrt(static_cast<double>(a * a + b * b)));
}

// Remainder with the sign of the dividend, then shifted into 0 .. size - 1.
int32_t wrap(int32_t v, int32_t size) {
    int32_t r = v % size;
    if (r < 0) {
        r += size;
    }
    return r;
}

}  // namespace

void addImagePull(int64_t& vx, int64_t& vy, int32_t dx, int32_t dy, int32_t d, int32_t gx, int32_t gy,
                  int32_t m) {
    if (d == 0) {
        return;
    }
    const int32_t fx = (dx * dx) / d;
    const int32_t fy = (dy * dy) / d;
    vx += static_cast<int64_t>(m) * fx * gx;
    vy += static_cast<int64_t>(m) * fy * gy;
}

namespace {

// The step of one particle, inline so the frame's loop runs it without a call per particle.
[[gnu::always_inline]] inline void advanceParticle(ParticleField& field, int32_t i) {
    const FieldConfig& c = field.config;
    const int32_t w = c.worldWidth;
    const int32_t h = c.worldHeight;
    const int32_t x = roundToInt(field.posX[i]);
    const int32_t y = roundToInt(field.posY[i]);
    assert(x >= 0 && x < w && y >= 0 && y < h && "stored positions always lie inside the world");
    int32_t vx = roundToInt(field.velX[i]);
    int32_t vy = roundToInt(field.velY[i]);

    for (int32_t a = 0; a < c.attractorCount; ++a) {
        const Attractor& at = field.attractors[a];
        const int32_t sx = at.x >= x ? 1 : -1;
        const int32_t sy = at.y >= y ? 1 : -1;
        const int32_t dx = std::abs(at.x - x);
        const int32_t dy = std::abs(at.y - y);
        const int32_t m = at.strength;
        // One attractor's four pulls cannot overflow 64 bits; the velocity saturates after them.
        int64_t pulledX = vx;
        int64_t pulledY = vy;
        addImagePull(pulledX, pulledY, dx, dy, roundedDistance(dx, dy), sx, sy, m);
        addImagePull(pulledX, pulledY, dx, dy, roundedDistance(w - dx, dy), -sx, sy, m);
        addImagePull(pulledX, pulledY, dx, dy, roundedDistance(w - dx, h - dy), -sx, -sy, m);
        addImagePull(pulledX, pulledY, dx, dy, roundedDistance(dx, h - dy), sx, -sy, m);
        vx = saturate(pulledX);
        vy = saturate(pulledY);
    }

    field.velX[i] = static_cast<float>(vx);
    field.velY[i] = static_cast<float>(vy);

    // Division by a power of two: the double sum is exact and the rounding breaks ties to even.
    const double scale = c.velocityScale;
    field.posX[i] = static_cast<float>(wrap(roundToInt(x + vx / scale), w));
    field.posY[i] = static_cast<float>(wrap(roundToInt(y + vy / scale), h));
}

}  // namespace

void stepParticle(ParticleField& field, int32_t i) { advanceParticle(field, i); }

namespace {

uint32_t bitsOf(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

bool sameBits(const ParticleField& field, int32_t i, const uint32_t (&bits)[4]) {
    return bitsOf(field.posX[i]) == bits[0] && bitsOf(field.posY[i]) == bits[1] &&
           bitsOf(field.velX[i]) == bits[2] && bitsOf(field.velY[i]) == bits[3];
}

void copyParticle(ParticleField& field, int32_t from, int32_t to) {
    field.posX[to] = field.posX[from];
    field.posY[to] = field.posY[from];
    field.velX[to] = field.velX[from];
    field.velY[to] = field.velY[from];
}

// Inline in the scalar step's loop: the step's benchmark favours no call per particle there.
[[gnu::always_inline]] inline int32_t advanceWithCopies(ParticleField& field, int32_t i, int32_t period, int32_t end) {
    const uint32_t before[4] = {bitsOf(field.posX[i]), bitsOf(field.posY[i]), bitsOf(field.velX[i]),
                                bitsOf(field.velY[i])};
    advanceParticle(field, i);
    int32_t fastest = particleSpeed(field, i);
    for (int32_t copy = i + period; copy < end; copy += period) {
        if (sameBits(field, copy, before)) {
            copyParticle(field, i, copy);
        } else {
            advanceParticle(field, copy);
            fastest = std::max(fastest, particleSpeed(field, copy));
        }
    }
    return fastest;
}

}  // namespace

int32_t stepParticleAndCopies(ParticleField& field, int32_t i, int32_t period, int32_t end) {
    return advanceWithCopies(field, i, period, end);
}

int32_t stepParticles(ParticleField& field, int32_t first, int32_t end) {
    int32_t fastest = 0;
    for (int32_t i = first; i < end; ++i) {
        advanceParticle(field, i);
        fastest = std::max(fastest, particleSpeed(field, i));
    }
    return fastest;
}

int32_t stepParticlesAndCopies(ParticleField& field, int32_t first, int32_t end, int32_t period, int32_t copyEnd) {
    int32_t fastest = 0;
    for (int32_t i = first; i < end; ++i) {
        fastest = std::max(fastest, advanceWithCopies(field, i, period, copyEnd));
    }
    return fastest;
}

int32_t stepFieldOn(ParticleField& field, StepPath path) {
    assert(stepPathAvailable(path) && "step path not supported on this CPU");
    if (path != StepPath::Scalar) {
        return stepFieldVector(field, path);
    }
    // Each particle in turn, except that one holding the same bits as a particle alikePeriod
    // before it held before that one's step takes its result: the same step of the same state.
    const int32_t count = field.config.particleCount;
    const int32_t alike = alikePeriod(field.config);
    const int32_t period = alike > 0 && alike < count ? alike : count;
    int32_t speedReference = 0;
    for (int32_t base = 0; base < period; ++base) {
        speedReference = std::max(speedReference, advanceWithCopies(field, base, period, count));
    }
    return speedReference;
}

bool stepPathAvailable(StepPath path) { return path == StepPath::Scalar || vectorPathAvailable(path); }

StepPath fastestStepPath() {
    static const StepPath path = fastestVectorPath();
    return path;
}

const char* stepPathName(StepPath path) {
    const StepTarget* t = stepTargetOf(path);
    return t != nullptr ? t->name : "scalar";
}

int32_t stepField(ParticleField& field) { return stepFieldOn(field, fastestStepPath()); }
