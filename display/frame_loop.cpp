// frame_loop.cpp - drawing, erasing and the loop itself.
#include "display/frame_loop.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "field/motion_step.h"

namespace {

// Particles are drawn in blocks: first every pixel index and colour of the block, in vector
// code, then the plots in ascending particle number, so the highest-numbered particle still
// decides a shared pixel. The indices go straight into the list of drawn pixels.
constexpr int32_t blockSize = 128;

// roundToInt for values known to lie in 0 .. 2^31: the same rounding, without branches.
inline int32_t roundNonNegative(double v) {
    const double magic = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to an integer, ties to even
    v = v < 2147483647.0 ? v : 2147483647.0;
    return static_cast<int32_t>((v + magic) - magic);
}

// Pixel indices of particles first .. first + count - 1: toScreen's integers, computed in
// single precision so they vectorise. Exact: stored positions are whole numbers below 3200
// and 2000. A column is x / 4, and x * 0.25 is exact. A row is 3y / 10, whose fraction is a
// whole number of tenths; y times the float nearest 0.3 (a little above it) lies at most
// 2.4e-5 above 3y / 10, so it rounds to no less than an integer 3y / 10 reaches and stays a
// tenth below the next one: truncating gives the integer division (tests check every
// position).
inline void pixelIndices(const ParticleField& field, int32_t first, int32_t count, int32_t* index) {
    constexpr FieldConfig c{};
    constexpr float sw = c.screenWidth;
    constexpr float columnScale = static_cast<float>(c.screenWidth) / static_cast<float>(c.worldWidth);
    constexpr float rowScale = static_cast<float>(c.screenHeight) / static_cast<float>(c.worldHeight);
    static_assert(columnScale == 0.25f, "a column is four world units across");
    const float* px = field.posX.get() + first;
    const float* py = field.posY.get() + first;
    for (int32_t k = 0; k < count; ++k) {
        const float column = static_cast<float>(static_cast<int32_t>(px[k] * columnScale));
        const float row = static_cast<float>(static_cast<int32_t>(py[k] * rowScale));
        index[k] = static_cast<int32_t>(row * sw + column);
    }
}

// speedColour of particleSpeed for count particles. Stored velocities are whole numbers, so
// |vx| + |vy| is whole and exact in double and particleSpeed's rounding only saturates;
// s * 256 is exact in double for every s. Four at a time where the CPU has SSE2 (the
// compiler will not turn the comparisons of the scalar loop into selects by itself): minpd
// gives its second operand for a NaN as the comparison does, and cvtpd2dq rounds as the
// scalar loop's magic number does, to nearest, ties to even.
inline void speedColours(const float* vx, const float* vy, int32_t count, double reference, uint32_t* colour) {
    constexpr double cap = 2147483647.0;
    constexpr double levels = FieldConfig{}.colourLevels;
    int32_t k = 0;
#if defined(__SSE2__)
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    const __m128d vcap = _mm_set1_pd(cap);
    const __m128d vlevels = _mm_set1_pd(levels);
    const __m128d vreference = _mm_set1_pd(reference);
    auto twoLevels = [&](__m128 x, __m128 y) {
        __m128d s = _mm_add_pd(_mm_and_pd(_mm_cvtps_pd(x), magnitude), _mm_and_pd(_mm_cvtps_pd(y), magnitude));
        s = _mm_min_pd(s, vcap);
        const __m128d q = _mm_min_pd(_mm_div_pd(_mm_mul_pd(s, vlevels), vreference), vcap);
        return _mm_cvtpd_epi32(q);
    };
    for (; k + 4 <= count; k += 4) {
        const __m128 x = _mm_loadu_ps(vx + k);
        const __m128 y = _mm_loadu_ps(vy + k);
        const __m128i low = twoLevels(x, y);
        const __m128i high = twoLevels(_mm_movehl_ps(x, x), _mm_movehl_ps(y, y));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(colour + k),
                         _mm_and_si128(_mm_unpacklo_epi64(low, high), _mm_set1_epi32(255)));
    }
#endif
    for (; k < count; ++k) {
        double s = std::fabs(static_cast<double>(vx[k])) + std::fabs(static_cast<double>(vy[k]));
        s = s < cap ? s : cap;
        colour[k] = static_cast<uint32_t>(roundNonNegative(s * levels / reference)) & 255u;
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

DrawnPixels makeDrawnPixels(int32_t particleCount) {
    assert(particleCount >= 0 && "a particle count");
    DrawnPixels drawn;
    drawn.index.reset(new (std::nothrow) int32_t[static_cast<std::size_t>(particleCount)]);
    drawn.capacity = drawn.index != nullptr ? particleCount : 0;
    return drawn;
}

void drawParticles(DisplayService& display, const ParticleField& field, int32_t reference, DrawnPixels& drawn) {
    drawn.count = 0;
    if (reference == 0) {
        return;
    }
    const FieldConfig& c = field.config;
    assert(c.worldWidth == FieldConfig{}.worldWidth && c.worldHeight == FieldConfig{}.worldHeight &&
           "the screen mapping is built for the fixed world size");
    assert(display.width == c.screenWidth && display.height == c.screenHeight && "pages match the screen");
    assert(drawn.capacity >= c.particleCount && "room for every particle's pixel");
    uint32_t* const page = display.pages[display.workPage];
    alignas(64) uint32_t colour[blockSize];
    const int32_t period = alikePeriod(c);
    for (int32_t first = 0; first < c.particleCount; first += blockSize) {
        const int32_t count = c.particleCount - first < blockSize ? c.particleCount - first : blockSize;
        if (laterCopiesMatch(field, first, count, period)) {
            continue;
        }
        int32_t* const index = drawn.index.get() + drawn.count;
        pixelIndices(field, first, count, index);
        prefetchForWriting(page, index, count);
        speedColours(field.velX.get() + first, field.velY.get() + first, count, reference, colour);
        for (int32_t k = 0; k < count; ++k) {
            page[index[k]] = colour[k];
        }
        drawn.count += count;
    }
}

void eraseParticles(DisplayService& display, DrawnPixels& drawn) {
    uint32_t* const page = display.pages[display.workPage];
    const int32_t* const index = drawn.index.get();
    for (int32_t first = 0; first < drawn.count; first += blockSize) {
        const int32_t count = drawn.count - first < blockSize ? drawn.count - first : blockSize;
        prefetchForWriting(page, index + first, count);
        for (int32_t k = first; k < first + count; ++k) {
            page[index[k]] = 0;
        }
    }
    drawn.count = 0;
}

bool runFrame(DisplayService& display, ParticleField& field, DrawnPixels& drawn) {
    const int32_t reference = stepField(field);
    drawParticles(display, field, reference, drawn);
    waitRetrace(display);
    copyPage(display, 0, 1);
    eraseParticles(display, drawn);
    return pollKey(display).has_value();
}

void runFrameLoop(DisplayService& display, ParticleField& field, DrawnPixels& drawn) {
    while (!runFrame(display, field, drawn)) {
    }
}
