// frame_loop.cpp - drawing, erasing and the loop itself.
#include "display/frame_loop.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include "field/exact_arithmetic.h"  // the colours are exact code too
#include "field/motion_step.h"

namespace {

// Particles are drawn in blocks: first every pixel index and colour of the block, in vector
// code, then the plots in ascending particle number, so the highest-numbered particle still
// decides a shared pixel. The indices go straight into the list of drawn pixels.
constexpr int32_t blockSize = 128;

// The colour scale of one frame: speedColour(s, reference) for speeds s of 0 .. 2^31 - 1 and a
// reference above 0, without a division per particle. The quotient s * 256 / reference is
// estimated with the frame's reciprocal, which may be off by one either way, and then made
// exact on whole numbers, so neither the estimate's rounding nor a flag that changes how it is
// computed can move a colour.
struct ColourScale {
    int64_t reference;
    double reciprocal;      // 1 / reference
    double levelsPerSpeed;  // 256 / reference
};

inline uint32_t scaledColour(int64_t s, const ColourScale& scale) {
    constexpr int64_t levels = FieldConfig{}.colourLevels;
    const int64_t scaled = s * levels;
    int64_t level = static_cast<int64_t>(static_cast<double>(scaled) * scale.reciprocal);
    int64_t rest = scaled - level * scale.reference;
    if (rest < 0) {
        --level;
        rest += scale.reference;
    } else if (rest >= scale.reference) {
        ++level;
        rest -= scale.reference;
    }
    if (2 * rest > scale.reference || (2 * rest == scale.reference && level % 2 != 0)) {
        ++level;
    }
    return static_cast<uint32_t>(level < INT32_MAX ? level : INT32_MAX) & 255u;  // roundToInt saturates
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

// A particle's speed as the colours take it: particleSpeed, whose rounding only saturates,
// as stored velocities are whole numbers and |vx| + |vy| is whole and exact in double.
inline int64_t drawnSpeed(float vx, float vy) {
    constexpr double cap = 2147483647.0;
    const double s = std::fabs(static_cast<double>(vx)) + std::fabs(static_cast<double>(vy));
    return static_cast<int64_t>(s < cap ? s : cap);
}

// The page's pixels (bluePixel) of speedColour of particleSpeed for count particles. Four at
// a time in single precision where the CPU has SSE2 or WebAssembly's SIMD (the compiler will
// not turn the comparisons of the scalar loop into selects by itself), checked, with the exact
// scalar way for the few it cannot settle. A speed below 2^24 is exact as a float sum; for a
// product with the frame's 256 / reference below 1024, that product lies within 2^-12 of
// s * 256 / reference. The product a margin of 2^-10 below and above then rounds (to nearest,
// ties to even) to the same level exactly when the quotient lies clear of a half, and that
// level is the quotient's rounding; an exact tie never passes the check. NaN fails the
// comparisons and takes the scalar way too.
inline void speedColours(const float* vx, const float* vy, int32_t count, const ColourScale& scale,
                         uint32_t* colour) {
    int32_t k = 0;
#if defined(__SSE2__) || defined(__wasm_simd128__)
    assert(count <= 128 && "one bit for each four particles");
    uint32_t unsettled = 0;  // bit k / 4: particles k .. k + 3 take the scalar way
#endif
#if defined(__SSE2__)
    static_assert(bluePixel(255) == 255, "a desktop page's pixel is its blue level");
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 levelsPerSpeed = _mm_set1_ps(static_cast<float>(scale.levelsPerSpeed));
    const __m128 exactSpeeds = _mm_set1_ps(0x1p24f);
    const __m128 checkedLevels = _mm_set1_ps(1024.0f);
    const __m128 margin = _mm_set1_ps(0x1p-10f);
    for (; k + 4 <= count; k += 4) {
        const __m128 s = _mm_add_ps(_mm_and_ps(_mm_loadu_ps(vx + k), magnitude),
                                    _mm_and_ps(_mm_loadu_ps(vy + k), magnitude));
        const __m128 q = _mm_mul_ps(s, levelsPerSpeed);
        const __m128i below = _mm_cvtps_epi32(_mm_sub_ps(q, margin));
        const __m128i above = _mm_cvtps_epi32(_mm_add_ps(q, margin));
        const __m128 outside = _mm_or_ps(_mm_cmpnlt_ps(s, exactSpeeds), _mm_cmpnlt_ps(q, checkedLevels));
        const __m128i settled = _mm_andnot_si128(_mm_castps_si128(outside), _mm_cmpeq_epi32(below, above));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(colour + k), _mm_and_si128(above, _mm_set1_epi32(255)));
        unsettled |= static_cast<uint32_t>(_mm_movemask_epi8(settled) != 0xffff) << (k / 4);
    }
#elif defined(__wasm_simd128__)
    // As SSE2's, with nearest-then-truncate for cvtps2dq's rounding conversion: the same
    // integers wherever the check passes (below 1024).
    const v128_t levelsPerSpeed = wasm_f32x4_splat(static_cast<float>(scale.levelsPerSpeed));
    const v128_t exactSpeeds = wasm_f32x4_splat(0x1p24f);
    const v128_t checkedLevels = wasm_f32x4_splat(1024.0f);
    const v128_t margin = wasm_f32x4_splat(0x1p-10f);
    const v128_t black = wasm_u32x4_splat(bluePixel(0));
    for (; k + 4 <= count; k += 4) {
        const v128_t s = wasm_f32x4_add(wasm_f32x4_abs(wasm_v128_load(vx + k)), wasm_f32x4_abs(wasm_v128_load(vy + k)));
        const v128_t q = wasm_f32x4_mul(s, levelsPerSpeed);
        const v128_t below = wasm_i32x4_trunc_sat_f32x4(wasm_f32x4_nearest(wasm_f32x4_sub(q, margin)));
        const v128_t above = wasm_i32x4_trunc_sat_f32x4(wasm_f32x4_nearest(wasm_f32x4_add(q, margin)));
        // Less-than, so that NaN is outside too.
        const v128_t inside = wasm_v128_and(wasm_f32x4_lt(s, exactSpeeds), wasm_f32x4_lt(q, checkedLevels));
        const v128_t settled = wasm_v128_and(inside, wasm_i32x4_eq(below, above));
        const v128_t level = wasm_v128_and(above, wasm_u32x4_splat(255));
        wasm_v128_store(colour + k, wasm_v128_or(wasm_i32x4_shl(level, 16), black));
        unsettled |= static_cast<uint32_t>(!wasm_i32x4_all_true(settled)) << (k / 4);
    }
    static_assert(bluePixel(255) == (bluePixel(0) | 255u << 16), "a web page's blue is its third byte");
#endif
#if defined(__SSE2__) || defined(__wasm_simd128__)
    // Rare (a few particles in a thousand), so out of the loop.
    for (; unsettled != 0; unsettled &= unsettled - 1) {
        const int32_t first = 4 * __builtin_ctz(unsettled);
        for (int32_t j = first; j < first + 4; ++j) {
            colour[j] = bluePixel(scaledColour(drawnSpeed(vx[j], vy[j]), scale));
        }
    }
#endif
    for (; k < count; ++k) {
        colour[k] = bluePixel(scaledColour(drawnSpeed(vx[k], vy[k]), scale));
    }
}

// The plots land all over a page larger than the core's caches, mostly on lines the X server
// has just read for the present, which come back from its core; a store that misses holds up
// the ones behind it. So each pass asks for its lines well before it stores to them: the
// erase a fixed number of pixels ahead, the drawing a block ahead. Asked for only just before
// their own block's stores, the misses overlap each other but not the stores (erase 47 against
// 33 us a frame in the running program; 128 to 256 ahead was best, 1024 worse).
constexpr int32_t erasePrefetchAhead = 256;

// The stores of one block, each followed by the request for a line of the next block: asked
// for in a run of their own, the next block's requests fill the core's line fill buffers and
// the stores wait behind them, where interleaved the two overlap.
inline void plotAsking(uint32_t* page, const int32_t* index, const uint32_t* colour, int32_t count,
                       const int32_t* nextIndex, int32_t nextCount) {
    const int32_t both = count < nextCount ? count : nextCount;
    int32_t k = 0;
    for (; k < both; ++k) {
        __builtin_prefetch(page + nextIndex[k], 1, 3);
        page[index[k]] = colour[k];
    }
    for (int32_t j = k; j < nextCount; ++j) {
        __builtin_prefetch(page + nextIndex[j], 1, 3);
    }
    for (; k < count; ++k) {
        page[index[k]] = colour[k];
    }
}

inline void prefetchForWriting(const uint32_t* page, const int32_t* index, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        __builtin_prefetch(page + index[k], 1, 3);
    }
}

