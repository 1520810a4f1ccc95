// frame_loop.cpp - drawing, erasing and the loop itself.
#include "display/frame_loop.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "field/motion_step.h"

namespace {

// Particles are drawn in blocks: first every pixel index and colour of the block, in
// straight-line arithmetic the compiler turns into vector code, then the plots in
// ascending particle number, so the highest-numbered particle still decides a shared pixel.
constexpr int32_t blockSize = 128;

// roundToInt for values known to lie in 0 .. 2^31: the same rounding, without branches.
inline int32_t roundNonNegative(double v) {
    const double magic = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to an integer, ties to even
    v = v < 2147483647.0 ? v : 2147483647.0;
    return static_cast<int32_t>((v + magic) - magic);
}

// Pixel indices of particles first .. first + count - 1: toScreen's integers, computed in
// single precision so they vectorise. Exact: stored positions are whole numbers below
// 3200 and 2000, so x * 800 and y * 600 are exact floats below 2^24, the quotient of such
// a float by a whole number is correctly rounded with an error below the distance to the
// next integer, and truncating it is the integer division (tests check every position).
inline void pixelIndices(const ParticleField& field, int32_t first, int32_t count, int32_t* index) {
    constexpr FieldConfig c{};
    constexpr float sw = c.screenWidth;
    constexpr float sh = c.screenHeight;
    constexpr float ww = c.worldWidth;
    constexpr float wh = c.worldHeight;
    const float* px = field.posX.get() + first;
    const float* py = field.posY.get() + first;
    for (int32_t k = 0; k < count; ++k) {
        const float column = static_cast<float>(static_cast<int32_t>(px[k] * sw / ww));
        const float row = static_cast<float>(static_cast<int32_t>(py[k] * sh / wh));
        index[k] = static_cast<int32_t>(row * sw + column);
    }
}

// The plots land all over a page larger than the core's caches, and a store that misses holds
// up the ones behind it; asking for a block's lines first lets their misses overlap.
inline void prefetchForWriting(const uint32_t* page, const int32_t* index, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        __builtin_prefetch(page + index[k], 1, 3);
    }
}

// Particles alikePeriod apart mostly stay alike (field_model.h). A particle whose copy that
// far on holds the same bits plots the same pixel in the same colour later in the order, so
// its own plot is never the last on its pixel: leaving it out leaves every pixel as the full
// pass does. Checked per block on the stored bits every frame.
bool laterCopiesMatch(const ParticleField& field, int32_t first, int32_t count, int32_t period) {
    if (first + count + static_cast<int64_t>(period) > field.config.particleCount) {
        return false;
    }
    const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(float);
    const int32_t copy = first + period;
    return std::memcmp(field.posX.get() + first, field.posX.get() + copy, bytes) == 0 &&
           std::memcmp(field.posY.get() + first, field.posY.get() + copy, bytes) == 0 &&
           std::memcmp(field.velX.get() + first, field.velX.get() + copy, bytes) == 0 &&
           std::memcmp(field.velY.get() + first, field.velY.get() + copy, bytes) == 0;
}

}  // namespace

void drawParticles(DisplayService& display, const ParticleField& field, int32_t reference) {
    if (reference == 0) {
        return;
    }
    const FieldConfig& c = field.config;
    assert(c.worldWidth == FieldConfig{}.worldWidth && c.worldHeight == FieldConfig{}.worldHeight &&
           "the screen mapping is built for the fixed world size");
    assert(display.width == c.screenWidth && display.height == c.screenHeight && "pages match the screen");
    uint32_t* const page = display.pages[display.workPage];
    const double ref = reference;
    constexpr double levels = FieldConfig{}.colourLevels;
    alignas(64) int32_t index[blockSize];
    alignas(64) uint32_t colour[blockSize];
    const int32_t period = alikePeriod(c);
    for (int32_t first = 0; first < c.particleCount; first += blockSize) {
        const int32_t count = c.particleCount - first < blockSize ? c.particleCount - first : blockSize;
        if (laterCopiesMatch(field, first, count, period)) {
            continue;
        }
        pixelIndices(field, first, count, index);
        prefetchForWriting(page, index, count);
        const float* vx = field.velX.get() + first;
        const float* vy = field.velY.get() + first;
        for (int32_t k = 0; k < count; ++k) {
            // particleSpeed then speedColour. Stored velocities are whole numbers, so their
            // absolute sum is whole and exact in double, and roundToInt of it only saturates;
            // s * 256 is exact in double for every s.
            double s = std::fabs(static_cast<double>(vx[k])) + std::fabs(static_cast<double>(vy[k]));
            s = s < 2147483647.0 ? s : 2147483647.0;
            colour[k] = static_cast<uint32_t>(roundNonNegative(s * levels / ref)) & 255u;
        }
        for (int32_t k = 0; k < count; ++k) {
            page[index[k]] = colour[k];
        }
    }
}

void eraseParticles(DisplayService& display, const ParticleField& field, int32_t reference) {
    if (reference == 0) {
        return;  // nothing was drawn
    }
    uint32_t* const page = display.pages[display.workPage];
    alignas(64) int32_t index[blockSize];
    const int32_t period = alikePeriod(field.config);
    for (int32_t first = 0; first < field.config.particleCount; first += blockSize) {
        const int32_t count =
            field.config.particleCount - first < blockSize ? field.config.particleCount - first : blockSize;
        if (laterCopiesMatch(field, first, count, period)) {
            continue;  // the copy blacks out the same pixels
        }
        pixelIndices(field, first, count, index);
        prefetchForWriting(page, index, count);
        for (int32_t k = 0; k < count; ++k) {
            page[index[k]] = 0;
        }
    }
}

bool runFrame(DisplayService& display, ParticleField& field) {
    const int32_t reference = stepField(field);
    drawParticles(display, field, reference);
    waitRetrace(display);
    copyPage(display, 0, 1);
    eraseParticles(display, field, reference);
    return pollKey(display).has_value();
}

void runFrameLoop(DisplayService& display, ParticleField& field) {
    while (!runFrame(display, field)) {
    }
}