// Particles alikePeriod apart mostly stay alike (field_model.h). A particle whose copy that
// far on has the same position plots the same pixel later in the order, whatever its colour,
// so its own plot is never the last on its pixel: leaving it out leaves every pixel as the
// full pass does, and the copy's entry in the list of drawn pixels erases it. Checked per
// block on the stored bits every frame; the velocities need no check, which halves it.
inline bool sameBits(const float* a, const float* b, int32_t count) {
#if defined(__wasm_simd128__)
    // The web build's memcmp (musl's) compares a byte at a time: a vector at a time here.
    v128_t differ = wasm_i32x4_splat(0);
    int32_t k = 0;
    for (; k + 4 <= count; k += 4) {
        differ = wasm_v128_or(differ, wasm_v128_xor(wasm_v128_load(a + k), wasm_v128_load(b + k)));
    }
    return !wasm_v128_any_true(differ) &&
           std::memcmp(a + k, b + k, static_cast<std::size_t>(count - k) * sizeof(float)) == 0;
#else
    return std::memcmp(a, b, static_cast<std::size_t>(count) * sizeof(float)) == 0;
#endif
}

bool laterCopiesCover(const ParticleField& field, int32_t first, int32_t count, int32_t period) {
    if (first + count + static_cast<int64_t>(period) > field.config.particleCount) {
        return false;
    }
    const int32_t copy = first + period;
    return sameBits(field.posX.get() + first, field.posX.get() + copy, count) &&
           sameBits(field.posY.get() + first, field.posY.get() + copy, count);
}

}  // namespace

DrawnPixels makeDrawnPixels(int32_t particleCount) {
    assert(particleCount >= 0 && "a particle count");
    DrawnPixels drawn;
    const auto length = static_cast<std::size_t>(particleCount);
    drawn.index.reset(new (std::nothrow) int32_t[length]);
    bool allocated = drawn.index != nullptr;
    // Untouched, and so taking no memory, unless the work page moves.
    for (std::unique_ptr<int32_t[]>& kept : drawn.kept) {
        kept.reset(new (std::nothrow) int32_t[length]);
        allocated = allocated && kept != nullptr;
    }
    drawn.capacity = allocated ? particleCount : 0;
    return drawn;
}

void drawParticles(DisplayService& display, const ParticleField& field, int32_t reference, DrawnPixels& drawn) {
    if (display.workBuffer != drawn.drawnOn) {
        eraseParticles(display, drawn);  // moved since the last erase: what its memory holds goes first
    }
    drawn.count = 0;
    assert(reference >= 0 && "a frame's speed reference is its largest speed");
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
    constexpr double levels = FieldConfig{}.colourLevels;
    const ColourScale scale{reference, 1.0 / reference, levels / reference};
    const int32_t period = alikePeriod(c);
    // A block is plotted while the next one's lines are asked for; blocks still go in
    // ascending order.
    struct Block {
        int32_t first = 0;
        int32_t count = 0;  // 0: none waiting
        const int32_t* index = nullptr;
    };
    const auto plot = [&](const Block& block, const int32_t* nextIndex, int32_t nextCount) {
        speedColours(field.velX.get() + block.first, field.velY.get() + block.first, block.count, scale, colour);
        plotAsking(page, block.index, colour, block.count, nextIndex, nextCount);
    };
    Block waiting;
    for (int32_t first = 0; first < c.particleCount; first += blockSize) {
        const int32_t count = c.particleCount - first < blockSize ? c.particleCount - first : blockSize;
        if (laterCopiesCover(field, first, count, period)) {
            continue;
        }
        int32_t* const index = drawn.index.get() + drawn.count;
        pixelIndices(field, first, count, index);
        drawn.count += count;
        plot(waiting, index, count);
        waiting = {first, count, index};
    }
    plot(waiting, nullptr, 0);
}

void eraseParticles(DisplayService& display, DrawnPixels& drawn) {
    const int32_t now = display.workBuffer;
    assert(now >= 0 && now < workBufferCount && drawn.drawnOn >= 0 && drawn.drawnOn < workBufferCount &&
           "a memory the work page can be");
    if (now != drawn.drawnOn) {
        // The lists trade places, so nothing is copied: the one just drawn is kept for its
        // memory, and the one kept for the work page's memory is the one to erase.
        std::swap(drawn.index, drawn.kept[drawn.drawnOn]);
        drawn.keptCount[drawn.drawnOn] = drawn.count;
        std::swap(drawn.index, drawn.kept[now]);
        drawn.count = drawn.keptCount[now];
        drawn.keptCount[now] = 0;
        drawn.drawnOn = now;
    }
    uint32_t* const page = display.pages[display.workPage];
    const int32_t* const index = drawn.index.get();
    const int32_t count = drawn.count;
    const int32_t ahead = count < erasePrefetchAhead ? count : erasePrefetchAhead;
    prefetchForWriting(page, index, ahead);
    int32_t k = 0;
    for (; k + erasePrefetchAhead < count; ++k) {
        __builtin_prefetch(page + index[k + erasePrefetchAhead], 1, 3);
        page[index[k]] = blackPixel;
    }
    for (; k < count; ++k) {
        page[index[k]] = blackPixel;
    }
    drawn.count = 0;
}

bool runFrame(DisplayService& display, ParticleField& field, DrawnPixels& drawn) {
    // The field moves only for a frame someone may see: hidden, the run waits instead, and
    // shown again goes on with the next frame of the same sequence.
    if (!awaitSeen(display)) {
        return pollKey(display).has_value();
    }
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
